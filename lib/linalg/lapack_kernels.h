// Layout kernels between the engine's matrices and LAPACK's.
//
// The engine stores an m-by-n matrix row by row (element (i, j) at i*n + j)
// with all imaginary parts in a block after the real parts; LAPACK takes
// columns with a leading dimension ld >= m (element (i, j) at i + ld*j) and
// complex numbers as interleaved (re, im) pairs. m and n are always the rows
// and columns as the engine sees the matrix. Sizes are 32-bit; a size of
// zero copies nothing, and nothing is written outside the given bounds.
// "Split" is a real block plus an optional imaginary block (null: zeros on
// the way in, not written on the way out).
#pragma once
#include <cstdint>

namespace kvx::lapack {

// Real row order <-> column order.
void rowMajorToColumn(const double* src, int32_t m, int32_t n, double* dst);
void rowMajorToColumnLd(const double* src, int32_t m, int32_t n, double* dst, int32_t ld);
void columnMajorToRow(const double* src, int32_t m, int32_t n, double* dst);
void columnMajorToRowLd(const double* src, int32_t m, int32_t n, int32_t ld, double* dst);
// Column order with leading dimension ld to packed column order.
void columnLdToColumn(const double* src, int32_t m, int32_t n, int32_t ld, double* dst);

// Split row order <-> interleaved column order.
void splitToInterleavedColumn(const double* re, const double* im, int32_t m, int32_t n, double* dst);
void splitToInterleavedColumnLd(const double* re, const double* im, int32_t m, int32_t n, double* dst, int32_t ld);
void interleavedColumnToSplit(const double* src, int32_t m, int32_t n, double* re, double* im);
void interleavedColumnToSplitLd(const double* src, int32_t m, int32_t n, int32_t ld, double* re, double* im);

// Same element order.
void copyDoubles(const double* src, int64_t count, double* dst);
// m runs of n doubles, packed, to runs ld apart.
void copyRunsStrided(const double* src, int32_t m, int32_t n, double* dst, int32_t ld);
void splitToInterleaved(const double* re, const double* im, int64_t count, double* dst);
void splitToInterleavedConj(const double* re, const double* im, int64_t count, double* dst);
// m runs of n elements, runs ld apart in the destination, conjugated.
void splitToInterleavedConjStrided(const double* re, const double* im, int32_t m, int32_t n, double* dst,
                                   int32_t ld);
void interleavedToSplit(const double* src, int64_t count, double* re, double* im);
void interleavedToSplitConj(const double* src, int64_t count, double* re, double* im);
// An m-by-n interleaved column-order matrix with leading dimension ld to
// packed column order in split blocks, imaginary parts negated.
void interleavedLdToSplitConj(const double* src, int32_t m, int32_t n, int32_t ld, double* re, double* im);

// Fills.
void fillIdentity(int32_t n, double* dst);
void fillComplexIdentity(int32_t n, double* dst);
// Zero m-by-n row-order matrix with d's first min(m, n) elements on the diagonal.
void fillDiagonal(const double* d, int32_t m, int32_t n, double* dst);
void fillComplexDiagonal(const double* d, int32_t m, int32_t n, double* re, double* im);
void fillInf(int64_t count, double* dst);

// Triangles of an n-by-n column-order matrix (leading dimension n unless
// given) to row order, zeros in the other triangle.
void lowerTriangleToRow(const double* src, int32_t n, double* dst);
void complexLowerTriangleToRow(const double* src, int32_t n, double* re, double* im);
// Row i of the lower triangle (diagonal included) becomes row p[i] of dst.
void permutedLowerToRow(const double* src, int32_t n, const int32_t* p, double* dst);
void complexPermutedLowerToRow(const double* src, int32_t n, const int32_t* p, double* re, double* im);
void upperTriangleToRow(const double* src, int32_t n, double* dst);
void upperTriangleLdToRow(const double* src, int32_t m, int32_t n, int32_t ld, double* dst);
void complexUpperTriangleToRow(const double* src, int32_t n, double* re, double* im);
void complexUpperTriangleLdToRow(const double* src, int32_t m, int32_t n, int32_t ld, double* re, double* im);

// The real n-by-n eigenvector matrix v (column order) and the imaginary
// parts wi of the eigenvalues to split row-order complex eigenvectors: a
// conjugate pair j, j+1 gives v(:, j) + i v(:, j+1) and v(:, j) - i v(:, j+1).
void realEigenvectorsToComplex(const double* v, const double* wi, int32_t n, double* re, double* im);

}  // namespace kvx::lapack
