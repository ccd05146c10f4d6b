#!/usr/bin/env python3
"""Writes tests/numerics/oracle/linalg_scaling.tsv: the native singular value
built-ins (svd, rank, cond, pinv, norm) on matrices of very large and very
small scale, vector, Frobenius and p-norms whose plain sums overflow or
underflow, real powers of matrices with negative eigenvalues, and the matrix
exponential of matrices of large norm, with reference values computed by
mpmath at 50 significant digits from the very doubles the expressions make.
Values of extreme magnitude are brought to about 1 in the expression itself,
so that the tolerance (relative to max(1, |expected|)) is a relative one.
The table runs without the host table, so that the calls reach the native
kernels rather than the LAPACK group.

Run from the repository root: python3 tools/oracle/linalg_scaling.py
"""
import mpmath as mp

mp.mp.dps = 50
rows = []


# pick(x, k) is x(k): linear indices run along the rows.
def add(expr, value, tol):
    rows.append((expr, value, tol))


def num(v):
    v = mp.mpmathify(v)
    if isinstance(v, mp.mpc):
        return "(%s + %si)" % (num(v.real), num(v.imag))
    return "%.17g" % float(v)


def matrix(values, scale=1.0):
    """The doubles that `[...] * scale` makes in KVX (one rounding each)."""
    return mp.matrix([[mp.mpf(float(x) * scale) if not isinstance(x, complex)
                       else mp.mpc(x.real * scale, x.imag * scale) for x in row] for row in values])


def singular(a):
    return sorted((mp.sqrt(abs(e)) for e in mp.eig(a.H * a)[0]), reverse=True)


# 1. The native 2-norm, svd, cond, rank and pinv at any scale: the values of
#    the unscaled matrix times the scale, and the same rank.
base = [[1, 2], [3, 4]]
for scale, text in [(1e-170, "1e-170"), (1e154, "1e154"), (1e-300, "1e-300"), (1e300, "1e300"),
                    (1e-200, "1e-200"), (1e200, "1e200")]:
    a = matrix(base, scale)
    s = singular(a)
    back = "1e%d" % -int(text[2:]) if text.startswith("1e") else None
    add("norm([1 2; 3 4] * %s) * %s" % (text, back), s[0] * mp.mpf(float(back)), 1e-14)
    add("pick(svd([1 2; 3 4] * %s), 2) * %s" % (text, back), s[1] * mp.mpf(float(back)), 1e-14)
    add("cond([1 2; 3 4] * %s)" % text, s[0] / s[1], 1e-13)
    add("rank([1 2; 3 4] * %s)" % text, 2, 0)
    add("pick(pinv([1 2; 3 4] * %s), 1) * %s" % (text, text), (a ** -1)[0, 0] * mp.mpf(float(text)), 1e-13)
add("rank([1 1; 1 1] * 1e-300)", 1, 0)
add("rank([1 1; 1 1] * 1e300)", 1, 0)
add("rank([1 2 3; 4 5 6; 7 8 9] * 1e-250)", 2, 0)
add("rank([1 2 3; 4 5 6; 7 8 9] * 1e250)", 2, 0)
# Wide, tall and complex matrices.
wide = [[1, 2, 3], [4, 5, 6]]
a = matrix(wide, 1e-180)
add("norm([1 2 3; 4 5 6] * 1e-180) * 1e180", singular(a)[0] * mp.mpf(1e180), 1e-14)
a = matrix([[1, 4], [2, 5], [3, 6]], 1e180)
add("pick(svd([1 4; 2 5; 3 6] * 1e180), 2) * 1e-180", singular(a)[1] * mp.mpf(1e-180), 1e-14)
cplx = [[1 + 2j, 3], [4j, 5 - 1j]]
for scale, text, back in [(1e-200, "1e-200", "1e200"), (1e200, "1e200", "1e-200")]:
    a = matrix(cplx, scale)
    s = singular(a)
    expr = "[1+2i 3; 4i 5-1i] * %s" % text
    add("norm(%s) * %s" % (expr, back), s[0] * mp.mpf(float(back)), 1e-14)
    add("pick(svd(%s), 2) * %s" % (expr, back), s[1] * mp.mpf(float(back)), 1e-14)
    add("cond(%s)" % expr, s[0] / s[1], 1e-13)
add("rank([1 1i; 1i -1] * 1e-300)", 1, 0)
add("rank([1 1i; 1i -1] * 1e300)", 1, 0)

# 2. Vector, Frobenius and p-norms whose plain sums overflow or underflow.
add("norm([1e200 1e200]) * 1e-200", mp.sqrt(2) * mp.mpf(1e200) * mp.mpf(1e-200), 1e-15)
add("norm([1e-200 1e-200]) * 1e200", mp.sqrt(2) * mp.mpf(1e-200) * mp.mpf(1e200), 1e-15)
add("norm(1e200 * [1 2; 3 4], 'fro') * 1e-200", mp.sqrt(30) * mp.mpf(1e200) * mp.mpf(1e-200), 1e-15)
add("norm(1e-200 * [1 2; 3 4], 'fro') * 1e200", mp.sqrt(30) * mp.mpf(1e-200) * mp.mpf(1e200), 1e-15)
add("norm(1:10, 1e10)", 10, 1e-16)
add("norm([1 2 3], 1e30)", 3, 1e-16)
add("norm([1e-170 1e-170], 3) * 1e170", mp.cbrt(2) * mp.mpf(1e-170) * mp.mpf(1e170), 1e-15)
add("norm([1e-300 2e-300], 1.5) * 1e300",
    (mp.mpf(1e-300) ** 1.5 + mp.mpf(2e-300) ** 1.5) ** (mp.mpf(2) / 3) * mp.mpf(1e300), 1e-15)
add("norm([1e-200 1], -2) * 1e200", (mp.mpf(1e-200) ** -2 + 1) ** mp.mpf(-0.5) * mp.mpf(1e200), 1e-15)
add("norm([1e200 2e200], -2) * 1e-200",
    (mp.mpf(1e200) ** -2 + mp.mpf(2e200) ** -2) ** mp.mpf(-0.5) * mp.mpf(1e-200), 1e-15)
add("norm([1e200 2e200], -0.5) * 1e-200",
    (mp.mpf(1e200) ** -0.5 + mp.mpf(2e200) ** -0.5) ** -2 * mp.mpf(1e-200), 1e-15)
add("norm([3e200i 4e200]) * 1e-200", 5 * mp.mpf(1e200) * mp.mpf(1e-200), 1e-15)
add("norm([3e-200i 4e-200]) * 1e200", mp.hypot(mp.mpf(3e-200), mp.mpf(4e-200)) * mp.mpf(1e200), 1e-15)
add("norm([3e200i 4e200], Inf) * 1e-200", mp.mpf(4e200) * mp.mpf(1e-200), 1e-15)
add("norm([3e200i 4e200], -Inf) * 1e-200", mp.mpf(3e200) * mp.mpf(1e-200), 1e-15)
add("norm([3e200i 4e200], 3) * 1e-200",
    (mp.mpf(3e200) ** 3 + mp.mpf(4e200) ** 3) ** (mp.mpf(1) / 3) * mp.mpf(1e-200), 1e-15)
add("norm([3+4i 1e-300], 1e5)", 5, 1e-15)
add("norm([3e-200i 0; 0 4e-200], 'fro') * 1e200", mp.hypot(mp.mpf(3e-200), mp.mpf(4e-200)) * mp.mpf(1e200), 1e-15)
add("norm([3e200i 1; 4e200 1], 1) * 1e-200", (mp.mpf(3e200) + mp.mpf(4e200)) * mp.mpf(1e-200), 1e-15)
add("norm([3e200i 4e200; 1 1], 'inf') * 1e-200", (mp.mpf(3e200) + mp.mpf(4e200)) * mp.mpf(1e-200), 1e-15)
# Ordinary sums keep their plain value.
add("norm([3 4])", 5, 0)
add("norm([1 2; 3 4], 'fro')", mp.sqrt(30), 1e-16)
add("norm([3 4], 1)", 7, 0)

# 3. Real powers of matrices with negative eigenvalues: the principal power,
#    exp(p log A) with the principal logarithm.
def power_rows(text, values, p, ptext, tol):
    # Distinct eigenvalues: A^p = V diag(lambda^p) V^-1, each power principal.
    a = mp.matrix(values)
    lam, v = mp.eig(a)
    n = a.rows
    f = v * mp.diag([mp.power(mp.mpc(x), mp.mpf(p)) for x in lam]) * v ** -1
    for i in range(n):
        for j in range(n):
            add("pick(%s ^ %s, %d)" % (text, ptext, i * n + j + 1), f[i, j], tol)


power_rows("[-2 -1; -1 -3]", [[-2, -1], [-1, -3]], 0.5, "0.5", 1e-14)
power_rows("[-2 -1; -1 -3]", [[-2, -1], [-1, -3]], 1.5, "1.5", 1e-13)
power_rows("[-2 -1; -1 -3]", [[-2, -1], [-1, -3]], -0.5, "-0.5", 1e-14)
power_rows("[-1 2; 0 -3]", [[-1, 2], [0, -3]], 0.5, "0.5", 1e-14)
power_rows("[-2 1; 3 -4]", [[-2, 1], [3, -4]], 0.25, "0.25", 1e-13)
power_rows("[-2 1 0; 1 -3 1; 0 1 2]", [[-2, 1, 0], [1, -3, 1], [0, 1, 2]], 0.5, "0.5", 1e-13)
power_rows("[-4 0; 0 -9]", [[-4, 0], [0, -9]], 0.5, "0.5", 1e-15)
# Coinciding eigenvalues take exp(p log T).
power_rows("[2 0; 0 2]", [[2, 0], [0, 2]], 0.5, "0.5", 1e-15)
power_rows("(-eye(2))", [[-1, 0], [0, -1]], 0.5, "0.5", 1e-15)
power_rows("(-eye(2))", [[-1, 0], [0, -1]], 1.5, "1.5", 1e-14)


def jordan_rows(lam, p, ptext, tol):
    # [lam 1; 0 lam]^p = lam^p I + p lam^(p-1) N, principal powers.
    text = "[%s 1; 0 %s]" % (lam, lam)
    z = mp.mpc(lam)
    for k, v in enumerate([mp.power(z, p), p * mp.power(z, p - 1), 0, mp.power(z, p)]):
        add("pick(%s ^ %s, %d)" % (text, ptext, k + 1), v, tol)


jordan_rows(-2, mp.mpf(0.5), "0.5", 1e-13)
jordan_rows(4, mp.mpf(1.5), "1.5", 1e-13)
power_rows("complex([-2 -1; -1 -3], -[0 0; 0 0])", [[-2, -1], [-1, -3]], 0.5, "0.5", 1e-14)

# A negative base raised to a matrix: exp(log(z) B) with the principal
# logarithm, whatever the sign of the base's zero imaginary part.
b = mp.matrix([[0.5, 0.25], [0.25, 0.5]])
for base in ["(-2)", "complex(-2, -0)"]:
    f = mp.expm(mp.log(mp.mpc(-2)) * b)
    for i in range(2):
        for j in range(2):
            add("pick(%s ^ [0.5 0.25; 0.25 0.5], %d)" % (base, i * 2 + j + 1), f[i, j], 1e-14)

# 4. The exponential of matrices of large norm: as many squarings as the
#    norm needs.
for t, text in [(2e9, "2e9"), (3.5e10, "3.5e10")]:
    c, s = mp.cos(mp.mpf(t)), mp.sin(mp.mpf(t))
    rotation = "expm(%s * [0 1; -1 0])" % text
    add("pick(%s, 1)" % rotation, c, 1e-5)
    add("pick(%s, 2)" % rotation, s, 1e-5)
    add("pick(%s, 3)" % rotation, -s, 1e-5)
    add("expm(%si)" % text, mp.expj(mp.mpf(t)), 1e-5)
t = mp.mpf(1e10)
e3, e1 = mp.expj(3 * t), mp.expj(-t)
add("pick(expm(1e10i * [1 2; 2 1]), 1)", (e3 + e1) / 2, 1e-4)
add("pick(expm(1e10i * [1 2; 2 1]), 2)", (e3 - e1) / 2, 1e-4)

with open("tests/numerics/oracle/linalg_scaling.tsv", "w") as out:
    out.write("# kvxrun: --without-host-table\n")
    out.write("# expression\texpected\ttolerance (relative to max(1, |expected|)); written by "
              "tools/oracle/linalg_scaling.py\n")
    for expr, value, tol in rows:
        out.write("%s\t%s\t%g\n" % (expr, num(value), tol))
