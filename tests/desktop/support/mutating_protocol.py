"""The command protocol every mutating window shares (mutating_window.py,
GTK 3's, lists the commands): one command per line on stdin, "done <n>" once a
change is applied and the toolkit idle, "error <n> <reason>" for a command
that cannot apply, "random MIX [K]" as K commands picked from MIX.

A window supplies `apply(words, line, then)` for its own verbs (raising
Failed for one it cannot apply), `when_idle(report)`, `state()` (rows,
labels, checks, whether a dialog is open) and `quit()`; its event loop
calls `lines(text)` with what stdin gave and `ended()` at its end.
"""
import random
import sys


class Failed(Exception):
    pass


def index(words, at, limit, what):
    try:
        i = int(words[at])
    except (IndexError, ValueError):
        raise Failed(f"needs the index of a {what}")
    if not 0 <= i < limit:
        raise Failed(f"no {what} {i}")
    return i


def count(words, at, what):
    try:
        k = int(words[at])
    except (IndexError, ValueError):
        raise Failed(f"needs {what}")
    if k < 0:
        raise Failed(f"{what} must not be negative")
    return k


def random_commands(mix, k, rows, labels, checks, dialog):
    """K commands valid in turn from the state given; the same MIX and state
    always give the same commands."""
    rng = random.Random(mix)
    picked = []
    for _ in range(k):
        choices = ["add-rows", "switch-page", "scroll", "set-entry", "open-dialog" if not dialog else "close-dialog"]
        if rows:
            choices.append("remove-rows")
        if labels:
            choices += ["relabel", "hide", "show"]
        if checks:
            choices += ["toggle", "insensitive", "sensitive"]
        verb = rng.choice(choices)
        if verb == "add-rows":
            n = rng.randint(1, 5)
            rows += n
            picked.append(f"add-rows {n}")
        elif verb == "remove-rows":
            n = rng.randint(1, rows)
            rows -= n
            picked.append(f"remove-rows {n}")
        elif verb == "relabel":
            picked.append(f"relabel {rng.randrange(labels)} text {rng.randrange(10000)}")
        elif verb in ("hide", "show"):
            picked.append(f"{verb} {rng.randrange(labels)}")
        elif verb in ("toggle", "insensitive", "sensitive"):
            picked.append(f"{verb} {rng.randrange(checks)}")
        elif verb == "set-entry":
            picked.append(f"set-entry entry {rng.randrange(10000)}")
        else:
            dialog = verb == "open-dialog"
            picked.append(verb)
    return picked


class Commands:
    """Runs the commands of stdin one at a time, in order, on a window."""

    def __init__(self, window):
        self.window = window
        self.number = 0
        self.queue = []
        self.busy = False
        self.pending = ""

    def say(self, text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def lines(self, text):
        self.pending += text
        *complete, self.pending = self.pending.split("\n")
        self.queue += [line.strip() for line in complete if line.strip()]
        self.next()

    def ended(self):
        self.queue.append("quit")
        self.next()

    def next(self):
        if self.busy or not self.queue:
            return
        line = self.queue.pop(0)
        self.number += 1
        n = self.number
        self.busy = True
        try:
            self.apply(line, lambda: self.window.when_idle(lambda: self.finish(f"done {n}")))
        except Failed as failure:
            self.finish(f"error {n} {failure}")

    def finish(self, text):
        self.say(text)
        self.busy = False
        self.next()

    def apply(self, line, then):
        words = line.split()
        if words[0] == "quit":
            self.window.quit()
        elif words[0] == "random":
            mix = count(words, 1, "a mix number")
            k = count(words, 2, "a count") if len(words) > 2 else 8
            steps = random_commands(mix, k, *self.window.state())

            def step(i):
                if i == len(steps):
                    then()
                    return
                print(f"random {self.number}: {steps[i]}", file=sys.stderr, flush=True)
                self.window.apply(steps[i].split(), steps[i], lambda: step(i + 1))

            step(0)
        else:
            self.window.apply(words, line, then)
