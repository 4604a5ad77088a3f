# Sourced by the scripts that need an X display. ensure_display starts Xvfb and a
# window manager when DISPLAY is unset and stops them when the caller exits. It
# returns once both say they are ready: Xvfb by writing its display number, the
# window manager by running its start-up command.
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local signals xvfb_said wm_said n
  signals="$(mktemp -d)"
  mkfifo "$signals/xvfb" "$signals/wm"
  # Opened for reading and writing, so that neither open waits for the other end.
  exec {xvfb_said}<>"$signals/xvfb" {wm_said}<>"$signals/wm"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$signals/xvfb" >/dev/null 2>&1 &
  local xvfb=$!
  trap "kill $xvfb 2>/dev/null || true; rm -rf '$signals'" EXIT
  read -r -t 30 -u "$xvfb_said" n || { echo "Xvfb didn't start" >&2; return 1; }
  export DISPLAY=":$n"
  # The window manager's own settings, but for the animation of iconifying and
  # restoring a window: a window's place is final once it is shown.
  sed 's#<animateIconify>yes</animateIconify>#<animateIconify>no</animateIconify>#' \
    /etc/xdg/openbox/rc.xml >"$signals/rc.xml"
  openbox --config-file "$signals/rc.xml" --startup "sh -c 'echo >\"$signals/wm\"'" \
    >/dev/null 2>&1 &
  local wm=$!
  trap "kill $wm $xvfb 2>/dev/null || true; rm -rf '$signals'" EXIT
  read -r -t 30 -u "$wm_said" _ || { echo "openbox didn't start" >&2; return 1; }
  exec {xvfb_said}<&- {wm_said}<&-
}
