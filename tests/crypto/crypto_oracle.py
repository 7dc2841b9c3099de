"""Second opinion for the cipher and digest tests, from python3-pycryptodome.

Reads cases from the file named by argv[1], one a line, fields in hex
("-" for none):
  aes-ecb KEY - DATA        decryption
  aes-cbc KEY IV DATA       decryption
  aes-ctr KEY IV DATA       CTR with the counter block read as a 128-bit
                            little-endian number
  rc4 KEY - DATA
  sha1 - - DATA / sha224 - - DATA / sha256 - - DATA
and writes one hex result a line to argv[2].
"""
import sys

from Cryptodome.Cipher import AES, ARC4
from Cryptodome.Hash import SHA1, SHA224, SHA256
from Cryptodome.Util import Counter


def run(kind, key, iv, data):
    if kind == "aes-ecb":
        return AES.new(key, AES.MODE_ECB).decrypt(data)
    if kind == "aes-cbc":
        return AES.new(key, AES.MODE_CBC, iv=iv).decrypt(data)
    if kind == "aes-ctr":
        ctr = Counter.new(128, initial_value=int.from_bytes(iv, "little"), little_endian=True)
        return AES.new(key, AES.MODE_CTR, counter=ctr).decrypt(data)
    if kind == "rc4":
        return ARC4.new(key).decrypt(data)
    hashes = {"sha1": SHA1, "sha224": SHA224, "sha256": SHA256}
    return hashes[kind].new(data).digest()


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            kind, key, iv, data = line.split()
            unhex = lambda s: b"" if s == "-" else bytes.fromhex(s)
            out.append(run(kind, unhex(key), unhex(iv), unhex(data)).hex())
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


main()
