#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit and end-to-end tests, then the unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz
# target briefly.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
# JOBS: how many compilers, tests and fuzz targets run at once; every core by default.
jobs="${JOBS:-$(nproc)}"

bash scripts/check-format.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVORINE_SANITIZE=ON -DHALVORINE_E2E=OFF >/dev/null
cmake --build build-asan -j "$jobs"

# End-to-end tests need a display; without one they get a virtual one with a
# window manager, so that maximize, minimize and focus are real.
source scripts/display.sh
ensure_display

status=0
ctest --test-dir build --output-on-failure -j "$jobs" -L unit || status=1
# The end-to-end tests run on their own, after the unit tests: they wait on a real
# window manager and web process, which answer late on a loaded machine. A test
# that fails once has found a fault, so none gets a second run.
ctest --test-dir build --output-on-failure -j "$jobs" -L e2e || status=1
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit || status=1
# Every fuzz target for 20 seconds, JOBS at once; a finding fails the run.
JOBS="$jobs" bash scripts/fuzz.sh 20 || status=1
exit $status
