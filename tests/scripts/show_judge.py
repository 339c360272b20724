"""Judges what `xbmtool show` drew against the picture it drew, by the share of black per cell.

    python3 show_judge.py braille|ascii PICTURE.pbm SHOWN.txt [COLUMNS]

PICTURE is the picture as shown (plain or raw PBM); SHOWN is show's output, the note under a
shrunk picture included; COLUMNS, when given, the width it had to fit, by the smallest whole
factor that fits it. Braille: each cell has as many dots as its share of black calls for
(rounded half up, of the dots that cover pixels), every dot over black alone set and every dot
over white alone clear, so that at 1:1 the dots are the pixels. ASCII: each character is the
shade of its cell's share of black. Prints the shares of black of picture and drawing."""
import re
import sys

SHADES = " .:-=+*#%@"
# Dot (column, row) of each bit of a braille character, as Unicode numbers the dots.
BITS = {0x01: (0, 0), 0x02: (0, 1), 0x04: (0, 2), 0x40: (0, 3),
        0x08: (1, 0), 0x10: (1, 1), 0x20: (1, 2), 0x80: (1, 3)}


def read_pbm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    magic, width, height = fields[0], int(fields[1]), int(fields[2])
    if magic == b"P4":
        at += 1
        row_bytes = (width + 7) // 8
        return width, height, [[(data[at + y * row_bytes + x // 8] >> (7 - x % 8)) & 1
                                for x in range(width)] for y in range(height)]
    bits = [int(c) for c in data[at:].decode() if c in "01"]
    return width, height, [bits[y * width:(y + 1) * width] for y in range(height)]


def rounded(steps, part, whole):
    return (2 * steps * part + whole) // (2 * whole)


def main():
    mode, picture, shown = sys.argv[1:4]
    columns = int(sys.argv[4]) if len(sys.argv) > 4 else None
    width, height, pixels = read_pbm(picture)
    lines = open(shown, encoding="utf-8").read().replace("\r", "").split("\n")
    assert lines[-1] == "", "the drawing ends with a line end"
    lines.pop()
    scale = 1
    note = re.fullmatch(r"\((\d+) x (\d+) pixels shrunk 1:(\d+) to fit \d+ columns\)", lines[-1])
    if note:
        assert (int(note[1]), int(note[2])) == (width, height), ("have note", lines[-1])
        scale = int(note[3])
        lines.pop()
    dots_x, dots_y = (2, 4) if mode == "braille" else (1, 1)
    dot_w, dot_h = scale, scale if mode == "braille" else 2 * scale
    cell_w, cell_h = dots_x * dot_w, dots_y * dot_h
    want_lines = (height + cell_h - 1) // cell_h
    want_cells = (width + cell_w - 1) // cell_w
    assert len(lines) == want_lines, ("have lines", len(lines), "want", want_lines)
    if columns is not None:
        assert want_cells <= columns, ("have", want_cells, "cells in", columns, "columns")
        narrower = (width + (scale - 1) * dots_x - 1) // ((scale - 1) * dots_x) if scale > 1 else 0
        assert narrower <= 0 or narrower > columns, ("1:%d would fit too" % (scale - 1))
    total_black = sum(map(sum, pixels))
    drawn = []  # per cell: (inked dots, dots)
    for line_index, line in enumerate(lines):
        assert len(line) <= want_cells, ("line", line_index, "has", len(line), "cells")
        line = line + (chr(0x2800) if mode == "braille" else " ") * (want_cells - len(line))
        for cell_index, char in enumerate(line):
            x0, y0 = cell_index * cell_w, line_index * cell_h
            if mode == "ascii":
                assert char in SHADES, ("have", repr(char))
                cell = [pixels[y][x] for y in range(y0, min(y0 + cell_h, height))
                        for x in range(x0, min(x0 + cell_w, width))]
                want = SHADES[rounded(len(SHADES) - 1, sum(cell), len(cell))]
                assert char == want, ("cell", cell_index, line_index, "have", char, "want", want)
                drawn.append((SHADES.index(char), len(SHADES) - 1))
                continue
            code = ord(char) - 0x2800
            assert 0 <= code < 256, ("have", repr(char))
            black = covered = dots = inked = 0
            for bit, (i, j) in BITS.items():
                dx, dy = x0 + i * dot_w, y0 + j * dot_h
                dot = [pixels[y][x] for y in range(dy, min(dy + dot_h, height))
                       for x in range(dx, min(dx + dot_w, width))]
                is_set = bool(code & bit)
                if not dot:
                    assert not is_set, ("cell", cell_index, line_index, "inks a dot off the picture")
                    continue
                dots += 1
                inked += is_set
                black += sum(dot)
                covered += len(dot)
                if sum(dot) == len(dot):
                    assert is_set, ("cell", cell_index, line_index, "leaves a black dot clear")
                if sum(dot) == 0:
                    assert not is_set, ("cell", cell_index, line_index, "inks a white dot")
            want = rounded(dots, black, covered)
            assert inked == want, ("cell", cell_index, line_index, "have", inked, "dots, want",
                                   want, "of", dots, "for", black, "of", covered, "black")
            drawn.append((inked, dots))
    print("%.4f %.4f" % (total_black / (width * height),
                         sum(i for i, _ in drawn) / sum(d for _, d in drawn)))


main()
