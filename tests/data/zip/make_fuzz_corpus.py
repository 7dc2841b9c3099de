#!/usr/bin/python3
"""Makes the seed corpus of fuzz/zip.cpp: small archives from Info-ZIP zip,
Python's zipfile and 7z, each followed by the target's control byte.
Usage: make_fuzz_corpus.py OUTDIR"""
import io
import os
import subprocess
import sys
import tempfile
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
text = b"zip members and their streams\n" * 40


def save(name, image, control):
    with open(os.path.join(out, name), "wb") as f:
        f.write(image + bytes([control]))


with tempfile.TemporaryDirectory() as work:
    os.makedirs(os.path.join(work, "d"))
    for name, data in (("a.txt", text), ("d/b.bin", bytes(range(200))), ("empty", b"")):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    for tag, opts in (("izip_deflate", ["-9"]), ("izip_store", ["-0"])):
        path = os.path.join(work, tag + ".zip")
        subprocess.run(["zip", "-q", "-r", "-X", *opts, path, "a.txt", "d", "empty"], cwd=work, check=True)
        save(tag, open(path, "rb").read(), 0x0B)
    p = subprocess.run(["zip", "-q", "-r", "-X", "-fz-", "-", "a.txt", "empty"], cwd=work, check=True,
                       stdout=subprocess.PIPE)
    save("izip_stream", p.stdout, 0x0E)
    path = os.path.join(work, "7z.zip")
    subprocess.run(["7z", "a", "-tzip", "-mm=Deflate", path, "a.txt", "d"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    save("7z_deflate", open(path, "rb").read(), 0x09)

buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("dir\\back.txt", text)
    z.writestr("Case.TXT", b"case")
    z.writestr("case.txt", b"second")
    z.writestr("bz", b"bzip2" * 20, compress_type=zipfile.ZIP_BZIP2)
save("py_names", buf.getvalue(), 0x05)
save("py_names_comment", buf.getvalue()[:-2] + b"\x05\x00hello", 0x0F)
