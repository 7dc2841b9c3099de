#!/usr/bin/python3
"""Makes the fax decoder's test streams with real encoders.

Usage: make_fax.py OUTDIR

Bitmaps (text rendered by pbmtext, random noise, long runs) of 1 to 10,000
columns are encoded by Ghostscript's CCITTFaxEncode (K < 0, 0, > 0, with and
without EndOfLine, EncodedByteAlign and BlackIs1), by netpbm's pbmtog3
(-nofixedwidth; plain, -reversebits, -align8, -align16) and by libtiff's tiffcp
(-c g3:1d, g3:1d:fill, g3:2d, g4), whose single strip is read raw with
tifffile. libtiff's own decoding of each TIFF (tiffcp -c none) must give the
bitmap back. OUTDIR/MANIFEST has one line per stream:

  name K options columns rows expected

where K and options are the decoder's parameters [4] and [5], and expected
names the file of the rows the decoder must give: (columns + 7) / 8 bytes a
row, first pixel in bit 7, in the sense the options ask for (pad bits are
not compared).
"""
import os
import random
import subprocess
import sys

import numpy
import tifffile

OUT = sys.argv[1]

GS_PROGRAM = r"""
/W %(w)d def /H %(h)d def
/rowbytes W 7 add 8 idiv def
%(cases)s
{
  aload pop /black1 exch def /align exch def /eol exch def /k exch def /outname exch def /inname exch def
  /infile inname (r) file def
  /outfile outname (w) file def
  /f outfile << /K k /Columns W /Rows H /EndOfLine eol /EncodedByteAlign align /BlackIs1 black1 >> /CCITTFaxEncode filter def
  /buf rowbytes string def
  H { infile buf readstring pop f exch writestring } repeat
  f closefile outfile closefile infile closefile
} forall
"""


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw).stdout


def pack(rows, width):
    """rows: list of lists of 0/1 (1 black) -> bytes, pad bits 0."""
    a = numpy.zeros((len(rows), ((width + 7) // 8) * 8), dtype=numpy.uint8)
    for y, r in enumerate(rows):
        a[y, :width] = r
    return numpy.packbits(a, axis=1).tobytes()


def invert(data, width, height):
    """Complements the pixels, pad bits included."""
    return bytes(b ^ 0xFF for b in data)


def read_pbm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=3)
    assert parts[0] == b"P4"
    w, h = int(parts[1]), int(parts[2])
    return w, h, parts[3][: h * ((w + 7) // 8)]


def write_pbm(path, width, height, packed):
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height))
        f.write(packed)


def text_rows(width, height, seed):
    """A page of rendered text, tiled and cut to width x height."""
    words = ["Facsimile", "run", "lengths", "MODE", "pass", "vertical", "0123456789", "Group", "T.6", "EOFB"]
    rnd = random.Random(seed)
    line = " ".join(rnd.choice(words) for _ in range(12))
    path = os.path.join(OUT, "text%d.pbm" % seed)
    with open(path, "wb") as f:
        f.write(run(["pbmtext", line]))
    tw, th, packed = read_pbm(path)
    os.unlink(path)
    bits = numpy.unpackbits(numpy.frombuffer(packed, dtype=numpy.uint8).reshape(th, -1), axis=1)[:, :tw]
    rows = []
    for y in range(height):
        src = bits[(y + seed) % th]
        shift = (y // th) * 37
        rows.append([int(src[(x + shift) % tw]) for x in range(width)])
    return rows


def noise_rows(width, height, seed, density):
    rnd = random.Random(seed)
    return [[1 if rnd.random() < density else 0 for _ in range(width)] for _ in range(height)]


def long_run_rows(width, height):
    """Runs around the make-up code boundaries: 63, 64, 1728, 1792, 2560 and beyond."""
    lengths = [63, 64, 65, 1727, 1728, 1729, 1791, 1792, 2559, 2560, 2561, 4000, 5121, 1, 2, 3]
    rows = []
    for y in range(height):
        r = []
        colour = y & 1
        i = y
        while len(r) < width:
            n = lengths[i % len(lengths)]
            r.extend([colour] * n)
            colour ^= 1
            i += 3
        rows.append(r[:width])
    return rows


def bitmaps():
    out = []
    for w in (1, 7, 8, 9, 31, 100, 1728, 2550):
        out.append(("text%d" % w, w, 40, text_rows(w, 40, w)))
    for w in (1, 13, 64, 257, 1728, 4093):
        out.append(("noise%d" % w, w, 24, noise_rows(w, 24, w, 0.3)))
    out.append(("sparse1728", 1728, 30, noise_rows(1728, 30, 5, 0.01)))
    out.append(("runs10000", 10000, 12, long_run_rows(10000, 12)))
    out.append(("runs3000", 3000, 9, long_run_rows(3000, 9)))
    out.append(("text10000", 10000, 6, text_rows(10000, 6, 3)))
    return out


manifest = []


def add(name, k, options, width, height, stream, expected):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(stream)
    exp_name = name + ".rows"
    with open(os.path.join(OUT, exp_name), "wb") as f:
        f.write(expected)
    manifest.append("%s %d %d %d %d %s" % (name, k, options, width, height, exp_name))


def gs_cases(name, width, height, packed):
    raw = os.path.join(OUT, name + ".raw")   # 1 = black
    inv = os.path.join(OUT, name + ".inv")   # 0 = black
    with open(raw, "wb") as f:
        f.write(packed)
    with open(inv, "wb") as f:
        f.write(invert(packed, width, height))
    cases = []
    for k in (-1, 0, 4):
        for eol in (False, True):
            if k < 0 and eol:
                continue  # T.6 has no EOL codes
            for align in (False, True):
                for black1 in (False, True):
                    out = "%s.gs_k%d_e%d_a%d_b%d" % (name, k, eol, align, black1)
                    cases.append((out, k, eol, align, black1))
    ps = "[ " + " ".join(
        "[ (%s) (%s) %d %s %s %s ]" % (raw if b1 else inv, os.path.join(OUT, out), k, str(e).lower(),
                                         str(a).lower(), str(b1).lower())
        for out, k, e, a, b1 in cases) + " ]"
    prog = os.path.join(OUT, name + ".ps")
    with open(prog, "w") as f:
        f.write(GS_PROGRAM % {"w": width, "h": height, "cases": ps})
    run(["gs", "-q", "-dNOSAFER", "-dBATCH", "-dNODISPLAY", prog])
    for out, k, eol, align, black1 in cases:
        stream = open(os.path.join(OUT, out), "rb").read()
        os.unlink(os.path.join(OUT, out))
        options = (1 if eol else 0) | (4 if align else 0) | (16 if black1 else 0)
        expected = packed if black1 else invert(packed, width, height)
        add(out, k, options, width, height, stream, expected)
        if k == 0 and not eol:
            # The same rows read as Modified Huffman.
            add(out + "_mh", 0, options | 64, width, height, stream, expected)
    for p in (raw, inv, prog):
        os.unlink(p)


def pbmtog3_cases(name, width, height, pbm):
    for flags, options in (([], 1), (["-reversebits"], 1 | 32), (["-align8"], 1), (["-align16"], 1)):
        stream = run(["pbmtog3", "-nofixedwidth"] + flags + [pbm])
        tag = "".join(f.strip("-") for f in flags) or "plain"
        _, _, packed = read_pbm(pbm)
        add("%s.g3_%s" % (name, tag), 0, options | 16, width, height, stream, packed)


def tiff_cases(name, width, height, pbm, packed):
    tif = os.path.join(OUT, name + ".tif")
    with open(tif, "wb") as f:
        f.write(run(["pnmtotiff", "-miniswhite", pbm]))
    for scheme, k, options in (("g3:1d", 0, 1), ("g3:1d:fill", 0, 1), ("g3:2d", 1, 1), ("g4", -1, 0)):
        coded = os.path.join(OUT, name + ".coded.tif")
        run(["tiffcp", "-c", scheme, "-r", str(height), tif, coded])
        with tifffile.TiffFile(coded) as t:
            page = t.pages[0]
            assert len(page.dataoffsets) == 1
            with open(coded, "rb") as f:
                f.seek(page.dataoffsets[0])
                stream = f.read(page.databytecounts[0])
        # libtiff's own decoding of the strip is the bitmap.
        plain = os.path.join(OUT, name + ".plain.tif")
        run(["tiffcp", "-c", "none", coded, plain])
        with tifffile.TiffFile(plain) as t:
            page = t.pages[0]
            with open(plain, "rb") as f:
                f.seek(page.dataoffsets[0])
                decoded = f.read(page.databytecounts[0])
        assert decoded == packed, "libtiff does not give %s back" % name
        os.unlink(coded)
        os.unlink(plain)
        add("%s.tiff_%s" % (name, scheme.replace(":", "_")), k, options | 16, width, height, stream, packed)
    os.unlink(tif)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, width, height, rows in bitmaps():
        packed = pack(rows, width)
        pbm = os.path.join(OUT, name + ".pbm")
        write_pbm(pbm, width, height, packed)
        gs_cases(name, width, height, packed)
        pbmtog3_cases(name, width, height, pbm)
        tiff_cases(name, width, height, pbm, packed)
        os.unlink(pbm)
    with open(os.path.join(OUT, "MANIFEST"), "w") as f:
        f.write("\n".join(manifest) + "\n")


main()
