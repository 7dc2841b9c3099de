#!/usr/bin/python3
"""Dumps every stream of a compound file as olefile reads it.

Usage: olefile_dump.py FILE OUTDIR
Writes OUTDIR/<entry number>.bin for each stream and OUTDIR/list.txt with one
line "<entry number> <size> <path>" per stream."""
import os
import sys

import olefile

ole = olefile.OleFileIO(sys.argv[1])
out = sys.argv[2]
with open(os.path.join(out, "list.txt"), "w") as listing:
    for path in ole.listdir(streams=True, storages=False):
        name = "/".join(path)
        sid = ole._find(name)
        data = ole.openstream(name).read()
        with open(os.path.join(out, "%d.bin" % sid), "wb") as f:
            f.write(data)
        listing.write("%d %d %s\n" % (sid, len(data), name))
