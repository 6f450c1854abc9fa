#!/usr/bin/env bash
# Drives the built program in a real X window (Xvfb) with a fresh home and a private session
# bus: a cipher and decode round trip through the file dialogs, then the removal dialog, the
# notebook and the help window, each photographed and checked for the program's icon.
#   realwindow.sh <path of orvane> <folder for the screenshots>
# Exit 77 (skipped) when the tools it needs are missing.
set -euo pipefail
program=$1
shots=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

for tool in xvfb-run xauth xdotool xwininfo import identify dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$python" ] && "$python" -c 'import Xlib' 2>/dev/null \
    || { echo "SKIP: $python with python3-xlib is not installed"; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-realwindow.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work" "$shots"
mkdir -m 700 "$scratch/runtime"
rm -f "$shots"/*.png

# A desktop's settings must not reach the program: fresh home, no platform theme, no session
# of the caller's. The program must leave nothing in the home: no dialog history, no caches.
home_before=$(cd "$scratch/home" && find . -mindepth 1 | sort)
env -i PATH="$PATH" HOME="$scratch/home" LANG=C.UTF-8 TMPDIR="$scratch" \
    XDG_RUNTIME_DIR="$scratch/runtime" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    dbus-run-session -- "$python" "$here/drive.py" "$program" "$scratch/work" "$shots"
home_after=$(cd "$scratch/home" && find . -mindepth 1 | sort)
if [ "$home_after" != "$home_before" ]; then
    echo "FAIL: the run left new files in the home folder:"
    diff <(printf '%s\n' "$home_before") <(printf '%s\n' "$home_after") | sed -n 's/^> //p' || true
    exit 1
fi
echo "the home folder is as it was before the run"
