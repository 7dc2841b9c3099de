#!/usr/bin/python3
"""Second source for the character maps: Python's codecs.

Reads requests from stdin, one a line: "<map id> <codec> <lead>" (lead -1
for a single-byte table, 0 for the single bytes of a double-byte set, else
the lead byte), and prints for each "<map id>" and the 256 codes in hex:
the UTF-16 unit that the byte (or lead and trail pair) decodes to alone, or
FFFF when it does not decode to exactly one unit of the Basic Multilingual
Plane."""
import sys


def code(data, codec):
    try:
        text = data.decode(codec)
    except (UnicodeDecodeError, LookupError):
        return 0xFFFF
    if len(text) != 1 or ord(text) > 0xFFFF or 0xD800 <= ord(text) <= 0xDFFF:
        return 0xFFFF
    return ord(text)


for line in sys.stdin:
    if not line.strip():
        continue
    map_id, codec, lead = line.split()
    lead = int(lead)
    if lead <= 0:
        table = [code(bytes([b]), codec) for b in range(256)]
    else:
        table = [code(bytes([lead, t]), codec) for t in range(256)]
    print(map_id, " ".join("%04X" % c for c in table))
