#!/usr/bin/env python3
"""Draws the desktop program's pictures: the window icon and the activity-light strip.

Both use the 16-colour VGA palette. The output is byte-for-byte the same on every run;
the files are committed under res/ui and only need remaking when the drawing changes:

    python3 tools/make_ui_images.py res/ui
"""
import pathlib
import struct
import sys

# The standard 16-colour palette (R, G, B).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREEN, LIGHT_GREY, GREY, RED, GREEN, YELLOW, WHITE = 0, 2, 7, 8, 9, 10, 11, 15
CLEAR = None  # transparent icon pixel


def palette_bytes() -> bytes:
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def pixel_rows_4bpp(pixels, width):
    """Bottom-up rows of 4-bit indices, each padded to a multiple of four bytes."""
    stride = ((width * 4 + 31) // 32) * 4
    out = bytearray()
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, index in enumerate(row):
            value = 0 if index is None else index
            line[x // 2] |= value << (4 if x % 2 == 0 else 0)
        out += line
    return bytes(out)


def mask_rows(pixels, width):
    """Bottom-up AND mask: 1 where the icon is transparent."""
    stride = ((width + 31) // 32) * 4
    out = bytearray()
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, index in enumerate(row):
            if index is None:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 0)


# ---- the light strip: three sunken 7x7 cells (off, receive, transmit) ----

def light_cell(centre):
    cell = [[centre] * 7 for _ in range(7)]
    for i in range(7):
        cell[0][i] = GREY        # top row
        cell[i][0] = GREY        # left column
        cell[6][i] = WHITE       # bottom row
        cell[i][6] = WHITE       # right column
    cell[0][6] = LIGHT_GREY      # top-right corner
    cell[6][0] = LIGHT_GREY      # bottom-left corner
    return cell


def light_strip():
    cells = [light_cell(BLACK), light_cell(GREEN), light_cell(RED)]
    return [sum((cell[y] for cell in cells), []) for y in range(7)]


def bmp_file(pixels) -> bytes:
    height, width = len(pixels), len(pixels[0])
    bits = pixel_rows_4bpp(pixels, width)
    offset = 14 + 40 + 64
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info_header(width, height, len(bits)) + palette_bytes() + bits


# ---- the icon: a phone with a yellow flash bolt striking it ----
# Shapes are drawn on a 32-unit square and sampled at pixel centres for each size.

def inside_polygon(x, y, points):
    result = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def inside_rect(x, y, left, top, right, bottom):
    return left <= x < right and top <= y < bottom


BOLT = [(27, 1), (19, 13), (24, 13), (17, 23), (20, 23), (14, 31), (29, 17), (24, 17), (31, 7), (26, 7), (30, 1)]


def icon_pixel(u, v):
    """Colour at design point (u, v), 0 <= u, v < 32."""
    if inside_polygon(u, v, BOLT):
        return YELLOW
    # antenna
    if inside_rect(u, v, 15, 1, 17, 4):
        return BLACK
    # body with a black outline and cut corners
    if inside_rect(u, v, 4, 4, 20, 31) and not (
            (u < 5 or u >= 19) and (v < 5 or v >= 30)):
        if not inside_rect(u, v, 5, 5, 19, 30):
            return BLACK
        if inside_rect(u, v, 7, 7, 17, 15):          # screen
            if not inside_rect(u, v, 8, 8, 16, 14):
                return BLACK
            return GREEN if v >= 11 else DARK_GREEN
        for row in range(4):                        # keypad, 3 x 4 keys
            for col in range(3):
                left, top = 7 + col * 4, 17 + row * 3
                if inside_rect(u, v, left, top, left + 2, top + 2):
                    return WHITE
        return GREY
    return CLEAR


def icon_image(size):
    scale = 32 / size
    return [[icon_pixel((x + 0.5) * scale, (y + 0.5) * scale) for x in range(size)]
            for y in range(size)]


def outline_bolt(pixels):
    """A dark edge where the bolt meets the clear background, so it reads on any colour."""
    size = len(pixels)
    out = [row[:] for row in pixels]
    for y in range(size):
        for x in range(size):
            if pixels[y][x] is not CLEAR:
                continue
            near = [pixels[j][i] for j in range(y - 1, y + 2) for i in range(x - 1, x + 2)
                    if 0 <= i < size and 0 <= j < size]
            if YELLOW in near:
                out[y][x] = BLACK
    return out


def ico_file(images) -> bytes:
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for pixels in images:
        size = len(pixels)
        xor = pixel_rows_4bpp(pixels, size)
        mask = mask_rows(pixels, size)
        blob = info_header(size, size * 2, len(xor) + len(mask)) + palette_bytes() + xor + mask
        entries.append(struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "lights.bmp").write_bytes(bmp_file(light_strip()))
    (out / "velkano.ico").write_bytes(
        ico_file([outline_bolt(icon_image(32)), outline_bolt(icon_image(16))]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
