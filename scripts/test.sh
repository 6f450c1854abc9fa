#!/usr/bin/env bash
# Installs what is missing, builds every configuration the project keeps working, and runs
# every test: the source format check, the layering check, the whole suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer with
# warnings as errors, the libraries without Qt (which must build and pass alone), the same
# libraries and their tests under ThreadSanitizer (a data race fails the run), and one
# replay of every fuzz target's seed corpus (fuzz/run.sh fuzzes for longer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The configurations are the workflow presets in CMakePresets.json; the build and the tests use
# every core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

echo "== source format"
bash scripts/check-format.sh

echo "== layering: each library includes only from the folders it may use"
bash scripts/check-layering.sh

echo "== full suite, sanitizers, warnings as errors"
cmake --workflow --preset ci

echo "== without Qt"
cmake --workflow --preset noui

echo "== without Qt, ThreadSanitizer"
# This compiler's ThreadSanitizer cannot map its shadow memory when the kernel places mappings
# with more than 28 random bits; such a kernel is asked for 28 first (as root).
rnd_bits=/proc/sys/vm/mmap_rnd_bits
if [ -r "$rnd_bits" ] && [ "$(cat "$rnd_bits")" -gt 28 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo sysctl -q -w vm.mmap_rnd_bits=28 || echo "could not lower vm.mmap_rnd_bits" >&2
fi
cmake --workflow --preset tsan

echo "== fuzz targets: replay every seed corpus once (clang, sanitizers)"
cmake --workflow --preset fuzz
