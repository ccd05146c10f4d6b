// lyap, dlyap, care, dare and linprog on random problems (residuals of the
// equations they solve) and with the data stack nearly full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lib/linalg/linalg_builtins.h"
#include "linalg/stack_values.h"

namespace kvx::testing {
namespace {

// Each builtin is bound through table; care and dare share builtinRiccati and differ only in the
// character passed as its data argument.
const AnyBuiltin lyap = table(builtinLyap);
const AnyBuiltin dlyap = table(builtinDlyap);
const AnyBuiltin care = table(builtinRiccati, 'c');
const AnyBuiltin dare = table(builtinRiccati, 'd');
const AnyBuiltin linprog = table(builtinLinprog);

class MatrixEquations : public OperatorTest {};

struct Random {
    uint64_t state;
    // A 64-bit step wrapping mod 2^64; the top 53 bits times 2^-52 lie in [0, 2), so subtracting 1
    // gives [-1, 1).
    double next() {  // uniform in [-1, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * 0x1.0p-52 - 1.0;
    }
    V matrix(int rows, int cols, double shift = 0) {
        V v = M(rows, cols, std::vector<double>(size_t(rows) * cols));
        for (auto& e : v.re) e = next();
        // shift is added to the leading diagonal only; a negative shift makes the matrix
        // diagonally dominant.
        for (int i = 0; i < std::min(rows, cols); ++i) v.re[size_t(i) * cols + i] += shift;
        return v;
    }
};

V plus(V a, const V& b, double f = 1) {
    for (size_t i = 0; i < a.re.size(); ++i) a.re[i] += f * b.re[i];
    return a;
}
// Values here are real, so the adjoint is a plain transpose.
V transpose(const V& a) { return adjoint(a); }
V scaled(V a, double f) {
    for (auto& e : a.re) e *= f;
    return a;
}
double maxAbs(const V& a) {
    double m = 0;
    for (double e : a.re) m = std::max(m, std::fabs(e));
    return m;
}
V symmetricPositive(Random& r, int n) {  // M M' + I
    const V m = r.matrix(n, n);
    return plus(product(m, transpose(m)), eye(n));
}

TEST_F(MatrixEquations, ResidualsOfRandomProblemsAreSmall) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        Random rnd{seed * 7919};
        // Sizes vary by seed: seed 1 gives n = 2, m = 2, k = 6, and seed 7 gives n = 8, m = 2, k =
        // 1.
        const int n = 1 + int(seed % 10), m = 1 + int(seed % 3), k = 1 + int((seed * 5) % 7);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " n " << n << " m " << m);
        // Each diagonal entry lies below 1 - n, and the off-diagonal row sum is below n - 1, so by
        // Gershgorin every eigenvalue has negative real part.
        const V a = rnd.matrix(n, n, -double(n));  // stable: diagonal dominance
        const V c = symmetricPositive(rnd, n);
        std::vector<V> out;
        // A X + X A' + C = 0.
        ASSERT_EQ(runBuiltin(ctx, lyap, {a, c}, 1, &out), kOk);
        V x = out[0];
        // The tolerance grows with the size of the solution and with n, so larger problems get a
        // looser bound.
        EXPECT_LE(maxAbs(plus(plus(product(a, x), product(x, transpose(a))), c)), 1e-9 * (1 + maxAbs(x)) * n);
        // Sylvester with a k-by-k right matrix whose eigenvalues are complex.
        const V b = plus(rnd.matrix(k, k, -double(k)), plus(rnd.matrix(k, k), transpose(rnd.matrix(k, k)), -1), 2);
        const V f = rnd.matrix(n, k);
        ASSERT_EQ(runBuiltin(ctx, lyap, {a, b, f}, 1, &out), kOk);
        x = out[0];
        EXPECT_LE(maxAbs(plus(plus(product(a, x), product(x, b)), f)), 1e-9 * (1 + maxAbs(x)) * (n + k));
        // A X A' - X + C = 0 with the spectral radius of A below 1.
        const V ad = scaled(a, 1.0 / (3.0 * n));
        ASSERT_EQ(runBuiltin(ctx, dlyap, {ad, c}, 1, &out), kOk);
        x = out[0];
        EXPECT_LE(maxAbs(plus(plus(product(product(ad, x), transpose(ad)), x, -1), c)), 1e-9 * (1 + maxAbs(x)) * n);
        // care with and without R and S: A'X + XA - (XB + S) K + Q = 0, R K = B'X + S'.
        const V bb = rnd.matrix(n, m), q = symmetricPositive(rnd, n), rr = symmetricPositive(rnd, m);
        const V s = scaled(rnd.matrix(n, m), 0.1);
        for (int variant = 0; variant < 3; ++variant) {
            std::vector<V> args = {a, bb, q};
            if (variant >= 1) args.push_back(rr);
            if (variant == 2) args.push_back(s);
            ASSERT_EQ(runBuiltin(ctx, care, args, 3, &out), kOk) << variant;
            x = out[0];
            const V l = out[1], gain = out[2];
            // A unit R and a zero S let one residual formula cover all three variants.
            const V rMat = variant >= 1 ? rr : eye(m);
            const V sMat = variant == 2 ? s : M(n, m, std::vector<double>(size_t(n) * m, 0.0));
            // This sums to A'X + XA + Q - (XB + S)K.
            const V res = plus(plus(product(transpose(a), x), product(x, a)),
                               plus(q, product(plus(product(x, bb), sMat), gain), -1));
            const double scale = (1 + maxAbs(x)) * (1 + maxAbs(a) + maxAbs(gain)) * n;
            EXPECT_LE(maxAbs(res), 1e-9 * scale) << variant;
            EXPECT_LE(maxAbs(plus(product(rMat, gain), plus(product(transpose(bb), x), transpose(sMat)), -1)),
                      1e-9 * scale);
            ASSERT_EQ(l.dims, (std::vector<int32_t>{n, 1}));
            // Only the real parts of the n-by-1 second output are checked, and each must be
            // negative.
            for (double e : l.re) EXPECT_LT(e, 0) << variant;
        }
        // dare with and without R: A'XA - X - A'XB K + Q = 0, (R + B'XB) K = B'XA.
        for (int variant = 0; variant < 2; ++variant) {
            std::vector<V> args = {ad, bb, q};
            if (variant == 1) args.push_back(rr);
            ASSERT_EQ(runBuiltin(ctx, dare, args, 3, &out), kOk) << variant;
            x = out[0];
            const V l = out[1], gain = out[2];
            const V rMat = variant == 1 ? rr : eye(m);
            const V xa = product(x, ad);
            // This sums to A'XA - X + Q - A'XB K.
            const V res = plus(plus(product(transpose(ad), xa), x, -1),
                               plus(q, product(product(transpose(ad), product(x, bb)), gain), -1));
            const double scale = (1 + maxAbs(x)) * (1 + maxAbs(gain)) * n;
            EXPECT_LE(maxAbs(res), 1e-9 * scale) << variant;
            const V lhs = product(plus(rMat, product(transpose(bb), product(x, bb))), gain);
            EXPECT_LE(maxAbs(plus(lhs, product(transpose(bb), xa), -1)), 1e-9 * scale);
            for (size_t i = 0; i < l.re.size(); ++i)
                EXPECT_LT(std::hypot(l.re[i], l.isComplex ? l.im[i] : 0.0), 1.0) << variant;
        }
    }
}

TEST_F(MatrixEquations, NearlyFullDataStackGivesErrorThreeOrTheRightValues) {
    Random rnd{42};
    // A permutation of 6 entries: the scratch spans several cells.
    const V a = rnd.matrix(6, 6, -6), b = rnd.matrix(6, 2), q = symmetricPositive(rnd, 6);
    const V r = symmetricPositive(rnd, 2);
    const struct {
        const char* name;
        AnyBuiltin f;
        std::vector<V> args;
        int32_t nargout;
    } cases[] = {
        {"care", care, {a, b, q, r}, 3},
        {"dare", dare, {scaled(a, 0.1), b, q, r}, 3},
        {"linprog", linprog, {Row({-1, -1}), M(2, 2, {1, 2, 3, 1}), Col({-4, 6}), Col({-9, -9})}, 1},
    };
    for (const auto& k : cases) {
        std::vector<V> want, got;
        // The reference run has no capacity limit.
        ASSERT_EQ(runBuiltin(ctx, k.f, k.args, k.nargout, &want), kOk) << k.name;
        bool succeeded = false;
        for (int32_t spare = 0; spare <= 1200; ++spare) {
            // runBuiltin caps the data capacity at spare cells beyond the pushed arguments.
            const int32_t st = runBuiltin(ctx, k.f, k.args, k.nargout, &got, spare);
            if (st != kOk) {
                // A run that is too small must fail with one of the two overflow codes, never with
                // another error or a wrong answer.
                EXPECT_TRUE(st == kDataOverflow || st == kStackOverflow) << k.name << " " << spare << ": " << st;
                continue;
            }
            succeeded = true;
            ASSERT_EQ(got.size(), want.size()) << k.name << " " << spare;
            // A successful run must match the reference exactly, not just within a tolerance.
            for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(sameValue(got[i], want[i])) << k.name << " " << spare;
        }
        // At least one spare value up to 1200 must be large enough.
        EXPECT_TRUE(succeeded) << k.name;
    }
}

}  // namespace
}  // namespace kvx::testing
