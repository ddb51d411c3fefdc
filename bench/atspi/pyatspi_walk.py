#!/usr/bin/python3
"""Independent reader: walks one application's accessibility tree with
pyatspi and reads, per element, what an observation reads (role, name,
description, states, extents, children, actions, text, value).

  pyatspi_walk.py PID [RUNS]        timing: one JSON line per run
  pyatspi_walk.py --dump PID        one JSON line per element (for tests)
"""
import json
import sys
import time

import pyatspi


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def read(acc):
    rec = {}
    try:
        rec["role"] = acc.getRoleName()
    except Exception:
        return None, []
    try:
        rec["name"] = acc.name
        rec["description"] = acc.description
    except Exception:
        pass
    try:
        rec["states"] = sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
    except Exception:
        pass
    try:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        rec["extents"] = [e.x, e.y, e.width, e.height]
    except Exception:
        pass
    try:
        act = acc.queryAction()
        rec["actions"] = [act.getName(i) for i in range(act.nActions)]
    except Exception:
        pass
    try:
        t = acc.queryText()
        rec["text"] = t.getText(0, -1)
    except Exception:
        pass
    try:
        rec["value"] = acc.queryValue().currentValue
    except Exception:
        pass
    try:
        rec["path"] = acc.path
    except Exception:
        pass
    children = []
    try:
        for i in range(acc.childCount):
            c = acc.getChildAtIndex(i)
            if c is not None:
                children.append(c)
    except Exception:
        pass
    return rec, children


def walk(app, sink=None):
    count = 0
    queue = [app]
    while queue:
        acc = queue.pop(0)
        rec, children = read(acc)
        if rec is None:
            continue
        count += 1
        if sink is not None:
            rec["children"] = [c.path for c in children]
            sink(rec)
        queue.extend(children)
    return count


def main():
    args = sys.argv[1:]
    if args and args[0] == "--dump":
        app = find_app(int(args[1]))
        if app is None:
            sys.exit(1)
        walk(app, lambda r: print(json.dumps(r)))
        return
    pid = int(args[0])
    runs = int(args[1]) if len(args) > 1 else 3
    app = find_app(pid)
    if app is None:
        print(json.dumps({"error": "no such application"}))
        sys.exit(1)
    for run in range(runs):
        start = time.monotonic()
        count = walk(app)
        seconds = time.monotonic() - start
        print(json.dumps({"run": run, "elements": count, "seconds": seconds}), flush=True)


if __name__ == "__main__":
    main()
