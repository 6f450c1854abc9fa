#!/usr/bin/env bash
# Times the one-file cipher and decode of Orvane against peer tools on the same file, in one
# run, and prints the ratios. Usage: bench/file-vs-peers.sh [size in MiB, default 1024]
# Builds the release benchmark driver in build/release. Peers that are not installed are
# skipped with a note (openssl, age).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_BENCH=ON -DORV_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target file_bench >/dev/null
bench=$PWD/build/release/bench/file_bench

work=$(mktemp -d "${TMPDIR:-/var/tmp}/orvane-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/src.bin"
sync

# Best of three wall-clock runs of a command, in seconds; the command's outputs are removed
# before every run by the `prepare` hook given as the first argument.
best() {
    local prepare=$1; shift
    local best_time=""
    for _ in 1 2 3; do
        eval "$prepare"
        local start end t
        start=$(date +%s.%N)
        "$@" > /dev/null
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
    done
    echo "$best_time"
}
ratio() { printf "%.2f" "$(echo "$1 / $2" | bc -l)"; }

t_cp=$(best 'rm -f "$work/cp.bin"' cp "$work/src.bin" "$work/cp.bin")
t_cipher=$(best 'rm -f "$work/ct.zel5"' "$bench" cipher "$work/src.bin" "$work/ct" bytes)
t_decode=$(best 'rm -f "$work/back.bin"' "$bench" decode "$work/ct.zel5" "$work/back" bytes)
cmp "$work/src.bin" "$work/back.bin"
echo "file of $size_mib MiB, strength 5, byte form"
echo "  cp                      ${t_cp} s"
echo "  Orvane cipher           ${t_cipher} s   $(ratio "$t_cipher" "$t_cp") x cp"
echo "  Orvane decode           ${t_decode} s   $(ratio "$t_decode" "$t_cp") x cp"
"$bench" cipher "$work/src.bin" "$work/mem" bytes | sed 's/^/  cipher: /'
rm -f "$work/mem.zel5"

if command -v openssl > /dev/null; then
    t_ssl=$(best 'rm -f "$work/ssl.bin"' openssl enc -aes-256-ctr -pbkdf2 -pass pass:benchmark \
        -in "$work/src.bin" -out "$work/ssl.bin")
    echo "  openssl enc aes-256-ctr ${t_ssl} s   Orvane cipher / openssl = $(ratio "$t_cipher" "$t_ssl")"
    rm -f "$work/ssl.bin"
else
    echo "  openssl: not installed, skipped"
fi
if command -v age > /dev/null && command -v age-keygen > /dev/null; then
    age-keygen -o "$work/key.txt" 2> /dev/null
    recipient=$(age-keygen -y "$work/key.txt")
    t_age=$(best 'rm -f "$work/age.bin"' age -r "$recipient" -o "$work/age.bin" "$work/src.bin")
    echo "  age -r                  ${t_age} s   Orvane cipher / age = $(ratio "$t_cipher" "$t_age")"
    rm -f "$work/age.bin"
else
    echo "  age: not installed, skipped"
fi
rm -f "$work/cp.bin" "$work/back.bin"

for form in text digital; do
    t_form=$(best 'rm -f "$work/ct.txt"' "$bench" cipher "$work/src.bin" "$work/ct" "$form")
    t_formcp=$(best 'rm -f "$work/ctcopy.txt"' cp "$work/ct.txt" "$work/ctcopy.txt")
    t_formdec=$(best 'rm -f "$work/back.bin"' "$bench" decode "$work/ct.txt" "$work/back" "$form")
    cmp "$work/src.bin" "$work/back.bin"
    echo "  $form form: cipher ${t_form} s, decode ${t_formdec} s, cp of the output ${t_formcp} s:" \
        "$(ratio "$t_form" "$t_formcp") and $(ratio "$t_formdec" "$t_formcp") x cp"
    rm -f "$work/ct.txt" "$work/ctcopy.txt" "$work/back.bin"
done
