#!/usr/bin/python3
"""Another client acting on an application: presses the first element with
the given role name and name, through pyatspi.

  pyatspi_press.py PID ROLE NAME      prints "pressed", or exits 1
"""
import sys

import pyatspi


def find(acc, role, name, depth=0):
    if acc is None or depth > 60:
        return None
    try:
        if acc.getRoleName() == role and acc.name == name:
            return acc
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return None
    for child in children:
        hit = find(child, role, name, depth + 1)
        if hit is not None:
            return hit
    return None


def main():
    pid, role, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        target = find(app, role, name)
        if target is not None:
            target.queryAction().doAction(0)
            print("pressed")
            return
    sys.exit(1)


if __name__ == "__main__":
    main()
