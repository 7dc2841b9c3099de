#!/usr/bin/python3
"""Writes compound files (OLE2) for the compound-file tests, from the file
format itself ([MS-CFB] Compound File Binary File Format: header 2.2, FAT 2.3,
mini FAT 2.4, DIFAT 2.5, directory entries 2.6).

Usage: make_fixtures.py OUTDIR [--large]

Every file holds the same storages and streams (contents from a fixed seed):
  le512.cfb, be512.cfb     512-byte sectors, little- and big-endian
  le4096.cfb, be4096.cfb   4096-byte sectors (version 4 header)
With --large also:
  difat512.cfb             a 7.5 MiB stream: more than 109 FAT sectors, so
                           the FAT is located through a DIFAT chain

Big-endian files store the byte-order mark as bytes FF FE and every
multi-byte header field, table entry and directory field byte-reversed (the
four reserved header words and the last 8 bytes of class ids stay as they
are). Sectors of the regular streams are interleaved in runs of three, so a
stream's chain is not one run of consecutive sectors.
"""
import random
import struct
import sys

FREE, END, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
CUTOFF = 4096
MINI = 64


def contents(large=False):
    rnd = random.Random(20261231)
    data = lambda n: bytes(rnd.getrandbits(8) for _ in range(n))
    # (name, type, parent index in this list or -1 for the root, data)
    items = [
        ("Small", 2, -1, data(100)),
        ("Empty", 2, -1, b""),
        ("Medium", 2, -1, data(700)),
        ("Sub", 1, -1, None),
        ("Inner", 2, 3, data(64)),
        ("AtCutoff", 2, -1, data(CUTOFF)),
        ("Big", 2, 3, data(5000)),
    ]
    if large:
        items.append(("Huge", 2, -1, rnd.randbytes(7 * 1024 * 1024 + 512 * 1024)))
    return items


def fold(name):
    return (len(name), name.lower())


def build(items, shift, big):
    ss = 1 << shift
    eps = ss // 4
    order = ">" if big else "<"
    u16 = lambda v: struct.pack(order + "H", v)
    u32 = lambda v: struct.pack(order + "I", v)

    # Mini stream: streams below the cutoff, 64-byte mini sectors each.
    ministream = bytearray()
    minifat = []
    starts = {}
    for i, (name, typ, parent, data) in enumerate(items):
        if typ != 2 or len(data) >= CUTOFF:
            continue
        if not data:
            starts[i] = END
            continue
        first = len(minifat)
        n = (len(data) + MINI - 1) // MINI
        minifat += [first + k + 1 for k in range(n - 1)] + [END]
        starts[i] = first
        ministream += data + b"\0" * (n * MINI - len(data))

    count = lambda nbytes: (nbytes + ss - 1) // ss
    entries = len(items) + 1
    dir_n = count(entries * 128)
    minifat_n = count(len(minifat) * 4)
    container_n = count(len(ministream))
    regular = [i for i, it in enumerate(items) if it[1] == 2 and len(it[3]) >= CUTOFF]
    regular_n = sum(count(len(items[i][3])) for i in regular)
    body = dir_n + minifat_n + container_n + regular_n

    # The FAT covers every sector, itself and the DIFAT included.
    fat_n, difat_n = 1, 0
    while True:
        difat_n = 0 if fat_n <= 109 else (fat_n - 109 + eps - 2) // (eps - 1)
        need = (fat_n + difat_n + body + eps - 1) // eps
        if need <= fat_n:
            break
        fat_n = need
    total = fat_n + difat_n + body
    fat = [FREE] * (fat_n * eps)

    nxt = 0
    def take(n):
        nonlocal nxt
        got = list(range(nxt, nxt + n))
        nxt += n
        return got

    fat_secs = take(fat_n)
    for s in fat_secs:
        fat[s] = FATSECT
    difat_secs = take(difat_n)
    for s in difat_secs:
        fat[s] = DIFSECT

    def link(chain):
        for a, b in zip(chain, chain[1:]):
            fat[a] = b
        if chain:
            fat[chain[-1]] = END
        return chain[0] if chain else END

    dir_secs = take(dir_n)
    link(dir_secs)
    minifat_secs = take(minifat_n)
    link(minifat_secs)
    container_secs = take(container_n)
    link(container_secs)

    # Regular streams, interleaved three sectors at a time.
    want = {i: count(len(items[i][3])) for i in regular}
    chains = {i: [] for i in regular}
    while any(len(chains[i]) < want[i] for i in regular):
        for i in regular:
            k = min(3, want[i] - len(chains[i]))
            chains[i] += take(k)
    for i in regular:
        starts[i] = link(chains[i])
    assert nxt == total

    sectors = {}
    def put(chain, data):
        for k, s in enumerate(chain):
            sectors[s] = data[k * ss:(k + 1) * ss].ljust(ss, b"\0")

    fat_bytes = b"".join(u32(v) for v in fat)
    put(fat_secs, fat_bytes)
    # DIFAT: FAT sector numbers from the 110th on, the last u32 links on.
    rest = fat_secs[109:]
    per = eps - 1
    for d, s in enumerate(difat_secs):
        part = rest[d * per:(d + 1) * per]
        part += [FREE] * (per - len(part))
        nxt_d = difat_secs[d + 1] if d + 1 < len(difat_secs) else END
        sectors[s] = b"".join(u32(v) for v in part + [nxt_d])
    put(minifat_secs, b"".join(u32(v) for v in minifat) + u32(FREE) * (minifat_n * eps - len(minifat)))
    put(container_secs, bytes(ministream))
    for i in regular:
        put(chains[i], items[i][3])

    # Directory: each storage's children linked through right siblings in
    # name order (a valid, if unbalanced, search tree), all black.
    children = {}
    for i, it in enumerate(items):
        children.setdefault(it[2] + 1, []).append(i + 1)
    child, right = {}, {}
    for parent, kids in children.items():
        kids.sort(key=lambda n: fold(items[n - 1][0]))
        child[parent] = kids[0]
        for a, b in zip(kids, kids[1:]):
            right[a] = b

    def entry(name, typ, start, size, num):
        units = name.encode("utf-16-le")
        raw = b"".join(u16(struct.unpack("<H", units[k:k + 2])[0]) for k in range(0, len(units), 2))
        raw = raw.ljust(64, b"\0")
        out = raw + u16(len(units) + 2) + bytes([typ, 1])
        out += u32(FREE) + u32(right.get(num, FREE)) + u32(child.get(num, FREE))
        out += b"\0" * 16 + b"\0" * 4 + b"\0" * 16
        out += u32(start) + u32(size) + b"\0" * 4
        assert len(out) == 128
        return out

    root_start = container_secs[0] if container_secs else END
    dirdata = entry("Root Entry", 5, root_start, len(ministream), 0)
    for i, (name, typ, parent, data) in enumerate(items):
        if typ == 1:
            dirdata += entry(name, 1, 0, 0, i + 1)
        else:
            dirdata += entry(name, 2, starts[i], len(data), i + 1)
    unused = b"\0" * 64 + u16(0) + bytes([0, 0]) + u32(FREE) * 3 + b"\0" * 48
    while len(dirdata) < dir_n * ss:
        dirdata += unused
    put(dir_secs, dirdata)

    hdr = bytearray(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16)
    hdr += u16(0x3E) + u16(3 if shift == 9 else 4)
    hdr += b"\xff\xfe" if big else b"\xfe\xff"
    hdr += u16(shift) + u16(6) + b"\0" * 6
    hdr += struct.pack("<I", dir_n if shift == 12 else 0)  # stays in file order
    hdr += u32(fat_n) + u32(dir_secs[0]) + b"\0" * 4 + u32(CUTOFF)
    hdr += u32(minifat_secs[0] if minifat_secs else END) + u32(minifat_n)
    hdr += u32(difat_secs[0] if difat_secs else END) + u32(difat_n)
    hdr += b"".join(u32(fat_secs[k] if k < fat_n else FREE) for k in range(109))
    assert len(hdr) == 512
    out = bytes(hdr).ljust(ss, b"\0")
    return out + b"".join(sectors[s] for s in range(total))


def main():
    outdir = sys.argv[1]
    large = "--large" in sys.argv[2:]
    for shift in (9, 12):
        for big in (False, True):
            name = "%s%d.cfb" % ("be" if big else "le", 1 << shift)
            with open("%s/%s" % (outdir, name), "wb") as f:
                f.write(build(contents(), shift, big))
    if large:
        with open("%s/difat512.cfb" % outdir, "wb") as f:
            f.write(build(contents(True), 9, False))


if __name__ == "__main__":
    main()
