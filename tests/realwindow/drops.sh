#!/usr/bin/env bash
# Real drags from another program onto the built program, in one Xvfb: first on X11 (the keys
# held decide, no bands), then as a Wayland client of weston nested in the same Xvfb (the band
# the file lands on decides). Screenshots taken during the drags are kept.
#   drops.sh <path of orvane> <path of drag_source> <folder for the screenshots>
# Exit 77 (skipped) when the tools it needs are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/weston-session.sh"
weston_session drops "$3" "$here/drive_drops.py" "$1" "$2"
