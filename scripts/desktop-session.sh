#!/usr/bin/env bash
# A headless desktop of its own: Xvfb on a free display, a D-Bus session bus,
# the accessibility bus and registry, and openbox.
#
#   desktop-session.sh start          starts one and prints its environment
#                                     (eval it; TAMSEL_DESKTOP_SESSION names it)
#   desktop-session.sh stop [DIR]     stops the one named by DIR or by
#                                     $TAMSEL_DESKTOP_SESSION
#   desktop-session.sh run CMD...     start, run CMD inside, stop; exits with
#                                     CMD's status
#
#   --accessibility-off (after start or run): as a stock desktop starts,
#   org.a11y.Status IsEnabled and ScreenReaderEnabled false and no toolkit
#   accessibility variable (NO_AT_BRIDGE, GTK_A11Y) set; the session's
#   environment then says TAMSEL_SESSION_ACCESSIBILITY=off.
#
# Every process is stopped by the pid recorded when it was started; nothing
# else on the machine is touched.
set -euo pipefail

log() { echo "desktop-session: $*" >&2; }

need() {
  local missing=()
  for tool in Xvfb dbus-daemon dbus-send openbox xprop xdpyinfo; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [[ -x /usr/libexec/at-spi-bus-launcher ]] || missing+=(at-spi-bus-launcher)
  if ((${#missing[@]})); then
    log "missing: ${missing[*]} (run scripts/install-deps.sh --desktop)"
    return 1
  fi
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries=$1
  shift
  while ((tries-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Stops the process group led by the pid in file $1 (each service was
# started as its own group leader), then waits for it briefly.
stop_pidfile() {
  local file=$1 pid
  [[ -s "$file" ]] || return 0
  pid=$(<"$file")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  # Gone, or a zombie (an orphan's parent may never reap it).
  for _ in $(seq 30); do
    [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" == Z* || -z "$(ps -o pid= -p "$pid" 2>/dev/null)" ]] && break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  rm -f "$file"
}

stop_session() {
  local dir=${1:-${TAMSEL_DESKTOP_SESSION:-}}
  [[ -n "$dir" && -d "$dir" && -f "$dir/session" ]] || { log "no session to stop"; return 0; }
  for name in openbox atspi dbus xvfb; do
    stop_pidfile "$dir/$name.pid"
  done
  rm -rf "$dir"
}

start_session() {
  local accessibility=on
  [[ "${1:-}" == --accessibility-off ]] && accessibility=off
  need
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-desktop.XXXXXX")
  touch "$dir/session"
  mkdir -m 700 "$dir/runtime"
  # Anything that fails from here on takes the half-started session down.
  fail() {
    log "$1"
    [[ -n "${2:-}" && -f "$dir/$2" ]] && sed 's/^/  | /' "$dir/$2" | tail -n 20 >&2
    stop_session "$dir"
    exit 1
  }

  # Xvfb picks a free display and writes its number once it accepts clients.
  setsid Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension Composite \
    5>"$dir/display" >"$dir/xvfb.log" 2>&1 </dev/null &
  echo $! >"$dir/xvfb.pid"
  wait_for 100 test -s "$dir/display" || fail "Xvfb did not start" xvfb.log
  export DISPLAY=":$(head -n1 "$dir/display" | tr -dc 0-9)"
  # -noreset: the server would otherwise reset (and refuse clients for a
  # moment) each time its last client leaves.
  wait_for 100 xdpyinfo || fail "Xvfb does not accept clients on $DISPLAY" xvfb.log

  # The session bus forks into its own session; its pid is its group.
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null) || fail "dbus-daemon did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  sed -n 2p <<<"$bus" >"$dir/dbus.pid"
  [[ -n "$DBUS_SESSION_BUS_ADDRESS" ]] || fail "dbus-daemon did not start"

  local toolkit_env="NO_AT_BRIDGE=0 GTK_A11Y=atspi"
  if [[ $accessibility == off ]]; then
    toolkit_env=""
    unset NO_AT_BRIDGE GTK_A11Y QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON GNOME_ACCESSIBILITY ACCESSIBILITY_ENABLED
  fi
  export XDG_RUNTIME_DIR="$dir/runtime" GSETTINGS_BACKEND=memory GDK_BACKEND=x11 $toolkit_env
  unset WAYLAND_DISPLAY
  setsid /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/atspi.log" 2>&1 </dev/null &
  echo $! >"$dir/atspi.pid"
  wait_for 100 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress ||
    fail "the accessibility bus did not start" atspi.log
  local enabled=true
  [[ $accessibility == off ]] && enabled=false
  for property in IsEnabled ScreenReaderEnabled; do
    [[ $property == ScreenReaderEnabled && $enabled == true ]] && continue
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:$property variant:boolean:$enabled >/dev/null ||
      fail "accessibility cannot be switched ($property)"
  done

  setsid openbox --sm-disable >"$dir/openbox.log" 2>&1 </dev/null &
  echo $! >"$dir/openbox.pid"
  wait_for 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "openbox did not start on $DISPLAY" openbox.log

  cat <<ENV
export TAMSEL_DESKTOP_SESSION='$dir'
export DISPLAY='$DISPLAY'
export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR'
export GSETTINGS_BACKEND=memory GDK_BACKEND=x11 $toolkit_env
export TAMSEL_SESSION_ACCESSIBILITY=$accessibility
unset WAYLAND_DISPLAY
ENV
  [[ $accessibility == on ]] || echo "unset NO_AT_BRIDGE GTK_A11Y QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON GNOME_ACCESSIBILITY ACCESSIBILITY_ENABLED"
}

case "${1:-}" in
  start)
    start_session "${2:-}"
    ;;
  stop)
    stop_session "${2:-}"
    ;;
  run)
    shift
    option=""
    [[ "${1:-}" == --accessibility-off ]] && { option=$1; shift; }
    (($#)) || { log "usage: $0 run [--accessibility-off] CMD..."; exit 64; }
    env_text=$(start_session $option) || exit 1
    eval "$env_text"
    trap 'stop_session "$TAMSEL_DESKTOP_SESSION"' EXIT
    trap 'exit 130' INT TERM
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "usage: $0 start [--accessibility-off] | stop [DIR] | run [--accessibility-off] CMD..." >&2
    exit 64
    ;;
esac
