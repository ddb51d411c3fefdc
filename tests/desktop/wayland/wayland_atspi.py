#!/usr/bin/python3
"""An independent reader for the Wayland tests: the objects of one
application with their window-relative extents (the only place a toolkit
on Wayland knows), states and text. Prints one JSON array.

  wayland_atspi.py PID    [{"role", "name", "window", "extents": [x, y, w, h],
                            "states": [...], "value", "text"}]
"""
import json
import sys

import pyatspi


def app_of(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def describe(acc, window, out, depth=0):
    if acc is None or depth > 40 or len(out) > 3000:
        return
    try:
        # GTK 4.8 marks nothing below its window showing: every object is listed.
        states = acc.getState()
        entry = {"role": acc.getRoleName(), "name": acc.name or "", "window": window,
                 "states": [pyatspi.stateToString(s) for s in states.getStates()]}
        try:
            e = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            entry["extents"] = [e.x, e.y, e.width, e.height]
        except Exception:
            pass
        try:
            entry["value"] = acc.queryValue().currentValue
        except Exception:
            pass
        try:
            t = acc.queryText()
            entry["text"] = t.getText(0, t.characterCount)
        except Exception:
            pass
        out.append(entry)
        for i in range(acc.childCount):
            describe(acc.getChildAtIndex(i), window, out, depth + 1)
    except Exception:
        return


def main():
    app = app_of(int(sys.argv[1]))
    out = []
    if app is not None:
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None:
                describe(w, w.name or "", out)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
