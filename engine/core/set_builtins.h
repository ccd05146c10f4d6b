// The set built-ins union, intersect, setdiff, setxor and ismember, each a
// composition of unique, sort, a concatenation step, subscripted reads and
// element-wise masks run on the value stack. Numeric, char and logical
// arrays are taken as the collection of their elements (results are
// columns, except that setdiff keeps the orientation of unique(a)); lists
// and cells of strings give lists. Reported indices are first occurrences.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

int32_t union_(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 144
int32_t intersect(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 145
int32_t setdiff(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 146
int32_t setxor(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 147
int32_t ismember(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 148

}  // namespace kvx::core
