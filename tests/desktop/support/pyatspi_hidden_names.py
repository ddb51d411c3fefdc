#!/usr/bin/python3
"""An independent list of texts an application has only on objects it does not show.

  pyatspi_hidden_names.py PID       prints a JSON list: names of objects that are not
                                    SHOWING (or lie below one), at least 4 characters
                                    long, that no shown object's name, description or
                                    text contains

Exits 1 when the application cannot be found.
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


def texts_of(acc):
    out = [acc.name or "", acc.description or ""]
    try:
        t = acc.queryText()
        out.append(t.getText(0, min(t.characterCount, 2000)))
    except Exception:
        pass
    return out


def main():
    app = app_of(int(sys.argv[1]))
    if app is None:
        sys.exit(1)
    hidden, shown = set(), []
    # The application's windows are not themselves judged; below them, an
    # object below a hidden one is hidden too.
    queue = [(app.getChildAtIndex(i), False, 1) for i in range(app.childCount)]
    seen = 0
    while queue and seen < 8000:
        acc, under_hidden, depth = queue.pop(0)
        seen += 1
        if acc is None or depth > 60:
            continue
        try:
            states = acc.getState()
            showing = states.contains(pyatspi.STATE_SHOWING) and not under_hidden
            if showing or depth == 1:
                shown.extend(texts_of(acc))
            elif len(acc.name or "") >= 4:
                hidden.add(acc.name)
            queue.extend((acc.getChildAtIndex(i), not showing and depth > 1, depth + 1) for i in range(acc.childCount))
        except Exception:
            continue
    only = sorted(n for n in hidden if not any(n in s for s in shown))
    print(json.dumps(only))


if __name__ == "__main__":
    main()
