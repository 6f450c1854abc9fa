#!/usr/bin/env bash
# Times the folder cipher and decode on a generated tree of 10,000 files of 1 to 20 KB in 100
# folders (strength 5) against a plain `cp -r` of the same tree and, when it is installed,
# `gpgtar --symmetric`, all in one run, and prints the ratios.
#
#   bench/folder-vs-cp.sh [path to folder_bench]
# Without a path, builds folder_bench in Release in build-folder-bench beside this folder.
# FILES and FOLDERS in the environment change the size of the tree.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH=${1:-}
FILES=${FILES:-10000}
FOLDERS=${FOLDERS:-100}

if [ -z "$BENCH" ]; then
    BUILD="$ROOT/build-folder-bench"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_BENCH=ON \
        -DORV_BUILD_UI=OFF -DORV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$BUILD" --target folder_bench -j2 >/dev/null
    BENCH="$BUILD/bench/folder_bench"
fi

WORK=$(mktemp -d /tmp/orv-folder-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/cp" "$WORK/ciphered" "$WORK/decoded"

"$BENCH" make-tree "$WORK/src/tree" "$FILES" "$FOLDERS"
BYTES=$(du -sb "$WORK/src/tree" | cut -f1)
echo "tree: $FILES files in $FOLDERS folders, $BYTES bytes (with folder entries)"

now() { date +%s%N; }
# Runs a command and prints its wall time in milliseconds.
millis() {
    local start end
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    echo $(((end - start) / 1000000))
}

sync
CP_MS=$(millis cp -r "$WORK/src/tree" "$WORK/cp/tree")
CIPHER_MS=$(millis "$BENCH" cipher "$WORK/src/tree" "$WORK/ciphered")
DECODE_MS=$(millis "$BENCH" decode "$WORK/ciphered/tree" "$WORK/decoded")

# Every file must come back whole, or the figures mean nothing.
diff -r "$WORK/src/tree" "$WORK/decoded/tree" >/dev/null || { echo "round trip differs" >&2; exit 1; }

GPG_MS=""
if command -v gpgtar >/dev/null 2>&1; then
    export GNUPGHOME="$WORK/gnupg"
    mkdir -m 700 "$GNUPGHOME"
    # gpgtar takes relative names only: it runs from the tree's parent folder.
    GPG_MS=$(millis gpgtar --symmetric --directory "$WORK/src" --output "$WORK/tree.gpg" \
        --gpg-args "--batch --pinentry-mode loopback --passphrase benchmark" tree)
    GPG_BYTES=$(stat -c %s "$WORK/tree.gpg")
    [ "$GPG_BYTES" -gt $((BYTES / 2)) ] || { echo "gpgtar wrote only $GPG_BYTES bytes" >&2; exit 1; }
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.2f", a / b }'; }

echo "cp -r:           ${CP_MS} ms"
echo "folder cipher:   ${CIPHER_MS} ms   ($(ratio "$CIPHER_MS" "$CP_MS") x cp -r)"
echo "folder decode:   ${DECODE_MS} ms   ($(ratio "$DECODE_MS" "$CP_MS") x cp -r)"
if [ -n "$GPG_MS" ]; then
    echo "gpgtar -c:       ${GPG_MS} ms"
    echo "folder cipher / gpgtar --symmetric: $(ratio "$CIPHER_MS" "$GPG_MS")"
else
    echo "gpgtar not installed: that comparison is skipped"
fi
