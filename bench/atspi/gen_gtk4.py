#!/usr/bin/python3
"""A GTK 4 window of N labels in a vertical box, for timing readers of its
tree; its title names it ("labels 5000"). Prints "ready" once shown and idle.

  gen_gtk4.py labels N
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "labels" or not sys.argv[2].isdigit():
        sys.exit("usage: gen_gtk4.py labels N")
    n = int(sys.argv[2])
    loop = GLib.MainLoop()
    window = Gtk.Window(title=f"labels {n}")
    window.set_default_size(480, 640)
    window.connect("close-request", lambda *_: loop.quit() or False)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for i in range(n):
        box.append(Gtk.Label(label=f"label {i}"))
    scroll = Gtk.ScrolledWindow()
    scroll.set_child(box)
    window.set_child(scroll)
    window.present()
    GLib.idle_add(lambda: print("ready", flush=True) and False, priority=GLib.PRIORITY_LOW)
    loop.run()


if __name__ == "__main__":
    main()
