#!/usr/bin/env bash
# Times Orvane's file wipe (every pass flushed) against a dd loop of 1 MiB blocks with
# conv=notrunc,fsync and against shred with the same pass count, in one run, and prints the
# ratios. Usage: bench/wipe-vs-dd.sh [size in MiB, default 512]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-512}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_BENCH=ON -DORV_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target wipe_bench >/dev/null
bench=$PWD/build/release/bench/wipe_bench
work=$(mktemp -d "${TMPDIR:-/var/tmp}/orvane-wipe.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_file() { head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/f.bin"; sync; }
seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null 2>&1; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
dd_loop() {
    local passes=$1
    for _ in $(seq "$passes"); do
        dd if=/dev/zero of="$work/f.bin" bs=1M count="$size_mib" conv=notrunc,fsync status=none
    done
    rm -f "$work/f.bin"
}
ratio() { printf "%.2f" "$(echo "$1 / $2" | bc -l)"; }

echo "wiping a file of $size_mib MiB"
for passes in 2 10; do
    make_file; t_dd=$(seconds dd_loop "$passes")
    make_file; t_orv=$(seconds "$bench" "$work/f.bin" "$passes")
    [ ! -e "$work/f.bin" ] || { echo "the wipe left the file behind"; exit 1; }
    if command -v shred > /dev/null; then
        make_file; t_shred=$(seconds shred -n "$passes" -u "$work/f.bin")
        shred_note="shred -n $passes ${t_shred} s, Orvane / shred = $(ratio "$t_orv" "$t_shred")"
    else
        shred_note="shred not installed"
    fi
    echo "  $passes passes: dd loop ${t_dd} s, Orvane ${t_orv} s = $(ratio "$t_orv" "$t_dd") x dd; $shred_note"
done
