#!/usr/bin/env bash
# The main window keeps its size through dialogs as a Wayland client at scale 2 (weston nested
# in Xvfb, QT_SCALE_FACTOR=2). Screenshots of the run are kept.
#   scale.sh <path of orvane> <folder for the screenshots>
# Exit 77 (skipped) when the tools it needs are missing.
set -euo pipefail
program=$1
shots=$2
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

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-scale.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work" "$shots"
# weston and the Wayland clients keep their socket here; it must be private.
mkdir -m 700 "$scratch/runtime"
rm -f "$shots"/*.png

env -i PATH="$PATH" HOME="$scratch/home" LANG=C.UTF-8 TMPDIR="$scratch" \
    XDG_RUNTIME_DIR="$scratch/runtime" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    "$python" "$here/drive_scale.py" "$program" "$scratch/work" "$shots"
