// Roots of a polynomial at s = 0 or at z = 1 (integrators of a continuous
// or a discrete loop), judged from the polynomial itself: a root is there
// when the polynomial (or its derivative, for the further roots of a
// multiple one) vanishes there within the rounding of its evaluation, so
// that the answer does not depend on the model's scaling and a slow pole,
// however slow, is not taken for an integrator while the coefficients can
// tell it apart. Polynomials run from the highest power.
#pragma once
#include <cstdint>

namespace kvx {

// The number of roots at s = 0 of poly (degree + 1 coefficients): its
// trailing coefficients, from the constant one, each of them zero or below
// the rounding of the polynomial's value at the magnitude of its roots.
int32_t rootsAtZero(const double* poly, int32_t degree);

// The number of roots at z = 1: the coefficients of shifted(w) = poly(1 + w)
// from the constant one (the value, then the derivatives over their
// factorials), each of them within the rounding of its evaluation. shifted
// (degree + 1 cells) receives poly(1 + w), those coefficients set to 0.
int32_t rootsAtOne(const double* poly, int32_t degree, double* shifted);

}  // namespace kvx
