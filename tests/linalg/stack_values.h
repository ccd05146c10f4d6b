// Running matrix built-ins on a real context and comparing their outputs
// with a relative tolerance.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/operator_test_support.h"

namespace kvx::testing {

using AnyBuiltin = std::function<int32_t(EngineContext*, int32_t, int32_t)>;

inline AnyBuiltin table(int32_t (*f)(EngineContext*, int32_t, int32_t, intptr_t), intptr_t data = 0) {
    return [f, data](EngineContext* c, int32_t in, int32_t out) { return f(c, in, out, data); };
}

// Pushes the arguments and runs f; on success `outputs` receives the values
// left on the stack, first output (the top) first. Restores the stacks.
// A spare of 0 or more leaves f only that many free data cells.
inline int32_t runBuiltin(EngineContext* ctx, const AnyBuiltin& f, const std::vector<V>& args, int32_t nargout,
                          std::vector<V>* outputs, int32_t spare = -1) {
    const int32_t base = ctx->descTop, baseData = ctx->dataTop, capacity = ctx->dataCapacity;
    for (const V& a : args) EXPECT_EQ(pushV(ctx, a), kOk) << a;
    if (spare >= 0) ctx->dataCapacity = ctx->dataTop + spare;
    const int32_t st = f(ctx, int32_t(args.size()), nargout);
    ctx->dataCapacity = capacity;
    if (st == kOk && outputs) {
        outputs->clear();
        const int32_t left = (ctx->descTop - base) / 3;
        for (int32_t d = 0; d < left; ++d) outputs->push_back(readV(ctx, d));
    }
    ctx->descTop = base;
    ctx->dataTop = baseData;
    return st;
}

// Same class, dims and complexity; elements equal within tol relative to the
// largest magnitude of want (absolute for an all-zero want).
inline ::testing::AssertionResult closeTo(const V& got, const V& want, double tol = 1e-12) {
    if (got.cls != want.cls || got.dims != want.dims || got.isComplex != want.isComplex ||
        got.re.size() != want.re.size())
        return ::testing::AssertionFailure() << "got " << got << ", wanted " << want;
    double scale = 0.0;
    for (size_t i = 0; i < want.re.size(); ++i)
        scale = std::max(scale, std::hypot(want.re[i], want.isComplex ? want.im[i] : 0.0));
    if (scale == 0.0) scale = 1.0;
    for (size_t i = 0; i < want.re.size(); ++i) {
        double d = std::hypot(got.re[i] - want.re[i], want.isComplex ? got.im[i] - want.im[i] : 0.0);
        if (std::isnan(want.re[i]) != std::isnan(got.re[i]) || d > tol * scale)
            return ::testing::AssertionFailure() << "got " << got << ", wanted " << want;
    }
    return ::testing::AssertionSuccess();
}

// Runs f and expects exactly one output close to want.
inline ::testing::AssertionResult givesClose(EngineContext* ctx, const AnyBuiltin& f, const std::vector<V>& args,
                                             const V& want, double tol = 1e-12) {
    std::vector<V> out;
    const int32_t st = runBuiltin(ctx, f, args, 1, &out);
    if (st != kOk) return ::testing::AssertionFailure() << "status " << st << ", wanted " << want;
    if (out.size() != 1) return ::testing::AssertionFailure() << out.size() << " values left";
    return closeTo(out[0], want, tol);
}

inline ::testing::AssertionResult failsWithCode(EngineContext* ctx, const AnyBuiltin& f, const std::vector<V>& args,
                                                int32_t code, int32_t nargout = 1) {
    const int32_t st = runBuiltin(ctx, f, args, nargout, nullptr);
    if (st != code) return ::testing::AssertionFailure() << "status " << st << ", wanted " << code;
    return ::testing::AssertionSuccess();
}

// Matrix helpers on V values (double, possibly complex).
inline V product(const V& a, const V& b) {
    const int r = a.dims[0], n = a.dims[1], s = b.dims[1];
    V c = M(r, s, std::vector<double>(size_t(r) * s, 0.0));
    const bool cx = a.isComplex || b.isComplex;
    if (cx) c = Cx(c, std::vector<double>(size_t(r) * s, 0.0));
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < s; ++j)
            for (int k = 0; k < n; ++k) {
                double ar = a.re[i * n + k], ai = a.isComplex ? a.im[i * n + k] : 0.0;
                double br = b.re[k * s + j], bi = b.isComplex ? b.im[k * s + j] : 0.0;
                c.re[i * s + j] += ar * br - ai * bi;
                if (cx) c.im[i * s + j] += ar * bi + ai * br;
            }
    return c;
}

inline V adjoint(const V& a) {
    const int r = a.dims[0], s = a.dims[1];
    V t = M(s, r, std::vector<double>(size_t(r) * s));
    if (a.isComplex) t = Cx(t, std::vector<double>(size_t(r) * s));
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < s; ++j) {
            t.re[j * r + i] = a.re[i * s + j];
            if (a.isComplex) t.im[j * r + i] = -a.im[i * s + j];
        }
    return t;
}

inline V complexOf(V v) {
    if (!v.isComplex) v = Cx(v, std::vector<double>(v.re.size(), 0.0));
    return v;
}

inline V eye(int n) {
    std::vector<double> e(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) e[i * n + i] = 1.0;
    return M(n, n, e);
}

}  // namespace kvx::testing
