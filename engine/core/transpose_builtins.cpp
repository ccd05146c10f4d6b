// transpose and ctranspose: the kernel for 2-D values, permute otherwise.
#include "engine/core/transpose_builtins.h"

#include "engine/context/status.h"
#include "engine/core/negate_transpose.h"
#include "engine/core/reshape.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx::core {
namespace {

// Exchanges the first two dimensions of the value on top by permute(x, [2 1]).
int32_t transposeByPermutation(EngineContext* ctx) {
    const int32_t descTop = ctx->descTop;
    double* order = nullptr;
    if (int32_t st = pushMatrix(ctx, 1, 2, &order, nullptr)) return st;
    order[0] = 2;
    order[1] = 1;
    const int32_t st = permuteValue(ctx, 0);
    // A refused value keeps its place: take the order back off if it is still there.
    if (st != kOk && ctx->descTop > descTop) popValue(ctx);
    return st;
}

}  // namespace

int32_t transpose(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 1) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, 1, nullptr)) return st;
    const int32_t st = transposeMatrix(ctx);
    // More than two dims (25) or no array (46): permute; room failures stand.
    if (st == kNonMatrix || st == kWrongType) return transposeByPermutation(ctx);
    return st;
}

int32_t ctranspose(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (int32_t st = transpose(ctx, nargin, nargout)) return st;
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (isPlainMatrixFlags(d->flags) || (isBlockFlags(d->flags) && d->third == kBlockTypedArray))
        return conj(ctx, 1, 1);
    return kOk;
}

}  // namespace kvx::core
