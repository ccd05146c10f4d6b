// Dense direct solvers: LU factorisation with partial pivoting, left and right
// division and determinants, real and split complex (imaginary block right
// after the real block), on row-major arrays.
//
// The kernels never allocate and never report singularity: a zero pivot is
// divided by and yields Inf or NaN. The pivot is the candidate of largest
// magnitude (squared modulus for complex), the earliest one winning ties.
// perm is caller scratch of n (or m) 32-bit words; after a left solve or a
// factorisation perm[i] is the input row that ended at position i, after a
// right solve the input column used at step i. A size of 0 does nothing.
#pragma once
#include <cstdint>

namespace kvx {

// a (m-by-n) becomes its LU factors in pivot-row order (rows exchanged
// physically): U on and above the diagonal, the multipliers of L below it.
void factorLUReal(double* a, int32_t m, int32_t n, int32_t* perm);
void factorLUComplex(double* re, double* im, int32_t m, int32_t n, int32_t* perm);

// b (n-by-nrhs) becomes X with A X = B; a (n-by-n) is destroyed. With
// rhsComplex set, b's imaginary block (right after b) is solved as well.
void solveLinearSystemReal(int32_t nrhs, double* a, double* b, int32_t n, int32_t* perm, uint8_t rhsComplex);
// Split complex a (n-by-n) and b (n-by-nrhs).
void solveLinearSystemComplex(double* a, double* b, int32_t n, int32_t nrhs, int32_t* perm);

// b (nrows-by-n) becomes X = B / A, that is X A = B; a is destroyed.
void solveRightDivisionReal(double* b, int32_t n, double* a, int32_t nrows, int32_t* perm);
void solveRightDivisionComplex(double* b, double* a, int32_t n, int32_t nrows, int32_t* perm);

// Determinant by elimination; a is destroyed. n = 0 gives 1.
void computeDeterminantReal(int32_t n, double* a, double* det, int32_t* perm);
void computeDeterminantComplex(int32_t n, double* re, double* im, double* detRe, double* detIm, int32_t* perm);

}  // namespace kvx
