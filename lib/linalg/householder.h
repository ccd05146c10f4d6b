// Householder reflectors H = I - beta * v * v^H with v(0) = 1 implicit and the
// tail v(1 .. n-1) stored separately, and the QR factorisation built on them.
// Matrices are row-major; complex values are split (real and imaginary arrays).
#pragma once
#include <cstdint>

namespace kvx {

// Reflector mapping x (n values, stride) to -sign(x(0)) * ||x|| * e1
// (sign(0) = +1); tail receives n-1 values. A zero x gives beta = 0.
void householderVectorReal(const double* x, int32_t stride, int32_t n, double* tail, double* beta);
// Block (nrows-by-ncols, rows rowStride apart) becomes H * block.
void applyHouseholderLeftReal(double* a, int32_t rowStride, int32_t ncols, int32_t nrows, const double* tail,
                              int32_t tailStride, double beta);
// Block (nrows-by-ncols) becomes block * H; tail has stride 1.
void applyHouseholderRightReal(int32_t nrows, double* a, int32_t rowStride, int32_t ncols, const double* tail,
                               double beta);

// Reflector mapping x to -eps * ||x|| * e1, eps = x(0)/|x(0)| (1 when x(0) = 0).
void householderVectorComplex(int32_t stride, const double* xRe, const double* xIm, int32_t n, double* tailRe,
                              double* tailIm, double* beta);
void applyHouseholderLeftComplex(double* aRe, double* aIm, int32_t rowStride, int32_t ncols, int32_t nrows,
                                 const double* tailRe, const double* tailIm, int32_t tailStride, double beta);
void applyHouseholderRightComplex(int32_t nrows, double* aRe, double* aIm, int32_t rowStride, int32_t ncols,
                                  const double* tailRe, const double* tailIm, double beta);

// QR storage in a (m-by-n): R in the upper triangle, reflector k's tail below
// the diagonal of column k. beta (min(m, n) values) may be null; perm (n
// values) null means no column pivoting. work: m + n cells (real), 2m + n
// cells (complex).
void householderQRReal(int32_t n, double* a, int32_t m, double* beta, int32_t* perm, double* work);
void householderQRComplex(int32_t n, double* aRe, double* aIm, int32_t m, double* beta, int32_t* perm,
                          double* work);

// q (m-by-cols) = first cols columns of H(0) * ... * H(r-1), r = min(n, cols, m).
void formQReal(int32_t m, int32_t cols, double* q, const double* a, int32_t n, const double* beta);
void formQComplex(int32_t m, int32_t cols, const double* aRe, const double* aIm, int32_t n, const double* beta,
                  double* qRe, double* qIm);

// a(i, j) = 0 for every j < min(i, ncols).
void zeroBelowDiagonal(double* a, int32_t ncols, int32_t nrows);

}  // namespace kvx
