#!/usr/bin/python3
"""Makes the seed corpus of fuzz_sevenz with 7-Zip's 7zz: small archives of
every coder the reader decodes, each followed by the target's control byte.
Usage: make_sevenz_seeds.py OUTDIR"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from Cryptodome.Cipher import AES  # python3-pycryptodome

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)
work = tempfile.mkdtemp()
src = os.path.join(work, "src")
os.makedirs(os.path.join(src, "d"))
with open(os.path.join(src, "a.txt"), "wb") as f:
    f.write(b"seven zip seed " * 40)
with open(os.path.join(src, "d", "b.bin"), "wb") as f:
    f.write(bytes((i * 7) & 0xFF for i in range(700)) + b"\xe8\x00\x10\x00\x00" * 20)
open(os.path.join(src, "empty"), "wb").close()

# name, control byte, 7zz options
seeds = [
    ("lzma", 0x02, ["-m0=LZMA", "-ms=on"]),
    ("lzma2", 0x03, ["-m0=LZMA2", "-ms=off"]),
    ("ppmd", 0x01, ["-m0=PPMd:mem=1m:o=4"]),
    ("copy", 0x13, ["-m0=Copy"]),
    ("deflate", 0x02, ["-m0=Deflate"]),
    ("bcj", 0x03, ["-m0=BCJ", "-m1=LZMA"]),
    ("bcj2", 0x03, ["-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA", "-mb0:1", "-mb0s1:2", "-mb0s2:3"]),
    ("arm", 0x02, ["-m0=ARM", "-m1=LZMA2"]),
    ("sparc", 0x02, ["-m0=SPARC", "-m1=Copy"]),
    ("delta", 0x03, ["-m0=Delta:2", "-m1=LZMA2"]),
    ("aes", 0x07, ["-psecret", "-m0=LZMA2", "-mhc=off"]),
    ("aes-headers", 0x07, ["-psecret", "-mhe=on", "-m0=Copy"]),
]


def aes_key(cycles, password="secret"):
    """The 7z AES key: SHA-256 over 2^cycles rounds of the UTF-16LE password
    and a 64-bit little-endian counter."""
    h = hashlib.sha256()
    pw = password.encode("utf-16-le")
    for i in range(1 << cycles):
        h.update(pw + struct.pack("<Q", i))
    return h.digest()


def lower_cycles(data):
    """The fuzz target accepts AES keys of at most 2^10 rounds: the AES coder's
    cycles power becomes 4 in the plain header, with its CRCs made anew. Data
    under a plain header is encrypted again with the new key; an encrypted
    header keeps its bytes, which the target meets as a wrong password."""
    offset, size = struct.unpack_from("<QQ", data, 12)
    head = bytearray(data[32 + offset:32 + offset + size])
    at = head.find(b"\x06\xf1\x07\x01")
    if at < 0:
        return data
    props = at + 5
    cycles = head[props] & 0x3F
    head[props] = (head[props] & 0xC0) | 4
    if head[props] & 0x40 and not head[props] & 0x80 and offset > 0 and offset % 16 == 0:
        # Plain header over one encrypted pack stream (no salt): the data is
        # encrypted anew under the key of the shorter derivation.
        iv = bytes(head[props + 2:props + 3 + (head[props + 1] & 0x0F)]).ljust(16, b"\0")
        packed = data[32:32 + offset]
        plain = AES.new(aes_key(cycles), AES.MODE_CBC, iv).decrypt(packed)
        data = data[:32] + AES.new(aes_key(4), AES.MODE_CBC, iv).encrypt(plain) + data[32 + offset:]
    start = bytearray(data[:32])
    struct.pack_into("<I", start, 28, zlib.crc32(bytes(head)))
    struct.pack_into("<I", start, 8, zlib.crc32(bytes(start[12:32])))
    return bytes(start) + data[32:32 + offset] + bytes(head) + data[32 + offset + size:]


for name, control, options in seeds:
    archive = os.path.join(work, name + ".7z")
    subprocess.run(["7zz", "a", "-bd", "-y", "-mmt1"] + options + [archive, "."], cwd=src, check=True,
                   stdout=subprocess.DEVNULL)
    with open(archive, "rb") as f:
        data = f.read()
    if name.startswith("aes"):
        data = lower_cycles(data)
    if control & 0x10:
        data = bytes([0x41, 0x10, 0, 0]) + data  # short reads of 17 bytes
    with open(os.path.join(out, name), "wb") as f:
        f.write(data + bytes([control]))
