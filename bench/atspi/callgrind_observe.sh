#!/usr/bin/env bash
# Instructions our own process spends inside one first "observe" of a running
# application (callgrind, collecting only inside observe()), per visited
# element, and the runner's own CPU per element outside valgrind.
#
#   bench/atspi/callgrind_observe.sh BUILD_DIR OUT_DIR NAME COMMAND...
#
# Starts its own headless desktop unless TAMSEL_DESKTOP_SESSION names one;
# starts COMMAND, waits until it has been idle, measures, stops it by pid.
# Leaves OUT_DIR/NAME.callgrind for callgrind_annotate.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [[ -z "${TAMSEL_DESKTOP_SESSION:-}" ]]; then
  exec bash "$root/scripts/desktop-session.sh" run bash "$0" "$@"
fi
build=$(cd "$1" && pwd)
out=$2
name=$3
shift 3
mkdir -p "$out"
runner=$build/bench/atspi_observe_runner
"$@" >/dev/null 2>&1 &
app=$!
trap 'kill "$app" 2>/dev/null || true' EXIT
# Shown, idle, and observed once by another process, as the comparison
# bench has it before its rounds.
/usr/bin/python3 - "$here" "$runner" "$app" <<'PY'
import argparse, sys, time
sys.path.insert(0, sys.argv[1])
import interleave
args = argparse.Namespace(runner=sys.argv[2])
pid = int(sys.argv[3])
class Alive:
    def poll(self): return None
interleave.wait_ready(args, pid, Alive())
interleave.wait_idle(pid, time.monotonic() + interleave.MOST_IDLE_WAIT)
PY
cg=$out/${name// /_}.callgrind
valgrind --tool=callgrind --callgrind-out-file="$cg" \
  --toggle-collect='tamsel::observe::observe[*' \
  "$runner" "$app" 1 100000000 60000 >"$out/${name// /_}.cg.json" 2>/dev/null
# CPU per element: the median first observe of five fresh runners.
cpu_lines=$(for _ in 1 2 3 4 5; do "$runner" "$app" 1 100000000 60000 | grep '^{' | head -1; done)
/usr/bin/python3 - "$cg" "$out/${name// /_}.cg.json" "$cpu_lines" "$name" <<'PY'
import json, re, statistics, sys
cg, cgjson, cpu_lines, name = sys.argv[1:]
total = 0
for line in open(cg):
    m = re.match(r"(summary|totals): (\d+)", line)
    if m:
        total = int(m.group(2))
cg_run = next(json.loads(l) for l in open(cgjson) if l.startswith("{"))
cpus = [json.loads(l) for l in cpu_lines.splitlines() if l.startswith("{")]
per = [c["cpuSeconds"] * 1e6 / max(c.get("visited") or 1, 1) for c in cpus if "cpuSeconds" in c]
visited = cg_run.get("visited") or 1
print(json.dumps({"app": name, "visited": visited, "instructions": total,
                  "instructionsPerElement": round(total / visited),
                  "cpuVisited": [c.get("visited") for c in cpus],
                  "cpuUsPerElement": round(statistics.median(per), 1) if per else None,
                  "messages": cg_run.get("messages")}))
PY
