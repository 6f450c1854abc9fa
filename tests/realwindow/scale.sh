#!/usr/bin/env bash
# The main window keeps its size through dialogs as a Wayland client at scale 2 (weston nested
# in Xvfb, QT_SCALE_FACTOR=2). Screenshots of the run are kept.
#   scale.sh <path of orvane> <folder for the screenshots>
# Exit 77 (skipped) when the tools it needs are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/weston-session.sh"
weston_session scale "$2" "$here/drive_scale.py" "$1"
