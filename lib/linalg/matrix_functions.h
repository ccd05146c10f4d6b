// Matrix functions: the exponential by scaling and squaring with the degree-6
// diagonal Pade approximant, a scalar raised to a matrix, and functions of a
// matrix evaluated on its complex Schur form T (A = U T U^H).
// Row-major n-by-n matrices, split complex storage.
#pragma once
#include <cstdint>

namespace kvx {

double normInfReal(const double* a, int32_t n);
double normInfComplex(const double* re, const double* im, int32_t n);

// result = exp(A). a is destroyed. work: n(2n+1) cells (real), n(4n+2) (complex).
void computeExpmReal(int32_t n, double* a, double* result, double* work);
// a and result are split complex (imaginary block right after the real one).
void computeExpmComplex(int32_t n, double* a, double* result, double* work);

// result = x^A = exp(ln(x) A); a destroyed; work n(2n+1) cells.
void raiseRealToMatrixPower(double* result, double* work, double x, double* a, int32_t n);
// result = z^A for z = re + i im; a must have room for both blocks even when
// A is real (the imaginary block must then be zero); work n(4n+2) cells.
void raiseComplexToMatrixPower(double* a, int32_t n, double* result, double* work, double re, double im);

// Parlett recurrence: F (diagonal f(t(k,k)), zero elsewhere) becomes
// U f(T) U^H; T's storage is overwritten with U f(T). imaginaryFlag (may be
// null) tells whether the result's imaginary part is significant; estimate
// (may be null) receives the error estimate in [2^-52, 1]. Always true.
// The recurrence divides by differences of eigenvalues: coinciding
// eigenvalues leave the coupling terms 0 and give estimate 1.
bool computeSchurEigenvectors(double* tRe, double* tIm, const double* uRe, const double* uIm, int32_t n, double* fRe,
                              double* fIm, bool* imaginaryFlag, double* estimate);

// F = U F U^H for an upper-triangular F; T's storage serves as work (n*n
// complex). Sets imaginaryFlag as computeSchurEigenvectors does.
void transformFromSchurBasis(double* tRe, double* tIm, const double* uRe, const double* uIm, int32_t n, double* fRe,
                             double* fIm, bool* imaginaryFlag);

// Principal square root of the upper-triangular complex T into F by the
// recurrence of Bjorck and Hammarling, which needs no separation between
// eigenvalues (repeated eigenvalues are fine). F must not overlap T.
void sqrtUpperTriangular(const double* tRe, const double* tIm, int32_t n, double* fRe, double* fIm);

// Principal logarithm of the upper-triangular complex T into F by inverse
// scaling and squaring (repeated square roots, then a Pade approximant of
// log(I + X) in partial fractions). work: 4n^2 cells. A zero eigenvalue
// gives non-finite entries.
void logUpperTriangular(const double* tRe, const double* tIm, int32_t n, double* fRe, double* fIm, double* work);

// The scalar square root of the matrix square root's diagonal.
void principalSqrt(double re, double im, double* outRe, double* outIm);

}  // namespace kvx
