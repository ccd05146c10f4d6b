#!/usr/bin/env python3
"""Writes tests/numerics/oracle/distributions_extreme.tsv: densities at large
parameters and extreme scales, small tails of the distribution functions, and
the beta, Student t and F inverses for any shape, with reference values from
mpmath at 50 significant digits, next to rows of ordinary input.

A row's tolerance is relative to max(1, |expected|) (see run_oracle.cmake), so
rows below 1 carry 1e-12 times their value: about 1e-12 relative throughout.
Only the normal and log-normal distribution functions are looser: they go
through erfc, whose series and continued fraction have fixed term counts;
their tolerance is twice the truncation error of that erfc, computed here,
plus 1e-12.

Run from the repository root: /usr/bin/python3 tools/oracle/distributions_extreme.py
"""
import mpmath as mp
from scipy import special, stats

mp.mp.dps = 50
REL = mp.mpf("1e-12")
rows = []


def d(text):
    """The double a KVX literal denotes, exactly."""
    return mp.mpf(float(text))


def num(v):
    return "%.17g" % float(v)


def add(expr, value, rel=REL):
    value = mp.mpf(value)
    tol = rel * min(1, abs(value))
    rows.append((expr, num(value), "%.3g" % float(tol)))


# --- densities ------------------------------------------------------------

def gamma_pdf(x, a, b):
    return mp.exp((a - 1) * mp.log(x) - x / b - a * mp.log(b) - mp.loggamma(a))


def beta_pdf(x, a, b):
    return mp.exp((a - 1) * mp.log(x) + (b - 1) * mp.log(1 - x) - mp.log(mp.beta(a, b)))


def t_pdf(x, k):
    return mp.exp(mp.loggamma((k + 1) / 2) - mp.loggamma(k / 2) - mp.log(k * mp.pi) / 2
                  - (k + 1) / 2 * mp.log(1 + x * x / k))


def f_pdf(x, d1, d2):
    s = d1 * x + d2
    return mp.exp(d1 / 2 * mp.log(d1 * x / s) + d2 / 2 * mp.log(d2 / s) - mp.log(x)
                  - mp.log(mp.beta(d1 / 2, d2 / 2)))


def chi_pdf(x, k):
    return mp.exp((k - 1) * mp.log(x) - x * x / 2 - (k / 2 - 1) * mp.log(2) - mp.loggamma(k / 2))


def nakagami_pdf(x, m, w):
    return mp.exp(mp.log(2) + m * mp.log(m) - mp.loggamma(m) - m * mp.log(w) + (2 * m - 1) * mp.log(x)
                  - m * x * x / w)


def weibull_pdf(x, a, b):
    z = x / b
    return a / b * mp.exp((a - 1) * mp.log(z) - z ** a)


def norm_pdf(x, mu, s):
    z = (x - mu) / s
    return mp.exp(-z * z / 2) / (s * mp.sqrt(2 * mp.pi))


def logn_pdf(x, mu, s):
    return norm_pdf(mp.log(x), mu, s) / x


# Item 1 of the issue: the values quoted there first.
for x, k in [("1000", "1000"), ("1e5", "1e5"), ("2300", "2000"), ("1e-3", "0.5"), ("700", "1000")]:
    add("pdf('chi2', %s, %s)" % (x, k), gamma_pdf(d(x), d(k) / 2, 2))
for x, a, b in [("0.5", "1000", "1000"), ("0.3", "1000", "2000"), ("0.36", "1000", "2000"),
                ("1e-3", "0.5", "800"), ("0.999", "400", "0.5"), ("1e-4", "0.3", "5000"),
                ("0.7", "1e5", "4e4"), ("1e-4", "0.02", "0.7"), ("0.01", "3", "300")]:
    add("pdf('beta', %s, %s, %s)" % (x, a, b), beta_pdf(d(x), d(a), d(b)))
for x, k in [("1.5", "500"), ("-3", "1e6"), ("40", "400"), ("0", "1e6"), ("100", "300"), ("2", "171")]:
    add("pdf('t', %s, %s)" % (x, k), t_pdf(d(x), d(k)))
for x, a, b in [("1000", "1000", "1"), ("5e5", "1e3", "500"), ("1e-5", "0.3", "1e-3"), ("2e-3", "0.5", "1e-4"),
                ("1e5", "1e5", "1"), ("450", "400", "1")]:
    add("pdf('gamma', %s, %s, %s)" % (x, a, b), gamma_pdf(d(x), d(a), d(b)))
for x, k in [("20", "300"), ("30", "800"), ("0.5", "0.7"), ("25", "600")]:
    add("pdf('chi', %s, %s)" % (x, k), chi_pdf(d(x), d(k)))
for x, d1, d2 in [("1.1", "1000", "2000"), ("0.9", "1e5", "1e4"), ("2", "1", "5000"), ("1e-3", "0.5", "3000"),
                  ("1", "300", "300"), ("0.05", "40", "60")]:
    add("pdf('f', %s, %s, %s)" % (x, d1, d2), f_pdf(d(x), d(d1), d(d2)))
for x, m, w in [("1", "500", "1"), ("1e3", "0.3", "1e6"), ("0.9", "2000", "0.8"), ("3", "200", "10")]:
    add("pdf('nakagami', %s, %s, %s)" % (x, m, w), nakagami_pdf(d(x), d(m), d(w)))
add("pdf('weib', 1e10, 50, 1e10)", weibull_pdf(d("1e10"), 50, d("1e10")))
add("pdf('weib', 1e-200, 0.5, 1e-190)", weibull_pdf(d("1e-200"), d("0.5"), d("1e-190")))
add("pdf('rayl', 1e200, 1e200)", d("1e200") / d("1e200") ** 2 * mp.exp(-mp.mpf(1) / 2))
add("pdf('rayl', 1e-200, 1e-200)", d("1e-200") / d("1e-200") ** 2 * mp.exp(-mp.mpf(1) / 2))
add("pdf('norm', 0, 0, 1e-170)", norm_pdf(0, 0, d("1e-170")))
add("pdf('norm', 1e200, 0, 1e200)", norm_pdf(d("1e200"), 0, d("1e200")))
add("pdf('logn', 1, 0, 1e-170)", logn_pdf(1, 0, d("1e-170")))
add("pdf('half-normal', 1e-200, 1e200)", 2 * d("1e200") / mp.pi
    * mp.exp(-(d("1e200") * d("1e-200")) ** 2 / mp.pi))
add("pdf('cauchy', 1e-40, 0, 1e-200)", 1 / (d("1e-200") * mp.pi * (1 + (d("1e-40") / d("1e-200")) ** 2)))

# Ordinary densities: the same values as ever.
add("pdf('chi2', 3, 4)", gamma_pdf(3, 2, 2))
add("pdf('chi2', 100, 100)", gamma_pdf(100, 50, 2))
add("pdf('beta', 0.3, 2, 3)", beta_pdf(d("0.3"), 2, 3))
add("pdf('t', 0.7, 4)", t_pdf(d("0.7"), 4))
add("pdf('gamma', 2, 2.5, 1.5)", gamma_pdf(2, d("2.5"), d("1.5")))
add("pdf('f', 1, 4, 6)", f_pdf(1, 4, 6))
add("pdf('chi', 1.2, 3)", chi_pdf(d("1.2"), 3))
add("pdf('nakagami', 0.8, 1.5, 2)", nakagami_pdf(d("0.8"), d("1.5"), 2))
add("pdf('weib', 1.2, 2.5, 1.5)", weibull_pdf(d("1.2"), d("2.5"), d("1.5")))
add("pdf('rayl', 1.3, 0.8)", d("1.3") / d("0.8") ** 2 * mp.exp(-d("1.3") ** 2 / (2 * d("0.8") ** 2)))
add("pdf('logn', 1.5, 0.2, 0.6)", logn_pdf(d("1.5"), d("0.2"), d("0.6")))
add("pdf('norm', -1.7, 0.5, 2)", norm_pdf(d("-1.7"), d("0.5"), 2))


# --- small tails ----------------------------------------------------------

def erfc_model_error(z):
    """The relative error of errorFunction's erfc(z), z > 0: below 1.5 one
    minus its power series of 3 + floor(9z) terms, above a continued fraction
    of 3 + floor(32/z) levels."""
    if z <= mp.mpf(3) / 2:
        s = mp.mpf(1)
        for k in range(3 + int(mp.floor(9 * z)), 0, -1):
            s = 1 + s * z * z * (mp.mpf(1) / 2 - k) / (k * (k + mp.mpf(1) / 2))
        approx = 1 - 2 / mp.sqrt(mp.pi) * z * s
    else:
        y = mp.sqrt(2) * z
        f = mp.mpf(0)
        for k in range(3 + int(mp.floor(32 / z)), 0, -1):
            f = 1 / (k * f + y)
        approx = mp.exp(-z * z) * mp.sqrt(2 / mp.pi) * f
    return abs(approx / mp.erfc(z) - 1)


def add_erfc_tail(expr, value, z):
    add(expr, value, 2 * erfc_model_error(z) + REL)


def ncdf(x, mu=0, s=1):
    return mp.erfc(-(x - mu) / (s * mp.sqrt(2))) / 2


for x in ["-9", "-8", "-20", "-37"]:
    add_erfc_tail("cdf('norm', %s)" % x, ncdf(d(x)), -d(x) / mp.sqrt(2))
add_erfc_tail("cdf('norm', -40, 3, 2)", ncdf(-40, 3, 2), mp.mpf(43) / (2 * mp.sqrt(2)))
for x in ["1e-5", "1e-12"]:
    add_erfc_tail("cdf('logn', %s)" % x, ncdf(mp.log(d(x))), -mp.log(d(x)) / mp.sqrt(2))
add_erfc_tail("cdf('logn', 1e-3, 2, 0.5)", ncdf(mp.log(d("1e-3")), 2, d("0.5")),
              -(mp.log(d("1e-3")) - 2) / (d("0.5") * mp.sqrt(2)))
add("cdf('exp', 1e-12, 1)", -mp.expm1(-d("1e-12")))
add("cdf('exp', 3e-300, 2)", -mp.expm1(-d("3e-300") / 2))
add("cdf('weib', 1e-6, 2, 1)", -mp.expm1(-d("1e-6") ** 2))
add("cdf('weib', 1e-3, 0.7, 5)", -mp.expm1(-(d("1e-3") / 5) ** d("0.7")))
add("cdf('rayl', 1e-7, 1)", -mp.expm1(-d("1e-7") ** 2 / 2))
add("cdf('rayl', 1e195, 1e200)", -mp.expm1(-(d("1e195") / d("1e200")) ** 2 / 2))


def reg_beta(x, a, b):
    """I_x(a, b) by its continued fraction (modified Lentz) at 50 digits, on
    the side of the mean where it converges; hypergeometric series are too
    slow at large parameters."""
    x, a, b = mp.mpf(x), mp.mpf(a), mp.mpf(b)
    if x <= 0:
        return mp.mpf(0)
    if x >= 1:
        return mp.mpf(1)
    if x > (a + 1) / (a + b + 2):
        return 1 - reg_beta(1 - x, b, a)
    tiny = mp.mpf(10) ** -300
    front = mp.exp(a * mp.log(x) + b * mp.log1p(-x) - mp.log(mp.beta(a, b))) / a
    c, dd = mp.mpf(1), 1 - (a + b) * x / (a + 1)
    dd = 1 / (dd if abs(dd) > tiny else tiny)
    h = dd
    for m in range(1, 10 ** 6):
        for num in (m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m)),
                    -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))):
            dd = 1 + num * dd
            dd = 1 / (dd if abs(dd) > tiny else tiny)
            c = 1 + num / c
            c = c if abs(c) > tiny else tiny
            h *= dd * c
        if abs(dd * c - 1) < mp.mpf(10) ** -48:
            return front * h
    raise RuntimeError("fraction")


def f_cdf(x, d1, d2):
    return reg_beta(d1 * x / (d1 * x + d2), d1 / 2, d2 / 2)


def t_cdf(x, k):
    tail = reg_beta(k / (k + x * x), k / 2, mp.mpf(1) / 2) / 2
    return tail if x < 0 else 1 - tail


add("cdf('f', 1e-6, 10, 30)", f_cdf(d("1e-6"), 10, 30))
add("cdf('f', 1e-20, 2, 7)", f_cdf(d("1e-20"), 2, 7))
add("cdf('f', 0.5, 300, 400)", f_cdf(d("0.5"), 300, 400))
add("cdf('f', 1e-3, 1, 1e4)", f_cdf(d("1e-3"), 1, d("1e4")))
add("cdf('t', -1e4, 5)", t_cdf(d("-1e4"), 5))
add("cdf('t', -1e-3, 1e6)", t_cdf(d("-1e-3"), d("1e6")))
add("cdf('t', -30, 400)", t_cdf(d("-30"), 400))
add("cdf('t', -1e10, 1)", mp.atan(d("-1e10")) / mp.pi + mp.mpf(1) / 2)
add("cdf('cauchy', -1e12, 3, 2)", mp.atan((d("-1e12") - 3) / 2) / mp.pi + mp.mpf(1) / 2)
add("cdf('beta', 0.25, 1000, 2000)", reg_beta(d("0.25"), 1000, 2000))
add("cdf('beta', 0.34, 1000, 2000)", reg_beta(d("0.34"), 1000, 2000))
add("cdf('beta', 0.9, 5, 0.5)", reg_beta(d("0.9"), 5, d("0.5")))
add("betainc(0.5, 300, 200)", reg_beta(d("0.5"), 300, 200))
add("betainc(0.001, 0.5, 1e4)", reg_beta(d("0.001"), d("0.5"), d("1e4")))

# Ordinary distribution functions.
add_erfc_tail("cdf('norm', -1)", ncdf(-1), 1 / mp.sqrt(2))
add("cdf('exp', 2, 2)", -mp.expm1(-1))
add("cdf('weib', 0.3, 2.5, 1)", -mp.expm1(-d("0.3") ** d("2.5")))
add("cdf('f', 1, 4, 6)", f_cdf(1, 4, 6))
add("cdf('t', -2, 4)", t_cdf(-2, 4))
add("cdf('beta', 0.35, 2.5, 4)", reg_beta(d("0.35"), d("2.5"), 4))


# --- inverses -------------------------------------------------------------

# Secant steps at 50 digits on the logarithms of the point and of the tail,
# from SciPy's quantiles (double precision, only the start).
def solve_log(tail, target, start):
    """x > 0 with tail(x) = target, tail monotone."""
    u = mp.findroot(lambda u: mp.log(tail(mp.exp(u))) - mp.log(target), mp.log(mp.mpf(start)),
                    tol=mp.mpf(10) ** -40)
    x = mp.exp(u)
    assert abs(tail(x) / target - 1) < mp.mpf(10) ** -30
    return x


def beta_inv(p, a, b):
    return solve_log(lambda x: reg_beta(x, a, b), p, special.betaincinv(float(a), float(b), float(p)))


def beta_inv_upper(q, a, b):
    """x with 1 - I_x(a, b) = q, from the lower quantile 1 - x of the mirror."""
    return 1 - beta_inv(q, b, a)


def t_inv(p, k):
    """p given exactly; the upper half by symmetry."""
    if p > mp.mpf(1) / 2:
        return -t_inv(1 - p, k)
    return -solve_log(lambda s: t_cdf(-s, k), p, -stats.t.ppf(float(p), float(k)))


def f_inv(p, d1, d2):
    y = special.betaincinv(float(d1) / 2, float(d2) / 2, float(p))
    start = float(d2) * y / (float(d1) * (1 - y))
    if p > mp.mpf(1) / 2:
        return solve_log(lambda x: 1 - f_cdf(x, d1, d2), 1 - p, start)
    return solve_log(lambda x: f_cdf(x, d1, d2), p, start)


add("icdf('beta', 0.5, 1000, 2000)", beta_inv(mp.mpf("0.5"), 1000, 2000))
add("icdf('beta', 1e-10, 1000, 2000)", beta_inv(d("1e-10"), 1000, 2000))
add("icdf('beta', 0.999, 1e5, 3e5)", beta_inv(d("0.999"), d("1e5"), d("3e5")))
add("icdf('beta', 1e-30, 2, 3)", beta_inv(d("1e-30"), 2, 3))
add("icdf('beta', 0.01, 0.01, 5)", beta_inv(d("0.01"), d("0.01"), 5))
add("icdf('beta', 1e-100, 0.5, 0.5)", beta_inv(d("1e-100"), d("0.5"), d("0.5")))
add("icdf('beta', 1 - 2^-40, 1, 1000)", beta_inv_upper(mp.mpf(2) ** -40, 1, 1000))
add("icdf('beta', 1 - 2^-20, 8, 3)", beta_inv_upper(mp.mpf(2) ** -20, 8, 3))
add("icdf('beta', 0.3, 1e-3, 1e-3)", beta_inv(d("0.3"), d("1e-3"), d("1e-3")))
add("icdf('t', 1e-10, 5)", t_inv(d("1e-10"), 5))
add("icdf('t', 1 - 2^-45, 3)", t_inv(1 - mp.mpf(2) ** -45, 3))
add("icdf('t', 0.6, 1e6)", t_inv(d("0.6"), d("1e6")))
add("icdf('t', 0.5000001, 4)", t_inv(d("0.5000001"), 4))
add("icdf('t', 1e-300, 2)", t_inv(d("1e-300"), 2))
add("icdf('f', 1e-8, 10, 30)", f_inv(d("1e-8"), 10, 30))
add("icdf('f', 0.5, 1000, 2000)", f_inv(mp.mpf("0.5"), 1000, 2000))
add("icdf('f', 1 - 2^-40, 5, 7)", f_inv(1 - mp.mpf(2) ** -40, 5, 7))
add("icdf('f', 1e-40, 1, 4)", f_inv(d("1e-40"), 1, 4))

# Ordinary inverses.
add("icdf('beta', 0.3483, 2, 3)", beta_inv(d("0.3483"), 2, 3))
add("icdf('beta', 0.77, 2.5, 0.7)", beta_inv(d("0.77"), d("2.5"), d("0.7")))
add("icdf('t', 0.975, 10)", t_inv(d("0.975"), 10))
add("icdf('t', 0.025, 2.5)", t_inv(d("0.025"), d("2.5")))
add("icdf('f', 0.9, 4, 6)", f_inv(d("0.9"), 4, 6))

with open("tests/numerics/oracle/distributions_extreme.tsv", "w") as out:
    out.write("# expression\texpected\ttolerance (relative to max(1, |expected|)); written by "
              "tools/oracle/distributions_extreme.py\n")
    for expr, value, tol in rows:
        out.write("%s\t%s\t%s\n" % (expr, value, tol))
