#!/usr/bin/python3
"""Prints the 11-character data-file name of each path given, computed
independently of the library: MD5 of the path's bytes, the 16 bytes folded to
8 (d[i] ^ d[i + 8]), the number 1 + 2 * (folded bytes, least significant
first), then 11 characters of 6 bits each from the lowest bits up."""
import hashlib
import os
import sys

ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"

for path in sys.argv[1:]:
    d = hashlib.md5(os.fsencode(path)).digest()
    folded = bytes(d[i] ^ d[i + 8] for i in range(8))
    n = 1 + 2 * int.from_bytes(folded, "little")
    print("".join(ALPHABET[(n >> (6 * k)) & 63] for k in range(11)))
