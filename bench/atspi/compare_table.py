#!/usr/bin/python3
"""Turns interleave.py's JSON lines (stdin) into a markdown table, followed
by the growth of time per visited element for each family of generated trees
("gtk3 labels 100", "gtk3 labels 1000", ...: relative to its smallest), the
floor of each tree by kind of call, and the helper's own processor time per
visited element.

The floor is what the first observe's calls cost the application: for each
kind of call it sent, how many × that kind's cost with many on the wire at
once (atspi_floor: the application answers one after another); where no kind
was timed, visited × one GetRole round trip.

  compare_table.py < results.jsonl
"""
import json
import sys


def seconds(v):
    if v is None:
        return "—"
    return f"{v * 1000:.1f} ms" if v < 1 else f"{v:.2f} s"


def times(v, digits=1):
    return "—" if v is None else f"{v:.{digits}f}×"


def per(value, count, digits=2):
    if value is None or not count:
        return "—"
    return f"{value / count:.{digits}f}"


def count(v):
    return "—" if v is None else f"{int(v):,}"


def floor_seconds(row):
    if (row.get("callFloor") or {}).get("seconds"):
        return row["callFloor"]["seconds"]
    floor, first = row.get("floor") or {}, row.get("first") or {}
    if floor.get("floorUs") is None or not first.get("visited"):
        return None
    return first["visited"] * floor["floorUs"] / 1e6


def ratio_text(row):
    if row.get("ratio") is None:
        return "—"
    text = times(row["ratio"])
    if "ratioLowest" in row:
        text += f" [{row['ratioLowest']:.1f}–{row['ratioHighest']:.1f}]"
    elif row.get("pyatspiWalks") == 1:
        text += " (one walk)"
    return text


def syscalls_text(row):
    traced = row.get("strace")
    if not traced or not traced.get("visited"):
        return "—"
    calls = traced["syscalls"]
    sends = sum(calls.get(n, 0) for n in ("sendmsg", "writev", "write"))
    waits = sum(calls.get(n, 0) for n in ("poll", "ppoll"))
    reads = sum(calls.get(n, 0) for n in ("recvmsg", "read"))
    v = traced["visited"]
    return f"{sends / v:.2f} / {reads / v:.2f} / {waits / v:.2f}"


def row_text(row):
    if "error" in row:
        return f"| {row['app']} | {row['error']} |" + " |" * 12
    first, second = row.get("first") or {}, row.get("second") or {}
    floor = row.get("floor") or {}
    if not first and row.get("runnerErrors"):
        failed = row["runnerErrors"][0]
        note = f"observe failed: {failed.get('error')} ({failed.get('message', '')}; {failed.get('timeouts', 0)} calls timed out)"
        cells = [row["app"], count(row.get("pyatspiElements")), "—", seconds(row.get("pyatspiSeconds")), note]
        return "| " + " | ".join(cells) + " |" + " — |" * 9
    floor_s = floor_seconds(row)
    trip = "—" if floor.get("floorUs") is None else f"{floor['floorUs']:.0f} µs {floor.get('floorRoute', '')}"
    multiple = first["seconds"] / floor_s if floor_s and first.get("seconds") else None
    speedup = first["seconds"] / second["seconds"] if first.get("seconds") and second.get("seconds") else None
    incomplete = "" if first.get("complete", True) else " (incomplete)"
    messages = f"{per(first.get('messages'), first.get('visited'))} / {per(second.get('messages'), first.get('visited'))}"
    cells = [row["app"], count(row.get("pyatspiElements")), count(first.get("visited")) + incomplete,
             seconds(row.get("pyatspiSeconds")), seconds(first.get("seconds")), seconds(second.get("seconds")),
             ratio_text(row), trip, seconds(floor_s), times(multiple), times(speedup), messages,
             syscalls_text(row), str(row.get("rounds", 0))]
    return "| " + " | ".join(cells) + " |"


def growth_lines(rows):
    families = {}
    for row in rows:
        name, first = row.get("app", ""), row.get("first") or {}
        family, _, size = name.rpartition(" ")
        if not size.isdigit() or not first.get("visited") or not first.get("seconds"):
            continue
        families.setdefault(family, []).append((int(size), first["seconds"] / first["visited"], first["visited"]))
    lines = []
    for family, points in families.items():
        if len(points) < 2:
            continue
        points.sort()
        base = points[0][1]
        parts = [f"{size} ({int(visited):,} visited): {each * 1e6:.0f} µs = {each / base:.2f}×"
                 for size, each, visited in points]
        lines.append(f"- {family}, time per visited element (first observe): " + ", ".join(parts))
    return lines


def frame_floor_lines(rows):
    lines = []
    for row in rows:
        floor, first = row.get("floor") or {}, row.get("first") or {}
        if floor.get("extentsUs") is None or not first.get("visited") or not first.get("seconds"):
            continue
        frames = first["visited"] * floor["extentsUs"] / 1e6
        lines.append(f"- {row['app']}: GetExtents {floor['extentsUs']:.0f} µs against GetRole "
                     f"{floor.get('floorUs', 0):.0f} µs; visited × GetExtents {seconds(frames)}, "
                     f"observe / that floor {first['seconds'] / frames:.1f}×")
    return lines


def call_floor_lines(rows):
    lines = []
    for row in rows:
        floor, first = row.get("callFloor") or {}, row.get("first") or {}
        if not floor.get("seconds") or not first.get("seconds"):
            continue
        kinds = sorted(floor["kinds"].items(), key=lambda kv: -kv[1]["count"] * kv[1]["pipelinedUs"])
        parts = [f"{kind.rsplit('.', 2)[-2]}.{kind.rsplit('.', 1)[-1]} {count(k['count'])} × "
                 f"{k['pipelinedUs']:.0f} µs ({k['us']:.0f} µs alone)"
                 for kind, k in kinds]
        untimed = floor.get("untimed") or {}
        extra = f"; not timed: {', '.join(f'{k} {count(n)}' for k, n in untimed.items())}" if untimed else ""
        mixes = []
        for f in row.get("floors") or []:
            for route, m in (f.get("mixed") or {}).items():
                if m.get("us") is not None and m.get("kindsUs"):
                    mixes.append(f"{route} {m['us']:.1f} µs a call against its kinds' {m['kindsUs']:.1f} µs")
        mixed = f"; every kind's samples in one batch: {', '.join(mixes)}" if mixes else ""
        lines.append(f"- {row['app']}: floor {seconds(floor['seconds'])} = {' + '.join(parts)}{extra}; "
                     f"each waited for {seconds(floor.get('sequentialSeconds'))}; "
                     f"first observe {seconds(first['seconds'])} = {first['seconds'] / floor['seconds']:.2f}× the floor"
                     f"{mixed}")
    return lines


def cpu_lines(rows):
    lines = []
    for row in rows:
        first, second = row.get("first") or {}, row.get("second") or {}
        if first.get("cpuSeconds") is None or not first.get("visited"):
            continue
        text = f"- {row['app']}: first {first['cpuSeconds'] / first['visited'] * 1e6:.1f} µs"
        if second.get("cpuSeconds") is not None and second.get("visited"):
            text += f", second {second['cpuSeconds'] / second['visited'] * 1e6:.1f} µs"
        lines.append(text + f" of the helper's processor time per visited element ({count(first['visited'])} visited)")
    return lines


def main():
    rows = [json.loads(line) for line in sys.stdin if line.startswith("{")]
    print("| tree | pyatspi elements | observe visited | pyatspi | observe | second observe | pyatspi / observe "
          "[min–max] | round trip | floor (calls × their cost) | observe / floor | first / second | messages per element "
          "(first / second) | syscalls per element (send / receive / poll) | rounds |")
    print("|" + "---|" * 14)
    for row in rows:
        print(row_text(row))
    growth = growth_lines(rows)
    if growth:
        print()
        print("\n".join(growth))
    per_call = call_floor_lines(rows)
    if per_call:
        print()
        print("Floor by kind of call (first observe's calls × what each kind costs the application with calls on the wire together):")
        print("\n".join(per_call))
    cpu = cpu_lines(rows)
    if cpu:
        print()
        print("The helper's own processor time (user + system) per visited element:")
        print("\n".join(cpu))
    frames = frame_floor_lines(rows)
    if frames:
        print()
        print("Floor with frames (every visited element placed, one GetExtents each):")
        print("\n".join(frames))


if __name__ == "__main__":
    main()
