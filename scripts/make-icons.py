#!/usr/bin/python3
"""Draws the Quillmar logo mark and writes every icon file the program ships.

Run from anywhere with Debian's python3 and python3-pil:

    /usr/bin/python3 scripts/make-icons.py

Writes manifest/icons/{32x32.png,128x128.png,128x128@2x.png,icon.icns,icon.ico} and
static/splash-icon.png. The output depends only on this script, Pillow and the DejaVu font, so a
second run gives the same bytes.
"""

import io
import math
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

ROOT = Path(__file__).resolve().parent.parent
FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")

# The mark is drawn once at MASTER pixels and scaled down with Lanczos for every size, so that all
# sizes share one drawing. Geometry below is given on a 128-pixel grid and scaled.
MASTER = 1024
SUPERSAMPLE = 4
GRID = 128

CORNER_RADIUS = 28
CORNER_EXPONENT = 4.9  # 2 would be a circular corner
CORNER_STEPS = 256
BACKGROUND_FROM = (0x0E, 0x23, 0x3F)  # top left
BACKGROUND_TO = (0x0B, 0x1F, 0x34)  # bottom right
MARK_FROM = (0x1A, 0xF3, 0xA8)
MARK_TO = (0x01, 0xD9, 0x93)

# Letter and dot together fill this box (left, top, right, bottom) on the 128 grid.
MARK_BOX = (34, 27, 96, 100)
LETTER = "Q"
LETTER_HEIGHT = 62  # glyph height including the tail, on the 128 grid
DOT_DIAMETER = 12

ICO_SIZES = (32, 16, 24, 48, 64, 256)
# ICNS element types holding PNG data, by pixel size.
ICNS_TYPES = (
    (b"icp4", 16),
    (b"icp5", 32),
    (b"icp6", 64),
    (b"ic07", 128),
    (b"ic08", 256),
    (b"ic09", 512),
    (b"ic10", 1024),
    (b"ic11", 32),
    (b"ic12", 64),
    (b"ic13", 256),
    (b"ic14", 512),
)


def grid(value, size):
    return value * size / GRID


def diagonal_gradient(size, start, end, box=None):
    """An RGB image shading from `start` at the box's top left to `end` at its bottom right."""
    left, top, right, bottom = box or (0, 0, size, size)
    ramp = Image.linear_gradient("L")  # 256 x 256, 0 at the top, 255 at the bottom
    vertical = ramp.resize((right - left, bottom - top), Image.BILINEAR)
    horizontal = ramp.rotate(90, expand=True)  # 0 at the left, 255 at the right
    horizontal = horizontal.resize((right - left, bottom - top), Image.BILINEAR)
    weight = Image.blend(vertical, horizontal, 0.5)
    full = Image.new("L", (size, size), 0)
    full.paste(255, (right, 0, size, size))
    full.paste(255, (0, bottom, size, size))
    full.paste(weight, (left, top))
    return Image.composite(Image.new("RGB", (size, size), end), Image.new("RGB", (size, size), start), full)


def rounded_square_mask(size):
    """The tile: a square whose corners are superellipse quarters of CORNER_RADIUS.

    A superellipse corner reaches a little closer to the tile's corner than a circle of the same
    radius, so that the 32-pixel icon keeps a faint trace (alpha about 3) in its corner pixels.
    """
    big = size * SUPERSAMPLE
    radius = grid(CORNER_RADIUS, big)
    centres = ((big - radius, big - radius), (radius, big - radius), (radius, radius), (big - radius, radius))
    points = []
    for quarter, (cx, cy) in enumerate(centres):
        for step in range(CORNER_STEPS + 1):
            angle = (quarter + step / CORNER_STEPS) * math.pi / 2
            c, s = math.cos(angle), math.sin(angle)
            points.append((
                cx + radius * math.copysign(abs(c) ** (2 / CORNER_EXPONENT), c),
                cy + radius * math.copysign(abs(s) ** (2 / CORNER_EXPONENT), s),
            ))
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).polygon(points, fill=255)
    return mask.resize((size, size), Image.BOX)


def ink_box(font):
    """The bounding box of the letter's drawn pixels when drawn at (0, 0)."""
    _, _, width, height = font.getbbox(LETTER)
    probe = Image.new("L", (width + 2, height + 2), 0)
    ImageDraw.Draw(probe).text((0, 0), LETTER, font=font, fill=255)
    return probe.getbbox()


def mark_mask(size):
    """Coverage of the letter and its dot, anti-aliased."""
    big = size * SUPERSAMPLE
    left, top, right, bottom = (grid(v, big) for v in MARK_BOX)
    # Place the glyph by its ink, not by the font's advance box.
    probe = ImageFont.truetype(str(FONT), 1000)
    ink = ink_box(probe)
    font = ImageFont.truetype(str(FONT), round(1000 * grid(LETTER_HEIGHT, big) / (ink[3] - ink[1])))
    x0, y0, _, _ = ink_box(font)

    mask = Image.new("L", (big, big), 0)
    draw = ImageDraw.Draw(mask)
    draw.text((left - x0, top - y0), LETTER, font=font, fill=255)
    dot = grid(DOT_DIAMETER, big)
    draw.ellipse((right - dot, bottom - dot, right, bottom), fill=255)
    return mask.resize((size, size), Image.BOX)


def draw_master():
    size = MASTER
    image = diagonal_gradient(size, BACKGROUND_FROM, BACKGROUND_TO).convert("RGBA")
    image.putalpha(rounded_square_mask(size))
    box = tuple(round(grid(v, size)) for v in MARK_BOX)
    mark = diagonal_gradient(size, MARK_FROM, MARK_TO, box).convert("RGBA")
    mark.putalpha(mark_mask(size))
    return Image.alpha_composite(image, mark)


def scaled(master, size):
    if size == master.width:
        return master.copy()
    # Scale with premultiplied alpha so the transparent corners do not darken the edge colour.
    return master.convert("RGBa").resize((size, size), Image.LANCZOS).convert("RGBA")


def png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG", optimize=True)
    return buffer.getvalue()


def ico_bytes(images):
    """A Windows icon whose entries are PNG streams, in exactly the given order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    data = b""
    for image in images:
        stream = png_bytes(image)
        side = image.width if image.width < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(stream), offset + len(data))
        data += stream
    return header + entries + data


def icns_bytes(by_size):
    body = b""
    for kind, size in ICNS_TYPES:
        stream = png_bytes(by_size[size])
        body += kind + struct.pack(">I", 8 + len(stream)) + stream
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    print(f"wrote {path.relative_to(ROOT)} ({len(data)} bytes)")


def main():
    if not FONT.is_file():
        sys.exit(f"make-icons: missing font {FONT} (Debian package fonts-dejavu-core)")
    master = draw_master()
    sizes = set(ICO_SIZES) | {size for _, size in ICNS_TYPES} | {128}
    by_size = {size: scaled(master, size) for size in sorted(sizes)}

    icons = ROOT / "manifest" / "icons"
    write(icons / "32x32.png", png_bytes(by_size[32]))
    write(icons / "128x128.png", png_bytes(by_size[128]))
    write(icons / "128x128@2x.png", png_bytes(by_size[256]))
    write(icons / "icon.icns", icns_bytes(by_size))
    write(icons / "icon.ico", ico_bytes([by_size[size] for size in ICO_SIZES]))
    write(ROOT / "static" / "splash-icon.png", png_bytes(by_size[128]))


if __name__ == "__main__":
    main()
