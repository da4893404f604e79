#!/usr/bin/env python3
"""Prints which folder of src/ includes which, and fails on an include that points up a layer.

Layers, lowest first: platform < core < the file formats and the tree machinery (formats, trees,
which include neither each other nor a job) < the jobs (worlds, snapshots, watch, notify) < the off-site
copies and the server backups (offsite, server, which send or make snapshots through the snapshot jobs) < app <
the fronts (shell, cli, main.cpp). A job includes no other job: what two jobs share lives below them.
"""
import collections
import pathlib
import re
import sys

LAYER = {"platform": 0, "core": 1, "formats": 2, "trees": 2, "worlds": 3, "snapshots": 3, "watch": 3,
         "notify": 3, "offsite": 3.5, "server": 3.5, "app": 4, "shell": 5, "cli": 5, "main.cpp": 5}
ORDER = ["platform", "core", "formats", "trees", "worlds", "snapshots", "watch", "notify", "offsite", "server", "app", "shell",
         "cli", "main.cpp"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(relative):
    return relative.parts[0]


def main():
    arguments = [a for a in sys.argv[1:] if a != "--quiet"]
    quiet = "--quiet" in sys.argv[1:]
    src = pathlib.Path(arguments[0]) if arguments else pathlib.Path(__file__).resolve().parent.parent / "src"
    edges = collections.Counter()
    wrong = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(src)
        source = folder_of(relative)
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = header.split("/")[0]
            if target not in LAYER or target == source:
                continue
            edges[(source, target)] += 1
            up = LAYER[target] > LAYER[source]
            same_layer = LAYER[target] == LAYER[source]
            sideways = same_layer and LAYER[source] in (2, 3)
            if up or sideways:
                wrong.append(f"{relative}: includes {header} ({'up a layer' if up else 'a neighbour of its layer'})")

    if not quiet:
        print_matrix(src, edges)
    for line in wrong:
        print(line, file=sys.stderr)
    return 1 if wrong else 0


def print_matrix(src, edges):
    present = [name for name in ORDER if any(name in edge for edge in edges) or (src / name).exists()]
    width = max(len(name) for name in present)
    print("includes from (row) to (column):")
    print(" " * width + "".join(f" {name[:9]:>9}" for name in present))
    for row in present:
        cells = "".join(f" {edges.get((row, column), '') or '.':>9}" for column in present)
        print(f"{row:>{width}}{cells}")


if __name__ == "__main__":
    sys.exit(main())
