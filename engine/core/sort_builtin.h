// The sort built-in: sort(x[, dim][, option]) for numeric, char and logical
// arrays along a dimension, and for lists and cells of strings.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinSort(EngineContext* ctx, int32_t nargin, int32_t nargout);

}  // namespace kvx
