#!/usr/bin/env bash
# Runs fuzz targets for a while and prints what each run did.
#   fuzz/run.sh TARGET SECONDS    one target
#   fuzz/run.sh all SECONDS       every target, one after the other
# The targets come from the fuzzing build (ORV_FUZZ_BUILD, default build/fuzz; see
# scripts/test.sh). Each run starts from a scratch copy of the committed corpus (and the large
# seeds made at build time), so what the fuzzer adds never lands in the repository; crash
# reproducers, timeouts and OOM inputs are kept in the scratch folder's artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${ORV_FUZZ_BUILD:-build/fuzz}
[[ $build = /* ]] || build=$root/$build
if [[ $# -ne 2 ]]; then
    echo "usage: fuzz/run.sh TARGET|all SECONDS" >&2
    exit 2
fi
seconds=$2
if [[ $1 == all ]]; then
    targets=$(ls fuzz/targets | sed -n 's/\.cpp$//p')
else
    targets=$1
fi

# The form targets need room for a full data chunk of digits and its head.
max_len_for() {
    case $1 in
        fuzz_byte_head|fuzz_text_form|fuzz_digital_form|fuzz_notebook_file) echo 65536 ;;
        fuzz_sealed_header) echo 70000 ;; # a full sealed chunk, its header and the next chunk's start
        *) echo 4096 ;;
    esac
}

printf '%-20s %8s %12s %9s %8s %9s %5s  %s\n' target seconds executions exec/s crashes timeouts ooms scratch
for target in $targets; do
    binary=$build/fuzz/$target
    [[ -x $binary ]] || { echo "$binary is missing: build the fuzzing configuration first" >&2; exit 1; }
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/orv-fuzz-$target-XXXXXX")
    mkdir -p "$scratch/corpus" "$scratch/artifacts"
    cp -r "fuzz/corpus/$target/." "$scratch/corpus/"
    if [[ -d $build/fuzz/large-seeds/$target ]]; then
        cp -r "$build/fuzz/large-seeds/$target/." "$scratch/corpus/"
    fi
    # -fork keeps going after a crash, so crashes, timeouts and OOMs are all counted.
    set +e
    (cd "$scratch" && "$binary" "$scratch/corpus" \
        -dict="$root/fuzz/dict/$target.dict" \
        -max_total_time="$seconds" -max_len="$(max_len_for "$target")" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -artifact_prefix="$scratch/artifacts/" >"$scratch/log" 2>&1)
    set -e
    # Fork mode's status lines: "#<executions>: cov: ... oom/timeout/crash: <o>/<t>/<c> time: <s>s".
    status=$(grep -E '^#[0-9]+: ' "$scratch/log" | tail -1 || true)
    execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$status")
    elapsed=$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<<"$status")
    execs=${execs:-0}
    elapsed=${elapsed:-$seconds}
    crashes=$(find "$scratch/artifacts" -name 'crash-*' | wc -l)
    timeouts=$(find "$scratch/artifacts" -name 'timeout-*' | wc -l)
    ooms=$(find "$scratch/artifacts" -name 'oom-*' | wc -l)
    if grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|broken expectation' "$scratch/log" &&
       [[ $crashes -eq 0 ]]; then
        crashes=1 # a failure without an artifact still counts
    fi
    printf '%-20s %8s %12s %9s %8s %9s %5s  %s\n' "$target" "$elapsed" "$execs" \
        "$((execs / (elapsed > 0 ? elapsed : 1)))" "$crashes" "$timeouts" "$ooms" "$scratch"
done
