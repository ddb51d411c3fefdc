#!/usr/bin/python3
"""Side by side, interleaved: one pyatspi walk (pyatspi_walk.py), then one
"observe" through our backend (atspi_observe_runner reading one request per
line), again and again, so that a machine that speeds up or slows down
meanwhile weighs on both alike. One warm-up of each is not counted: the
helper is a long-running process, and pyatspi keeps its own cache too.
Each walk leaves GTK 3 with new objects for its tree view's cells, so each
observe here meets objects it has never read (about 60 calls more than when
the helper observes alone): this figure is the harsher of the two.

  interleave.py PID RUNS RUNNER NAME     prints one JSON line of medians
"""
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi_walk  # noqa: E402


def main():
    pid, runs, runner, name = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    app = pyatspi_walk.find_app(pid)
    if app is None:
        print(json.dumps({"app": name, "error": "pyatspi finds no such application"}))
        return
    ours = subprocess.Popen([runner, str(pid), "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def observe_once():
        ours.stdin.write("observe\n")
        ours.stdin.flush()
        return json.loads(ours.stdout.readline())

    pairs, elements, last = [], 0, {}
    try:
        for run in range(runs + 1):
            start = time.monotonic()
            elements = pyatspi_walk.walk(app)
            walked = time.monotonic() - start
            last = observe_once()
            if run > 0 and "seconds" in last:
                pairs.append((walked, last["seconds"]))
    finally:
        ours.stdin.close()
        ours.wait()
    if not pairs:
        print(json.dumps({"app": name, "error": "no figures", "observe": last}))
        return
    walks, observes = [w for w, _ in pairs], [o for _, o in pairs]
    tp, to = statistics.median(walks), statistics.median(observes)
    print(json.dumps({"app": name, "method": "interleaved", "elements": elements, "runs": len(observes),
                      "pyatspiSeconds": round(tp, 4), "observeSeconds": round(to, 4),
                      "pyatspiElementsPerSecond": round(elements / tp),
                      "observeElementsPerSecond": round(elements / to), "ratio": round(tp / to, 1),
                      "ratioLowest": round(min(w / o for w, o in pairs), 1),
                      "ratioHighest": round(max(w / o for w, o in pairs), 1),
                      "records": last.get("records"), "callsPerObserve": last.get("calls")}))


if __name__ == "__main__":
    main()
