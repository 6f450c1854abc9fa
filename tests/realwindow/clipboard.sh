#!/usr/bin/env bash
# The code copied from the code field stays out of a clipboard manager: CopyQ (Debian's, with its
# default settings) runs on Xvfb beside the built program, the code is typed and copied with
# Ctrl+C, and it must be neither in CopyQ's history nor in any of CopyQ's files after CopyQ
# has saved them and quit. A plain text copied from the file dialog's name field shows that
# CopyQ was recording and writing all along.
#   clipboard.sh <path of orvane>
# Exit 77 (skipped) when the tools it needs are missing or CopyQ cannot start.
set -euo pipefail
program=$(readlink -f "$1")

for tool in xvfb-run xauth xdotool dbus-run-session copyq; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-clipboard.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work"
mkdir -m 700 "$scratch/runtime"

cat >"$scratch/drive.sh" <<'EOF'
set -euo pipefail
program=$1
work=$2
code="Tiger lily 7 at dawn"
control="plainControlWord"

# Waits up to 30 s for the command to succeed.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "FAIL: timed out waiting for $what"
    return 1
}
history_holds() { copyq eval -- 'var s=[]; for (var i = 0; i < size(); ++i) s.push(str(read(i))); s.join("\n")' | grep -qF -- "$1"; }
clipboard_is() { [ "$(copyq clipboard)" = "$1" ]; }
window_titled() { xdotool search --all --onlyvisible --name "$1"; }

copyq >"$work/copyq.log" 2>&1 &
copyq_pid=$!
if ! wait_for "CopyQ's server" copyq count; then
    echo "SKIP: CopyQ cannot start here:"
    cat "$work/copyq.log"
    exit 77
fi

(cd "$work" && exec "$program") >"$work/orvane.log" 2>&1 &
orvane_pid=$!
wait_for "the main window" window_titled '^ 011$'
main=$(window_titled '^ 011$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$main")"

# Into the code field (its top left corner is at 10, 128), as a person does, then Ctrl+C.
xdotool mousemove $((X + 40)) $((Y + 160)) click 1
sleep 0.3
xdotool type --delay 15 "$code"
xdotool key ctrl+a ctrl+c
wait_for "the code on the clipboard" clipboard_is "$code"

# A text CopyQ has every reason to keep: the name typed into the code panel's open dialog.
xdotool mousemove $((X + 456)) $((Y + 120)) click 1
wait_for "the open dialog" window_titled '^Open$'
sleep 0.4
xdotool type --delay 15 "$control"
xdotool key ctrl+a ctrl+c
wait_for "the plain text in CopyQ's history" history_holds "$control"
xdotool key Escape

if history_holds "$code"; then
    echo "FAIL: the code is in CopyQ's history"
    exit 1
fi
echo "the code is not in CopyQ's history; the plain text is"

kill "$orvane_pid" 2>/dev/null || true
wait "$orvane_pid" 2>/dev/null || true
# CopyQ writes its tabs when it quits.
copyq exit >/dev/null 2>&1 || true
wait "$copyq_pid" 2>/dev/null || true
if grep -rqF -- "$code" "$HOME"; then
    echo "FAIL: the code was written into the home folder:"
    grep -rlF -- "$code" "$HOME"
    exit 1
fi
grep -rqF -- "$control" "$HOME/.config/copyq" || { echo "FAIL: CopyQ wrote no history to check"; exit 1; }
echo "the code is in none of CopyQ's files; the plain text is"
EOF

env -i PATH="$PATH" HOME="$scratch/home" LANG=C.UTF-8 TMPDIR="$scratch" \
    XDG_RUNTIME_DIR="$scratch/runtime" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    dbus-run-session -- bash "$scratch/drive.sh" "$program" "$scratch/work"
