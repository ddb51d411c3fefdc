#!/usr/bin/python3
"""Which bulk calls a browser's bridge survives: starts the browser on a page
in the running headless session, walks its tree with calls every bridge
answers (GetChildren, GetRole, single Gets), then sends one candidate call to
every object it applies to and checks that the browser still answers and
that the answers equal the single reads. One JSON line per probe.

  probe_calls.py firefox|chromium PROBE...
    getall-accessible  Properties.GetAll of Accessible on every object
    getall-value       Properties.GetAll of Value on every object with Value
    cache              Cache.GetItems, each item against live reads
    socket             GetApplicationBusAddress; reads over that socket
    actions            Action.GetActions on every non-menu object with Action
    attributes         whether GetAttributes answers an empty map everywhere
    introspect         the interfaces and methods a few objects offer
    collection         roles (a match per bit of the role number) and
                       interfaces (a match per short name) from Collection,
                       each object's against GetRole and GetInterfaces
    states             each state from a match of that one state (all
                       listed), each object's against GetState, bit by bit

Run inside scripts/desktop-session.sh; PROBE_PAGE names another page. Stops
the browser by its pid.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import dbus

ACC = "org.a11y.atspi.Accessible"
PROPS = "org.freedesktop.DBus.Properties"
PAGE = os.environ.get("PROBE_PAGE") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pages", "page300.html")
MENU_ROLES = {33, 34, 8, 45, 59}  # menu, menu item, check, radio and tear-off menu items
MAX_OBJECTS = 4000


def a11y_bus():
    s = dbus.SessionBus()
    s.get_object("org.a11y.Bus", "/org/a11y/bus").Set(
        "org.a11y.Status", "ScreenReaderEnabled", dbus.Boolean(True), dbus_interface=PROPS)
    addr = s.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(str(addr))


def start(browser, profile):
    url = "file://" + os.path.abspath(PAGE)
    if browser == "firefox":
        cmd = ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile, url]
    else:
        cmd = ["chromium", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--force-renderer-accessibility",
               "--user-data-dir=" + profile, url]
        if os.geteuid() == 0:
            cmd.insert(1, "--no-sandbox")
    return subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=open(profile + ".log", "w"))


def call(bus, name, path, iface, method, *args, timeout=5):
    return bus.get_object(name, path, introspect=False).get_dbus_method(method, iface)(*args, timeout=timeout)


def find_app(bus, pid, deadline):
    while time.monotonic() < deadline:
        try:
            for name, path in call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACC,
                                   "GetChildren"):
                try:
                    p = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", name)
                except dbus.DBusException:
                    continue
                if p == pid:
                    kids = call(bus, name, path, PROPS, "Get", ACC, "ChildCount")
                    if kids > 0:
                        return str(name)
        except dbus.DBusException:
            pass
        time.sleep(0.5)
    return None


def walk(bus, name):
    """Every object under the root: (path, role, interfaces)."""
    out, queue, seen = [], ["/org/a11y/atspi/accessible/root"], set()
    while queue and len(out) < MAX_OBJECTS:
        path = queue.pop(0)
        if path in seen:
            continue
        seen.add(path)
        try:
            role = int(call(bus, name, path, ACC, "GetRole"))
            ifaces = [str(i) for i in call(bus, name, path, ACC, "GetInterfaces")]
            kids = call(bus, name, path, ACC, "GetChildren")
        except dbus.DBusException:
            continue
        out.append((path, role, ifaces))
        queue.extend(str(p) for n, p in kids if str(n) == name)
    return out


def alive(proc, bus, name):
    if proc.poll() is not None:
        return False
    try:
        call(bus, name, "/org/a11y/atspi/accessible/root", PROPS, "Get", ACC, "Name", timeout=10)
        return True
    except dbus.DBusException:
        return False


def single(bus, name, path):
    g = lambda p: call(bus, name, path, PROPS, "Get", ACC, p)
    return {"Name": str(g("Name")), "Description": str(g("Description")), "ChildCount": int(g("ChildCount")),
            "Parent": str(g("Parent")[1])}


def probe_getall_accessible(bus, name, objects, proc):
    differ, keys, errors = [], set(), 0
    for path, _, _ in objects:
        try:
            got = call(bus, name, path, PROPS, "GetAll", ACC)
        except dbus.DBusException:
            errors += 1
            continue
        keys.update(str(k) for k in got)
        want = single(bus, name, path)
        have = {"Name": str(got.get("Name", "")), "Description": str(got.get("Description", "")),
                "ChildCount": int(got.get("ChildCount", -1)), "Parent": str(got.get("Parent", ("", ""))[1])}
        if have != want:
            differ.append({"path": path, "getall": have, "single": want})
        if not alive(proc, bus, name):
            return {"died_at": path}
    return {"objects": len(objects), "errors": errors, "keys": sorted(keys), "differ": differ[:5],
            "differing": len(differ)}


def probe_getall_value(bus, name, objects, proc):
    asked, errors, differ = 0, 0, 0
    for path, _, ifaces in objects:
        if "org.a11y.atspi.Value" not in ifaces:
            continue
        asked += 1
        try:
            got = call(bus, name, path, PROPS, "GetAll", "org.a11y.atspi.Value")
            cur = call(bus, name, path, PROPS, "Get", "org.a11y.atspi.Value", "CurrentValue")
            if float(got.get("CurrentValue", -1e300)) != float(cur):
                differ += 1
        except dbus.DBusException:
            errors += 1
        if not alive(proc, bus, name):
            return {"died_at": path, "asked": asked}
    return {"asked": asked, "errors": errors, "differing": differ}


def probe_cache(bus, name, objects, proc):
    try:
        items = call(bus, name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", timeout=20)
    except dbus.DBusException as e:
        return {"error": e.get_dbus_name(), "alive": alive(proc, bus, name)}
    out = {"items": len(items), "alive": alive(proc, bus, name)}
    if not items:
        return out
    out["shape"] = items.signature if hasattr(items, "signature") else None
    out["first"] = repr(items[0])[:400]
    differ = []
    for it in items:
        path = str(it[0][1])
        try:
            live = single(bus, name, path)
            role = int(call(bus, name, path, ACC, "GetRole"))
            states = [int(s) for s in call(bus, name, path, ACC, "GetState")]
            ifaces = sorted(str(i) for i in call(bus, name, path, ACC, "GetInterfaces"))
        except dbus.DBusException:
            continue
        try:
            have = {"parent": str(it[2][1]), "count": int(it[4]), "ifaces": sorted(str(i) for i in it[5]),
                    "name": str(it[6]), "role": int(it[7]), "desc": str(it[8]) if len(it) > 8 else None,
                    "states": [int(s) for s in it[9]] if len(it) > 9 else None}
            want = {"parent": live["Parent"], "count": live["ChildCount"], "ifaces": ifaces, "name": live["Name"],
                    "role": role, "desc": live["Description"], "states": states}
        except (TypeError, ValueError, IndexError):
            out["unknown_shape"] = True
            break
        if have != want:
            differ.append({"path": path, "cache": have, "live": want})
    out["differing"] = len(differ)
    out["differ"] = differ[:3]
    out["alive_after"] = alive(proc, bus, name)
    return out


def probe_socket(bus, name, objects, proc):
    try:
        addr = call(bus, name, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Application",
                    "GetApplicationBusAddress")
    except dbus.DBusException as e:
        return {"error": e.get_dbus_name(), "alive": alive(proc, bus, name)}
    out = {"address": str(addr)[:60], "alive": alive(proc, bus, name)}
    if not addr:
        return out
    try:
        peer = dbus.connection.Connection(str(addr))
        differ, errors = 0, 0
        for path, _, _ in objects:
            try:
                o = peer.get_object(None, path, introspect=False)
                got = o.get_dbus_method("Get", PROPS)(ACC, "Name", timeout=5)
                kids = o.get_dbus_method("GetChildren", ACC)(timeout=5)
                if str(got) != str(call(bus, name, path, PROPS, "Get", ACC, "Name")):
                    differ += 1
            except dbus.DBusException:
                errors += 1
        out.update({"read": len(objects), "errors": errors, "differing": differ})
    except dbus.DBusException as e:
        out["connect_error"] = e.get_dbus_name()
    out["alive_after"] = alive(proc, bus, name)
    return out


def probe_actions(bus, name, objects, proc):
    asked, errors, differ, emptynames, sample = 0, 0, 0, 0, []
    for path, role, ifaces in objects:
        if "org.a11y.atspi.Action" not in ifaces or role in MENU_ROLES:
            continue
        asked += 1
        try:
            got = call(bus, name, path, "org.a11y.atspi.Action", "GetActions")
            n = int(call(bus, name, path, PROPS, "Get", "org.a11y.atspi.Action", "NActions"))
            names = [str(call(bus, name, path, "org.a11y.atspi.Action", "GetName", dbus.Int32(i))) for i in range(n)]
            keys = [str(call(bus, name, path, "org.a11y.atspi.Action", "GetKeyBinding", dbus.Int32(i)))
                    for i in range(n)]
            have = [(str(a[0]), str(a[2])) for a in got]
            if any(not str(a[0]) for a in got):
                emptynames += 1
            if have != list(zip(names, keys)):
                differ += 1
                if len(sample) < 3:
                    sample.append({"path": path, "role": role, "getactions": have, "single": list(zip(names, keys))})
        except dbus.DBusException:
            errors += 1
        if not alive(proc, bus, name):
            return {"died_at": path, "role": role, "asked": asked}
    return {"asked": asked, "errors": errors, "differing": differ, "empty_names": emptynames, "sample": sample}


def probe_attributes(bus, name, objects, proc):
    nonempty, sample = 0, []
    for path, role, _ in objects:
        try:
            a = call(bus, name, path, ACC, "GetAttributes")
        except dbus.DBusException:
            continue
        if a:
            nonempty += 1
            if len(sample) < 3:
                sample.append({"role": role, "attrs": {str(k): str(v) for k, v in a.items()}})
    return {"objects": len(objects), "nonempty": nonempty, "sample": sample}


def probe_introspect(bus, name, objects, proc):
    out = {}
    paths = ["/", "/org/a11y/atspi/cache", "/org/a11y/atspi/accessible/root"]
    paths += [p for p, r, _ in objects if r in (116, 43, 88)][:2]
    for path in paths:
        try:
            xml = call(bus, name, path, "org.freedesktop.DBus.Introspectable", "Introspect")
            import re
            out[path] = re.findall(r'<(?:interface|method|node) name="([^"]+)"', str(xml))
        except dbus.DBusException as e:
            out[path] = e.get_dbus_name()
    return out


def probe_collection(bus, name, objects, proc):
    """Roles and interfaces of every object from a few Collection matches."""
    def matches(roles=None, ifaces=None):
        bits = [0, 0, 0, 0]
        for r in roles or []:
            bits[r // 32] |= 1 << (r % 32)
        rule = (dbus.Array([0, 0], "i"), 1, dbus.Dictionary({}, "ss"), 1,
                dbus.Array([dbus.Int32(b - (1 << 32) if b >= 1 << 31 else b) for b in bits], "i"), 2 if roles else 1,
                dbus.Array(ifaces or [], "s"), 1, False)
        t = time.monotonic()
        got = call(bus, name, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Collection", "GetMatches",
                   rule, dbus.UInt32(1), dbus.Int32(0), True, timeout=20)
        return [str(p) for _, p in got], time.monotonic() - t
    walked = {p: (r, set(i)) for p, r, i in objects}
    role_of, seconds, calls = {}, 0.0, 0
    for bit in range(7):
        roles = [r for r in range(128) if r & (1 << bit)]
        got, took = matches(roles=roles)
        seconds += took
        calls += 1
        for p in got:
            role_of[p] = role_of.get(p, 0) | (1 << bit)
    everything, took = matches()
    seconds += took
    calls += 1
    for p in everything:
        role_of.setdefault(p, 0)
    wrong_role = [p for p in walked if p in role_of and role_of[p] != walked[p][0]]
    iface_names = sorted({i for _, (_, s) in walked.items() for i in s})
    ifaces_of = {}
    for iface in iface_names:
        got, took = matches(ifaces=[iface.rsplit(".", 1)[-1].lower()])
        seconds += took
        calls += 1
        for p in got:
            ifaces_of.setdefault(p, set()).add(iface)
    wrong_ifaces = [p for p in walked if p in role_of and ifaces_of.get(p, set()) != walked[p][1]]
    return {"walked": len(walked), "matched": len(role_of), "missing": len([p for p in walked if p not in role_of]),
            "extra": len([p for p in role_of if p not in walked]), "wrong_role": len(wrong_role),
            "wrong_ifaces": len(wrong_ifaces), "sample_wrong": [(p, walked[p][0], role_of[p]) for p in wrong_role[:3]],
            "sample_ifaces": [(p, sorted(walked[p][1]), sorted(ifaces_of.get(p, set()))) for p in wrong_ifaces[:2]],
            "per_iface": {i: sum(1 for p in walked if i in walked[p][1] and i in ifaces_of.get(p, set())) for i in iface_names},
            "per_iface_walked": {i: sum(1 for p in walked if i in walked[p][1]) for i in iface_names},
            "calls": calls, "ms": round(seconds * 1000, 1), "alive_after": alive(proc, bus, name)}


def probe_states(bus, name, objects, proc):
    """Each state bit of every object from one Collection match per state."""
    root = "/org/a11y/atspi/accessible/root"
    def matches(state):
        bits = [0, 0]
        if state is not None:
            bits[state // 32] |= 1 << (state % 32)
        rule = (dbus.Array([dbus.Int32(b - (1 << 32) if b >= 1 << 31 else b) for b in bits], "i"), 1,
                dbus.Dictionary({}, "ss"), 1, dbus.Array([0, 0, 0, 0], "i"), 1, dbus.Array([], "s"), 1, False)
        got = call(bus, name, root, "org.a11y.atspi.Collection", "GetMatches",
                   rule, dbus.UInt32(1), dbus.Int32(0), True, timeout=20)
        return {str(p) for _, p in got}
    t = time.monotonic()
    listed = matches(None)
    by_bit = {bit: matches(bit) for bit in range(64)}
    seconds = time.monotonic() - t
    # Read right after the matches: a state that moved in between shows as a difference.
    live = {}
    for path, _, _ in objects:
        try:
            lo, hi = (int(v) for v in call(bus, name, path, ACC, "GetState"))
            live[path] = lo | (hi << 32)
        except dbus.DBusException:
            pass
    wrong = {}
    for bit, having in by_bit.items():
        bad = [p for p in live if p in listed and (((live[p] >> bit) & 1) == 1) != (p in having)]
        if bad:
            wrong[bit] = {"objects": len(bad), "sample": bad[:2]}
    return {"walked": len(objects), "listed": len(listed), "read": len(live),
            "unlisted": len([p for p in live if p not in listed]),
            "set_per_bit": {b: len(h) for b, h in by_bit.items() if h}, "wrong_bits": wrong,
            "calls": 65, "ms": round(seconds * 1000, 1), "alive_after": alive(proc, bus, name)}


def main():
    browser, probes = sys.argv[1], sys.argv[2:]
    tmp = tempfile.mkdtemp()
    profile = os.path.join(tmp, browser)
    os.makedirs(profile)
    bus = a11y_bus()
    proc = start(browser, profile)
    try:
        name = find_app(bus, proc.pid, time.monotonic() + 90)
        if not name:
            print(json.dumps({"browser": browser, "error": "never on the bus"}))
            return 1
        time.sleep(3)
        objects = walk(bus, name)
        roles = {}
        for _, r, _ in objects:
            roles[r] = roles.get(r, 0) + 1
        print(json.dumps({"browser": browser, "objects": len(objects), "roles": roles}), flush=True)
        for p in probes:
            fn = globals()["probe_" + p.replace("-", "_")]
            result = fn(bus, name, objects, proc)
            result.update({"browser": browser, "probe": p, "alive": alive(proc, bus, name)})
            print(json.dumps(result), flush=True)
            if not result["alive"]:
                print(json.dumps({"browser": browser, "exit": proc.poll(),
                                  "log_tail": open(profile + ".log").read()[-1500:]}), flush=True)
                return 2
        return 0
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
