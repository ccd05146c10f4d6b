// Hessenberg reduction, real and complex Schur forms by implicit double-shift
// QR iteration, conversion of a real Schur form to the complex one, and
// balancing by powers of 2. Row-major matrices, split complex storage.
#pragma once
#include <cstdint>

namespace kvx {

// a becomes Q^T A Q, upper Hessenberg with exact zeros below the subdiagonal;
// q (may be null) receives Q. work: n-1 cells.
void hessenbergHouseholderReal(int32_t n, double* a, double* q, double* work);
// Complex counterpart (qRe/qIm may be null). work: 2n-2 cells.
void hessenbergHouseholderComplex(int32_t n, double* aRe, double* aIm, double* qRe, double* qIm, double* work);

// a becomes the real Schur form T with A = Z T Z^T (z may be null);
// hasComplexPair tells whether a 2-by-2 block remains. work: n-1 cells.
// Returns false when the iteration budget (100 n steps) runs out.
bool computeRealSchur(double* work, int32_t n, double* a, double* z, bool* hasComplexPair);
// One double-shift QR step on rows/columns s .. n-1-off, additive shift x.
void doubleShiftStepReal(int32_t off, double* z, double x, int32_t s, double* a, int32_t n);

// Turns the real Schur form tRe (tIm and zIm are output space) into the
// complex triangular form, updating Z (zRe, zIm; both null when absent).
void convertRealSchurToComplex(double* zIm, double* tRe, double* tIm, double* zRe, int32_t n);

// a becomes the upper-triangular Schur form, u (may be null) the unitary U
// with A = U T U^H. work: 2n-2 cells. False when the budget runs out.
bool computeComplexSchur(double* work, double* aRe, double* aIm, int32_t n, double* uRe, double* uIm);
void doubleShiftStepComplex(int32_t off, double* zRe, double* zIm, double x, int32_t s, double* aRe, double* aIm,
                            int32_t n);

// Balances the matrix in place (im null for a real matrix); scale(i) is the
// factor applied to column i (row i is divided by it).
void balanceMatrix(int32_t n, double* re, double* im, double* scale);

}  // namespace kvx
