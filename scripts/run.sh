#!/usr/bin/env bash
# Sets up and builds the app, starts the local demo Site, and starts the app on it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The demo needs the app built for the local test Site; the tests are built by
# scripts/test.sh.
cmake --build build -j "$(nproc)" --target halvorine halvorine-test-site
exec bash tests/site/demo.sh
