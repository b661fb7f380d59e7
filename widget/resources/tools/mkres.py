#!/usr/bin/env python3
"""Builds the widget's resource files from their readable sources.

  art/palettes.txt   the two 16-entry palettes and the letters the grids use
  art/*.txt          one button bitmap each: id, name, palette, output file, then the
                     pixel grid, top row first
  -> *.bmp           OS/2 bitmap files (BITMAPFILEHEADER2 + 16-colour RGB2 palette, 4 bits)
  -> click.wav       the drag-end click: PCM, 2 channels, 22050 Hz, 16 bits, 20191 frames

Usage: mkres.py [--check]   (--check compares instead of writing; exit 1 on a difference)
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.dirname(HERE)
ART = os.path.join(RES, "art")

CLICK_FRAMES = 20191  # 80764 bytes of 16-bit stereo


def read_palettes(path):
    palettes, current = {}, None
    for line in open(path, encoding="ascii"):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "palette":
            current = palettes.setdefault(words[1], {"rgb": [None] * 16, "letters": {}})
            continue
        index, rgb, letter = int(words[0]), int(words[1], 16), words[2]
        current["rgb"][index] = rgb
        if letter != "-":
            current["letters"][letter] = index
    for name, pal in palettes.items():
        if None in pal["rgb"]:
            sys.exit(f"palette {name}: not all 16 entries given")
    return palettes


def read_grid(path):
    meta, rows = {}, []
    for line in open(path, encoding="ascii"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        key, _, value = line.partition(" ")
        if key in ("id", "name", "palette", "bitmap") and value:
            meta[key] = value
        else:
            rows.append(line)
    n = len(rows)
    if any(len(r) != n for r in rows):
        sys.exit(f"{path}: the grid is not square")
    return meta, rows


def bitmap_file(rows, pal):
    n = len(rows)
    stride = ((n * 4 + 31) // 32) * 4
    bits = bytearray()
    for row in reversed(rows):  # bottom row first
        line = bytearray(stride)
        for x, ch in enumerate(row):
            if ch not in pal["letters"]:
                sys.exit(f"letter {ch!r} not in the palette")
            index = pal["letters"][ch]
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        bits += line
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0)
                       for c in pal["rgb"])
    info = struct.pack("<IIIHHIIIIII HHHH IIII".replace(" ", ""),
                       64, n, n, 1, 4, 0, len(bits), 0, 0, 16, 0,
                       0, 0, 0, 0, 0, 0, 0, 0)
    header_size = 14 + len(info)
    off_bits = header_size + len(palette)
    header = struct.pack("<HIhhI", 0x4D42, header_size, n // 2, n // 2, off_bits)
    return header + info + palette + bytes(bits)


def click_wave():
    """A soft tick: 4 ms of a decaying 1.8 kHz tone, the rest silence."""
    rate, frames = 22050, CLICK_FRAMES
    samples = bytearray()
    for i in range(frames):
        t = i / rate
        v = 0
        if t < 0.004:
            v = int(round(5000 * math.exp(-t / 0.0008) * math.sin(2 * math.pi * 1800 * t)))
        samples += struct.pack("<hh", v, v)
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(samples)) + bytes(samples)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def outputs():
    palettes = read_palettes(os.path.join(ART, "palettes.txt"))
    for name in sorted(os.listdir(ART)):
        if name == "palettes.txt" or not name.endswith(".txt"):
            continue
        meta, rows = read_grid(os.path.join(ART, name))
        yield meta["bitmap"], bitmap_file(rows, palettes[meta["palette"]])
    yield "click.wav", click_wave()


def main():
    check = "--check" in sys.argv[1:]
    differ = False
    for name, data in outputs():
        path = os.path.join(RES, name)
        if check:
            old = open(path, "rb").read() if os.path.exists(path) else b""
            if old != data:
                print(f"{name}: differs from its source")
                differ = True
        else:
            with open(path, "wb") as f:
                f.write(data)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
