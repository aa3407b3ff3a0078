#!/usr/bin/python3
"""Cuts the static "Inter 18pt" fonts in fonts/ from Inter's variable fonts.

The build uses the committed .ttf files; run this only to make them again.

    mkdir /tmp/inter && cd /tmp/inter && npm pack inter-ui@4.1.1 && tar xzf inter-ui-4.1.1.tgz
    /usr/bin/python3 chat/ChatResources/make-fonts.py /tmp/inter/package

Needs: python3-fonttools and python3-brotli (Debian), npm for the source package
(inter-ui 4.1.1, SIL Open Font License 1.1; its LICENSE.txt is fonts/OFL.txt).

Each font is the variable font pinned at the 18-point optical size and one weight,
renamed to the family "Inter 18pt" with consistent family, style, full and
PostScript names, weight class and style bits. It also holds the directional
isolate marks U+2066-U+2069, drawn as the zero-width space: the window sets names
apart between them, and a font that lacks them lets the toolkit take them from a
fallback font whose ascent and descent then enter the line.
"""

import sys
from pathlib import Path

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

FAMILY = "Inter 18pt"
POSTSCRIPT_FAMILY = "Inter18pt"
OPTICAL_SIZE = 18

# (file style, source font, weight, italic)
STYLES = [
    ("Regular", "InterVariable.woff2", 400, False),
    ("Bold", "InterVariable.woff2", 700, False),
    ("Italic", "InterVariable-Italic.woff2", 400, True),
    ("Black", "InterVariable.woff2", 900, False),
]

# Name records copied from the source font unchanged.
KEPT_NAME_IDS = (0, 7, 8, 9, 11, 12, 13, 14)

FS_ITALIC, FS_BOLD, FS_REGULAR = 1 << 0, 1 << 5, 1 << 6
MAC_BOLD, MAC_ITALIC = 1 << 0, 1 << 1

ISOLATE_MARKS = range(0x2066, 0x206A)  # LRI, RLI, FSI, PDI
ZERO_WIDTH_SPACE = 0x200B


def rename(font, style, weight, italic):
    """Replaces the name table with the records of one static style.

    Regular, Bold and Italic are members of the four-style family "Inter 18pt";
    Black is its own legacy family "Inter 18pt Black" with the typographic family
    "Inter 18pt" and style "Black", as static font families do.
    """
    name = font["name"]
    source = {record.nameID: record.toUnicode() for record in name.names
              if record.platformID == 3 and record.nameID in KEPT_NAME_IDS}
    version = font["head"].fontRevision
    postscript = f"{POSTSCRIPT_FAMILY}-{style}"
    records = dict(source)
    if style in ("Regular", "Bold", "Italic"):
        records[1] = FAMILY
        records[2] = style
    else:
        records[1] = f"{FAMILY} {style}"
        records[2] = "Regular"
        records[16] = FAMILY
        records[17] = style
    records[3] = f"{version:.3f};RSMS;{postscript}"
    records[4] = FAMILY if style == "Regular" else f"{FAMILY} {style}"
    records[5] = f"Version {version:.3f}"
    records[6] = postscript

    name.names = []
    for name_id, text in sorted(records.items()):
        name.setName(text, name_id, 3, 1, 0x409)

    os2 = font["OS/2"]
    os2.usWeightClass = weight
    selection = os2.fsSelection & ~(FS_ITALIC | FS_BOLD | FS_REGULAR)
    mac_style = 0
    if italic:
        selection |= FS_ITALIC
        mac_style |= MAC_ITALIC
    if style == "Bold":
        selection |= FS_BOLD
        mac_style |= MAC_BOLD
    if style in ("Regular", "Black"):
        selection |= FS_REGULAR
    os2.fsSelection = selection
    font["head"].macStyle = mac_style


def hold_isolate_marks(font):
    """Maps the isolate marks to the zero-width space's empty glyph."""
    glyph = font.getBestCmap()[ZERO_WIDTH_SPACE]
    for table in font["cmap"].tables:
        if table.isUnicode():
            for mark in ISOLATE_MARKS:
                table.cmap.setdefault(mark, glyph)


def cut(source_dir, output_dir, style, source, weight, italic):
    variable = TTFont(source_dir / source)
    font = instancer.instantiateVariableFont(
        variable, {"opsz": OPTICAL_SIZE, "wght": weight})
    font.flavor = None  # plain TrueType, not WOFF2
    # The style attributes name the variable font's axis values by name records
    # that the static font no longer has.
    if "STAT" in font:
        del font["STAT"]
    rename(font, style, weight, italic)
    hold_isolate_marks(font)
    target = output_dir / f"Inter_18pt-{style}.ttf"
    font.save(target)
    print(f"{target}: {font['name'].getDebugName(4)}")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-fonts.py <unpacked inter-ui package folder>")
    source_dir = Path(sys.argv[1]) / "variable"
    output_dir = Path(__file__).resolve().parent / "fonts"
    output_dir.mkdir(exist_ok=True)
    for style, source, weight, italic in STYLES:
        cut(source_dir, output_dir, style, source, weight, italic)


if __name__ == "__main__":
    main()
