#!/usr/bin/env python3
"""Makes a test image for the interoperability tests.

usage: gen_image.py OUT_PREFIX SEED SHAPE FILL

Writes, from a fixed pseudo-random sequence of SEED:
  OUT_PREFIX.img    the whole image, 0xF0000 bytes: random data in the covered ranges,
                    the fill byte FILL (hex) everywhere else
  OUT_PREFIX.crop   the covered ranges as srec_cat -crop arguments (start, end + 1)
  OUT_PREFIX.span   "FIRST LAST BYTES": what romweld reports for a file of these ranges

Shapes:
  dense             the whole image
  sparse            blocks spread over the whole image, among them one at 0, one across
                    the 64 KB boundary at 0x10000 and one that ends at the last byte
  low               blocks below 0x10000 only, one of them ending at 0xFFFF
  mid               blocks between 0x12345 and 0xE0000, none at either end
  block:START:LEN   one block (hex numbers)
"""
import random
import sys

CAPACITY = 0xF0000


def random_blocks(rng, lo, hi, count, longest, fixed):
    """Non-overlapping blocks within [lo, hi), the fixed ones first, at least one byte
    apart so that every block is a range of its own."""
    taken = list(fixed)
    tries = 0
    while len(taken) < len(fixed) + count and tries < 10000:
        tries += 1
        length = rng.randint(1, longest)
        start = rng.randrange(lo, hi - length)
        if all(start + length + 1 <= s or e + 1 <= start for s, e in taken):
            taken.append((start, start + length))
    return sorted(taken)


def main():
    prefix, seed, shape, fill = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4], 16)
    rng = random.Random(seed)
    if shape == "dense":
        ranges = [(0, CAPACITY)]
    elif shape == "sparse":
        fixed = [(0, 1), (0xFFF0 - 7, 0x10000 + 9), (CAPACITY - 0x21, CAPACITY)]
        ranges = random_blocks(rng, 0, CAPACITY, 40, 3000, fixed)
    elif shape == "low":
        fixed = [(5, 0x40), (0xFFFF - 0x100, 0x10000)]
        ranges = random_blocks(rng, 0, 0x10000, 12, 2000, fixed)
    elif shape == "mid":
        fixed = [(0x12345, 0x12345 + 77), (0xE0000 - 300, 0xE0000)]
        ranges = random_blocks(rng, 0x12345, 0xE0000, 25, 4000, fixed)
    elif shape.startswith("block:"):
        _, start, length = shape.split(":")
        start, length = int(start, 16), int(length, 16)
        ranges = [(start, start + length)]
    else:
        sys.exit("gen_image.py: unknown shape " + shape)

    image = bytearray([fill]) * CAPACITY
    for start, end in ranges:
        image[start:end] = rng.randbytes(end - start)
    with open(prefix + ".img", "wb") as f:
        f.write(image)
    with open(prefix + ".crop", "w") as f:
        f.write(" ".join("0x%X 0x%X" % r for r in ranges) + "\n")
    with open(prefix + ".span", "w") as f:
        total = sum(end - start for start, end in ranges)
        f.write("%X %X %d\n" % (ranges[0][0], ranges[-1][1] - 1, total))


if __name__ == "__main__":
    main()
