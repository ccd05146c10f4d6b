#!/usr/bin/env python3
"""Writes tests/text/data/digest_oracle.txt: for every message length from 0
to 300 bytes (crossing the padding edges 55/56/63/64 and 111/112/127/128),
a seeded random message and key (the key's length cycles through 0 to 200,
so keys longer than both block sizes occur), with the digests of Python's
hashlib and the HMACs of its hmac module. One case per line, separated by
tabs: message in hex, key in hex, then md5, sha1, sha224, sha256, sha384,
sha512 of the message, then the HMACs in the same order. Run once from the
repository root; the output is checked in.
"""
import hashlib
import hmac
import random

NAMES = ["md5", "sha1", "sha224", "sha256", "sha384", "sha512"]


def main():
    rng = random.Random(2104)
    with open("tests/text/data/digest_oracle.txt", "w") as f:
        for length in range(301):
            data = bytes(rng.getrandbits(8) for _ in range(length))
            key = bytes(rng.getrandbits(8) for _ in range((length * 37) % 201))
            fields = [data.hex(), key.hex()]
            fields += [hashlib.new(n, data).hexdigest() for n in NAMES]
            fields += [hmac.new(key, data, n).hexdigest() for n in NAMES]
            f.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main()
