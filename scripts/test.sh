#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit and end-to-end tests, then the unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz
# target briefly. Each stage says how long it took. The first tests run as soon as
# the first tree is built; the sanitizer and fuzz trees are built after them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# JOBS: how many compilers, tests and fuzz targets run at once; every core by default.
jobs="${JOBS:-$(nproc)}"
status=0
# Runs one stage and gives its outcome; a failing stage marks the run failed, and
# the stages that don't need it still run.
stage() {
  local name="$1" started=$SECONDS outcome=0
  shift
  echo "== $name"
  "$@" || outcome=$?
  echo "== $name: $((SECONDS - started)) s"
  [ $outcome -eq 0 ] || status=1
  return $outcome
}
# Configures and builds one tree.
build() {
  cmake -S . -B "$1" "${@:2}" >/dev/null && cmake --build "$1" -j "$jobs"
}

stage "set-up" bash scripts/setup.sh || exit 1
stage "format" bash scripts/check-format.sh || true
stage "build" build build -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1

# End-to-end tests need a display; without one they get a virtual one with a
# window manager, so that maximize, minimize and focus are real.
source scripts/display.sh
ensure_display

stage "unit tests" ctest --test-dir build --output-on-failure -j "$jobs" -L unit || true
# The end-to-end tests run on their own, after the unit tests: they wait on a real
# window manager and web process, which answer late on a loaded machine. A test
# that fails once has found a fault, so none gets a second run.
stage "end-to-end tests" ctest --test-dir build --output-on-failure -j "$jobs" -L e2e || true

if stage "sanitizer build" build build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVORINE_SANITIZE=ON \
  -DHALVORINE_E2E=OFF; then
  ASAN_OPTIONS=detect_leaks=0 stage "unit tests under the sanitizers" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit || true
fi
# Every fuzz target for 20 seconds, JOBS at once; a finding fails the run.
JOBS="$jobs" stage "fuzz targets" bash scripts/fuzz.sh 20 || true
exit $status
