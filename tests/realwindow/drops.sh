#!/usr/bin/env bash
# Real drags from another program onto the built program, in one Xvfb: first on X11 (the keys
# held decide, no bands), then as a Wayland client of weston nested in the same Xvfb (the band
# the file lands on decides). Screenshots taken during the drags are kept.
#   drops.sh <path of orvane> <path of drag_source> <folder for the screenshots>
# Exit 77 (skipped) when the tools it needs are missing.
set -euo pipefail
program=$1
source=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

for tool in xvfb-run xauth xdotool import convert weston; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$python" ] || { echo "SKIP: $python is not installed"; exit 77; }
shopt -s nullglob
plugins=(/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so /usr/lib/qt6/plugins/platforms/libqwayland-generic.so)
[ ${#plugins[@]} -gt 0 ] || { echo "SKIP: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }
shopt -u nullglob

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-drops.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work" "$shots"
# weston and the Wayland clients keep their socket here; it must be private.
mkdir -m 700 "$scratch/runtime"
rm -f "$shots"/*.png

env -i PATH="$PATH" HOME="$scratch/home" LANG=C.UTF-8 TMPDIR="$scratch" \
    XDG_RUNTIME_DIR="$scratch/runtime" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    "$python" "$here/drive_drops.py" "$program" "$source" "$scratch/work" "$shots"
