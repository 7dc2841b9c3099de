#!/usr/bin/python3
"""Makes the zip archives of the zip tests with real tools: Info-ZIP zip,
Python's zipfile and 7z. Usage: make_archives.py OUTDIR

Writes the archives into OUTDIR and OUTDIR/manifest.txt, one line per member:
  archive <TAB> name as stored, in hex <TAB> expectation
where the expectation is "ok" (the member reads as `unzip -p` gives it) or
"fail" (a method the reader does not decode: bzip2, LZMA, Deflate64).
Names are listed as the archive stores them, read back with zipfile."""
import os
import random
import subprocess
import sys
import zipfile

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)
src = os.path.join(out, "src")
os.makedirs(os.path.join(src, "dir", "nested"), exist_ok=True)
os.makedirs(os.path.join(src, "emptydir"), exist_ok=True)

rng = random.Random(11)
words = [b"zip", b"member", b"stream", b"archive", b"deflate", b"range", b"window", b"\n"]


def text(n):
    return b" ".join(rng.choices(words, k=n))


files = {
    "text.txt": text(4000),
    "random.bin": rng.randbytes(300 * 1024),
    "big.txt": text(150000),  # well past the decoder's 256 KiB window
    "empty.txt": b"",
    "tiny.txt": b"tiny\n",
    "MixedCase.TXT": b"letters in both cases\n",
    "dir/nested/a.txt": text(300),
    "dir/b.dat": bytes(range(256)) * 40,
}
for name, data in files.items():
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)

manifest = []


def run(cmd, **kw):
    subprocess.run(cmd, cwd=src, check=True, stdout=kw.pop("stdout", subprocess.DEVNULL),
                   stderr=subprocess.DEVNULL, **kw)


def decodable(info):
    return "ok" if info.compress_type in (0, 8) else "fail"


def list_members(archive, expect=decodable):
    with zipfile.ZipFile(os.path.join(out, archive)) as z:
        for info in z.infolist():
            raw = info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            manifest.append("%s\t%s\t%s" % (archive, raw.hex(), expect(info)))


def infozip(archive, *options):
    path = os.path.join(out, archive)
    if os.path.exists(path):
        os.remove(path)
    run(["zip", "-q", "-r", "-X", *options, path, "."])
    list_members(archive)


infozip("izip_deflate.zip", "-9")
infozip("izip_store.zip", "-0")

# Streamed to a pipe: local headers carry flag bit 3 and data descriptors.
with open(os.path.join(out, "izip_stream.zip"), "wb") as f:
    p = subprocess.Popen(["zip", "-q", "-r", "-X", "-fz-", "-", "."], cwd=src, stdout=subprocess.PIPE)
    f.write(p.stdout.read())
    assert p.wait() == 0
list_members("izip_stream.zip")

# An archive comment and one comment per entry.
path = os.path.join(out, "izip_comment.zip")
run(["zip", "-q", "-r", "-X", path, "."])
entries = len(zipfile.ZipFile(path).infolist())
run(["zip", "-q", "-c", path, "."], input=b"".join(b"entry comment %d\n" % i for i in range(entries)))
run(["zip", "-q", "-z", path], input=b"An archive comment\nover two lines\n.\n")
list_members("izip_comment.zip")

# A self-extractor: a stub in front, offsets adjusted with -A.
path = os.path.join(out, "izip_sfx.zip")
with open(path, "wb") as f:
    f.write(b"#!stub\n" + rng.randbytes(3000).replace(b"PK", b"pk"))
    f.write(open(os.path.join(out, "izip_deflate.zip"), "rb").read())
run(["zip", "-q", "-A", path])
list_members("izip_sfx.zip")

# Python's zipfile: backslash names, methods the reader does not decode, and
# an archive written to a stream that cannot seek (bit 3, zero sizes).
path = os.path.join(out, "py_names.zip")
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("dir\\sub\\back.txt", files["text.txt"])
    z.writestr(zipfile.ZipInfo("dir\\stored.txt"), files["tiny.txt"])
    z.writestr("bz2.txt", files["text.txt"], compress_type=zipfile.ZIP_BZIP2)
    z.writestr("lzma.txt", files["text.txt"], compress_type=zipfile.ZIP_LZMA)
    z.writestr("plain.txt", files["dir/nested/a.txt"])
list_members("py_names.zip")


class Unseekable:
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


path = os.path.join(out, "py_stream.zip")
with open(path, "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
        for name in ("text.txt", "big.txt", "tiny.txt", "empty.txt"):
            with z.open(name, "w") as m:
                m.write(files[name])
list_members("py_stream.zip")


def sevenzip(archive, *options):
    path = os.path.join(out, archive)
    if os.path.exists(path):
        os.remove(path)
    run(["7z", "a", "-tzip", *options, path, "."])
    list_members(archive)


sevenzip("7z_deflate.zip", "-mm=Deflate", "-mx=9")
sevenzip("7z_store.zip", "-mx=0")
sevenzip("7z_deflate64.zip", "-mm=Deflate64")

with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
