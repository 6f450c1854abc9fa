#!/usr/bin/env bash
# Installs what is missing, builds every configuration the project keeps working, and runs
# every test: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer with
# warnings as errors, and the libraries without Qt (which must build and pass alone).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

echo "== full suite, sanitizers, warnings as errors"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_WERROR=ON
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== without Qt"
cmake -S . -B build/noui -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_UI=OFF -DORV_WERROR=ON
cmake --build build/noui -j "$jobs"
ctest --test-dir build/noui --output-on-failure -j "$jobs"
