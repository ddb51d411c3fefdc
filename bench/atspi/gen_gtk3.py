#!/usr/bin/python3
"""A GTK 3 window of known size for timing readers of its tree.

  gen_gtk3.py labels N     a vertical box of N labels ("label 0" ...)
  gen_gtk3.py tree N       a tree view of N rows x 3 columns

The window's title names the tree ("labels 5000", "tree 1000"). The content
sits in a scrolled window so that any N gives a window of ordinary size;
GTK 3 still exposes every label and every cell. Prints "ready" once shown
and idle.

Commands on stdin, one a line; each answers "done N" (N counts commands
from 1) once applied and GTK is idle:

  scroll F     scrolls to F (0 top, 1 bottom) of the scrollable range
  shown PATH   writes "FIRST LAST" to PATH: the first and last label (of
               labels) or row (of tree) whose allocation meets the visible
               part of the scrolled window, as GTK itself places them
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


def shown_range(scroll, content):
    """The first and last label whose allocation meets the scrolled window's view."""
    top = scroll.get_vadjustment().get_value()
    bottom = top + scroll.get_vadjustment().get_page_size()
    if isinstance(content, Gtk.TreeView):
        path = content.get_path_at_pos(1, 1)
        first = path[0].get_indices()[0] if path else -1
        visible = content.get_visible_range()
        return (visible[0].get_indices()[0], visible[1].get_indices()[0]) if visible else (first, first)
    inside = [i for i, child in enumerate(content.get_children())
              if child.get_allocation().y < bottom and child.get_allocation().y + child.get_allocation().height > top]
    return (inside[0], inside[-1]) if inside else (-1, -1)


def serve_commands(scroll, content):
    count = [0]

    def answer(text):
        def idle():
            print(text, flush=True)
            return False
        GLib.idle_add(idle, priority=GLib.PRIORITY_LOW)

    def on_line(source, _condition):
        line = source.readline()
        if not line:
            return False  # no commands (a benchmark's stdin)
        words = line.split()
        if not words:
            return True
        count[0] += 1
        n = count[0]
        if words[0] == "scroll" and len(words) == 2:
            adj = scroll.get_vadjustment()
            adj.set_value(adj.get_lower() + float(words[1]) * (adj.get_upper() - adj.get_page_size() - adj.get_lower()))
            # Answered once the new allocation is drawn.
            GLib.timeout_add(100, lambda: answer(f"done {n}") and False)
        elif words[0] == "shown" and len(words) == 2:
            first, last = shown_range(scroll, content)
            with open(words[1], "w") as out:
                out.write(f"{first} {last}\n")
            answer(f"done {n}")
        else:
            answer(f"error {n} unknown command")
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_line)


def main():
    kinds = {"labels": label_box, "tree": tree_view}
    if len(sys.argv) != 3 or sys.argv[1] not in kinds or not sys.argv[2].isdigit():
        sys.exit("usage: gen_gtk3.py labels|tree N")
    kind, n = sys.argv[1], int(sys.argv[2])
    window = Gtk.Window(title=f"{kind} {n}")
    window.set_default_size(480, 640)
    window.connect("destroy", lambda *_: Gtk.main_quit())
    scroll = Gtk.ScrolledWindow()
    content = kinds[kind](n)
    scroll.add(content)
    window.add(scroll)
    serve_commands(scroll, content)
    window.show_all()
    GLib.idle_add(lambda: print("ready", flush=True) and False, priority=GLib.PRIORITY_LOW)
    Gtk.main()


if __name__ == "__main__":
    main()
