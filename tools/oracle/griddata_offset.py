#!/usr/bin/env python3
"""Writes tests/numerics/oracle/griddata_offset.tsv: linear interpolation of
scattered data far from the origin (griddatan and griddata), asked at the
data points themselves and at points inside the hull, with reference values
from SciPy's LinearNDInterpolator on the very doubles the expressions make.

Two data sets, drawn with a fixed seed: 30 points with whole offsets U
spread over 1000 at (5e5, 5e6), and 20 points with offsets U / 100 of two
decimals spread over 10 at (1e6, 1e6, 1e6) (the same roundings in KVX and
here); the values are a smooth function of U. Each row passes U and the
query to an anonymous function that builds the points and values, so a row
holds the whole problem. The script checks with exact rational arithmetic that every
point lies strictly outside the circumsphere of every simplex of SciPy's
triangulation (the Delaunay triangulation is then unique, so both sides
interpolate on the same simplices) and that SciPy's values agree with the
exact barycentric interpolation of the doubles to 1e-12.

Run from the repository root (needs NumPy and SciPy):
    python3 tools/oracle/griddata_offset.py
"""
from fractions import Fraction

import numpy as np
from scipy.interpolate import LinearNDInterpolator
from scipy.spatial import Delaunay

TOL = "1e-09"
rng = np.random.default_rng(20240611)
rows = []


def num(x):
    return "%.17g" % x


def matrix(u):
    return "[" + "; ".join(" ".join(num(x) for x in row) for row in u) + "]"


def det(m):
    """Exact determinant of a small matrix of Fractions."""
    m = [row[:] for row in m]
    n, sign, result = len(m), 1, Fraction(1)
    for k in range(n):
        pivot = next((i for i in range(k, n) if m[i][k] != 0), None)
        if pivot is None:
            return Fraction(0)
        if pivot != k:
            m[k], m[pivot] = m[pivot], m[k]
            sign = -sign
        result *= m[k][k]
        for i in range(k + 1, n):
            f = m[i][k] / m[k][k]
            for j in range(k, n):
                m[i][j] -= f * m[k][j]
    return sign * result


def check_general_position(points, tri):
    exact = [[Fraction(float(x)) for x in p] for p in points]
    d = points.shape[1]
    for simplex in tri.simplices:
        v = [exact[i] for i in simplex]
        orient = det([[a - b for a, b in zip(v[j], v[0])] for j in range(1, d + 1)])
        assert orient != 0
        # In-sphere: sign of the lifted determinant against the orientation.
        for i, p in enumerate(exact):
            if i in simplex:
                continue
            lifted = [[a - b for a, b in zip(v[j], p)] + [sum((a - b) ** 2 for a, b in zip(v[j], p))]
                      for j in range(d + 1)]
            side = det(lifted) * orient * (-1 if d % 2 else 1)
            assert side < 0, "point %d on or in a circumsphere" % i


def exact_value(points, values, tri, q):
    """The linear interpolant at q from exact barycentric coordinates."""
    d = points.shape[1]
    qe = [Fraction(float(x)) for x in q]
    for simplex in tri.simplices:
        v = [[Fraction(float(x)) for x in points[i]] for i in simplex]
        edges = [[a - b for a, b in zip(v[j], v[0])] for j in range(1, d + 1)]
        whole = det(edges)
        lam = []
        for j in range(1, d + 1):
            replaced = [r[:] for r in edges]
            replaced[j - 1] = [a - b for a, b in zip(qe, v[0])]
            lam.append(det(replaced) / whole)
        lam.insert(0, 1 - sum(lam))
        if all(x >= 0 for x in lam):
            return float(sum(l * Fraction(float(values[i])) for l, i in zip(lam, simplex)))
    return float("nan")


def interior_points(points, tri, count):
    """Random convex combinations (weights at least 0.05) in random simplices."""
    out = []
    for s in rng.choice(len(tri.simplices), size=count, replace=False):
        w = rng.uniform(0.05, 1, size=points.shape[1] + 1)
        w /= w.sum()
        out.append(w @ points[tri.simplices[s]])
    return out


def add_set(function, u, points, values, queries, expr):
    tri = Delaunay(points)
    check_general_position(points, tri)
    interp = LinearNDInterpolator(tri, values)
    for q in queries:
        value = float(interp(np.array([q]))[0])
        assert abs(value - exact_value(points, values, tri, q)) <= 1e-12 * max(1, abs(value))
        rows.append((expr(function, matrix(u), q), num(value), TOL))


# Two dimensions: whole offsets over 1000 at (5e5, 5e6).
u2 = rng.integers(0, 1000, size=(30, 2)).astype(float)
x2 = np.column_stack([5e5 + u2[:, 0], 5e6 + u2[:, 1]])
z2 = np.cos(u2[:, 0] / 300) + np.sin(u2[:, 1] / 400)
inside2 = interior_points(x2, Delaunay(x2), 15)
F2 = "@(U, q) griddatan([5e5 + U(:, 1), 5e6 + U(:, 2)], cos(U(:, 1) / 300) + sin(U(:, 2) / 400), q)"
add_set(F2, u2, x2, z2, list(x2) + inside2, lambda f, u, q: "feval(%s, %s, [%s %s])" % (f, u, num(q[0]), num(q[1])))
G2 = ("@(U, x, y) griddata(5e5 + U(:, 1), 5e6 + U(:, 2), cos(U(:, 1) / 300) + sin(U(:, 2) / 400), x, y)")
add_set(G2, u2, x2, z2, list(x2[:5]) + inside2[:5],
        lambda f, u, q: "feval(%s, %s, %s, %s)" % (f, u, num(q[0]), num(q[1])))

# Three dimensions: offsets of two decimals (U / 100, U whole) over 10 at
# (1e6, 1e6, 1e6).
u3 = rng.integers(0, 1000, size=(20, 3)).astype(float)
x3 = 1e6 + u3 / 100
z3 = np.cos(u3[:, 0] / 300) + np.sin(u3[:, 1] / 400) * np.cos(u3[:, 2] / 500)
inside3 = interior_points(x3, Delaunay(x3), 15)
F3 = "@(U, q) griddatan(1e6 + U / 100, cos(U(:, 1) / 300) + sin(U(:, 2) / 400) .* cos(U(:, 3) / 500), q)"
add_set(F3, u3, x3, z3, list(x3) + inside3,
        lambda f, u, q: "feval(%s, %s, [%s])" % (f, u, " ".join(num(x) for x in q)))

with open("tests/numerics/oracle/griddata_offset.tsv", "w") as out:
    out.write("# expression\texpected\ttolerance (relative to max(1, |expected|)); "
              "written by tools/oracle/griddata_offset.py\n")
    for expr, value, tol in rows:
        out.write("%s\t%s\t%s\n" % (expr, value, tol))
