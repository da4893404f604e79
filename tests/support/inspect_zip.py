#!/usr/bin/env python3
"""Prints what Python's own zipfile reads from an archive, as JSON: one object per entry in archive order.

  inspect_zip.py ARCHIVE [--headers-only]

Reading every member checks each CRC and that local and central headers agree; a failure exits non-zero.
With --headers-only the members' data is not read (no "crc", no "data").
"""
import json
import struct
import sys
import zipfile
import zlib


def extended_mtime(extra):
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        body = extra[at + 4 : at + 4 + size]
        if tag == 0x5455 and size >= 5 and body[0] & 1:
            return struct.unpack_from("<i", body, 1)[0]
        at += 4 + size
    return None


def main():
    entries = []
    headers_only = "--headers-only" in sys.argv[2:]
    with zipfile.ZipFile(sys.argv[1]) as archive:
        for info in archive.infolist():
            entry = {
                "name": info.filename,
                "is_dir": info.is_dir(),
                "method": info.compress_type,
                "flags": info.flag_bits,
                "date_time": list(info.date_time),
                "size": info.file_size,
                "mode": info.external_attr >> 16,
                "dos_attributes": info.external_attr & 0xFF,
                "extended_mtime": extended_mtime(info.extra),
            }
            entries.append(entry)
            if headers_only:
                continue
            crc = 0
            data = bytearray()
            with archive.open(info) as member:
                while True:
                    chunk = member.read(1 << 22)
                    if not chunk:
                        break
                    crc = zlib.crc32(chunk, crc)
                    if len(data) < 65536:
                        data += chunk
            entry["crc"] = crc
            if info.file_size <= 65536:
                entry["data"] = bytes(data).hex()
    json.dump(entries, sys.stdout)


if __name__ == "__main__":
    main()
