#!/usr/bin/env bash
# Sets up and builds the app, starts the local demo Site, and starts the app on it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x tests/site/demo.sh ]; then
  exec bash tests/site/demo.sh
fi
echo "built everything in build/"
