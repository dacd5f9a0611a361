#!/usr/bin/env bash
# Installs what is needed, builds everything from scratch with warnings as errors and the
# address/undefined-behaviour sanitizers, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# A PDF print queue, so that the report tests also print through a real queue. The run fails
# when it cannot be made, and the tests that print to it fail rather than skip without it.
bash scripts/pdf-printer.sh
export QV_REQUIRE_PRINT_QUEUE=1
# Formatting is part of the build's contract: a file clang-format would change fails the run.
git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'tools/*.cpp' 'tools/*.h' \
    | xargs clang-format --dry-run --Werror
rm -rf build/ci
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=ON
cmake --build build/ci --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/ci --output-on-failure --parallel "$(nproc)" --timeout 600
