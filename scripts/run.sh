#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it. The first start creates a fresh
# shop database beside the executable.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
cmake --build build/release --target Quarvel
exec build/release/bin/Quarvel "$@"
