#!/usr/bin/env python3
"""Writes tests/control/oracle/control_holds.tsv: zero- and first-order holds
and step responses of badly and well scaled transfer functions, as exact sums
over the poles at 60 digits (mpmath), in the columns of control_time.tsv:
name, the KVX statement (it sets y and t), the first row of y and t to
compare, the tolerance (relative to 1 + |value|), the number of samples, the
number of outputs, t, y (row after row).

A hold row evaluates c2dm's result at z = 1, -1, e^0.3i, e^1.1i, e^2.5i and
divides by the exact values there: y holds the real and imaginary parts of
the ratios (1 and 0). Its tolerance is 1e-9, or 20 times the error the exact
coefficients rounded to doubles would make when a fast sampled model leaves
its value at a point to a difference of nearly equal coefficients. A step row
divides the response on the grid of Range=[0 T] by its exact peak.

Run from the repository root: python3 tools/oracle/control_holds.py
"""
import random

import mpmath as mp

mp.mp.dps = 60
POINTS = [mp.mpf(0), mp.pi, mp.mpf("0.3"), mp.mpf("1.1"), mp.mpf("2.5")]


def strip(p):
    p = [mp.mpf(x) for x in p]
    while len(p) > 1 and p[0] == 0:
        p = p[1:]
    return p


def polyval(p, s):
    v = mp.mpc(0)
    for c in p:
        v = v * s + c
    return v


def poles(den, extra):
    """Distinct roots of den with multiplicities, extra more at 0."""
    den = strip(den)
    roots = [mp.mpc(r) for r in mp.polyroots(den, maxsteps=500, extraprec=500)] if len(den) > 1 else []
    groups = []
    for r in roots:
        for g in groups:
            if abs(g[0] - r) < mp.mpf(10) ** -30 * (1 + abs(r)):
                g[1] += 1
                break
        else:
            groups.append([r, 1])
    if extra:
        for g in groups:
            if abs(g[0]) < mp.mpf(10) ** -30:
                g[0] = mp.mpc(0)
                g[1] += extra
                break
        else:
            groups.append([mp.mpc(0), extra])
    return den, groups


def residues(num, den, extra, kernel):
    """Sum of the residues of num/(den s^extra) kernel(s) at its poles."""
    num = strip(num)
    den, groups = poles(den, extra)
    total = mp.mpc(0)
    for i, (p, m) in enumerate(groups):
        def h(s, i=i):
            v = polyval(num, s) / den[0] * kernel(s)
            for j, (q, k) in enumerate(groups):
                if j != i:
                    v /= (s - q) ** k
            return v
        total += h(p) if m == 1 else mp.diff(h, p, m - 1) / mp.factorial(m - 1)
    return total


def hold(method, num, den, ts, z):
    """The zero-order ('z') or first-order ('f') hold of num/den at z."""
    if z == 1:
        return mp.mpc(strip(num)[-1] / strip(den)[-1])
    kernel = lambda s: z / (z - mp.exp(s * ts))
    if method == "z":
        return (1 - 1 / z) * residues(num, den, 1, kernel)
    return (z - 1) ** 2 / (ts * z) * residues(num, den, 2, kernel)


def step(num, den, t):
    if t == 0:
        num, den = strip(num), strip(den)
        return num[0] / den[0] if len(num) == len(den) else mp.mpf(0)
    return mp.re(residues(num, den, 1, lambda s: mp.exp(s * t)))


def rounding_error(method, num, den, ts, zs, exact):
    """Relative error at the points of the exact coefficients in doubles."""
    d = strip(den)
    lam = [mp.exp(r * ts) for r in mp.polyroots(d, maxsteps=500, extraprec=500)] if len(d) > 1 else []
    dz = [mp.mpc(1)]
    for l in lam:
        dz = [a - l * b for a, b in zip(dz + [0], [0] + dz)]
    n = len(lam)
    nodes = [mp.expj(2 * mp.pi * k / (n + 1) + mp.mpf("0.1")) for k in range(n + 1)]
    rhs = mp.matrix([hold(method, num, den, ts, w) * polyval(dz, w) for w in nodes])
    coef = mp.lu_solve(mp.matrix([[w ** (n - j) for j in range(n + 1)] for w in nodes]), rhs)
    nf = [float(mp.re(coef[i])) for i in range(n + 1)]
    df = [float(mp.re(c)) for c in dz]
    worst = 0.0
    for z, e in zip(zs, exact):
        zc = complex(z)
        a = b = 0j
        for c in nf:
            a = a * zc + c
        for c in df:
            b = b * zc + c
        worst = max(worst, abs(a / b - complex(e)) / abs(complex(e)))
    return worst


def lit(v):
    return "[" + " ".join("%.17g" % x for x in v) + "]"


def conv(a, b):
    out = [0.0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            out[i + j] += x * y
    return out


rows = []


def row(name, call, first, tol, t, y, outputs):
    rows.append("%s\t%s\t%d\t%.3g\t%d\t%d\t%s\t%s" % (
        name, call, first, tol, len(t), outputs, ",".join("%.17g" % float(v) for v in t),
        ",".join("%.17g" % float(v) for v in y)))


def hold_row(name, method, num, den, ts, scale=1.0):
    zs = [mp.expj(a) for a in POINTS]
    exact = [hold(method, num, den, ts, z) for z in zs]
    tol = max(1e-9, 20 * rounding_error(method, num, den, ts, zs, exact))
    ex = "[" + " ".join("%.17g%+.17gi" % (float(mp.re(e)), float(mp.im(e))) for e in exact) + "]"
    sn = lit(num) + ("" if scale == 1 else " * %g" % scale)
    sd = lit(den) + ("" if scale == 1 else " * %g" % scale)
    call = ("[nd, dd] = c2dm(%s, %s, %.17g, '%s'); z = exp(1i * [0 pi 0.3 1.1 2.5]); "
            "v = polyval(nd, z) ./ polyval(dd, z) ./ %s; y = [real(v); imag(v)]'; t = (1:5)';" % (sn, sd, ts, method, ex))
    row(name, call, 1, tol, range(1, 6), [x for _ in range(5) for x in (1, 0)], 2)


def step_row(name, num, den, horizon, scale=1.0):
    times = [mp.mpf(horizon) * k / 200 for k in range(201)]
    values = [step(num, den, t) for t in times]
    peak = max(abs(v) for v in values)
    sn = lit(num) + ("" if scale == 1 else " * %g" % scale)
    sd = lit(den) + ("" if scale == 1 else " * %g" % scale)
    call = "[y, t] = step(%s, %s, Range=[0 %.17g]); y = y / %.17g;" % (sn, sd, horizon, float(peak))
    row(name, call, 3, 1e-9, [float(t) for t in times], [v / peak for v in values], 1)


five = conv([1, 1], conv([1, 10], conv([1, 100], conv([1, 1000], [1, 1e4]))))
fast = [1, 1290.68, 436138.9, 6.3591e7, 5.0427e9, 4.9783e9]
small = [1, 764.2, 1.5989e5, 1.5360e7, 8.0118e8, 2.0072e10]
for method in "zf":
    hold_row("hold %s five poles" % method, method, [1], five, 0.0555)
    hold_row("hold %s small gain" % method, method, [0.41406], fast, 0.02)
    hold_row("hold %s small dc gain" % method, method, [14.44, 13.98, 3.113], small, 0.05)
    hold_row("hold %s small dc gain times 1e-9" % method, method, [14.44, 13.98, 3.113], small, 0.05, 1e-9)
    hold_row("hold %s well scaled" % method, method, [0.5, -1, 4], [2, 1, 3, 0.5], 0.2)
step_row("step five poles", [1], five, 11.1)
step_row("step small gain", [0.41406], fast, 4)
step_row("step small dc gain", [14.44, 13.98, 3.113], small, 2)
step_row("step five poles times 1e-9", [1], five, 11.1, 1e-9)

# Random stable models of order 2 to 5, poles up to a few hundred rad/s.
rng = random.Random(76)
for i in range(16):
    order = rng.randint(2, 5)
    den = [1.0]
    slowest = 1e9
    k = 0
    while k < order:
        if k + 2 <= order and rng.random() < 0.4:
            re, im = -10 ** rng.uniform(-0.5, 2.5), 10 ** rng.uniform(-0.5, 2.5)
            den = conv(den, [1, -2 * re, re * re + im * im])
            slowest = min(slowest, -re)
            k += 2
        else:
            p = 10 ** rng.uniform(-0.5, 2.7)
            den = conv(den, [1, p])
            slowest = min(slowest, p)
            k += 1
    den = [float("%.5g" % c) for c in den]
    num = [round(rng.uniform(-5, 5), 3) or 1.0 for _ in range(rng.randint(1, order))]
    ts = 10 ** rng.uniform(-2, -0.5)
    hold_row("hold z random %d" % i, "z", num, den, ts)
    hold_row("hold f random %d" % i, "f", num, den, ts)
    step_row("step random %d" % i, num, den, float("%.3g" % (8 / slowest)))

with open("tests/control/oracle/control_holds.tsv", "w") as f:
    f.write("# name\tKVX statement\tfirst row\ttolerance\tsamples\toutputs\tt\ty (row after row); "
            "written by tools/oracle/control_holds.py\n")
    for r in rows:
        f.write(r + "\n")
