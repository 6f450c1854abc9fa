# Sourced by the scripts that drive the built program as a Wayland client of weston nested in
# Xvfb. weston_session <name> <folder for the screenshots> <driver.py> <driver's arguments...>
# runs the driver in a fresh Xvfb with a fresh home and a private runtime folder, giving it its
# arguments followed by its scratch folder and the screenshot folder. Exits 77 (skipped) when
# the tools it needs are missing.
weston_session() {
    local name=$1 shots=$2 driver=$3
    shift 3
    local python=/usr/bin/python3 tool plugins
    for tool in xvfb-run xauth xdotool import convert weston; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    [ -x "$python" ] || { echo "SKIP: $python is not installed"; exit 77; }
    shopt -s nullglob
    plugins=(/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so
             /usr/lib/qt6/plugins/platforms/libqwayland-generic.so)
    shopt -u nullglob
    [ ${#plugins[@]} -gt 0 ] || { echo "SKIP: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }

    scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-$name.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/home" "$scratch/work" "$shots"
    # weston and the Wayland clients keep their socket here; it must be private.
    mkdir -m 700 "$scratch/runtime"
    rm -f "$shots"/*.png

    env -i PATH="$PATH" HOME="$scratch/home" LANG=C.UTF-8 TMPDIR="$scratch" \
        XDG_RUNTIME_DIR="$scratch/runtime" \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
        xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        "$python" "$driver" "$@" "$scratch/work" "$shots"
}
