#!/usr/bin/env python3
"""Writes tests/numerics/oracle/inverse_trigonometric.tsv: the inverse
trigonometric built-ins (asin, acos, atan and the reciprocal forms acsc, asec,
acot) at the arguments of inverse_hyperbolic.py, with the principal values of
CPython's cmath (the C99 branch cuts), and on the real axis typed complex.

A real argument has no signed zero. asin and acos take on the cut x > 1 the
side below the real axis and on x < -1 the side above (the values continue
those on [-1, 1] turning counterclockwise around the branch points), so a real
x > 1 is looked up as x - 0i and every other real x as x + 0i (atan has no
cut there: the zero's sign changes nothing). The same value
typed complex with imaginary part +0 gives what the real argument gives; with
-0 it takes the side below, as cmath does. The reciprocal forms are f(1/z); on
the real axis 1/x keeps the zero imaginary part as it is.

Run from the repository root: python3 tools/oracle/inverse_trigonometric.py
"""
import cmath
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from inverse_hyperbolic import COMPLEX, rows_of, text, tolerance, write_table  # noqa: E402

FUNCTIONS = [
    ("asin", cmath.asin, False),
    ("acos", cmath.acos, False),
    ("atan", cmath.atan, False),
    ("acsc", cmath.asin, True),
    ("asec", cmath.acos, True),
    ("acot", cmath.atan, True),
]

AXIS = [-1e300, -3, -2, -1.5, -0.5, -1e-20, 0.5, 1.5, 2, 3, 1e300]


def real_point(x, reciprocal):
    y = 1 / x if reciprocal else x
    return complex(y, -0.0 if y > 1 else 0.0)


def axis_rows():
    rows = []
    for name, f, reciprocal in FUNCTIONS:
        for x in AXIS:
            y = 1 / x if reciprocal else x
            for zero, z in (("0", real_point(x, reciprocal)), ("-0", complex(y, -0.0))):
                w = f(z)
                rows.append(("%s(complex(%s, %s))" % (name, text(x), zero),
                             "complex(%s, %s)" % (text(w.real), text(w.imag)), tolerance(w)))
    return rows


write_table("tests/numerics/oracle/inverse_trigonometric.tsv", "tools/oracle/inverse_trigonometric.py",
            rows_of(FUNCTIONS, real_point, COMPLEX) + axis_rows())
