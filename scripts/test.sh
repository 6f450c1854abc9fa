#!/usr/bin/env bash
# Installs what is missing, builds every configuration the project keeps working, and runs
# every test: the whole suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer with
# warnings as errors, the libraries without Qt (which must build and pass alone), and one
# replay of every fuzz target's seed corpus (fuzz/run.sh fuzzes for longer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

echo "== full suite, sanitizers, warnings as errors"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_WERROR=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== without Qt"
cmake -S . -B build/noui -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_UI=OFF -DORV_WERROR=ON
cmake --build build/noui -j "$jobs"
ctest --test-dir build/noui --output-on-failure -j "$jobs"

echo "== fuzz targets: replay every seed corpus once (clang, sanitizers)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORV_BUILD_FUZZ=ON -DORV_BUILD_UI=OFF -DORV_BUILD_TESTS=OFF
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz/fuzz --output-on-failure -j "$jobs"
