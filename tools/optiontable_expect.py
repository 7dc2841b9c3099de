#!/usr/bin/env python3
"""Emits the expected option table for tests/options/optiontable_test.cpp.

A second transcription of the option ids, made by machine from the markdown
document that describes the option block (the table with the columns
"Id | Offset | Width | Value | Default | Registry section, value name, kind",
the reserved-byte sentence, the registry sections, the apply-group table and
the prose lists of store, push and copy rules). The test compares the
library's hand-written table with this output, so a slip in either shows.

Usage: tools/optiontable_expect.py DESCRIPTION.md > tests/options/optiontable_expect.inc

Every phrase the script meets must be one it knows: an unknown default,
value or rule phrase stops it with an error instead of guessing.
"""
import re
import sys

NUM = r"0x[0-9A-Fa-f]+|\d+"


def fail(msg):
    sys.exit("optiontable_expect: " + msg)


def num(text):
    text = text.strip().replace(",", "")
    return int(text, 0)


def ids_in(text):
    """Option ids named in a phrase: numbers that are not sizes or counts."""
    text = re.sub(r"\d+-byte", "", text)
    text = re.sub(r"\([^)]*\)", "", text)
    return [int(m, 0) for m in re.findall(NUM, text)]


def table_rows(lines, header_start):
    for i, line in enumerate(lines):
        if line.startswith(header_start):
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    return rows
                rows.append([c.strip() for c in row.strip().strip("|").split("|")])
            return rows
    fail("table not found: " + header_start)


def sentence(text, start, end):
    i = text.find(start)
    if i < 0:
        fail("sentence not found: " + start)
    j = text.find(end, i + len(start))
    if j < 0:
        fail("end of sentence not found: " + end)
    return text[i + len(start):j]


def value_kind(value, width_text):
    rules = [
        (r"^no field$", "NoField"),
        (r"^flag\b|^upper half of the filter word", "Bit"),
        (r"^i32\b", "I32"),
        (r"^u16\b", "U16"),
        (r"^(two|three|four|five|six) u32\b", "U32s"),
        (r"^u32 length, then up to", "Sized"),
        (r"^owned block: u32 size", "OwnedSizePtr"),
        (r"^owned block: 8-byte pointer", "OwnedPtrSize"),
        (r"^same as 3$", "OwnedSizePtr"),
        (r"^same as 7$", "U32"),
        (r"^8-byte function pointer", "FuncPtr"),
        (r"^8-byte pointer, u64 count", "CopyArea"),
        (r"^(display|print) font-alias table$", "AliasTable"),
        (r"^u32 count, 8-byte pointer to a chain", "NodeChain"),
        (r"^u32 \(not set by the setter\), u32 name type", "TempDir"),
        (r"^u32, then the localisation-library language suffix", "LangSuffix"),
        (r"^font record$", "Font"),
        (r"^text, 8-bit", "Text"),
        (r"^\d+-byte record$", "Bytes"),
        (r"^three 8-byte values$", "Bytes"),
        (r"block$", "Bytes"),
        (r"^u32\b", "U32"),
    ]
    for pattern, kind in rules:
        if re.search(pattern, value):
            return kind
    fail("unknown value phrase: %r" % value)


def parse_width(text):
    m = re.fullmatch(r"bit (0x[0-9A-Fa-f]+)", text)
    if m:
        return 4, int(m.group(1), 16)
    if text == "bits 16-31":
        return 4, 0xFFFF0000
    return num(text), 0


def parse_default(text, width):
    """(kind, values, text, at) of a Default cell."""
    if text == "":
        return "None", [], None, 0
    if text == "see font default":
        return "Font", [], None, 0
    if text == "all zero":
        return "Zero", [], None, 0
    if text == "suffix empty":
        return "Text", [], "", 4  # the suffix follows the u32
    if text == "from the regional settings":
        return "Regional", [], None, 0
    if text in ("the system temporary directory", "type 1, the system temporary directory"):
        return "TempDir", [], None, 0
    m = re.fullmatch(r'"([^"]*)"', text)
    if m:
        return "Text", [], m.group(1), 0
    m = re.fullmatch(r"(?:word =|whole word) (\d+)", text)
    if m:
        return "Values", [int(m.group(1))], None, 0
    m = re.fullmatch(r"(\d+) each \(.*\)", text)
    if m:
        return "Values", [int(m.group(1))] * (width // 4), None, 0
    if re.fullmatch(r"\d+(, \d+)*", text):
        return "Values", [int(v) for v in text.split(",")], None, 0
    fail("unknown default phrase: %r" % text)


REG_KINDS = {"dword": "Dword", "text": "Text", "font": "Font", "margins": "Margins", "alias list": "AliasList"}


def main():
    if len(sys.argv) != 2:
        fail("usage: optiontable_expect.py DESCRIPTION.md")
    text = open(sys.argv[1], encoding="utf-8").read()
    lines = text.splitlines()
    flat = re.sub(r"\s+", " ", text)

    sections = {name: int(n) for n, name in re.findall(
        r'(\d+) "(\w+)"', sentence(flat, "Sections (subkeys of the options key), by number:", "Section keys"))}
    section_names = {1: "Documents", 2: "Spreadsheets", 3: "Databases", 4: "Bitmaps", 5: "Drawings",
                     6: "Archives", 7: "Charts", 8: "System", 9: "Display", 10: "Printing", 11: "Clipboard"}
    for name, n in sections.items():
        if section_names.get(n) != name:
            fail("section %d is %s" % (n, name))

    rows = {}
    for cells in table_rows(lines, "| Id | Offset | Width | Value | Default |"):
        if len(cells) != 6:
            fail("bad row: %r" % cells)
        oid = int(cells[0], 0)
        if cells[1] == "none":
            offset, width, mask = 0, 0, 0
        else:
            offset = num(cells[1])
            width, mask = parse_width(cells[2])
        kind = value_kind(cells[3], cells[2])
        dkind, values, dtext, at = parse_default(cells[4], width)
        reg = None
        if cells[5]:
            m = re.fullmatch(r'(\w+), "([^"]+)", (.+)', cells[5])
            if not m or m.group(1) not in sections or m.group(3) not in REG_KINDS:
                fail("bad registry cell: %r" % cells[5])
            reg = (m.group(1), m.group(2), REG_KINDS[m.group(3)])
        same = re.search(r"same (?:field )?as (" + NUM + r")", cells[3])
        rows[oid] = dict(offset=offset, width=width, mask=mask, kind=kind, dkind=dkind, values=values,
                         dtext=dtext, at=at, reg=reg, same=int(same.group(1), 0) if same else 0,
                         store="Compare", push="None", copy="Plain" if kind != "NoField" else "None",
                         group="None")
    # A same-field note names the pair both ways; keep it on the later id.
    for oid, r in rows.items():
        if r["same"] and r["same"] > oid:
            r["same"] = 0

    marks = sentence(flat, "the defaults also mark", "set here without storing a value")
    for oid in ids_in(marks):
        if rows[oid]["dkind"] != "None":
            fail("id %#x has a default and is marked only" % oid)
        rows[oid]["dkind"] = "MarkOnly"

    m = re.search(r"They are at offsets (.*?)\.\s", flat)
    if not m:
        fail("reserved ranges not found")
    reserved = [(int(a), int(b)) for a, b in re.findall(r"(\d+) \((\d+)", m.group(1))]

    bits = [oid for oid, r in rows.items() if r["kind"] == "Bit"]

    # Stores without comparison.
    always = sentence(flat, "Ids stored without the comparison, and therefore always marked:", ". All other ids")
    always_ids = set(ids_in(always))
    if "all bit options" in always:
        always_ids |= set(bits)
    for oid in always_ids:
        rows[oid]["store"] = "Always"

    # Pushes to the global set.
    push = sentence(flat, "even when the set itself was unchanged:", ". **State")
    for item in re.split(r", (?![^()]*\))", push):
        item = item.strip()
        if item.startswith("and "):
            item = item[4:]
        note = re.search(r"\(([^)]*)\)", item)
        note = note.group(1) if note else ""
        if item.startswith("all bit options of the filter and misc flags words"):
            targets = [oid for oid in bits if rows[oid]["offset"] in (8456, 8460)]
        else:
            targets = ids_in(item)
        if not targets:
            fail("no ids in push item %r" % item)
        if "as id 2" in note:
            rule = "AsId2"
        elif "adjusted value" in note:
            rule = "Adjusted"
        elif note == "as above":
            rule = "Bit200"
        else:
            rule = "Value"
        for oid in targets:
            rows[oid]["push"] = rule

    # Copy rules.
    copy_text = sentence(flat, "Copy rules that differ from a plain copy of the field:", "**State")
    spreadsheet_bits = [oid for oid in bits if rows[oid]["offset"] == 7652]
    copy_rules = [
        (r"Bit options of the filter word \(([^)]*)\) copy the whole filter word; (.*) copy the whole misc flags word",
         ["WholeWord", "WholeWord"]),
        (r"The spreadsheet bit options OR src's whole spreadsheet flags word into dst's .*?; (.*) OR src's bit",
         [(spreadsheet_bits, "OrWord"), "OrBit"]),
        (r"Texts (.*) are copied up to and including their NUL; (.*) are copied with a bounded copy of 256 bytes",
         ["TextNul", "Bounded256"]),
        (r"^(.*) copy their length word and all 1,024 data bytes", ["Plain"]),
        (r"^(\S+) copies the name type and the 256-byte path", ["TempDir"]),
        (r"^(.*?): dst's old block is freed", ["OwnedBlock"]),
        (r"^(\S+): dst receives src's copy area", ["CopyArea"]),
        (r"^(.*?): dst's font-alias tables are freed", ["AliasTables"]),
        (r"^(\S+): the count is copied", ["NodeChain"]),
        (r"^(\S+) copies nothing", ["None"]),
    ]
    for bullet in [b.strip() for b in copy_text.split(" - ") if b.strip()]:
        matched = [(p, r) for p, r in copy_rules if re.search(p, bullet)]
        if len(matched) != 1:
            fail("copy bullet matches %d rules: %r" % (len(matched), bullet))
        pattern, rules = matched[0]
        groups = re.search(pattern, bullet).groups()
        gi = 0
        for rule in rules:
            if isinstance(rule, tuple):
                targets, rule = rule
            else:
                targets = ids_in(groups[gi])
                gi += 1
            for oid in targets:
                rows[oid]["copy"] = rule

    # Apply groups.
    for cells in table_rows(lines, "| Group | Ids |"):
        group = cells[0].split()[0]
        for oid in ids_in(cells[1]):
            rows[oid]["group"] = group

    out = ["// Generated by tools/optiontable_expect.py; do not edit.", "// clang-format off",
           "static const ExpectedOption kExpectedOptions[] = {"]
    for oid in sorted(rows):
        r = rows[oid]
        vals = (r["values"] + [0, 0, 0, 0])[:4]
        dtext = "nullptr" if r["dtext"] is None else '"%s"' % r["dtext"]
        if r["reg"]:
            sec, name, rk = "Section::" + r["reg"][0], '"%s"' % r["reg"][1], "RegKind::" + r["reg"][2]
        else:
            sec, name, rk = "Section::None", "nullptr", "RegKind::None"
        out.append("  {%#x, %d, %d, %#x, Kind::%s, %#x, DefaultKind::%s, %d, {%s}, %s, %d, %s, %s, %s, "
                   "Store::%s, Push::%s, Copy::%s, Group::%s}," % (
                       oid, r["offset"], r["width"], r["mask"], r["kind"], r["same"], r["dkind"],
                       len(r["values"]), ", ".join(str(v) for v in vals), dtext, r["at"], sec, name, rk,
                       r["store"], r["push"], r["copy"], r["group"]))
    out.append("};")
    out.append("static const ExpectedRange kExpectedReserved[] = {")
    out.append("  " + ", ".join("{%d, %d}" % rr for rr in reserved) + ",")
    out.append("};")
    out.append("// clang-format on")
    print("\n".join(out))


if __name__ == "__main__":
    main()
