#!/usr/bin/python3
"""Measures one application side by side, in turns: a pyatspi walk
(pyatspi_walk.py), then a fresh atspi_observe_runner that times a first and a
second observe of the unchanged window; again and again, so that a machine
that speeds up or slows down meanwhile weighs on both alike. Before the
rounds: one uncounted walk and observe (the toolkit makes many of its
accessible objects on the first read), which also keeps one call of each
kind it sent, and the application's round trips (atspi_floor), for a
GetRole and for each kind of call the walk sends. Prints one JSON line of
medians, with "callFloor": the first observe's calls of each kind (median
over the rounds) × that kind's round trip, summed.

  interleave.py --runner R --floor F --name NAME [--runs N]
                [--pyatspi rounds|once|skip] [--strace] -- COMMAND...

Starts COMMAND, measures it and stops it by its pid. With "once" pyatspi
walks a single time after the rounds (for trees that take minutes), with
"skip" not at all. --strace adds one observe under strace and reports its
system calls.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi_walk  # noqa: E402

# No record cap: the walk's own limits are the only ones.
MOST_RECORDS = "100000000"
# The most a request may give an observation.
BUDGET_MS = "60000"
READY_SECONDS = 90
OBSERVE_TRIES = 6
IDLE_SECONDS = 1.5
# An animated window never goes idle: past this, measure it busy.
MOST_IDLE_WAIT = 20
STRACED = "sendmsg,recvmsg,writev,write,read,poll,ppoll"


def runner_lines(args, pid, runs, prefix=(), samples=None):
    env = dict(os.environ, TAMSEL_RUNNER_SAMPLES=samples) if samples else None
    out = subprocess.run([*prefix, args.runner, str(pid), str(runs), MOST_RECORDS, BUDGET_MS],
                         capture_output=True, text=True, timeout=1800, env=env).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def floor_of(args, pid, calls, samples=None):
    out = subprocess.run([args.floor, str(pid), str(calls), *([samples] if samples else [])],
                         capture_output=True, text=True, timeout=600).stdout
    try:
        found = json.loads(out.strip().splitlines()[-1])
    except (IndexError, ValueError):
        return None
    return found if "floorUs" in found else None


def shows_window(pid):
    """Whether pyatspi, independent of our backend, sees a window with content."""
    app = pyatspi_walk.find_app(pid)
    if app is None:
        return False
    try:
        children = [app.getChildAtIndex(i) for i in range(app.childCount)]
    except Exception:
        return False
    for child in children:
        try:
            if child is not None and child.childCount > 0:
                return True
        except Exception:
            pass
    return False


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def wait_idle(pid, deadline):
    """Until the application spent no processor time for IDLE_SECONDS."""
    last, since = cpu_ticks(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = cpu_ticks(pid)
        if now is None:
            return
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= IDLE_SECONDS:
            return


def wait_ready(args, pid, app_process):
    """Once the application shows a window, and observe sees its content
    (or has failed to, a few times: the rounds then report the failure)."""
    deadline = time.monotonic() + READY_SECONDS
    while not shows_window(pid):
        if time.monotonic() > deadline or app_process.poll() is not None:
            return False
        time.sleep(0.5)
    # A big tree keeps the toolkit busy long after its window shows.
    wait_idle(pid, time.monotonic() + MOST_IDLE_WAIT)
    for _ in range(OBSERVE_TRIES):
        lines = runner_lines(args, pid, 1)
        if lines and lines[0].get("records", 0) > 0:
            break
        time.sleep(0.5)
    return True


def straced(args, pid):
    """System calls of one observe in a fresh runner, by name."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        lines = runner_lines(args, pid, 1, ("strace", "-f", "-c", "-e", f"trace={STRACED}", "-o", log.name))
        counts = {}
        for row in log.read().splitlines():
            m = re.match(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$", row)
            if m and m.group(2) != "total":
                counts[m.group(2)] = int(m.group(1))
    observed = lines[0] if lines and "seconds" in lines[0] else {}
    return {"syscalls": counts, "visited": observed.get("visited")}


def median_of(rows, key):
    values = [r[key] for r in rows if isinstance(r.get(key), (int, float))]
    return statistics.median(values) if values else None


def call_floor(floors, firsts):
    """Per kind of call: the first observe's count (median over the rounds,
    0 where a round sent none) × its cost on the application, the quickest of
    the floors: "seconds" with the calls on the wire together (the
    application answers one after another), "sequentialSeconds" with each
    waited for."""
    costs = {}
    for floor in floors:
        for kind, timed in (floor.get("kinds") or {}).items():
            if timed.get("us") is None:
                continue
            was = costs.get(kind, {})
            piped = timed.get("pipelinedUs") or timed["us"]
            costs[kind] = {"us": min(was.get("us", timed["us"]), timed["us"]),
                           "pipelinedUs": min(was.get("pipelinedUs", piped), piped)}
    kinds = sorted({k for row in firsts for k in (row.get("callKinds") or {})})
    parts, untimed, total, sequential = {}, {}, 0.0, 0.0
    for kind in kinds:
        count = statistics.median((row.get("callKinds") or {}).get(kind, 0) for row in firsts)
        if kind in costs:
            parts[kind] = {"count": count, **costs[kind]}
            total += count * costs[kind]["pipelinedUs"] / 1e6
            sequential += count * costs[kind]["us"] / 1e6
        elif count:
            untimed[kind] = count
    if not parts:
        return None
    return {"seconds": total, "sequentialSeconds": sequential, "kinds": parts, "untimed": untimed}


def measure(args, pid):
    result = {"app": args.name, "pid": pid}
    app = pyatspi_walk.find_app(pid) if args.pyatspi != "skip" else None
    if args.pyatspi != "skip" and app is None:
        result["pyatspiError"] = "pyatspi finds no such application"
    if args.pyatspi == "rounds" and app is not None:
        pyatspi_walk.walk(app)
    samples = tempfile.NamedTemporaryFile("r", suffix=".calls", delete=False).name
    runner_lines(args, pid, 1, samples=samples)
    floor_before = floor_of(args, pid, args.floor_calls, samples)

    walks, firsts, seconds, elements = [], [], [], None
    for _ in range(args.runs):
        walked = None
        if args.pyatspi == "rounds" and app is not None:
            start = time.monotonic()
            elements = pyatspi_walk.walk(app)
            walked = time.monotonic() - start
        if walked is not None:
            walks.append(walked)
        everything = runner_lines(args, pid, 2)
        lines = [line for line in everything if "seconds" in line]
        if len(lines) < 2:
            result.setdefault("runnerErrors", []).extend(line for line in everything if "seconds" not in line)
            continue
        firsts.append(lines[0])
        seconds.append(lines[1])
    if args.pyatspi == "once" and app is not None:
        start = time.monotonic()
        elements = pyatspi_walk.walk(app)
        walks.append(time.monotonic() - start)

    # Measured on both sides of the rounds: a busy moment of the machine or
    # of the application makes one of them slow, never both fast.
    floor_after = floor_of(args, pid, args.floor_calls, samples)
    os.unlink(samples)
    floors = [f for f in (floor_before, floor_after) if f]
    result["floor"] = min(floors, key=lambda f: f["floorUs"]) if floors else None
    result["floors"] = floors

    result["pyatspiElements"] = elements
    result["pyatspiSeconds"] = statistics.median(walks) if walks else None
    result["pyatspiWalks"] = len(walks)
    result["rounds"] = len(firsts)
    for label, rows in (("first", firsts), ("second", seconds)):
        if not rows:
            continue
        summary = {"seconds": median_of(rows, "seconds"), "visited": median_of(rows, "visited"),
                   "records": median_of(rows, "records"), "complete": all(r.get("complete") for r in rows)}
        for key in rows[0]:
            if key not in summary and key not in ("run", "calls") and isinstance(rows[0][key], (int, float)):
                summary[key] = median_of(rows, key)
        result[label] = summary
    if firsts:
        result["callFloor"] = call_floor(floors, firsts)
    if walks and firsts:
        if args.pyatspi == "rounds" and len(walks) == len(firsts):
            ratios = [w / f["seconds"] for w, f in zip(walks, firsts)]
            result["ratio"] = statistics.median(ratios)
            result["ratioLowest"], result["ratioHighest"] = min(ratios), max(ratios)
        else:
            result["ratio"] = result["pyatspiSeconds"] / result["first"]["seconds"]
    if args.strace:
        result["strace"] = straced(args, pid)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--floor-calls", type=int, default=400)
    parser.add_argument("--pyatspi", choices=("rounds", "once", "skip"), default="rounds")
    parser.add_argument("--strace", action="store_true")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    app_process = subprocess.Popen(args.command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_ready(args, app_process.pid, app_process):
            print(json.dumps({"app": args.name, "error": "the application never showed its content"}))
            return
        wait_idle(app_process.pid, time.monotonic() + MOST_IDLE_WAIT)
        print(json.dumps(measure(args, app_process.pid)), flush=True)
    finally:
        app_process.terminate()
        try:
            app_process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            app_process.kill()
            app_process.wait()


if __name__ == "__main__":
    main()
