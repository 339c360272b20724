"""The pixels of a picture as text, for comparing what readers read: "W H", then a line of 0 and
1 per row, 1 for black.

  picture_pixels.py [FILE]          a PBM (P1 or P4), from FILE or standard input
  picture_pixels.py --pillow FILE   a picture as Pillow reads it (XBM: its set bits, which Pillow
                                    gives as 255 in mode "1", are black)"""
import re
import sys


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--pillow":
        from PIL import Image
        im = Image.open(sys.argv[2])
        w, h = im.size
        px = list(im.getdata())
        print(w, h)
        for y in range(h):
            print("".join("1" if px[y * w + x] else "0" for x in range(w)))
        return
    d = open(sys.argv[1], "rb").read() if len(sys.argv) > 1 else sys.stdin.buffer.read()
    m = re.match(rb"(P[14])\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s", d)
    t, w, h = m.group(1), int(m.group(2)), int(m.group(3))
    body = d[m.end():]
    print(w, h)
    if t == b"P4":
        s = (w + 7) // 8
        for y in range(h):
            print("".join(str((body[y * s + x // 8] >> (7 - x % 8)) & 1) for x in range(w)))
    else:
        bits = [c for c in body.decode() if c in "01"]
        for y in range(h):
            print("".join(bits[y * w:(y + 1) * w]))


main()
