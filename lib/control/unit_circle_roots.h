// Whether every root of a real polynomial lies strictly inside the unit
// circle, decided as its double coefficients say however near the circle
// the roots lie: a loop sampled fast has every closed-loop root within 1e-4
// of it, or closer, where the recursion in doubles loses the signs of its
// pivots.
//
// Schur and Cohn's recursion runs first in interval arithmetic, every
// operation rounded outwards, and settles ordinary polynomials without
// allocation. When rounding leaves a step open, the question is settled
// exactly: at their common binary exponent the coefficients are integers;
// z = (1 + w)/(1 - w) maps the unit disc onto the left half plane, and the
// image's Hurwitz minors, found by Routh's array kept in integers, must all
// be positive.
#pragma once
#include <cstdint>

namespace kvx {

// The polynomial a + b, summed exactly: a of degree n (n + 1 coefficients
// from the highest power), b of degree k <= n aligned on the constant
// coefficient (none when k < 0). Leading zero coefficients of the sum are
// skipped; a nonzero constant has no root and passes; the zero polynomial
// and non-finite coefficients are refused. work: 2(n + 1) cells.
bool rootsInsideUnitCircle(const double* a, int32_t n, const double* b, int32_t k, double* work);

// The exact decision alone, on the heap.
bool rootsInsideUnitCircleExactly(const double* a, int32_t n, const double* b, int32_t k);

}  // namespace kvx
