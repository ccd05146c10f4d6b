// Relational and logical operators: the comparisons, & | xor ~, the
// identity operators === and ~==, isfinite/isinf/isnan and isequal. All
// results are logical arrays.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

// Comparisons: selector '=' eq, '~' ne, '<' lt, '>' gt, 'L' le, 'G' ge.
int32_t compareValues(EngineContext* ctx, char selector);
int32_t eq(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 272
int32_t ne(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 273
int32_t lt(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 277
int32_t gt(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 278
int32_t le(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 279
int32_t ge(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 280

// Element-wise logic: selector '&', '|', '^' (xor).
int32_t logicalOperator(EngineContext* ctx, char selector);
int32_t and_(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 281
int32_t or_(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 282
int32_t xor_(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 283
int32_t not_(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 284

// same (invert 0) and unsame (invert 1): identical descriptors and data.
int32_t sameValues(EngineContext* ctx, int32_t invert);
int32_t same(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 274
int32_t unsame(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 275

int32_t isequal(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 276

// isfinite 'f', isinf 'i', isnan 'n': double arrays only.
int32_t floatClassTest(EngineContext* ctx, char selector);
int32_t isfinite(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 296
int32_t isinf(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 297
int32_t isnan(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 298

}  // namespace kvx::core
