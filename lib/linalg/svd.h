// Singular value decompositions over caller storage: the real Golub-Reinsch
// kernel, the singular values of a complex matrix through its real 2m-by-2n
// embedding, and the complex decomposition with singular vectors
// (Householder reduction with phase transformations, shifted QR). Matrices
// are row-major; complex ones are split into real and imaginary arrays. The
// kernels never allocate, never touch the value stacks and raise no error.
// A matrix of finite entries of very large or very small scale is scaled by a
// power of two before the iteration and its values scaled back by it (the
// factors do not change under such a scaling).
#pragma once
#include <cstdint>

namespace kvx {

// Working storage of computeSvdReal in 8-byte cells: n doubles followed by
// n int32 indices.
inline int64_t svdRealWorkCells(int32_t n) { return int64_t{n} + (int64_t{n} + 1) / 2; }
// Working storage of computeSvdComplex: 4mn + 5n + 1 doubles.
inline int64_t svdComplexWorkCells(int32_t m, int32_t n) { return 4 * int64_t{m} * n + 5 * int64_t{n} + 1; }
// Working storage of computeSvdComplexVectors for the requested factors.
inline int64_t svdComplexVectorsWorkCells(int32_t m, int32_t n, bool wantU, int32_t ncv) {
    const int64_t square = 2 * int64_t{n} * n;
    int64_t cells = 4 * int64_t{n};
    if (m < n) cells += square + (wantU ? square : 0);
    if (ncv > 0 && ncv < n) cells += square;
    return cells;
}

// A (m-by-n) = U diag(w) V^T. w receives the n singular values, non-increasing
// (for m < n the last n - m are those of the zero rows, zero or nearly so).
// With v (n-by-n) given, a becomes U (m-by-n; column j belongs to w[j]) and v
// becomes V; without it a is left holding scraps. A value that has not split
// off after 30 QR sweeps keeps what the sweeps made of it.
void computeSvdReal(int32_t n, double* a, int32_t m, double* w, double* v, double* work);

// The n singular values of the complex m-by-n re + i im, non-increasing; re
// and im are read only.
void computeSvdComplex(const double* re, const double* im, int32_t m, int32_t n, double* w, double* work);

// A = U diag(s) V^H for complex A (m-by-n), destroyed when m >= n and left
// unchanged when m < n. U (m-by-ncu, ncu <= m) and V (n-by-ncv, ncv <= n) are
// requested by a non-null real part and a positive column count; when m >= n
// a requested U needs ncu >= n. s receives min(cu, cv) values, cu being n
// when U is absent or formed in a temporary (m < n) and ncu otherwise, cv
// being n when V is absent or formed in a temporary (ncv < n) and ncv
// otherwise. False when a value needs more than 70 QR sweeps (s, U and V
// are then undefined).
bool computeSvdComplexVectors(int32_t n, double* aRe, double* aIm, int32_t m, double* s, double* uRe, double* uIm,
                              int32_t ncu, double* vRe, double* vIm, int32_t ncv, double* work);

}  // namespace kvx
