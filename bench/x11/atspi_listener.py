#!/usr/bin/python3
"""Listens to accessibility events of the given kinds and does nothing else,
printing each event's type and source role (to stderr) so a run shows what
the listener was told.

  atspi_listener.py KIND...       e.g. focus: object:state-changed
  LISTENER_QUIET=1 atspi_listener.py KIND...
"""
import os
import sys
import time

import pyatspi

# LISTENER_QUIET=1: the event is printed without a call back to its source.
QUIET = os.environ.get("LISTENER_QUIET") == "1"


def seen(event):
    if QUIET:
        print("%.2f %s" % (time.time() % 1000, event.type), file=sys.stderr, flush=True)
        return
    try:
        role = event.source.getRoleName()
    except Exception:
        role = "?"
    print("%.2f %s %s %s %s" % (time.time() % 1000, event.type, role, event.detail1, event.source_name if hasattr(event, "source_name") else ""),
          file=sys.stderr, flush=True)


def main():
    kinds = sys.argv[1:] or ["focus:"]
    pyatspi.Registry.registerEventListener(seen, *kinds)
    print("listening", file=sys.stderr, flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
