// Elliptic integrals and Jacobi elliptic functions in the parameter m
// (m = k^2) and the amplitude phi in radians, and the dilogarithm. Each
// kernel returns false for a failure its built-in reports as error 9.
#pragma once

namespace kvx {

// K(m) and E(m) by the arithmetic-geometric mean until the correction term
// is at most tol (a negative tol counts as 0), stops falling at round-off,
// or 64 rounds have been made. E is computed only when `e` is given. Fails for m outside [0, 1].
bool completeEllipticKE(double m, double tol, double* k, double* e);
// F(phi|m) and E(phi|m) by the descending Landen transformation, for every
// real m (m > 1 and m < 0 are transformed into [0, 1)).
bool ellipticF(double phi, double m, double* f);
bool ellipticE(double phi, double m, double* e);
// The amplitude and sn, cn, dn by the AGM and backward recursion; `scratch`
// holds 4 * levels doubles. Any output may be null. Fails for m outside
// [0, 1] and when the levels run out.
bool jacobiElliptic(double u, double m, double tol, double* scratch, int levels, double* am, double* sn, double* cn,
                    double* dn);
// The dilogarithm, integral from 1 to x of ln t / (t - 1) dt, by a series of
// 6 to 18 terms after reflections (about 1e-8); NaN for x <= 0.
double dilogarithm(double x);

}  // namespace kvx
