// Cross, dot and Kronecker products and differences of double arrays:
// cross, dot, kron and diff. Other classes give 47, which lets an object's
// own method take over.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

int32_t cross(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 289
int32_t dot(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 290
int32_t kron(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 214
int32_t diff(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 213

}  // namespace kvx::core
