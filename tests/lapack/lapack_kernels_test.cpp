// The layout kernels: round trips between the engine's row-order split
// matrices and LAPACK's column-order interleaved ones, leading dimensions
// that leave the padding alone, and the fills and triangles.
#include "lib/linalg/lapack_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvx::lapack {
namespace {

// Marks padding slots. A kernel that wrote past the m rows of a column would overwrite it.
constexpr double kSentinel = -777.0;

// Returns from, from + 1, ..., from + n - 1; for example, iota(3, -10) gives -10, -9, -8.
std::vector<double> iota(int n, double from = 1.0) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) v[size_t(k)] = from + k;
    return v;
}

TEST(LapackKernels, RowToColumnAndBackIsTheIdentity) {
    const std::vector<double> a = iota(12);  // 3-by-4, row order
    std::vector<double> col(12), back(12);
    rowMajorToColumn(a.data(), 3, 4, col.data());
    // With 3 rows, column order puts (1, 0) at col[1] and (0, 1) at col[3]. Row order with 4
    // columns has them at a[4] and a[1].
    EXPECT_EQ(col[1], a[4]);  // element (1, 0)
    EXPECT_EQ(col[3], a[1]);  // element (0, 1)
    columnMajorToRow(col.data(), 3, 4, back.data());
    EXPECT_EQ(back, a);
}

TEST(LapackKernels, LeadingDimensionsLeaveThePaddingAlone) {
    const std::vector<double> a = iota(6);  // 2-by-3
    // Leading dimension 5 for 2 rows: rows 2 to 4 of each column are padding and must keep the
    // sentinel.
    std::vector<double> col(5 * 3, kSentinel), back(6), packed(6);
    rowMajorToColumnLd(a.data(), 2, 3, col.data(), 5);
    for (int j = 0; j < 3; ++j)
        for (int i = 2; i < 5; ++i) EXPECT_EQ(col[size_t(i + 5 * j)], kSentinel);
    columnMajorToRowLd(col.data(), 2, 3, 5, back.data());
    EXPECT_EQ(back, a);
    // Dropping the padding must give the same packed column-order array as the direct conversion.
    columnLdToColumn(col.data(), 2, 3, 5, packed.data());
    std::vector<double> want(6);
    rowMajorToColumn(a.data(), 2, 3, want.data());
    EXPECT_EQ(packed, want);

    std::vector<double> runs(3 * 4, kSentinel);
    // The 2 rows of 3 are copied as runs 4 apart, so slots 3 and 7 stay untouched.
    copyRunsStrided(a.data(), 2, 3, runs.data(), 4);
    EXPECT_EQ((std::vector<double>{1, 2, 3, kSentinel, 4, 5, 6, kSentinel}),
              std::vector<double>(runs.begin(), runs.begin() + 8));
}

TEST(LapackKernels, SplitToInterleavedAndBack) {
    const std::vector<double> re = iota(6), im = iota(6, -10.0);
    std::vector<double> z(12), r(6), i(6);
    // Interleaved column order stores (re, im) pairs, so (1, 0) is pair 1 at z[2], which is re[3]
    // in row order.
    splitToInterleavedColumn(re.data(), im.data(), 2, 3, z.data());
    EXPECT_EQ(z[0], re[0]);
    EXPECT_EQ(z[1], im[0]);
    EXPECT_EQ(z[2], re[3]);  // element (1, 0)
    interleavedColumnToSplit(z.data(), 2, 3, r.data(), i.data());
    EXPECT_EQ(r, re);
    EXPECT_EQ(i, im);

    // No imaginary block: zeros in; real parts only out.
    splitToInterleavedColumn(re.data(), nullptr, 2, 3, z.data());
    for (int k = 0; k < 6; ++k) EXPECT_EQ(z[size_t(2 * k + 1)], 0.0);
    std::vector<double> onlyRe(6);
    interleavedColumnToSplit(z.data(), 2, 3, onlyRe.data(), nullptr);
    EXPECT_EQ(onlyRe, re);

    // With 2 rows and leading dimension 4, pairs 2 and 3 of each column are padding; zl[4] is the
    // real part of row 2.
    std::vector<double> zl(2 * 4 * 3, kSentinel), r2(6), i2(6);
    splitToInterleavedColumnLd(re.data(), im.data(), 2, 3, zl.data(), 4);
    EXPECT_EQ(zl[2 * 2], kSentinel);  // padding row 2 of column 0
    interleavedColumnToSplitLd(zl.data(), 2, 3, 4, r2.data(), i2.data());
    EXPECT_EQ(r2, re);
    EXPECT_EQ(i2, im);
}

TEST(LapackKernels, ConjugatingCopies) {
    const std::vector<double> re = {1, 2, 3, 4}, im = {5, -6, 0, 8};
    std::vector<double> z(8), r(4), i(4);
    splitToInterleavedConj(re.data(), im.data(), 4, z.data());
    // Each imaginary part is negated: 0 becomes -0.0, which == still treats as equal to 0.
    EXPECT_EQ(z, (std::vector<double>{1, -5, 2, 6, 3, -0.0, 4, -8}));
    interleavedToSplitConj(z.data(), 4, r.data(), i.data());
    EXPECT_EQ(r, re);
    EXPECT_EQ(i, im);
    splitToInterleaved(re.data(), im.data(), 4, z.data());
    interleavedToSplit(z.data(), 4, r.data(), i.data());
    EXPECT_EQ(i, im);

    // Two runs of two elements, three apart, conjugated; then back from
    // column order with that leading dimension.
    std::vector<double> s(2 * 3 * 2, kSentinel);
    // Two runs of two complex values with leading dimension 3, so pair 2 of the first column, at
    // s[4], stays padding.
    splitToInterleavedConjStrided(re.data(), im.data(), 2, 2, s.data(), 3);
    EXPECT_EQ(s[4], kSentinel);
    std::vector<double> pr(4), pi(4);
    interleavedLdToSplitConj(s.data(), 2, 2, 3, pr.data(), pi.data());
    EXPECT_EQ(pr, re);
    EXPECT_EQ(pi, im);
}

TEST(LapackKernels, FillsAndTriangles) {
    std::vector<double> id(9), zid(18);
    fillIdentity(3, id.data());
    EXPECT_EQ(id, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    fillComplexIdentity(3, zid.data());
    EXPECT_EQ(zid[0], 1.0);
    EXPECT_EQ(zid[8], 1.0);
    EXPECT_EQ(zid[9], 0.0);
    std::vector<double> inf(3);
    fillInf(3, inf.data());
    for (double x : inf) EXPECT_TRUE(std::isinf(x) && x > 0);

    const double d[] = {7, 8};
    std::vector<double> diag(6, kSentinel);
    // The two values land at (0, 0) and (1, 1) of a 2-by-3 result written row by row; the rest is
    // zero.
    fillDiagonal(d, 2, 3, diag.data());
    EXPECT_EQ(diag, (std::vector<double>{7, 0, 0, 0, 8, 0}));

    // Column order 3-by-3 of 1..9: rows (1 4 7; 2 5 8; 3 6 9).
    const std::vector<double> f = iota(9);
    std::vector<double> lower(9), upper(9), permuted(9);
    // Takes the lower triangle of the column-order input and writes it row by row, with zeros
    // above the diagonal.
    lowerTriangleToRow(f.data(), 3, lower.data());
    EXPECT_EQ(lower, (std::vector<double>{1, 0, 0, 2, 5, 0, 3, 6, 9}));
    upperTriangleToRow(f.data(), 3, upper.data());
    EXPECT_EQ(upper, (std::vector<double>{1, 4, 7, 0, 5, 8, 0, 0, 9}));
    const int32_t p[] = {2, 0, 1};
    // Row i of the lower triangle goes to row p[i]: (1 0 0) to row 2, (2 5 0) to row 0, (3 6 9) to
    // row 1.
    permutedLowerToRow(f.data(), 3, p, permuted.data());
    EXPECT_EQ(permuted, (std::vector<double>{2, 5, 0, 3, 6, 9, 1, 0, 0}));

    std::vector<double> zf(18);
    // Each imaginary part is minus its real part, so the complex result must mirror the real one
    // with the sign flipped.
    for (int k = 0; k < 9; ++k) zf[size_t(2 * k)] = f[size_t(k)], zf[size_t(2 * k + 1)] = -f[size_t(k)];
    std::vector<double> re(9), im(9);
    complexPermutedLowerToRow(zf.data(), 3, p, re.data(), im.data());
    EXPECT_EQ(re, permuted);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(im[size_t(k)], -permuted[size_t(k)]);
    // With 2 rows and leading dimension 3, the upper triangle is (1 4 7; 0 5 8).
    complexUpperTriangleLdToRow(zf.data(), 2, 3, 3, re.data(), im.data());
    EXPECT_EQ(std::vector<double>(re.begin(), re.begin() + 6), (std::vector<double>{1, 4, 7, 0, 5, 8}));
}

TEST(LapackKernels, RealEigenvectorsOfAConjugatePair) {
    // Column order: v(:, 0) = (1, 2), v(:, 1) = (3, 4); a pair in columns 0, 1.
    const double v[] = {1, 2, 3, 4}, wi[] = {0.5, -0.5};
    double re[4], im[4];
    realEigenvectorsToComplex(v, wi, 2, re, im);
    EXPECT_EQ((std::vector<double>(re, re + 4)), (std::vector<double>{1, 1, 2, 2}));
    EXPECT_EQ((std::vector<double>(im, im + 4)), (std::vector<double>{3, -3, 4, -4}));
    const double real[] = {0, 0};
    // With every wi zero, each column is its own real vector. Only the order changes to rows, and
    // the imaginary parts are zero.
    realEigenvectorsToComplex(v, real, 2, re, im);
    EXPECT_EQ((std::vector<double>(re, re + 4)), (std::vector<double>{1, 3, 2, 4}));
    EXPECT_EQ((std::vector<double>(im, im + 4)), (std::vector<double>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace kvx::lapack
