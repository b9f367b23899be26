#!/usr/bin/env python3
"""Draws docs/layout.svg: one 8M unit in the FE piece set and in the MGD2 image
file, and which half-block of one is which half-block of the other.

Usage: python3 docs/make-layout-svg.py [OUTPUT]

OUTPUT defaults to layout.svg beside this script; "-" writes to standard
output. Standard library only, and the output depends on nothing but this
file, so running it again reproduces the committed picture byte for byte.
"""

import os
import sys

WIDTH = 1060
HEIGHT = 664

CELL = 34  # one half-block of 8,192 bytes
HEADER = 44  # the 512-byte piece header (not to scale)
GAP = 30  # the "..." standing for the half-blocks left out
CELL_H = 34

FE_Y = 126
MGD2_Y = 352
# The left edges of the two rows. The MGD2 row lies further right than the FE
# row, so that its heading, above it on the left, is clear of the lines that
# join the rows.
FE_LEFT = 140
MGD2_LEFT = 300

SANS = "DejaVu Sans, Verdana, Arial, sans-serif"
MONO = "DejaVu Sans Mono, Consolas, Menlo, monospace"

COLOURS = {
    # half h of a block, 0 or 1 as in the formulas: (fill, stroke)
    0: ("#a9c8ea", "#2f5f8f"),
    1: ("#f7c998", "#b0601a"),
    "header": ("#d4d0cc", "#6f6a66"),
}

# The blocks drawn in each piece; the rest of each piece is shown as "...".
PIECE_BLOCKS = [[0, 1, 2, None, 31], [32, 33, 34, None, 63]]
# The blocks drawn in each half of the MGD2 image file.
UNIT_BLOCKS = [0, 1, 2, None, 31, 32, 33, 34, None, 63]


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Svg:
    def __init__(self):
        self.parts = []

    def add(self, line):
        self.parts.append(line)

    def rect(self, x, y, w, h, fill, stroke, width=1):
        self.add(
            f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}" '
            f'stroke="{stroke}" stroke-width="{width}"/>'
        )

    def text(self, x, y, content, size=12, anchor="start", weight="normal", family=SANS,
             fill="#222222"):
        attrs = f'x="{x}" y="{y}" font-family="{family}" font-size="{size}" fill="{fill}"'
        if anchor != "start":
            attrs += f' text-anchor="{anchor}"'
        if weight != "normal":
            attrs += f' font-weight="{weight}"'
        self.add(f"<text {attrs}>{esc(content)}</text>")

    def line(self, x1, y1, x2, y2, stroke, width=1.2, dash=None, opacity=None):
        attrs = f'x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{stroke}" stroke-width="{width}"'
        if dash:
            attrs += f' stroke-dasharray="{dash}"'
        if opacity:
            attrs += f' stroke-opacity="{opacity}"'
        self.add(f"<line {attrs}/>")

    def half_block(self, x, y, block, half):
        fill, stroke = COLOURS[half]
        self.rect(x, y, CELL, CELL_H, fill, stroke)
        self.text(x + CELL // 2, y + 21, f"{block}.{half}", size=10, anchor="middle", family=MONO)

    def ellipsis(self, x, y):
        self.text(x + GAP // 2, y + 21, "\u2026", size=14, anchor="middle")

    def brace(self, x1, x2, y, label, size=12):
        """A bracket over the range x1..x2 with its label above."""
        self.add(
            f'<path d="M {x1} {y + 6} V {y} H {x2} V {y + 6}" fill="none" stroke="#555555" '
            f'stroke-width="1"/>'
        )
        self.text((x1 + x2) // 2, y - 6, label, size=size, anchor="middle")

    def under(self, x1, x2, y, label, size=11):
        """A bracket under the range x1..x2 with its label below."""
        self.add(
            f'<path d="M {x1} {y - 6} V {y} H {x2} V {y - 6}" fill="none" stroke="#555555" '
            f'stroke-width="1"/>'
        )
        self.text((x1 + x2) // 2, y + 15, label, size=size, anchor="middle")

    def arrow(self, x, y1, y2, label, left=False):
        """A vertical arrow from y1 to y2 with a label beside it."""
        head = 8 if y2 > y1 else -8
        self.line(x, y1, x, y2 - head, "#444444", width=2)
        self.add(
            f'<path d="M {x - 6} {y2 - head} L {x} {y2} L {x + 6} {y2 - head} Z" fill="#444444"/>'
        )
        if left:
            self.text(x - 10, (y1 + y2) // 2 + 4, label, size=12, weight="bold", family=MONO,
                      anchor="end")
        else:
            self.text(x + 10, (y1 + y2) // 2 + 4, label, size=12, weight="bold", family=MONO)


def piece_width(blocks):
    return HEADER + sum(GAP if b is None else 2 * CELL for b in blocks)


def draw_fe(svg, left):
    """The two pieces of unit 0. Returns the centre x of every half-block drawn,
    keyed by (block, half)."""
    centres = {}
    x = left
    for number, blocks in enumerate(PIECE_BLOCKS, start=1):
        start = x
        fill, stroke = COLOURS["header"]
        svg.rect(x, FE_Y, HEADER, CELL_H, fill, stroke)
        svg.text(x + HEADER // 2, FE_Y + 15, "header", size=9, anchor="middle")
        svg.text(x + HEADER // 2, FE_Y + 27, "512", size=9, anchor="middle")
        x += HEADER
        for block in blocks:
            if block is None:
                svg.ellipsis(x, FE_Y)
                x += GAP
                continue
            for half in (0, 1):
                svg.half_block(x, FE_Y, block, half)
                centres[(block, half)] = x + CELL // 2
                x += CELL
        first, last = blocks[0], blocks[-1]
        svg.brace(start, x, FE_Y - 12,
                  f"thor.{number}, 524,800 bytes: header + blocks {first}\u2013{last}", size=11)
        x += 40
    return centres


def draw_mgd2(svg, left):
    """MGD2 image file A. Returns the centre x of every half-block drawn."""
    centres = {}
    x = left
    for half in (0, 1):
        start = x
        for block in UNIT_BLOCKS:
            if block is None:
                svg.ellipsis(x, MGD2_Y)
                x += GAP
                continue
            svg.half_block(x, MGD2_Y, block, half)
            centres[(block, half)] = x + CELL // 2
            x += CELL
        if half == 0:
            svg.under(start, x, MGD2_Y + CELL_H + 14,
                      "bytes 0 \u2013 524,287: half 0 of blocks 0\u201363", size=10)
            middle = x
        else:
            svg.under(start, x, MGD2_Y + CELL_H + 14,
                      "bytes 524,288 \u2013 1,048,575: half 1 of blocks 0\u201363", size=10)
    svg.line(middle, MGD2_Y - 6, middle, MGD2_Y + CELL_H + 6, "#333333", width=2)
    return centres, x


def build():
    svg = Svg()
    svg.add('<?xml version="1.0" encoding="UTF-8"?>')
    svg.add(
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
        f'viewBox="0 0 {WIDTH} {HEIGHT}">'
    )
    svg.add("<title>One 8M unit in the FE piece set and in the MGD2 image file</title>")
    svg.add(
        "<desc>The FE pieces thor.1 and thor.2 each hold a 512-byte header and 32 blocks of "
        "16,384 bytes, every block its first half-block (half 0) followed by its second (half "
        "1). The MGD2 image file md24017A.038 holds the halves 0 of the 64 blocks, then their "
        "halves 1. Lines join each half-block to its place in the other layout.</desc>"
    )
    svg.rect(0, 0, WIDTH, HEIGHT, "#ffffff", "none", width=0)

    svg.text(WIDTH // 2, 30, "One 8M unit (8 Mbit, 1,048,576 bytes) in both layouts",
             size=18, anchor="middle", weight="bold")
    svg.text(40, 58, "FE piece set thor.1, thor.2 (interlaced)", size=13, weight="bold")
    svg.text(40, 76, "Each piece: a 512-byte header, then blocks k of 16,384 bytes, each block "
             "its first half (k.0) followed by its second half (k.1)", size=12)
    # Above its row, on the left, where no line passes.
    svg.text(40, MGD2_Y - 26, "MGD2 image file md24017A.038", size=13, weight="bold")
    svg.text(40, MGD2_Y - 9, "no header: all halves 0, then all halves 1", size=12)

    # The correspondence lines go first so that the cells are drawn over them.
    svg.add('<g id="correspondence">')
    placeholder = len(svg.parts)
    svg.add("</g>")

    fe = draw_fe(svg, FE_LEFT)
    mgd2, _ = draw_mgd2(svg, MGD2_LEFT)

    lines = []
    for (block, half), x_fe in sorted(fe.items()):
        x_mgd2 = mgd2[(block, half)]
        stroke = COLOURS[half][1]
        lines.append(
            f'<line x1="{x_fe}" y1="{FE_Y + CELL_H}" x2="{x_mgd2}" y2="{MGD2_Y}" '
            f'stroke="{stroke}" stroke-width="1.3" stroke-opacity="0.75"/>'
        )
    svg.parts[placeholder:placeholder] = lines

    # Which tool goes which way.
    svg.arrow(60, FE_Y + CELL_H + 20, MGD2_Y - 56, "varnok")
    svg.arrow(WIDTH - 60, MGD2_Y - 10, FE_Y + CELL_H + 20, "tildra", left=True)

    # Legend.
    y = MGD2_Y + CELL_H + 64
    for half, label in ((0, "half 0 of block k: its first half-block, 8,192 bytes (k.0)"),
                        (1, "half 1 of block k: its second half-block (k.1)")):
        fill, stroke = COLOURS[half]
        svg.rect(40, y - 12, 16, 16, fill, stroke)
        svg.text(64, y + 1, label, size=12)
        y += 22
    fill, stroke = COLOURS["header"]
    svg.rect(40, y - 12, 16, 16, fill, stroke)
    svg.text(64, y + 1, "piece header, 512 bytes (not to scale); varnok skips it unread", size=12)

    # The formulas.
    y += 40
    svg.text(40, y, "Byte b of half h (0 or 1) of block k (0\u201363) of 8M unit u "
             "(0 for file A, 1 for B, ...) lies at", size=12)
    formulas = [
        ("FE image data", "u \u00d7 1,048,576 + k \u00d7 16,384 + h \u00d7 8,192 + b",
         "(the payloads in piece order)"),
        ("MGD2 image data", "u \u00d7 1,048,576 + h \u00d7 524,288 + k \u00d7 8,192 + b",
         "(file letter A + u)"),
        ("tildra's pieces", "piece 2u + 1 + (k div 32), at byte 512 + (k mod 32) \u00d7 16,384"
         " + h \u00d7 8,192 + b", ""),
    ]
    for name, formula, note in formulas:
        y += 20
        svg.text(56, y, name, size=12)
        svg.text(182, y, formula, size=12, family=MONO)
        if note:
            svg.text(570, y, note, size=12)
    y += 26
    svg.text(40, y, "With varnok -n the pieces already hold MGD2 order: "
             "FE image data offset x is MGD2 offset x.", size=12)
    y += 20
    svg.text(40, y, "A 24 Mbit game is three units: thor.1 to thor.6 as tildra writes them, "
             "md24017A.038 to md24017C.038.", size=12)

    svg.add("</svg>")
    return "\n".join(svg.parts) + "\n"


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: make-layout-svg.py [OUTPUT]\n")
        return 2
    out = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                    "layout.svg")
    data = build().encode("utf-8")
    if out == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(out, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
