#!/usr/bin/env python3
"""Builds a Bedrock-like world folder for the benchmarks.

  make_world.py large DIR   about 500 MiB of 2 MiB LevelDB table files, as a long-played world has
  make_world.py small DIR   20,000 small files (1 to 16 KiB) in nested folders
  make_world.py many DIR    100,000 small files (512 B to 4 KiB): 50,000 tables in db, the rest in pack folders

Every file and folder gets a modification time with a nanosecond part, so that a copy that drops
the nanoseconds shows up.
"""
import os
import random
import sys


def stamp(path, rng):
    seconds = 1_700_000_000 + rng.randrange(10_000_000)
    ns = seconds * 1_000_000_000 + rng.randrange(1, 1_000_000_000)
    os.utime(path, ns=(ns, ns), follow_symlinks=False)


def write(path, size, rng, block):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            piece = block[: min(left, len(block))]
            out.write(piece)
            left -= len(piece)
    stamp(path, rng)


def world_files(root, rng, block):
    with open(os.path.join(root, "levelname.txt"), "w", encoding="utf-8") as out:
        out.write(os.path.basename(root))
    write(os.path.join(root, "level.dat"), 3_000, rng, block)
    write(os.path.join(root, "level.dat_old"), 3_000, rng, block)
    write(os.path.join(root, "world_icon.jpeg"), 40_000, rng, block)


def large(root, rng, block):
    db = os.path.join(root, "db")
    os.makedirs(db)
    for i in range(250):
        write(os.path.join(db, "%06d.ldb" % (i + 5)), 2 * 1024 * 1024 - rng.randrange(4096), rng, block)
    write(os.path.join(db, "000004.log"), 1_500_000, rng, block)
    for name, size in (("CURRENT", 16), ("LOCK", 0), ("MANIFEST-000002", 60_000), ("LOG", 800)):
        write(os.path.join(db, name), size, rng, block)
    stamp(db, rng)


def small(root, rng, block):
    count = 0
    for a in range(20):
        for b in range(10):
            folder = os.path.join(root, "behavior_packs", "pack%02d" % a, "part%02d" % b)
            os.makedirs(folder)
            for c in range(100):
                write(os.path.join(folder, "entry%03d.json" % c), rng.randrange(1024, 16 * 1024), rng, block)
                count += 1
            stamp(folder, rng)
        stamp(os.path.join(root, "behavior_packs", "pack%02d" % a), rng)
    stamp(os.path.join(root, "behavior_packs"), rng)
    return count


def many(root, rng, block):
    db = os.path.join(root, "db")
    os.makedirs(db)
    for i in range(50_000):
        write(os.path.join(db, "%06d.ldb" % (i + 5)), rng.randrange(512, 4096), rng, block)
    write(os.path.join(db, "CURRENT"), 16, rng, block)
    stamp(db, rng)
    for a in range(500):
        folder = os.path.join(root, "behavior_packs", "pack%03d" % a)
        os.makedirs(folder)
        for c in range(100):
            write(os.path.join(folder, "entry%03d.json" % c), rng.randrange(512, 4096), rng, block)
        stamp(folder, rng)
    stamp(os.path.join(root, "behavior_packs"), rng)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("large", "small", "many"):
        sys.exit(__doc__)
    kind, root = sys.argv[1], sys.argv[2]
    os.makedirs(root)
    rng = random.Random(42)
    block = os.urandom(1024 * 1024)
    world_files(root, rng, block)
    if kind == "large":
        large(root, rng, block)
    elif kind == "many":
        many(root, rng, block)
    else:
        small(root, rng, block)
    stamp(root, rng)


if __name__ == "__main__":
    main()
