// md5 ('m'), sha1 ('1'), sha2 ('2') and hmac ('h'): one entry, the
// built-in chosen by the data word.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinDigest(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
