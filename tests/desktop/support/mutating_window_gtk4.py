#!/usr/bin/python3
"""A GTK 4 window that changes on command, like mutating_window.py (GTK 3),
with the same commands and replies (mutating_protocol.py).

  mutating_window_gtk4.py [--title T] [--labels N] [--rows N] [--checks N] [--list N]

Top to bottom: labels ("label 0" ...), a list box of rows ("row 0" ...),
check buttons ("check 0" ...), an entry, a notebook of two pages ("page
one" / "page two") and a scrolled list ("item 0" ...). "ready" once shown
and idle. GTK 4 cannot move its windows: "move-window" asks the X server.
"""
import argparse
import ctypes
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("GdkX11", "4.0")
from gi.repository import GLib, GdkX11, Gtk  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutating_protocol import Commands, Failed, count, index  # noqa: E402

FLUSH_MS = 30
WM_WAIT_MS = 3000


class MutatingWindow:
    def __init__(self, args):
        self.loop = GLib.MainLoop()
        self.window = Gtk.Window(title=args.title)
        self.window.set_default_size(640, 720)
        self.window.connect("close-request", lambda *_: self.loop.quit() or False)
        outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        self.window.set_child(outer)

        self.labels = [Gtk.Label(label=f"label {i}") for i in range(args.labels)]
        for label in self.labels:
            outer.append(label)

        self.rows = Gtk.ListBox()
        self.row_count = 0
        self.next_row = 0
        self.append_rows(args.rows)
        rows_scroll = Gtk.ScrolledWindow(vexpand=True)
        rows_scroll.set_min_content_height(160)
        rows_scroll.set_child(self.rows)
        outer.append(rows_scroll)

        check_box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
        self.checks = [Gtk.CheckButton(label=f"check {i}") for i in range(args.checks)]
        for check in self.checks:
            check_box.append(check)
        outer.append(check_box)

        self.entry = Gtk.Entry()
        outer.append(self.entry)

        self.notebook = Gtk.Notebook()
        for title in ("page one", "page two"):
            self.notebook.append_page(Gtk.Label(label=f"{title} content"), Gtk.Label(label=title))
        outer.append(self.notebook)

        items = Gtk.ListBox()
        for i in range(args.list):
            items.append(Gtk.Label(label=f"item {i}"))
        self.list_scroll = Gtk.ScrolledWindow()
        self.list_scroll.set_min_content_height(120)
        self.list_scroll.set_child(items)
        outer.append(self.list_scroll)

        self.dialog = None
        self.commands = Commands(self)

    def append_rows(self, k):
        for _ in range(k):
            self.rows.append(Gtk.Label(label=f"row {self.next_row}"))
            self.next_row += 1
            self.row_count += 1

    def state(self):
        return self.row_count, len(self.labels), len(self.checks), self.dialog is not None

    def scroll(self):
        adj = self.list_scroll.get_vadjustment()
        top = adj.get_value() + adj.get_page_size()
        if top >= adj.get_upper() - adj.get_page_size() + 1:
            top = adj.get_lower()
        adj.set_value(min(top, adj.get_upper() - adj.get_page_size()))

    def wait_until(self, met, then, waited=0):
        if met() or waited >= WM_WAIT_MS:
            then()
            return
        GLib.timeout_add(20, lambda: self.wait_until(met, then, waited + 20) and False)

    def move(self, x, y, then):
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(None)
        if not display:
            raise Failed("no X display")
        xlib.XMoveWindow(display, self.window.get_surface().get_xid(), x, y)
        xlib.XCloseDisplay(display)
        # No configure event reaches GTK 4's API: the manager is given time.
        GLib.timeout_add(300, lambda: then() and False)

    def apply(self, words, line, then):
        verb, rest = words[0], line.split(None, 2)
        if verb == "add-rows":
            self.append_rows(count(words, 1, "a row count"))
        elif verb == "remove-rows":
            for _ in range(min(count(words, 1, "a row count"), self.row_count)):
                self.rows.remove(self.rows.get_row_at_index(self.row_count - 1))
                self.row_count -= 1
        elif verb == "relabel":
            self.labels[index(words, 1, len(self.labels), "label")].set_text(rest[2] if len(rest) > 2 else "")
        elif verb == "toggle":
            check = self.checks[index(words, 1, len(self.checks), "check button")]
            check.set_active(not check.get_active())
        elif verb in ("insensitive", "sensitive"):
            self.checks[index(words, 1, len(self.checks), "check button")].set_sensitive(verb == "sensitive")
        elif verb in ("hide", "show"):
            self.labels[index(words, 1, len(self.labels), "label")].set_visible(verb == "show")
        elif verb == "set-entry":
            self.entry.set_text(line.split(None, 1)[1] if len(words) > 1 else "")
        elif verb == "switch-page":
            self.notebook.set_current_page(1 - self.notebook.get_current_page())
        elif verb == "scroll":
            self.scroll()
        elif verb == "open-dialog":
            if self.dialog is not None:
                raise Failed("a dialog is open already")
            dialog = Gtk.Window(title="mutating dialog", transient_for=self.window, modal=True)
            box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
            box.append(Gtk.Label(label="dialog text"))
            box.append(Gtk.Button(label="dialog button"))
            dialog.set_child(box)
            self.dialog = dialog
            dialog.present()
            self.wait_until(dialog.get_mapped, then)
            return
        elif verb == "close-dialog":
            if self.dialog is None:
                raise Failed("no dialog is open")
            self.dialog.destroy()
            self.dialog = None
        elif verb == "move-window":
            self.move(count(words, 1, "X"), count(words, 2, "Y"), then)
            return
        elif verb == "resize":
            w, h = count(words, 1, "a width"), count(words, 2, "a height")
            if w == 0 or h == 0:
                raise Failed("the size must not be empty")
            self.window.set_default_size(w, h)
            self.wait_until(lambda: (self.window.get_width(), self.window.get_height()) == (w, h), then)
            return
        else:
            raise Failed(f"unknown command {verb!r}")
        then()

    def when_idle(self, report):
        def second():
            report()
            return False

        def flushed():
            GLib.idle_add(second, priority=GLib.PRIORITY_LOW)
            return False

        def first():
            GLib.timeout_add(FLUSH_MS, flushed)
            return False

        GLib.idle_add(first, priority=GLib.PRIORITY_LOW)

    def quit(self):
        self.window.destroy()
        self.loop.quit()

    def on_input(self, fd, condition):
        data = os.read(fd, 65536) if condition & GLib.IOCondition.IN else b""
        if not data:
            self.commands.ended()
            return False
        self.commands.lines(data.decode("utf-8", "replace"))
        return True

    def run(self):
        self.window.present()
        self.when_idle(lambda: self.commands.say("ready"))
        GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP | GLib.IOCondition.ERR, self.on_input)
        self.loop.run()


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
