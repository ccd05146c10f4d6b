// Convolution, polynomial division and addition, and the rational linear
// filter, on plain double matrices (filter also on single data).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

int32_t conv(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 263, 2-3 / 1
int32_t conv2(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 264, 2-3 / 1
int32_t deconv(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 265, 2 / 1-2
int32_t filter(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 266, 3-5 / 1-2
int32_t addpol(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 267, 2 / 1

}  // namespace kvx::core
