#!/usr/bin/python3
"""Seeds of the fax fuzz corpus (fuzz/corpus/fax).

Usage: make_fuzz_seeds.py STREAMS OUTDIR

STREAMS is a folder made by make_fax.py. Each seed is four zero control
bytes of the fuzz source, a small stream of a real encoder (Ghostscript,
pbmtog3, tiffcp) and the target's five tail bytes: the K selector, the
option bits, the columns (little-endian) and the read pieces. The committed
corpus is these seeds merged (libFuzzer -merge=1) with what fuzzing found.
"""
import os
import sys

streams, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
K_SELECTOR = {-1: 0, 0: 1, 1: 2, 4: 3}
picked = 0
for line in open(os.path.join(streams, "MANIFEST")):
    name, k, options, columns, rows, _ = line.split()
    k, options, columns = int(k), int(options), int(columns)
    data = open(os.path.join(streams, name), "rb").read()
    if len(data) > 1500 or columns > 2600 or k not in K_SELECTOR:
        continue
    if not any(t in name for t in ("text31.", "noise13.", "text100.", "sparse1728.")):
        continue
    tail = bytes([K_SELECTOR[k], options, columns & 0xFF, columns >> 8, picked & 0x3F])
    with open(os.path.join(out, name.replace(".", "_")), "wb") as f:
        f.write(b"\0\0\0\0" + data + tail)
    picked += 1
