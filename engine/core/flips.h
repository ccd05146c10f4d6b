// Flips, rotations, triangles and diagonals: fliplr, flipud, flipdim, rot90,
// tril, triu and diag. They keep the class of their argument; the flips and
// rot90 also rearrange lists, cells and structs through element offset
// arrays (a list or cell gives a cell, a struct or struct array a struct
// array with the same fields).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

int32_t fliplr(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 138
int32_t flipud(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 139
int32_t flipdim(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 140
int32_t rot90(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 141
int32_t diag(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 204
int32_t tril(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 205
int32_t triu(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 206

}  // namespace kvx::core
