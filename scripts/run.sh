#!/usr/bin/env bash
# Sets up and builds the app, starts the local demo Site, and starts the app on it.
# JOBS: how many compilers run at once; every core by default.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${JOBS:-$(nproc)}"
log="$root/build/demo-build.log"

echo "Checking the Debian packages (scripts/setup.sh) ..."
bash scripts/setup.sh

mkdir -p build
: >"$log"
# The build's output goes to its log; on a failure its end is shown.
quiet() {
  "$@" >>"$log" 2>&1 || { tail -n 30 "$log" >&2; echo "failed; the whole output: $log" >&2; exit 1; }
}
# A configured build folder reconfigures itself when a CMake file changed.
if [ ! -f build/CMakeCache.txt ]; then
  echo "Configuring build/ ..."
  quiet cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# The demo needs only the app built for the local test Site; the rest is built by
# scripts/test.sh.
echo "Building the demo's app ($jobs jobs; output in $log) ..."
quiet cmake --build build -j "$jobs" --target halvorine-test-site
exec bash tests/site/demo.sh
