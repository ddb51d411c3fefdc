#!/usr/bin/python3
"""The helper on a real desktop: starts gtk3-widget-factory, then drives
tamsel-cu (through tamsel-launch, behind tamsel-parent) to list it, observe
it, drill into a cut container, bind a target, act on a check box and an entry
(reading each effect back), settle and capture its window.

Run inside a desktop session (scripts/desktop-session.sh run ...).
usage: desktop_demo.py BUILD_DIR OUT_DIR
"""
import json
import os
import subprocess
import sys
import time

build, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)


def show_records(elements, limit=14):
    for r in elements[:limit]:
        label = r.get("label", r.get("value", ""))
        extra = " container, %d children" % r["childrenCount"] if r.get("container") else ""
        print("    %4d  %-18s %-28s %s%s" % (r["id"], r["role"], label[:28], r["frame"], extra))
    if len(elements) > limit:
        print("    ... %d more" % (len(elements) - limit))


class Helper:
    def __init__(self):
        cmd = [f"{build}/tamsel-parent", "--quiet", f"{build}/tamsel-launch", f"{build}/tamsel-cu", "serve"]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.next_id = 1
        hello = json.loads(self.proc.stdout.readline())
        print("hello ->", "ok" if hello.get("ok") else hello)

    def ask(self, request, quiet=False):
        request = dict(request, id=self.next_id)
        self.next_id += 1
        line = json.dumps(request)
        if not quiet:
            print("\n>", line)
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        started = time.monotonic()
        reply = json.loads(self.proc.stdout.readline())
        took = (time.monotonic() - started) * 1000
        if not quiet:
            brief = {k: v for k, v in reply.items() if k != "elements"}
            text = json.dumps(brief)
            print("<", text[:400] + (" ..." if len(text) > 400 else ""), "(%.0f ms)" % took)
        return reply

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def act_on_the_window(helper, pid):
    """Acts in the background and reads each effect back with a new observation."""
    full = helper.ask({"cmd": "observe", "pid": pid, "maxElements": 2000}, quiet=True)
    records = full.get("elements", [])
    # The factory's plain check buttons (the header's "Menu" toggle opens a popover instead).
    box = next((r for r in records if r["role"] == "AXCheckBox" and r.get("label") == "checkbutton"
                and r.get("enabled", True) and r.get("states", {}).get("checked") is False), None)
    field = next((r for r in records if r["role"] == "AXTextField" and r.get("enabled", True)), None)
    oid = full.get("observationId")
    if box:
        helper.ask({"cmd": "semantic", "pid": pid, "element": box["id"], "observationId": oid, "verb": "toggle"})
    if field:
        helper.ask({"cmd": "setText", "pid": pid, "element": field["id"], "observationId": oid,
                    "text": "Hello from the agent"})
        helper.ask({"cmd": "key", "pid": pid, "keys": ["end"]})
        helper.ask({"cmd": "type", "pid": pid, "text": ", typed \U0001F600"})
    again = helper.ask({"cmd": "observe", "pid": pid, "maxElements": 2000}, quiet=True).get("elements", [])
    for before in (box, field):
        if before:
            now = next((r for r in again if r["role"] == before["role"] and r.get("label") == before.get("label")
                        and r["frame"] == before["frame"]), None)
            if now:
                print("    %s %r: %s -> %s" % (before["role"], before.get("label", ""),
                                            before.get("states", before.get("value")),
                                            now.get("states", now.get("value"))))


app = subprocess.Popen(["gtk3-widget-factory"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    helper = Helper()
    helper.ask({"cmd": "permissions"})
    windows = []
    for _ in range(100):  # the app needs a moment to map its window
        windows = helper.ask({"cmd": "windows", "pid": app.pid}, quiet=True).get("windows", [])
        if windows:
            break
        time.sleep(0.1)
    apps = helper.ask({"cmd": "apps"})
    print("    running:", ", ".join("%s (%d)" % (a["name"], a["pid"]) for a in apps.get("apps", [])))
    helper.ask({"cmd": "windows", "pid": app.pid})
    window_id = windows[0]["windowId"] if windows else 0

    first = helper.ask({"cmd": "observe", "pid": app.pid, "depth": 1})
    show_records(first.get("elements", []))
    seen = list(first.get("elements", []))
    cut = [r for r in seen if r.get("container")]
    if cut:
        drill = helper.ask({"cmd": "observe", "pid": app.pid,
                            "rootElement": {"observationId": first["observationId"], "element": cut[0]["id"]}})
        show_records(drill.get("elements", []))
        seen += drill.get("elements", [])
    buttons = [r for r in seen if r["role"] in ("AXButton", "AXCheckBox") and "label" in r]
    if buttons:
        helper.ask({"cmd": "elementTarget", "pid": app.pid, "element": buttons[0]["id"],
                    "observationId": first["observationId"]})
    act_on_the_window(helper, app.pid)
    helper.ask({"cmd": "find", "pid": app.pid, "text": "Page"})
    helper.ask({"cmd": "settle", "pid": app.pid})
    png = os.path.join(out, "gtk3-widget-factory.png")
    helper.ask({"cmd": "capture", "windowId": window_id, "path": png})
    helper.close()
    print("\ncapture written to", png)
finally:
    app.kill()
    app.wait()
