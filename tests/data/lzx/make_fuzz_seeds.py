#!/usr/bin/python3
"""Seeds of the LZX fuzz target (fuzz/corpus/lzx/).

Usage: make_fuzz_seeds.py FIXTURES_CAB_DIR WRITER_DIR OUTDIR

Each seed is one control byte (window bits - 15 in bits 0-2) and an LZX
stream: the LZX folders of the small fixture cabinets (the concatenated
data-block payloads) and the small streams of make_lzx.py.
"""
import os
import struct
import sys

fixtures, writer, out = sys.argv[1:4]
os.makedirs(out, exist_ok=True)


def folders(cab):
    b = open(cab, 'rb').read()
    nfolders, flags = struct.unpack_from('<H', b, 26)[0], struct.unpack_from('<H', b, 30)[0]
    at, frez, drez = 36, 0, 0
    if flags & 4:
        hrez, frez, drez = struct.unpack_from('<HBB', b, 36)
        at = 40 + hrez
    for _ in range((2 if flags & 1 else 0) + (2 if flags & 2 else 0)):
        at = b.index(b'\0', at) + 1
    for _ in range(nfolders):
        first, blocks, typ = struct.unpack_from('<IHH', b, at)
        at += 8 + frez
        if typ & 15 != 3:
            continue
        data, p = b'', first
        for _ in range(blocks):
            if p + 8 > len(b):
                break
            packed = struct.unpack_from('<H', b, p + 4)[0]
            p += 8 + drez
            data += b[p:p + packed]
            p += packed
        yield (typ >> 8) & 31, data


n = 0
for sub, name in [('libmspack-cabd', 'mszip_lzx_qtm.cab'), ('libmspack-cabd', 'normal_2files_2folders.cab'),
                  ('libmspack-cabd', 'lzx-main-tree-no-lengths.cab'), ('libmspack-cabd', 'lzx-premature-matches.cab'),
                  ('libarchive', 'test_fuzz.cab'), ('libarchive', 'test_read_format_cab_3.cab'),
                  ('libarchive', 'test_read_format_cab_lzx_e8.cab'), ('libarchive', 'test_read_format_cab_lzx_oob.cab'),
                  ('libarchive', 'test_read_format_cab_lzx_invalid_history.cab'), ('node-cabarc', 'lzx-21.cab')]:
    for bits, data in folders(os.path.join(fixtures, sub, name)):
        with open(os.path.join(out, 'fixture-' + name.replace('.cab', '') + '-%d' % n), 'wb') as f:
            f.write(bytes([bits - 15]) + data)
        n += 1
for line in open(os.path.join(writer, 'MANIFEST')):
    name, bits = line.split()
    data = open(os.path.join(writer, name + '.lzx'), 'rb').read()
    if len(data) <= 16384:
        with open(os.path.join(out, 'writer-' + name), 'wb') as f:
            f.write(bytes([int(bits) - 15]) + data)
        # the same with seeks (control bit 6): four steps
        with open(os.path.join(out, 'writer-' + name + '-seeks'), 'wb') as f:
            f.write(bytes([(int(bits) - 15) | 0x40, 4, 0, 0x80, 0, 3, 0x40, 0x10, 2, 0xFF, 0xFF, 3, 0x10, 0x20]) + data)
