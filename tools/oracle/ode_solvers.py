#!/usr/bin/env python3
"""Writes tests/numerics/oracle/ode_solvers.tsv: final values of ode45, ode23
and ode23s on a linear 3-by-3 system and the Van der Pol oscillator, with
reference values from mpmath's Taylor-series integrator at 30 significant
digits, and a tolerance of 10 x RelTol (relative to max(1, |expected|)).

Run from the repository root: python3 tools/oracle/ode_solvers.py
"""
import mpmath as mp

mp.mp.dps = 30
rows = []

LINEAR = "[-1 0.5 0; -0.5 -1 0.25; 0 -0.25 -2]"
A = [[-1, 0.5, 0], [-0.5, -1, 0.25], [0, -0.25, -2]]


def linear(t, y):
    return [sum(mp.mpf(A[i][j]) * y[j] for j in range(3)) for i in range(3)]


def van_der_pol(mu):
    return lambda t, y: [y[1], mu * (1 - y[0] ** 2) * y[1] - y[0]]


# (KVX derivative, function for mpmath, y0 as KVX text and values, tend)
problems = [
    ("@(t, y) %s * y" % LINEAR, linear, "[1; 2; 3]", [1, 2, 3], 2),
    ("@(t, y) [y(2); (1 - y(1)^2) * y(2) - y(1)]", van_der_pol(1), "[2; 0]", [2, 0], 5),
]
stiff = ("@(t, y) [y(2); 10 * (1 - y(1)^2) * y(2) - y(1)]", van_der_pol(10), "[2; 0]", [2, 0], 2)


def final(f, y0, tend):
    solution = mp.odefun(f, 0, [mp.mpf(v) for v in y0])
    return solution(tend)


def add(solver, problem, reltol):
    fun, f, y0text, y0, tend = problem
    values = final(f, y0, tend)
    for k, v in enumerate(values):
        expr = "odeFinal(@%s, %s, [0 %s], %s, %g, %d)" % (solver, fun, tend, y0text, reltol, k + 1)
        rows.append((expr, "%.17g" % float(v), "%g" % (10 * reltol)))


for problem in problems:
    add("ode45", problem, 1e-6)
    add("ode23", problem, 1e-5)
add("ode23s", stiff, 1e-4)

with open("tests/numerics/oracle/ode_solvers.tsv", "w") as out:
    out.write("# expression\texpected\ttolerance (relative to max(1, |expected|)); "
              "written by tools/oracle/ode_solvers.py\n")
    for expr, value, tol in rows:
        out.write("%s\t%s\t%s\n" % (expr, value, tol))
