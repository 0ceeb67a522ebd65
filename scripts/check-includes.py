#!/usr/bin/env python3
"""Fails when an include of src/ points up a floor or files include each other in a circle.

Floors, from the ground up: util/, core/, platform/, then capture/, permissions/
and backend/ (which may include one another, without circles), the window
module shell/, and the entry point app/. A header and its source count as one
file. The module is reached through app/user_interface.h, the one file of app/
it may include.

Inside a floor, a folder may have rooms of its own, ranked the same way: the
rooms of platform/atspi/ from the bus up (the bus and the vocabulary, the
elements and their reads, the events and the application registry, the
searches and their carries), and the folder's own files above them all.
"""
import pathlib
import re
import sys

FLOORS = {"util": 0, "core": 1, "platform": 2, "capture": 3, "permissions": 3, "backend": 3, "shell": 4, "app": 5}
ALLOWED_UP = {("shell", "app/user_interface")}
ROOMS = {
    "platform/atspi": {"bus": 0, "vocabulary": 0, "elements": 1, "events": 2, "searches": 3, "": 4},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(relative):
    return str(relative.with_suffix(""))


def read_edges(src):
    edges = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        unit = unit_of(path.relative_to(src))
        targets = edges.setdefault(unit, set())
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            if (src / name).is_file():
                target = unit_of(pathlib.Path(name))
                if target != unit:
                    targets.add(target)
    return edges


def floor_faults(edges):
    faults = []
    for unit, targets in sorted(edges.items()):
        folder = unit.split("/")[0]
        if folder not in FLOORS:
            faults.append(f"{unit}: folder {folder}/ has no floor")
            continue
        for target in sorted(targets):
            other = target.split("/")[0]
            if FLOORS.get(other, -1) > FLOORS[folder] and (folder, target) not in ALLOWED_UP:
                faults.append(f"{unit} includes {target}: {other}/ is above {folder}/")
    return faults


def room_of(unit, folder):
    """The room of `unit` inside `folder` ("" for the folder's own files), or None outside it."""
    if not unit.startswith(folder + "/"):
        return None
    rest = unit[len(folder) + 1:].split("/")
    return rest[0] if len(rest) > 1 else ""


def room_faults(edges):
    faults = []
    for folder, ranks in ROOMS.items():
        for unit, targets in sorted(edges.items()):
            room = room_of(unit, folder)
            if room is None:
                continue
            if room not in ranks:
                faults.append(f"{unit}: room {folder}/{room}/ has no rank")
                continue
            for target in sorted(targets):
                other = room_of(target, folder)
                if other is not None and ranks.get(other, -1) > ranks[room]:
                    faults.append(f"{unit} includes {target}: {folder}/{other}/ is above {folder}/{room or '.'}")
    return faults


def circles(edges):
    """Every strongly connected group of more than one file (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for target in sorted(edges.get(unit, ())):
            if target not in index:
                visit(target)
                low[unit] = min(low[unit], low[target])
            elif target in on_stack:
                low[unit] = min(low[unit], index[target])
        if low[unit] == index[unit]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == unit:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for unit in sorted(edges):
        if unit not in index:
            visit(unit)
    return found


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    edges = read_edges(src)
    faults = floor_faults(edges) + room_faults(edges) + [f"circle: {' -> '.join(group)}" for group in circles(edges)]
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    print(f"includes: {len(edges)} files, every include points down, no circles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
