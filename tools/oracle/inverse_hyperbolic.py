#!/usr/bin/env python3
"""Writes tests/numerics/oracle/inverse_hyperbolic.tsv: the inverse hyperbolic
built-ins (asinh, acosh, atanh and the reciprocal forms asech, acsch, acoth)
at real arguments on both sides of every branch point and at complex
arguments in all four quadrants, near 0, near the branch points and far out,
with the principal values of CPython's cmath (the C99 branch cuts). A real
argument is looked up as the same value with imaginary part +0; the
reciprocal forms are f(1/z), and a real x gives 1/x with imaginary part +0.
The tolerance is relative to |expected| (the table's column is relative to
max(1, |expected|), so it is scaled down for small values).

Run from the repository root: python3 tools/oracle/inverse_hyperbolic.py
(inverse_trigonometric.py takes its arguments and formats from here).
"""
import cmath

FUNCTIONS = [
    ("asinh", cmath.asinh, False),
    ("acosh", cmath.acosh, False),
    ("atanh", cmath.atanh, False),
    ("asech", cmath.acosh, True),
    ("acsch", cmath.asinh, True),
    ("acoth", cmath.atanh, True),
]

REALS = [-1e300, -1e8, -3, -2, -1.5, -1, -0.999, -0.75, -0.5, -1e-8, -1e-20, 0.0, 1e-20, 1e-8, 0.5, 0.75,
         0.999, 1, 1.5, 2, 3, 1e8, 1e300]
PARTS = [-1e200, -3, -1, -0.5, -1e-9, 1e-9, 0.5, 1, 3, 1e200]
COMPLEX = [complex(a, b) for a in PARTS for b in PARTS]
COMPLEX += [complex(0.0, b) for b in [-3, -1.5, -0.5, 0.5, 1.5, 3]]
COMPLEX += [complex(1, 1e-12), complex(1, -1e-12), complex(-1, 1e-12), complex(-1, -1e-12),
            complex(1e-20, 1e-20), complex(-1e-20, 1e-20), complex(2, 1e-300), complex(-2, -1e-300)]


def text(x):
    return repr(float(x)).replace("inf", "Inf").replace("nan", "NaN")


def tolerance(w):
    m = abs(w)
    return 2e-15 * m / max(1.0, m)


def on_axis(x, reciprocal):
    """The point a real argument x is looked up at: x or 1/x, imaginary part +0."""
    return complex(1 / x if reciprocal else x, 0.0)


def rows_of(functions, axis_point=on_axis, points=COMPLEX):
    rows = []
    for name, f, reciprocal in functions:
        for x in REALS:
            if reciprocal and x == 0:
                continue
            try:
                w = f(axis_point(x, reciprocal))
            except (ValueError, OverflowError):
                continue
            value = text(w.real) if w.imag == 0 else "complex(%s, %s)" % (text(w.real), text(w.imag))
            rows.append(("%s(%s)" % (name, text(x)), value, tolerance(w)))
        for z in points:
            try:
                w = f(1 / z if reciprocal else z)
            except (ValueError, OverflowError, ZeroDivisionError):
                continue
            rows.append(("%s(complex(%s, %s))" % (name, text(z.real), text(z.imag)),
                         "complex(%s, %s)" % (text(w.real), text(w.imag)), tolerance(w)))
    return rows


def write_table(path, script, rows):
    with open(path, "w") as out:
        out.write("# expression\texpected\ttolerance (relative to max(1, |expected|)); "
                  "written by %s\n" % script)
        for expr, value, tol in rows:
            out.write("%s\t%s\t%.3g\n" % (expr, value, tol))


if __name__ == "__main__":
    write_table("tests/numerics/oracle/inverse_hyperbolic.tsv", "tools/oracle/inverse_hyperbolic.py",
                rows_of(FUNCTIONS))
