#!/usr/bin/python3
"""Makes the reference streams of the text and small-compression decoder
tests with real tools: python3-lzss, Python's base64 and binascii, Ghostscript
(ASCII85Encode, RunLengthEncode), xxd, coreutils base64, sharutils
uuencode, uudeview's uuenview, macutils binhex, python3-yenc, glibc iconv,
Python's utf-7 codec and quopri, and a small compressed-RTF encoder whose
output Email::Outlook::Message (libemail-outlook-message-perl) decompresses
back to its input before it is used.

Usage: make_refs.py OUTDIR. Writes OUTDIR/<case>.in (the encoded stream),
OUTDIR/<payload>.out (what it decodes to) and OUTDIR/MANIFEST with one line
per case: "<case> <decoder type> <payload>". Any tool failure or
disagreement exits non-zero."""
import base64
import os
import random
import struct
import subprocess
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
manifest = []
written = set()


def payload(name, data):
    if name not in written:
        with open(os.path.join(out, name + ".out"), "wb") as f:
            f.write(data)
        written.add(name)
    return name


def case(name, dtype, encoded, pname):
    with open(os.path.join(out, name + ".in"), "wb") as f:
        f.write(encoded)
    manifest.append("%s %d %s" % (name, dtype, pname))


def run(cmd, stdin=None, cwd=None):
    return subprocess.run(cmd, input=stdin, cwd=cwd, check=True, stdout=subprocess.PIPE).stdout


rnd = random.Random(29)
words = ("the quick brown fox jumps over a lazy dog while seven wizards box "
         "and quote {\\rtf1 text\\par} markers 0123456789").split()
text = " ".join(rnd.choice(words) for _ in range(9000)).encode()  # single spaces only
PAYLOADS = {
    "text": text,
    "small": b"Hello, world!\n",
    "binary": bytes(rnd.getrandbits(8) for _ in range(70000)),
    "runs": b"".join(bytes([rnd.getrandbits(8)]) * rnd.randint(1, 300) for _ in range(1500)),
    "big": (text * 40)[:330000],  # crosses the window's spill
}
for k, v in PAYLOADS.items():
    payload(k, v)

# ---- type 3: LZSS (python3-lzss, Okumura's encoder) ----
import lzss

# Its encoder assumes a ring of spaces and may match a space before the first
# bytes: the text payloads begin with '#', which never follows a space.
payload("lztext", b"#" + text)
payload("lzbig", b"#" + PAYLOADS["big"])
for k in ("lztext", "small", "binary", "runs", "lzbig"):
    v = PAYLOADS.get(k) or open(os.path.join(out, k + ".out"), "rb").read()
    enc = lzss.compress(v)
    if lzss.decompress(enc) != v:
        sys.exit("lzss does not round-trip " + k)
    case("lzss-" + k, 3, enc, k)

# ---- type 22: compressed RTF ----
DICT = (b"{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern "
        b"\\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0"
        b"\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx")
assert len(DICT) == 207


def lzfu_compress(data):
    """Greedy LZFu: references of 2 to 17 bytes into the 4 KiB ring, then the
    end marker (a reference to the write position). References never touch
    the dictionary's CR LF (Email::Outlook::Message holds LF CR there) nor
    ring bytes not yet written."""
    full = DICT + data
    body = bytearray()
    items = []
    i = 0
    while i < len(data):
        p = 207 + i
        lo = max(0, p - 4095)
        best_q, best_len = -1, 0
        maxlen = min(17, len(data) - i)
        q = lo
        length = 2
        while length <= maxlen:
            key = data[i:i + length]
            q = full.find(key, q, p - 1 + length)
            while q >= 0 and q < 170 and q + length > 168:
                q = full.find(key, q + 1, p - 1 + length)
            if q < 0:
                break
            best_q, best_len = q, length
            length += 1
        if best_len >= 2:
            items.append(("r", (best_q % 4096) << 4 | (best_len - 2)))
            i += best_len
        else:
            items.append(("l", data[i]))
            i += 1
    items.append(("r", ((207 + len(data)) % 4096) << 4))
    for g in range(0, len(items), 8):
        group = items[g:g + 8]
        control = 0
        chunk = bytearray()
        for bit, (kind, value) in enumerate(group):
            if kind == "r":
                control |= 1 << bit
                chunk += struct.pack(">H", value)
            else:
                chunk.append(value)
        body.append(control)
        body += chunk
    # The CRC is read by neither decoder; it is left 0.
    return struct.pack("<IIII", len(body) + 12, len(data), 0x75465A4C, 0) + bytes(body)


PERL_LZFU = r'''
use Email::Outlook::Message;
binmode STDIN; binmode STDOUT;
local $/; my $data = <STDIN>;
my $self = bless { BODY_RTF => $data }, "Email::Outlook::Message";
print $self->_create_mime_rtf_body()->body;
'''

rtf = (b"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
       + b"".join(b"\\pard\\plain\\f0\\fs20 line %d of the body\\par\r\n" % n for n in range(400)) + b"}")
payload("rtf", rtf)
for k, v in (("rtf", rtf), ("text", PAYLOADS["text"][:20000]), ("small", PAYLOADS["small"])):
    if k == "text":
        payload("text20k", v)
        k = "text20k"
    enc = lzfu_compress(v)
    if run(["perl", "-e", PERL_LZFU], stdin=enc) != v:
        sys.exit("Email::Outlook::Message does not decompress the LZFu of " + k)
    case("lzfu-" + k, 22, enc, k)

# ---- type 4: ASCII85 (Python adobe form, Ghostscript) ----
GS_FILTER = """
/in (%s) (r) file def
/out (%s) (w) file %s filter def
/buf 4096 string def
{ in buf readstring exch out exch writestring not {exit} if } loop
out closefile
"""


def gs_encode(pname, filt, suffix):
    src = os.path.join(out, pname + ".out")
    dst = os.path.join(out, "gs-%s.%s" % (pname, suffix))
    run(["gs", "-q", "-dNOSAFER", "-dNODISPLAY", "-dBATCH", "-c", GS_FILTER % (src, dst, filt)])
    with open(dst, "rb") as f:
        data = f.read()
    os.remove(dst)
    return data


for k in ("text", "small", "binary", "runs"):
    v = PAYLOADS[k]
    case("a85py-" + k, 4, base64.a85encode(v, adobe=True, wrapcol=75), k)
    case("a85gs-" + k, 4, gs_encode(k, "/ASCII85Encode", "a85"), k)
zeros = bytes(64) + b"tail"
payload("zeros", zeros)
case("a85py-zeros", 4, base64.a85encode(zeros, adobe=True), "zeros")  # 'z' groups
for n in range(1, 9):  # every length of a final partial group
    v = PAYLOADS["binary"][:n]
    payload("bin%d" % n, v)
    case("a85py-bin%d" % n, 4, base64.a85encode(v, adobe=True), "bin%d" % n)

# ---- type 5: ASCIIHex (xxd -p) ----
for k in ("text", "small", "binary"):
    hexed = run(["xxd", "-p", os.path.join(out, k + ".out")])
    case("hex-" + k, 5, hexed + b">", k)
    case("hex-noend-" + k, 5, hexed, k)
    # An odd digit count: the last digit is followed by an implied 0.
    digits = hexed.rstrip(b"\n")
    v = PAYLOADS[k]
    payload(k + "-odd", v[:-1] + bytes([v[-1] & 0xF0]))
    case("hex-odd-" + k, 5, digits[:-1] + b">", k + "-odd")
    # Without the end mark a lone last digit is dropped.
    payload(k + "-cut", v[:-1])
    case("hex-oddnoend-" + k, 5, digits[:-1], k + "-cut")

# ---- type 6: run-length (Ghostscript RunLengthEncode) ----
for k in ("text", "small", "binary", "runs"):
    case("rl-" + k, 6, gs_encode(k, "0 /RunLengthEncode", "rl"), k)


# ---- type 2: base64 (coreutils base64, sharutils uuencode -m) ----
for k in ("text", "small", "binary", "big"):
    src = os.path.join(out, k + ".out")
    case("b64w76-" + k, 2, run(["base64", "-w", "76", src]), k)
    case("b64w0-" + k, 2, run(["base64", "-w", "0", src]), k)
    case("uuem-" + k, 2, run(["uuencode", "-m", src, k + ".bin"]), k)
for n in range(1, 7):  # every padding and group length
    case("b64w0-bin%d" % n, 2, run(["base64", "-w", "0", os.path.join(out, "bin%d.out" % n)]), "bin%d" % n)

# ---- type 21: UTF-7 (Python's codec, glibc iconv) to UTF-16BE ----
cjk = "".join(chr(0x4E00 + rnd.randrange(0x5000)) for _ in range(700))
mixed = "".join(rnd.choice(["Hi Mom -", " +plus", "\u263A!", cjk[:rnd.randint(1, 300)], "a-b", "\u00e9t\u00e9\n"])
                for _ in range(300))
samples = {"u7cjk": "CJK run: " + cjk + " end.\n", "u7mixed": mixed,
           "u7astral": "emoji \U0001F600 and \U00010348 here"}
for k, t in samples.items():
    payload(k, t.encode("utf-16-be"))
    case("utf7py-" + k, 21, t.encode("utf-7"), k)
    case("utf7iconv-" + k, 21, run(["iconv", "-f", "UTF-8", "-t", "UTF-7"], stdin=t.encode()), k)

# ---- type 20: quoted-printable (Python quopri) ----
import quopri

# Lines of every length from 0 to 260, so that hard breaks land at every
# offset of the decoder's 128-byte chunks, around soft breaks too.
qptext = b"".join(bytes(rnd.choice(b"abc= \t.\xe9xyz") for _ in range(n)) + b"\n" for n in range(261))
qptext += b"".join(bytes(rnd.choice(b"lorem=ipsum") for _ in range(n)) + b"\n" for n in reversed(range(261)))
payload("qptext", qptext)
for k in ("qptext", "text", "binary", "small"):
    v = PAYLOADS.get(k) or qptext
    enc = quopri.encodestring(v)
    if quopri.decodestring(enc) != v:
        sys.exit("quopri does not round-trip " + k)
    case("qp-" + k, 20, enc, k)
    case("qptabs-" + k, 20, quopri.encodestring(v, quotetabs=True), k)


# ---- types 15, 16: uuencode, xxencode (sharutils, uudeview's uuenview) ----
def tool_on(pname, cmd):
    """Runs cmd on a copy of the payload named x.bin in a scratch folder."""
    d = os.path.join(out, "scratch")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "x.bin"), "wb") as f:
        f.write(open(os.path.join(out, pname + ".out"), "rb").read())
    return run(cmd, cwd=d)


MAIL = b"From: someone@example.org\nSubject: files\n\nHere is the file:\n\n"
for k in ("text", "small", "binary", "bin1", "bin2", "bin3", "bin5"):
    case("uu-" + k, 15, MAIL + tool_on(k, ["uuencode", "x.bin", "x.bin"]) + b"\n-- \nsignature\n", k)
    case("uuenview-u-" + k, 15, tool_on(k, ["uuenview", "-u", "x.bin"]), k)
    case("uuenview-x-" + k, 16, MAIL + tool_on(k, ["uuenview", "-x", "x.bin"]), k)
    case("uuenview-b-" + k, 2, tool_on(k, ["uuenview", "-b", "x.bin"]), k)
# Two files in one text, with text between them, come out one after the other.
payload("small+text", PAYLOADS["small"] + PAYLOADS["text"])
for t, cmd in ((15, ["uuenview", "-u", "x.bin"]), (16, ["uuenview", "-x", "x.bin"])):
    both = MAIL + tool_on("small", cmd) + b"\nand the next one:\n\n" + tool_on("text", cmd)
    case("two-files-%d" % t, t, both, "small+text")

# ---- type 17: BinHex 4.0 (macutils binhex, data fork) ----
for k in ("text", "small", "binary", "runs", "bin1"):
    case("binhex-" + k, 17, MAIL + tool_on(k, ["binhex", "-d", "x.bin"]), k)

# ---- type 18: yEnc (python3-yenc, uuenview -y, multi-part) ----
import yenc


def yenc_file(data, name, line=128):
    e = yenc.Encoder()
    e.feed(data)
    e.terminate()
    body = e.getEncoded()
    return (b"=ybegin line=%d size=%d name=%s\r\n" % (line, len(data), name) + body
            + b"=yend size=%d crc32=%s\r\n" % (len(data), e.getCrc32().encode()))


for k in ("text", "small", "binary"):
    case("pyyenc-" + k, 18, MAIL + yenc_file(PAYLOADS[k], b"x.bin"), k)
    case("uuenview-y-" + k, 18, MAIL + tool_on(k, ["uuenview", "-y", "x.bin"]), k)
payload("small+binary", PAYLOADS["small"] + PAYLOADS["binary"])
case("pyyenc-two-files", 18, yenc_file(PAYLOADS["small"], b"a") + b"\r\ntext between\r\n"
     + yenc_file(PAYLOADS["binary"], b"b"), "small+binary")
scratch = os.path.join(out, "scratch")
tool_on("binary", ["uuenview", "-y", "-200", "-od", ".", "x.bin"])
parts = sorted(f for f in os.listdir(scratch) if f.startswith("x.0"))
if len(parts) < 2:
    sys.exit("uuenview made no multi-part yEnc")
case("uuenview-y-parts", 18, b"\n\n[next article]\n".join(open(os.path.join(scratch, f), "rb").read()
                                                         for f in parts), "binary")

# ---- type 19: btoa (Python a85encode with btoa 5 control lines) ----
def btoa(data):
    return (b"xbtoa5 78 x.bin Begin\n" + base64.a85encode(data, wrapcol=78, pad=True)
            + b"\nxbtoa5 End N %d %x E 0 S 0 R 0\n" % (len(data), len(data)))


for k in ("text", "small", "binary", "zeros"):
    v = open(os.path.join(out, k + ".out"), "rb").read()
    # The last group comes out whole: the payload as the filler completes it.
    padded = v + bytes(-len(v) % 4)
    case("btoa-" + k, 19, btoa(v), payload(k + "-pad4", padded))

with open(os.path.join(out, "MANIFEST"), "w") as f:
    f.write("\n".join(manifest) + "\n")
