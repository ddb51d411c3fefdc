#!/usr/bin/python3
"""Independent reader for the toolkit tests: dumps one window of an
application with pyatspi, one JSON line per object (the window first).

  pyatspi_window.py PID X Y W H

The window is the application's top-level object whose extents are nearest
to X Y W H. Each line: path, role, name, description, states, extents
(as pyatspi reports them, screen coordinates requested), the path of the
parent it names and of the object that listed it, and inHiddenPage for
objects inside a document or internal frame that does not show (a
browser's background tab).
"""
import json
import sys

import pyatspi


PAGES = ("document web", "internal frame", "embedded")


def find_app(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def extents(acc):
    try:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return [e.x, e.y, e.width, e.height]
    except Exception:
        return None


def record(acc):
    rec = {"path": acc.path, "role": acc.getRoleName()}
    for key, read in (("name", lambda: acc.name), ("description", lambda: acc.description)):
        try:
            rec[key] = read() or ""
        except Exception:
            rec[key] = ""
    try:
        rec["states"] = sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
    except Exception:
        rec["states"] = []
    e = extents(acc)
    if e is not None:
        rec["extents"] = e
    try:
        parent = acc.parent
        rec["parent"] = parent.path if parent is not None else ""
    except Exception:
        pass
    return rec


def main():
    pid, want = int(sys.argv[1]), [int(v) for v in sys.argv[2:6]]
    app = find_app(pid)
    if app is None:
        sys.exit(1)
    best, score = None, None
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        e = extents(w) if w is not None else None
        if e is None:
            continue
        # GTK 4 reports window-relative extents: the size decides first.
        s = abs(e[2] - want[2]) + abs(e[3] - want[3]) + (abs(e[0] - want[0]) + abs(e[1] - want[1])) / 1000.0
        if score is None or s < score:
            best, score = w, s
    if best is None:
        sys.exit(1)
    queue, seen = [(best, False, app.path)], 0
    while queue and seen < 20000:
        acc, hidden, lister = queue.pop(0)
        try:
            rec = record(acc)
        except Exception:
            continue
        rec["listedUnder"] = lister
        seen += 1
        # Inside a page that does not show: a browser's background tab.
        hidden = hidden or (rec["role"] in PAGES and "showing" not in rec["states"])
        if hidden:
            rec["inHiddenPage"] = True
        print(json.dumps(rec))
        try:
            for i in range(acc.childCount):
                c = acc.getChildAtIndex(i)
                if c is not None:
                    queue.append((c, hidden, rec["path"]))
        except Exception:
            pass


if __name__ == "__main__":
    main()
