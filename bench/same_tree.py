#!/usr/bin/env python3
"""same_tree.py A B: exit 0 when B holds exactly A's entries with the same kinds, sizes, bytes,
link targets and modification times to the nanosecond (the two top folders included)."""
import filecmp
import os
import stat
import sys


def entries(root):
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = os.lstat(path)
    return found


def main():
    a, b = sys.argv[1], sys.argv[2]
    problems = []
    if os.stat(a).st_mtime_ns != os.stat(b).st_mtime_ns:
        problems.append("top folder: modification time differs")
    left, right = entries(a), entries(b)
    for name in sorted(set(left) | set(right)):
        if name not in right:
            problems.append(name + ": missing in copy")
            continue
        if name not in left:
            problems.append(name + ": not in the original")
            continue
        x, y = left[name], right[name]
        if stat.S_IFMT(x.st_mode) != stat.S_IFMT(y.st_mode):
            problems.append(name + ": kind differs")
        elif x.st_mtime_ns != y.st_mtime_ns:
            problems.append(name + ": modification time differs (%d vs %d)" % (x.st_mtime_ns, y.st_mtime_ns))
        elif stat.S_ISREG(x.st_mode) and (x.st_size != y.st_size or
                                         not filecmp.cmp(os.path.join(a, name), os.path.join(b, name), shallow=False)):
            problems.append(name + ": contents differ")
        elif stat.S_ISLNK(x.st_mode) and os.readlink(os.path.join(a, name)) != os.readlink(os.path.join(b, name)):
            problems.append(name + ": link target differs")
    for line in problems[:20]:
        print(line, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
