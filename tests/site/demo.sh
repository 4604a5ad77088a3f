#!/usr/bin/env bash
# The demo: the local test Site on 127.0.0.1 and the app built for it. The app
# shows its start page, then the Site's dashboard, which tries the bridge.
# Run by scripts/run.sh after the build; BUILD_DIR names another build folder.
#
# The demo stays on this machine and in its folder, the demo home: the app's
# update checks go to an endpoint of the test Site on 127.0.0.1 that answers "no
# update", every XDG folder (WebKit's cache among them) is under the demo home,
# and GTK's D-Bus session is a private bus that ends with the demo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
app="$build/halvorine-test-site"
port="$(sed -n 's/^HALVORINE_TEST_SITE_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -x "$app" ] && [ -n "$port" ] || { echo "build the app first: bash scripts/run.sh" >&2; exit 1; }

home="$build/demo-home"
mkdir -p "$home/home" "$home/config" "$home/data" "$home/cache" "$home/state" "$home/tmp"
# The runtime folder lives as long as one run and is the user's alone.
rm -rf "$home/runtime"
mkdir -m 700 "$home/runtime"
# Everything started from here on, the display's programs included, keeps its
# files in the demo home; the X authority file stays the user's.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
export HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
  TMPDIR="$home/tmp"

source "$root/scripts/display.sh"
started_display=""
[ -n "${DISPLAY:-}" ] || started_display=1
ensure_display
# The display's own clean-up, when ensure_display started one.
eval "set -- $(trap -p EXIT)"
display_cleanup="${3:-}"

# What this script starts, stopped in reverse order when it ends however it ends.
pids=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  eval "$display_cleanup"
  wait 2>/dev/null || true
  rm -rf "$home/runtime"
}
trap stop_all EXIT

# Starts server.py with `$@` and waits until it listens: it then writes its port
# on its first line, read into `server_port`.
start_server() {
  local said="$home/runtime/said"
  mkfifo "$said"
  python3 "$root/tests/site/server.py" "$@" >"$said" 2>>"$home/site.log" &
  pids+=($!)
  server_port=""
  read -r server_port <"$said" || true
  rm -f "$said"
  [ -n "$server_port" ] || { echo "the test Site didn't start; see $home/site.log" >&2; exit 1; }
}

# The update endpoint speaks HTTPS, as the app requires, with a certificate of
# the demo's own that only the demo's app trusts.
tls="$home/tls"
if [ ! -s "$tls/cert.pem" ]; then
  mkdir -p "$tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj "/CN=Halvorine demo update endpoint" -addext "subjectAltName=IP:127.0.0.1" \
    -keyout "$tls/key.pem" -out "$tls/cert.pem" 2>/dev/null
fi

: >"$home/site.log"
start_server "$port"
start_server --tls "$tls/cert.pem" "$tls/key.pem" 0
update_port="$server_port"

# GTK's own session bus, with what it starts, ends with the demo; the
# accessibility bridge stays off, so no accessibility bus is started either.
{ read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --nopidfile \
  --address="unix:dir=$home/runtime" --print-address=1 --print-pid=1)
pids+=("$bus_pid")

DBUS_SESSION_BUS_ADDRESS="$bus_address" NO_AT_BRIDGE=1 \
  HALVORINE_APP_UPDATE_URL="https://127.0.0.1:$update_port/no-update" \
  SSL_CERT_FILE="$tls/cert.pem" \
  "$app" >"$home/output.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

where="on the display $DISPLAY"
stop="Ctrl+C here, or close the app's window"
if [ -n "$started_display" ]; then
  where="on a display of its own ($DISPLAY, Xvfb), not on screen"
  stop="Ctrl+C here"
fi
cat <<EOF
Running:
  the app $app (pid $app_pid), $where
  the test Site http://127.0.0.1:$port/dashboard, its update endpoint https://127.0.0.1:$update_port/no-update
App log: $home/data/app.halvorine.desktop/logs/app.log (output: $home/output.log)
Everything the demo keeps is in $home.
Stop: $stop.
EOF
wait "$app_pid" || true
