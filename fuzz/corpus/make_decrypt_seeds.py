"""Seeds of the decrypt_rc4, decrypt_aes and decrypt_zip fuzz targets, made
with python3-pycryptodome; the frame is described in fuzz/decrypt.h.
Run: /usr/bin/python3 fuzz/corpus/make_decrypt_seeds.py (from the project root)."""
import os
import struct
import zlib

from Cryptodome.Cipher import AES, ARC4
from Cryptodome.Util import Counter
from Cryptodome.Util.Padding import pad

ROOT = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


plain = bytes((i * 7 + i // 13) & 0xFF for i in range(700))

# RC4: control, key length, key, ciphertext.
for n, control in ((5, 0x00), (16, 0x03), (255, 0x41)):
    key = bytes(range(1, n + 1)) if n < 255 else bytes((i * 3) & 0xFF for i in range(255))
    cipher = ARC4.new(key).encrypt(plain[:300])
    seek = bytes([4, 0, 9, 3, 40, 5, 2, 128, 0, 3, 200, 1]) if control & 0x40 else b""
    write("decrypt_rc4", "key%d" % n, bytes([control]) + seek + bytes([n]) + key + cipher)
write("decrypt_rc4", "nokey", bytes([0, 0]) + plain[:20])
write("decrypt_rc4", "faulty", bytes([0x20, 0x51, 6, 2, 0, 5]) + bytes(range(5)) + plain[:400])

# AES: control, type byte, mode byte, plain length, 32 key bytes, 16 IV bytes, ciphertext.
key = bytes(range(32))
iv = bytes(range(100, 116))
for t, klen in ((0, 16), (1, 24), (2, 32)):
    k = key[:klen]
    pk = k + bytes(32 - klen)
    ecb = AES.new(k, AES.MODE_ECB).encrypt(pad(plain[:100], 16))
    cbc = AES.new(k, AES.MODE_CBC, iv=iv).encrypt(pad(plain[:200], 16))
    ctr = AES.new(k, AES.MODE_CTR, counter=Counter.new(128, initial_value=int.from_bytes(iv, "little"),
                                                       little_endian=True)).encrypt(plain[:333])
    head = lambda mode, length: bytes([t, mode]) + struct.pack("<I", length) + pk + iv
    write("decrypt_aes", "ecb%d" % klen, bytes([0]) + head(0, 0) + ecb)
    write("decrypt_aes", "cbc%d" % klen, bytes([3]) + head(1, 0) + cbc)
    write("decrypt_aes", "cbc_iv_in_source%d" % klen, bytes([1]) + head(1 | 4, 0) + iv + cbc)
    write("decrypt_aes", "cbc_length%d" % klen, bytes([6]) + head(1, 150) + cbc)
    write("decrypt_aes", "ctr%d" % klen, bytes([5]) + head(2, 0) + ctr)
write("decrypt_aes", "seeks", bytes([0x44, 3, 0, 10, 3, 1, 100, 2, 200, 0, 3, 2, 200]) + bytes([0, 2]) +
      struct.pack("<I", 0) + key[:16] + bytes(16) + iv + plain[:300])
write("decrypt_aes", "badmode", bytes([0, 0, 3]) + bytes(4) + key + iv + plain[:64])

# Zip: control, keys (12), limit, check byte, flags, ciphertext (an encryption
# header followed by data, made with the traditional algorithm).
def zip_encrypt(password, data):
    k = [0x12345678, 0x23456789, 0x34567890]
    t = [zlib.crc32(bytes([i])) ^ 0xFFFFFFFF for i in range(256)]

    def crc(c, b):
        return (zlib.crc32(bytes([b]), c ^ 0xFFFFFFFF) ^ 0xFFFFFFFF) & 0xFFFFFFFF

    def update(p):
        k[0] = crc(k[0], p)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = crc(k[2], k[1] >> 24)

    for ch in password:
        update(ch)
    keys = struct.pack("<III", *k)
    out = bytearray()
    for p in data:
        x = (k[2] | 2) & 0xFFFF
        out.append(p ^ (((x * (x ^ 1)) >> 8) & 0xFF))
        update(p)
    return keys, bytes(out)


header = bytes(range(11)) + bytes([0xAB])
keys, cipher = zip_encrypt(b"secret", header + plain[:500])
write("decrypt_zip", "checked", bytes([0]) + keys + struct.pack("<I", 0) + bytes([0xAB, 1]) + cipher)
write("decrypt_zip", "badcheck", bytes([3]) + keys + struct.pack("<I", 0) + bytes([0xAC, 1]) + cipher)
write("decrypt_zip", "limit", bytes([0x42, 2, 0, 200, 3, 9, 9]) + keys + struct.pack("<I", 100) + bytes([0, 0]) + cipher)
write("decrypt_zip", "faulty", bytes([0x21, 0x12, 0, 3, 1]) + keys + struct.pack("<I", 0) + bytes([0, 0]) + cipher)
