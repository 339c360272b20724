#!/usr/bin/env python3
"""A seeded corpus of XBM files in the layouts that real writers and hand edits produce.

    xbm_corpus.py SEED COUNT DIR

Writes DIR/NNN.xbm with, for each, DIR/NNN.pbm: the picture the file holds, as raw PBM with
clear padding bits. DIR/corpus.txt lists one line per file: its name, the layout's name and
which peers are expected to read it ("netpbm", "x11", both or "-"); the last are read by the
filter only. DIR/facts.txt lists, for each file, what xbmtool info must report besides the size:
its name, the identifier, the value width and the hotspot ("X,Y" or "-"). Used by
reader_differential.sh; the same seed always gives the same files.
"""
import os
import random
import sys


# What the writer of the file being made says about it beyond its pixels; writers change what
# differs from the defaults that main() sets.
FACTS = {}


def reverse8(v):
    return int("{:08b}".format(v)[::-1], 2)


class Picture:
    def __init__(self, rng, width, height):
        self.width, self.height = width, height
        row_bytes = (width + 7) // 8
        pad = row_bytes * 8 - width
        self.rows = []
        for _ in range(height):
            row = bytearray(rng.getrandbits(8) for _ in range(row_bytes))
            row[-1] &= (0xFF << pad) & 0xFF
            self.rows.append(bytes(row))

    def pbm(self):
        return b"P4\n%d %d\n" % (self.width, self.height) + b"".join(self.rows)

    def values(self, short):
        """The array's values, XBM order: leftmost pixel in bit 0; 16-bit rows padded whole."""
        out = []
        for row in self.rows:
            data = [reverse8(b) for b in row]
            if short:
                if len(data) % 2:
                    data.append(0)
                out += [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]
            else:
                out += data
        return out


def fmt(value, short, style):
    if style == "upper":
        return "0x%04X" % value if short else "0x%02X" % value
    if style == "decimal":
        return "%d" % value
    if style == "mixed":
        return random.choice(["%d" % value, "0x%x" % value, "0X%X" % value, "0%o" % value])
    return "0x%04x" % value if short else "0x%02x" % value


def join_lines(items, per_line, indent, sep, trailing):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(indent + sep.join(items[i:i + per_line]))
    text = (sep.rstrip() + "\n").join(lines)
    return text + (sep.rstrip() if trailing else "")


# Each layout: a function of (rng, picture, name) giving the text, and the peers that read it.
def x11_bitmap(rng, p, n):  # bitmap(1) and XWriteBitmapFile
    vals = [fmt(v, False, "") for v in p.values(False)]
    head = "#define %s_width %d\n#define %s_height %d\n" % (n, p.width, n, p.height)
    if rng.random() < 0.5:
        x, y = rng.randrange(p.width), rng.randrange(p.height)
        head += "#define %s_x_hot %d\n#define %s_y_hot %d\n" % (n, x, n, y)
        FACTS["hotspot"] = "%d,%d" % (x, y)
    return head + "static unsigned char %s_bits[] = {\n%s};\n" % (
        n, join_lines(vals, 12, "   ", ", ", False))


def x10_shorts(rng, p, n):
    vals = [fmt(v, True, rng.choice(["", "upper"])) for v in p.values(True)]
    kind = rng.choice(["short", "unsigned short"])
    FACTS["bits"] = 16
    return "#define %s_width %d\n#define %s_height %d\nstatic %s %s_bits[] = {\n%s};\n" % (
        n, p.width, n, p.height, kind, n, join_lines(vals, 8, "   ", ", ", False))


def netpbm(rng, p, n):  # pbmtoxbm: no blanks behind the commas
    short = rng.random() < 0.3
    FACTS["bits"] = 16 if short else 8
    vals = [fmt(v, short, "") for v in p.values(short)]
    kind = "short" if short else "char"
    return "#define %s_width %d\n#define %s_height %d\nstatic %s %s_bits[] = {\n%s};\n" % (
        n, p.width, n, p.height, kind, n, join_lines(vals, 11 if short else 15, " ", ",", False))


def imagemagick(rng, p, n):
    vals = [fmt(v, False, "upper") for v in p.values(False)]
    return "#define %s_width %d\n#define %s_height %d\nstatic char %s_bits[] = {\n%s\n  };\n" % (
        n, p.width, n, p.height, n, join_lines(vals, 12, "  ", ", ", True))


def gimp(rng, p, n):
    vals = [fmt(v, False, "") for v in p.values(False)]
    return ("#define %s_width %d\n#define %s_height %d\nstatic unsigned char %s_bits[] = {\n%s };\n"
            % (n, p.width, n, p.height, n, join_lines(vals, 12, "   ", ", ", False)))


def pillow(rng, p, n):
    vals = [fmt(v, False, "") for v in p.values(False)]
    FACTS["identifier"] = "im"
    return "#define im_width %d\n#define im_height %d\nstatic char im_bits[] = {\n%s\n};\n" % (
        p.width, p.height, join_lines(vals, 16, "", ",", False))


def crlf_tabs(rng, p, n):
    text = x11_bitmap(rng, p, n).replace(" ", "\t" if rng.random() < 0.5 else " ")
    return text.replace("\t=\t", " = ").replace("\n", "\r\n")


def one_line(rng, p, n):  # a whole array on one long line
    vals = [fmt(v, False, "") for v in p.values(False)]
    return "#define %s_width %d\n#define %s_height %d\nstatic char %s_bits[] = {%s};\n" % (
        n, p.width, n, p.height, n, rng.choice([",", ", "]).join(vals))


def comment_lines(rng, p, n):  # comments on lines of their own, long and with UTF-8
    vals = [fmt(v, False, "") for v in p.values(False)]
    lines = ["   " + ", ".join(vals[i:i + 8]) + "," for i in range(0, len(vals), 8)]
    out = []
    for line in lines:
        out.append(line)
        if rng.random() < 0.3:
            out.append(rng.choice(["/* row %d */" % len(out), "// \u00a9 J\u00f6rg, 1, 2",
                                   "/*" + "-" * rng.randrange(10, 400) + "*/"]))
    return ("/* \u00a9 2024 J\u00f6rg M\u00fcller\n * drawn by hand, 0x01, 0x02 */\n"
            "#define %s_width %d // pixels\n#define %s_height %d /* rows */\n"
            "static unsigned char %s_bits[] = {\n%s\n};\n" % (
                n, p.width, n, p.height, n, "\n".join(out)))


def comments_between(rng, p, n):  # comments between values, over lines and commas
    parts = []
    for v in p.values(False):
        parts.append(fmt(v, False, ""))
        r = rng.random()
        if r < 0.15:
            parts.append(rng.choice(["/* x */", "/* y, z */", "/* a,\n b, 0x77 */"]))
        elif r < 0.2:
            parts.append("// 0x55, 0x66\n")
    text = ""
    for part in parts:
        if part[0] in "/":
            text += " " + part + ("" if part.endswith("\n") else " ")
        else:
            text += part + ","
    return "#define %s_width %d\n#define %s_height %d\nstatic char %s_bits[] = {\n%s\n};\n" % (
        n, p.width, n, p.height, n, text)


def blank_runs(rng, p, n):  # runs of blank lines and blanks of 250 bytes and more
    vals = [fmt(v, False, "") for v in p.values(False)]
    body = ""
    for v in vals:
        body += v + ","
        if rng.random() < 0.1:
            body += rng.choice(["\n" * 300, " " * 400, "\n \t" * 120])
    return ("#define %s_width %d\n%s#define %s_height %d%s\n%s\nstatic char %s_bits[] = {\n%s};\n" % (
        n, p.width, "\n" * rng.randrange(250, 600), n, p.height, " " * rng.randrange(0, 400),
        " " * 300, n, body))


def hotspot_first(rng, p, n):
    vals = [fmt(v, False, "") for v in p.values(False)]
    x, y = rng.randrange(p.width), rng.randrange(p.height)
    FACTS["hotspot"] = "%d,%d" % (x, y)
    return ("#define %s_x_hot %d\n#define %s_y_hot %d\n#define %s_width %d\n#define %s_height %d\n"
            "static unsigned char %s_bits[] = {\n%s};\n" % (
                n, x, n, y, n, p.width, n, p.height, n, join_lines(vals, 12, "   ", ", ", False)))


def other_name(rng, p, n):  # the array's name differs from the defines'
    vals = [fmt(v, False, "") for v in p.values(False)]
    FACTS["identifier"] = "other"
    return "#define %s_width %d\n#define %s_height %d\nstatic unsigned char other_bits[] = {\n%s};\n" % (
        n, p.width, n, p.height, join_lines(vals, 12, "   ", ", ", False))


def extensions(rng, p, n):  # what only this reader takes: read for the same pixels
    short = rng.random() < 0.4
    FACTS["bits"] = 16 if short else 8
    vals = [fmt(v, short, rng.choice(["upper", "decimal", "mixed", ""])) for v in p.values(short)]
    kind = rng.choice(["short", "unsigned short"]) if short else rng.choice(
        ["const unsigned char", "char", "unsigned char"])
    bom = "\ufeff" if rng.random() < 0.3 else ""
    define = rng.choice(["#define", "# define", "#  define"])
    first = vals[:3]
    rest = vals[3:]
    body = "{ " + ", ".join(first) + ("," if rest else "") + "\n" + join_lines(rest, 10, "  ", ", ", True)
    return "%s%s %s_width %d\n%s %s_height %d\nstatic %s %s_bits[] = %s };\n" % (
        bom, define, n, p.width, define, n, p.height, kind, n, body)


def other_picture(rng, p):
    """A picture of another size, for the second array of a file that holds two."""
    return Picture(rng, rng.randrange(1, 40), rng.randrange(1, 12))


def array_text(name, picture, kind="static unsigned char"):
    vals = [fmt(v, False, "") for v in picture.values(False)]
    return "%s %s[] = {\n%s};\n" % (kind, name, join_lines(vals, 12, "   ", ", ", False))


def size_defines(name, picture):
    return "#define %s_width %d\n#define %s_height %d\n" % (name, picture.width, name, picture.height)


def other_sizes(rng, p, n):  # defines of another picture's size or of a border among the array's own
    extra = rng.choice(["border", "line", n + "_mask", "frame", "big" + n])
    other = other_picture(rng, p)
    own = size_defines(n, p)
    theirs = size_defines(extra, other) if rng.random() < 0.6 else "#define %s_width %d\n" % (
        extra, other.width)
    if rng.random() < 0.5:
        head = own + theirs
    else:
        # The first define names the picture, so another define of the array's name leads.
        head = "#define %s_depth 1\n" % n + theirs + own
    return head + array_text(n + "_bits", p)


def cursor_mask(rng, p, n):  # a cursor and its mask in one file, either one's defines first
    mask = Picture(rng, p.width, p.height) if rng.random() < 0.5 else other_picture(rng, p)
    x, y = rng.randrange(p.width), rng.randrange(p.height)
    hot = "#define %s_x_hot %d\n#define %s_y_hot %d\n" % (n, x, n, y)
    FACTS["hotspot"] = "%d,%d" % (x, y)
    # The picture is the array of the first define's name, here always the cursor's own.
    first = size_defines(n, p) + hot
    second = size_defines(n + "_mask", mask)
    arrays = [array_text(n + "_bits", p), array_text(n + "_mask_bits", mask)]
    if rng.random() < 0.5:
        arrays.reverse()
    return first + second + "".join(arrays)


def prefix_names(rng, p, n):  # identifiers that hold the array's name inside a longer one
    decoy = other_picture(rng, p)
    before = rng.choice(["big" + n + "_bits", n + "_bits_old", "my" + n + "_bits"])
    text = size_defines(n, p)
    if rng.random() < 0.5:
        text += "extern unsigned char %s_bits[];\n" % n
    text += array_text(before, decoy, rng.choice(["static unsigned char", "static char"]))
    return text + array_text(n + "_bits", p)


def second_picture(rng, p, n):  # an array of another name, and a second picture behind it
    other = other_picture(rng, p)
    name = rng.choice(["image", "data_bits", "glyph"])
    FACTS["identifier"] = name.replace("_bits", "")
    return (size_defines(n, p) + array_text(name, p) + size_defines("second", other) +
            array_text("second_bits", other))


def spliced_comments(rng, p, n):  # "//" comments that a backslash carries over the next line
    vals = [fmt(v, False, "") for v in p.values(False)]
    junk = lambda: ", ".join("0x%02x" % rng.randrange(256) for _ in range(rng.randrange(1, 4))) + ","
    eol = rng.choice(["\n", "\r\n"])
    body = ""
    for v in vals:
        body += "  " + v + ","
        if rng.random() < 0.2:
            body += " // " + rng.choice(["note", "row", "0x55,"]) + rng.choice(["\\", "\\ ", " \\\t"])
            body += eol + junk()
        body += eol
    head = size_defines(n, p).replace("\n", eol)
    if rng.random() < 0.5:
        head += "// was %d x %d \\%s#define %s_height %d%s" % (p.width + 1, p.height + 1, eol, n,
                                                              p.height + 1, eol)
    return head + "static unsigned char %s_bits[] = {%s%s};%s" % (n, eol, body, eol)


def embedded_types(rng, p, n):  # what toolkits and embedded code write: typedefs, PROGMEM, splits
    short = rng.random() < 0.35
    FACTS["bits"] = 16 if short else 8
    vals = [fmt(v, short, rng.choice(["", "upper"])) for v in p.values(short)]
    if rng.random() < 0.3:
        vals = ["(%s)" % v for v in vals]
    if short:
        kind = rng.choice(["uint16_t", "u16", "guint16", "WORD", "const uint16_t", "static const guint16"])
    else:
        kind = rng.choice(["uint8_t", "u8", "guint8", "BYTE", "uint8", "const uint8_t",
                           "static const unsigned char", "static const guint8"])
    after = rng.choice(["", " PROGMEM", " U8X8_PROGMEM", " __attribute__((aligned(4)))"])
    split = rng.choice([" ", "\n", "\n  "])
    blank = rng.choice([" ", "\f", "\v", "\t"])
    size = rng.choice(["%d", "(%d)"])
    head = ("#define %s_width " + size + "\n#define %s_height " + size + "\n") % (
        n, p.width, n, p.height)
    return (head + "\f\n" + kind + split + "%s_bits[]%s = {\n%s};\n" % (
        n, after, join_lines(vals, 10, blank, "," + blank, False)))


def sum_of(rng, number):
    """A C integer constant expression that means number."""
    a = rng.randrange(0, number + 1)
    forms = ["(%d + %d)" % (a, number - a), "%d+%d" % (a, number - a), "(%d)" % number,
             "0b" + bin(number)[2:], "%du" % number, "(%d * 1)" % number, "%d<<0" % number]
    if number % 2 == 0 and number:
        forms += ["(%d * 2)" % (number // 2), "%d<<1" % (number // 2), "(2*%d)" % (number // 2)]
    return rng.choice(forms)


def value_expression(rng, value):
    """A value of the array as an expression: an or of its bits, a sum, a binary literal."""
    bits = [1 << k for k in range(8) if value >> k & 1]
    form = rng.random()
    if form < 0.3 and bits:
        return " | ".join("0x%02x" % b for b in bits)
    if form < 0.5 and bits:
        return "|".join("(1<<%d)" % (b.bit_length() - 1) for b in bits)
    if form < 0.7:
        return "0b" + format(value, "08b")
    if form < 0.85 and bits:
        return " + ".join("0x%02x" % b for b in bits)
    return "0x%02x" % value


def c_expressions(rng, p, n):  # sizes, hotspots and values as C expressions, over the file's macros
    vals = [value_expression(rng, v) for v in p.values(False)]
    x, y = rng.randrange(p.width), rng.randrange(p.height)
    FACTS["hotspot"] = "%d,%d" % (x, y)
    if rng.random() < 0.5:
        head = "#define %s_width %s\n#define %s_height %s\n" % (n, sum_of(rng, p.width), n, sum_of(rng, p.height))
    else:
        head = ("#define COLS %d\n#define ROWS (COLS - %d)\n#define %s_width COLS\n#define %s_height ROWS\n"
                % (p.width, p.width - p.height, n, n))
    head += "#define %s_x_hot %s\n#define %s_y_hot %s\n" % (n, sum_of(rng, x), n, sum_of(rng, y))
    return head + "static unsigned char %s_bits[] = {\n%s};\n" % (n, join_lines(vals, 6, "   ", ", ", False))


def conditionals(rng, p, n):  # an old picture under #if 0, sizes under #ifndef, nesting
    vals = [fmt(v, False, "") for v in p.values(False)]
    old = other_picture(rng, p)
    sizes = size_defines(n, p)
    choice = rng.randrange(3)
    if choice == 0:
        head = "#ifndef %s_SIZE\n%s#else\n%s#endif\n" % (n.upper(), sizes, size_defines(n, old))
    elif choice == 1:
        head = "#if defined(__GNUC__) || 0\n%s#elif 1\n#if 2 > 1\n%s#endif\n#else\n#endif\n" % (
            size_defines(n, old), sizes)
    else:
        head = "#define VERSION 2\n#if VERSION == 1\n%s#else\n%s#endif /* VERSION */\n" % (
            size_defines(n, old), sizes)
    old_array = "#if 0\n" + array_text(n + "_bits", old) + "#else\n"
    return head + old_array + "static unsigned char %s_bits[] = {\n%s};\n#endif\n" % (
        n, join_lines(vals, 12, "   ", ", ", False))


def strings(rng, p, n):  # UTF-8 and Latin-1 in strings and character constants around the defines
    vals = [fmt(v, False, "") for v in p.values(False)]
    title = rng.choice(["Temp\u00e9rature", "\u00a9 J\u00f6rg", "\u65e5\u672c", "na\u00efve /* no comment */"])
    return ('const char *%s_title = "%s";\n#define %s_width %d\nstatic const char %s_mark = \'\u00e9\';\n'
            '#define %s_height %d\nstatic unsigned char %s_bits[] = {\n%s};\n' % (
                n, title, n, p.width, n, n, p.height, n, join_lines(vals, 12, "   ", ", ", False)))


# name, writer, the peers whose reading of it is checked
LAYOUTS = [
    ("x11-bitmap", x11_bitmap, "netpbm x11"),
    ("x10-shorts", x10_shorts, "netpbm x11"),
    ("netpbm", netpbm, "netpbm x11"),
    ("imagemagick", imagemagick, "netpbm x11"),
    ("gimp", gimp, "netpbm x11"),
    ("pillow", pillow, "netpbm x11"),
    ("crlf-tabs", crlf_tabs, "netpbm x11"),
    ("one-line", one_line, "netpbm x11"),
    ("comment-lines", comment_lines, "netpbm x11"),
    ("comments-between", comments_between, "netpbm x11"),
    ("blank-runs", blank_runs, "netpbm x11"),
    ("hotspot-first", hotspot_first, "netpbm x11"),
    ("other-name", other_name, "netpbm x11"),
    ("extensions", extensions, "-"),
    ("other-sizes", other_sizes, "-"),
    ("cursor-mask", cursor_mask, "-"),
    ("prefix-names", prefix_names, "-"),
    ("second-picture", second_picture, "netpbm x11"),
    ("spliced-comments", spliced_comments, "-"),
    ("embedded-types", embedded_types, "-"),
    ("c-expressions", c_expressions, "-"),
    ("conditionals", conditionals, "-"),
    ("strings", strings, "-"),
]


def main():
    seed, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    random.seed(seed)  # fmt's "mixed" style
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "corpus.txt"), "w") as listing, \
            open(os.path.join(out, "facts.txt"), "w") as facts:
        for i in range(count):
            layout, writer, peers = LAYOUTS[i % len(LAYOUTS)]
            # Mostly small pictures; some wide enough for rows over several lines.
            width = rng.choice([rng.randrange(1, 40), rng.randrange(40, 400)])
            height = rng.randrange(1, 12)
            picture = Picture(rng, width, height)
            name = rng.choice(["pic", "a", "my_icon", "x_y_z", "Cursor1"])
            FACTS.clear()
            FACTS.update(identifier=name, bits=8, hotspot="-")
            text = writer(rng, picture, name)
            base = "%03d" % i
            with open(os.path.join(out, base + ".xbm"), "wb") as f:
                f.write(text.encode("utf-8"))
            with open(os.path.join(out, base + ".pbm"), "wb") as f:
                f.write(picture.pbm())
            listing.write("%s %s %s\n" % (base, layout, peers.replace(" ", ",")))
            facts.write("%s %s %d %s\n" % (base, FACTS["identifier"], FACTS["bits"], FACTS["hotspot"]))


if __name__ == "__main__":
    main()
