#!/usr/bin/env python3
"""Writes tests/control/oracle/margins_exact.tsv: gain and phase margins of
random unity-feedback loops, continuous and discrete, solved exactly from
the crossing equations of the stored coefficients (mpmath, 100 digits).

Run by hand from the source tree: python3 tools/oracle/control_margins_exact.py

With s = i v (continuous) or z = (1 + i v)/(1 - i v) (discrete, angle
theta = 2 atan v) and N, D the numerator and denominator there (times
(1 - i v)^n for a discrete loop), G is real where Im(N conj D) = 0 and
|G| = 1 where |N|^2 - |D|^2 = 0: polynomials in v whose positive real roots
are every crossing. w = 0 (without a pole there) and w = infinity (z = -1)
are real-axis crossings as well. The pair keeps the critical gains -1/G
closest to 1 from below and from above; the phase margin is the smallest
|arg(-G)| over the gain crossovers. Loops whose crossings lie so close
together or so near a root that double precision cannot resolve them are
left out. A discrete denominator whose value at z = 1 lies within twice
the rounding of its coefficients (the sum of their ulps) has its
integrator there: it is solved with its constant coefficient moved by that
value.

The families: loops sampled fast (poles e^(p Ts) near z = 1, with and
without an integrator), continuous loops with slow and fast poles under
scalings of the coefficients and of the frequency, loops with integrators
and a low or high gain, and unstable closed loops whose open-loop
denominator, or denominator plus numerator, vanishes at s = +1. Then fixed
loops: the continuous model of issue 82's second loop (slow poles beside
one at -667, no integrator).

Columns: c (continuous) or d (discrete); num; den (comma-separated, highest
power first); stable (1/0); lower gain; its frequency; upper gain; its
frequency; phase margin (radians); its frequency. Frequencies are rad/s for
a continuous loop and angles for a discrete one; "Inf" and "-Inf" for
infinite values; a missing crossing or phase margin is "-".
"""
import math
import random

import mpmath
from mpmath import mp, mpf, mpc

mp.dps = 100
OUT = 'tests/control/oracle/margins_exact.tsv'
FIXED = [
    ('c', [3.7536616378690897, 2.027885214599426],
     [1, 667.7075067404888, 404.5101213854939, 146.58336566692907, 22.81283100246219, 1.1628082931258166]),
]


def polymul(a, b):  # low power first
    r = [mpf(0)] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            r[i + j] += x * y
    return r


def polyadd(a, b):
    n = max(len(a), len(b))
    return [(a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n)]


def from_roots(roots):  # high power first, real coefficients
    c = [mpc(1)]
    for r in roots:
        c = [x for x in c] + [mpc(0)]
        for i in range(len(c) - 1, 0, -1):
            c[i] -= r * c[i - 1]
    return [float(mpmath.re(x)) for x in c]


def parts(coeffs, n, discrete):
    """Real and imaginary parts (polynomials in v, low power first) of
    P(i v), or of P(z) (1 - i v)^n for a discrete loop."""
    p = [mpf(x) for x in reversed(coeffs)]  # p[m]: coefficient of s^m or z^m
    total = [mpc(0)]
    for m, a in enumerate(p):
        if a == 0:
            continue
        if discrete:
            term = [mpc(1)]
            for _ in range(m):
                term = polymul(term, [mpc(1), mpc(0, 1)])
            for _ in range(n - m):
                term = polymul(term, [mpc(1), mpc(0, -1)])
        else:
            term = [mpc(0)] * m + [mpc(0, 1) ** m]
        total = polyadd(total, [a * t for t in term])
    return [mpmath.re(x) for x in total], [mpmath.im(x) for x in total]


def positive_roots(poly):
    c = list(poly)
    while c and c[-1] == 0:
        c.pop()
    while c and c[0] == 0:
        c.pop(0)
    if len(c) < 2:
        return []
    roots = mpmath.polyroots(list(reversed(c)), maxsteps=400, extraprec=400)
    out = []
    for r in roots:
        r = mpc(r)
        if abs(mpmath.im(r)) <= mpf(10) ** -60 * abs(r) and mpmath.re(r) > 0:
            out.append(mpmath.re(r))
    return sorted(out)


def value(num, den, v, discrete):
    x = mpc(1, v) / mpc(1, -v) if discrete else mpc(0, v)
    return mpmath.polyval([mpf(a) for a in num], x) / mpmath.polyval([mpf(a) for a in den], x)


def stable(num, den, discrete):
    n = len(den) - 1
    c = [mpf(a) for a in den]
    for i, a in enumerate(num):
        c[n - len(num) + 1 + i] += mpf(a)
    while c and c[0] == 0:
        c.pop(0)
    if len(c) < len(den):
        return False  # a pole at infinity or s = +1 lost
    roots = mpmath.polyroots(c, maxsteps=400, extraprec=400) if len(c) > 1 else []
    if discrete:
        return all(abs(r) < 1 for r in roots)
    return all(mpmath.re(r) < 0 for r in roots)


def gain_pair(crossings, top):
    """The critical gains closest to 1 from below and from above, with their
    frequencies, over the real-axis crossings (G, w); [-inf, inf] at [0, top]
    when none is on that side."""
    lower, upper, wl, wu = mpf('-inf'), mpf('inf'), mpf(0), top
    for x, w in crossings:
        if x == 0:
            continue
        g = -1 / x
        if g < 1:
            if g > lower:
                lower, wl = g, w
        elif g < upper:
            upper, wu = g, w
    return lower, upper, wl, wu


def margins(num, den, discrete):
    n = len(den) - 1
    den = [mpf(a) for a in den]
    if discrete and abs(sum(den)) <= 2 * sum(math.ulp(float(a)) for a in den if a != 0):
        den[-1] -= sum(den)  # the integrator the rounding of the coefficients hides
    nr, ni = parts(num, n, discrete)
    dr, di = parts(den, n, discrete)
    im_eq = polyadd(polymul(ni, dr), [-x for x in polymul(nr, di)])
    mag_eq = polyadd(polyadd(polymul(nr, nr), polymul(ni, ni)), [-x for x in polyadd(polymul(dr, dr), polymul(di, di))])
    freq = (lambda v: 2 * mpmath.atan(v)) if discrete else (lambda v: v)
    crossings = []  # (G, frequency)
    at_rest = (sum(mpf(a) for a in num), sum(den)) if discrete else (mpf(num[-1]), den[-1])
    if at_rest[1] != 0:
        crossings.append((at_rest[0] / at_rest[1], mpf(0)))
    # The far end: G(-1), or G at infinite frequency.
    if discrete:
        sn = sum(mpf(a) * (-1) ** (len(num) - 1 - i) for i, a in enumerate(num))
        sd = sum(mpf(a) * (-1) ** (len(den) - 1 - i) for i, a in enumerate(den))
        crossings.append((sn / sd, mpmath.pi))
    else:
        lead_n = next((i for i, a in enumerate(num) if a != 0), None)
        lead_d = next(i for i, a in enumerate(den) if a != 0)
        if lead_n is not None and len(num) - lead_n == len(den) - lead_d:
            crossings.append((mpf(num[lead_n]) / mpf(den[lead_d]), mpf('inf')))
    for v in positive_roots(im_eq):
        crossings.append((mpmath.re(value(num, den, v, discrete)), freq(v)))
    lower, upper, wl, wu = gain_pair(crossings, mpmath.pi if discrete else mpf('inf'))
    pm, wpm = None, None
    for v in positive_roots(mag_eq):
        g = value(num, den, v, discrete)
        phi = abs(mpmath.atan2(-mpmath.im(g), -mpmath.re(g)))
        if pm is None or phi < pm:
            pm, wpm = phi, freq(v)
    # Resolvable in double precision: crossings apart, and the scan's
    # evaluation of the denominator there well above its rounding.
    ws = sorted([w for _, w in crossings if 0 < w < 1e300] + positive_roots(mag_eq))
    for a, b in zip(ws, ws[1:]):
        if b - a < mpf(10) ** -5 * b:
            return None
    size = sum(abs(mpf(a)) for a in den)
    for v in ws:
        x = mpc(1, v) / mpc(1, -v) if discrete else mpc(0, v)
        scale = sum(abs(mpf(a)) * abs(x) ** (n - i) for i, a in enumerate(den)) if not discrete else size
        if abs(mpmath.polyval([mpf(a) for a in den], x)) < mpf(10) ** -8 * scale:
            return None
    return lower, wl, upper, wu, pm, wpm


def fmt(x):
    if x is None:
        return '-'
    x = float(x)
    if x == float('inf'):
        return 'Inf'
    if x == float('-inf'):
        return '-Inf'
    return repr(x)


def row(kind, num, den):
    discrete = kind == 'd'
    ok = stable(num, den, discrete)
    fields = [kind, ','.join(repr(float(a)) for a in num), ','.join(repr(float(a)) for a in den), '1' if ok else '0']
    if ok:
        m = margins(num, den, discrete)
        if m is None:
            return None
        fields += [fmt(x) for x in m]
    return '\t'.join(fields)


def main():
    rnd = random.Random(76)
    lines = ['# kind\tnum\tden\tstable\tlower gain\tits frequency\tupper gain\tits frequency\tphase margin (rad)'
             '\tits frequency; written by tools/oracle/control_margins_exact.py']
    count = {'fast': 0, 'scaled': 0, 'asymptote': 0, 'at_one': 0}
    want = {'fast': 24, 'scaled': 24, 'asymptote': 10, 'at_one': 12}
    while any(count[k] < want[k] for k in want):
        family = rnd.choice([k for k in want if count[k] < want[k]])
        if family == 'fast':
            ts = rnd.choice([1e-3, 1e-2, 0.05, 0.2])
            n = 1 + rnd.randrange(3)
            poles = [mpmath.exp(-(0.2 + 4 * rnd.random()) * ts) for _ in range(n)]
            if rnd.random() < 0.4:
                poles[0] = mpf(1)
            k = rnd.randrange(n)
            zeros = [rnd.choice([mpf(-0.9), mpmath.exp(-(0.5 + 5 * rnd.random()) * ts)]) for _ in range(k)]
            den = from_roots(poles)
            gain = 10 ** rnd.uniform(-2, 1) * abs(sum(mpf(a) for a in den) or mpf(ts) ** n) / ts ** max(0, n - 1 - k)
            num = [float(gain * a) for a in from_roots(zeros)]
            line = row('d', num, den)
        elif family == 'scaled':
            n = 2 + rnd.randrange(3)
            freq = 10 ** rnd.uniform(-6, 6)
            scale = 10 ** rnd.uniform(-12, 12)
            poles = [-freq * 10 ** rnd.uniform(-3, 1) for _ in range(n)]
            k = rnd.randrange(n)
            zeros = [-freq * 10 ** rnd.uniform(-2, 1) for _ in range(k)]
            den = [scale * a for a in from_roots(poles)]
            num0 = from_roots(zeros)
            # A gain that puts G(0) between 0.3 and 30.
            g0 = abs(mpf(den[-1]) / mpf(num0[-1])) * 10 ** rnd.uniform(-0.5, 1.5)
            num = [float(g0 * a) for a in num0]
            line = row('c', num, den)
        elif family == 'asymptote':
            m = 1 + rnd.randrange(2)
            freq = 10 ** rnd.uniform(-2, 2)
            poles = [-freq * 10 ** rnd.uniform(-1, 1) for _ in range(1 + rnd.randrange(2))]
            den = from_roots(poles) + [0.0] * m
            # Low gain: the crossover decades below every pole; or a high
            # gain on a first-order loop: decades above.
            if m == 1 and rnd.random() < 0.5 and len(poles) == 1:
                den = from_roots(poles)
                num = [float(abs(poles[0]) * 10 ** rnd.uniform(3, 8))]
            else:
                # Two integrators need a zero below the poles.
                gain = abs(mpf(den[-1 - m])) * (freq * 10 ** rnd.uniform(-7, -3)) ** m
                zero = min(abs(p) for p in poles) * rnd.uniform(0.1, 0.9)
                num = [float(gain / zero), float(gain)] if m == 2 else [float(gain)]
            line = row('c', num, den)
        else:
            # den(1) = 0 with a random numerator (the closed loop stable or
            # not), or den + num = (s - 1) r(s) (unstable).
            n = 1 + rnd.randrange(3)
            if rnd.random() < 0.5:
                den = from_roots([mpf(1)] + [mpf(rnd.uniform(-3, 3)) for _ in range(n - 1)])
                g = 10 ** rnd.uniform(-1, 1.5)
                num = [float(g * a) for a in from_roots([mpf(rnd.uniform(-3, 3)) for _ in range(rnd.randrange(n))])]
            else:
                den = from_roots([mpf(rnd.uniform(-3, 3)) for _ in range(n)])
                closed = from_roots([mpf(1)] + [mpf(rnd.uniform(-3, 3)) for _ in range(n - 1)])
                num = [float(mpf(c) - mpf(d)) for c, d in zip(closed, den)][1:]
                while len(num) > 1 and num[0] == 0:
                    num.pop(0)
            line = row('c', num, den)
        if line is None or (family != 'at_one' and line.split('\t')[3] != '1'):
            continue
        lines.append(line)
        count[family] += 1
    for kind, num, den in FIXED:
        lines.append(row(kind, num, den))
    with open(OUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
