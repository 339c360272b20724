"""Grey and colour pictures of every encoding that the readers take, for the rendering checks.

  rendering_pictures.py DIR

Writes into DIR the same pixels in PGM and PPM (raw and plain, maxvals 7, 31, 255, 1000 with
values above it, 65535) and in PNG of every colour type and bit depth: grey of 1 to 16 bits,
grey with alpha, RGB, RGBA, palettes of 1 to 8 bits, with tRNS for grey, RGB and palettes,
interlaced (Adam7) or not. The PNG is written here, byte for byte, so that its encoding does not
depend on another program's choices. Prints the names written, one a line."""
import os
import struct
import sys
import zlib


def samples(width, height, maxval, channels, seed):
    """A smooth picture with some noise: a diagonal ramp per channel, offset per channel, with a
    small pseudo-random wobble, so that every threshold and dither cell meets many values."""
    state = seed * 2654435761 % 2**32
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            for c in range(channels):
                state = (state * 1103515245 + 12345) % 2**31
                wobble = (state >> 16) % 9 - 4
                ramp = (x * 3 + y * 2 + c * 11) / (width * 3 + height * 2 + 22)
                v = int(ramp * maxval + wobble * maxval / 64)
                row.append(min(max(v, 0), maxval))
        out.append(row)
    return out


def netpbm(path, kind, width, height, maxval, rows, limit=None):
    """P2, P3 (plain) or P5, P6 (raw); values up to limit (above maxval, to be clamped)."""
    top = maxval if limit is None else limit
    rows = [[v * top // maxval for v in row] for row in rows]
    with open(path, "wb") as f:
        f.write(b"P%s\n%d %d\n%d\n" % (kind.encode(), width, height, maxval))
        if kind in "23":
            for row in rows:
                f.write((" ".join(str(v) for v in row) + "\n").encode())
        else:
            for row in rows:
                f.write(b"".join(struct.pack(">H" if maxval > 255 else "B", v) for v in row))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(values, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    per = 8 // depth
    out = bytearray()
    for at in range(0, len(values), per):
        byte = 0
        for i in range(per):
            v = values[at + i] if at + i < len(values) else 0
            byte |= v << (8 - depth * (i + 1))
        out.append(byte)
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def png(path, width, height, colour_type, depth, rows, channels, palette=None, trns=None,
        interlaced=False):
    """rows: per row, channels values per pixel (palette indices for colour type 3)."""
    raw = bytearray()
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            values = []
            for x in range(x0, width, dx):
                values.extend(rows[y][x * channels:(x + 1) * channels])
            if values:
                raw += b"\0" + pack_row(values, depth)
    head = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlaced else 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
    if palette is not None:
        data += chunk(b"PLTE", b"".join(bytes(entry) for entry in palette))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    names = []

    def put(name):
        names.append(name)
        return os.path.join(out, name)

    w, h = 37, 29
    for maxval, kinds, limit in ((255, "25", None), (7, "5", None), (1000, "5", 1100),
                                 (65535, "25", None), (31, "5", None)):
        grey = samples(w, h, maxval, 1, 1)
        colour = samples(w, h, maxval, 3, 2)
        for kind in kinds:
            netpbm(put("grey%d_p%s.pgm" % (maxval, kind)), kind, w, h, maxval, grey, limit)
            ckind = "3" if kind == "2" else "6"
            netpbm(put("colour%d_p%s.ppm" % (maxval, ckind)), ckind, w, h, maxval, colour, limit)

    # Rows wider than the runs that the renderer takes at a time (4096 pixels) and than the raw
    # netpbm reader's pieces (16384 pixels), of widths that end inside a byte.
    for ww, maxval, kind in ((4101, 255, "2"), (4109, 65535, "5"), (16390, 255, "5"),
                             (16390, 1000, "5")):
        grey = samples(ww, 2, maxval, 1, 8)
        colour = samples(ww, 2, maxval, 3, 9)
        netpbm(put("wide%d_%d_p%s.pgm" % (ww, maxval, kind)), kind, ww, 2, maxval, grey)
        ckind = "3" if kind == "2" else "6"
        netpbm(put("wide%d_%d_p%s.ppm" % (ww, maxval, ckind)), ckind, ww, 2, maxval, colour)

    for interlaced, (pw, ph) in ((False, (w, h)), (True, (w, h)), (True, (5, 3)),
                                 (False, (4101, 2))):
        suffix = ("_i" if interlaced else "") + {(w, h): "", (5, 3): "_small"}.get((pw, ph), "_wide")

        def write(name, colour_type, depth, channels, seed, **extra):
            maxval = (1 << depth) - 1
            rows = samples(pw, ph, maxval, channels, seed)
            if channels in (2, 4):  # alpha: wholly transparent, opaque and between
                for y, row in enumerate(rows):
                    for x in range(pw):
                        row[x * channels + channels - 1] = (0, maxval, maxval // 3,
                                                            maxval * 3 // 4)[(x + 2 * y) % 4]
            png(put(name + suffix + ".png"), pw, ph, colour_type, depth, rows, channels,
                interlaced=interlaced, **extra)

        for depth in (1, 2, 4, 8, 16):
            write("g%d" % depth, 0, depth, 1, 3)
        write("g4t", 0, 4, 1, 3, trns=struct.pack(">H", 5))
        write("g8t", 0, 8, 1, 3, trns=struct.pack(">H", 77))
        write("g16t", 0, 16, 1, 3, trns=struct.pack(">H", 20000))
        write("ga8", 4, 8, 2, 4)
        write("ga16", 4, 16, 2, 4)
        write("rgb8", 2, 8, 3, 5)
        write("rgb16", 2, 16, 3, 5)
        write("rgb8t", 2, 8, 3, 5, trns=struct.pack(">HHH", 60, 71, 82))
        write("rgba8", 6, 8, 4, 6)
        write("rgba16", 6, 16, 4, 6)
        for depth in (1, 2, 4, 8):
            entries = 1 << depth
            palette = [((i * 97) % 256, (i * 57 + 30) % 256, (255 - i * 23) % 256)
                       for i in range(entries)]
            write("p%d" % depth, 3, depth, 1, 7, palette=palette)
            trns = bytes((i * 85) % 256 for i in range(min(entries, 6)))
            write("p%dt" % depth, 3, depth, 1, 7, palette=palette, trns=trns)
    print("\n".join(names))


main()
