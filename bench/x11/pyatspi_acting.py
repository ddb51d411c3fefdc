#!/usr/bin/python3
"""The pyatspi side of bench/x11/acting_bench.cpp: the same acts on the same
application, timed in this process. Reads one command a line, answers one
line with the milliseconds it took (or "error").

  pyatspi_acting.py PID
    press NAME        doAction(0) on the check box of that name, then its state read back
    settext JSON      setTextContents on the first showing editable entry, then its text read back
    focus             grabFocus on that entry
"""
import json
import sys
import time

import pyatspi


def find_app(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def walk(root, limit=6000):
    queue, seen = [root], 0
    while queue and seen < limit:
        acc = queue.pop(0)
        seen += 1
        yield acc
        try:
            queue.extend(k for k in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if k is not None)
        except Exception:
            pass


def main():
    app = find_app(int(sys.argv[1]))
    boxes, entry = {}, None
    for line in sys.stdin:
        words = line.rstrip("\n").split(" ", 1)
        try:
            if words[0] == "press":
                name = words[1]
                if name not in boxes:
                    # The same box as the helper's: by its name, else the first shown one.
                    shown = [a for a in walk(app) if a.getRole() == pyatspi.ROLE_CHECK_BOX
                             and a.getState().contains(pyatspi.STATE_SHOWING)]
                    boxes[name] = next((a for a in shown if a.name == name), shown[0])
                box = boxes[name]
                start = time.perf_counter()
                box.queryAction().doAction(0)
                box.getState().contains(pyatspi.STATE_CHECKED)
                took = time.perf_counter() - start
            else:
                if entry is None:
                    entry = next(a for a in walk(app)
                                 if a.getRole() in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT)
                                 and a.getState().contains(pyatspi.STATE_EDITABLE)
                                 and a.getState().contains(pyatspi.STATE_SHOWING))
                start = time.perf_counter()
                if words[0] == "focus":
                    entry.queryComponent().grabFocus()
                else:
                    entry.queryEditableText().setTextContents(json.loads(words[1]))
                    entry.queryText().getText(0, -1)
                took = time.perf_counter() - start
            print("%.4f" % (took * 1000), flush=True)
        except Exception as e:
            print("error", e, flush=True)


if __name__ == "__main__":
    main()
