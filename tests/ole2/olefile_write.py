#!/usr/bin/python3
"""Rewrites every stream of a compound file in place with olefile
(write_stream keeps each stream's size and sectors), each byte XORed with
0x5A, so the file is one that olefile has written.

Usage: olefile_write.py FILE"""
import sys

import olefile

ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
for path in ole.listdir(streams=True, storages=False):
    name = "/".join(path)
    data = ole.openstream(name).read()
    if data:
        ole.write_stream(name, bytes(b ^ 0x5A for b in data))
ole.close()
