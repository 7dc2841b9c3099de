#!/usr/bin/python3
"""Makes the row-predictor and LZW test cases of the decoder-stream tests:
zlib (decoder type 7) and LZW (type 8) streams, most of them of rows that
went through PNG filters or TIFF horizontal differencing, made by real
encoders, each with the pixels they must decode to.

Usage: make_predicted.py OUTDIR

- PNG: images made with PIL (1-bit, 2- and 4-bit palette, 8-bit grey, grey
  and alpha, RGB, RGBA, 16-bit grey), saved by PIL (its own filter choice)
  and re-encoded by ImageMagick (/usr/bin/convert: Debian's, whatever else
  PATH holds) with adaptive filtering
  (png:compression-filter=5; this ImageMagick writes filter None for the
  fixed choices 1-4, so the fixed filters come from Ghostscript below). The
  stream is the concatenated IDAT data; the pixels are what PIL reads from
  the file, packed as PNG rows.
- TIFF: 8-bit images of 1 and 3 samples per pixel made with PIL and
  compressed by libtiff's `tiffcp -c zip:2` (7 rows per strip); each strip
  is a stream; its pixels are the same strip written by `tiffcp -c none`.
  libtiff refuses horizontal differencing below 8 bits, so:
- Ghostscript: FlateEncode with /Predictor 2 at 1, 2, 4 and 8 bits, and with
  each PNG filter (predictors 10-14: None, Sub, Up, Average, Paeth on every
  row) at 1, 2, 4, 8 and 16 bits, 1 and 3 colours; the pixels are the
  filter's input.
- LZW: strips of `tiffcp -c lzw` and `-c lzw:2` (small images of 7 rows a
  strip, and a 512 x 512 RGB image in one strip, long enough for 12-bit
  codes and clear codes), and Ghostscript's LZWEncode, plain and behind
  /Predictor 2 and a PNG filter.

MANIFEST lists one case a line: name type predictor columns param6 stream pixels,
where param6 is colours | bits << 8 and the decoder's predictor value is
given as the test uses it (PNG data always with tag bytes: 15).
"""
import os
import random
import struct
import subprocess
import sys
import zlib

from PIL import Image
import tifffile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
manifest = []
rnd = random.Random(3)


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


def case(name, predictor, columns, colours, bits, stream, pixels, kind=7):
    write(name + '.z', stream)
    write(name + '.px', pixels)
    manifest.append('%s %d %d %d %d %s.z %s.px' % (name, kind, predictor, columns, colours | bits << 8, name, name))


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


# ---- PNG ----

def png_chunks(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    at, chunks = 8, []
    while at < len(data):
        n, kind = struct.unpack('>I4s', data[at:at + 8])
        chunks.append((kind, data[at + 8:at + 8 + n]))
        at += 12 + n
    return chunks


def pack(values, width, height, bits):
    rows = b''
    for y in range(height):
        acc, n, row = 0, 0, bytearray()
        for x in range(width):
            acc = acc << bits | values[y * width + x]
            n += bits
            if n == 8:
                row.append(acc)
                acc, n = 0, 0
        if n:
            row.append(acc << (8 - n))
        rows += bytes(row)
    return rows


def png_case(name, path):
    chunks = png_chunks(path)
    width, height, bits, ctype, _, _, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    assert interlace == 0
    colours = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    stream = b''.join(body for kind, body in chunks if kind == b'IDAT')
    im = Image.open(path)
    im.load()
    if bits < 8:
        values = list(im.getdata())
        if im.mode in ('1', 'L'):  # PIL scales grey below 8 bits to 0-255
            values = [v * ((1 << bits) - 1) // 255 for v in values]
        pixels = pack(values, width, height, bits)
    elif bits == 16:
        assert ctype == 0, path
        pixels = im.tobytes('raw', 'I;16B')
    else:
        pixels = im.tobytes()
    assert len(pixels) == height * ((width * colours * bits + 7) // 8), path
    case(name, 15, width, colours, bits, stream, pixels)


def picture(width, height, channels, levels):
    """Smooth areas, edges and noise, so that every filter has work."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                v = (x * (3 + c) + y * (5 - c) + (x * y) // 7) % levels
                if (x // 5 + y // 3) % 4 == 0:
                    v = rnd.randrange(levels)
                data.append(v)
    return bytes(data)


W, H = 37, 23
bases = {
    'g1': Image.frombytes('L', (W, H), bytes(255 * (v & 1) for v in picture(W, H, 1, 2))).convert('1'),
    'g8': Image.frombytes('L', (W, H), picture(W, H, 1, 256)),
    'ga8': Image.frombytes('LA', (W, H), picture(W, H, 2, 256)),
    'rgb8': Image.frombytes('RGB', (W, H), picture(W, H, 3, 256)),
    'rgba8': Image.frombytes('RGBA', (W, H), picture(W, H, 4, 256)),
    'g16': Image.frombytes('I;16', (W, H), b''.join(struct.pack('<H', (a << 8 | b) & 0xFFFF) for a, b in
                                                      zip(picture(W, H, 1, 256), picture(W, H, 1, 256)[::-1]))),
}
for bits in (2, 4):
    p = Image.frombytes('P', (W, H), picture(W, H, 1, 1 << bits))
    p.putpalette(bytes(range(3 * (1 << bits))))
    bases['p%d' % bits] = p

# ImageMagick's output colour type and depth for each base.
magick = {'g1': (0, 1), 'g8': (0, 8), 'ga8': (4, 8), 'rgb8': (2, 8), 'rgba8': (6, 8), 'g16': (0, 16),
          'p2': (3, 2), 'p4': (3, 4)}
for name, im in bases.items():
    path = os.path.join(out, name + '.png')
    if name.startswith('p'):
        im.save(path, bits=int(name[1:]))
    else:
        im.save(path)
    png_case('png_pil_' + name, path)
    ctype, depth = magick[name]
    target = os.path.join(out, name + '_magick.png')
    run('/usr/bin/convert', path, '-define', 'png:compression-filter=5', '-define', 'png:color-type=%d' % ctype,
        '-define', 'png:bit-depth=%d' % depth, target)
    png_case('png_magick_' + name, target)

# ---- TIFF through libtiff ----

def tiff_cases(name, im, channels, compression, predictor, rows, kind):
    plain = os.path.join(out, name + '.tif')
    im.save(plain)
    packed = os.path.join(out, name + '_packed.tif')
    unpacked = os.path.join(out, name + '_none.tif')
    run('tiffcp', '-c', compression, '-r', str(rows), plain, packed)
    run('tiffcp', '-c', 'none', '-r', str(rows), packed, unpacked)
    with tifffile.TiffFile(packed) as z, tifffile.TiffFile(unpacked) as u:
        zp, up = z.pages[0], u.pages[0]
        assert (zp.tags['Predictor'].value if 'Predictor' in zp.tags else 1) == predictor
        raw = open(packed, 'rb').read()
        plainbytes = open(unpacked, 'rb').read()
        for i, (off, n) in enumerate(zip(zp.dataoffsets, zp.databytecounts)):
            uoff, un = up.dataoffsets[i], up.databytecounts[i]
            case('%s_strip%d' % (name, i), predictor, im.size[0], channels, 8, raw[off:off + n],
                 plainbytes[uoff:uoff + un], kind)


for name, mode, channels in (('g8', 'L', 1), ('rgb8', 'RGB', 3)):
    im = Image.frombytes(mode, (W, H), picture(W, H, channels, 256))
    tiff_cases('tiff_zip_' + name, im, channels, 'zip:2', 2, 7, 7)
    tiff_cases('tiff_lzw_' + name, im, channels, 'lzw', 1, 7, 8)
    tiff_cases('tiff_lzw2_' + name, im, channels, 'lzw:2', 2, 7, 8)
big = Image.frombytes('RGB', (512, 512), picture(512, 512, 3, 256))
tiff_cases('tiff_lzw_big', big, 3, 'lzw', 1, 512, 8)
tiff_cases('tiff_lzw2_big', big, 3, 'lzw:2', 2, 512, 8)

# ---- Ghostscript's FlateEncode predictors ----

def gs_filter(data, name, predictor, colours, bits, columns):
    src = os.path.join(out, 'gs.in')
    dst = os.path.join(out, 'gs.out')
    write('gs.in', data)
    ps = ('/in (%s) (r) file def '
          '/out (%s) (w) file << /Predictor %d /Colors %d /BitsPerComponent %d /Columns %d >> /%s filter def '
          '/buf 4096 string def { in buf readstring exch out exch writestring not { exit } if } loop '
          'out closefile in closefile' % (src, dst, predictor, colours, bits, columns, name))
    run('gs', '-q', '-dNOSAFER', '-dBATCH', '-dNOPAUSE', '-dNODISPLAY', '-c', ps, '-c', 'quit')
    return open(dst, 'rb').read()


for colours, columns in ((1, 13), (3, 5)):
    for bits in (1, 2, 4, 8, 16):
        rowbytes = (columns * colours * bits + 7) // 8
        data = bytes((x * 37 + y * 11 + (x * y) % 5) & 0xFF if (x + y) % 3 else rnd.randrange(256)
                     for y in range(17) for x in range(rowbytes))
        # 16-bit samples are not differenced here: no TIFF case for them.
        for predictor in (10, 11, 12, 13, 14) if bits == 16 else (2, 10, 11, 12, 13, 14):
            stream = gs_filter(data, 'FlateEncode', predictor, colours, bits, columns)
            case('gs_p%d_c%d_b%d_w%d' % (predictor, colours, bits, columns), 2 if predictor == 2 else 15,
                 columns, colours, bits, stream, data)

# ---- Ghostscript's LZWEncode ----

long = bytes((x * 7 + (x >> 9) * 13 + (x * x >> 11)) & 0xFF if x % 97 else rnd.randrange(256) for x in range(300000))
long += bytes(rnd.randrange(256) for _ in range(60000))  # past the 4,096 codes with little to match
for predictor, colours, bits, columns in ((1, 1, 8, 1), (2, 3, 8, 100), (2, 1, 4, 99), (12, 3, 8, 100), (14, 1, 8, 600)):
    rowbytes = (columns * colours * bits + 7) // 8
    data = long[:len(long) // rowbytes * rowbytes]
    stream = gs_filter(data, 'LZWEncode', predictor, colours, bits, columns)
    case('gs_lzw_p%d_c%d_b%d' % (predictor, colours, bits), 15 if predictor >= 10 else predictor, columns,
         colours, bits, stream, data, 8)

with open(os.path.join(out, 'MANIFEST'), 'w') as f:
    f.write('\n'.join(manifest) + '\n')
