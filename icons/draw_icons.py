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


# Tray icons for Linux panels, which show an image as it is, on a light or a dark bar. Each state
# differs by shape as well as by tint: "offline" is the chevron alone, dimmed; "online" the whole
# prompt, white inside a dark edge; "sessions" an amber tile carrying the prompt in ink. They are
# drawn for 16, 22 and 24 pixels so their edges fall on whole pixels and the chevron keeps clear
# of the bar; 32 and 48 are the 16 and 24 drawings doubled, and the scalable ones are the 24.
# Shapes are records, so the pixels and the SVG paths come from the same numbers.

class Chevron:
    """A right-pointing chevron stroked 2r wide with round ends, from a through tip to b."""
    def __init__(self, left, top, point_x, bottom, r):
        mid = (top + bottom) / 2
        self.a, self.tip, self.b, self.r = (left + r, top + r), (point_x - r, mid), (left + r, bottom - r), r

    def scaled(self, k):
        c = Chevron.__new__(Chevron)
        c.a, c.tip, c.b, c.r = [(x * k, y * k) for x, y in (self.a, self.tip, self.b)] + [self.r * k]
        return c

    def distance(self, grow=0.0):
        r = self.r + grow
        return union(capsule(*self.a, *self.tip, r), capsule(*self.tip, *self.b, r))

    def path(self, grow=0.0):
        return chevron_outline_path(*self.a, *self.tip, *self.b, self.r + grow)


class Box:
    """A rounded rectangle: the cursor bar or the tile."""
    def __init__(self, x0, y0, x1, y1, r):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r

    def scaled(self, k):
        return Box(self.x0 * k, self.y0 * k, self.x1 * k, self.y1 * k, self.r * k)

    def distance(self, grow=0.0):
        return rounded_rect(self.x0 - grow, self.y0 - grow, self.x1 + grow, self.y1 + grow,
                            max(self.r + grow, 0.0))

    def path(self, grow=0.0):
        return rounded_rect_path(self.x0 - grow, self.y0 - grow, self.x1 + grow, self.y1 + grow,
                                 max(self.r + grow, 0.0))


TRAY_STATES = ("offline", "online", "sessions")
TRAY_PANEL_SIZES = (16, 22, 24, 32, 48)
OFFLINE_OPACITY = 0.6
HALO = PANEL_OUTLINE

# Per drawn size: the glyph's chevron and bar (offline and online), and the tile's prompt.
TRAY_GEOMETRY = {
    16: {"chevron": Chevron(1.5, 2, 8, 12, 1.5), "bar": Box(9.5, 10, 15, 13, 1.5),
         "tile": Box(0, 0, 16, 16, 3.5),
         "tile_chevron": Chevron(3.5, 4, 8.5, 12, 1), "tile_bar": Box(9.5, 10, 13.5, 12, 1)},
    22: {"chevron": Chevron(3, 3, 12.5, 19, 1.5), "bar": Box(14, 16, 21, 19, 1.5),
         "tile": Box(0, 0, 22, 22, 5),
         "tile_chevron": Chevron(5.5, 6, 12, 16, 1.5), "tile_bar": Box(13, 13, 18.5, 16, 1.5)},
    24: {"chevron": Chevron(3, 4, 12.5, 20, 1.5), "bar": Box(14, 17, 22, 20, 1.5),
         "tile": Box(0, 0, 24, 24, 5.5),
         "tile_chevron": Chevron(5.5, 6, 13, 18, 1.5), "tile_bar": Box(14.5, 15, 20.5, 18, 1.5)},
}


def tray_geometry(size):
    base = {32: 16, 48: 24}.get(size, size)
    k = size / base
    return {name: shape.scaled(k) for name, shape in TRAY_GEOMETRY[base].items()}, k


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


def tray_glyph(size, state):
    """The chevron (and for "online" the bar) in white over a dark edge one unit wide around it,
    which keeps it visible on a light bar; "offline" at OFFLINE_OPACITY."""
    g, k = tray_geometry(size)
    parts = tray_glyph_parts(g, state)
    core = union(*(part.distance() for part in parts))
    edge = union(*(part.distance(k) for part in parts))
    opacity = OFFLINE_OPACITY if state == "offline" else 1.0

    def pixel(px, py):
        a = coverage(edge(px, py))
        if a == 0.0:
            return (0, 0, 0, 0)
        white = min(coverage(core(px, py)) / a, 1.0)
        rgb = [PANEL_FILL[i] * white + HALO[i] * (1 - white) for i in range(3)]
        return (*map(channel, rgb), channel(255 * a * opacity))
    return raster(size, pixel)


def tray_glyph_parts(g, state):
    return [g["chevron"], g["bar"]] if state == "online" else [g["chevron"]]


def tray_tile(size):
    """An amber tile with an ink edge one unit wide, carrying the prompt in ink."""
    g, k = tray_geometry(size)
    tile, inside = g["tile"].distance(), g["tile"].distance(-k)
    mark = union(g["tile_chevron"].distance(), g["tile_bar"].distance())

    def pixel(px, py):
        a = coverage(tile(px, py))
        if a == 0.0:
            return (0, 0, 0, 0)
        amber = min(coverage(inside(px, py)) / a, 1.0) * (1 - coverage(mark(px, py)))
        rgb = [AMBER[i] * amber + INK[i] * (1 - amber) for i in range(3)]
        return (*map(channel, rgb), channel(255 * a))
    return raster(size, pixel)


def tray_panel_png(size, state):
    return png(size, tray_tile(size) if state == "sessions" else tray_glyph(size, state))


def tray_panel_svg(state):
    g, _ = tray_geometry(24)
    if state == "sessions":
        body = (f'  <path fill="{hex_colour(INK)}" d="{g["tile"].path()}"/>\n'
                f'  <path fill="{hex_colour(AMBER)}" d="{g["tile"].path(-1)}"/>\n'
                f'  <path fill="{hex_colour(INK)}" d="{g["tile_chevron"].path()}{g["tile_bar"].path()}"/>\n')
        return svg(24, body)
    parts = tray_glyph_parts(g, state)
    edge = "".join(f'  <path fill="{hex_colour(HALO)}" d="{part.path(1)}"/>\n' for part in parts)
    fill = "".join(f'  <path fill="{hex_colour(PANEL_FILL)}" d="{part.path()}"/>\n' for part in parts)
    if state == "offline":
        return svg(24, f'  <g opacity="{OFFLINE_OPACITY}">\n{edge}{fill}  </g>\n')
    return svg(24, edge + fill)


def tray_symbolic_svg(state):
    """One colour on the 16-pixel grid, for panels that recolour icons to their own foreground."""
    g = TRAY_GEOMETRY[16]
    if state == "sessions":
        return svg(16, f'  <path fill="#2e3436" fill-rule="evenodd" d="{g["tile"].path()}'
                       f'{g["tile_chevron"].path()}{g["tile_bar"].path()}"/>\n', view=16)
    # Full strength: a panel that recolours draws partial opacity fainter still, so "offline"
    # is told by its shape alone here (the chevron without the bar).
    body = "".join(f'  <path fill="#2e3436" d="{part.path()}"/>\n' for part in tray_glyph_parts(g, state))
    return svg(16, body, view=16)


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

    def put(folder, name, data):
        (theme / folder).mkdir(parents=True, exist_ok=True)
        path = theme / folder / name
        path.write_bytes(data) if isinstance(data, bytes) else path.write_text(data)

    for px in APP_ICON_SIZES:
        put(f"{px}x{px}/apps", f"{APP_ID}.png", app_pngs[px])
    put("scalable/apps", f"{APP_ID}.svg", app_icon_svg())
    put("symbolic/apps", f"{APP_ID}-symbolic.svg", app_icon_symbolic_svg())
    # The tray's states; hicolor has no symbolic/status, so their symbolic forms sit in scalable/.
    for state in TRAY_STATES:
        name = f"{APP_ID}-{state}"
        for px in TRAY_PANEL_SIZES:
            put(f"{px}x{px}/status", f"{name}.png", tray_panel_png(px, state))
        put("scalable/status", f"{name}.svg", tray_panel_svg(state))
        put("scalable/status", f"{name}-symbolic.svg", tray_symbolic_svg(state))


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


def check(here):
    """Draws into a scratch folder and lists every committed output that differs or is missing."""
    with tempfile.TemporaryDirectory() as scratch:
        drawn = Path(scratch)
        draw(drawn)
        drawn_files = {str(f.relative_to(drawn)) for f in drawn.rglob("*") if f.is_file()}
        stale = [name for name in sorted(drawn_files)
                 if not (here / name).is_file() or (here / name).read_bytes() != (drawn / name).read_bytes()]
    left_over = sorted(str(f.relative_to(here)) for f in here.rglob("*")
                       if f.is_file() and f.name != Path(__file__).name and "__pycache__" not in f.parts
                       and str(f.relative_to(here)) not in drawn_files)
    for name in stale:
        print(f"icons/{name} is not what draw_icons.py draws; run it and commit its outputs")
    for name in left_over:
        print(f"icons/{name} is not drawn by draw_icons.py; remove it")
    return 1 if stale or left_over else 0


def main():
    here = Path(__file__).resolve().parent
    if sys.argv[1:] == ["--check"]:
        return check(here)
    draw(Path(sys.argv[1]) if len(sys.argv) > 1 else here)
    return 0


if __name__ == "__main__":
    sys.exit(main())
