# Sourced by the tests of the source checks in scripts/: a scratch tree (removed on exit) for the
# test to fill, and expect(), which runs the check `$check` on it and counts every verdict other
# than the one expected. finish() fails the test when any was counted, else says what held.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

expect() { # expect pass|fail "case"
    local got=pass
    bash "$check" "$tree" >/dev/null 2>&1 || got=fail
    if [ "$got" != "$1" ]; then
        echo "FAILED: $2: the check said $got" >&2
        failures=$((failures + 1))
    fi
}

finish() { # finish "what held"
    [ "$failures" -eq 0 ] || exit 1
    echo "$1"
}
