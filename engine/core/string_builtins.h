// The core built-ins on char arrays: character classes, ASCII case
// mapping, comparison, search and replacement, tokenising and trimming.
// Each treats its argument as one text (all code units in storage order);
// only the class tests and the case mappings keep the argument's dims.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

// Units 0-255 by their ASCII class; units above by their Unicode category
// (letters Lu Ll Lt Lm Lo, digits Nd, spaces Zs Zl Zp).
int32_t isletter(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 239
int32_t isdigit(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 241
int32_t isspace(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 242
// ASCII letters only; the Unicode case mappings of the main table shadow
// these wherever it is registered.
int32_t upper(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 243
int32_t lower(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 244
int32_t strcmp(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 245
int32_t strcmpi(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 246
int32_t strfind(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 247
int32_t strmatch(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 248
int32_t strrep(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 249
int32_t deblank(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 250
int32_t strtrim(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 251
int32_t strtok(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 252

}  // namespace kvx::core
