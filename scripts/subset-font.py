#!/usr/bin/python3
"""Writes ui/fonts/recursive-latin.woff2: the interface font cut down to what the page uses.

The npm package ships the variable font with all five axes. The page varies only weight, MONO and
CASL, so slant and cursive are pinned at their defaults, and only Latin plus the punctuation the
page's texts use is kept. Run by hand after `npm ci` when the package changes; the build uses the
committed file. Needs Debian's python3-fonttools and python3-brotli.
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "node_modules", "@fontsource-variable", "recursive", "files",
                      "recursive-latin-full-normal.woff2")
TARGET = os.path.join(ROOT, "ui", "fonts", "recursive-latin.woff2")

# Basic Latin, Latin-1 Supplement, and the marks and symbols the page writes.
UNICODES = (
    list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)) + [
        0x2009,  # thin space
        0x2013, 0x2014,  # en and em dash
        0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,  # curly quotes
        0x2022, 0x2026,  # bullet, ellipsis
        0x2039, 0x203A,  # single guillemets
        0x20AC, 0x2122, 0x2212,  # euro, trade mark, minus
        0x2191, 0x2193,  # up and down arrows
    ])

# Kerning, ligatures and contextual forms by default, plus the figure forms the styles ask for.
FEATURES = ["tnum", "lnum", "case", "zero"]


def main():
    if not os.path.exists(SOURCE):
        sys.exit(f"{SOURCE} is missing: run `npm ci` first")
    font = TTFont(SOURCE)
    axes = {a.axisTag: a for a in font["fvar"].axes}
    for tag in ("wght", "MONO", "CASL"):
        if tag not in axes:
            sys.exit(f"the source font has no {tag} axis")
    pinned = {tag: axis.defaultValue for tag, axis in axes.items()
              if tag not in ("wght", "MONO", "CASL")}
    font = instancer.instantiateVariableFont(font, pinned, updateFontNames=False)

    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = list(options.layout_features) + FEATURES
    options.name_IDs = ["*"]  # the licence and copyright notices stay in the file
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=UNICODES)
    subsetter.subset(font)

    os.makedirs(os.path.dirname(TARGET), exist_ok=True)
    font.flavor = "woff2"
    font.recalcTimestamp = False  # the same source gives the same bytes
    font.save(TARGET)
    kept = {a.axisTag: (a.minValue, a.maxValue) for a in font["fvar"].axes}
    print(f"{TARGET}: {os.path.getsize(TARGET)} bytes, {len(font.getGlyphOrder())} glyphs, "
          f"axes {kept}")


if __name__ == "__main__":
    main()
