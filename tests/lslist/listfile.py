#!/usr/bin/python3
"""List storage file images, written from the file format independently of
the library:

  0   1   0xFF
  1   3   "ZQK"
  4   12  zero
  16  4   u32 version, 1
  20  4   u32 0x01020304
  24  4   zero
  28  24  list header: id, count, capacity, dirty, element size, reserved
  52  count x element size   the elements
(all little-endian).

  listfile.py DIR            writes every named case below as DIR/<name>.bin
  listfile.py --image ...    writes one image (see --help) to stdout
"""
import argparse
import os
import struct
import sys

FILTER = 0x32710
ENGINE = 0x32711


def image(list_id, count, capacity, dirty, size, reserved, elements=b"", magic=b"\xffZQK", version=1,
          filler=b"\0" * 12, marker=0x01020304, pad=0):
    head = magic + filler + struct.pack("<III", version, marker, pad)
    assert len(head) == 28
    return head + struct.pack("<6I", list_id, count, capacity, dirty, size, reserved) + elements


def elems(n, size):
    """n elements of size bytes: element i holds bytes i*16 + j."""
    return b"".join(bytes((i * 16 + j) & 0xFF for j in range(size)) for i in range(n))


GOOD = dict(list_id=FILTER, count=3, capacity=10, dirty=1, size=8, reserved=0, elements=elems(3, 8))


def case(**changes):
    args = dict(GOOD)
    args.update(changes)
    return image(**args)


CASES = {
    # Loads.
    "good": case(),
    "loose_header": case(filler=bytes(range(1, 13)), marker=0xAABBCCDD, pad=7),  # unchecked bytes
    "stored_words": case(capacity=0xFFFFFFFF, dirty=0, reserved=0xDEADBEEF),
    "trailing": case() + b"left over from a longer list",
    "empty_list": case(count=0, elements=b""),
    "zero_size": case(count=5, size=0, elements=b""),
    "engine": case(list_id=ENGINE),
    # Refused.
    "bad_ff": case(magic=b"\xfeZQK"),
    "bad_letters": case(magic=b"\xffZQX"),
    "bad_version": case(version=2),
    "version_0": case(version=0),
    "count_past_end": case(count=4),
    "size_past_end": case(size=9),
    "count_times_size_32": case(count=0x10000, size=0x10000),
    "count_times_size_64": case(count=0xFFFFFFFF, size=0xFFFFFFFF),
    "block_just_past_4g": case(count=1, size=0xFFFFFFFF - 23),
    "size_no_list_can_have": case(count=0, size=429496728, elements=b""),  # 24 + 10 x size > 4 GiB - 1
    "wrong_id": case(list_id=ENGINE),
    "options_id": case(list_id=0x10073),
    "short_file_header": case()[:20],
    "short_list_header": case()[:40],
    "empty_file": b"",
}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir", nargs="?")
    p.add_argument("--image", nargs=6, type=lambda s: int(s, 0),
                   metavar=("ID", "COUNT", "CAPACITY", "DIRTY", "SIZE", "RESERVED"),
                   help="one image with elements from elems(COUNT, SIZE)")
    a = p.parse_args()
    if a.image:
        list_id, count, capacity, dirty, size, reserved = a.image
        sys.stdout.buffer.write(image(list_id, count, capacity, dirty, size, reserved, elems(count, size)))
        return
    os.makedirs(a.dir, exist_ok=True)
    for name, data in CASES.items():
        with open(os.path.join(a.dir, name + ".bin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
