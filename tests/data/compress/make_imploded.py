#!/usr/bin/python3
"""Makes the implode test cases of the decoder-stream tests.

Usage: make_imploded.py OUTDIR

Inputs (text, the system's own binaries, noise, zeros, one byte, nothing)
are imploded by Debian's libstorm9 (its PKWARE DCL `implode`, called through
ctypes) with dictionaries of 1, 2 and 4 KiB in binary mode, and once in
ASCII mode (coded literals, which the decoder refuses). Every binary-mode
stream is checked here against libdynamite0's `dynamite_explode`, which must
give the input back.

MANIFEST lists one case a line: name mode dictionary-size packed plain.
"""
import ctypes
import os
import random
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

storm = ctypes.CDLL('libstorm.so.9')
dynamite = ctypes.CDLL('libdynamite.so.0')

READ = ctypes.CFUNCTYPE(ctypes.c_uint, ctypes.POINTER(ctypes.c_char), ctypes.POINTER(ctypes.c_uint), ctypes.c_void_p)
WRITE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_char), ctypes.POINTER(ctypes.c_uint), ctypes.c_void_p)
DREAD = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
DWRITE = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
CMP_BUFFER_SIZE = 36312  # pklib's work area


def implode(data, dsize, mode):
    pos, packed = [0], bytearray()

    def read(buf, size, _):
        n = min(size[0], len(data) - pos[0])
        ctypes.memmove(buf, data[pos[0]:pos[0] + n], n)
        pos[0] += n
        return n

    def write(buf, size, _):
        packed.extend(ctypes.string_at(buf, size[0]))

    r, w = READ(read), WRITE(write)
    work = ctypes.create_string_buffer(CMP_BUFFER_SIZE + 4096)
    kind, size = ctypes.c_uint(mode), ctypes.c_uint(dsize)
    assert storm.implode(r, w, work, None, ctypes.byref(kind), ctypes.byref(size)) == 0
    return bytes(packed)


def explode(packed):
    pos, plain = [0], bytearray()

    def read(buf, size, _):
        n = min(size, len(packed) - pos[0])
        ctypes.memmove(buf, packed[pos[0]:pos[0] + n], n)
        pos[0] += n
        return n

    def write(buf, size, _):
        plain.extend(ctypes.string_at(buf, size))
        return size

    r, w = DREAD(read), DWRITE(write)
    assert dynamite.dynamite_explode(r, w, None) == 0
    return bytes(plain)


rnd = random.Random(6)
words = [''.join(rnd.choice('etaoinshrdlucmfw') for _ in range(rnd.randint(1, 9))) for _ in range(2000)]
text = ' '.join(rnd.choice(words) for _ in range(180000)).encode()[:1 << 20]
binary = b''
for path in ('/usr/bin/cmake', '/usr/lib/x86_64-linux-gnu/libc.so.6'):
    binary += open(path, 'rb').read()
binary = binary[:2 << 20]
inputs = {
    'text': text,
    'binary': binary,
    'noise': bytes(rnd.randrange(256) for _ in range(100000)),
    'zeros': bytes(300000),
    'one': b'A',
    'empty': b'',
}
manifest = []
for name, data in inputs.items():
    with open(os.path.join(out, name + '.bin'), 'wb') as f:
        f.write(data)
    for dsize in (1024, 2048, 4096):
        packed = implode(data, dsize, 0)
        assert explode(packed) == data, (name, dsize)
        case = '%s_%d' % (name, dsize)
        with open(os.path.join(out, case + '.imp'), 'wb') as f:
            f.write(packed)
        manifest.append('%s 0 %d %s.imp %s.bin' % (case, dsize, case, name))
packed = implode(text[:50000], 4096, 1)
with open(os.path.join(out, 'ascii.imp'), 'wb') as f:
    f.write(packed)
manifest.append('ascii 1 4096 ascii.imp text.bin')
with open(os.path.join(out, 'MANIFEST'), 'w') as f:
    f.write('\n'.join(manifest) + '\n')
