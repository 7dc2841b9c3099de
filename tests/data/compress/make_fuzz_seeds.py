#!/usr/bin/python3
"""Seeds of the inflate fuzz corpus (fuzz/corpus/inflate).

Usage: make_fuzz_seeds.py OUTDIR

Each seed is one control byte (bit 0: zlib framing, bits 1-3: read pieces)
followed by a small stream from python's zlib: stored, fixed-code and
dynamic blocks, every strategy, a preset dictionary. The committed corpus is
these seeds merged (libFuzzer -merge=1) with the inputs of up to 2 KB that
two 5-minute fuzzing runs found.
"""
import os
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
text = (b'The quick brown fox jumps over the lazy dog. ' * 7 + bytes(range(256)) +
        b'abcabcabcabd' * 20 + b'\x00' * 300)
n = 0
for level in (0, 1, 6, 9):
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE):
        for wbits, control in ((-15, 0), (15, 1)):
            c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
            data = c.compress(text[:200 + 97 * n % 900]) + c.flush()
            with open(os.path.join(out, 'seed%02d' % n), 'wb') as f:
                f.write(bytes([control | (n % 8) << 1]) + data)
            n += 1
c = zlib.compressobj(6, zlib.DEFLATED, 15, zdict=b'quick brown fox')
with open(os.path.join(out, 'seed%02d' % n), 'wb') as f:
    f.write(b'\x01' + c.compress(text) + c.flush())
