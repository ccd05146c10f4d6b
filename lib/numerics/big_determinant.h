// Exact determinants of the predicates' matrices for any finite doubles, in
// big integers.
//
// Every finite double is an integer times a power of two, and so is every
// entry the predicates build from doubles (a value, a difference, a squared
// distance, a scaled dot product). Taken in units of its column's lowest
// bit, the matrix is an integer matrix (of polynomials in the unbounded
// symbol lambda, as symbolicDeterminantSign reads them), and fraction-free
// elimination (Bareiss) gives its determinant exactly in O(n^3) operations
// on integers of any length: no rounding, no underflow or overflow,
// whatever the sizes of the coordinates that meet in one matrix.
//
// The integers live in a workspace of the calling thread, made at its first
// call and reused (GMP's allocator grows it to the longest integers seen);
// the rest of the kernels' storage is the caller's.
#pragma once
#include <cstdint>

#include "lib/numerics/dyadic_determinant.h"

namespace kvx {

// The coefficients of a determinant (a polynomial in lambda): the sign of
// each, and the value as mantissa * 2^exponent, within 2^-52 of it
// relatively (mantissa in [1/2, 1), 0 for a zero coefficient). degree is
// the highest power with a coefficient that is not zero (0 when the
// determinant vanishes).
struct BigCoefficients {
    int32_t degree = 0;
    int32_t sign[kDyadicCoefficients] = {};
    double mantissa[kDyadicCoefficients] = {};
    int64_t exponent[kDyadicCoefficients] = {};
};

// The determinant of the n-by-n row-major matrix of entries, each input
// double multiplied by `scale` (a power of two; constants are not scaled).
// False when n is out of range or an input is infinite or NaN.
bool bigDeterminant(int32_t n, const SymbolicEntry* entries, double scale, BigCoefficients* out);

// The ratio a / b of two coefficients as a double (within a few units of
// 2^-53 relatively, or 0 for a zero numerator), b not zero. It saturates
// to +-infinity or to 0 beyond the range of the doubles.
double coefficientRatio(double aMantissa, int64_t aExponent, double bMantissa, int64_t bExponent);

}  // namespace kvx
