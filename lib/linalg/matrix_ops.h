// Matrix operators * / \ ^ and the core built-ins inv and det on plain double
// matrices, real or complex. Typed arrays take part only as scalars (through
// the element-wise kernel). Operands: a (depth 1) and b (top); the result
// replaces them.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

int32_t mtimes(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 255, 2 / 1
int32_t mrdivide(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 256, 2 / 1
int32_t mldivide(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 257, 2 / 1
int32_t mpower(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 268, 2 / 1
int32_t inv(EngineContext* ctx, int32_t nargin, int32_t nargout);       // 271, 1 / 1
int32_t det(EngineContext* ctx, int32_t nargin, int32_t nargout);       // 189, 1 / 1

}  // namespace kvx::core
