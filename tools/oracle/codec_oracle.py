#!/usr/bin/env python3
"""Writes tests/text/data/codec_oracle.txt: random byte strings of lengths 0
to 300 with their encodings by the coreutils commands `base64 -w 60` and
`base32 -w 56`, final line feed removed. One case per line: the bytes in hex,
the base64 text and the base32 text, separated by tabs, with each line feed
inside a text written as '.'. Run once from the repository root; the output
is checked in.
"""
import random
import subprocess


def encode(command, data):
    text = subprocess.run(command, input=data, capture_output=True, check=True).stdout.decode("ascii")
    if text.endswith("\n"):
        text = text[:-1]
    return text.replace("\n", ".")


def main():
    rng = random.Random(4648)
    with open("tests/text/data/codec_oracle.txt", "w") as f:
        for length in range(301):
            data = bytes(rng.getrandbits(8) for _ in range(length))
            f.write("%s\t%s\t%s\n" % (data.hex(), encode(["base64", "-w", "60"], data),
                                      encode(["base32", "-w", "56"], data)))


if __name__ == "__main__":
    main()
