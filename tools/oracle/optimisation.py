#!/usr/bin/env python3
"""Writes tests/numerics/oracle/optimisation.tsv: final values of fminsearch,
fminbnd, fzero, fsolve, lsqnonlin, lsqcurvefit, fmincon, quad and integral on
smooth problems. The references are computed independently with mpmath at 30
significant digits: roots with findroot, minima as roots of the derivative,
integrals with its Gauss-Legendre quadrature (complex ones along the segment
parametrised by t in [0, 1]). Tolerances are relative to max(1, |expected|).

Run from the repository root: python3 tools/oracle/optimisation.py
"""
import mpmath as mp

mp.mp.dps = 30
rows = []


def add(expr, value, tol):
    rows.append((expr, "%.17g" % float(value), "%g" % tol))


def minimum_near(f, x0):
    return mp.findroot(lambda x: mp.diff(f, x), x0)


# fminsearch: one variable, then Rosenbrock's valley.
for fun, f, x0, guess in [
    ("@(x) (x - 3)^2 + 1", lambda x: (x - 3) ** 2 + 1, "0", 3),
    ("@(x) exp(x) - 2 * x", lambda x: mp.exp(x) - 2 * x, "0", 0.7),
    ("@(x) x^4 - 3 * x^2 + x", lambda x: x ** 4 - 3 * x ** 2 + x, "1", 1.1),
    ("@(x) cos(x) + x^2 / 10", lambda x: mp.cos(x) + x ** 2 / 10, "3", 2.6),
]:
    add("fminsearch(%s, %s)" % (fun, x0), minimum_near(f, guess), 1e-6)
for k in (1, 2):
    add("pick(fminsearch(@(x) 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2, [-1.2 1]), %d)" % k, 1, 1e-4)
add("pick(fminsearch(@(x) (x(1) - 1)^2 + 2 * (x(2) + 0.5)^2 + x(1) * x(2), [0 0]), 1)",
    mp.mpf(10) / 7, 1e-5)  # gradient 2(x1-1) + x2 = 0, 4(x2+0.5) + x1 = 0

# fminbnd on intervals and from single points.
for fun, f, x, guess in [
    ("@(x) x^3 - 2 * x - 5", lambda x: x ** 3 - 2 * x - 5, "[0 2]", 0.8),
    ("@(x) -sin(x)", lambda x: -mp.sin(x), "[0 pi]", 1.5),
    ("@(x) exp(x) - 3 * x", lambda x: mp.exp(x) - 3 * x, "[0 3]", 1.1),
    ("@(x) x * log(x)", lambda x: x * mp.log(x), "[0.1 1]", 0.4),
    ("@(x) (x - 2)^2", lambda x: (x - 2) ** 2, "0", 2),
    ("@(x) cosh(x - 1)", lambda x: mp.cosh(x - 1), "5", 1),
]:
    add("fminbnd(%s, %s)" % (fun, x), minimum_near(f, guess), 1e-7)

# fzero on intervals and from single points.
for fun, f, x, guess in [
    ("@(x) cos(x) - x", lambda x: mp.cos(x) - x, "1", 0.7),
    ("@(x) x^3 - 2 * x - 5", lambda x: x ** 3 - 2 * x - 5, "[2 3]", 2.1),
    ("@(x) exp(-x) - x", lambda x: mp.exp(-x) - x, "[0 1]", 0.6),
    ("@(x) tan(x) - x", lambda x: mp.tan(x) - x, "[4 4.6]", 4.49),
    ("@(x) x^5 - x - 1", lambda x: x ** 5 - x - 1, "1", 1.2),
    ("@(x) log(x) - 1", lambda x: mp.log(x) - 1, "[1 5]", 2.7),
]:
    add("fzero(%s, %s)" % (fun, x), mp.findroot(f, guess), 1e-13)

# fzero on functions far from 1 in size: values whose products underflow to
# 0 or overflow (the sign change must still be seen, on a given interval and
# while extending from one point), and roots far from 0.
for fun, f, x, guess in [
    ("@(x) 1e-170 * (x - 1)", lambda x: x - 1, "[0 2]", 1),
    ("@(x) -1e-170 * (x - 1)", lambda x: x - 1, "[0 2]", 1),
    ("@(x) 1e-170 * atan(x - 1)", lambda x: mp.atan(x - 1), "0.5", 1),
    ("@(x) -1e-170 * atan(x - 1)", lambda x: mp.atan(x - 1), "1.5", 1),
    ("@(x) 1e-300 * (exp(x) - 2)", lambda x: mp.exp(x) - 2, "[-1 3]", 0.7),
    ("@(x) 1e200 * (x - 1)", lambda x: x - 1, "[0 2]", 1),
    ("@(x) -1e200 * (x - 1)", lambda x: x - 1, "0.5", 1),
    ("@(x) x - 1e15 - 0.5", lambda x: x - mp.mpf(10) ** 15 - mp.mpf(0.5), "[1e15 1e15+1]", 1e15),
    ("@(x) x - 3e200", lambda x: x - mp.mpf(3e200), "[1e200 1e201]", 3e200),
]:
    add("fzero(%s, %s)" % (fun, x), mp.findroot(f, guess), 1e-15)

# fminbnd of monotone functions: the minimum is the lower or the upper end,
# which must come back exactly also where neighbouring doubles are further
# apart than the tolerance of the end test.
for fun, x, end in [
    ("@(x) x", "[1e6+0.1 2e6]", 1e6 + 0.1),
    ("@(x) -x", "[1e6 2e6+0.1]", 2e6 + 0.1),
    ("@(x) -x", "[-2e6 -1e6-0.1]", -1e6 - 0.1),
    ("@(x) x", "[-2e6-0.1 -1e6]", -2e6 - 0.1),
    ("@(x) x", "[1e300 2e300]", 1e300),
    ("@(x) -x", "[-3e300 -1e300]", -1e300),
    ("@(x) sqrt(x)", "[1e9+0.1 1e10]", 1e9 + 0.1),
]:
    add("fminbnd(%s, %s)" % (fun, x), end, 0)

# Intervals near the largest doubles, where the sum of two points overflows
# though their middle does not.
for fun, x, end in [
    ("@(x) x", "[-1e308 1e308]", -1e308),
    ("@(x) -x", "[1e308 1.5e308]", 1.5e308),
]:
    add("fminbnd(%s, %s)" % (fun, x), end, 0)
add("fminbnd(@(x) (x / 1e308 - 1.2)^2, [1e308 1.5e308])", 1.2e308, 1e-7)

# fminbnd on intervals far narrower than 1: the walk towards an end goes as
# far, relative to the width, as on a unit interval. The minima are given in
# units of the interval's scale.
for fun, f, x, scale, guess in [
    ("@(x) (1e12 * x - 2)^2", lambda x: (mp.mpf(10) ** 12 * x - 2) ** 2, "[0 1e-11]", "1e12", 2e-12),
    ("@(x) (x - 1e-12)^2", lambda x: (x - mp.mpf(10) ** -12) ** 2, "[0 1e-9]", "1e12", 1e-12),
]:
    add("%s * fminbnd(%s, %s)" % (scale, fun, x), mp.mpf(scale) * minimum_near(f, guess), 1e-7)
for fun, x, end in [
    ("@(x) x", "[0 1e-15]", 0),
    ("@(x) -x", "[1e-20 3e-20]", 3e-20),
]:
    add("fminbnd(%s, %s)" % (fun, x), end, 0)
for fun, f, x, guess in [
    ("@(x) x - 1", lambda x: x - 1, "[-1e308 1e308]", 1),
    ("@(x) atan(x - 1)", lambda x: mp.atan(x - 1), "[-1.7e308 1.7e308]", 1),
]:
    add("fzero(%s, %s)" % (fun, x), mp.findroot(f, guess), 1e-15)

# fsolve, lsqnonlin, lsqcurvefit and fmincon: optima.
add("fsolve(@(x) x^3 - 8, 1)", 2, 1e-6)
add("pick(fsolve(@(x) [x(1)^2 + x(2)^2 - 4; x(1) - x(2)], [1 0.5]), 1)", mp.sqrt(2), 1e-6)
add("lsqnonlin(@(p) [p - 1, p - 3, 2 * p - 5], 0)", mp.mpf(7) / 3, 1e-6)  # (p-1) + (p-3) + 2(2p-5) = 0
xs = [0, 1, 2, 3, 4]
ys = [2 * mp.exp(-0.5 * x) for x in xs]
data = "[%s], [%s]" % (" ".join(str(x) for x in xs), " ".join("%.17g" % float(y) for y in ys))
for k, v in ((1, 2), (2, -0.5)):
    add("pick(lsqcurvefit(@(p, x) p(1) * exp(p(2) * x), [1 0], %s), %d)" % (data, k), v, 1e-4)
add("fmincon(@(x) (x - 3)^2, 0, [], [], [], [], 0, 1)", 1, 1e-4)
add("fmincon(@(x) (x + 2)^2, 0, [], [], [], [], -1)", -1, 1e-4)

# quad on real intervals.
for fun, f, a, b in [
    ("@sin", mp.sin, 0, mp.pi),
    ("@exp", mp.exp, 0, 1),
    ("@(x) 1 / (1 + x^2)", lambda x: 1 / (1 + x ** 2), 0, 1),
    ("@(x) sqrt(x + 1)", lambda x: mp.sqrt(x + 1), 0, 3),
    ("@(x) exp(-x^2)", lambda x: mp.exp(-x ** 2), -2, 2),
    ("@(x) x * cos(x)", lambda x: x * mp.cos(x), 1, 4),
]:
    text = "pi" if b == mp.pi else str(b)
    add("quad(%s, %s, %s)" % (fun, a, text), mp.quad(f, [a, b]), 1e-7)


# integral along segments of the complex plane: real and imaginary parts.
def segment(f, a, b):
    return mp.quad(lambda t: f(a + t * (b - a)) * (b - a), [0, 1])


for fun, f, a, b, atext, btext in [
    ("@exp", mp.exp, 0, mp.pi * 1j, "0", "pi * 1i"),
    ("@(x) x^2", lambda z: z ** 2, 0, 1 + 1j, "0", "1 + 1i"),
    ("@(x) 1 / x", lambda z: 1 / z, 1, 2j, "1", "2i"),
    ("@cos", mp.cos, 0, 1 + 1j, "0", "1 + 1i"),
    ("@(x) exp(-x^2)", lambda z: mp.exp(-z ** 2), -1, 1, "-1", "1"),
]:
    v = segment(f, mp.mpc(a), mp.mpc(b))
    add("real(integral(%s, %s, %s))" % (fun, atext, btext), v.real, 1e-6)
    add("imag(integral(%s, %s, %s))" % (fun, atext, btext), v.imag, 1e-6)

# Integrands the first nested grids sample in phase (every point of
# cos(32 pi x) up to 17 points is 1): both built-ins must come out right
# (or fail), not agree with themselves on the aliased value. The references
# sum Gauss-Legendre over many pieces.
def pieces(f, a, b):
    return mp.quad(f, mp.linspace(a, b, 129))


for fun, f, a, b in [
    ("@(x) cos(32 * pi * x)", lambda x: mp.cos(32 * mp.pi * x), 0, 1),
    ("@(x) sin(16 * pi * x)^2", lambda x: mp.sin(16 * mp.pi * x) ** 2, 0, 1),
    ("@(x) 2 + cos(64 * pi * x)", lambda x: 2 + mp.cos(64 * mp.pi * x), 0, 1),
    ("@(x) x + sin(8 * pi * x)^2", lambda x: x + mp.sin(8 * mp.pi * x) ** 2, 0, 2),
]:
    add("quad(%s, %s, %s)" % (fun, a, b), pieces(f, a, b), 1e-7)
for fun, f, a, b in [
    ("@(x) cos(32 * pi * x)", lambda x: mp.cos(32 * mp.pi * x), 0, 1),
    ("@(x) cos(100 * x)", lambda x: mp.cos(100 * x), 0, 1),
    ("@(x) sin(16 * pi * x)^2", lambda x: mp.sin(16 * mp.pi * x) ** 2, 0, 1),
    ("@(x) exp(x) * cos(16 * pi * x)", lambda x: mp.exp(x) * mp.cos(16 * mp.pi * x), 0, 1),
]:
    add("integral(%s, %s, %s)" % (fun, a, b), pieces(f, a, b), 1e-6)

with open("tests/numerics/oracle/optimisation.tsv", "w") as out:
    out.write("# expression\texpected\ttolerance (relative to max(1, |expected|)); "
              "written by tools/oracle/optimisation.py\n")
    for expr, value, tol in rows:
        out.write("%s\t%s\t%s\n" % (expr, value, tol))
