#!/usr/bin/env python3
"""Writes tests/numerics/oracle/incomplete_gamma.tsv: the regularized
incomplete gamma function (gammainc and the gamma, chi-square, chi and
Nakagami distribution functions) at shapes from 1e-5 to 1e12, near x = a
and in both tails, and the gamma and chi-square inverses at tiny and large
shapes, far into both tails and at scales far from 1. Reference values by
mpmath at 50 significant digits; for shapes of 1e4 and more, where mpmath's
series converges too slowly, by tanh-sinh quadrature of the density around
its peak. Inverses by mpmath's root finder on ln P or ln Q.

The tolerance is relative to the expected value (the table's tolerance is
relative to max(1, |expected|), so it is scaled down for small values).

Run from the repository root: /usr/bin/python3 tools/oracle/incomplete_gamma.py
"""
import mpmath as mp

mp.mp.dps = 50
rows = []


def num(v):
    return "%.17g" % v


def add(expr, value, rel):
    value = float(value)
    tol = rel * min(1, abs(value)) if value != 0 else rel
    rows.append("%s\t%s\t%.3g" % (expr, num(value), tol))


def by_quadrature(a, x):
    """P and Q of a large shape: the density in u = (t - a) / sqrt(a) is
    near a normal one, and 60 units beyond x it has fallen below e^-1000 of
    its value at x. mpmath's quadrature tests an absolute error, so the
    integrand is scaled to 1 at x and the scale put back afterwards."""
    with mp.workdps(100):
        a, x = mp.mpf(a), mp.mpf(x)
        s = mp.sqrt(a)
        log_at_x = (a - 1) * mp.log(x) - x

        def density(u):
            t = a + s * u
            return mp.exp((a - 1) * mp.log(t) - t - log_at_x)

        # Away from the peak the density falls like exp(-|ux| d) at a
        # distance d from x: the pieces grow geometrically from 1 / (2 |ux|).
        ux = (x - a) / s
        steps = []
        d = 1 / (2 * max(1, abs(ux)))
        while d < 60:
            steps.append(d)
            d *= 2
        steps.append(60)
        scale = mp.exp(log_at_x - mp.loggamma(a)) * s
        if x <= a:
            points = sorted(set([max(-s * (1 - mp.mpf(10) ** -30), ux - d) for d in steps] + [ux]))
            p = mp.quad(density, points) * scale
            q = 1 - p
        else:
            q = mp.quad(density, [ux] + [ux + d for d in steps]) * scale
            p = 1 - q
    return +p, +q


def pq(a, x):
    a, x = mp.mpf(a), mp.mpf(x)
    if a >= 10000:
        return by_quadrature(a, x)
    return (mp.gammainc(a, 0, x, regularized=True), mp.gammainc(a, x, mp.inf, regularized=True))


def lower(a, x):
    return pq(a, x)[0]


def quantile(p, a):
    """y with P(a, y) = p (or Q(a, y) = 1 - p above 1/2), p a double."""
    p, a = mp.mpf(p), mp.mpf(a)
    upper = p > 0.5
    target = 1 - p if upper else p

    def f(t):
        return mp.log(pq(a, mp.exp(t))[1 if upper else 0]) - mp.log(target)

    # start from a normal (Wilson-Hilferty) or series guess
    z = mp.sqrt(2) * mp.erfinv(2 * p - 1)
    c = 1 / (9 * a)
    s = 1 - c + z * mp.sqrt(c)
    if s > 0.05:
        t0 = mp.log(a * s ** 3)
    else:
        t0 = (mp.log(p) + mp.loggamma(a + 1)) / a
    # bracket the root in t = ln y (f falls with t above 1/2, rises below)
    step = mp.mpf(1)
    ta, fa = t0, f(t0)
    while True:
        tb = ta + step if (fa < 0) != upper else ta - step
        fb = f(tb)
        if (fa < 0) != (fb < 0):
            break
        ta, fa, step = tb, fb, 2 * step
    return mp.exp(mp.findroot(f, (ta, tb), solver="anderson", tol=mp.mpf(10) ** -40))


def dbl(text):
    """The double that a KVX expression of plain arithmetic on literals gives."""
    return mp.mpf(float(eval(text.replace("^", "**"))))


# gammainc at large shapes: x at a, a few standard deviations off and in
# the tails (the last ones far below the smallest double give 0).
for a, xs in [
    ("1000", ["1000", "969", "1031", "900", "1100", "701", "1299", "500", "2000"]),
    ("10000", ["10000", "9900", "10100", "9500", "10500", "7000", "13000"]),
    ("100000", ["100000", "99700", "100300", "99000", "101000", "98000"]),
    ("1000000", ["1000000", "999000", "1001000", "995000", "1005000", "992000"]),
    ("1e8", ["1e8", "99990000", "100010000", "99950000", "100050000", "99700000", "1.003e8"]),
    ("1e10", ["1e10", "9999900000", "10000100000", "9999500000", "10000500000", "9997000000"]),
    ("1e12", ["1e12", "999999000000", "1000001000000", "999995000000", "1000005000000", "999970000000",
              "1000030000000"]),
]:
    for x in xs:
        add("gammainc(%s, %s)" % (x, a), lower(dbl(a), dbl(x)), 1e-12)
add("gammainc(5e11, 1e12)", 0, 1e-12)

# The middle shapes, past the plain series and fraction and below Temme's
# expansion, and small shapes: the fraction just above x = a + 1 needs more
# than 100 rounds when a is tiny.
for a, xs in [
    ("8.5", ["0.5", "8.5", "9.4", "30"]),
    ("20", ["1", "15", "20", "21", "25", "60"]),
    ("150", ["100", "140", "150", "151", "165", "250"]),
    ("999", ["700", "980", "999", "1000", "1030", "1400"]),
    ("1e-5", ["1e-200", "0.5", "1.00002", "3"]),
    ("0.001", ["1e-100", "1.002", "1.5"]),
    ("0.5", ["1e-10", "1.6", "20"]),
]:
    for x in xs:
        add("gammainc(%s, %s)" % (x, a), lower(dbl(a), dbl(x)), 1e-12)

# The distribution functions and the other rows that use P.
add("cdf('gamma', 1e4, 1e4, 1)", lower(10000, 10000), 1e-12)
add("cdf('chi2', 1e5, 1e5)", lower(50000, 50000), 1e-12)
add("cdf('gamma', 2.5e6, 1e6, 2.5)", lower(1000000, 1000000), 1e-12)
add("cdf('gamma', 1e-3, 1e6, 1e-9)", lower(1000000, dbl("1e-3/1e-9")), 1e-12)
add("cdf('chi2', 9.8e5, 1e6)", lower(500000, 490000), 1e-12)
add("cdf('chi', 1000, 1e6)", lower(500000, 500000), 1e-12)
add("cdf('chi', 990, 1e6)", lower(500000, dbl("990^2/2")), 1e-12)
add("cdf('nakagami', 1, 1e4, 1.02)", lower(10000, dbl("1e4/1.02")), 1e-12)
add("cdf('nakagami', 1.01, 1e4, 1)", lower(10000, dbl("1e4*1.01*1.01")), 1e-12)

# Inverses. The examples of the issue first.
add("icdf('gamma', 0.5, 100, 100)", 100 * quantile(0.5, 100), 1e-12)
add("icdf('chi2', 0.05, 1000)", 2 * quantile(0.05, 500), 1e-12)
add("icdf('chi2', 0.95, 300)", 2 * quantile(0.95, 150), 1e-12)
# A quantile of a tiny shape is p^(1/a) Gamma(a + 1)^(1/a) near 0: an error
# e of P becomes e / a in the quantile, so these hold to 1e-14 / a.
add("icdf('gamma', 0.01, 0.05, 1)", quantile(0.01, dbl("0.05")), 2e-13)
for p, a, b, rel in [
    ("1e-300", "0.05", "1", 1e-12),  # below the smallest double
    ("0.3", "0.05", "1", 2e-13),
    ("0.9", "0.05", "1", 1e-12),
    ("1 - 1e-16", "0.05", "1", 1e-12),
    ("0.5", "0.001", "1", 1e-11),
    ("0.9999", "0.001", "1", 1e-12),
    ("1 - 1e-16", "0.001", "1", 1e-12),
    ("1e-300", "0.5", "1", 1e-12),
    ("1e-20", "0.5", "1", 1e-12),
    ("1 - 1e-16", "0.5", "1", 1e-12),
    ("1e-300", "1", "1", 1e-12),
    ("0.999", "1", "1", 1e-12),
    ("1e-300", "3", "2", 1e-12),
    ("1e-8", "3", "2", 1e-12),
    ("0.3", "3", "2", 1e-12),
    ("1 - 1e-16", "3", "2", 1e-12),
    ("1e-300", "100", "1e-200", 1e-12),
    ("0.7", "100", "1e100", 1e-12),
    ("1 - 1e-16", "100", "1e-5", 1e-12),
    ("1e-300", "1e4", "1", 1e-12),
    ("1e-10", "1e4", "3", 1e-12),
    ("0.5", "1e4", "1", 1e-12),
    ("1 - 1e-10", "1e4", "1", 1e-12),
    ("1e-300", "1e6", "1", 1e-12),
    ("0.001", "1e6", "1e-3", 1e-12),
    ("0.5", "1e6", "1", 1e-12),
    ("1 - 1e-16", "1e6", "1", 1e-12),
    ("1e-100", "1e10", "1", 1e-12),
    ("0.25", "1e10", "1e200", 1e-12),
    ("1 - 1e-16", "1e10", "1", 1e-12),
]:
    add("icdf('gamma', %s, %s, %s)" % (p, a, b), dbl(b) * quantile(dbl(p), dbl(a)), rel)
for p, k in [("1e-300", "1"), ("0.05", "1e4"), ("0.5", "1e4"), ("0.975", "2e6"), ("1 - 1e-16", "400"),
             ("1e-12", "3")]:
    add("icdf('chi2', %s, %s)" % (p, k), 2 * quantile(dbl(p), dbl(k) / 2), 1e-12)

# Ordinary input, which the plain series and fraction serve as before.
for expr, a, x in [("gammainc(3, 2.5)", "2.5", "3"), ("gammainc(0.2, 7.5)", "7.5", "0.2"),
                   ("cdf('chi2', 3.5, 4)", "2", "1.75"), ("cdf('gamma', 9, 8, 1)", "8", "9")]:
    add(expr, lower(dbl(a), dbl(x)), 1e-13)
for p, k in [("0.05", "4"), ("0.95", "4"), ("0.5", "10")]:
    add("icdf('chi2', %s, %s)" % (p, k), 2 * quantile(dbl(p), dbl(k) / 2), 1e-13)
add("icdf('gamma', 0.3, 2.5, 2)", 2 * quantile(0.3, 2.5), 1e-13)

with open("tests/numerics/oracle/incomplete_gamma.tsv", "w") as out:
    out.write("# expression\texpected\ttolerance (relative to max(1, |expected|)); written by "
              "tools/oracle/incomplete_gamma.py\n")
    for row in rows:
        out.write(row + "\n")
