#!/usr/bin/python3
"""Makes the 7z archives of the 7z tests with 7-Zip's 7zz. Usage:
make_archives.py OUTDIR

For every archive NAME.7z it writes beside it what 7zz itself makes of it:
NAME.so, the bytes of `7zz x -so` (every file's data, in archive order), and
NAME.names, the archive's paths in order, one a line, directories with a
trailing '/'. OUTDIR/manifest.txt has one line per archive:
  NAME.7z <TAB> password or "-" <TAB> what it covers"""
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

from Cryptodome.Cipher import AES  # python3-pycryptodome

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)
src = os.path.join(out, "src")
shutil.rmtree(src, ignore_errors=True)
os.makedirs(os.path.join(src, "dir", "nested"))
os.makedirs(os.path.join(src, "emptydir"))

rng = random.Random(27)
words = [b"seven", b"zip", b"folder", b"coder", b"solid", b"block", b"stream", b"\n"]


def text(n):
    return b" ".join(rng.choices(words, k=n))


# x86-like code for the branch filters: call and jump opcodes with addresses.
code = bytearray()
for _ in range(20000):
    code += bytes([rng.choice([0xE8, 0xE9, 0x90, 0x48, 0x0F])]) + rng.randbytes(4)
files = {
    "text.txt": text(5000),
    "random.bin": rng.randbytes(200 * 1024),
    "big.txt": text(120000),
    "code.bin": bytes(code),
    "empty.txt": b"",
    "tiny.txt": b"tiny\n",
    "dir/nested/a.txt": text(300),
    "dir/b.dat": bytes(range(256)) * 40,
}
for name, data in files.items():
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)

# A file modified at 1970-01-01 00:00:00 UTC, for the member's time answer.
os.utime(os.path.join(src, "tiny.txt"), (0, 0))

manifest = []


def make(name, password, what, *options):
    archive = os.path.join(out, name)
    if os.path.exists(archive):
        os.remove(archive)
    pw = ["-p" + password] if password else []
    subprocess.run(["7zz", "a", "-bd", "-y", "-mmt1"] + pw + list(options) + [archive, "."],
                   cwd=src, check=True, stdout=subprocess.DEVNULL)
    record(name, password, what)


def record(name, password, what):
    """Writes what 7zz extracts and lists of the archive beside it and adds
    it to the manifest."""
    archive = os.path.join(out, name)
    pw = ["-p" + password] if password else []
    with open(archive + ".so", "wb") as f:
        subprocess.run(["7zz", "x", "-so", "-bd", "-y"] + (pw or ["-p"]) + [archive], check=True, stdout=f,
                       stderr=subprocess.DEVNULL)
    listing = subprocess.run(["7zz", "l", "-slt", "-ba"] + (pw or ["-p"]) + [archive], check=True,
                             stdout=subprocess.PIPE).stdout.decode("utf-8")
    names = []
    for block in listing.split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        if "Path" in fields:
            isdir = fields.get("Folder") == "+" or fields.get("Attributes", "").startswith("D")
            names.append(fields["Path"] + ("/" if isdir else ""))
    with open(archive + ".names", "w", encoding="utf-8") as f:
        f.write("".join(n + "\n" for n in names))
    manifest.append("%s\t%s\t%s" % (name, password or "-", what))


make("lzma.7z", None, "LZMA, solid", "-m0=LZMA", "-ms=on")
make("lzma2.7z", None, "LZMA2, solid", "-m0=LZMA2", "-ms=on")
make("lzma2-nonsolid.7z", None, "LZMA2, one folder per file", "-m0=LZMA2", "-ms=off")
make("ppmd.7z", None, "PPMd", "-m0=PPMd", "-ms=on")
make("copy.7z", None, "Copy, non-solid", "-m0=Copy", "-ms=off")
make("deflate.7z", None, "Deflate", "-m0=Deflate", "-ms=on")
make("deflate-nonsolid.7z", None, "Deflate, non-solid", "-m0=Deflate", "-ms=off")
make("bcj.7z", None, "x86 BCJ + LZMA", "-m0=BCJ", "-m1=LZMA", "-ms=on")
make("bcj2.7z", None, "BCJ2 with three LZMA coders", "-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA",
     "-mb0:1", "-mb0s1:2", "-mb0s2:3", "-ms=on")
for f in ["ARM", "ARMT", "PPC", "IA64", "SPARC"]:
    make(f.lower() + ".7z", None, f + " + LZMA2", "-m0=" + f, "-m1=LZMA2", "-ms=on")
make("delta.7z", None, "Delta:4 + LZMA2", "-m0=Delta:4", "-m1=LZMA2", "-ms=on")
make("aes.7z", "secret", "LZMA2 + AES, headers plain", "-m0=LZMA2", "-ms=on")
make("aes-nonsolid.7z", "pa\u00dfwort", "LZMA + AES, non-solid, non-ASCII password", "-m0=LZMA", "-ms=off")
make("aes-bcj.7z", "secret", "BCJ + LZMA + AES", "-m0=BCJ", "-m1=LZMA", "-ms=on")
make("aes-copy.7z", "secret", "Copy + AES", "-m0=Copy", "-ms=off")
make("aes-headers.7z", "secret", "LZMA2 + AES, headers encrypted", "-m0=LZMA2", "-ms=on", "-mhe=on")

# Outside the manifest: a small archive whose every byte the hostile test
# corrupts in turn.
subprocess.run(["7zz", "a", "-bd", "-y", "-m0=LZMA2", "-ms=on", os.path.join(out, "small.7z"), "tiny.txt",
                "dir/nested/a.txt", "empty.txt", "emptydir"], cwd=src, check=True, stdout=subprocess.DEVNULL)

# Outside the manifest: an AES coder whose key would take 2^25 rounds (the
# cycles power patched in the plain header, its CRCs made anew).
name = os.path.join(out, "aes-cycles25.7z")
subprocess.run(["7zz", "a", "-bd", "-y", "-psecret", "-mhc=off", "-m0=Copy", name, "tiny.txt"], cwd=src, check=True,
               stdout=subprocess.DEVNULL)
with open(name, "rb") as f:
    data = bytearray(f.read())
offset, size = struct.unpack_from("<QQ", data, 12)
head = 32 + offset
at = data.find(b"\x06\xf1\x07\x01", head)
data[at + 5] = (data[at + 5] & 0xC0) | 25
struct.pack_into("<I", data, 28, zlib.crc32(bytes(data[head:head + size])))
struct.pack_into("<I", data, 8, zlib.crc32(bytes(data[12:32])))
with open(name, "wb") as f:
    f.write(data)



def aes_key(cycles, salt, password):
    """The 7z AES key: SHA-256 over 2^cycles rounds of salt, the UTF-16LE
    password and a 64-bit little-endian counter."""
    h = hashlib.sha256()
    pw = salt + password.encode("utf-16-le")
    for i in range(1 << cycles):
        h.update(pw + struct.pack("<Q", i))
    return h.digest()


# A salted AES coder, which 7zz never writes but reads: its properties get a
# 16-byte salt (and a cycles power of 12), the data is encrypted again under
# the salted key, and the plain header and its CRCs are made anew.
name = os.path.join(out, "aes-salt.7z")
subprocess.run(["7zz", "a", "-bd", "-y", "-mmt1", "-psecret", "-mhc=off", "-m0=LZMA2", "-ms=on", name, "."], cwd=src,
               check=True, stdout=subprocess.DEVNULL)
with open(name, "rb") as f:
    data = f.read()
offset, size = struct.unpack_from("<QQ", data, 12)
head = bytearray(data[32 + offset:32 + offset + size])
at = head.find(b"\x06\xf1\x07\x01")
assert at > 0 and head.find(b"\x06\xf1\x07\x01", at + 1) < 0, "one AES coder"
props = bytes(head[at + 5:at + 5 + head[at + 4]])
assert props[0] & 0xC0 == 0x40 and props[1] >> 4 == 0, "an IV and no salt"
iv = props[2:3 + (props[1] & 0x0F)].ljust(16, b"\0")
salt = bytes(range(0x51, 0x61))
plain = AES.new(aes_key(props[0] & 0x3F, b"", "secret"), AES.MODE_CBC, iv).decrypt(data[32:32 + offset])
packed = AES.new(aes_key(12, salt, "secret"), AES.MODE_CBC, iv).encrypt(plain)
salted = bytes([0xC0 | 12, 0xFF]) + salt + iv
head[at + 4:at + 5 + len(props)] = bytes([len(salted)]) + salted
start = bytearray(data[:32])
struct.pack_into("<Q", start, 20, len(head))
struct.pack_into("<I", start, 28, zlib.crc32(bytes(head)))
struct.pack_into("<I", start, 8, zlib.crc32(bytes(start[12:32])))
with open(name, "wb") as f:
    f.write(bytes(start) + packed + bytes(head))
record("aes-salt.7z", "secret", "LZMA2 + AES with a salt, headers plain")

with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("".join(line + "\n" for line in manifest))
