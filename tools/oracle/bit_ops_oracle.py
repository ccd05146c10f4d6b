#!/usr/bin/env python3
"""Writes tests/kvx/text_bits_oracle.kvx: the bit built-ins checked against a
reference written here on Python's unbounded integers.

The reference covers the integer classes and doubles from 0 to 2^32 - 1
(fractions truncated), with bit counts from 1 to the width and shift counts
below the width (and below 32): the ground on which the bit functions of
common numeric environments agree. Edges outside it are in text_bits.kvx.
Run once from the repository root; the output is checked in.
"""
import random
from functools import reduce

CLASSES = [("int8", 8, True), ("uint8", 8, False), ("int16", 16, True), ("uint16", 16, False),
           ("int32", 32, True), ("uint32", 32, False), ("int64", 64, True), ("uint64", 64, False)]


def pattern(value, width):
    return value % (1 << width)


def signed_value(p, width, is_signed):
    if is_signed and p >= 1 << (width - 1):
        return p - (1 << width)
    return p


def literal(value, cls):
    return "double(%d)" % value if cls == "double" else "%d%s" % (value, cls)


def random_value(rng, width, is_signed):
    p = rng.getrandbits(width)
    if rng.random() < 0.2:
        p = rng.choice([0, 1, (1 << width) - 1, 1 << (width - 1), (1 << (width - 1)) - 1])
    return signed_value(p, width, is_signed)


def main():
    rng = random.Random(44)
    lines = []

    def check(expr, want_value, want_cls, what):
        lines.append("c(%s, %s, '%s');" % (expr, literal(want_value, want_cls), what))

    kinds = [(c, w, s) for c, w, s in CLASSES] + [("double", 32, False)]
    for cls, width, is_signed in kinds:
        for _ in range(12):
            if cls == "double":
                a = rng.getrandbits(32)
                b = rng.getrandbits(32)
                frac = rng.choice(["", ".25", ".75"])
                a_src, b_src = "%d%s" % (a, frac), "%d" % b
            else:
                a = random_value(rng, width, is_signed)
                b = random_value(rng, width, is_signed)
                a_src, b_src = literal(a, cls), literal(b, cls)
            pa, pb = pattern(a, width), pattern(b, width)

            def out(p):
                return signed_value(p, width, is_signed)

            n = rng.randint(1, width)
            check("bitget(%s, %d)" % (a_src, n), (pa >> (n - 1)) & 1, cls, "bitget %s" % cls)
            v = rng.choice([0, 1])
            bit = 1 << (n - 1)
            check("bitset(%s, %d, %d)" % (a_src, n, v), out(pa | bit if v else pa & ~bit), cls,
                  "bitset %s" % cls)
            check("bitand(%s, %s)" % (a_src, b_src), out(pa & pb), cls, "bitand %s" % cls)
            check("bitor(%s, %s)" % (a_src, b_src), out(pa | pb), cls, "bitor %s" % cls)
            check("bitxor(%s, %s)" % (a_src, b_src), out(pa ^ pb), cls, "bitxor %s" % cls)
            if cls != "double":
                check("bitcmp(%s)" % a_src, out(pa ^ ((1 << width) - 1)), cls, "bitcmp %s" % cls)
            check("bitcmp(%s, %d)" % (a_src, n), out((~pa) & ((1 << n) - 1)), cls, "bitcmp n %s" % cls)
            k = rng.randint(-(min(width, 32) - 1), min(width, 32) - 1)
            if k >= 0:
                shifted = (pa << k) % (1 << width)
            elif is_signed:
                shifted = pattern(signed_value(pa, width, True) // (1 << -k), width)
            else:
                shifted = pa >> -k
            check("bitshift(%s, %d)" % (a_src, k), out(shifted), cls, "bitshift %s" % cls)
            check("bitshift(%s, %d, %d)" % (a_src, k, n), out(shifted & ((1 << n) - 1)), cls,
                  "bitshift n %s" % cls)
            gray = pa ^ (pa >> 1)
            check("graycode(%s)" % a_src, out(gray), cls, "graycode %s" % cls)
            inverse, rest = 0, pa
            while rest:
                inverse ^= rest
                rest >>= 1
            check("igraycode(%s)" % a_src, out(inverse), cls, "igraycode %s" % cls)
        # Reductions of a 3-by-4 array along each dimension.
        values = [[random_value(rng, width, is_signed) if cls != "double" else rng.getrandbits(32)
                   for _ in range(4)] for _ in range(3)]
        src = "[" + "; ".join(" ".join(literal(x, cls) for x in row) for row in values) + "]"
        pats = [[pattern(x, width) for x in row] for row in values]
        full = (1 << width) - 1
        for name, start, op in (("bitall", full, lambda x, y: x & y), ("bitany", 0, lambda x, y: x | y)):
            cols = [signed_value(reduce(op, (pats[i][j] for i in range(3)), start), width, is_signed)
                    for j in range(4)]
            rows = [signed_value(reduce(op, (pats[i][j] for j in range(4)), start), width, is_signed)
                    for i in range(3)]
            want1 = "[" + " ".join(literal(x, cls) for x in cols) + "]"
            want2 = "[" + "; ".join(literal(x, cls) for x in rows) + "]"
            lines.append("c(%s(%s), %s, '%s 1 %s');" % (name, src, want1, name, cls))
            lines.append("c(%s(%s, 2), %s, '%s 2 %s');" % (name, src, want2, name, cls))

    with open("tests/kvx/text_bits_oracle.kvx", "w") as f:
        f.write("% The bit built-ins against the reference of tools/oracle/bit_ops_oracle.py\n")
        f.write("% (generated; regenerate rather than edit). Silent unless a case differs.\n")
        f.write("% The results and the expected values are gathered in two cells and\n")
        f.write("% compared as source text (value and class) at the end.\n")
        f.write("global got want what\n")
        f.write("got = {}; want = {}; what = {};\n")
        f.write("function c(g, w, name)\n")
        f.write("  global got want what\n")
        f.write("  got{end + 1} = g; want{end + 1} = w; what{end + 1} = name;\n")
        f.write("endfunction\n\n")
        f.write("\n".join(lines) + "\n")
        f.write("if ~strcmp(dumpvar(got), dumpvar(want))\n")
        f.write("  for k = 1:numel(got)\n")
        f.write("    if ~strcmp(dumpvar(got{k}), dumpvar(want{k}))\n")
        f.write("      fprintf('%s: %s, not %s\\n', what{k}, dumpvar(got{k}), dumpvar(want{k}));\n")
        f.write("    end\n")
        f.write("  end\n")
        f.write("end\n")
        f.write("disp('bit oracle done')\n")
    with open("tests/kvx/text_bits_oracle.out", "w") as f:
        f.write("bit oracle done\n")


if __name__ == "__main__":
    main()
