// The Unicode built-ins of the main table's "!KVX" library: utf8encode,
// utf8decode, utf32encode, utf32decode, unicodeclass, and the Unicode case
// mappings lower (data word 'l') and upper ('u'), which shadow the core
// ASCII versions of the same names.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinUtf8encode(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinUtf8decode(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinUtf32encode(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinUtf32decode(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinUnicodeclass(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinUnicodeCase(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
