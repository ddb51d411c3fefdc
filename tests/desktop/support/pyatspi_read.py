#!/usr/bin/python3
"""An independent reader of an application's accessible tree, for checking
what the helper did. Prints one JSON object.

  pyatspi_read.py menus PID              {"showing": [names of open menus and
                                          showing menu items], "accelerators":
                                          {item name: accelerator}}
  pyatspi_read.py object PID ROLE X Y    the object of that role whose screen
                                          extents hold the point: {"name",
                                          "states", "value", "text", "extents"}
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
    yield acc
    try:
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def states(acc):
    return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())


def menus(app):
    showing, accelerators = [], {}
    for acc in walk(app):
        role = acc.getRoleName()
        if role not in ("menu", "menu item", "check menu item", "radio menu item"):
            continue
        # The titles of a menu bar show all along; open menus and items do not.
        parent = acc.parent
        in_bar = parent is not None and parent.getRoleName() == "menu bar"
        if "showing" in states(acc) and not in_bar:
            showing.append(acc.name.strip())
        try:
            action = acc.queryAction()
            for i in range(action.nActions):
                parts = action.getKeyBinding(i).split(";")
                accel = parts[2] if len(parts) == 3 else parts[-1]
                if accel:
                    accelerators[acc.name.strip()] = accel
        except NotImplementedError:
            pass
    return {"showing": showing, "accelerators": accelerators}


def find_object(app, role, x, y):
    for acc in walk(app):
        if acc.getRoleName() != role:
            continue
        try:
            e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            continue
        if e.x <= x < e.x + e.width and e.y <= y < e.y + e.height:
            value = None
            try:
                value = acc.queryValue().currentValue
            except NotImplementedError:
                pass
            text = None
            try:
                text = acc.queryText().getText(0, -1)
            except NotImplementedError:
                pass
            return {"name": acc.name, "states": states(acc), "value": value, "text": text,
                    "extents": [e.x, e.y, e.width, e.height]}
    return None


def main():
    mode, pid = sys.argv[1], int(sys.argv[2])
    app = app_of(pid)
    if app is None:
        sys.exit(1)
    if mode == "menus":
        print(json.dumps(menus(app)))
    elif mode == "object":
        found = find_object(app, sys.argv[3], float(sys.argv[4]), float(sys.argv[5]))
        if found is None:
            sys.exit(1)
        print(json.dumps(found))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
