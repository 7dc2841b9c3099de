#!/usr/bin/python3
"""Makes the DEFLATE test corpus of the decoder-stream tests.

Usage: make_streams.py OUTDIR

Writes two payloads (text.bin: about 600 KB of text; binary.bin: about
3 MiB of mixed binary data, enough to spill past the 2 MiB memory part), and
compressed streams of them made by python's zlib (levels 0-9, zlib and raw
framing, a preset dictionary), by gzip, by zip and by 7-Zip (its own DEFLATE
encoder, in zip and gzip containers). The containers are unwrapped here, so
every stream is either a zlib stream (type 1) or raw DEFLATE (type 14).
MANIFEST lists one stream a line: file, type, payload.
"""
import os
import random
import struct
import subprocess
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def text_payload(size):
    rnd = random.Random(1)
    words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(1, 9)))
             for _ in range(3000)]
    parts, n = [], 0
    while n < size:
        line = ' '.join(rnd.choice(words) if rnd.random() < 0.9 else rnd.choice(words[:50])
                        for _ in range(rnd.randint(3, 16)))
        line = line.capitalize() + rnd.choice('.,;!?') + '\n'
        parts.append(line)
        n += len(line)
    return ''.join(parts).encode('ascii')[:size]


def binary_payload(size):
    rnd = random.Random(2)
    parts, n = [], 0
    while n < size:
        kind = rnd.randrange(6)
        if kind == 0:    # incompressible
            chunk = bytes(rnd.getrandbits(8) for _ in range(rnd.randint(100, 6000)))
        elif kind == 1:  # zero runs
            chunk = bytes(rnd.randint(1, 40000))
        elif kind == 2:  # little-endian integer tables
            base = rnd.getrandbits(32)
            chunk = b''.join(struct.pack('<I', (base + i * rnd.randint(1, 9)) & 0xFFFFFFFF)
                             for i in range(rnd.randint(50, 3000)))
        elif kind == 3:  # short-period repeats
            unit = bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 7)))
            chunk = unit * rnd.randint(10, 3000)
        elif kind == 4:  # repeats of earlier data at long distances
            if parts:
                src = rnd.choice(parts)
                chunk = src[:rnd.randint(1, len(src))]
            else:
                chunk = b'\x7fELF'
        else:            # instruction-like bytes from a small alphabet
            alphabet = bytes(rnd.getrandbits(8) for _ in range(24))
            chunk = bytes(rnd.choice(alphabet) for _ in range(rnd.randint(200, 8000)))
        parts.append(chunk)
        n += len(chunk)
    return b''.join(parts)[:size]


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def zip_member(path):
    with open(path, 'rb') as f:
        data = f.read()
    sig, _, flags, method, _, _, _, csize, _, nlen, xlen = struct.unpack('<IHHHHHIIIHH', data[:30])
    assert sig == 0x04034B50 and method == 8 and not flags & 8, path
    start = 30 + nlen + xlen
    return data[start:start + csize]


def gzip_member(path):
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:3] == b'\x1f\x8b\x08', path
    flg, pos = data[3], 10
    if flg & 4:
        pos += 2 + struct.unpack('<H', data[pos:pos + 2])[0]
    for bit in (8, 16):
        if flg & bit:
            pos = data.index(b'\0', pos) + 1
    if flg & 2:
        pos += 2
    return data[pos:-8]


manifest = []


def emit(name, data, kind, payload):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
    manifest.append('%s %d %s' % (name, kind, payload))


payloads = {'text.bin': text_payload(600 * 1024), 'binary.bin': binary_payload(3 * 1024 * 1024 + 12345)}
for name, data in payloads.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)

for pname, data in payloads.items():
    stem = pname.split('.')[0]
    for level in range(10):
        emit('%s.zlib%d' % (stem, level), zlib.compress(data, level), 1, pname)
        c = zlib.compressobj(level, zlib.DEFLATED, -15)
        emit('%s.raw%d' % (stem, level), c.compress(data) + c.flush(), 14, pname)
    tmp = os.path.join(out, 'work')
    os.makedirs(tmp, exist_ok=True)
    src = os.path.join(tmp, pname)
    with open(src, 'wb') as f:
        f.write(data)
    with open(os.path.join(tmp, 'gz'), 'wb') as f:
        subprocess.run(['gzip', '-c', '-6', src], check=True, stdout=f)
    emit('%s.gzip' % stem, gzip_member(os.path.join(tmp, 'gz')), 14, pname)
    run(['zip', '-q', '-9', 'z.zip', pname], tmp)
    emit('%s.zip' % stem, zip_member(os.path.join(tmp, 'z.zip')), 14, pname)
    run(['7z', 'a', '-tzip', '-mm=Deflate', '-mx=9', 's.zip', pname], tmp)
    emit('%s.7zzip' % stem, zip_member(os.path.join(tmp, 's.zip')), 14, pname)
    run(['7z', 'a', '-tgzip', '-mx=5', 's.gz', pname], tmp)
    emit('%s.7zgzip' % stem, gzip_member(os.path.join(tmp, 's.gz')), 14, pname)
    for f in os.listdir(tmp):
        os.remove(os.path.join(tmp, f))
    os.rmdir(tmp)

# A preset dictionary that no text byte can match (the text is ASCII): the
# stream carries FDICT and its DICTID, and decodes without the dictionary.
text = payloads['text.bin']
c = zlib.compressobj(6, zlib.DEFLATED, 15, zdict=bytes(range(128, 256)) * 8)
emit('text.zdict', c.compress(text) + c.flush(), 1, 'text.bin')

with open(os.path.join(out, 'MANIFEST'), 'w') as f:
    f.write('\n'.join(manifest) + '\n')
