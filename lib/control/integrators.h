// Roots of a polynomial at s = 0 or at z = 1 (integrators of a continuous
// or a discrete loop), judged from the polynomial itself so that the answer
// does not depend on the model's scaling and a slow pole, however slow, is
// not taken for an integrator while the coefficients can tell it apart.
// Polynomials run from the highest power.
#pragma once
#include <cstdint>

namespace kvx {

// The number of roots at s = 0 of poly (degree + 1 coefficients): the
// largest m such that the m trailing coefficients are zero, or negligible
// (within the rounding of an evaluation) against the other terms at the
// magnitude of the smallest root of the rest (the leading degree + 1 - m
// coefficients, after leading zeros). A root at 0 is so told apart from the
// smallest other roots, not from the largest: a slow pole beside a fast one
// stays a pole.
int32_t rootsAtZero(const double* poly, int32_t degree);

// The number of roots at z = 1: the coefficients of shifted(w) = poly(1 + w)
// from the constant one (the value, then the derivatives over their
// factorials), each of them within twice the rounding its coefficients
// carry (the sum over i of C(degree - i, j) ulp(poly_i) for the coefficient
// of w^j), the Taylor coefficients computed in double-double so that their
// own rounding is far below that. shifted: 2(degree + 1) cells; the first
// degree + 1 receive poly(1 + w) rounded to doubles, as computed (the
// coefficients judged roots are left as they are), the rest is scratch.
int32_t rootsAtOne(const double* poly, int32_t degree, double* shifted);

}  // namespace kvx
