/*
 * Implements the ElementwiseArgs methods and two stack helpers for element-wise built-ins. prepare
 * takes the top values through prepareElementwise, which reports them by stack depth, and reverses
 * them into argument order; at, target and pushOutputs then read the shape and pointers it filled,
 * so prepare must come first. keepArgument reduces the arguments on the stack to a single real
 * value.
 */
#include "lib/numerics/elementwise_args.h"

#include "engine/values/moves.h"

namespace kvx {

int32_t ElementwiseArgs::prepare(EngineContext* ctx, int32_t count, bool convert) {
    n = count;
    // Indexed by depth (0 = top), so for n = 3 argument 0 sits at depth 2; the loop below reverses
    // them.
    double* byDepthRe[kMaxArgs] = {};
    double* byDepthIm[kMaxArgs] = {};
    uint8_t byDepthNonScalar[kMaxArgs] = {};
    int32_t st = prepareElementwise(ctx, n, &ndims, dims, &numel, byDepthRe, byDepthIm, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, byDepthNonScalar);
    if (st == kWrongType && convert) {
        // Converts the values with double_, then runs preparation again so the pointers come from
        // the converted values.
        if ((st = double_(ctx, -n, 0, nullptr)) != kOk) return st;
        st = prepareElementwise(ctx, n, &ndims, dims, &numel, byDepthRe, byDepthIm, nullptr, nullptr, nullptr,
                                nullptr, nullptr, byDepthNonScalar);
    }
    // Without conversion, a wrong type is reported as 47.
    if (st == kWrongType && !convert) return kWrongType47;
    if (st != kOk) return st;
    for (int32_t arg = 0; arg < n; ++arg) {
        re[arg] = byDepthRe[n - 1 - arg];
        im[arg] = byDepthIm[n - 1 - arg];
        nonScalar[arg] = byDepthNonScalar[n - 1 - arg];
    }
    return kOk;
}

int32_t ElementwiseArgs::target() const {
    for (int32_t arg = 0; arg < n; ++arg)
        if (nonScalar[arg]) return arg;
    return 0;
}

int32_t pushOutputs(EngineContext* ctx, const ElementwiseArgs& args, int32_t count, double** out) {
    // Pushes the deepest output first, so out[0] ends on top.
    for (int32_t j = count - 1; j >= 0; --j)
        if (int32_t st = pushDoubleArray(ctx, args.ndims, args.dims, &out[j], nullptr)) return st;
    return kOk;
}

int32_t keepArgument(EngineContext* ctx, int32_t n, int32_t arg) {
    const int32_t depth = n - 1 - arg;
    int32_t st = kOk;
    // dropValues keeps only the top value and removes the n - 1 beneath it, so the kept argument
    // must be moved to the top first. The last argument (depth 0) is already there and needs no
    // rotation.
    if (depth > 0 && (st = rotateValues(ctx, depth + 1, 1)) != kOk) return st;
    if ((st = dropValues(ctx, 1, n - 1)) != kOk) return st;
    return real(ctx);
}

}  // namespace kvx
