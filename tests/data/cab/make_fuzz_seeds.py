#!/usr/bin/python3
"""Seeds of the cabinet fuzz target (fuzz/corpus/cab/).

Usage: make_fuzz_seeds.py FIXTURES_CAB_DIR OUTDIR

Each seed is four source control bytes (0: the plain memory stream) and a
fixture cabinet of at most 32 KiB; a few seeds repeat one with a source that
cuts reads short or fails a read.
"""
import os
import sys

fixtures, out = sys.argv[1:3]
os.makedirs(out, exist_ok=True)
for sub in sorted(os.listdir(fixtures)):
    d = os.path.join(fixtures, sub)
    if not os.path.isdir(d):
        continue
    for name in sorted(os.listdir(d)):
        p = os.path.join(d, name)
        if not name.endswith('.cab') or os.path.getsize(p) > 32768:
            continue
        data = open(p, 'rb').read()
        with open(os.path.join(out, sub + '-' + name), 'wb') as f:
            f.write(b'\0\0\0\0' + data)
for name, control in [('short-reads', b'\x40\x06\0\0'), ('failing-read', b'\x10\0\x05\0'),
                      ('native-no64', b'\x06\0\0\0')]:
    data = open(os.path.join(fixtures, 'libarchive', 'test_read_format_cab_3.cab'), 'rb').read()
    with open(os.path.join(out, name), 'wb') as f:
        f.write(control + data)
