#!/usr/bin/env python3
"""Draws the example's pictures (committed; run again only to change them):

  pictures/home.png       the known-good home screen of the example board
  pictures/home-mask.png  black where the screen changes by itself (the clock)
  pictures/board.png      what the simulated board shows: the home screen
                          with another time on its clock

Every colour is one an RGB565 screen shows exactly (each channel 0 or 255),
so a capture of the board matches the known-good picture pixel for pixel
outside the clock."""

import pathlib
import struct
import zlib

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
W, H = 320, 240
CLOCK = (250, 4, 314, 20)  # left, top, right, bottom (exclusive)

# 3 x 5 digits, a pixel block each.
DIGITS = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111", "3": "111001111001111",
    "4": "101101111001001", "5": "111100111001111", "6": "111100111101111", "7": "111001001001001",
    "8": "111101111101111", "9": "111101111001111", ":": "000010000010000",
}


def png(path, rgb):
    h, w, _ = rgb.shape
    rows = b"".join(b"\0" + rgb[y].tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def home_screen(time_text):
    s = np.zeros((H, W, 3), np.uint8)
    s[:] = (0, 0, 255)                       # blue ground
    s[0:24] = (255, 255, 255)                # title bar
    s[4:20, 6:120] = (0, 0, 0)               # the title, as a black block
    for i, colour in enumerate([(255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 255, 255)]):
        left = 20 + i * 75
        s[80:160, left:left + 55] = colour   # four buttons
        s[100:140, left + 10:left + 45] = 255 - np.array(colour, np.uint8)  # its icon
    s[200:230, 20:300] = (255, 0, 255)       # the status strip
    # The clock: digits of 3 x 5 blocks of 3 pixels, right of the title.
    x = CLOCK[0] + 2
    for ch in time_text:
        bits = DIGITS[ch]
        for row in range(5):
            for col in range(3):
                if bits[row * 3 + col] == "1":
                    y0, x0 = CLOCK[1] + 1 + row * 3, x + col * 3
                    s[y0:y0 + 3, x0:x0 + 3] = (0, 0, 0)
        x += 12
    return s


def main():
    out = HERE / "pictures"
    out.mkdir(exist_ok=True)
    png(out / "home.png", home_screen("12:00"))
    png(out / "board.png", home_screen("17:35"))
    mask = np.full((H, W, 3), 255, np.uint8)
    left, top, right, bottom = CLOCK
    mask[top:bottom, left:right] = 0
    png(out / "home-mask.png", mask)


if __name__ == "__main__":
    main()
