// Dense matrix products on row-major double arrays.
//
// Every element (i, j) of a product is the sum over k = 0 .. n-1, taken in
// that order, of a(i, k) * b(k, j), starting from 0: blocking changes only
// the order in which elements are visited, never the order of the sum, so the
// result is the same as that of the plain triple loop.
#pragma once
#include <cstdint>

namespace kvx {

// c (r-by-s) = a (r-by-n) * b (n-by-s). c must not overlap a or b.
void multiplyReal(double* c, const double* a, const double* b, int32_t r, int32_t n, int32_t s);

// Split complex product: each operand has its imaginary block right after its
// real block (aIm/bIm may be null for a real operand). c receives both blocks
// (c + r*s is its imaginary block). With one real operand the result is two
// real products; with two complex operands element (i, j) accumulates
// sum(ar*br - ai*bi) and sum(ar*bi + ai*br).
void multiplyComplex(double* cRe, double* cIm, const double* aRe, const double* aIm, const double* bRe,
                     const double* bIm, int32_t r, int32_t n, int32_t s);

}  // namespace kvx
