#!/usr/bin/env bash
# Installs what building, running and testing Orvane needs on Debian 12 (only what is missing).
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev libxcb1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format-14
    xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core fonts-dejavu-extra dbus
    fonts-noto-core fonts-cantarell fonts-liberation2 copyq
    qt6-wayland weston
    desktop-file-utils appstream shared-mime-info file dpkg-dev xdg-utils libfile-mimeinfo-perl
    python3-xlib python3-gi at-spi2-core python3-pyatspi
    e2fsprogs mount util-linux
    libssl-dev age python3
    libarchive-dev tar gzip xz-utils zstd
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
