// base64encode ('e'), base64decode ('d'), base32encode ('E') and
// base32decode ('D'): one entry, the operation chosen by the data word.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinBase64(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
