#!/usr/bin/env python3
"""Writes tests/control/oracle/discrete_stability.tsv: the closed-loop
stability of unity-feedback loops sampled fast, judged from the very double
coefficients that c2dm returns, as dmargin receives them.

Run by hand from the source tree after a build:
    /usr/bin/python3 tools/oracle/control_discrete_stability.py [KVXRUN]
KVXRUN defaults to build/bin/kvxrun. The loops are discretised by the
runtime's own c2dm(n, d, Ts, 'zoh'); their coefficients are read back from
its %.17g text, which gives the doubles exactly. The table therefore holds
the runtime's coefficients, and the expected stability depends on nothing
but them.

Random continuous loops of order 2 to 5 (real poles and complex pairs from
0.03 to 1000 rad/s, a numerator of lower degree with zeros on the negative
real axis) at Ts = 1e-2, 1e-3, 1e-4 and 1e-5, with a gain on either side of
the critical one, so that some closed loops are unstable with roots a little
outside the unit circle. At these sample times every closed-loop root lies
within about 1e-2 to 1e-6 of the circle. Then the three loops of issue 82,
then stable loops with an integrator (one pole at s = 0) at Ts = 1e-3, 1e-4
and 1e-5.

The verdict: the roots of den + num, summed exactly, found by mpmath at 60
digits; every row is also decided by Schur and Cohn's recursion in exact
rational arithmetic, and the two must agree. Rows whose largest root
magnitude lies within 1e-40 of 1 are left out (none do).

The margins of a stable closed loop come from the crossing equations of the
stored coefficients solved exactly (the method and the helpers of
control_margins_exact.py), the loop evaluated as stored. Its denominator has
a pole at z = 1 where the runtime judges one: den(1), exact, within twice
the sum of the ulps of its coefficients (the rounding they carry); then the
crossing at z = 1 is left out and the gain pair starts at [-Inf, Inf]. The
margins are given only where the stored coefficients decide them: at every
crossing den(z) exceeds ten times that rounding, and no two crossings lie
within 3 % of each other (a step of the runtime's scan is 2.2 %); issue 82's
loops always carry theirs (at 1e-3 the second's den(1) lies below the
rounding of its coefficients: an integrator, and its crossings near z = 1
are decided by the exact values of the stored coefficients alone).

Columns: Ts; the continuous num and den (comma-separated, highest power
first); the discrete num and den; stable (1/0); the largest root magnitude
minus 1 (%.3g, for the reader); lower gain; its frequency (rad/s); upper
gain; its frequency; phase margin (rad); its frequency; "-" where none is
compared.
"""
import math
import random
import subprocess
import sys
from fractions import Fraction

import mpmath
from mpmath import mp, mpf

sys.path.insert(0, 'tools/oracle')
import control_margins_exact  # noqa: E402

mp.dps = 60
OUT = 'tests/control/oracle/discrete_stability.tsv'
SAMPLE_TIMES = [1e-2, 1e-3, 1e-4, 1e-5]
LOOPS_PER_TS = 24
INTEGRATOR_SAMPLE_TIMES = [1e-3, 1e-4, 1e-5]
INTEGRATOR_LOOPS_PER_TS = 10
ISSUE = [
    ([23.565078368827447, 13.289045432792603],
     [1, 5.4543467311258187, 478.47667545939572, 2309.6909396290089, 402.31816130573327], 1e-4),
    ([3.7536616378690897, 2.027885214599426],
     [1, 667.7075067404888, 404.5101213854939, 146.58336566692907, 22.81283100246219, 1.1628082931258166], 1e-3),
    ([13.060969343563546], [1, 489.07989590309353, 1067.674462716724, 481.8940838532758], 1e-5),
]


def from_roots(roots):  # high power first, real coefficients
    c = [mpmath.mpc(1)]
    for r in roots:
        c = c + [mpmath.mpc(0)]
        for i in range(len(c) - 1, 0, -1):
            c[i] -= r * c[i - 1]
    return [mpmath.re(x) for x in c]


def closed_loop(num, den):
    c = list(den)
    for i, a in enumerate(num):
        c[len(den) - len(num) + i] += a
    return c


def hurwitz(poly):
    return all(mpmath.re(r) < 0 for r in mpmath.polyroots(poly, maxsteps=400, extraprec=400))


def random_loop(rnd, integrator=False):
    n = 2 + rnd.randrange(4)
    poles = [mpf(0)] if integrator else []
    while len(poles) < n:
        size = 10 ** rnd.uniform(-1.5, 3)
        if len(poles) + 2 <= n and rnd.random() < 0.4:
            angle = rnd.uniform(0.2, 1.45)  # from the negative real axis
            poles += [size * mpmath.expj(mpmath.pi - angle), size * mpmath.expj(angle - mpmath.pi)]
        else:
            poles.append(mpf(-size))
    zeros = [mpf(-10 ** rnd.uniform(-1, 2.5)) for _ in range(rnd.randrange(n))]
    den = from_roots(poles)
    shape = from_roots(zeros)
    # A gain from a tenth of the critical one (when there is one) to three
    # times it: the critical gain by bisection on the continuous closed loop.
    # A loop with an integrator stays below it.
    unit = abs(den[-2 if integrator else -1] / shape[-1])
    lo, hi = mpf(0), unit * 1e6
    if hurwitz(closed_loop([hi * a for a in shape], den)):
        gain = unit * 10 ** rnd.uniform(-1, 2)
    else:
        for _ in range(80):
            mid = (lo + hi) / 2
            if hurwitz(closed_loop([mid * a for a in shape], den)):
                lo = mid
            else:
                hi = mid
        gain = lo * 10 ** (rnd.uniform(-2, -0.1) if integrator else rnd.uniform(-1, mpmath.log10(3)))
    return [float(gain * a) for a in shape], [float(a) for a in den]


def lit(v):
    return '[' + ' '.join(repr(float(x)) for x in v) + ']'


def discretise(kvxrun, loops):
    text = ''.join("[nd, dd] = c2dm(%s, %s, %r, 'zoh'); disp(sprintf('%%.17g,', nd)); disp(sprintf('%%.17g,', dd));\n"
                   % (lit(n), lit(d), ts) for n, d, ts in loops)
    out = subprocess.run([kvxrun, '-'], input=text, capture_output=True, text=True, check=True).stdout.split('\n')
    lines = [line.strip().rstrip(',') for line in out if line.strip()]
    assert len(lines) == 2 * len(loops), out
    return [([float(x) for x in lines[2 * i].split(',')], [float(x) for x in lines[2 * i + 1].split(',')])
            for i in range(len(loops))]


def exact_sum(num, den):
    return closed_loop([Fraction(a) for a in num], [Fraction(a) for a in den])


def schur_cohn_exact(c):
    c = list(c)
    while c and c[0] == 0:
        c.pop(0)
    if not c:
        return False
    while len(c) > 1:
        r = c[-1] / c[0]
        if abs(r) >= 1:
            return False
        d = len(c) - 1
        c = [c[i] - r * c[d - i] for i in range(d)]
    return True


def largest_root(c):
    c = [mpf(x.numerator) / x.denominator for x in c]
    while c and c[0] == 0:
        c.pop(0)
    roots, error = mpmath.polyroots(c, maxsteps=400, extraprec=600, error=True)
    assert error < mpf(10) ** -50, error
    return max(abs(r) for r in roots)


def integrator_at_one(den):
    """Whether the runtime takes den for one with a pole at z = 1: den(1),
    exact, within twice the rounding its coefficients carry."""
    return abs(sum(Fraction(a) for a in den)) <= 2 * sum(Fraction(math.ulp(a)) for a in den if a != 0)


def exact_margins(num, den):
    """The margins of a discrete loop from its crossing equations, as
    control_margins_exact.py finds them, for the loop as stored (a pole at
    z = 1 only leaves out the crossing there), and the angles of its
    crossings in (0, pi)."""
    X = control_margins_exact
    n = len(den) - 1
    nr, ni = X.parts(num, n, True)
    dr, di = X.parts(den, n, True)
    im_eq = X.polyadd(X.polymul(ni, dr), [-x for x in X.polymul(nr, di)])
    mag_eq = X.polyadd(X.polyadd(X.polymul(nr, nr), X.polymul(ni, ni)),
                       [-x for x in X.polyadd(X.polymul(dr, dr), X.polymul(di, di))])
    sn = sum(mpf(a) * (-1) ** (len(num) - 1 - i) for i, a in enumerate(num))
    sd = sum(mpf(a) * (-1) ** (len(den) - 1 - i) for i, a in enumerate(den))
    crossings = [(sn / sd, mpmath.pi)]
    if not integrator_at_one(den):
        crossings.append((sum(mpf(a) for a in num) / sum(mpf(a) for a in den), mpf(0)))
    angles = []
    for v in X.positive_roots(im_eq):
        crossings.append((mpmath.re(X.value(num, den, v, True)), 2 * mpmath.atan(v)))
        angles.append(2 * mpmath.atan(v))
    lower, upper, wl, wu = X.gain_pair(crossings, mpmath.pi)
    pm, wpm = None, None
    for v in X.positive_roots(mag_eq):
        g = X.value(num, den, v, True)
        phi = abs(mpmath.atan2(-mpmath.im(g), -mpmath.re(g)))
        angles.append(2 * mpmath.atan(v))
        if pm is None or phi < pm:
            pm, wpm = phi, 2 * mpmath.atan(v)
    return (lower, wl, upper, wu, pm, wpm), angles


def decided(den, angles):
    """Whether the stored coefficients decide the crossings: den(z) at each
    above ten times the rounding of the coefficients, no two within 3 %."""
    rounding = sum(math.ulp(a) for a in den if a != 0)
    for theta in angles:
        if abs(mpmath.polyval([mpf(a) for a in den], mpmath.expj(theta))) < 10 * rounding:
            return False
    angles = sorted(a for a in angles if a < mpmath.pi)
    return all(b - a >= mpf(0.03) * b for a, b in zip(angles, angles[1:]))


def fmt(x, scale=1):
    if x is None:
        return '-'
    x = float(x)
    if x in (float('inf'), float('-inf')):
        return 'Inf' if x > 0 else '-Inf'
    return repr(x / scale)


def main():
    kvxrun = sys.argv[1] if len(sys.argv) > 1 else 'build/bin/kvxrun'
    rnd = random.Random(82)
    loops = [random_loop(rnd) + (ts,) for ts in SAMPLE_TIMES for _ in range(LOOPS_PER_TS)]
    issue = range(len(loops), len(loops) + len(ISSUE))
    loops += ISSUE
    rnd = random.Random(8282)
    loops += [random_loop(rnd, integrator=True) + (ts,) for ts in INTEGRATOR_SAMPLE_TIMES
              for _ in range(INTEGRATOR_LOOPS_PER_TS)]
    held = discretise(kvxrun, loops)
    lines = ['# Ts\tnum\tden\tdiscrete num\tdiscrete den\tstable\tmax |z| - 1\tlower gain\tits frequency'
             '\tupper gain\tits frequency\tphase margin (rad)\tits frequency;'
             ' written by tools/oracle/control_discrete_stability.py']
    for index, ((num, den, ts), (nd, dd)) in enumerate(zip(loops, held)):
        c = exact_sum(nd, dd)
        rho = largest_root(c)
        if abs(rho - 1) < mpf(10) ** -40:
            continue
        stable = rho < 1
        assert stable == schur_cohn_exact(c), (num, den, ts)
        margins = ['-'] * 6
        if stable:
            (lower, wl, upper, wu, pm, wpm), angles = exact_margins(nd, dd)
            if index in issue or decided(dd, angles):
                margins = [fmt(lower), fmt(wl, ts), fmt(upper), fmt(wu, ts), fmt(pm), fmt(wpm, ts)]
        lines.append('\t'.join([repr(ts), ','.join(repr(a) for a in num), ','.join(repr(a) for a in den),
                                ','.join(repr(a) for a in nd), ','.join(repr(a) for a in dd), '1' if stable else '0',
                                '%.3g' % float(rho - 1)] + margins))
    with open(OUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
