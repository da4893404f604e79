#!/usr/bin/env python3
"""Builds a whole Bedrock world for the full check's benchmark: a database in LevelDB's documented
table and log formats (doc/table_format.md, doc/log_format.md), its blocks compressed with raw
Deflate as Bedrock's LevelDB writes them (type 4), a manifest that lists every table, a live log,
and a level.dat the game reads.

  make_leveldb_world.py large DIR   about 500 MiB: 250 tables of about 2 MiB, a 1.5 MB log
  make_leveldb_world.py small DIR   20,000 small pack files (1 to 16 KiB) beside a small database

A few distinct tables are built and written under every table's name (the checksums are computed
here in Python, which is slow); each name is a file of its own, so every byte is read.
"""
import os
import random
import struct
import sys
import zlib

TABLE_MAGIC = 0xDB4775248B80FB57
BLOCK_BYTES = 16 * 1024
LOG_BLOCK = 32768


def crc32c_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0x82F63B78 if c & 1 else c >> 1
        table.append(c)
    return table


CRC_TABLE = crc32c_table()


def crc32c(data):
    c = 0xFFFFFFFF
    table = CRC_TABLE
    for b in data:
        c = table[(c ^ b) & 0xFF] ^ (c >> 8)
    return c ^ 0xFFFFFFFF


def masked(data):
    c = crc32c(data)
    return ((c >> 15) | (c << 17)) + 0xA282EAD8 & 0xFFFFFFFF


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def prefixed(data):
    return varint(len(data)) + data


def block_of(entries):
    """One block's contents: every entry a restart point, as a reader must take any of them."""
    body = bytearray()
    restarts = []
    for key, value in entries:
        restarts.append(len(body))
        body += varint(0) + varint(len(key)) + varint(len(value)) + key + value
    for r in restarts or [0]:
        body += struct.pack("<I", r)
    body += struct.pack("<I", len(restarts) or 1)
    return bytes(body)


def stored(out, contents, compress):
    """Appends a block and its trailer; gives its handle."""
    offset = len(out)
    if compress:
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        data, kind = packer.compress(contents) + packer.flush(), 4
    else:
        data, kind = contents, 0
    out += data + bytes([kind]) + struct.pack("<I", masked(data + bytes([kind])))
    return varint(offset) + varint(len(data))


def table(rng, first_key, target_bytes):
    """A table of chunk records that compress about as the game's do."""
    out = bytearray()
    index = []
    key_number = first_key
    alphabet = bytes(rng.randrange(256) for _ in range(24))
    while len(out) < target_bytes:
        entries = []
        size = 0
        while size < BLOCK_BYTES:
            key = b"chunk%012d" % key_number + b"\x01" + bytes(7)
            value = bytes(rng.choice(alphabet) for _ in range(rng.randrange(200, 1200)))
            entries.append((key, value))
            size += len(key) + len(value)
            key_number += 1
        index.append((entries[-1][0], stored(out, block_of(entries), True)))
    meta = stored(out, block_of([]), False)
    index_handle = stored(out, block_of(index), False)
    footer = (meta + index_handle).ljust(40, b"\0") + struct.pack("<Q", TABLE_MAGIC)
    return bytes(out + footer), key_number


def log_bytes(records):
    out = bytearray()
    for record in records:
        rest = record
        begin = True
        while True:
            left = LOG_BLOCK - len(out) % LOG_BLOCK
            if left < 7:
                out += bytes(left)
                left = LOG_BLOCK
            piece = rest[: left - 7]
            end = len(piece) == len(rest)
            kind = 1 if begin and end else 2 if begin else 4 if end else 3
            typed = bytes([kind]) + piece
            out += struct.pack("<IH", masked(typed), len(piece)) + typed
            rest = rest[len(piece):]
            begin = False
            if not rest:
                break
    return bytes(out)


def level_dat(name):
    def tag_string(key, value):
        return bytes([8]) + struct.pack("<H", len(key)) + key + struct.pack("<H", len(value)) + value

    payload = bytes([10]) + struct.pack("<H", 0) + tag_string(b"LevelName", name.encode()) + bytes([0])
    return struct.pack("<II", 10, len(payload)) + payload


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def database(db, rng, tables, table_bytes, log_size):
    distinct = []
    key = 0
    for _ in range(min(tables, 2)):
        made, key = table(rng, key, table_bytes)
        distinct.append(made)
    edits = []
    for i in range(tables):
        number = 10 + i
        data = distinct[i % len(distinct)]
        write(os.path.join(db, "%06d.ldb" % number), data)
        edits.append(varint(7) + varint(1) + varint(number) + varint(len(data)) +
                     prefixed(b"a\x01" + bytes(7)) + prefixed(b"z\x01" + bytes(7)))
    first = (varint(1) + prefixed(b"leveldb.BytewiseComparator") + varint(2) + varint(8) + varint(3) +
             varint(10 + tables) + varint(4) + varint(key))
    write(os.path.join(db, "MANIFEST-000002"), log_bytes([first] + edits))
    write(os.path.join(db, "CURRENT"), b"MANIFEST-000002\n")
    records = []
    size = 0
    while size < log_size:
        record = b"put " + bytes(rng.randrange(256) for _ in range(rng.randrange(100, 40000)))
        records.append(record)
        size += len(record)
    write(os.path.join(db, "000008.log"), log_bytes(records))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("large", "small"):
        sys.exit(__doc__)
    kind, root = sys.argv[1], sys.argv[2]
    rng = random.Random(42)
    name = os.path.basename(root)
    write(os.path.join(root, "levelname.txt"), name.encode())
    write(os.path.join(root, "level.dat"), level_dat(name))
    write(os.path.join(root, "world_icon.jpeg"), os.urandom(40_000))
    if kind == "large":
        database(os.path.join(root, "db"), rng, 250, 2 * 1024 * 1024, 1_500_000)
        return
    database(os.path.join(root, "db"), rng, 2, 256 * 1024, 100_000)
    block = os.urandom(16 * 1024)
    for a in range(20):
        for b in range(10):
            for c in range(100):
                write(os.path.join(root, "behavior_packs", "pack%02d" % a, "part%02d" % b, "entry%03d.json" % c),
                      block[: rng.randrange(1024, 16 * 1024)])


if __name__ == "__main__":
    main()
