// Calls of function arguments: the scheduling service, apply and fevalx.
#include "engine/core/functional.h"

#include <cstring>

#include "engine/context/status.h"
#include "engine/core/reshape_arrays.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/exec_errors.h"
#include "engine/vm/frames.h"

namespace kvx {

namespace {

// Function names longer than this many bytes are reported as kFunNotFound, never cut short.
constexpr int32_t kMaxFunctionName = 32;

// The library of the innermost frame that has one (0 when none does).
int32_t innermostLibrary(EngineContext* ctx) {
    // Walks outward from ctx->frameIndex through previousFrameIndex. A library counts only when it
    // lies strictly between 0 and ctx->entryCount, so frames with an out-of-range library are
    // skipped.
    for (int32_t index = ctx->frameIndex; index >= 0; index = previousFrameIndex(ctx, index)) {
        const int32_t library = frameAt(ctx, index)->library;
        if (library > 0 && library < ctx->entryCount) return library;
    }
    return 0;
}

void markForReentry(EngineContext* ctx) {
    // Does nothing when currentFrame gives no frame.
    if (CallFrame* frame = currentFrame(ctx)) frame->reentry = 1;
}

bool isFunctionArgument(const ValueDescriptor* d) {
    return isBlockFlags(d->flags) &&
           (d->third == kBlockCharArray || d->third == kBlockInlineFunction || d->third == kBlockFunctionReference);
}

}  // namespace

// Calls the function argument at depth with the nargin values above it as inputs. It handles three
// kinds: an inline function, a function reference, or a char array holding a name.
int32_t scheduleFunctionArgCall(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                                uint8_t reentryFlag) {
    if (pollUserBreak(ctx)) return kHalted;
    // The function must lie at or beneath the inputs (depth >= nargin), and the frame must hold at
    // least depth + 1 values.
    if (nargin < 0 || depth < nargin || !frameHoldsValues(ctx, depth + 1)) return kBadContext;
    const int32_t library = innermostLibrary(ctx);
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (isBlockFlags(d->flags) && d->third == kBlockInlineFunction) {
        // A copy goes beneath the inputs; the frame takes it along.
        int32_t status = duplicateValues(ctx, depth, 1);
        // With the function at depth 2 and two inputs, [f, a, b] becomes [f, a, b, f'] after the
        // duplicate. Rotating the top 3 by 2 then gives [f, f', a, b], leaving the copy at depth
        // nargin, directly beneath the inputs.
        if (status == kOk && nargin > 0) status = rotateValues(ctx, nargin + 1, nargin);
        if (status != kOk) return status;
        status = callInlineFunctionValue(ctx, nargin, library, nargout, true, true);
        // On failure the copy is removed only if the value at depth nargin is still an inline
        // function.
        if (status != kOk) {
            const ValueDescriptor* copy = descriptorAt(ctx, nargin);
            if (isBlockFlags(copy->flags) && copy->third == kBlockInlineFunction) dropValues(ctx, nargin, 1);
        }
        return status;
    }
    if (isBlockFlags(d->flags) && d->third == kBlockFunctionReference) {
        const auto* bytes = reinterpret_cast<const char*>(valueData(ctx, depth));
        int16_t length = 0, owner = 0;
        std::memcpy(&length, bytes, 2);
        std::memcpy(&owner, bytes + 2, 2);
        // The 4 header bytes plus the name must fit in the block's size * 8 bytes. For example, a
        // block of size 2 (16 bytes) allows names of at most 12 bytes. A zero or negative length
        // is a wrong type.
        if (length <= 0 || 4 + int64_t{length} > int64_t{d->size} * 8) return kWrongType;
        char name[kMaxFunctionName + 1] = {};
        if (length > kMaxFunctionName) return kFunNotFound;
        std::memcpy(name, bytes + 4, static_cast<size_t>(length));
        // A reference resolves in its own stored library, not the innermost one. The reentry mark
        // is set only when the caller asks for it.
        const int32_t status = callFunctionByName(ctx, name, length, owner, nargin, nargout, false, false, true);
        if (status == kOk && reentryFlag) markForReentry(ctx);
        return status;
    }
    char name[kMaxFunctionName + 2] = {};
    int32_t length = 0;
    const int32_t copied = copyStringArgument(ctx, depth, name, sizeof name, &length);
    // Both a copy that reports kObjTooLarge and a copied name over the limit become kFunNotFound.
    // Other copy errors are passed through unchanged.
    if (copied == kObjTooLarge || (copied == kOk && length > kMaxFunctionName))
        return kFunNotFound;
    if (copied != kOk) return copied;
    if (length == 0) return kNullName;
    // A name given as text resolves in the innermost frame's library. Unlike a reference, it marks
    // the frame for reentry on every success, whatever reentryFlag says.
    const int32_t status = callFunctionByName(ctx, name, length, library, nargin, nargout, false, false, true);
    if (status == kOk) markForReentry(ctx);
    return status;
}

// --- apply ----------------------------------------------------------------------

namespace {

// An explicit output count must lie in 0..65536; a declared count is capped at 256.
constexpr int32_t kMaxApplyOutputs = 65536;
constexpr int32_t kMaxDeclaredOutputs = 256;

// Pushes a named-argument key and value for every field of the struct at
// depth 0 and removes the struct; *pushed receives the number of values.
int32_t spreadNamedArguments(EngineContext* ctx, int32_t* pushed) {
    int32_t fields = 0;
    ElementRecord* first = nullptr;
    int32_t status = getContainerElements(ctx, 0, &fields, &first);
    if (status != kOk) return status;
    for (int32_t f = 0; f < fields; ++f) {
        // The struct lies beneath the 2f values pushed so far; the stacks
        // may have moved, so its records are found again each time.
        getContainerElements(ctx, 2 * f, &fields, &first);
        const ElementRecord* r = first;
        // Steps along the record chain to the f-th field.
        for (int32_t k = 0; k < f; ++k) r = r->next();
        status = pushKey(ctx, r->nameId);
        if (status != kOk) return status;
        getContainerElements(ctx, 2 * f + 1, &fields, &first);
        r = first;
        for (int32_t k = 0; k < f; ++k) r = r->next();
        status = pushValueFromRecord(ctx, r);
        if (status != kOk) return status;
    }
    *pushed = 2 * fields;
    return dropValues(ctx, 2 * fields, 1);
}

// The number of outputs to ask for: what the function declares (fixed
// outputs, at most 256), one when that is none and apply's result is wanted.
int32_t declaredOutputs(EngineContext* ctx, int32_t inputs, int32_t nargout) {
    int32_t dispatchClass = 0;
    // Scans from the deepest input (the first argument) upward. It stops at the first container
    // whose kind lies outside the built-in range; that kind becomes the dispatch class for the
    // arity lookup.
    for (int32_t depth = inputs - 1; depth >= 0 && dispatchClass == 0; --depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        if (isContainerFlags(d->flags) && (d->third < 0 || d->third > kContainerSequence)) dispatchClass = d->third;
    }
    int32_t maxOut = 0, maxIn = 0;
    int32_t count = 0;
    if (getFunctionArity(&maxOut, inputs, ctx, dispatchClass, innermostLibrary(ctx), &maxIn) == kOk)
        count = maxOut >= 0 ? maxOut : -maxOut - 1;  // varargout and unlimited: the fixed outputs
    if (count > kMaxDeclaredOutputs) count = kMaxDeclaredOutputs;
    if (count == 0 && nargout == 1) count = 1;
    return count;
}

int32_t finishApply(EngineContext* ctx, int32_t results) {
    int32_t status = kOk;
    if (results == 0) {
        status = pushEmptyList(ctx);
    } else {
        // The outputs are reversed so that the packed list holds the first output first. The
        // function argument beneath the result is then dropped from depth 1.
        if (results > 1) status = reverseValues(ctx, results);  // the first output first
        if (status == kOk) status = packValues(ctx, results, 0, nullptr, 0);
    }
    if (status != kOk) return status;
    return dropValues(ctx, 1, 1);  // the function argument
}

}  // namespace

int32_t builtinApply(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // A negative nargin is the return from the scheduled call, with ~nargin results on top.
    if (nargin < 0) return finishApply(ctx, ~nargin);
    if (nargin < 2 || nargin > 4) return kIncorrectNargin;
    // The arguments are ordered f, args, then an optional count, then an optional struct of named
    // arguments. args always sits at depth nargin - 2.
    const ValueDescriptor* args = descriptorAt(ctx, nargin - 2);
    if (!isContainerFlags(args->flags) || (args->third != kContainerList && args->third != kContainerCell))
        return kWrongType47;
    const ValueDescriptor* last = descriptorAt(ctx, 0);
    const bool named = nargin >= 3 && isContainerFlags(last->flags) && last->third == kContainerStruct;
    if (nargin == 4 && !named) return kWrongType47;
    int32_t status = kOk;
    // [f, args, count, struct] becomes [f, args, struct, count], so the count can be read and
    // popped from the top.
    if (named && nargin == 4) status = rotateValues(ctx, 2, 1);  // the struct beside args, the count on top
    if (status != kOk) return status;
    int32_t count = -1;
    // A count argument is present when three arguments remain once the struct is left out.
    if (nargin - (named ? 1 : 0) == 3) {
        int32_t value = 0;
        status = getIntegerScalar(ctx, 0, 0, &value);
        if (status != kOk) return status;
        if (value < 0 || value > kMaxApplyOutputs) return kOutOfRangeArg;
        count = value;
        popValue(ctx);
    }
    // args replaced by its elements, then the named arguments above them.
    if (named) status = rotateValues(ctx, 2, 1);  // args on top
    int32_t inputs = 0;
    if (status == kOk) status = expandList(ctx, &inputs);
    if (status == kOk && named) {
        status = rotateValues(ctx, inputs + 1, 1);  // the struct on top again
        int32_t pairs = 0;
        if (status == kOk) status = spreadNamedArguments(ctx, &pairs);
        inputs += pairs;
    }
    if (status != kOk) return status;
    if (count < 0) count = declaredOutputs(ctx, inputs, nargout);
    // On an input or output count mismatch the call is retried with one output fewer, down to
    // zero. An explicit count of 3 tries 3, 2, 1 and then 0; any other status ends the loop.
    for (;;) {
        status = scheduleFunctionArgCall(ctx, inputs, inputs, count, 1);
        if ((status != kIncorrectNargin && status != kIncorrectNargout) || count == 0) return status;
        --count;
    }
}

// --- fevalx ---------------------------------------------------------------------

namespace {

constexpr int32_t kMaxFevalxDims = 16;

// Replaces the array at depth by its expansion to the common dims.
int32_t expandToCommonSize(EngineContext* ctx, int32_t depth, int32_t nd, const int32_t* common) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (isContainerFlags(d->flags)) return kWrongType;
    ArrayData a;
    if (readArrayData(ctx, depth, &a) != kOk) return kWrongType;
    // Containers and single-code typed arrays cannot be expanded and are rejected as wrong type.
    if (a.subtype == kBlockTypedArray && isSingleCode(a.code)) return kWrongType;
    ArrayData out;
    int32_t status = pushArrayLike(ctx, a, nd, common, a.isComplex, &out);
    if (status != kOk) return status;
    readArrayData(ctx, depth + 1, &a);  // the push may have moved the stacks
    int32_t srcDims[kMaxDims];
    // Source dims past its own ndims count as 1, matching the common rank nd.
    for (int32_t k = 0; k < nd; ++k) srcDims[k] = k < a.ndims ? a.dims[k] : 1;
    int64_t strides[kMaxDims];
    storageStrides(nd, srcDims, strides);
    int32_t period[kMaxDims];
    // The period flags the source dims of extent 1, which are the ones stretched to the common
    // extent.
    for (int32_t k = 0; k < nd; ++k) period[k] = srcDims[k] == 1 ? 1 : 0;
    gatherStrided(a.re, out.re, a.elementBytes, nd, common, strides, period);
    if (a.isComplex) gatherStrided(a.im, out.im, a.elementBytes, nd, common, strides, period);
    // The expansion takes the place of the original: the values above the
    // original move over the new array, then the original goes.
    if (depth > 0) status = rotateValues(ctx, depth + 1, depth);
    if (status != kOk) return status;
    return dropValues(ctx, depth + 1, 1);
}

}  // namespace

int32_t builtinFevalx(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // On return from the call, the function argument beneath the results is dropped. A void is
    // pushed when there are no results and nargout is negative.
    if (nargin < 0) {
        const int32_t results = ~nargin;
        int32_t status = dropValues(ctx, results, 1);
        if (status == kOk && results == 0 && nargout < 0) status = pushVoid(ctx);
        return status;
    }
    // Takes one function and one to five arrays, with the function at depth n beneath all of them.
    if (nargin < 2 || nargin > 6) return kIncorrectNargin;
    const int32_t n = nargin - 1;
    if (!isFunctionArgument(descriptorAt(ctx, n))) return kWrongType47;
    int32_t nd = 2;
    int32_t common[kMaxDims];
    for (int32_t k = 0; k < kMaxDims; ++k) common[k] = 1;
    bool first = true;
    for (int32_t depth = n - 1; depth >= 0; --depth) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        const int32_t status = getDimensions(ctx, depth, &ndims, dims, &numel);
        if (status != kOk) return status;
        if (ndims > kMaxFevalxDims) return kOutOfRangeArg;
        // A scalar (0 dims) is treated as 1x1, and a 1-dim array of length m as a 1xm row.
        if (ndims < 2) {
            dims[1] = ndims == 1 ? dims[0] : 1;
            dims[0] = 1;
            ndims = 2;
        }
        for (int32_t k = 0; k < ndims; ++k) {
            // A dim is adopted when it comes from the first array, lies beyond the current rank,
            // or meets a common extent of 1. Otherwise it must be 1 or equal to the common extent.
            // For example, 3x1 and 1x4 give a common size of 3x4, while 3x2 and 4x2 give
            // kIncompSize.
            if (first || k >= nd || common[k] == 1) {
                common[k] = dims[k];
            } else if (dims[k] != 1 && dims[k] != common[k]) {
                return kIncompSize;
            }
        }
        if (ndims > nd) nd = ndims;
        first = false;
    }
    // The second pass expands only the arrays whose dims, padded with 1 up to nd, differ from the
    // common size. Arrays that already match stay in place.
    for (int32_t depth = n - 1; depth >= 0; --depth) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        getDimensions(ctx, depth, &ndims, dims, &numel);
        bool same = ndims <= nd;
        for (int32_t k = 0; k < nd && same; ++k) same = (k < ndims ? dims[k] : 1) == common[k];
        if (same) continue;
        const int32_t status = expandToCommonSize(ctx, depth, nd, common);
        if (status != kOk) return status;
    }
    // The function at depth n gets the n arrays, now all of the common size, as its inputs, with
    // reentry marked.
    return scheduleFunctionArgCall(ctx, n, n, nargout, 1);
}

}  // namespace kvx
