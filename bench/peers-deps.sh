#!/usr/bin/env bash
# Installs the peer tools that bench/vs-peers.sh times Orvane against, when they are missing:
# openssl, age, gpgtar (with gpg) and GNU time (for the peak memory). Debian package names;
# runs apt-get directly as root, through sudo without a password prompt otherwise. A tool that
# cannot be installed is only reported: the benchmark skips it with a note.
set -uo pipefail

declare -A package_of=(
    [openssl]=openssl
    [age]=age
    [age-keygen]=age
    [gpgtar]=gnupg
    [gpg]=gnupg
    [/usr/bin/time]=time
)
missing=()
for tool in "${!package_of[@]}"; do
    command -v "$tool" > /dev/null 2>&1 || missing+=("${package_of[$tool]}")
done
[ ${#missing[@]} -gt 0 ] || exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

if [ "$(id -u)" = 0 ]; then
    as_root=()
elif command -v sudo > /dev/null 2>&1 && sudo -n true 2> /dev/null; then
    as_root=(sudo -n)
else
    echo "peers-deps: not root and no password-less sudo; missing: ${missing[*]}" >&2
    exit 0
fi
echo "peers-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq > /dev/null 2>&1 || true
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null 2>&1 ||
    echo "peers-deps: could not install all of: ${missing[*]}" >&2
exit 0
