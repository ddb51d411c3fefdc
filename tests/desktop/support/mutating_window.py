#!/usr/bin/python3
"""A GTK 3 window that changes on command, for checking a reader's view of a
live tree after each change.

  mutating_window.py [--title T] [--labels N] [--rows N] [--checks N] [--list N]

The window (title "mutating window" by default) holds, top to bottom: a box
of labels ("label 0" ...), a tree view of rows x 3 columns ("row 0" "a0"
"b0" ...), check buttons ("check 0" ...), an entry, a notebook of two pages
("page one" / "page two", each with one label) and a scrolled list of rows
("item 0" ...). It prints "ready" once it is shown and GTK is idle.

Commands, one per line on stdin. Each is applied on the GTK main loop; once
the change is applied and GTK is idle the window prints "done <n>", n being
the command's number counted from 1 (blank lines do not count). A command it
cannot apply prints "error <n> <reason>" instead and changes nothing.
Commands run one at a time, in order.

  add-rows K          append K rows to the tree view
  remove-rows K       remove the last K rows (fewer if there are fewer)
  relabel I TEXT      label I of the label box reads TEXT
  toggle I            flip check button I
  insensitive I       make check button I insensitive
  sensitive I         make check button I sensitive again
  hide I / show I     hide or show label I of the label box
  set-entry TEXT      the entry reads TEXT
  switch-page         show the notebook's other page
  scroll              scroll the list down one page (back to the top at the end)
  open-dialog         open a modal dialog "mutating dialog" (label + button)
  close-dialog        close it
  move-window X Y     move the window; done once the window manager placed it
  resize W H          resize the window; done once it has that size
  random MIX [K]      K (default 8) commands from the list above, picked by a
                      generator started from the number MIX, so a number
                      always gives the same sequence from the same state; each picked command
                      goes to stderr as "random <n>: <command>"
  quit                close the window and exit (so does the end of stdin)

Moves and resizes wait for the window manager at most 3 s; past that they
still print "done <n>" (the request stands, the manager may refuse it).
"""
import argparse
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

from mutating_protocol import Commands, Failed, count, index  # noqa: E402

WM_WAIT_MS = 3000
# Lets the accessibility bridge's deferred signals leave before "done".
FLUSH_MS = 30


class MutatingWindow:
    def __init__(self, args):
        self.window = Gtk.Window(title=args.title)
        self.window.set_default_size(640, 720)
        self.window.connect("destroy", lambda *_: Gtk.main_quit())
        outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        self.window.add(outer)

        self.labels = []
        label_box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        for i in range(args.labels):
            label = Gtk.Label(label=f"label {i}")
            label_box.pack_start(label, False, False, 0)
            self.labels.append(label)
        outer.pack_start(label_box, False, False, 0)

        self.store = Gtk.ListStore(str, str, str)
        self.next_row = 0
        self.append_rows(args.rows)
        tree = Gtk.TreeView(model=self.store)
        for column, title in enumerate(("name", "a", "b")):
            tree.append_column(Gtk.TreeViewColumn(title, Gtk.CellRendererText(), text=column))
        tree_scroll = Gtk.ScrolledWindow()
        tree_scroll.set_min_content_height(160)
        tree_scroll.add(tree)
        outer.pack_start(tree_scroll, True, True, 0)

        self.checks = []
        check_box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
        for i in range(args.checks):
            check = Gtk.CheckButton(label=f"check {i}")
            check_box.pack_start(check, False, False, 0)
            self.checks.append(check)
        outer.pack_start(check_box, False, False, 0)

        self.entry = Gtk.Entry()
        outer.pack_start(self.entry, False, False, 0)

        self.notebook = Gtk.Notebook()
        for title in ("page one", "page two"):
            self.notebook.append_page(Gtk.Label(label=f"{title} content"), Gtk.Label(label=title))
        outer.pack_start(self.notebook, False, False, 0)

        listbox = Gtk.ListBox()
        for i in range(args.list):
            listbox.add(Gtk.Label(label=f"item {i}"))
        self.list_scroll = Gtk.ScrolledWindow()
        self.list_scroll.set_min_content_height(120)
        self.list_scroll.add(listbox)
        outer.pack_start(self.list_scroll, False, False, 0)

        self.dialog = None
        self.commands = Commands(self)

    # -- the changes ------------------------------------------------------

    def append_rows(self, k):
        for _ in range(k):
            n = self.next_row
            self.store.append([f"row {n}", f"a{n}", f"b{n}"])
            self.next_row += 1

    def state(self):
        return len(self.store), len(self.labels), len(self.checks), self.dialog is not None

    def remove_rows(self, k):
        for _ in range(min(k, len(self.store))):
            self.store.remove(self.store.get_iter(len(self.store) - 1))

    def scroll(self):
        adj = self.list_scroll.get_vadjustment()
        top = adj.get_value() + adj.get_page_size()
        if top >= adj.get_upper() - adj.get_page_size() + 1:
            top = adj.get_lower()
        adj.set_value(min(top, adj.get_upper() - adj.get_page_size()))

    def open_dialog(self, then):
        if self.dialog is not None:
            raise Failed("a dialog is open already")
        dialog = Gtk.Dialog(title="mutating dialog", transient_for=self.window, modal=True)
        dialog.get_content_area().add(Gtk.Label(label="dialog text"))
        dialog.add_button("dialog button", Gtk.ResponseType.CLOSE)
        self.dialog = dialog
        self.wait_for(dialog, "map-event", lambda *_: True, then)
        dialog.show_all()

    def close_dialog(self):
        if self.dialog is None:
            raise Failed("no dialog is open")
        self.dialog.destroy()
        self.dialog = None

    def move(self, x, y, then):
        def placed(_w, event):
            return (event.x, event.y) == (x, y) or self.window.get_position() == (x, y)
        self.wait_for(self.window, "configure-event", placed, then)
        self.window.move(x, y)

    def resize(self, w, h, then):
        self.wait_for(self.window, "configure-event", lambda _w, e: (e.width, e.height) == (w, h), then)
        self.window.resize(w, h)

    def wait_for(self, widget, signal, met, then):
        """Calls `then` once `signal` arrives with `met` true, or after WM_WAIT_MS."""
        state = {"handler": None, "timer": None}

        def finish():
            widget.disconnect(state["handler"])
            GLib.source_remove(state["timer"])
            then()

        def on_signal(*a):
            if met(*a):
                finish()
            return False

        def on_timeout():
            widget.disconnect(state["handler"])
            then()
            return False

        state["handler"] = widget.connect(signal, on_signal)
        state["timer"] = GLib.timeout_add(WM_WAIT_MS, on_timeout)

    # -- one command ------------------------------------------------------

    def apply(self, words, line, then):
        """Applies one command; calls `then` once its change is made (now,
        or once the window manager or the toolkit confirmed it)."""
        verb, rest = words[0], line.split(None, 2)
        if verb == "add-rows":
            self.append_rows(count(words, 1, "a row count"))
        elif verb == "remove-rows":
            self.remove_rows(count(words, 1, "a row count"))
        elif verb == "relabel":
            i = index(words, 1, len(self.labels), "label")
            self.labels[i].set_text(rest[2] if len(rest) > 2 else "")
        elif verb == "toggle":
            check = self.checks[index(words, 1, len(self.checks), "check button")]
            check.set_active(not check.get_active())
        elif verb in ("insensitive", "sensitive"):
            self.checks[index(words, 1, len(self.checks), "check button")].set_sensitive(verb == "sensitive")
        elif verb in ("hide", "show"):
            label = self.labels[index(words, 1, len(self.labels), "label")]
            label.set_visible(verb == "show")
        elif verb == "set-entry":
            self.entry.set_text(line.split(None, 1)[1] if len(words) > 1 else "")
        elif verb == "switch-page":
            self.notebook.set_current_page(1 - self.notebook.get_current_page())
        elif verb == "scroll":
            self.scroll()
        elif verb == "open-dialog":
            self.open_dialog(then)
            return
        elif verb == "close-dialog":
            self.close_dialog()
        elif verb == "move-window":
            self.move(count(words, 1, "X"), count(words, 2, "Y"), then)
            return
        elif verb == "resize":
            w, h = count(words, 1, "a width"), count(words, 2, "a height")
            if w == 0 or h == 0:
                raise Failed("the size must not be empty")
            self.resize(w, h, then)
            return
        else:
            raise Failed(f"unknown command {verb!r}")
        then()

    # -- input and the idle report ----------------------------------------

    def when_idle(self, report):
        """Calls `report` once GTK has nothing left to do: after an idle
        callback at low priority, a short flush, and another idle one."""
        def second():
            report()
            return False

        def flushed():
            GLib.idle_add(second, priority=GLib.PRIORITY_LOW)
            return False

        def first():
            Gdk.Display.get_default().flush()
            GLib.timeout_add(FLUSH_MS, flushed)
            return False

        GLib.idle_add(first, priority=GLib.PRIORITY_LOW)

    def quit(self):
        self.window.destroy()

    def on_input(self, fd, condition):
        data = os.read(fd, 65536) if condition & GLib.IOCondition.IN else b""
        if not data:
            self.commands.ended()
            return False
        self.commands.lines(data.decode("utf-8", "replace"))
        return True

    def run(self):
        self.window.show_all()
        self.when_idle(lambda: self.commands.say("ready"))
        GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP | GLib.IOCondition.ERR, self.on_input)
        Gtk.main()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="mutating window")
    parser.add_argument("--labels", type=int, default=6)
    parser.add_argument("--rows", type=int, default=5)
    parser.add_argument("--checks", type=int, default=4)
    parser.add_argument("--list", type=int, default=40)
    MutatingWindow(parser.parse_args()).run()


if __name__ == "__main__":
    main()
