#!/usr/bin/env bash
# Syscalls per observe of one application, from strace's counts: a run of
# one observe and a run of 1+N, the difference divided by N (connecting and
# the first contact's reads drop out).
#   bench/atspi/syscalls.sh BUILD_DIR [PROGRAM] [N]
# Runs inside a headless session of its own unless one is named.
set -euo pipefail
build=${1:?build dir}
program=${2:-gtk3-widget-factory}
n=${3:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
runner="$build/bench/atspi_observe_runner"
[[ -x "$runner" ]] || { echo "syscalls: build $runner first" >&2; exit 1; }
command -v strace >/dev/null || { echo "syscalls: strace is not installed" >&2; exit 1; }

if [[ -z "${TAMSEL_DESKTOP_SESSION:-}" ]]; then
  exec bash "$root/scripts/desktop-session.sh" run bash "$0" "$@"
fi

out=$(mktemp -d)
"$program" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$out"' EXIT
for _ in $(seq 100); do
  if "$runner" "$pid" 1 2>/dev/null | grep -q '"records":[1-9]'; then break; fi
  sleep 0.3
done
sleep 1

strace -f -c -o "$out/one" "$runner" "$pid" 1 >/dev/null
strace -f -c -o "$out/many" "$runner" "$pid" $((n + 1)) >"$out/runs"
# Untraced, for the time and the bus counters.
"$runner" "$pid" $((n + 1)) | tail -n "$n" >"$out/timed"

python3 - "$out" "$n" <<'PY'
import json, re, statistics, sys
out, n = sys.argv[1], int(sys.argv[2])
def counts(path):
    c = {}
    for line in open(path):
        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
        if m: c[m.group(2)] = int(m.group(1))
    return c
one, many = counts(f"{out}/one"), counts(f"{out}/many")
runs = [json.loads(l) for l in open(f"{out}/timed") if l.startswith("{")]
records = runs[-1].get("records", 0)
per = {k: (many.get(k, 0) - one.get(k, 0)) / n for k in sorted(set(one) | set(many))}
print(f"records per observe: {records}")
print("observe seconds (median of %d): %.4f" % (len(runs), statistics.median(r["seconds"] for r in runs)))
for key in ("calls", "messages", "writes", "reads", "polls", "blockingWaits"):
    vals = [r[key] for r in runs if key in r]
    if vals: print(f"bus counter {key} per observe: {statistics.median(vals)}")
for k in ("sendmsg", "write", "writev", "recvmsg", "read", "poll", "ppoll"):
    if per.get(k):
        print(f"{k}: {per[k]:.1f} per observe, {per[k] / max(records, 1):.2f} per element")
PY
