#!/usr/bin/env python3
"""Crops a rectangle out of an 8-bit RGB or RGBA PNG and scales it to a given
size (averaging the pixels each output pixel covers), writing an RGB PNG.
Needs nothing beyond Python's standard library.
  crop_png.py IN.png OUT.png X Y WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"{path}: only 8-bit RGB or RGBA PNGs without interlacing")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + best) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 9:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    x0, y0, w, h, out_w, out_h = (int(v) for v in sys.argv[3:])
    width, height, channels, rows = read_png(source)
    if x0 < 0 or y0 < 0 or x0 + w > width or y0 + h > height:
        sys.exit(f"{source}: the rectangle lies outside its {width}x{height} pixels")
    out = []
    for oy in range(out_h):
        top, bottom = y0 + oy * h // out_h, y0 + max((oy + 1) * h // out_h, oy * h // out_h + 1)
        line = bytearray()
        for ox in range(out_w):
            left = x0 + ox * w // out_w
            right = x0 + max((ox + 1) * w // out_w, ox * w // out_w + 1)
            sums, count = [0, 0, 0], 0
            for y in range(top, bottom):
                row = rows[y]
                for x in range(left, right):
                    for c in range(3):
                        sums[c] += row[x * channels + c]
                    count += 1
            line += bytes(round(s / count) for s in sums)
        out.append(line)
    write_png(target, out_w, out_h, out)


main()
