// Arguments of the numerical library's element-wise built-ins: the top n
// values taken as double arrays with prepareElementwise, indexed in
// argument order (0 = the first, deepest argument), and the loop that runs
// a kernel over their elements with cancel polling.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx {

struct ElementwiseArgs {
    static constexpr int32_t kMaxArgs = 4;
    int32_t n = 0;
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int32_t numel = 0;
    double* re[kMaxArgs] = {};
    double* im[kMaxArgs] = {};
    uint8_t nonScalar[kMaxArgs] = {};

    // Takes the top `count` values. Without `convert` a value that is no
    // double array is 47; with it the values are all converted with
    // `double` and taken again (46 for a value that cannot be converted).
    int32_t prepare(EngineContext* ctx, int32_t count, bool convert);
    // Element k of argument `arg` (a one-element argument serves every k).
    double at(int32_t arg, int64_t k) const { return re[arg][nonScalar[arg] ? k : 0]; }
    // The argument whose array receives in-place results: the first
    // non-scalar one, else the first.
    int32_t target() const;
};

// Pushes `count` new double arrays of the arguments' shape; out[0] is the
// first output (left on top), out[count - 1] the deepest.
int32_t pushOutputs(EngineContext* ctx, const ElementwiseArgs& args, int32_t count, double** out);

// Leaves only the argument `arg` of the top n values on the stack, made real.
int32_t keepArgument(EngineContext* ctx, int32_t n, int32_t arg);

// Runs fn(k) (a status) for k in [0, numel), stopping at the first failure;
// long loops poll for a cancel request (then 501).
template <typename Fn>
int32_t forEachElement(EngineContext* ctx, int64_t numel, Fn fn) {
    return withKernelCancel(ctx, [&]() -> int32_t {
        int32_t status = kOk;
        const bool whole = forEachChunk(numel, [&](int64_t first, int64_t count) {
            for (int64_t k = first; k < first + count && status == kOk; ++k) status = fn(k);
        });
        if (status != kOk) return status;
        return whole ? kOk : kHalted;
    });
}

// Replaces every element of the top double array by fn(element) in place
// (47 for any other value) and makes the result real.
template <typename Fn>
int32_t mapTopInPlace(EngineContext* ctx, Fn fn) {
    int32_t ndims = 0, dims[kMaxDims], numel = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im) != kOk) return kWrongType47;
    const int32_t st = forEachElement(ctx, numel, [&](int64_t k) {
        re[k] = fn(re[k]);
        return kOk;
    });
    if (st != kOk) return st;
    return real(ctx);
}

// The status of a kernel's convergence flag.
inline int32_t converged(bool ok) { return ok ? kOk : kNoConvergence; }

}  // namespace kvx
