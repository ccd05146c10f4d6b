// Layout kernels between the engine's matrices and LAPACK's: plain loops,
// the destination walked in order.
#include "lib/linalg/lapack_kernels.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kvx::lapack {

namespace {

// Column-order index i + ld*j, computed in 64 bits so that large matrices do not overflow.
inline int64_t at(int32_t i, int32_t j, int32_t ld) { return int64_t(i) + int64_t(ld) * j; }

// Transposing copies go tile by tile, so that both sides stay in cache.
constexpr int32_t kTile = 32;

// dst(i, j) at i + ldDst*j = src(i, j) at i*ldSrc + j, for an m-by-n block.
void transposeTiled(const double* src, int32_t ldSrc, int32_t m, int32_t n, double* dst, int32_t ldDst) {
    // For a 40-by-70 block, the tiles span rows 0-31 and 32-39 and columns 0-31, 32-63 and 64-69,
    // so the edge tiles are clipped by min.
    for (int32_t i0 = 0; i0 < m; i0 += kTile) {
        const int32_t i1 = std::min(m, i0 + kTile);
        for (int32_t j0 = 0; j0 < n; j0 += kTile) {
            const int32_t j1 = std::min(n, j0 + kTile);
            for (int32_t j = j0; j < j1; ++j)
                for (int32_t i = i0; i < i1; ++i) dst[at(i, j, ldDst)] = src[int64_t(i) * ldSrc + j];
        }
    }
}

}  // namespace

// The leading dimension m packs the columns with no gaps.
void rowMajorToColumn(const double* src, int32_t m, int32_t n, double* dst) { rowMajorToColumnLd(src, m, n, dst, m); }

void rowMajorToColumnLd(const double* src, int32_t m, int32_t n, double* dst, int32_t ld) {
    // The row-order source has a row stride of n.
    transposeTiled(src, n, m, n, dst, ld);
}

void columnMajorToRow(const double* src, int32_t m, int32_t n, double* dst) { columnMajorToRowLd(src, m, n, m, dst); }

void columnMajorToRowLd(const double* src, int32_t m, int32_t n, int32_t ld, double* dst) {
    // Row order m-by-n is column order n-by-m with leading dimension n.
    transposeTiled(src, ld, n, m, dst, n);
}

// Repacks columns spaced ld apart into columns spaced m apart; the extra ld - m rows are skipped.
void columnLdToColumn(const double* src, int32_t m, int32_t n, int32_t ld, double* dst) {
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < m; ++i) dst[at(i, j, m)] = src[at(i, j, ld)];
}

void splitToInterleavedColumn(const double* re, const double* im, int32_t m, int32_t n, double* dst) {
    splitToInterleavedColumnLd(re, im, m, n, dst, m);
}

void splitToInterleavedColumnLd(const double* re, const double* im, int32_t m, int32_t n, double* dst, int32_t ld) {
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < m; ++i) {
            // For m = 2 and n = 3, element (1, 2) reads s = 5 and writes d = 2*(1 + 2*2) = 10 and
            // 11.
            const int64_t s = int64_t(i) * n + j, d = 2 * at(i, j, ld);
            dst[d] = re[s];
            // A null im gives zero imaginary parts; this is how a real matrix enters a complex
            // routine.
            dst[d + 1] = im ? im[s] : 0.0;
        }
}

void interleavedColumnToSplit(const double* src, int32_t m, int32_t n, double* re, double* im) {
    interleavedColumnToSplitLd(src, m, n, m, re, im);
}

void interleavedColumnToSplitLd(const double* src, int32_t m, int32_t n, int32_t ld, double* re, double* im) {
    // The row-order destination is walked in order, and the interleaved source is read down its
    // columns.
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const int64_t d = int64_t(i) * n + j, s = 2 * at(i, j, ld);
            re[d] = src[s];
            if (im) im[d] = src[s + 1];
        }
}

void copyDoubles(const double* src, int64_t count, double* dst) {
    // memmove allows src and dst to overlap; a count of zero or less copies nothing.
    if (count > 0) std::memmove(dst, src, size_t(count) * sizeof(double));
}

void copyRunsStrided(const double* src, int32_t m, int32_t n, double* dst, int32_t ld) {
    // Each n-long row goes to a row that starts ld doubles after the previous one.
    for (int32_t r = 0; r < m; ++r) copyDoubles(src + int64_t(r) * n, n, dst + int64_t(r) * ld);
}

void splitToInterleaved(const double* re, const double* im, int64_t count, double* dst) {
    for (int64_t k = 0; k < count; ++k) {
        dst[2 * k] = re[k];
        dst[2 * k + 1] = im ? im[k] : 0.0;
    }
}

void splitToInterleavedConj(const double* re, const double* im, int64_t count, double* dst) {
    for (int64_t k = 0; k < count; ++k) {
        dst[2 * k] = re[k];
        dst[2 * k + 1] = im ? -im[k] : 0.0;
    }
}

void splitToInterleavedConjStrided(const double* re, const double* im, int32_t m, int32_t n, double* dst,
                                   int32_t ld) {
    for (int32_t r = 0; r < m; ++r) {
        const int64_t s = int64_t(r) * n;
        // The destination rows are interleaved, so each one starts 2*ld doubles after the previous
        // one.
        splitToInterleavedConj(re + s, im ? im + s : nullptr, n, dst + 2 * int64_t(r) * ld);
    }
}

void interleavedToSplit(const double* src, int64_t count, double* re, double* im) {
    for (int64_t k = 0; k < count; ++k) {
        re[k] = src[2 * k];
        if (im) im[k] = src[2 * k + 1];
    }
}

void interleavedToSplitConj(const double* src, int64_t count, double* re, double* im) {
    for (int64_t k = 0; k < count; ++k) {
        re[k] = src[2 * k];
        // Negating the imaginary part gives the conjugate.
        if (im) im[k] = -src[2 * k + 1];
    }
}

void interleavedLdToSplitConj(const double* src, int32_t m, int32_t n, int32_t ld, double* re, double* im) {
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < m; ++i) {
            // The source is interleaved with leading dimension ld; the destination is packed in
            // column order m-by-n.
            const int64_t d = at(i, j, m), s = 2 * at(i, j, ld);
            re[d] = src[s];
            if (im) im[d] = -src[s + 1];
        }
}

void fillIdentity(int32_t n, double* dst) {
    // For n of zero or less, nothing is written.
    if (n <= 0) return;
    std::fill(dst, dst + int64_t(n) * n, 0.0);
    for (int32_t k = 0; k < n; ++k) dst[at(k, k, n)] = 1.0;
}

void fillComplexIdentity(int32_t n, double* dst) {
    if (n <= 0) return;
    std::fill(dst, dst + 2 * int64_t(n) * n, 0.0);
    // Only the real part of each diagonal element is set to 1; the index is doubled for the
    // interleaved layout.
    for (int32_t k = 0; k < n; ++k) dst[2 * at(k, k, n)] = 1.0;
}

void fillDiagonal(const double* d, int32_t m, int32_t n, double* dst) {
    if (m <= 0 || n <= 0) return;
    std::fill(dst, dst + int64_t(m) * n, 0.0);
    // The destination is in row order. For m = 2 and n = 3, d[0] and d[1] go to indices 0 and 4.
    for (int32_t k = 0; k < std::min(m, n); ++k) dst[int64_t(k) * n + k] = d[k];
}

void fillComplexDiagonal(const double* d, int32_t m, int32_t n, double* re, double* im) {
    if (m <= 0 || n <= 0) return;
    std::fill(re, re + int64_t(m) * n, 0.0);
    std::fill(im, im + int64_t(m) * n, 0.0);
    for (int32_t k = 0; k < std::min(m, n); ++k) {
        // d is interleaved, so element k takes d[2k] and d[2k+1].
        re[int64_t(k) * n + k] = d[2 * k];
        im[int64_t(k) * n + k] = d[2 * k + 1];
    }
}

void fillInf(int64_t count, double* dst) {
    if (count > 0) std::fill(dst, dst + count, std::numeric_limits<double>::infinity());
}

void lowerTriangleToRow(const double* src, int32_t n, double* dst) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) dst[int64_t(i) * n + j] = j <= i ? src[at(i, j, n)] : 0.0;
}

void complexLowerTriangleToRow(const double* src, int32_t n, double* re, double* im) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const int64_t d = int64_t(i) * n + j, s = 2 * at(i, j, n);
            re[d] = j <= i ? src[s] : 0.0;
            im[d] = j <= i ? src[s + 1] : 0.0;
        }
}

void permutedLowerToRow(const double* src, int32_t n, const int32_t* p, double* dst) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) dst[int64_t(p[i]) * n + j] = j <= i ? src[at(i, j, n)] : 0.0;
}

void complexPermutedLowerToRow(const double* src, int32_t n, const int32_t* p, double* re, double* im) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const int64_t d = int64_t(p[i]) * n + j, s = 2 * at(i, j, n);
            re[d] = j <= i ? src[s] : 0.0;
            im[d] = j <= i ? src[s + 1] : 0.0;
        }
}

void upperTriangleToRow(const double* src, int32_t n, double* dst) { upperTriangleLdToRow(src, n, n, n, dst); }

void upperTriangleLdToRow(const double* src, int32_t m, int32_t n, int32_t ld, double* dst) {
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) dst[int64_t(i) * n + j] = j >= i ? src[at(i, j, ld)] : 0.0;
}

void complexUpperTriangleToRow(const double* src, int32_t n, double* re, double* im) {
    complexUpperTriangleLdToRow(src, n, n, n, re, im);
}

void complexUpperTriangleLdToRow(const double* src, int32_t m, int32_t n, int32_t ld, double* re, double* im) {
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const int64_t d = int64_t(i) * n + j, s = 2 * at(i, j, ld);
            re[d] = j >= i ? src[s] : 0.0;
            im[d] = j >= i ? src[s + 1] : 0.0;
        }
}

void realEigenvectorsToComplex(const double* v, const double* wi, int32_t n, double* re, double* im) {
    for (int32_t j = 0; j < n;) {
        // A nonzero wi in the last column has no partner, so that column is taken as a lone real
        // vector.
        const bool pair = wi[j] != 0.0 && j + 1 < n;
        for (int32_t i = 0; i < n; ++i) {
            const int64_t d = int64_t(i) * n + j;
            // In a pair, columns j and j+1 hold the real and imaginary parts: column j becomes v_j
            // + i v_{j+1} and column j+1 becomes v_j - i v_{j+1}.
            re[d] = v[at(i, j, n)];
            im[d] = pair ? v[at(i, j + 1, n)] : 0.0;
            if (pair) {
                re[d + 1] = v[at(i, j, n)];
                im[d + 1] = -v[at(i, j + 1, n)];
            }
        }
        // A pair consumes both columns, so the next column to handle is j + 2.
        j += pair ? 2 : 1;
    }
}

}  // namespace kvx::lapack
