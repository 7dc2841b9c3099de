#!/usr/bin/python3
"""olefile's view of the embedded objects of a document.

Usage: olefile_objects.py FILE OUTDIR
For each storage under ObjectPool writes a line to OUTDIR/list.txt:
  storage <index> <class id as 32 hex digits, stored byte order> <name in hex>
and for each of its streams
  stream <index> <name in hex> <file>
with the stream's bytes in OUTDIR/<file>. A storage holding "\\x01Ole10Native"
also gets
  payload <index> <file>
with the packaged file's bytes, taken from the native data as the Packager
lays it out: u32 size, u16 type, for type 2 a label and a path (each ending in
a zero byte) and 2 bytes, u16 marker, u32 length and that many bytes, u32
data size, the data."""
import os
import struct
import sys
import uuid

import olefile


def payload(data):
    pos = 6
    if struct.unpack_from("<H", data, 4)[0] == 2:
        pos = data.index(b"\0", pos) + 1
        pos = data.index(b"\0", pos) + 3
    marker, length = struct.unpack_from("<HI", data, pos)
    assert marker == 3
    pos += 6 + length
    size = struct.unpack_from("<I", data, pos)[0]
    return data[pos + 4:pos + 4 + size]


ole = olefile.OleFileIO(sys.argv[1])
out = sys.argv[2]
lines = []
count = 0
for index, path in enumerate(p for p in ole.listdir(streams=False, storages=True) if p[0] == "ObjectPool" and len(p) == 2):
    name = "/".join(path)
    clsid = uuid.UUID(ole.getclsid(name)).bytes_le.hex()
    lines.append("storage %d %s %s" % (index, clsid, path[-1].encode("utf-16-le").hex()))
    for child in ole.listdir(streams=True, storages=False):
        if child[:-1] != path:
            continue
        data = ole.openstream(child).read()
        count += 1
        f = "s%d.bin" % count
        with open(os.path.join(out, f), "wb") as w:
            w.write(data)
        lines.append("stream %d %s %s" % (index, child[-1].encode("utf-16-le").hex(), f))
        if child[-1] == "\x01Ole10Native":
            f = "p%d.bin" % count
            with open(os.path.join(out, f), "wb") as w:
                w.write(payload(data))
            lines.append("payload %d %s" % (index, f))
with open(os.path.join(out, "list.txt"), "w") as w:
    w.write("\n".join(lines) + "\n")
