// The conversion built-ins: thin wrappers over the value layer's class
// conversions, applied to the argument on top of the stack.
#include "engine/core/conversion_builtins.h"

#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx::core {
namespace {

// The one argument must be there; an object is left to its own method (47).
int32_t checkOneArgument(EngineContext* ctx, int32_t nargin) {
    // Zero arguments give the too-few status and two or more the too-many status, before the
    // argument itself is looked at.
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 1) return kTooManyArgin;
    return checkArgumentSignature(ctx, 1, nullptr);
}

// toSingle 0 converts to double and 1 to single, applied to the value at depth 0 (the only
// argument) so the result takes its place.
int32_t toFloat(EngineContext* ctx, int32_t nargin, uint8_t toSingle) {
    if (int32_t st = checkOneArgument(ctx, nargin)) return st;
    return kvx::double_(ctx, 0, toSingle, nullptr);
}

// Bytes is the element width and Unsigned 1 picks the unsigned class: int16 is toInteger<2, 0> and
// uint32 is toInteger<4, 1>.
template <int32_t Bytes, uint8_t Unsigned>
int32_t toInteger(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/) {
    if (int32_t st = checkOneArgument(ctx, nargin)) return st;
    return kvx::int8(ctx, 0, Bytes, Unsigned, 0);
}

}  // namespace

// nargout is ignored by every conversion here; each leaves its one result where the argument was.
int32_t double_(EngineContext* ctx, int32_t nargin, int32_t) { return toFloat(ctx, nargin, 0); }
int32_t single(EngineContext* ctx, int32_t nargin, int32_t) { return toFloat(ctx, nargin, 1); }

int32_t int8(EngineContext* ctx, int32_t nargin, int32_t nargout) { return toInteger<1, 0>(ctx, nargin, nargout); }
int32_t int16(EngineContext* ctx, int32_t nargin, int32_t nargout) { return toInteger<2, 0>(ctx, nargin, nargout); }
int32_t int32(EngineContext* ctx, int32_t nargin, int32_t nargout) { return toInteger<4, 0>(ctx, nargin, nargout); }
int32_t int64(EngineContext* ctx, int32_t nargin, int32_t nargout) { return toInteger<8, 0>(ctx, nargin, nargout); }
int32_t uint8(EngineContext* ctx, int32_t nargin, int32_t nargout) { return toInteger<1, 1>(ctx, nargin, nargout); }
int32_t uint16(EngineContext* ctx, int32_t nargin, int32_t nargout) { return toInteger<2, 1>(ctx, nargin, nargout); }
int32_t uint32(EngineContext* ctx, int32_t nargin, int32_t nargout) { return toInteger<4, 1>(ctx, nargin, nargout); }
int32_t uint64(EngineContext* ctx, int32_t nargin, int32_t nargout) { return toInteger<8, 1>(ctx, nargin, nargout); }

// Same argument check as the numeric conversions, then the value layer's logical conversion of the
// value at depth 0.
int32_t logical(EngineContext* ctx, int32_t nargin, int32_t) {
    if (int32_t st = checkOneArgument(ctx, nargin)) return st;
    return kvx::logical(ctx, 0);
}

// kvx::real is given no depth; it works on the top value, which here is the only argument.
int32_t real(EngineContext* ctx, int32_t nargin, int32_t) {
    if (int32_t st = checkOneArgument(ctx, nargin)) return st;
    return kvx::real(ctx);
}

}  // namespace kvx::core
