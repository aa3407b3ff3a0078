#!/usr/bin/python3
"""Renders the PNG images and the window icon of the resource tree from their SVGs.

The build uses the committed files; run this only after changing a drawing:

    /usr/bin/python3 chat/ChatResources/render-images.py

Needs: librsvg2-bin (rsvg-convert) and python3-pil (Debian).

Every drawing is made on the pixel grid of its image, so each PNG is rendered at
exactly its own size. The window icon tm16.ico holds one 32 x 32 image, 32-bit
BGRA with its transparency mask, drawn like the tray icon.
"""

import struct
import subprocess
import tempfile
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parent

# (SVG source, PNG target, width, height)
IMAGES = [
    ("icons/technician.svg", "icons/technician.png", 16, 16),
    ("sources/chat-tray-normal.svg", "icons/chat-tray-normal.png", 32, 32),
    ("sources/chat-tray-alert.svg", "icons/chat-tray-alert.png", 32, 32),
    ("buttons/paper_plane.svg", "buttons/paper_plane.png", 18, 17),
    ("sources/minimize_button.svg", "buttons/minimize_button.png", 20, 2),
    ("sources/maximize_button.svg", "buttons/maximize_button.png", 20, 20),
    ("sources/close_button.svg", "buttons/close_button.png", 20, 20),
]
WINDOW_ICON = ("sources/chat-tray-normal.svg", "icons/tm16.ico", 32)


def render(svg, png, width, height):
    subprocess.run(["rsvg-convert", "--width", str(width), "--height", str(height),
                    "--output", str(png), str(svg)], check=True)
    with Image.open(png) as image:
        if image.size != (width, height):
            raise SystemExit(f"{png}: rendered {image.size}, wanted {(width, height)}")


def ico_bytes(image):
    """One-image ICO: a BMP without file header, height doubled for the AND mask."""
    size = image.width
    rgba = image.convert("RGBA")
    rows = [[rgba.getpixel((x, y)) for x in range(size)] for y in range(size)]
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, alpha) in enumerate(row):
            if alpha == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    bitmap = header + colour + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(bitmap), 6 + 16)
    return directory + entry + bitmap


def main():
    for svg, png, width, height in IMAGES:
        render(ROOT / svg, ROOT / png, width, height)
        print(f"{png}: {width} x {height}")
    svg, ico, size = WINDOW_ICON
    with tempfile.TemporaryDirectory() as work:
        png = Path(work) / "icon.png"
        render(ROOT / svg, png, size, size)
        with Image.open(png) as image:
            (ROOT / ico).write_bytes(ico_bytes(image))
    print(f"{ico}: {size} x {size}")


if __name__ == "__main__":
    main()
