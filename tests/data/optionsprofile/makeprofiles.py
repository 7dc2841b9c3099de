#!/usr/bin/python3
"""Options profile files of the current layout and of the thirteen older
layouts, written from the file format independently of the library, with
the values a load must give.

The current file is the 15,896-byte option block (first u32 = 15,896), the
display font-alias table, then the print table; a table is a 4-byte count
field (ASCII digits, NUL-terminated when shorter, "NONE" for 0) and 512
bytes per entry (256 bytes name, 256 bytes alias list, UTF-16LE, NUL
within). An older file holds an older block whose first u32 is its size;
a load stores the defaults, copies the older block's ranges over them in
order (COPIES below), ORs one spreadsheet flag bit (word at 7652) for each
non-zero older boolean word (FLAGS), and clears the 8 bytes at 15624 for
the 15,256-byte layout. Only the 8,768-byte layout has font-alias tables,
right behind its block.

  makeprofiles.py OUTDIR USABLEDIR

writes OUTDIR/<size>.opt and OUTDIR/<size>.expect for the current size and
every older one. USABLEDIR is an existing writable directory (the paths of
the temporary and output directory options must exist when loaded).

Expect lines (offsets and widths in bytes, decimal):
  size N                      the layout size
  field OFF WIDTH HEX         bytes of the loaded block
  field OFF WIDTH default     same bytes as a set holding only the defaults
  field OFF WIDTH systemzone  i32 61440 less the system zone's bias / 15
  spreadsheet HEX             the spreadsheet flags word (u32)
  aliases TABLE N             entry count of "display" or "print"
  alias TABLE I NAME<TAB>LIST one entry
  sethere ID                  id (hex) the loaded block holds itself
  nothere ID                  id (hex) the loaded block does not hold
"""
import os
import struct
import sys

BLOCK = 15896
SPREADSHEET = 7652
SPREADSHEET_DEFAULT = 7

# Older layouts: size -> list of (new offset, old offset, length), in order.
COPIES = {
    15256: [(808, 496, 7308), (8120, 7808, 400), (8728, 8416, 1212), (10252, 9624, 2648),
            (12904, 12272, 2684), (15592, 14960, 28), (15632, 15000, 256)],
    15016: [(808, 496, 6824), (7648, 7352, 4), (7632, 7332, 4), (7636, 7340, 12), (7656, 7360, 460),
            (8120, 7824, 400), (11084, 10468, 496), (10252, 9636, 832), (15592, 14976, 28),
            (15008, 14392, 580), (15624, 15008, 8)],
    14968: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7352, 460),
            (8120, 7816, 392), (11084, 10440, 496), (10252, 9608, 832), (15592, 14928, 20),
            (15612, 14952, 8), (15008, 14360, 564), (15576, 14924, 4), (15580, 14948, 4),
            (15624, 14960, 8)],
    14368: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7352, 460),
            (8120, 7816, 400), (11084, 10448, 496), (10252, 9616, 832)],
    14304: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7352, 460),
            (8120, 7816, 400), (11084, 10392, 496), (10252, 9560, 832)],
    12176: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7348, 460),
            (8120, 7808, 344), (11084, 10384, 496), (10252, 9552, 832)],
    10808: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7348, 460),
            (8120, 7808, 336), (11084, 10312, 496), (10252, 9480, 832)],
    10784: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7348, 460),
            (8120, 7808, 312), (11084, 10288, 496), (10252, 9456, 832)],
    10440: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7348, 460),
            (8120, 7808, 44), (11084, 9944, 496), (10252, 9112, 832)],
    10424: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7348, 460),
            (8120, 7808, 44), (11084, 9928, 496), (10252, 9096, 832)],
    10624: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7348, 460),
            (8120, 7808, 44), (11084, 10128, 496), (10252, 9296, 832)],
    10608: [(808, 488, 6824), (7648, 7344, 4), (7632, 7324, 4), (7636, 7332, 12), (7656, 7348, 400),
            (8064, 7748, 52), (8120, 7800, 400), (11084, 10112, 496), (10252, 9280, 832)],
    8768: [(808, 88, 6768), (7584, 6856, 48), (7648, 6936, 4), (7632, 6916, 4), (7636, 6924, 12),
           (7656, 6940, 460), (8120, 7400, 36), (11084, 7436, 496), (10252, 7932, 832)],
}

FIVE = [(0x10, 7328), (0x1, 7312), (0x2, 7316), (0x4, 7348), (0x8, 7320)]
FOUR = [(0x10, 7328), (0x1, 7312), (0x2, 7316), (0x8, 7320)]
# Older layouts: size -> list of (spreadsheet bit, old offset of its u32).
FLAGS = {
    15256: [],
    15016: [(0x10, 7336), (0x1, 7320), (0x2, 7324), (0x4, 7356), (0x8, 7328)],
    14968: FIVE, 14368: FIVE, 14304: FIVE,
    12176: FOUR, 10808: FOUR, 10784: FOUR, 10440: FOUR, 10424: FOUR, 10624: FOUR, 10608: FOUR,
    8768: [(0x10, 6920), (0x1, 6904), (0x2, 6908), (0x8, 6912)],
}
# Spreadsheet booleans written non-zero in the older files; the others are 0.
FLAGS_ON = (0x10, 0x8)

# Option fields probed: (id, offset, width, kind). Kinds: u32 (width / 4
# values), u16, text (8-bit, NUL-terminated), font (40-byte face, u32 size,
# u16 flags), bytes (a record), names (16-unit UTF-16 names), sized (u32
# length then data), dir (8-bit directory path), tempdir (u32, u32 name
# type, 256-byte path), suffix (u32, 8-byte language suffix), address (a
# process address: zero after a load), filter (the filter word: zero after
# a load), zone (the time zone; 61440 means the system's).
PROBES = [
    (0x52776, 808, 16, "u32"), (0x52775, 824, 4, "u32"), (0x52778, 828, 46, "font"),
    (0x52777, 874, 46, "font"), (0x5277C, 920, 4, "u32"), (0x5277D, 924, 4, "u32"),
    (0x5277E, 928, 4, "u32"), (0x5277F, 932, 4, "u32"), (0x52780, 936, 4, "u32"),
    (0x5277B, 940, 128, "text"), (0x52782, 1068, 4, "u32"),
    (0x52774, 4280, 46, "font"), (0x52779, 4328, 4, "u32"), (0x52781, 4332, 4, "u32"),
    (0x52783, 4360, 4, "u32"), (0x52786, 4364, 4, "u32"),
    (0x52B2B, 7576, 4, "u32"), (0x527D9, 7584, 4, "u32"), (0x527DD, 7588, 16, "u32"),
    (0x527DE, 7604, 4, "u32"), (0x527DF, 7608, 4, "u32"), (0x527E0, 7612, 4, "u32"),
    (0x527E1, 7616, 4, "u32"), (0x527E2, 7620, 4, "u32"), (0x527E3, 7624, 4, "u32"),
    (0x52908, 7628, 4, "u32"), (0x5290C, 7632, 4, "u32"), (0x5290D, 7636, 4, "u32"),
    (0x5290F, 7640, 4, "u32"), (0x5290E, 7644, 4, "u32"), (0x52910, 7648, 4, "u32"),
    (0x52849, 7656, 4, "u32"), (0x5284A, 7660, 16, "u32"), (0x5283C, 7676, 4, "u32"),
    (0x52848, 7680, 4, "u32"), (0x5284D, 7684, 4, "u32"), (0x52846, 7688, 4, "u32"),
    (0x52847, 7692, 4, "u32"), (0x5284B, 7696, 4, "u32"), (0x5284C, 7700, 4, "u32"),
    (0x528A3, 7704, 4, "u32"), (0x528A4, 7708, 16, "u32"), (0x528A1, 7724, 4, "u32"),
    (0x528A2, 7728, 4, "u32"), (0x528A5, 7732, 4, "u32"), (0x528A6, 7736, 4, "u32"),
    (0x528A7, 7740, 4, "u32"), (0x528A8, 7744, 4, "u32"), (0x528A9, 7748, 4, "u32"),
    (0x5296C, 7752, 4, "u32"), (0x52969, 7756, 4, "u32"), (0x5296A, 7760, 4, "u32"),
    (0x5296B, 7768, 4, "u32"), (0x5296D, 7772, 4, "u32"), (0x5296F, 7776, 4, "u32"),
    (0x5296E, 7780, 4, "u32"), (0x52A95, 7784, 4, "u32"), (0x52A96, 7788, 4, "u32"),
    (0x52A9A, 7792, 4, "u32"), (0x52A99, 7796, 260, "dir"), (0x52A9D, 8056, 4, "u32"),
    (0x52A9E, 8060, 4, "u32"), (0x529CD, 8064, 4, "u32"), (0x529CE, 8068, 46, "font"),
    (0x52A31, 8120, 4, "u32"), (0x52A32, 8124, 4, "u32"), (0x52A34, 8132, 4, "u32"),
    (0x52A35, 8140, 4, "u32"), (0x1272E, 8144, 12, "suffix"), (0x43B60, 8156, 2, "u16"),
    (0x52A36, 8160, 4, "u32"), (0x52A37, 8164, 264, "tempdir"), (0x52A38, 8428, 4, "u32"),
    (0x52A39, 8432, 24, "bytes"), (0x52B5D, 8456, 4, "filter"), (0x42B66, 8460, 4, "u32"),
    (0x52A45, 8464, 4, "u32"), (0x52B03, 8468, 4, "zone"), (0x53BC4, 8472, 4, "u32"),
    (112, 8476, 16, "u32"), (127, 8492, 4, "u32"), (0x52B62, 8496, 4, "u32"),
    (67, 8504, 8, "address"), (0x52A3A, 8512, 4, "u32"), (0x42B70, 8516, 4, "u32"),
    (33, 8728, 4, "u32"), (32, 8732, 4, "u32"), (31, 8736, 4, "u32"),
    (35, 8744, 16, "address"), (35, 8760, 78, "bytes"), (37, 8840, 4, "u32"),
    (48, 8844, 4, "u32"), (45, 8848, 4, "u32"), (47, 8852, 4, "u32"), (51, 8856, 4, "u32"),
    (52, 8860, 4, "u32"), (53, 8864, 4, "u32"), (3, 8868, 20, "address"), (7, 8888, 4, "u32"),
    (1, 8892, 4, "u32"), (41, 8896, 4, "u32"), (50, 8900, 4, "u32"), (27, 8904, 4, "u32"),
    (36, 8908, 4, "u32"), (49, 8912, 4, "u32"), (54, 8916, 28, "u32"), (79, 8944, 4, "u32"),
    (95, 8948, 12, "u32"), (94, 8972, 4, "u32"), (106, 8976, 8, "u32"), (131, 8984, 4, "u32"),
    (6, 8992, 4, "u32"), (4, 8996, 8, "u32"), (19, 9004, 4, "u32"), (8, 9008, 16, "u32"),
    (25, 9024, 8, "u32"), (30, 9032, 4, "u32"), (34, 9036, 4, "u32"), (18, 9040, 4, "u32"),
    (29, 9044, 4, "u32"), (17, 9048, 4, "u32"), (20, 9052, 20, "u32"), (38, 9072, 12, "u32"),
    (80, 9084, 16, "u32"), (84, 9100, 24, "u32"), (93, 9124, 4, "u32"), (103, 9128, 8, "u32"),
    (100, 9136, 8, "u32"), (113, 9144, 16, "u32"), (119, 9160, 8, "u32"),
    (121, 9168, 260, "bytes"), (130, 9428, 4, "u32"), (15, 9432, 8, "u32"), (9, 9440, 8, "u32"),
    (0x52AFB, 10252, 832, "names"), (0x52AFA, 11132, 448, "names"),
    (61, 11580, 4, "u32"), (63, 11584, 4, "u32"), (62, 11588, 1028, "sized"),
    (64, 12616, 4, "u32"), (74, 12620, 256, "text"), (75, 12876, 12, "u32"),
    (102, 12888, 2, "u16"), (105, 12892, 4, "u32"), (109, 12896, 4, "u32"),
    (78, 12904, 12, "address"), (91, 12916, 4, "u32"), (92, 12920, 1028, "sized"),
    (85, 13952, 16, "u32"), (89, 13968, 516, "bytes"), (90, 14484, 516, "bytes"),
    (99, 15000, 4, "u32"), (111, 15004, 4, "u32"), (0x155F0, 15008, 4, "u32"),
    (0x155F1, 15012, 12, "u32"), (0x155F2, 15024, 280, "bytes"), (0x155F3, 15304, 12, "u32"),
    (0x155F4, 15316, 260, "text"), (0x155F5, 15576, 12, "u32"),
    (0x52787, 15592, 4, "address"), (0x52787, 15600, 8, "address"), (110, 15608, 4, "u32"),
    (66, 15612, 4, "u32"), (65, 15616, 4, "u32"), (132, 15632, 256, "text"),
    (133, 15888, 2, "u16"),
]

# Alias tables of the files that carry them: (name, list) per entry.
DISPLAY_ALIASES = [("Helv", "Arial,Helvetica"), ("Tms Rmn", "Times New Roman")]
PRINT_ALIASES = [("Courier", "Courier New")]


def utf16_slot(text, units):
    raw = text.encode("utf-16-le")
    assert len(raw) < units * 2
    return raw + b"\0" * (units * 2 - len(raw))


def value_of(layout_no, probe_no, probe, usable):
    """The bytes a probe field is given in the file of a layout."""
    pid, off, width, kind = probe
    tag = "%d.%d" % (layout_no, probe_no)
    if kind == "u32":
        return b"".join(struct.pack("<I", (layout_no + 1) << 24 | (probe_no + 1) << 8 | i)
                        for i in range(width // 4))
    if kind == "u16":
        return struct.pack("<H", 0x4000 | layout_no << 8 | probe_no & 0xFF)
    if kind == "text":
        t = ("Text " + tag).encode()
        return t + b"\0" * (width - len(t))
    if kind == "font":
        face = ("Face " + tag).encode()
        return face + b"\0" * (40 - len(face)) + struct.pack("<IH", 10 + probe_no, layout_no)
    if kind == "bytes":
        return bytes((layout_no * 31 + probe_no + i) & 0xFF for i in range(width))
    if kind == "names":
        return b"".join(utf16_slot("N%d.%d" % (layout_no, i), 16) for i in range(width // 32))
    if kind == "sized":
        data = ("Sized " + tag).encode()
        return struct.pack("<I", len(data)) + data + b"\0" * (width - 4 - len(data))
    if kind == "dir":
        p = usable.encode()
        return p + b"\0" * (width - len(p))
    if kind == "tempdir":
        p = usable.encode()
        return struct.pack("<II", 0, 1) + p + b"\0" * (256 - len(p))
    if kind == "suffix":
        return struct.pack("<I", 0) + b"xq" + b"\0" * 6
    if kind == "address":
        return b"\x41" * width
    if kind == "filter":
        return struct.pack("<I", 0xFFFF0A6F)
    if kind == "zone":
        return struct.pack("<i", 61440)
    raise ValueError(kind)


def expected_of(probe, value):
    kind = probe[3]
    if kind in ("address", "filter"):
        return "00" * probe[2]
    if kind == "zone":
        return "systemzone"
    return value.hex()


def alias_tables(display, printing):
    out = b""
    for table in (display, printing):
        count = b"NONE" if not table else str(len(table)).encode()
        out += count + b"\0" * (4 - len(count))
        for name, lst in table:
            out += utf16_slot(name, 128) + utf16_slot(lst, 128)
    return out


def alias_expect(display, printing):
    lines = []
    for label, table in (("display", display), ("print", printing)):
        lines.append("aliases %s %d" % (label, len(table)))
        lines += ["alias %s %d %s\t%s" % (label, i, n, l) for i, (n, l) in enumerate(table)]
    return lines


def current(usable):
    block = bytearray(BLOCK)
    lines = ["size %d" % BLOCK]
    ids = []
    for n, probe in enumerate(PROBES):
        pid, off, width, kind = probe
        v = value_of(0, n, probe, usable)
        block[off:off + width] = v
        lines.append("field %d %d %s" % (off, width, expected_of(probe, v)))
        if pid not in ids:
            ids.append(pid)
    # The alias tables inside the block are ignored: filled with rubbish.
    block[1072:4280] = b"\x5a" * 3208
    block[4368:7576] = b"\x5a" * 3208
    struct.pack_into("<I", block, 0, BLOCK)
    ids += [0x52784, 0x52785]  # the alias tables
    # Pending: two ids; set here: every probed id.
    struct.pack_into("<III", block, 4, 2, 0x52775, 0x5277C)
    struct.pack_into("<I", block, 9448, len(ids))
    for i, pid in enumerate(ids):
        struct.pack_into("<I", block, 9452 + 4 * i, pid)
    lines += ["sethere %x" % pid for pid in ids]
    lines += alias_expect(DISPLAY_ALIASES, PRINT_ALIASES)
    return bytes(block) + alias_tables(DISPLAY_ALIASES, PRINT_ALIASES), lines


def cover(copies, off, width):
    """(old offset, True) for the last copy holding the whole field;
    (None, True) when no copy touches it; (None, False) when a copy
    touches only part of it, or a later one part of the field that an
    earlier one copied."""
    where, clean = None, True
    for to, frm, length in copies:
        if to <= off and off + width <= to + length:
            where, clean = frm + off - to, True
        elif to < off + width and off < to + length:
            where, clean = None, False
    return where, clean


def older(size, layout_no, usable):
    copies = COPIES[size]
    image = bytearray(size)
    used = bytearray(size)  # bytes given a value, to catch two fields on one byte

    def put(at, data):
        assert not any(used[at:at + len(data)]), "old bytes %d used twice in layout %d" % (at, size)
        image[at:at + len(data)] = data
        used[at:at + len(data)] = b"\1" * len(data)

    put(0, struct.pack("<I", size))
    lines = ["size %d" % size]
    for n, probe in enumerate(PROBES):
        pid, off, width, kind = probe
        if off <= SPREADSHEET < off + width:
            continue
        at, clean = cover(copies, off, width)
        if not clean:
            continue
        if at is None:
            lines.append("field %d %d default" % (off, width))
            continue
        v = value_of(layout_no, n, probe, usable)
        put(at, v)
        lines.append("field %d %d %s" % (off, width, expected_of(probe, v)))
    # The spreadsheet flags word: copied as a whole, or the defaults' 7
    # with a bit for every non-zero older boolean.
    at, clean = cover(copies, SPREADSHEET, 4)
    assert clean
    if at is not None:
        word = 0x2A
        put(at, struct.pack("<I", word))
    else:
        word = SPREADSHEET_DEFAULT
        for bit, frm in FLAGS[size]:
            v = 1 if bit in FLAGS_ON else 0
            put(frm, struct.pack("<I", v))
            if v:
                word |= bit
    lines.append("spreadsheet %08x" % word)
    if size == 15256:
        lines.append("field 15624 8 " + "00" * 8)
        # Its set-here list (count at old 9136, 122 id slots from 9140) is
        # copied whole: a count beyond those slots, an id no release knew
        # and a repeated id.
        put(9136, struct.pack("<I", 150))
        put(9140, struct.pack("<IIII", 0x52775, 0x5277C, 0x12345, 0x52775))
        lines += ["sethere 52775", "sethere 5277c", "nothere 12345"]
    if size == 8768:
        tail = alias_tables(DISPLAY_ALIASES, PRINT_ALIASES)
        lines += alias_expect(DISPLAY_ALIASES, PRINT_ALIASES)
    else:
        # Bytes behind an older block that has no tables are not read.
        tail = alias_tables(PRINT_ALIASES, DISPLAY_ALIASES)
        lines += alias_expect([], [])
    return bytes(image) + tail, lines


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    outdir, usable = sys.argv[1], sys.argv[2]
    assert os.path.isdir(usable) and len(usable) < 200
    files = [(BLOCK, current(usable))]
    for layout_no, size in enumerate(COPIES, start=1):
        files.append((size, older(size, layout_no, usable)))
    for size, (data, lines) in files:
        with open(os.path.join(outdir, "%d.opt" % size), "wb") as f:
            f.write(data)
        with open(os.path.join(outdir, "%d.expect" % size), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
