#!/usr/bin/env bash
# The demo: the local test Site on 127.0.0.1 and the app built for it. The app
# shows its start page, then the Site's dashboard, which tries the bridge.
# Run by scripts/run.sh after the build; BUILD_DIR names another build folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
app="$build/halvorine-test-site"
port="$(sed -n 's/^HALVORINE_TEST_SITE_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -x "$app" ] && [ -n "$port" ] || { echo "build the app first: bash scripts/run.sh" >&2; exit 1; }

source "$root/scripts/display.sh"
ensure_display

# The demo keeps its app log, saved geometry and link registration out of the
# user's own folders.
home="$build/demo-home"
mkdir -p "$home/data" "$home/config"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"

python3 "$root/tests/site/server.py" "$port" >/dev/null &
site=$!
# Keeps the display's own clean-up, when ensure_display started one.
display_cleanup="$(trap -p EXIT | sed "s/^trap -- '\(.*\)' EXIT$/\1/")"
trap "kill $site 2>/dev/null || true; $display_cleanup" EXIT
for _ in $(seq 1 50); do
  python3 - "$port" 2>/dev/null <<'PY' && break
import socket, sys
socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=0.2).close()
PY
  sleep 0.1
done

echo "Site: http://127.0.0.1:$port/dashboard  app log: $home/data/app.halvorine.desktop/logs/app.log"
"$app"
