"""Pictures of random bits for the output checks, so that PNG cannot squeeze them much.

  random_pictures.py SEED FILE=WIDTHxHEIGHT...

Writes each FILE in order from one generator seeded with SEED, so that a check gets the same
bytes every run: a raw PBM for a name ending in .pbm, XBM text (8-bit values, 16 to a line, the
identifier taken from the file's name) for one ending in .xbm."""
import os
import random
import sys


def main():
    random.seed(int(sys.argv[1]))
    for item in sys.argv[2:]:
        name, _, size = item.partition("=")
        width, height = (int(n) for n in size.split("x"))
        data = bytes(random.getrandbits(8) for _ in range((width + 7) // 8 * height))
        if name.endswith(".xbm"):
            stem = os.path.splitext(os.path.basename(name))[0]
            with open(name, "w") as f:
                f.write("#define %s_width %d\n#define %s_height %d\nstatic char %s_bits[] = {\n"
                        % (stem, width, stem, height, stem))
                for at in range(0, len(data), 16):
                    f.write(",".join("0x%02x" % b for b in data[at:at + 16]) + ",\n")
                f.write("};\n")
        else:
            with open(name, "wb") as f:
                f.write(b"P4\n%d %d\n" % (width, height) + data)


main()
