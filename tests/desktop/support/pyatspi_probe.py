#!/usr/bin/python3
"""Independent reader and actor for the acting tests, through pyatspi.

  pyatspi_probe.py PID focus-entry [N]   focuses the Nth showing editable text, empties it; where
                                         the toolkit refuses, prints "index I" of the one it focused
  pyatspi_probe.py PID entry-text [N]    prints the Nth showing editable text's text (JSON)
  pyatspi_probe.py PID set-entry N JSON  sets its text to the JSON string
  pyatspi_probe.py PID select N START END  selects that range of its text (caret at END)
  pyatspi_probe.py PID focused-text      prints the focused object's text (JSON), or null
  pyatspi_probe.py PID texts             prints the texts of all shown editable texts (JSON list)
  pyatspi_probe.py PID all-texts         the same of every editable text, shown or not
  pyatspi_probe.py PID checked ROLE NAME prints 1 or 0: the CHECKED state of that element
  pyatspi_probe.py PID value ROLE NAME   prints the Value interface's current value
  pyatspi_probe.py PID scroll-bars       prints the values of all showing scroll bars (JSON list)
  pyatspi_probe.py PID toolkit           prints the toolkit name and version
  pyatspi_probe.py PID windows           prints the application's windows (JSON list of
                                         {"role", "name", "texts": names of the labels inside})

Exits 1 when the application or the element cannot be found.
"""
import json
import sys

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
            kids = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
        except Exception:
            kids = []
        queue.extend(k for k in kids if k is not None)


def editable(acc, state):
    try:
        s = acc.getState()
        return (acc.getRole() in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT) and s.contains(pyatspi.STATE_EDITABLE)
                and s.contains(pyatspi.STATE_SENSITIVE) and s.contains(state))
    except Exception:
        return False


def nth_entry(app, n):
    # GTK 4 sets no SHOWING; its entries on the shown page are VISIBLE.
    everything = list(walk(app))
    found = [a for a in everything if editable(a, pyatspi.STATE_SHOWING)]
    if not found:
        found = [a for a in everything if editable(a, pyatspi.STATE_VISIBLE)]
    return found[n] if n < len(found) else None


def named(app, role, name):
    for a in walk(app):
        try:
            if a.getRoleName() == role and a.name == name:
                return a
        except Exception:
            pass
    return None


def text_of(acc):
    # Up to the character count: GTK 4.8's entries answer "" for the end -1.
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def main():
    pid, mode, rest = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    app = find_app(pid)
    if app is None:
        sys.exit(1)
    if mode == "toolkit":
        print(app.toolkitName, app.get_toolkit_version())
    elif mode in ("focus-entry", "entry-text", "set-entry", "select"):
        entry = nth_entry(app, int(rest[0]) if rest else 0)
        if entry is None:
            sys.exit(1)
        if mode == "focus-entry":
            try:
                entry.queryComponent().grabFocus()
            except Exception:
                # GTK 4 refuses GrabFocus: take the entry it focused itself.
                everything = [a for a in walk(app) if editable(a, pyatspi.STATE_VISIBLE)]
                focused = [i for i, a in enumerate(everything) if a.getState().contains(pyatspi.STATE_FOCUSED)]
                if not focused:
                    sys.exit(1)
                entry = everything[focused[0]]
                print("index", focused[0])
            entry.queryEditableText().setTextContents("")
            print("ok")
        elif mode == "select":
            text = entry.queryText()
            text.setCaretOffset(int(rest[2]))
            if text.getNSelections() > 0:
                text.setSelection(0, int(rest[1]), int(rest[2]))
            else:
                text.addSelection(int(rest[1]), int(rest[2]))
            print("ok")
        elif mode == "set-entry":
            entry.queryEditableText().setTextContents(json.loads(rest[1]))
            print("ok")
        else:
            print(json.dumps(text_of(entry), ensure_ascii=False))
    elif mode == "texts":
        everything = list(walk(app))
        found = [a for a in everything if editable(a, pyatspi.STATE_SHOWING)]
        if not found:
            found = [a for a in everything if editable(a, pyatspi.STATE_VISIBLE)]
        print(json.dumps([text_of(a) for a in found], ensure_ascii=False))
    elif mode == "all-texts":
        found = [a for a in walk(app) if editable(a, pyatspi.STATE_EDITABLE)]
        print(json.dumps([text_of(a) for a in found], ensure_ascii=False))
    elif mode == "scroll-bars":
        values = []
        for a in walk(app):
            try:
                if a.getRole() == pyatspi.ROLE_SCROLL_BAR and a.getState().contains(pyatspi.STATE_SHOWING):
                    values.append(a.queryValue().currentValue)
            except Exception:
                pass
        print(json.dumps(values))
    elif mode == "focused-text":
        for a in walk(app):
            try:
                if a.getState().contains(pyatspi.STATE_FOCUSED):
                    print(json.dumps(text_of(a), ensure_ascii=False))
                    return
            except Exception:
                pass
        print("null")
    elif mode == "checked":
        acc = named(app, rest[0], rest[1])
        if acc is None:
            sys.exit(1)
        print(1 if acc.getState().contains(pyatspi.STATE_CHECKED) or acc.getState().contains(pyatspi.STATE_PRESSED)
              else 0)
    elif mode == "windows":
        out = []
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is None:
                continue
            texts = []
            for a in walk(w, 500):
                try:
                    if a.getRole() == pyatspi.ROLE_LABEL and a.name:
                        texts.append(a.name)
                except Exception:
                    pass
            out.append({"role": w.getRoleName(), "name": w.name, "texts": texts})
        print(json.dumps(out, ensure_ascii=False))
    elif mode == "value":
        acc = named(app, rest[0], rest[1])
        if acc is None:
            sys.exit(1)
        print(acc.queryValue().currentValue)
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
