#!/usr/bin/python3
"""A Qt 5 window of N labels in a vertical layout, for timing readers of its
tree; its title names it ("labels 5000"). Turns Qt's accessibility bridge on
for itself. Prints "ready" once shown and idle.

  gen_qt5.py labels N
"""
import os
import sys

os.environ.setdefault("QT_ACCESSIBILITY", "1")
os.environ.setdefault("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1")
os.environ.setdefault("QT_QPA_PLATFORM", "xcb")

from PyQt5.QtCore import QTimer  # noqa: E402
from PyQt5.QtWidgets import QApplication, QLabel, QScrollArea, QVBoxLayout, QWidget  # noqa: E402


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "labels" or not sys.argv[2].isdigit():
        sys.exit("usage: gen_qt5.py labels N")
    n = int(sys.argv[2])
    app = QApplication(sys.argv[:1])
    content = QWidget()
    layout = QVBoxLayout(content)
    for i in range(n):
        layout.addWidget(QLabel(f"label {i}"))
    window = QScrollArea()
    window.setWindowTitle(f"labels {n}")
    window.setWidget(content)
    window.resize(480, 640)
    window.show()
    QTimer.singleShot(0, lambda: print("ready", flush=True))
    sys.exit(app.exec_())


if __name__ == "__main__":
    main()
