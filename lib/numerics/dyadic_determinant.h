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

// An n-by-n matrix of integer polynomials of degree 2 at most in lambda:
// entry (r, c) has the coefficient of lambda^t at coefficient[t][r * n + c],
// each an integer below 2^53 in magnitude.
struct IntegerMatrix {
    int32_t n = 0;
    double coefficient[3][kMaxPredicateOrder * kMaxPredicateOrder];
};

// The determinant of m (which it overwrites): coefficient[t], t = 0 ..
// *degree, as below. False when an intermediate value reaches 2^53.
bool integerMatrixDeterminant(IntegerMatrix& m, double* coefficient, int32_t* degree);

// The determinant of the n-by-n row-major matrix of entries, each input
// double multiplied by `scale` (a power of two): coefficient[t] * 2^exponent
// is exactly the coefficient of lambda^t, t = 0 .. *degree (the others are
// zero; a determinant that vanishes identically has degree 0 and
// coefficient 0). False when the certificate above fails.
bool dyadicDeterminant(int32_t n, const SymbolicEntry* entries, double scale, double* coefficient, int32_t* degree,
                       int32_t* exponent);

// The rank of the rows-by-cols row-major matrix of integers at `a`
// (overwritten), by fraction-free elimination: exact, or -1 when an
// intermediate value reaches 2^53 (or a dimension exceeds
// kMaxPredicateOrder).
int32_t integerRank(int32_t rows, int32_t cols, double* a);

// A dependency of the rows of the rows-by-cols row-major integer matrix
// at `a`: 1 with coefficients[0 .. rows - 1], integers not all zero whose
// combination of the rows vanishes (the only one up to a factor when the
// rank is rows - 1); 0 when the rows are independent; -1 when an
// intermediate value reaches 2^53 (or a dimension exceeds
// kMaxPredicateOrder).
int32_t integerDependency(int32_t rows, int32_t cols, const double* a, double* coefficients);

// x = mantissa * 2^exponent with an odd mantissa (0 for x = 0): exact for
// every finite double, subnormal ones included.
void splitDouble(double x, int64_t* mantissa, int64_t* exponent);

// Orders the n rows so that those with constant[r] come first, each group
// in its own order: order receives the row indices, *negative flips with
// every exchange this takes. Returns the number of constant rows.
int32_t constantRowsFirst(int32_t n, const bool* constant, int32_t* order, bool* negative);

// The sign (-1, 0 or 1) of the highest nonzero coefficient among
// coefficient[0 .. degree]: the sign of the determinant for every large
// enough lambda.
int32_t leadingSign(const double* coefficient, int32_t degree);

// The generalised cross product of the d - 1 rows of d integers at `rows`
// (row-major, overwritten): cross[c] = det [rows; e_c], e_c the c-th unit
// row, so that det [rows; x] = cross . x. False when an intermediate value
// reaches 2^53.
bool integerCrossProduct(int32_t d, double* rows, double* cross);

}  // namespace kvx
