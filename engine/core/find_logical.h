// Logical reductions and find: any and all along a dimension, nnz, and find
// with linear indices or row and column subscripts and values.
//
// An element is true when it is nonzero; NaN counts as true, and a complex
// element is true when either part is nonzero or NaN. Elements are visited in
// storage order (within a page row after row).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// any (isAll false) and all (isAll true): any(x), any(x, dim).
int32_t anyAll(EngineContext* ctx, int32_t nargin, int32_t nargout, bool isAll);

int32_t builtinAny(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAll(EngineContext* ctx, int32_t nargin, int32_t nargout);
// find(x), find(x, n), find(x, n, direction); [i, j] = find(...); [i, j, v] = find(...).
int32_t builtinFind(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinNnz(EngineContext* ctx, int32_t nargin, int32_t nargout);

}  // namespace kvx
