#!/usr/bin/env bash
# Side by side, on one machine in one run: the pyatspi walk of an
# application (bench/atspi/pyatspi_walk.py) against one "observe" of the same
# application through our backend (atspi_observe_runner). Prints, per
# application, the median seconds of each, elements per second (the walked
# tree's size over the time) and the ratio: first with each side run on its
# own ("separate"), then interleaved walk by walk (bench/atspi/interleave.py).
#
#   bench/atspi/compare.sh [BUILD_DIR] [RUNS]
#
# Starts its own headless desktop unless one is named by
# TAMSEL_DESKTOP_SESSION; starts and stops each application by pid.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build=${1:-$root/build/dev}
runs=${2:-5}
build=$(cd "$build" && pwd)
runner="$build/bench/atspi_observe_runner"
[[ -x "$runner" ]] || { echo "compare: build $runner first" >&2; exit 1; }

if [[ -z "${TAMSEL_DESKTOP_SESSION:-}" ]]; then
  exec bash "$root/scripts/desktop-session.sh" run bash "$0" "$build" "$runs"
fi

median() { sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "nan"}'; }

bench_app() {
  local program=$1 pyruns=$2 pid
  "$program" >/dev/null 2>&1 &
  pid=$!
  # Ready once our backend sees its window's content.
  for _ in $(seq 100); do
    if "$runner" "$pid" 1 2>/dev/null | grep -q '"records":[1-9]'; then break; fi
    sleep 0.3
  done
  sleep 1
  local py ours
  py=$(timeout 1800 /usr/bin/python3 "$here/pyatspi_walk.py" "$pid" "$pyruns" || true)
  ours=$("$runner" "$pid" "$runs" || true)
  # The same, one walk then one observe in turn: a machine whose speed
  # drifts weighs on both alike (pyatspi stays connected meanwhile).
  if ((pyruns > 1)); then
    timeout 1800 /usr/bin/python3 "$here/interleave.py" "$pid" "$pyruns" "$runner" "$program" || true
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  python3 - "$program" "$py" "$ours" <<'PY'
import json, statistics, sys
name, py, ours = sys.argv[1], sys.argv[2], sys.argv[3]
pyr = [json.loads(l) for l in py.splitlines() if l.startswith("{")]
our = [json.loads(l) for l in ours.splitlines() if l.startswith("{")]
pyr = [r for r in pyr if "seconds" in r]
our = [r for r in our if "seconds" in r]
if not pyr or not our:
    print(json.dumps({"app": name, "error": "no figures", "pyatspi": pyr, "observe": our}))
    sys.exit(0)
n = pyr[0]["elements"]
tp = statistics.median(r["seconds"] for r in pyr)
to = statistics.median(r["seconds"] for r in our)
print(json.dumps({"app": name, "method": "separate", "elements": n, "pyatspiSeconds": round(tp, 4),
                  "observeSeconds": round(to, 4), "pyatspiElementsPerSecond": round(n / tp),
                  "observeElementsPerSecond": round(n / to), "ratio": round(tp / to, 1),
                  "records": our[0]["records"], "callsPerObserve": our[-1].get("calls")}))
PY
}

bench_app gtk3-widget-factory "$runs"
# The GTK 4 tree takes minutes to walk with pyatspi: one walk is enough.
bench_app gtk4-widget-factory 1
