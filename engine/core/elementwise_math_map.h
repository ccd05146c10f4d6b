// In-place maps of a scalar function over the double array on top of the
// value stack, shared by the element-wise math and degree built-ins.
#pragma once
#include <cstdint>

#include "engine/core/elementwise_math_kernels.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx::math {

struct DoubleArg {
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
};

// The top value as a double array; anything else is refused with 47 so that
// an object's method can take over.
inline int32_t readTopDouble(EngineContext* ctx, DoubleArg* a) {
    if (getDoubleArray(ctx, 0, &a->ndims, a->dims, &a->numel, &a->re, &a->im) != kOk) return kWrongType47;
    return kOk;
}

// Applies realFn (bool(double x, double* re, double* im): true when the
// result is complex) or cxFn (Cx(Cx)) to every element of the top value.
// The first real element whose result is complex makes the array complex.
template <class RealFn, class CxFn>
int32_t mapTop(EngineContext* ctx, RealFn realFn, CxFn cxFn) {
    DoubleArg a;
    if (int32_t st = readTopDouble(ctx, &a)) return st;
    double* re = a.re;
    double* im = a.im;
    const int32_t n = a.numel;
    // Large arrays stay cancellable: the work is counted chunk by chunk.
    KernelCancelScope scope(ctx);
    auto stop = [&](int32_t i) { return (i & (kKernelChunk - 1)) == kKernelChunk - 1 && kernelWork(kKernelChunk); };
    if (im) {
        for (int32_t i = 0; i < n; ++i) {
            if (stop(i)) return scope.status();
            const Cx r = cxFn(Cx{re[i], im[i]});
            re[i] = r.re;
            im[i] = r.im;
        }
        return kOk;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (stop(i)) return scope.status();
        double r = 0;
        double m = 0;
        if (!realFn(re[i], &r, &m)) {
            re[i] = r;
            continue;
        }
        if (!im) {
            void* p = nullptr;
            if (int32_t st = makeTopComplex(ctx, &p)) return st;
            if (int32_t st = readTopDouble(ctx, &a)) return st;
            re = a.re;
            im = a.im;
        }
        re[i] = r;
        im[i] = m;
    }
    return kOk;
}

// A function whose real results are always real.
template <class RealFn, class CxFn>
int32_t mapTopReal(EngineContext* ctx, RealFn realFn, CxFn cxFn) {
    return mapTop(
        ctx,
        [&](double x, double* re, double*) {
            *re = realFn(x);
            return false;
        },
        cxFn);
}

}  // namespace kvx::math
