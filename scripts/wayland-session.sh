#!/usr/bin/env bash
# A headless Wayland session of its own: sway (wlroots) or mutter (GNOME's
# compositor) without a display, a D-Bus session bus, the accessibility bus,
# and for mutter PipeWire and WirePlumber (its ScreenCast needs them).
#
#   wayland-session.sh start sway|mutter   starts one and prints its environment
#                                          (eval it; TAMSEL_WAYLAND_SESSION names it)
#   wayland-session.sh stop [DIR]          stops the one named by DIR or by
#                                          $TAMSEL_WAYLAND_SESSION
#   wayland-session.sh run sway|mutter CMD...  start, run CMD inside, stop;
#                                          exits with CMD's status
#
# Every process is stopped by the pid recorded when it was started; nothing
# else on the machine is touched. sway refuses to run as root, so as root it
# runs as the unprivileged user "nobody" in a runtime folder of its own;
# clients reach it by the absolute paths of its sockets.
set -euo pipefail

log() { echo "wayland-session: $*" >&2; }

need() {
  local kind=$1 missing=()
  local tools=(dbus-daemon dbus-send)
  case "$kind" in
    sway) tools+=(sway swaymsg setpriv) ;;
    mutter) tools+=(mutter pipewire wireplumber) ;;
    *) log "unknown compositor: $kind (sway or mutter)"; return 64 ;;
  esac
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [[ -x /usr/libexec/at-spi-bus-launcher ]] || missing+=(at-spi-bus-launcher)
  if ((${#missing[@]})); then
    log "missing: ${missing[*]} (run scripts/install-deps.sh --desktop)"
    return 1
  fi
}

wait_for() {
  local tries=$1
  shift
  while ((tries-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Stops the process group led by the pid in file $1, then waits briefly.
stop_pidfile() {
  local file=$1 pid
  [[ -s "$file" ]] || return 0
  pid=$(<"$file")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 30); do
    [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" == Z* || -z "$(ps -o pid= -p "$pid" 2>/dev/null)" ]] && break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  rm -f "$file"
}

stop_session() {
  local dir=${1:-${TAMSEL_WAYLAND_SESSION:-}}
  [[ -n "$dir" && -d "$dir" && -f "$dir/session" ]] || { log "no session to stop"; return 0; }
  for name in compositor wireplumber pipewire atspi dbus; do
    stop_pidfile "$dir/$name.pid"
  done
  rm -rf "$dir"
}

start_session() {
  local kind=$1
  need "$kind"
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-wayland.XXXXXX")
  chmod 755 "$dir"
  touch "$dir/session"
  mkdir -m 700 "$dir/runtime" "$dir/compositor"
  fail() {
    log "$1"
    [[ -n "${2:-}" && -f "$dir/$2" ]] && sed 's/^/  | /' "$dir/$2" | tail -n 20 >&2
    stop_session "$dir"
    exit 1
  }

  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null) || fail "dbus-daemon did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  sed -n 2p <<<"$bus" >"$dir/dbus.pid"
  export XDG_RUNTIME_DIR="$dir/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 GTK_A11Y=atspi
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

  setsid /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/atspi.log" 2>&1 </dev/null &
  echo $! >"$dir/atspi.pid"
  wait_for 100 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress ||
    fail "the accessibility bus did not start" atspi.log
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null || fail "accessibility cannot be enabled"

  local extra=""
  case "$kind" in
    sway)
      printf 'output HEADLESS-1 resolution 1280x1024 position 0 0\nfocus_on_window_activation focus\n' >"$dir/sway.conf"
      # XWayland's display, as sway gives it to its own children. XWayland
      # admits only its own user (nobody here): xhost admits this one too.
      local admit="xhost +si:localuser:$(id -un) >/dev/null 2>&1;"
      command -v xhost >/dev/null || admit=""
      printf 'xwayland enable\nexec sh -c %s\n' "'$admit echo \"\$DISPLAY\" >$dir/compositor/xdisplay'" >>"$dir/sway.conf"
      local run=()
      if ((EUID == 0)); then
        chown 65534:65534 "$dir/compositor" "$dir/sway.conf"
        run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
      fi
      XDG_RUNTIME_DIR="$dir/compositor" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        setsid "${run[@]}" sway -c "$dir/sway.conf" >"$dir/compositor.log" 2>&1 </dev/null &
      echo $! >"$dir/compositor.pid"
      wait_for 100 sh -c "ls '$dir/compositor'/sway-ipc.*.sock && test -S '$dir/compositor/wayland-1'" ||
        fail "sway did not start" compositor.log
      export WAYLAND_DISPLAY="$dir/compositor/wayland-1"
      export SWAYSOCK=$(ls "$dir/compositor"/sway-ipc.*.sock | head -n1)
      wait_for 100 swaymsg -s "$SWAYSOCK" -t get_outputs || fail "sway does not answer its IPC" compositor.log
      extra="export SWAYSOCK='$SWAYSOCK' XDG_CURRENT_DESKTOP=sway"
      # Not DISPLAY: the session stays a Wayland one; X clients are started with it.
      if wait_for 50 test -s "$dir/compositor/xdisplay" && [[ -n "$(<"$dir/compositor/xdisplay")" ]]; then
        extra+=" TAMSEL_XWAYLAND_DISPLAY='$(<"$dir/compositor/xdisplay")'"
      fi
      export XDG_CURRENT_DESKTOP=sway
      ;;
    mutter)
      setsid pipewire >"$dir/pipewire.log" 2>&1 </dev/null &
      echo $! >"$dir/pipewire.pid"
      wait_for 100 test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "pipewire did not start" pipewire.log
      setsid wireplumber >"$dir/wireplumber.log" 2>&1 </dev/null &
      echo $! >"$dir/wireplumber.pid"
      setsid mutter --headless --wayland --no-x11 --virtual-monitor 1280x1024 --wayland-display tamsel-wayland \
        >"$dir/compositor.log" 2>&1 </dev/null &
      echo $! >"$dir/compositor.pid"
      wait_for 150 test -S "$XDG_RUNTIME_DIR/tamsel-wayland" || fail "mutter did not start" compositor.log
      wait_for 100 dbus-send --session --print-reply --dest=org.gnome.Mutter.RemoteDesktop \
        /org/gnome/Mutter/RemoteDesktop org.freedesktop.DBus.Peer.Ping || fail "mutter's RemoteDesktop is absent" compositor.log
      export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/tamsel-wayland"
      extra="export XDG_CURRENT_DESKTOP=GNOME"
      export XDG_CURRENT_DESKTOP=GNOME
      ;;
  esac

  cat <<ENV
export TAMSEL_WAYLAND_SESSION='$dir'
export WAYLAND_DISPLAY='$WAYLAND_DISPLAY'
export XDG_SESSION_TYPE=wayland
export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR'
export GSETTINGS_BACKEND=memory GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland NO_AT_BRIDGE=0 GTK_A11Y=atspi
$extra
unset DISPLAY
ENV
}

case "${1:-}" in
  start)
    start_session "${2:?usage: $0 start sway|mutter}"
    ;;
  stop)
    stop_session "${2:-}"
    ;;
  run)
    kind=${2:?usage: $0 run sway|mutter CMD...}
    shift 2
    (($#)) || { log "usage: $0 run sway|mutter CMD..."; exit 64; }
    env_text=$(start_session "$kind") || exit 1
    eval "$env_text"
    trap 'stop_session "$TAMSEL_WAYLAND_SESSION"' EXIT
    trap 'exit 130' INT TERM
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "usage: $0 start sway|mutter | stop [DIR] | run sway|mutter CMD..." >&2
    exit 64
    ;;
esac
