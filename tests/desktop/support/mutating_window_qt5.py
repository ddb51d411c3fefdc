#!/usr/bin/python3
"""A Qt 5 window that changes on command, like mutating_window.py (GTK 3),
with the same commands and replies (mutating_protocol.py).

  mutating_window_qt5.py [--title T] [--labels N] [--rows N] [--checks N] [--list N]

Besides the shared commands: "replace-rows N" (the last N rows removed and
as many added at once) and "relabel-row I TEXT".

Top to bottom: labels ("label 0" ...), a list of rows ("row 0" ...), check
boxes ("check 0" ...), a line edit, a tab widget of two pages ("page one" /
"page two") and a scroll area of labels ("item 0" ...). Turns Qt's
accessibility bridge on for itself. "ready" once shown and idle.
"""
import argparse
import os
import sys

os.environ.setdefault("QT_ACCESSIBILITY", "1")
os.environ.setdefault("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1")
os.environ.setdefault("QT_QPA_PLATFORM", "xcb")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutating_protocol import Commands, Failed, count, index  # noqa: E402
from PyQt5.QtCore import QSocketNotifier, QTimer  # noqa: E402
from PyQt5.QtWidgets import (QApplication, QCheckBox, QDialog, QLabel, QLineEdit, QListWidget,  # noqa: E402
                             QPushButton, QScrollArea, QTabWidget, QVBoxLayout, QHBoxLayout, QWidget)

# Lets the bridge's queued signals leave before "done".
FLUSH_MS = 30
WM_WAIT_MS = 3000


class MutatingWindow:
    def __init__(self, app, args):
        self.app = app
        self.window = QWidget()
        self.window.setWindowTitle(args.title)
        self.window.resize(640, 720)
        outer = QVBoxLayout(self.window)

        self.labels = [QLabel(f"label {i}") for i in range(args.labels)]
        for label in self.labels:
            outer.addWidget(label)

        self.rows = QListWidget()
        self.next_row = 0
        self.append_rows(args.rows)
        outer.addWidget(self.rows)

        checks = QHBoxLayout()
        self.checks = [QCheckBox(f"check {i}") for i in range(args.checks)]
        for check in self.checks:
            checks.addWidget(check)
        outer.addLayout(checks)

        self.entry = QLineEdit()
        outer.addWidget(self.entry)

        self.tabs = QTabWidget()
        for title in ("page one", "page two"):
            self.tabs.addTab(QLabel(f"{title} content"), title)
        outer.addWidget(self.tabs)

        items = QWidget()
        item_layout = QVBoxLayout(items)
        for i in range(args.list):
            item_layout.addWidget(QLabel(f"item {i}"))
        self.scroll_area = QScrollArea()
        self.scroll_area.setMinimumHeight(120)
        self.scroll_area.setWidget(items)
        outer.addWidget(self.scroll_area)

        self.dialog = None
        self.commands = Commands(self)

    def append_rows(self, k):
        for _ in range(k):
            self.rows.addItem(f"row {self.next_row}")
            self.next_row += 1

    def state(self):
        return self.rows.count(), len(self.labels), len(self.checks), self.dialog is not None

    def scroll(self):
        bar = self.scroll_area.verticalScrollBar()
        top = bar.value() + bar.pageStep()
        bar.setValue(bar.minimum() if bar.value() >= bar.maximum() else min(top, bar.maximum()))

    def after(self, ms, then):
        QTimer.singleShot(ms, then)

    def wait_until(self, met, then, waited=0):
        if met() or waited >= WM_WAIT_MS:
            then()
        else:
            self.after(20, lambda: self.wait_until(met, then, waited + 20))

    def apply(self, words, line, then):
        verb, rest = words[0], line.split(None, 2)
        if verb == "add-rows":
            self.append_rows(count(words, 1, "a row count"))
        elif verb == "remove-rows":
            for _ in range(min(count(words, 1, "a row count"), self.rows.count())):
                self.rows.takeItem(self.rows.count() - 1)
        elif verb == "replace-rows":
            # The rows added take the paths the removed ones freed, under the same list.
            k = min(count(words, 1, "a row count"), self.rows.count())
            for _ in range(k):
                self.rows.takeItem(self.rows.count() - 1)
            self.append_rows(k)
        elif verb == "relabel-row":
            i = index(words, 1, self.rows.count(), "row")
            self.rows.item(i).setText(rest[2] if len(rest) > 2 else "")
        elif verb == "relabel":
            self.labels[index(words, 1, len(self.labels), "label")].setText(rest[2] if len(rest) > 2 else "")
        elif verb == "toggle":
            check = self.checks[index(words, 1, len(self.checks), "check box")]
            check.setChecked(not check.isChecked())
        elif verb in ("insensitive", "sensitive"):
            self.checks[index(words, 1, len(self.checks), "check box")].setEnabled(verb == "sensitive")
        elif verb in ("hide", "show"):
            self.labels[index(words, 1, len(self.labels), "label")].setVisible(verb == "show")
        elif verb == "set-entry":
            self.entry.setText(line.split(None, 1)[1] if len(words) > 1 else "")
        elif verb == "switch-page":
            self.tabs.setCurrentIndex(1 - self.tabs.currentIndex())
        elif verb == "scroll":
            self.scroll()
        elif verb == "open-dialog":
            if self.dialog is not None:
                raise Failed("a dialog is open already")
            self.dialog = QDialog(self.window)
            self.dialog.setWindowTitle("mutating dialog")
            self.dialog.setModal(True)
            layout = QVBoxLayout(self.dialog)
            layout.addWidget(QLabel("dialog text"))
            layout.addWidget(QPushButton("dialog button"))
            self.dialog.show()
            dialog = self.dialog
            self.wait_until(lambda: dialog.windowHandle() is not None and dialog.windowHandle().isExposed(), then)
            return
        elif verb == "close-dialog":
            if self.dialog is None:
                raise Failed("no dialog is open")
            self.dialog.close()
            self.dialog.deleteLater()
            self.dialog = None
        elif verb == "move-window":
            x, y = count(words, 1, "X"), count(words, 2, "Y")
            self.window.move(x, y)
            self.wait_until(lambda: (self.window.x(), self.window.y()) == (x, y), then)
            return
        elif verb == "resize":
            w, h = count(words, 1, "a width"), count(words, 2, "a height")
            if w == 0 or h == 0:
                raise Failed("the size must not be empty")
            self.window.resize(w, h)
            self.wait_until(lambda: (self.window.width(), self.window.height()) == (w, h), then)
            return
        else:
            raise Failed(f"unknown command {verb!r}")
        then()

    def when_idle(self, report):
        """`report` once Qt has nothing left to do: after posted events, a
        short flush, and posted events again."""
        def flushed():
            self.app.processEvents()
            self.after(0, report)

        self.after(0, lambda: self.after(FLUSH_MS, flushed))

    def quit(self):
        self.app.quit()

    def on_input(self):
        data = os.read(sys.stdin.fileno(), 65536)
        if not data:
            self.notifier.setEnabled(False)
            self.commands.ended()
            return
        self.commands.lines(data.decode("utf-8", "replace"))

    def run(self):
        self.window.show()
        self.when_idle(lambda: self.commands.say("ready"))
        self.notifier = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)
        self.notifier.activated.connect(self.on_input)
        return self.app.exec_()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="mutating window")
    parser.add_argument("--labels", type=int, default=6)
    parser.add_argument("--rows", type=int, default=5)
    parser.add_argument("--checks", type=int, default=4)
    parser.add_argument("--list", type=int, default=40)
    args = parser.parse_args()
    app = QApplication(sys.argv[:1])
    sys.exit(MutatingWindow(app, args).run())


if __name__ == "__main__":
    main()
