// What the lapack group's tests share: seeded random matrices, residual
// checks, one-output runs, and runs with an exact amount of free data stack.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lib/linalg/lapack_bridge.h"
#include "linalg/stack_values.h"

namespace kvx::testing {

inline V random(std::mt19937* gen, int m, int n, bool complex) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> re(size_t(m) * n), im(size_t(m) * n);
    for (double& x : re) x = u(*gen);
    for (double& x : im) x = u(*gen);
    V v = M(m, n, re);
    return complex ? Cx(v, im) : v;
}

inline V minus(const V& a, const V& b) {
    V c = a.isComplex || !b.isComplex ? a : complexOf(a);
    if (b.isComplex && !c.isComplex) c = complexOf(c);
    for (size_t k = 0; k < c.re.size(); ++k) {
        c.re[k] -= b.re[k];
        if (c.isComplex) c.im[k] -= b.isComplex ? b.im[k] : 0.0;
    }
    return c;
}

inline double maxAbs(const V& a) {
    double s = 0;
    for (size_t k = 0; k < a.re.size(); ++k) s = std::max(s, std::hypot(a.re[k], a.isComplex ? a.im[k] : 0.0));
    return s;
}

// |got| small relative to scale.
inline ::testing::AssertionResult small(const V& got, double scale, double tol) {
    if (maxAbs(got) <= tol * std::max(scale, 1.0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "residual " << maxAbs(got) << " over " << tol * scale;
}

inline V one(EngineContext* ctx, const AnyBuiltin& f, const std::vector<V>& args, int32_t* status = nullptr) {
    std::vector<V> out;
    const int32_t st = runBuiltin(ctx, f, args, 1, &out);
    if (status) *status = st;
    EXPECT_EQ(st, kOk);
    return out.empty() ? V{} : out[0];
}

// Q' Q = I for the columns of q.
inline ::testing::AssertionResult orthonormal(const V& q) {
    return small(minus(product(adjoint(q), q), eye(q.dims[1])), 1, 1e-13);
}

// The largest magnitude below the diagonal (band 0) or the subdiagonal (band 1).
inline double belowBand(const V& t, int band) {
    const int m = t.dims[0], n = t.dims[1];
    double s = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j + band < i && j < n; ++j)
            s = std::max(s, std::hypot(t.re[size_t(i * n + j)], t.isComplex ? t.im[size_t(i * n + j)] : 0.0));
    return s;
}

inline std::vector<V> run(EngineContext* ctx, const AnyBuiltin& f, const std::vector<V>& args, int32_t nargout) {
    std::vector<V> out;
    EXPECT_EQ(runBuiltin(ctx, f, args, nargout, &out), kOk);
    EXPECT_EQ(out.size(), size_t(nargout));
    return out;
}

// Runs f on args with exactly `freeCells` cells of free data stack left
// above the arguments; the stacks are restored afterwards.
struct Trial {
    int32_t status = 0;
    std::vector<V> out;      // on success, first output first
    std::vector<V> left;     // on failure, the values on top, deepest first
    bool handlerReached = false;
};

inline Trial runWithFree(EngineContext* ctx, const AnyBuiltin& f, const std::vector<V>& args, int32_t nargout,
                         int64_t freeCells) {
    const int32_t base = ctx->descTop, baseData = ctx->dataTop;
    Trial t;
    for (const V& a : args) pushV(ctx, a);
    const int64_t argCells = ctx->dataTop - baseData;
    ctx->descTop = base;
    ctx->dataTop = baseData;
    const int64_t filler = int64_t(ctx->dataCapacity) - baseData - argCells - freeCells;
    if (filler < 1) {
        t.status = -1;
        return t;
    }
    double* re = nullptr;
    EXPECT_EQ(pushMatrix(ctx, 1, int32_t(filler), &re, nullptr), kOk);
    for (const V& a : args) pushV(ctx, a);
    const int32_t depthBefore = ctx->descTop;
    t.status = f(ctx, int32_t(args.size()), nargout);
    t.handlerReached = lapack::errorHandlerReached(nullptr, nullptr);
    const int32_t left = (ctx->descTop - depthBefore) / 3 + int32_t(args.size());
    if (t.status == kOk)
        for (int32_t d = 0; d < left; ++d) t.out.push_back(readV(ctx, d));
    else
        for (int32_t d = int32_t(args.size()) - 1; d >= 0; --d) t.left.push_back(readV(ctx, d));
    ctx->descTop = base;
    ctx->dataTop = baseData;
    return t;
}

struct WorkspaceCase {
    const char* what;
    AnyBuiltin f;
    std::vector<V> args;
    int32_t nargout;
};

// A free area of exactly the least size that runs gives the same outputs
// as a large one; one cell less gives 3 with the arguments unchanged, and
// LAPACK's error handler is never reached.
inline void checkFreeAreaMinimum(EngineContext* ctx, const WorkspaceCase& c) {
    const int64_t all = int64_t(ctx->dataCapacity) / 2;
    const Trial full = runWithFree(ctx, c.f, c.args, c.nargout, all);
    ASSERT_EQ(full.status, kOk) << c.what;
    int64_t lo = 0, hi = all;  // lo fails, hi runs
    while (hi - lo > 1) {
        const int64_t mid = (lo + hi) / 2;
        (runWithFree(ctx, c.f, c.args, c.nargout, mid).status == kOk ? hi : lo) = mid;
    }
    const Trial least = runWithFree(ctx, c.f, c.args, c.nargout, hi);
    ASSERT_EQ(least.status, kOk) << c.what;
    EXPECT_FALSE(least.handlerReached) << c.what;
    ASSERT_EQ(least.out.size(), full.out.size()) << c.what;
    for (size_t k = 0; k < full.out.size(); ++k) EXPECT_TRUE(closeTo(least.out[k], full.out[k], 1e-13)) << c.what;
    const Trial below = runWithFree(ctx, c.f, c.args, c.nargout, hi - 1);
    EXPECT_EQ(below.status, kDataOverflow) << c.what;
    EXPECT_FALSE(below.handlerReached) << c.what;
    ASSERT_EQ(below.left.size(), c.args.size()) << c.what;
    for (size_t k = 0; k < c.args.size(); ++k) EXPECT_TRUE(sameValue(below.left[k], c.args[k])) << c.what;
}

}  // namespace kvx::testing
