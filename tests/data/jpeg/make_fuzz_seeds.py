#!/usr/bin/python3
# Writes the seed corpus of fuzz/jpeg.cpp: small cjpeg files of every
# sampling, with restarts, optimised tables, progressive and arithmetic
# frames, each behind the target's own byte and the source adapter's four
# control bytes (all zero: whole reads from a memory stream).
# Usage: make_fuzz_seeds.py <fuzz/corpus/jpeg>
import os
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def image(w, h, nc):
    px = bytearray()
    for y in range(h):
        for x in range(w):
            for c in range(nc):
                v = (x * (3 + c) + y * (5 - c)) % 256
                if (x // 5 + y // 3) % 3 == c % 3:
                    v = 255 - v
                px.append(v)
    return bytes(px)


cases = [
    ("grey", 16, 16, 1, ["-grayscale"]),
    ("420", 24, 18, 3, ["-sample", "2x2"]),
    ("422", 17, 9, 3, ["-sample", "2x1", "-quality", "95"]),
    ("444", 9, 9, 3, ["-sample", "1x1"]),
    ("411", 33, 8, 3, ["-sample", "4x1"]),
    ("restart", 32, 32, 3, ["-sample", "2x2", "-restart", "1B"]),
    ("optimize", 20, 20, 3, ["-optimize", "-quality", "50"]),
    ("rgb", 12, 12, 3, ["-rgb"]),
    ("progressive", 16, 16, 3, ["-progressive"]),
    ("arithmetic", 16, 16, 3, ["-arithmetic"]),
]
with tempfile.TemporaryDirectory() as tmp:
    for name, w, h, nc, args in cases:
        src = os.path.join(tmp, "in.pnm")
        with open(src, "wb") as f:
            f.write(b"P5\n" if nc == 1 else b"P6\n")
            f.write(b"%d %d\n255\n" % (w, h))
            f.write(image(w, h, nc))
        jpg = subprocess.run(["cjpeg"] + args + [src], check=True, capture_output=True).stdout
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([3, 0, 0, 0, 0]) + jpg)
