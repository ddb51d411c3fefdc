#!/usr/bin/python3
"""An independent count: how many objects of one application have the given
role name and name, walking its tree through pyatspi.

  pyatspi_count.py PID ROLE NAME      prints the count
"""
import sys

import pyatspi


def count(acc, role, name, depth=0):
    if acc is None or depth > 60:
        return 0
    try:
        here = 1 if acc.getRoleName() == role and acc.name == name else 0
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return 0
    return here + sum(count(c, role, name, depth + 1) for c in children)


def main():
    pid, role, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        print(count(app, role, name))
        return
    sys.exit(1)


if __name__ == "__main__":
    main()
