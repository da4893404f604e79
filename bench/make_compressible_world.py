#!/usr/bin/env python3
"""Writes a synthetic Bedrock world folder whose files compress like real ones, for the export benchmark.

  make_compressible_world.py big FOLDER [MIB]    db/*.ldb files of 2 MiB each, MIB in total (500 by default)
  make_compressible_world.py small FOLDER [COUNT]  COUNT small files (20000 by default) in nested folders

File contents mix incompressible blocks (like LevelDB blocks that the game has compressed
already) with structured and text-like blocks, so that Deflate at level 6 saves roughly half.
The same arguments always give the same bytes.
"""
import os
import random
import sys

BLOCK = 4096


def block_maker(rng):
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 9)))
             for _ in range(400)]
    words += [b"minecraft:stone", b"minecraft:dirt", b"minecraft:grass_block", b"BlockEntity", b"Chunk"]

    def random_block():
        return rng.randbytes(BLOCK)

    def text_block():
        out = bytearray()
        while len(out) < BLOCK:
            out += rng.choice(words) + rng.choice((b" ", b"\x00", b"\x08", b":"))
        return bytes(out[:BLOCK])

    def record_block():
        # Fixed-layout records whose fields vary a little: palettes, heights, key prefixes.
        out = bytearray()
        key = rng.randbytes(4)
        while len(out) < BLOCK:
            out += key + rng.randbytes(2) + bytes([0x2F, rng.randint(0, 15)]) + b"\x00" * rng.randint(2, 6)
        return bytes(out[:BLOCK])

    kinds = [random_block] * 3 + [text_block] * 4 + [record_block] * 3
    return lambda: rng.choice(kinds)()


def file_bytes(rng, make_block, size):
    out = bytearray()
    while len(out) < size:
        out += make_block()
    return bytes(out[:size])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def common_files(root, rng):
    write(os.path.join(root, "levelname.txt"), b"Bench World")
    write(os.path.join(root, "level.dat"), rng.randbytes(2500))
    write(os.path.join(root, "world_icon.jpeg"), rng.randbytes(40000))
    os.makedirs(os.path.join(root, "behavior_packs"), exist_ok=True)
    os.makedirs(os.path.join(root, "resource_packs"), exist_ok=True)


def big_world(root, mib):
    rng = random.Random(500)
    make_block = block_maker(rng)
    common_files(root, rng)
    for i in range(mib // 2):
        write(os.path.join(root, "db", "%06d.ldb" % (i + 5)), file_bytes(rng, make_block, 2 * 1024 * 1024))
    write(os.path.join(root, "db", "CURRENT"), b"MANIFEST-000002\n")
    write(os.path.join(root, "db", "MANIFEST-000002"), file_bytes(rng, make_block, 70000))


def small_world(root, count):
    rng = random.Random(20000)
    make_block = block_maker(rng)
    common_files(root, rng)
    for i in range(count):
        folder = os.path.join(root, "packs", "p%03d" % (i // 400), "d%02d" % (i // 40 % 10))
        write(os.path.join(folder, "f%05d.json" % i), file_bytes(rng, make_block, rng.randint(200, 12000)))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("big", "small"):
        sys.exit(__doc__)
    root = sys.argv[2]
    if sys.argv[1] == "big":
        big_world(root, int(sys.argv[3]) if len(sys.argv) > 3 else 500)
    else:
        small_world(root, int(sys.argv[3]) if len(sys.argv) > 3 else 20000)


if __name__ == "__main__":
    main()
