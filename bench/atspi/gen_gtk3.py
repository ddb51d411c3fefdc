#!/usr/bin/python3
"""A GTK 3 window of known size for timing readers of its tree.

  gen_gtk3.py labels N     a vertical box of N labels ("label 0" ...)
  gen_gtk3.py tree N       a tree view of N rows x 3 columns

The window's title names the tree ("labels 5000", "tree 1000"). The content
sits in a scrolled window so that any N gives a window of ordinary size;
GTK 3 still exposes every label and every cell. Prints "ready" once shown
and idle.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def label_box(n):
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for i in range(n):
        box.pack_start(Gtk.Label(label=f"label {i}"), False, False, 0)
    return box


def tree_view(n):
    store = Gtk.ListStore(str, str, str)
    for i in range(n):
        store.append([f"row {i}", f"a{i}", f"b{i}"])
    tree = Gtk.TreeView(model=store)
    for column, title in enumerate(("name", "a", "b")):
        tree.append_column(Gtk.TreeViewColumn(title, Gtk.CellRendererText(), text=column))
    return tree


def main():
    kinds = {"labels": label_box, "tree": tree_view}
    if len(sys.argv) != 3 or sys.argv[1] not in kinds or not sys.argv[2].isdigit():
        sys.exit("usage: gen_gtk3.py labels|tree N")
    kind, n = sys.argv[1], int(sys.argv[2])
    window = Gtk.Window(title=f"{kind} {n}")
    window.set_default_size(480, 640)
    window.connect("destroy", lambda *_: Gtk.main_quit())
    scroll = Gtk.ScrolledWindow()
    scroll.add(kinds[kind](n))
    window.add(scroll)
    window.show_all()
    GLib.idle_add(lambda: print("ready", flush=True) and False, priority=GLib.PRIORITY_LOW)
    Gtk.main()


if __name__ == "__main__":
    main()
