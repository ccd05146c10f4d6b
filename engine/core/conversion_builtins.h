// The conversion built-ins double, single, int8 .. uint64, logical and real:
// the class conversions of the value layer (engine/values/value.h) run by opcode on
// the one argument on top of the stack, converted in place.
//
// Integer conversions wrap modulo 2^bits (fractions truncated toward zero,
// NaN and infinities give 0). A value without a numeric class gives 46
// ("Wrong type"); an object gives 47, so that the interpreter can call the
// object's own conversion method instead.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

int32_t double_(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 218
int32_t single(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 219

int32_t int8(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 220
int32_t int16(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 221
int32_t int32(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 222
int32_t uint8(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 223
int32_t uint16(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 224
int32_t uint32(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 225
int32_t int64(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 226
int32_t uint64(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 227

// Nonzero elements (either part of a complex element; NaN included) give 1.
int32_t logical(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 295

// Drops the imaginary part; real values, char and logical arrays are kept.
int32_t real(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 131

}  // namespace kvx::core
