#!/usr/bin/env bash
# Installs what is missing, builds Orvane in release form and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF
cmake --build build/release --target orvane
exec ./build/release/app/orvane
