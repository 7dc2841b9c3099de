#!/usr/bin/python3
"""A test-only LZX writer, and the LZX test streams made with it.

Usage: make_lzx.py OUTDIR [--bench SIZE]

For each case writes NAME.bin (the payload), NAME.lzx (the LZX stream: the
concatenated data-block payloads of the cabinet's folder) and NAME.cab (a
one-folder cabinet holding the payload as "data.bin", for cabextract to
check the writer). MANIFEST lists one case a line: name, window bits.
With --bench it writes only bench.cab and bench.bin, one SIZE-byte case
for bench/lzx.

The writer makes verbatim, aligned-offset and uncompressed blocks (a block
plan per case), code lengths as pretree differences from the previous
block's (symbols 17, 18 and 19 all used), repeated offsets R0-R2, matches
that reach back across 32 KiB frames and around the window's start, and the E8 call
translation of x86 code (header bit and size). Output is re-aligned to a
16-bit word after every frame, where the cabinet's data blocks are cut.
"""
import heapq
import os
import random
import struct
import sys

FRAME = 32768
MIN_MATCH = 2
MAX_MATCH = 257


def slots_for(bits):
    return {20: 42, 21: 50}.get(bits, bits * 2)


EXTRA = [0 if i < 4 else (i // 2 - 1 if i < 36 else 17) for i in range(50)]
BASE = []
_b = 0
for _e in EXTRA:
    BASE.append(_b)
    _b += 1 << _e


class Bits:
    """16-bit little-endian words, bits from the most significant end."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0  # bits in acc (0-15)

    def put(self, value, count):
        self.acc = (self.acc << count) | (value & ((1 << count) - 1))
        self.n += count
        while self.n >= 16:
            self.n -= 16
            self.out += struct.pack('<H', (self.acc >> self.n) & 0xFFFF)
        self.acc &= (1 << self.n) - 1

    def align(self):
        if self.n:
            self.put(0, 16 - self.n)

    def raw(self, data):
        assert self.n == 0
        self.out += data


def huffman_lengths(freqs, limit):
    """Code lengths (at most limit) of a complete prefix code for the used symbols."""
    freqs = list(freqs)
    used = [i for i, f in enumerate(freqs) if f]
    lens = [0] * len(freqs)
    if not used:
        return lens
    if len(used) == 1:  # a complete code needs two symbols
        other = 0 if used[0] != 0 else 1
        freqs[other] = 1
        used = sorted(used + [other])
    while True:
        heap = [(freqs[i], i, (i,)) for i in used]
        heapq.heapify(heap)
        depth = {i: 0 for i in used}
        k = len(freqs)
        while len(heap) > 1:
            f1, _, a = heapq.heappop(heap)
            f2, _, b = heapq.heappop(heap)
            for s in a + b:
                depth[s] += 1
            heapq.heappush(heap, (f1 + f2, k, a + b))
            k += 1
        if max(depth.values()) <= limit:
            for s, d in depth.items():
                lens[s] = d
            return lens
        freqs = [(f + 1) // 2 if f else 0 for f in freqs]


def canonical(lens):
    codes = [0] * len(lens)
    code = 0
    for length in range(1, 17):
        for s, l in enumerate(lens):
            if l == length:
                codes[s] = code
                code += 1
        code <<= 1
    return codes


def length_symbols(prev, new):
    """Pretree symbols (with their extra bits) that turn prev into new."""
    out = []
    i = 0
    n = len(new)
    while i < n:
        run = 1
        while i + run < n and new[i + run] == new[i]:
            run += 1
        if new[i] == 0 and run >= 20:
            r = min(run, 51)
            out.append((18, r - 20, 5))
            i += r
            continue
        if new[i] == 0 and run >= 4:
            r = min(run, 19)
            out.append((17, r - 4, 4))
            i += r
            continue
        if run >= 4:
            r = min(run, 5)
            out.append((19, r - 4, 1))
            out.append(((prev[i] - new[i]) % 17, 0, 0))
            i += r
            continue
        out.append(((prev[i] - new[i]) % 17, 0, 0))
        i += 1
    return out


def write_lengths(bits, prev, new):
    syms = length_symbols(prev, new)
    freqs = [0] * 20
    for s, _, _ in syms:
        freqs[s] += 1
    plens = huffman_lengths(freqs, 15)
    pcodes = canonical(plens)
    for l in plens:
        bits.put(l, 4)
    for s, extra, count in syms:
        bits.put(pcodes[s], plens[s])
        if count:
            bits.put(extra, count)


def e8_translate(data, size):
    """The encoder side of the E8 translation, frame by frame."""
    out = bytearray(data)
    for f in range(0, len(out), FRAME):
        count = min(FRAME, len(out) - f)
        i = 0
        while i + 10 < count:
            if out[f + i] != 0xE8:
                i += 1
                continue
            cur = f + i
            rel = struct.unpack_from('<i', out, f + i + 1)[0]
            if -cur <= rel < size:
                a = rel + cur if rel < size - cur else rel - size
                struct.pack_into('<i', out, f + i + 1, a)
            i += 5
    return bytes(out)


def tokens_of(data, start, end, window, chain, rnd_skip):
    """Greedy matches of data[start:end] (hash chains over three bytes)."""
    toks = []
    heads = {}
    lo = max(0, start - window + 3)
    for p in range(lo, start):
        if p + 2 < len(data):
            heads.setdefault(data[p:p + 3], []).append(p)
    p = start
    while p < end:
        best_len, best_off = 0, 0
        # no match may pass the window's end or a frame's (cabextract refuses those)
        room = min(end - p, MAX_MATCH, window - (p % window), FRAME - (p % FRAME))
        if room >= 3:
            key = data[p:p + 3]
            cands = heads.get(key, ())
            for q in reversed(cands[-chain:]):
                off = p - q
                if off > window - 3:
                    break
                length = 3
                while length < room and data[q + length] == data[p + length]:
                    length += 1
                if length > best_len:
                    best_len, best_off = length, off
                    if length == room:
                        break
        if best_len >= 3 and not (rnd_skip and rnd_skip.random() < 0.02):
            toks.append((best_len, best_off))
            for k in range(p, p + best_len):
                if k + 2 < len(data):
                    heads.setdefault(data[k:k + 3], []).append(k)
            p += best_len
        else:
            toks.append(data[p])
            if p + 2 < len(data):
                heads.setdefault(data[p:p + 3], []).append(p)
            p += 1
    return toks


class Writer:
    def __init__(self, bits, e8_size):
        self.wbits = bits
        self.window = 1 << bits
        self.slots = slots_for(bits)
        self.e8 = e8_size
        self.bits = Bits()
        self.main_lens = [0] * (256 + self.slots * 8)
        self.len_lens = [0] * 249
        self.r = [1, 1, 1]
        self.pos = 0
        self.cuts = []  # (compressed end, uncompressed size) per frame
        self.frame_start_c = 0
        self.next_frame = FRAME
        if e8_size:
            self.bits.put(1, 1)
            self.bits.put(e8_size >> 16, 16)
            self.bits.put(e8_size & 0xFFFF, 16)
        else:
            self.bits.put(0, 1)

    def frame_check(self, aligned_bits=True):
        while self.pos >= self.next_frame:
            if aligned_bits:
                self.bits.align()
            self.cuts.append(len(self.bits.out))
            self.next_frame += FRAME

    def symbolise(self, toks):
        out = []
        r = list(self.r)
        for t in toks:
            if isinstance(t, int):
                out.append((t, None, None, None))
                continue
            length, off = t
            head = min(length - 2, 7)
            lsym = length - 9 if head == 7 else None
            if off == r[0]:
                slot = 0
            elif off == r[1]:
                slot = 1
                r[0], r[1] = r[1], r[0]
            elif off == r[2]:
                slot = 2
                r[0], r[2] = r[2], r[0]
            else:
                f = off + 2
                slot = max(i for i in range(self.slots) if BASE[i] <= f)
                r = [off, r[0], r[1]]
                out.append((256 + slot * 8 + head, lsym, slot, f - BASE[slot]))
                continue
            out.append((256 + slot * 8 + head, lsym, slot, None))
        self.r = r
        return out

    def compressed_block(self, data, toks, aligned):
        syms = self.symbolise(toks)
        size = sum(1 if isinstance(t, int) else t[0] for t in toks)
        mfreq = [0] * len(self.main_lens)
        lfreq = [0] * 249
        afreq = [0] * 8
        for m, l, slot, v in syms:
            mfreq[m] += 1
            if l is not None:
                lfreq[l] += 1
            if aligned and v is not None and EXTRA[slot] >= 3:
                afreq[v & 7] += 1
        mlens = huffman_lengths(mfreq, 16)
        llens = huffman_lengths(lfreq, 16)
        b = self.bits
        b.put(2 if aligned else 1, 3)
        b.put(size >> 8, 16)
        b.put(size & 0xFF, 8)
        if aligned:
            alens = huffman_lengths(afreq, 7)
            acodes = canonical(alens)
            for l in alens:
                b.put(l, 3)
        write_lengths(b, self.main_lens[:256], mlens[:256])
        write_lengths(b, self.main_lens[256:], mlens[256:])
        write_lengths(b, self.len_lens, llens)
        self.main_lens, self.len_lens = mlens, llens
        mcodes, lcodes = canonical(mlens), canonical(llens)
        for t, (m, l, slot, v) in zip(toks, syms):
            b.put(mcodes[m], mlens[m])
            if l is not None:
                b.put(lcodes[l], llens[l])
            if v is not None:
                e = EXTRA[slot]
                if aligned and e >= 3:
                    b.put(v >> 3, e - 3)
                    b.put(acodes[v & 7], alens[v & 7])
                else:
                    b.put(v, e)
            self.pos += 1 if isinstance(t, int) else t[0]
            self.frame_check()

    def uncompressed_block(self, data):
        b = self.bits
        b.put(3, 3)
        b.put(len(data) >> 8, 16)
        b.put(len(data) & 0xFF, 8)
        if b.n == 0:
            b.put(0, 16)
        else:
            b.align()
        b.raw(struct.pack('<III', *self.r))
        # frames end inside the raw bytes without any re-alignment
        i = 0
        while i < len(data):
            n = min(len(data) - i, self.next_frame - self.pos)
            b.raw(data[i:i + n])
            i += n
            self.pos += n
            if self.pos == self.next_frame:
                self.cuts.append(len(b.out))
                self.next_frame += FRAME
        if len(data) & 1:
            b.raw(b'\0')

    def finish(self, total):
        self.bits.align()
        frames = (total + FRAME - 1) // FRAME
        if len(self.cuts) == frames:
            self.cuts[-1] = len(self.bits.out)  # a trailing padding byte
        else:
            self.cuts.append(len(self.bits.out))
        return bytes(self.bits.out)


def encode(payload, bits, plan, e8_size=0, chain=8, seed=0):
    """plan: a list of (kind, size) with kind 'v', 'a' or 'u'; the last size may be None (the rest)."""
    w = Writer(bits, e8_size)
    data = e8_translate(payload, e8_size) if e8_size else payload
    rnd = random.Random(seed)
    p = 0
    while p < len(data):
        for kind, size in plan:
            if p >= len(data):
                break
            n = len(data) - p if size is None else min(size, len(data) - p)
            if kind == 'u':
                w.uncompressed_block(data[p:p + n])
            else:
                toks = tokens_of(data, p, p + n, w.window, chain, rnd)
                w.compressed_block(data, toks, kind == 'a')
            p += n
    stream = w.finish(len(data))
    return stream, w.cuts


def cabinet(payload, stream, cuts, bits):
    blocks = []
    prev = 0
    for k, cut in enumerate(cuts):
        usize = min(FRAME, len(payload) - k * FRAME)
        blocks.append((stream[prev:cut], usize))
        prev = cut
    name = b'data.bin\0'
    header_size = 36 + 8 + 16 + len(name)
    data_size = sum(8 + len(c) for c, _ in blocks)
    out = bytearray()
    out += b'MSCF' + struct.pack('<IIIIIBBHHHHH', 0, header_size + data_size, 0, 44, 0, 3, 1, 1, 1, 0, 0, 0)
    out += struct.pack('<IHH', header_size, len(blocks), 3 | (bits << 8))
    out += struct.pack('<IIHHHH', len(payload), 0, 0, 0x5A21, 0x6000, 0x20) + name
    for c, u in blocks:
        assert len(c) <= 32768 + 6144, len(c)
        out += struct.pack('<IHH', 0, len(c), u) + c
    return bytes(out)


def x86ish(rnd, size):
    """Code-like bytes with many E8 calls, some targets in range, some not."""
    out = bytearray()
    ops = [b'\x55\x48\x89\xe5', b'\x48\x83\xec\x20', b'\x5d\xc3', b'\x31\xc0', b'\x90', b'\x89\x45\xfc']
    while len(out) < size:
        if rnd.random() < 0.3:
            target = rnd.choice([rnd.randrange(0, 1 << 20), -rnd.randrange(1, 4096), rnd.randrange(-(1 << 31), 1 << 31),
                                 len(out) + rnd.randrange(-200, 200)])
            value = target - len(out) if rnd.random() < 0.5 else target
            out += b'\xe8' + struct.pack('<i', (value + (1 << 31)) % (1 << 32) - (1 << 31))
        else:
            out += rnd.choice(ops)
    return bytes(out[:size])


def text(rnd, size):
    words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(1, 9))) for _ in range(800)]
    parts, n = [], 0
    while n < size:
        w = words[rnd.randrange(60)] if rnd.random() < 0.6 else rnd.choice(words)
        parts.append(w)
        n += len(w) + 1
    return ' '.join(parts).encode()[:size]


def bench(out, size):
    """One large case, bench.*: text and x86 code, aligned and verbatim blocks, window 2^21, E8 on."""
    rnd = random.Random(7)
    parts, n = [], 0
    while n < size:
        part = text(rnd, 1 << 20) if rnd.random() < 0.6 else x86ish(rnd, 1 << 20)
        parts.append(part)
        n += len(part)
    payload = b''.join(parts)[:size]
    stream, cuts = encode(payload, 21, [('a', 1 << 20), ('v', 1 << 20)], 12000000, chain=4, seed=1)
    with open(os.path.join(out, 'bench.cab'), 'wb') as f:
        f.write(cabinet(payload, stream, cuts, 21))
    with open(os.path.join(out, 'bench.bin'), 'wb') as f:
        f.write(payload)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if len(sys.argv) > 2 and sys.argv[2] == '--bench':
        bench(out, int(sys.argv[3]))
        return
    rnd = random.Random(25)
    cases = []
    txt = text(rnd, 150000)
    code = x86ish(rnd, 120000)
    noise = bytes(rnd.randrange(256) for _ in range(40000))
    far = txt[:30000] + noise + txt[:30000]  # matches from far back, across frames
    # every window size: verbatim, aligned and uncompressed blocks in turn
    for bits in range(15, 22):
        payload = (txt[:60000] + code[:30000] + noise[:7001] + far)[:90000 + bits * 1000]
        plan = [('v', 40000), ('a', 30001), ('u', 7001), ('a', None)]
        cases.append(('mix%d' % bits, bits, payload, plan, 0))
    cases.append(('e8verbatim', 16, code, [('v', None)], 12000000))
    cases.append(('e8aligned', 17, code + txt[:20000], [('a', 50000), ('u', 1001), ('a', None)], 50000))
    cases.append(('e8raw', 15, code[:70001], [('u', None)], 12000000))
    cases.append(('far', 18, far * 2, [('a', None)], 0))
    cases.append(('wrap15', 15, (txt[:20000] + noise[:5000]) * 6, [('v', 50000), ('a', None)], 0))
    cases.append(('tiny', 15, b'ABABABABABABABAB', [('v', None)], 0))
    cases.append(('short', 21, txt[:5], [('v', None)], 12000000))
    cases.append(('oddraw', 16, noise[:3333] + txt[:4000], [('u', 3333), ('v', None)], 0))
    manifest = []
    for name, bits, payload, plan, e8 in cases:
        stream, cuts = encode(payload, bits, plan, e8, seed=bits)
        with open(os.path.join(out, name + '.bin'), 'wb') as f:
            f.write(payload)
        with open(os.path.join(out, name + '.lzx'), 'wb') as f:
            f.write(stream)
        with open(os.path.join(out, name + '.cab'), 'wb') as f:
            f.write(cabinet(payload, stream, cuts, bits))
        manifest.append('%s %d\n' % (name, bits))
    with open(os.path.join(out, 'MANIFEST'), 'w') as f:
        f.writelines(manifest)


if __name__ == '__main__':
    main()
