#!/usr/bin/python3
"""Seeds of the LZW and implode fuzz corpora (fuzz/corpus/lzw, fuzz/corpus/implode).

Usage: make_lzw_implode_seeds.py LZWDIR IMPLODEDIR

Takes the streams of the decoder tests' generators (make_predicted.py: the
strips of libtiff's tiffcp and Ghostscript's LZWEncode; make_imploded.py:
libstorm9's implode), cut to at most 8 KiB, and frames each as a fuzz input:
the four control bytes of fuzz/source.h, the stream, then the target's tail
(fuzz/lzw.cpp: pieces and the case's predictor parameters; fuzz/implode.cpp:
pieces). The committed corpora are these seeds merged (libFuzzer -merge=1)
with what fuzzing runs found.
"""
import os
import subprocess
import sys
import tempfile

lzw_dir, implode_dir = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(lzw_dir, exist_ok=True)
os.makedirs(implode_dir, exist_ok=True)
PREDICTORS = {0: 0, 1: 0, 2: 8, 15: 17}  # predictor -> its index in fuzz/flate_check.h's table
BITS = {1: 0, 2: 1, 4: 2, 8: 3, 16: 4}

with tempfile.TemporaryDirectory() as tmp:
    for script in ('make_predicted.py', 'make_imploded.py'):
        subprocess.run(['/usr/bin/python3', os.path.join(here, script), os.path.join(tmp, script)], check=True)
    n = 0
    for line in open(os.path.join(tmp, 'make_predicted.py', 'MANIFEST')):
        name, kind, predictor, columns, p6, stream, _ = line.split()
        if kind != '8':
            continue
        data = open(os.path.join(tmp, 'make_predicted.py', stream), 'rb').read()[:8192]
        colours, bits = int(p6) & 255, int(p6) >> 8
        tail = bytes([PREDICTORS[int(predictor)] << 3 | n % 8, (int(columns) - 1) & 255,
                      (colours - 1) | BITS[bits] << 2])
        with open(os.path.join(lzw_dir, 'seed%02d' % n), 'wb') as f:
            f.write(bytes([0, 0, 0, 0]) + data + tail)
        n += 1
    n = 0
    for line in open(os.path.join(tmp, 'make_imploded.py', 'MANIFEST')):
        name, mode, dsize, packed, _ = line.split()
        data = open(os.path.join(tmp, 'make_imploded.py', packed), 'rb').read()[:8192]
        with open(os.path.join(implode_dir, 'seed%02d' % n), 'wb') as f:
            f.write(bytes([0, 0, 0, 0]) + data + bytes([n % 8]))
        n += 1
