#!/usr/bin/env python3
"""Compares a part of a screenshot with a picture, pixel for pixel.

  windows-window-pixels.py SCREEN.ppm X Y PICTURE.ppm ZOOM

The picture, each of its pixels drawn as a ZOOM x ZOOM square (a whole
factor), must be at X, Y of the screenshot exactly. Both files are binary
PPM (P6, 8 bits), as ImageMagick's convert writes them. Prints "same" and
exits 0, or says how many pixels differ and where the first is, and exits 1;
2 for files it cannot read.
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    at = 0
    # Four fields (magic, width, height, maximum), comments allowed between.
    while len(fields) < 4:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1  # the one white-space byte after the maximum
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at:at + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: cut short")
    return width, height, pixels


def main():
    if len(sys.argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        sw, sh, screen = read_ppm(sys.argv[1])
        pw, ph, picture = read_ppm(sys.argv[4])
    except (OSError, ValueError) as e:
        print(e)
        return 2
    x0, y0, zoom = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[5])
    w, h = pw * zoom, ph * zoom
    if x0 < 0 or y0 < 0 or x0 + w > sw or y0 + h > sh:
        print(f"the picture ({w} x {h} at {x0},{y0}) is not inside the screenshot ({sw} x {sh})")
        return 1
    differing = 0
    first = None
    for y in range(h):
        row = (y0 + y) * sw * 3
        shown = screen[row + x0 * 3:row + (x0 + w) * 3]
        source = picture[(y // zoom) * pw * 3:(y // zoom + 1) * pw * 3]
        if zoom > 1:
            source = b"".join(source[i:i + 3] * zoom for i in range(0, len(source), 3))
        if shown == source:
            continue
        for x in range(w):
            a, b = shown[x * 3:x * 3 + 3], source[x * 3:x * 3 + 3]
            if a != b:
                differing += 1
                if first is None:
                    first = (x, y, a.hex(), b.hex())
    if differing:
        x, y, a, b = first
        print(f"{differing} of {w * h} pixels differ; the first at ({x}, {y}) of the picture: "
              f"screen #{a}, picture #{b}")
        return 1
    print("same")
    return 0


if __name__ == "__main__":
    sys.exit(main())
