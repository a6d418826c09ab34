#!/usr/bin/env python3
"""Draws Tarnwick's application and tray icons into this folder. Standard library only.

Shapes are described by signed distance (negative inside, in pixels); a pixel's coverage is
its distance clamped to the half pixel around the edge, which gives anti-aliased edges.

Run it after changing a design; its outputs are committed and the build embeds some of them.
`--check` lists the committed outputs that are not what it draws. hicolor/ is laid out as the
installed icon theme is, and is installed as a whole.
"""

import math
import struct
import sys
import tempfile
import zlib
from pathlib import Path

AMBER = (0xFF, 0xB5, 0x47)
INK = (0x1A, 0x14, 0x08)
PANEL_FILL = (0xFF, 0xFF, 0xFF)
PANEL_OUTLINE = (0x1E, 0x1E, 0x1E)
DIMMED_ALPHA = 110


# --- signed distances -----------------------------------------------------------------------

def rounded_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(px, py):
        qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return d


def capsule(ax, ay, bx, by, r):
    """A stroke from a to b, r thick on each side, with round ends."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def d(px, py):
        t = ((px - ax) * dx + (py - ay) * dy) / length2
        t = min(max(t, 0.0), 1.0)
        return math.hypot(px - ax - t * dx, py - ay - t * dy) - r
    return d


def union(*shapes):
    return lambda px, py: min(s(px, py) for s in shapes)


def cut(shape, hole):
    return lambda px, py: max(shape(px, py), -hole(px, py))


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


# --- designs --------------------------------------------------------------------------------

def prompt(left, top, point_x, bottom, half_stroke, bar):
    """A chevron whose outer edges span left..point_x and top..bottom, then a cursor bar."""
    r = half_stroke
    mid = (top + bottom) / 2
    tip = (point_x - r, mid)
    upper = (left + r, top + r)
    lower = (left + r, bottom - r)
    return union(capsule(*upper, *tip, r), capsule(*tip, *lower, r), bar)


def app_icon_shapes(size):
    """The brand mark on a 24-unit square, scaled to `size` pixels."""
    k = size / 24
    tile = rounded_rect(0, 0, 24 * k, 24 * k, 7 * k)
    r = 1.1 * k
    mark = union(
        capsule(7 * k, 8.5 * k, 10.5 * k, 12 * k, r),
        capsule(10.5 * k, 12 * k, 7 * k, 15.5 * k, r),
        rounded_rect(12.5 * k, 14 * k, 17.5 * k, 16.2 * k, r),
    )
    return tile, mark


# Tray prompt on 64 x 64: chevron rows 8-55 with its point near column 30, strokes about 11
# pixels thick; bar columns 36-61, rows 42-53. Pixel n spans n..n+1, so a last column c ends at c+1.
TRAY_PROMPT = prompt(6, 8, 31, 56, 5.5, rounded_rect(36, 42, 62, 54, 6))
# Badge: a rounded square with a half-size prompt cut out (chevron columns 16-30, rows 20-43;
# bar columns 33-46, rows 37-42).
TRAY_BADGE = cut(rounded_rect(0, 0, 64, 64, 14),
                 prompt(16, 20, 31, 44, 2.75, rounded_rect(33, 37, 47, 43, 3)))


# --- rasterising ----------------------------------------------------------------------------

def raster(size, pixel):
    """RGBA rows for pixel(px, py) -> (r, g, b, a) at pixel centres."""
    out = bytearray()
    for y in range(size):
        for x in range(size):
            out += bytes(pixel(x + 0.5, y + 0.5))
    return bytes(out)


def channel(value):
    return int(round(min(max(value, 0.0), 255.0)))


def app_icon(size):
    tile, mark = app_icon_shapes(size)

    def pixel(px, py):
        a = coverage(tile(px, py))
        if a == 0.0:
            return (0, 0, 0, 0)
        m = coverage(mark(px, py))
        rgb = [AMBER[i] * (1 - m) + INK[i] * m for i in range(3)]
        return (*map(channel, rgb), channel(255 * a))
    return raster(size, pixel)


def tray_template(shape, opacity=255):
    return raster(64, lambda px, py: (0, 0, 0, channel(opacity * coverage(shape(px, py)))))


def tray_panel(shape, fill_opacity=255, outline=2.5):
    """White shape with an opaque dark band along the inside of its edge, so it shows on dark and
    light panels alike. Dimming fades only the white: on a light panel the outline stays."""
    def pixel(px, py):
        d = shape(px, py)
        a = coverage(d)
        if a == 0.0:
            return (0, 0, 0, 0)
        fill = coverage(d + outline) / a * fill_opacity / 255
        band = 1 - coverage(d + outline) / a
        weight = fill + band
        rgb = [(PANEL_FILL[i] * fill + PANEL_OUTLINE[i] * band) / weight for i in range(3)]
        return (*map(channel, rgb), channel(255 * a * weight))
    return raster(64, pixel)


# --- file formats ---------------------------------------------------------------------------

def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icns(pngs):
    """Apple icon set of PNG entries: (type, pixels) pairs."""
    types = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
             (b"ic09", 512), (b"ic10", 1024), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256),
             (b"ic14", 512)]
    body = b"".join(kind + struct.pack(">I", 8 + len(pngs[px])) + pngs[px] for kind, px in types)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(pngs, sizes):
    """Windows icon file of PNG entries."""
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(header) + 16 * len(sizes)
    entries, data = b"", b""
    for px in sizes:
        side = 0 if px >= 256 else px  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(pngs[px]), offset)
        offset += len(pngs[px])
        data += pngs[px]
    return header + entries + data


# --- the icon theme ----------------------------------------------------------------------------

APP_ID = "dev.tarnwick.tray"
APP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def num(value):
    return f"{value:.4f}".rstrip("0").rstrip(".")


def svg(width, body, view=24):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{width}" '
            f'viewBox="0 0 {view} {view}">\n{body}</svg>\n')


def rounded_rect_path(x0, y0, x1, y1, r):
    return (f"M{num(x0 + r)} {num(y0)}H{num(x1 - r)}A{num(r)} {num(r)} 0 0 1 {num(x1)} {num(y0 + r)}"
            f"V{num(y1 - r)}A{num(r)} {num(r)} 0 0 1 {num(x1 - r)} {num(y1)}H{num(x0 + r)}"
            f"A{num(r)} {num(r)} 0 0 1 {num(x0)} {num(y1 - r)}V{num(y0 + r)}"
            f"A{num(r)} {num(r)} 0 0 1 {num(x0 + r)} {num(y0)}Z")


def chevron_outline_path(ax, ay, tx, ty, bx, by, r):
    """The outline of a right-pointing chevron stroked 2r wide with round caps and join, from a
    through the tip t to b, as one filled path (symbolic icons are recoloured by their fills)."""
    def offset(px, py, qx, qy, side):
        dx, dy = qx - px, qy - py
        length = math.hypot(dx, dy)
        return -dy / length * r * side, dx / length * r * side
    # Outer side: right of a->t and left of t->b as the y axis points down.
    o1 = offset(ax, ay, tx, ty, -1)
    o2 = offset(tx, ty, bx, by, -1)
    inner_x = tx - r * math.sqrt(2)  # the inner edges of the two 45-degree strokes meet here
    p = [(ax + o1[0], ay + o1[1]), (tx + o1[0], ty + o1[1]), (tx + o2[0], ty + o2[1]),
         (bx + o2[0], by + o2[1]), (bx - o2[0], by - o2[1]), (inner_x, ty),
         (ax - o1[0], ay - o1[1])]
    arc = f"A{num(r)} {num(r)} 0 0 1 "
    return (f"M{num(p[0][0])} {num(p[0][1])}L{num(p[1][0])} {num(p[1][1])}"
            f"{arc}{num(p[2][0])} {num(p[2][1])}L{num(p[3][0])} {num(p[3][1])}"
            f"{arc}{num(p[4][0])} {num(p[4][1])}L{num(p[5][0])} {num(p[5][1])}"
            f"L{num(p[6][0])} {num(p[6][1])}{arc}{num(p[0][0])} {num(p[0][1])}Z")


def hex_colour(rgb):
    return "#" + "".join(f"{c:02x}" for c in rgb)


def app_icon_svg():
    """The brand mark in full colour, on the same 24-unit square as the PNGs."""
    return svg(128,
               f'  <path fill="{hex_colour(AMBER)}" d="{rounded_rect_path(0, 0, 24, 24, 7)}"/>\n'
               f'  <path fill="{hex_colour(INK)}" d="{chevron_outline_path(7, 8.5, 10.5, 12, 7, 15.5, 1.1)}'
               f'{rounded_rect_path(12.5, 14, 17.5, 16.2, 1.1)}"/>\n')


def app_icon_symbolic_svg():
    """One colour: the tile with the mark cut out (even-odd), drawn at 16 pixels."""
    return svg(16,
               f'  <path fill="#2e3436" fill-rule="evenodd" d="{rounded_rect_path(0, 0, 24, 24, 7)}'
               f'{chevron_outline_path(7, 8.5, 10.5, 12, 7, 15.5, 1.1)}'
               f'{rounded_rect_path(12.5, 14, 17.5, 16.2, 1.1)}"/>\n')


def write_hicolor(out, app_pngs):
    theme = out / "hicolor"
    for px in APP_ICON_SIZES:
        folder = theme / f"{px}x{px}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{APP_ID}.png").write_bytes(app_pngs[px])
    for folder, name, text in (("scalable", f"{APP_ID}.svg", app_icon_svg()),
                               ("symbolic", f"{APP_ID}-symbolic.svg", app_icon_symbolic_svg())):
        (theme / folder / "apps").mkdir(parents=True, exist_ok=True)
        (theme / folder / "apps" / name).write_text(text)


def draw(out):
    (out / "tray").mkdir(parents=True, exist_ok=True)

    pngs = {px: png(px, app_icon(px)) for px in (16, 22, 24, 32, 48, 64, 128, 256, 512, 1024)}
    (out / "32x32.png").write_bytes(pngs[32])
    (out / "128x128.png").write_bytes(pngs[128])
    (out / "128x128@2x.png").write_bytes(pngs[256])
    (out / "icon.icns").write_bytes(icns(pngs))
    (out / "icon.ico").write_bytes(ico(pngs, (16, 24, 32, 48, 64, 128, 256)))
    (out / "window-icon.rgba").write_bytes(app_icon(32))
    write_hicolor(out, pngs)

    trays = {
        "prompt-dimmed": (TRAY_PROMPT, DIMMED_ALPHA),
        "prompt-solid": (TRAY_PROMPT, 255),
        "badge": (TRAY_BADGE, 255),
    }
    for name, (shape, opacity) in trays.items():
        (out / "tray" / f"{name}.png").write_bytes(png(64, tray_template(shape, opacity)))
        (out / "tray" / f"{name}-panel.png").write_bytes(png(64, tray_panel(shape, opacity)))


def check(here):
    """Draws into a scratch folder and lists every committed output that differs or is missing."""
    with tempfile.TemporaryDirectory() as scratch:
        drawn = Path(scratch)
        draw(drawn)
        stale = [str(f.relative_to(drawn)) for f in sorted(drawn.rglob("*"))
                 if f.is_file() and (not (here / f.relative_to(drawn)).is_file()
                                     or (here / f.relative_to(drawn)).read_bytes() != f.read_bytes())]
    for name in stale:
        print(f"icons/{name} is not what draw_icons.py draws; run it and commit its outputs")
    return 1 if stale else 0


def main():
    here = Path(__file__).resolve().parent
    if sys.argv[1:] == ["--check"]:
        return check(here)
    draw(Path(sys.argv[1]) if len(sys.argv) > 1 else here)
    return 0


if __name__ == "__main__":
    sys.exit(main())
