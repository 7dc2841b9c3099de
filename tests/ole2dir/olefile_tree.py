#!/usr/bin/python3
"""Lists every storage and stream of a compound file as olefile reads it.

Usage: olefile_tree.py FILE OUTDIR [--lenient]
Strict by default: any defect olefile can report, down to the ones it is
unsure of, fails the run. Writes OUTDIR/tree.txt, one line per element:
"<number>\\t<storage|stream>\\t<size>\\t<class id or ->\\t<path>" (path parts
joined with '/'), and OUTDIR/<number>.bin with each stream's bytes."""
import os
import sys

import olefile

lenient = "--lenient" in sys.argv[3:]
level = olefile.DEFECT_FATAL if lenient else olefile.DEFECT_UNSURE
ole = olefile.OleFileIO(sys.argv[1], raise_defects=level)
out = sys.argv[2]
with open(os.path.join(out, "tree.txt"), "w", encoding="utf-8") as listing:
    for n, path in enumerate(ole.listdir(streams=True, storages=True)):
        name = "/".join(path)
        entry = ole.direntries[ole._find(name)]
        kind = "stream" if entry.entry_type == olefile.STGTY_STREAM else "storage"
        size = entry.size if kind == "stream" else 0
        if kind == "stream":
            with open(os.path.join(out, "%d.bin" % n), "wb") as f:
                f.write(ole.openstream(name).read())
        listing.write("%d\t%s\t%d\t%s\t%s\n" % (n, kind, size, entry.clsid or "-", name))
