#!/usr/bin/env python3
"""Crops an 8-bit RGB PNG and scales it by a whole factor (nearest neighbour). Standard library only.

usage: pngcrop.py IN OUT WIDTH HEIGHT SCALE   (the crop is taken from the top-left corner)
"""
import struct
import sys
import zlib


def chunks(data):
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        yield data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_rgb(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    idat = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit(f"{path}: only 8-bit RGB is read")
        elif kind == b"IDAT":
            idat += body
    raw, rows, prev, i = zlib.decompress(idat), [], bytearray(width * 3), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + width * 3])
        i += 1 + width * 3
        for x in range(len(line)):
            a = line[x - 3] if x >= 3 else 0
            b, c = prev[x], prev[x - 3] if x >= 3 else 0
            line[x] = (line[x] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def write_rgb(path, rows, width, scale):
    raw = b""
    for row in rows:
        wide = b"".join(bytes(row[x * 3:x * 3 + 3]) * scale for x in range(width))
        raw += (b"\0" + wide) * scale

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width * scale, len(rows) * scale, 8, 2, 0, 0, 0)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    src, dst, width, height, scale = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
    full_w, full_h, rows = read_rgb(src)
    width, height = min(width, full_w), min(height, full_h)
    write_rgb(dst, [row[:width * 3] for row in rows[:height]], width, scale)


if __name__ == "__main__":
    main()
