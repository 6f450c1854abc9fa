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
grep -qx 'MimeType=application/x-orvane-ciphered;' "$desktop" || fail "MimeType does not declare ciphered files"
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

# The MIME type, as a desktop sees it: by the name "*.zel5", and by the kind tag at offset 24
# when the name says nothing (files ciphered with "Format" clear keep their source's name).
if command -v update-mime-database >/dev/null && "$python" -c 'from gi.repository import Gio' 2>/dev/null; then
    update-mime-database "$share/mime" >/dev/null 2>&1
    command -v update-desktop-database >/dev/null && update-desktop-database "$share/applications"
    mkdir -p "$work/empty-home"
    # The desktop lists a handler only when its program is found on PATH.
    PATH=$root/usr/bin:$PATH XDG_DATA_DIRS=$share XDG_DATA_HOME=$work/empty-home "$python" - <<'PY' || fail "MIME type recognition"
import os
from gi.repository import Gio

ours = "application/x-orvane-ciphered"
kind_tag = bytes.fromhex("DD6A972CF39E6DA8")
head = os.urandom(24) + kind_tag + bytes([4]) + os.urandom(200)
other = os.urandom(24) + bytes(b ^ 0x01 for b in kind_tag) + bytes([4]) + os.urandom(200)
cases = [
    ("by name", "letter.zel5", None, True),
    ("by kind tag, no name", None, head, True),
    ("by kind tag, a name of no known type", "letter.q7z", head, True),
    ("one bit off the kind tag", None, other, False),
    ("the tag at the wrong offset", None, kind_tag + head[:24] + bytes(200), False),
]
bad = 0
for label, name, data, expect in cases:
    found, _ = Gio.content_type_guess(name, data)
    if (found == ours) != expect:
        print(f"FAIL: {label}: {found}")
        bad += 1
    else:
        print(f"ok: {label}: {found}")
# The desktop finds the program as a handler of the type (a double-click offers it).
handlers = [a.get_id() for a in Gio.AppInfo.get_all_for_type(ours)]
if "org.example.orvane.Orvane.desktop" not in handlers:
    print(f"FAIL: no handler of {ours}: {handlers}")
    bad += 1
else:
    print(f"ok: handled by {handlers}")
raise SystemExit(1 if bad else 0)
PY
else
    echo "note: update-mime-database or python3-gi missing; MIME type not checked"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package checks passed"
