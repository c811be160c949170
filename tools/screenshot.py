#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a tmux pane captured with escape sequences (capture-pane -e -p) into
a PNG picture, one character cell at a time, with ImageMagick."""
import re
import subprocess
import sys
import tempfile

PALETTE = {  # ANSI colour numbers as a terminal in PC order shows them
    0: "#000000", 1: "#AA0000", 2: "#00AA00", 3: "#AA5500", 4: "#0000AA", 5: "#AA00AA", 6: "#00AAAA", 7: "#AAAAAA",
    8: "#555555", 9: "#FF5555", 10: "#55FF55", 11: "#FFFF55", 12: "#5555FF", 13: "#FF55FF", 14: "#55FFFF", 15: "#FFFFFF",
}
CELL_W, CELL_H, FONT_SIZE = 10, 20, 16


def cells(lines):
    fg, bg = 7, 0
    for row, line in enumerate(lines):
        column = 0
        for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
            if token.startswith("\x1b["):
                codes = [int(c) for c in token[2:-1].split(";") if c] or [0]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0: fg, bg = 7, 0
                    elif 30 <= c <= 37: fg = c - 30
                    elif 90 <= c <= 97: fg = c - 90 + 8
                    elif 40 <= c <= 47: bg = c - 40
                    elif 100 <= c <= 107: bg = c - 100 + 8
                    elif c == 39: fg = 7
                    elif c == 49: bg = 0
                    elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                        value = "#%02X%02X%02X" % tuple(codes[i + 2:i + 5])
                        if c == 38: fg = value
                        else: bg = value
                        i += 4
                    i += 1
                continue
            yield row, column, token, fg, bg
            column += 1


def colour(value):
    return value if isinstance(value, str) else PALETTE[value]


def main(source, target, rows=25, columns=80):
    lines = open(source, encoding="utf-8", errors="replace").read().split("\n")[:rows]
    width, height = columns * CELL_W, rows * CELL_H
    draw = ["viewbox 0 0 %d %d" % (width, height), "fill black rectangle 0,0 %d,%d" % (width, height),
            "font-size %d" % FONT_SIZE, "font DejaVu-Sans-Mono"]
    for row, column, char, fg, bg in cells(lines):
        x, y = column * CELL_W, row * CELL_H
        draw.append("fill '%s' rectangle %d,%d %d,%d" % (colour(bg), x, y, x + CELL_W - 1, y + CELL_H - 1))
        if char.strip():
            escaped = char.replace("\\", "\\\\").replace("'", "\\'")
            draw.append("fill '%s' text %d,%d '%s'" % (colour(fg), x, y + FONT_SIZE, escaped))
    with tempfile.NamedTemporaryFile("w", suffix=".mvg", delete=False) as mvg:
        mvg.write("\n".join(draw))
    subprocess.run(["/usr/bin/convert", "mvg:" + mvg.name, target], check=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
