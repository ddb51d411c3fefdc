#!/usr/bin/env bash
# Opens the Qt 5 example application's File menu (Alt+F by keys to its
# window, or a click on the menu bar) and says from X11 alone whether the
# popup is mapped afterwards, with or without a process listening to
# accessibility events. Run inside scripts/desktop-session.sh run.
#
#   qt_menu_trial.sh [--no-wm] [--click] [--listen "KIND..."] [--helper-gtk3] [--helper-keys]
#                    [--shot FILE.ppm] TRIALS
#
#   --helper-gtk3   the helper observes gtk3-widget-factory first (and so listens to events)
#   --helper-keys   the helper's own "key" command presses Alt+F, not the probe
#   KEY_DELAY_MS, KEY_DELAY_ONLY: the probe's pace between key events (see menu_probe.cpp)
#
# Prints one line per trial: "trial N: open|closed|never" (never: no popup
# was ever mapped), with the popup timeline in $OUT/trial-N.watch.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
probe=${PROBE:-$root/build/dev/bench/x11_menu_probe}
[[ -x $probe ]] || { echo "build first: $probe is missing" >&2; exit 1; }
no_wm=0 click=0 listen="" helper=0 helper_keys=0 shot=""
while [[ "${1:-}" == --* ]]; do
  case $1 in
    --no-wm) no_wm=1 ;;
    --click) click=1 ;;
    --listen) listen=$2; shift ;;
    --helper-gtk3) helper=1 ;;
    --helper-keys) helper_keys=1 ;;
    --shot) shot=$2; shift ;;
  esac
  shift
done
trials=${1:-3}
OUT=${OUT:-$(mktemp -d /tmp/qtmenu.XXXXXX)}
mkdir -p "$OUT"
echo "out: $OUT"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
trap cleanup EXIT

if ((no_wm)) && [[ -n "${TAMSEL_DESKTOP_SESSION:-}" && -s "$TAMSEL_DESKTOP_SESSION/openbox.pid" ]]; then
  op=$(<"$TAMSEL_DESKTOP_SESSION/openbox.pid")
  kill -TERM -- "-$op" 2>/dev/null
  sleep 0.5
  echo "openbox stopped"
fi

if [[ -n "$listen" ]]; then
  # shellcheck disable=SC2086
  /usr/bin/python3 "$here/atspi_listener.py" $listen 2>"$OUT/listener.log" &
  pids+=($!)
  sleep 1
fi

if ((helper || helper_keys)); then
  mkfifo "$OUT/helper.in"
  "$root/build/dev/tamsel-parent" "$root/build/dev/tamsel-cu" serve <"$OUT/helper.in" >"$OUT/helper.out" 2>"$OUT/helper.err" &
  pids+=($!)
  exec 7>"$OUT/helper.in"
fi
if ((helper)); then
  gtk3-widget-factory >/dev/null 2>&1 &
  gpid=$!
  pids+=($gpid)
  "$probe" window "$gpid" >/dev/null || echo "gtk3-widget-factory has no window"
  sleep 2
  # The helper keeps GTK 3's facts, so it registers its event listeners here;
  # it stays running (its stdin open) while the Qt menu is tried.
  echo "{\"id\":1,\"cmd\":\"observe\",\"pid\":$gpid}" >&7
  sleep 4
  echo "helper observed gtk3: $(grep -c '"elements"' "$OUT/helper.out") observe replies"
fi
# What the registry hands the applications as wanted: the listeners' kinds.
a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
events=$(dbus-send --bus="$a11y" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/registry \
  org.a11y.atspi.Registry.GetRegisteredEvents 2>&1 | grep -o 'string "[^"]*"' | tr '\n' ' ')
echo "registered events: ${events:-none}"
if false; then :
fi

QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  /usr/lib/x86_64-linux-gnu/qt5/examples/widgets/mainwindows/application/application >"$OUT/app.log" 2>&1 &
qpid=$!
pids+=($qpid)
win=$("$probe" window "$qpid") || { echo "no Qt window"; exit 1; }
sleep 1.5
# PREOBSERVE=1: the helper reads the Qt app once before the first try.
if ((helper || helper_keys)) && [[ "${PREOBSERVE:-}" == 1 ]]; then
  echo "{\"id\":2,\"cmd\":\"observe\",\"pid\":$qpid}" >&7
  sleep 3
fi
open=0 closed=0 never=0
for ((i = 1; i <= trials; ++i)); do
  "$probe" activate "$win" || echo "activate failed"
  sleep 0.5
  "$probe" watch 3 >"$OUT/trial-$i.watch" &
  w=$!
  sleep 0.1
  if ((click)); then
    # The File title sits at the left of the menu bar, under the frame.
    read -r x y < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x+20, y+10}')
    "$probe" click "$x" "$y"
  elif ((helper_keys)); then
    echo "{\"id\":$((100 + i)),\"cmd\":\"key\",\"pid\":$qpid,\"keys\":[\"alt\",\"f\"]}" >&7
  else
    "$probe" keys "$win" Alt_L+f || { echo "trial $i: keys not delivered"; kill $w; continue; }
  fi
  wait $w
  if [[ -n "$shot" && $i == 1 ]]; then "$probe" shot "$shot"; fi
  if grep -q '^end popups=0' "$OUT/trial-$i.watch"; then
    if grep -q 'popups=[1-9]' "$OUT/trial-$i.watch"; then state=closed; ((closed++)); else state=never; ((never++)); fi
  else
    state=open; ((open++))
  fi
  echo "trial $i: $state ($(tr '\n' ';' <"$OUT/trial-$i.watch" | cut -c1-300))"
  # Close whatever is open before the next try; keys only into the app.
  for _ in 1 2; do "$probe" keys "$win" Escape >/dev/null 2>&1; sleep 0.2; done
  sleep 0.5
done
echo "summary: open=$open closed=$closed never=$never listen='${listen}' helper=$helper helper_keys=$helper_keys no_wm=$no_wm click=$click"
