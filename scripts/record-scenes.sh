#!/usr/bin/env bash
# Records the scenes in tests/scenes/recorded/ from real applications in a
# headless session of their own:
#
#   scripts/record-scenes.sh [BUILD_DIR [OUT_DIR]]
#                      (default build/dev and tests/scenes/recorded)
#
# gtk3-widget-factory as it opens, mousepad with its File menu open and
# gnome-calculator (GTK 4) and the Qt 5 line-edits example (a password field
# would be recorded without its text). An application that does not survive
# being read is left out, saying so.
# Prints how long each recording took and the size of each file.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/dev}
if [[ -z "${TAMSEL_DESKTOP_SESSION:-}" ]]; then
  exec bash scripts/desktop-session.sh run bash "$0" "$@"
fi
OUT=${2:-tests/scenes/recorded}
mkdir -p "$OUT"
RECORD="$BUILD/tamsel-record"
PRESS=tests/desktop/support/pyatspi_press.py
QT_EXAMPLES=/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/widgets

APP_PID=
stop_app() {
  [[ -n "$APP_PID" ]] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null || true
  APP_PID=
}
trap stop_app EXIT

# Waits until the application's tree has at least $2 nodes (up to 60 s).
wait_for_tree() {
  local pid=$1 least=$2
  for _ in $(seq 120); do
    local n
    n=$("$RECORD" --pid "$pid" --out /dev/null 2>&1 | sed -n 's/^tamsel-record: \([0-9]*\) nodes.*/\1/p' || true)
    [[ -n "$n" && "$n" -ge "$least" ]] && return 0
    sleep 0.5
  done
  echo "record-scenes: pid $pid never showed $least nodes" >&2
  return 1
}

# Records pid $1 into $OUT/$2 and says how long it took.
record() {
  local pid=$1 file=$OUT/$2 start end
  start=$(date +%s.%N)
  "$RECORD" --pid "$pid" --out "$file"
  end=$(date +%s.%N)
  printf '%s: %.2f s, %s bytes\n' "$2" "$(echo "$end - $start" | bc)" "$(stat -c %s "$file")"
}

gtk3-widget-factory >/dev/null 2>&1 &
APP_PID=$!
wait_for_tree "$APP_PID" 150
sleep 1  # the first page's animations
record "$APP_PID" gtk3_widget_factory.json
stop_app

mousepad --disable-server >/dev/null 2>&1 &
APP_PID=$!
wait_for_tree "$APP_PID" 20
/usr/bin/python3 "$PRESS" "$APP_PID" "menu" "File" >/dev/null
sleep 1
record "$APP_PID" mousepad_file_menu.json
stop_app

gnome-calculator >/dev/null 2>&1 &
APP_PID=$!
wait_for_tree "$APP_PID" 40
sleep 1
record "$APP_PID" gnome_calculator.json
stop_app

QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$QT_EXAMPLES/lineedits/lineedits" >/dev/null 2>&1 &
APP_PID=$!
if wait_for_tree "$APP_PID" 10 2>/dev/null; then
  sleep 1
  record "$APP_PID" qt5_lineedits.json
else
  echo "qt5_lineedits.json: not recorded (the Qt 5 application did not survive being read)"
fi
stop_app
