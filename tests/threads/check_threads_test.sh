#!/usr/bin/env bash
# The thread check (scripts/check-threads.sh) on a small tree: it passes the tree that keeps to
# the rule and fails each way of parting from it.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-threads.sh"
source "$(dirname "$0")/../support/check_on_tree.sh"

# A tree of one started role, its row, and a test that may use std::thread.
reset() {
    rm -rf "${tree:?}"/*
    mkdir -p "$tree/docs" "$tree/operations" "$tree/tests"
    printf '| Thread (role) | Started by |\n|---|---|\n| UI (no role) | main |\n| Reader (`reader`) | Reader |\n' \
        >"$tree/docs/THREADS.md"
    printf 'void start()\n{\n    m_thread = engine::OwnedThread(\n        "reader", [this] { run(); });\n}\n' \
        >"$tree/operations/Reader.cpp"
    printf 'std::thread helper([] {}); // tests may\n' >"$tree/tests/ReaderTest.cpp"
}

reset
expect pass "the tree that keeps to the rule"
reset
printf 'OwnedThread writer("writer", [] {});\n' >>"$tree/operations/Reader.cpp"
expect fail "a role without a row"
reset
printf '| Writer (`writer`) | gone |\n' >>"$tree/docs/THREADS.md"
expect fail "a row whose role no code starts"
reset
printf 'std::thread raw([] {});\n' >>"$tree/operations/Reader.cpp"
expect fail "a raw std::thread"
reset
printf 'std::vector<std::jthread> pool;\n' >>"$tree/operations/Reader.cpp"
expect fail "a raw std::jthread"
reset
printf 'worker.detach();\n' >>"$tree/operations/Reader.cpp"
expect fail "a detached thread"
reset
printf 'auto done = std::async(std::launch::async, [] {});\n' >>"$tree/operations/Reader.cpp"
expect fail "std::async"
reset
printf 'const unsigned n = std::thread::hardware_concurrency(); // std::thread in a comment\n' \
    >>"$tree/operations/Reader.cpp"
expect pass "std::thread's static functions and comments"

finish "the thread check passes the tree that keeps to the rule and fails each way of parting from it"
