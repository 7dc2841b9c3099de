#!/usr/bin/python3
"""Seeds of the byte-pull DEFLATE fuzz corpora (fuzz/corpus/flate, fuzz/corpus/mszip).

Usage: make_flate_seeds.py FLATEDIR MSZIPDIR

Each seed is the four control bytes of fuzz/source.h, the data, then the
target's tail (fuzz/flate.cpp: pieces and predictor, columns, colours and
bits; fuzz/mszip.cpp: pieces). flate seeds are zlib streams from python's
zlib (every level and strategy, small windows) of plain bytes and of PNG and
TIFF-style rows; mszip seeds are cabinet data: "CK" and one raw DEFLATE
stream per block, each block starting from the data before it as its
dictionary. The committed corpora are these seeds merged (libFuzzer
-merge=1) with what fuzzing runs found.
"""
import os
import random
import sys
import zlib

flate_dir, mszip_dir = sys.argv[1], sys.argv[2]
os.makedirs(flate_dir, exist_ok=True)
os.makedirs(mszip_dir, exist_ok=True)
rnd = random.Random(5)
text = (b'The quick brown fox jumps over the lazy dog. ' * 9 + bytes(range(256)) +
        b'abcabcabcabd' * 30 + b'\x00' * 400)


def control(n):
    # Plain memory sources mostly; some native files and short reads.
    return bytes([[0, 0, 2, 0x40][n % 4], 3, 0, 0])


def rows(width, bpp, count, tagged):
    out = b''
    for r in range(count):
        if tagged:
            out += bytes([r % 5])
        out += bytes((x * 7 + r * 3) & 0xFF for x in range(width * bpp))
    return out


n = 0
cases = []
for level in (0, 1, 6, 9):
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE):
        cases.append((level, strategy, 15, text[:300 + 131 * n % 1200], bytes([n % 8, 0, 0])))
        n += 1
for wbits in (8, 9, 12):
    cases.append((6, zlib.Z_DEFAULT_STRATEGY, wbits, text, bytes([0, 0, 0])))
# Rows: PNG tags with predictors 11-15 (tail predictor index 13-17), TIFF 2 (index 8).
cases.append((6, zlib.Z_DEFAULT_STRATEGY, 15, rows(16, 1, 12, True), bytes([13 << 3, 15, 0 | 3 << 2])))
cases.append((6, zlib.Z_DEFAULT_STRATEGY, 15, rows(8, 3, 10, True), bytes([17 << 3 | 1, 7, 2 | 3 << 2])))
cases.append((6, zlib.Z_DEFAULT_STRATEGY, 15, rows(8, 4, 10, True), bytes([16 << 3, 7, 3 | 3 << 2])))
cases.append((6, zlib.Z_DEFAULT_STRATEGY, 15, rows(10, 3, 9, False), bytes([8 << 3, 9, 2 | 3 << 2])))
cases.append((6, zlib.Z_DEFAULT_STRATEGY, 15, rows(5, 1, 9, False), bytes([9 << 3, 14, 2 | 0 << 2])))
cases.append((6, zlib.Z_DEFAULT_STRATEGY, 15, rows(6, 2, 9, True), bytes([14 << 3, 5, 0 | 4 << 2])))
for i, (level, strategy, wbits, data, tail) in enumerate(cases):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
    with open(os.path.join(flate_dir, 'seed%02d' % i), 'wb') as f:
        f.write(control(i) + c.compress(data) + c.flush() + tail)

for i in range(8):
    blocks, done, packed = 1 + i % 4, b'', b''
    for b in range(blocks):
        chunk = text[(b * 500 + i * 37) % 600:][:200 + 300 * ((b + i) % 3)]
        c = zlib.compressobj([1, 6, 9][(b + i) % 3], zlib.DEFLATED, -15, 8,
                             [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED][b % 2],
                             **({'zdict': done[-32768:]} if done else {}))
        packed += b'CK' + c.compress(chunk) + c.flush()
        done += chunk
    with open(os.path.join(mszip_dir, 'seed%02d' % i), 'wb') as f:
        f.write(control(i) + packed + bytes([i % 8]))
