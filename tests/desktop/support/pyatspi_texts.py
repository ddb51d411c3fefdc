#!/usr/bin/python3
"""Independent reader of a document's text for the document tests: prints
one JSON line per showing paragraph of an application, with its text as the
Text interface gives it (each child object's U+FFFC left out, trimmed).

  pyatspi_texts.py PID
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


def walk(acc, depth=0):
    if acc is None or depth > 60:
        return
    try:
        states = acc.getState()
        if depth > 1 and not states.contains(pyatspi.STATE_SHOWING):
            return
        if acc.getRoleName() == "paragraph":
            t = acc.queryText()
            text = t.getText(0, t.characterCount).replace("\ufffc", "").strip()
            if text:
                print(json.dumps({"text": text}))
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return
    for c in children:
        walk(c, depth + 1)


def main():
    app = app_of(int(sys.argv[1]))
    if app is None:
        sys.exit(1)
    walk(app)


main()
