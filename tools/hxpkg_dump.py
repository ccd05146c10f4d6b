#!/usr/bin/env python3
"""Lists an HX package the way hxpack's package.txt does, read with nothing
but struct and zlib: an independent check of the format.

usage: hxpkg_dump.py FILE   (an executable made by hxpack or a bare package)
       hxpkg_dump.py --inflate OUT FILE
           also writes OUT: "R" and every block inflated, in order (a seed of
           the package fuzz target)

The last 4 bytes of FILE give the offset S of the package. Blocks of more
than 8 bytes are a u32 compressed length and a zlib stream; smaller blocks
are raw. The engine snapshot's header gives the sizes of its six areas.
"""
import struct
import sys
import zlib

HEADER_FIELDS = [
    # name, offset, struct format
    ("memorySize", 0, "<I"), ("memoryLimit", 4, "<I"), ("infoTextBytes", 8, "<I"),
    ("dlHeapBytes", 12, "<I"), ("instanceCount", 16, "<I"), ("recordStreamWords", 20, "<I"),
    ("nameTableBytes", 24, "<I"), ("magic", 28, "4s"), ("storeHeaderBytes", 32, "<I"),
    ("storeCells", 36, "<I"), ("version", 40, "<I"), ("currentInstanceId", 44, "<i"),
    ("nextInstanceId", 48, "<i"), ("sandboxDefault", 52, "<B"), ("mouseMode", 56, "<i"),
    ("manifestHash", 60, "<I"), ("interactiveHighlight", 688, "<B"), ("selectionMarks", 689, "<B"),
]


class Reader:
    def __init__(self, data, pos):
        self.data = data
        self.pos = pos
        self.inflated = []

    def raw(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("package ends early at %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def block(self, n, name, listing):
        out = self._block(n, name, listing)
        self.inflated.append(out)
        return out

    def _block(self, n, name, listing):
        start = self.pos
        if n <= 8:
            out = self.raw(n)
        else:
            (length,) = struct.unpack("<I", self.raw(4))
            out = zlib.decompress(self.raw(length))
            if len(out) != n:
                raise ValueError("block %s inflates to %d bytes, not %d" % (name, len(out), n))
        listing.append("block %s %d %d" % (name, n, self.pos - start))
        return out


def dump(data):
    if len(data) < 4:
        raise ValueError("no package")
    (start,) = struct.unpack("<I", data[-4:])
    r = Reader(data[:-4], start)
    blocks = []
    header = r.block(696, "header", blocks)
    lines = []
    for name, offset, fmt in HEADER_FIELDS:
        (value,) = struct.unpack_from(fmt, header, offset)
        if name == "magic":
            lines.append("magic %s" % value.decode("latin-1"))
        elif name == "manifestHash":
            lines.append("manifestHash %08x" % value)
        else:
            lines.append("%s %d" % (name, value))
    h = {name: struct.unpack_from(fmt, header, offset)[0] for name, offset, fmt in HEADER_FIELDS}
    length_bytes = r.raw(4)
    r.inflated.append(length_bytes)
    (ext_length,) = struct.unpack("<I", length_bytes)
    blocks.append("block extension-list-length 4 4")
    if ext_length:
        r.block(ext_length, "extension-list", blocks)
    snap = struct.unpack("<21i", r.block(84, "snapshot-header", blocks))
    for name, n in (("descriptor-stack", snap[0] * 4), ("data-stack", snap[1] * 8), ("heap", snap[2] * 8),
                    ("function-entries", snap[3] * 16), ("code", snap[4] * 2), ("identifiers", snap[5])):
        r.block(n, name, blocks)
    r.block(4, "snapshot-trailer", blocks)
    for name, n in (("display-lists", h["dlHeapBytes"]), ("instance-records", h["instanceCount"] * 31000),
                    ("record-stream", h["recordStreamWords"] * 4), ("variable-names", h["nameTableBytes"]),
                    ("store-header", h["storeHeaderBytes"]), ("store-cells", h["storeCells"] * 8),
                    ("info-text", h["infoTextBytes"])):
        r.block(n, name, blocks)
    return "\n".join(lines + blocks) + "\n", b"R" + b"".join(r.inflated)


def main():
    args = sys.argv[1:]
    inflate_to = None
    if len(args) == 3 and args[0] == "--inflate":
        inflate_to = args[1]
        args = args[2:]
    if len(args) != 1:
        sys.stderr.write("usage: hxpkg_dump.py [--inflate OUT] FILE\n")
        return 2
    with open(args[0], "rb") as f:
        data = f.read()
    try:
        listing, inflated = dump(data)
    except (ValueError, zlib.error, struct.error) as e:
        sys.stderr.write("hxpkg_dump: %s\n" % e)
        return 1
    sys.stdout.write(listing)
    if inflate_to:
        with open(inflate_to, "wb") as f:
            f.write(inflated)
    return 0


if __name__ == "__main__":
    sys.exit(main())
