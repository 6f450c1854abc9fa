#!/usr/bin/env bash
# Builds the .deb with CPack from a configured build folder and checks what it holds: the
# control fields, the paths of the program and of its desktop files, and that the desktop
# entry, the metainfo, the icons and the MIME type are sound as installed.
#   check-package.sh <build>/CPackConfig.cmake <scratch folder>
# Exit 77 (skipped) when the Debian tools are missing.
set -euo pipefail
config=$1
work=$2
id=org.example.orvane.Orvane
python=/usr/bin/python3

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
shopt -s nullglob
debs=("$work"/out/orvane_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one orvane_*.deb, found ${#debs[@]}"; ls -R "$work/out"; exit 1; }
deb=${debs[0]}
echo "package: $deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvane ] || fail "Package is '$(field Package)'"
[ "$(field Maintainer)" = "The Orvane developers <orvane@example.org>" ] || fail "Maintainer is '$(field Maintainer)'"
depends=$(field Depends)
for dep in libqt6widgets6 libqt6dbus6 fonts-dejavu-core fonts-dejavu-extra qt6-wayland; do
    grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
# No maintainer scripts: the triggers of the icon theme, shared-mime-info and the desktop
# database do the refreshing.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(pre|post)(inst|rm)$' || true)
[ -z "$scripts" ] || fail "unexpected maintainer scripts: $scripts"

# Contents.
listing=$(dpkg-deb -c "$deb")
expect_file() {
    local mode=$1 path=$2
    grep -Eq "^$mode .* \./${path//./\\.}\$" <<<"$listing" || fail "missing $path (mode $mode)"
}
expect_file '-rwxr-xr-x' usr/bin/orvane
expect_file '-rw-r--r--' "usr/share/applications/$id.desktop"
expect_file '-rw-r--r--' "usr/share/metainfo/$id.metainfo.xml"
expect_file '-rw-r--r--' "usr/share/mime/packages/$id.xml"
expect_file '-rw-r--r--' "usr/share/icons/hicolor/scalable/apps/$id.svg"
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do
    expect_file '-rw-r--r--' "usr/share/icons/hicolor/${s}x${s}/apps/$id.png"
done
outside=$(awk '{print $NF}' <<<"$listing" | grep -Ev '^\./(usr/?|usr/(bin|share)(/.*)?)$' || true)
[ -z "$outside" ] || fail "paths outside /usr/bin and /usr/share: $outside"

# The files as installed.
root=$work/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share
file -b "$root/usr/bin/orvane" | grep -q '^ELF 64-bit.*executable' || fail "usr/bin/orvane is not an executable"
desktop=$share/applications/$id.desktop
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" | grep -E 'error|warning' && fail "desktop-file-validate complains"
else
    echo "note: desktop-file-validate is not installed; entry not validated"
fi
# A file manager opens ciphered files with the program: it takes the files as paths.
grep -qx 'Exec=orvane %F' "$desktop" || fail "Exec is not the program taking files"
grep -qx 'MimeType=application/x-orvane-ciphered;application/vnd.age;' "$desktop" \
    || fail "MimeType does not declare ciphered and sealed files"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -qx 'Categories=Utility;Security;' "$desktop" || fail "Categories"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 \
        || { cat "$work/appstream.log"; fail "appstreamcli validate"; }
else
    echo "note: appstreamcli is not installed; metainfo not validated"
fi
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml" \
    || fail "metainfo does not launch $id.desktop"
for s in "${sizes[@]}"; do
    png=$share/icons/hicolor/${s}x${s}/apps/$id.png
    file -b "$png" | grep -q "^PNG image data, $s x $s," || fail "$png is not a $s x $s PNG: $(file -b "$png")"
done

# The MIME types, as a desktop sees them: ciphered files by the name "*.zel5", and by the kind
# tag at offset 24 when the name says nothing (files ciphered with "Format" clear keep their
# source's name); sealed files by the name "*.age" or by their first line. Asked through GIO
# (file managers, `gio`) and through `xdg-mime` (`xdg-open`), and opened as a double-click does:
# the handler starts with the file on its command line.
if command -v update-mime-database >/dev/null && "$python" -c 'from gi.repository import Gio' 2>/dev/null; then
    update-mime-database "$share/mime" >/dev/null 2>&1
    command -v update-desktop-database >/dev/null && update-desktop-database "$share/applications"
    mkdir -p "$work/empty-home" "$work/files"
    # The desktop lists a handler only when its program is found on PATH. The program started
    # by the launch below runs without a screen.
    PATH=$root/usr/bin:$PATH XDG_DATA_DIRS=$share XDG_DATA_HOME=$work/empty-home QT_QPA_PLATFORM=offscreen \
        HOME=$work/empty-home FILES=$work/files PROGRAM=$root/usr/bin/orvane \
        "$python" - <<'PY' || fail "MIME type recognition"
import os
import shutil
import signal
import subprocess
import time
from gi.repository import Gio, GLib

ciphered = "application/x-orvane-ciphered"
sealed = "application/vnd.age"
desktop_id = "org.example.orvane.Orvane.desktop"
kind_tag = bytes.fromhex("DD6A972CF39E6DA8")
head = os.urandom(24) + kind_tag + bytes([4]) + os.urandom(200)
other = os.urandom(24) + bytes(b ^ 0x01 for b in kind_tag) + bytes([4]) + os.urandom(200)
binary = b"age-encryption.org/v1\n-> scrypt 2mOdlV/Ln5pw3kNLMXFKEw 18\nGZcJhU0MG7fN5N0SwSojkzqzRYjz+Dn1/IOtiNbAGYc\n--- K42I2eZUWYBuSGcziO1yfVWGhZBUl4Wg3NW+U+3fbGo\n" + os.urandom(200)
armored = b"-----BEGIN AGE ENCRYPTED FILE-----\nYWdlLWVuY3J5cHRpb24ub3JnL3YxCi0+IHNjcnlwdCBZ\n-----END AGE ENCRYPTED FILE-----\n"
# (label, name, content, the type it must be, or None for neither of ours)
cases = [
    ("by name", "letter.zel5", None, ciphered),
    ("by kind tag, no name", None, head, ciphered),
    ("by kind tag, a name of no known type", "letter.q7z", head, ciphered),
    ("one bit off the kind tag", None, other, None),
    ("the tag at the wrong offset", None, kind_tag + head[:24] + bytes(200), None),
    ("sealed, by name", "report.docx.age", os.urandom(200), sealed),
    ("sealed, by its version line, no name", None, binary, sealed),
    ("sealed, armored, no name", None, armored, sealed),
    ("sealed, by its version line, a name of no known type", "report.q7z", binary, sealed),
    ("another version of the format", None, binary.replace(b"/v1\n", b"/v2\n", 1), None),
    ("the version line not at the start", None, b"\n" + binary, None),
    ("the armor's begin line not at the start", None, b"x" + armored, None),
]
bad = 0


def check(label, found, expect):
    global bad
    if (found == expect) if expect else found not in (ciphered, sealed):
        print(f"ok: {label}: {found}")
    else:
        print(f"FAIL: {label}: {found}, expected {expect or 'neither type'}")
        bad += 1


for label, name, data, expect in cases:
    found, _ = Gio.content_type_guess(name, data)
    check(label, found, expect)

# The same files on disk through xdg-mime, as xdg-open asks it: on a desktop it knows (which
# asks GIO) and on any other (which asks `mimetype`, recommended by xdg-utils).
files = os.environ["FILES"]
generic = dict(os.environ)
generic.pop("XDG_CURRENT_DESKTOP", None)
desktops = [("GNOME", dict(os.environ, XDG_CURRENT_DESKTOP="GNOME"))]
if shutil.which("mimetype"):
    desktops.append(("no desktop", generic))
else:
    print("note: mimetype (libfile-mimeinfo-perl) is not installed; xdg-mime on no desktop not checked")
if shutil.which("xdg-mime"):
    for label, name, data, expect in cases:
        if data is None:
            data = os.urandom(200)
        path = os.path.join(files, name or label.replace(" ", "-").replace(",", ""))
        with open(path, "wb") as f:
            f.write(data)
        for desktop, env in desktops:
            found = subprocess.run(["xdg-mime", "query", "filetype", path], env=env,
                                   capture_output=True, text=True).stdout.strip()
            check(f"xdg-mime on {desktop}, {label}", found, expect)
    for kind in (ciphered, sealed):
        found = subprocess.run(["xdg-mime", "query", "default", kind], env=generic,
                               capture_output=True, text=True).stdout.strip()
        check(f"xdg-mime's default for {kind}", found, desktop_id)
else:
    print("note: xdg-mime (xdg-utils) is not installed; not checked")

# A double-click: the desktop's default handler of each type is the program, and it starts
# with the file on its command line (where it then waits for Cipher or Decode).
for kind, name, data in ((ciphered, "letter.zel5", head), (sealed, "letter.txt.age", binary)):
    handlers = [a.get_id() for a in Gio.AppInfo.get_all_for_type(kind)]
    default = Gio.AppInfo.get_default_for_type(kind, False)
    check(f"a handler of {kind} among {handlers}", desktop_id if desktop_id in handlers else None, desktop_id)
    check(f"the default handler of {kind}", default.get_id() if default else None, desktop_id)
    if not default:
        continue
    path = os.path.join(files, name)
    with open(path, "wb") as f:
        f.write(data)
    started = []
    default.launch_uris_as_manager([Gio.File.new_for_path(path).get_uri()], None,
                                   GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD,
                                   None, None, lambda info, pid, data: started.append(pid), None)
    pid = started[0]
    # The launch may pass through a helper that then becomes the program.
    program = os.environ["PROGRAM"]
    argv = []
    for _ in range(600):
        try:
            if os.readlink(f"/proc/{pid}/exe") == program:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")[:-1]
                break
        except OSError:
            break
        time.sleep(0.05)
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    check(f"opening {name} starts the program with the file", [a.decode() for a in argv[1:]], [path])
raise SystemExit(1 if bad else 0)
PY
else
    echo "note: update-mime-database or python3-gi missing; MIME type not checked"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package checks passed"
