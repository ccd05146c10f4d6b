#!/usr/bin/env python3
"""Writes tests/numerics/oracle/scalar_functions.tsv: KVX expressions of the
gamma, error, elliptic, integer and distribution built-ins with reference values
computed by mpmath at 40 significant digits, and the tolerance each may
miss them by (relative to max(1, |expected|)).

Run from the repository root: python3 tools/oracle/scalar_functions.py
"""
import math

import mpmath as mp

mp.mp.dps = 40
rows = []


def add(expr, value, tol):
    rows.append((expr, value, tol))


def num(v):
    v = mp.mpf(v)
    if mp.isnan(v):
        return "NaN"
    if mp.isinf(v):
        return "Inf" if v > 0 else "-Inf"
    return "%.17g" % float(v)


def is_prime(n):
    if n < 2:
        return False
    d = 2
    while d * d <= n:
        if n % d == 0:
            return False
        d += 1
    return True


def reg_gamma(a, x):
    return mp.gammainc(a, 0, x, regularized=True)


def reg_beta(x, a, b):
    return mp.betainc(a, b, 0, x, regularized=True)


# The error function family: the fixed term counts hold it to about 1e-9.
for x in ["-3", "-1.5", "-0.7", "0.1", "0.9", "1.5", "1.5000001", "1.6", "2.5", "4"]:
    add("erf(%s)" % x, mp.erf(mp.mpf(x)), 1e-8)
    add("erfc(%s)" % x, mp.erfc(mp.mpf(x)), 1e-8)
for x in ["-1", "0.5", "2", "5", "10"]:
    add("erfcx(%s)" % x, mp.exp(mp.mpf(x) ** 2) * mp.erfc(mp.mpf(x)), 1e-8)
for y in ["-0.9", "-0.3", "0.2", "0.69", "0.71", "0.99"]:
    add("erfinv(%s)" % y, mp.erfinv(mp.mpf(y)), 1e-8)
for y in ["0.01", "0.5", "1.3", "1.99"]:
    add("erfcinv(%s)" % y, mp.erfinv(1 - mp.mpf(y)), 1e-8)


# erfcinv in its tails, where 1 - y drops the digits of y (and 2 - y those of
# the distance from 2): the inverse from the value itself, down to the
# smallest double. The arguments are exact doubles.
def erfcinv(y):
    y = mp.mpf(y)
    if y > 1:
        return -erfcinv(2 - y)
    return mp.findroot(lambda x: mp.log(mp.erfc(x)) - mp.log(y), mp.sqrt(-mp.log(y)))


for text, y in [("1e-17", mp.mpf(1e-17)), ("1e-20", mp.mpf(1e-20)), ("1e-300", mp.mpf(1e-300)),
                ("2^-1074", mp.mpf(2) ** -1074), ("1e-10", mp.mpf(1e-10)), ("3e-6", mp.mpf(3e-6)),
                ("2 - 2^-40", 2 - mp.mpf(2) ** -40), ("2 - 2^-52", 2 - mp.mpf(2) ** -52)]:
    add("erfcinv(%s)" % text, erfcinv(y), 1e-10)
# The normal and log-normal inverses at tiny p and at p close to 1.
for text, p in [("1e-20", mp.mpf(1e-20)), ("1e-300", mp.mpf(1e-300)), ("1 - 2^-40", 1 - mp.mpf(2) ** -40),
                ("1 - 2^-53", 1 - mp.mpf(2) ** -53)]:
    add("icdf('norm', %s, 0, 1)" % text, -mp.sqrt(2) * erfcinv(2 * p), 1e-10)
add("icdf('norm', 1e-20, 3, 2)", 3 - 2 * mp.sqrt(2) * erfcinv(2 * mp.mpf(1e-20)), 1e-10)
add("icdf('logn', 1e-20, 0, 1)", mp.exp(-mp.sqrt(2) * erfcinv(2 * mp.mpf(1e-20))), 1e-10)
add("icdf('logn', 1 - 2^-40, 0, 1)", mp.exp(-mp.sqrt(2) * erfcinv(2 * (1 - mp.mpf(2) ** -40))), 1e-10)

# Gamma (Cody) and its logarithm (Lanczos).
for x in ["-2.5", "-0.5", "0.3", "1", "1.7", "4.5", "11.9", "12", "30.2", "100.5", "170.5"]:
    add("gamma(%s)" % x, mp.gamma(mp.mpf(x)), 1e-12)
for x in ["0.1", "0.5", "2.5", "10", "55.5", "700"]:
    add("gammaln(%s)" % x, mp.loggamma(mp.mpf(x)), 1e-12)
for x in ["0", "5", "12", "20"]:
    add("factorial(%s)" % x, mp.factorial(int(x)), 1e-12)

# Regularized incomplete gamma and beta functions, and beta. Their
# prefactors take logGamma's error (about 1e-13 of |ln Gamma|), so large
# parameters are held to 1e-10 only.
def incomplete_tol(*params):
    return 1e-12 if max(float(p) for p in params) < 10 else 1e-10


for x, a in [("0.5", "1"), ("2", "3"), ("10", "3"), ("3.5", "10"), ("30", "25"), ("0.1", "0.5"), ("100", "90")]:
    add("gammainc(%s, %s)" % (x, a), reg_gamma(mp.mpf(a), mp.mpf(x)), incomplete_tol(a))
for a, b in [("0.5", "0.5"), ("2", "3"), ("10", "20"), ("0.1", "5")]:
    add("beta(%s, %s)" % (a, b), mp.beta(mp.mpf(a), mp.mpf(b)), incomplete_tol(a, b))
    add("betaln(%s, %s)" % (a, b), mp.log(mp.beta(mp.mpf(a), mp.mpf(b))), 1e-12)
for x, a, b in [("0.3", "2", "3"), ("0.5", "10", "10"), ("0.9", "0.5", "2"), ("0.2", "5", "1.5")]:
    add("betainc(%s, %s, %s)" % (x, a, b), reg_beta(mp.mpf(x), mp.mpf(a), mp.mpf(b)), incomplete_tol(a, b))

# Elliptic integrals and Jacobi functions (helpers in oracle_helpers.kvx
# return the second and third outputs).
for m in ["0.1", "0.5", "0.9", "0.99"]:
    add("ellipke(%s)" % m, mp.ellipk(mp.mpf(m)), 1e-12)
    add("ellipkeE(%s)" % m, mp.ellipe(mp.mpf(m)), 1e-12)
for u, m in [("0.3", "0.5"), ("1.2", "0.9"), ("2.5", "0.2")]:
    uu, mm = mp.mpf(u), mp.mpf(m)
    add("ellipj(%s, %s)" % (u, m), mp.ellipfun("sn", uu, m=mm), 1e-12)
    add("ellipjC(%s, %s)" % (u, m), mp.ellipfun("cn", uu, m=mm), 1e-12)
    add("ellipjD(%s, %s)" % (u, m), mp.ellipfun("dn", uu, m=mm), 1e-12)
for phi, m in [("0.5", "0.3"), ("1.2", "-2"), ("0.5", "2")]:
    p, mm = mp.mpf(phi), mp.mpf(m)
    add("ellipf(%s, %s)" % (phi, m), mp.ellipf(p, mm), 1e-12)
    add("ellipe(%s, %s)" % (phi, m), mp.ellipe(p, mm), 1e-12)
for x in ["0.5", "2", "0.1", "7"]:
    add("diln(%s)" % x, -mp.polylog(2, 1 - mp.mpf(x)), 1e-7)

# Integer and elementary functions.
for n, k in [(10, 3), (33, 16), (34, 17), (50, 25), (60, 30), (60, 7)]:
    add("nchoosek(%d, %d)" % (n, k), mp.binomial(n, k), 1e-12)
for n in [4294967291, 4294967279, 65521, 65519]:
    add("isprime(%d)" % n, 1 if is_prime(n) else 0, 0)
for a, b in [(12, 18), (-12, 18), (2 ** 40, 3 * 2 ** 20), (0, 7)]:
    add("gcd(%d, %d)" % (a, b), mp.mpf(math.gcd(a, b)), 0)
for a, b in [(4, 6), (-4, 6), (2 ** 20 + 1, 12)]:
    g = math.gcd(a, b)
    add("lcm(%d, %d)" % (a, b), mp.mpf(a * b // g), 0)
for x, y in [("3", "4"), ("1e-200", "1e-200"), ("1e300", "2e300"), ("0.1", "7")]:
    add("hypot(%s, %s)" % (x, y), mp.hypot(mp.mpf(x), mp.mpf(y)), 1e-12)
for x, n in [("-27", "3"), ("2", "7"), ("1000", "-3"), ("-0.001", "5")]:
    xx, nn = mp.mpf(x), mp.mpf(n)
    add("nthroot(%s, %s)" % (x, n), (-1 if xx < 0 else 1) * abs(xx) ** (1 / nn), 1e-12)
add("cart2pol(-1, 2)", mp.atan2(2, -1), 1e-12)
add("cart2polR(-1, 2)", mp.sqrt(5), 1e-12)
add("pol2cart(2, 3)", 3 * mp.cos(2), 1e-12)
add("cart2sph(1, 2, 3)", mp.atan2(2, 1), 1e-12)
add("cart2sphEl(1, 2, 3)", mp.atan(3 / mp.sqrt(5)), 1e-12)
add("sph2cart(0.5, 0.3, 2)", 2 * mp.cos(0.3) * mp.cos(0.5), 1e-12)

# Distributions: the normal family goes through erf.
add("cdf('norm', 1.3, 0.5, 2)", (1 + mp.erf((mp.mpf("1.3") - mp.mpf("0.5")) / (2 * mp.sqrt(2)))) / 2, 1e-8)
add("icdf('norm', 0.975)", mp.sqrt(2) * mp.erfinv(mp.mpf("0.95")), 1e-8)
add("cdf('chi2', 3, 4)", reg_gamma(2, mp.mpf(3) / 2), 1e-12)
add("cdf('gamma', 4, 2.5, 1.5)", reg_gamma(mp.mpf("2.5"), 4 / mp.mpf("1.5")), 1e-12)
add("cdf('beta', 0.35, 2.5, 4)", reg_beta(mp.mpf("0.35"), mp.mpf("2.5"), 4), 1e-12)
add("cdf('t', 1.5, 5)", 1 - reg_beta(5 / (5 + mp.mpf("1.5") ** 2), mp.mpf(5) / 2, mp.mpf(1) / 2) / 2, 1e-12)
add("cdf('f', 2, 4, 9)", 1 - reg_beta(9 / (4 * mp.mpf(2) + 9), mp.mpf(9) / 2, 2), 1e-12)
def reg_beta_large(x, a, b):
    # I_x(a, b) = x^a (1-x)^b / (a B(a, b)) 2F1(a+b, 1; a+1; x): a series of
    # positive terms, long for large parameters.
    lead = mp.exp(a * mp.log(x) + b * mp.log(1 - x) - mp.log(a) - mp.log(mp.beta(a, b)))
    return lead * mp.hyp2f1(a + b, 1, a + 1, x, maxterms=10**7)


# The beta fraction at the symmetry switch and with large parameters, where
# it needs many rounds; inverses across the switch; the t median.
add("cdf('beta', 0.5, 0.5, 0.5)", reg_beta(mp.mpf("0.5"), mp.mpf("0.5"), mp.mpf("0.5")), 1e-15)
add("icdf('beta', 0.5, 0.5, 0.5)", mp.mpf("0.5"), 1e-13)
add("icdf('beta', 0.3, 2, 2)", mp.findroot(lambda x: reg_beta(x, 2, 2) - mp.mpf("0.3"), 0.4), 1e-13)
add("cdf('beta', 0.4999, 1e5, 1e5)", reg_beta_large(mp.mpf("0.4999"), 10**5, 10**5), 1e-9)
add("cdf('beta', 0.5, 1e5, 1e5)", mp.mpf("0.5"), 1e-8)
add("cdf('beta', 0.34, 1e4, 2e4)", reg_beta_large(mp.mpf("0.34"), 10**4, 2 * 10**4), 1e-9)
add("icdf('t', 0.5, 1)", 0, 0)
add("icdf('t', 0.5, 7)", 0, 0)
add("icdf('t', 0.5, 2.5)", 0, 0)
add("icdf('t', 0.9, 7)", mp.findroot(lambda t: 1 - reg_beta(7 / (7 + t * t), mp.mpf(7) / 2, mp.mpf(1) / 2) / 2
                                     - mp.mpf("0.9"), 1.4), 1e-10)
add("pdf('weib', 1.2, 2.5, 1.5)", mp.mpf("2.5") / mp.mpf("1.5") ** mp.mpf("2.5") * mp.mpf("1.2") ** mp.mpf("1.5")
    * mp.exp(-(mp.mpf("1.2") / mp.mpf("1.5")) ** mp.mpf("2.5")), 1e-12)

with open("tests/numerics/oracle/scalar_functions.tsv", "w") as out:
    out.write("# expression\texpected\ttolerance (relative to max(1, |expected|)); written by "
              "tools/oracle/scalar_functions.py\n")
    for expr, value, tol in rows:
        out.write("%s\t%s\t%g\n" % (expr, num(value), tol))
