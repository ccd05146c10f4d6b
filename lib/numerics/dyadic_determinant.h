// Exact determinants of small matrices of short dyadic numbers, computed in
// plain doubles.
//
// Grids, cube corners and other points on a lattice give matrices whose
// entries are small multiples of a power of two. Their determinants (and
// every minor on the way) are then integers, in units of the columns'
// lowest bits, small enough for a double to hold exactly, and fraction-free
// elimination (Bareiss) computes them with no rounding at all in O(n^3)
// operations, zero included. The entries are read as symbolicDeterminantSign
// reads them (polynomials in the unbounded symbol lambda); elimination then
// runs over integer polynomials, its divisions exact.
//
// Certificate: every entry must be exact as one double, and every product,
// partial sum and remainder the elimination forms must stay below 2^53 in
// magnitude (checked as it goes; Bareiss's intermediate values are minors of
// the matrix, so this holds whenever its Hadamard bound is small). Otherwise
// the kernel gives up and the caller falls back to expansion arithmetic.
#pragma once
#include <cstdint>

#include "lib/numerics/exact_predicates.h"

namespace kvx {

// Room for the coefficients of any determinant the kernels take.
constexpr int32_t kDyadicCoefficients = 2 * kMaxPredicateOrder + 1;

// The determinant of the n-by-n row-major matrix of entries, each input
// double multiplied by `scale` (a power of two): coefficient[t] * 2^exponent
// is exactly the coefficient of lambda^t, t = 0 .. *degree (the others are
// zero; a determinant that vanishes identically has degree 0 and
// coefficient 0). False when the certificate above fails.
bool dyadicDeterminant(int32_t n, const SymbolicEntry* entries, double scale, double* coefficient, int32_t* degree,
                       int32_t* exponent);

}  // namespace kvx
