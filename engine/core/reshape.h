// Reshaping, permutation, tiling, grids and index conversion: reshape,
// squeeze, permute, ipermute, repmat, ndgrid, meshgrid, sub2ind, ind2sub.
// All index arithmetic follows the storage order (row by row within each
// page, then the third and later dimensions).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

// reshape (flag = input count) and squeeze (flag -1).
int32_t reshapeOrSqueeze(EngineContext* ctx, int32_t flag);
int32_t reshape(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 80
int32_t squeeze(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 81

// permute (flag 0) and ipermute (flag 1): (x, order).
int32_t permuteValue(EngineContext* ctx, int32_t inverse);
int32_t permute(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 82
int32_t ipermute(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 83

int32_t repmat(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 207

// ndgrid (flag 0) and meshgrid (flag 1).
int32_t makeGrids(EngineContext* ctx, int32_t nargin, int32_t nargout, int32_t meshFlag);
int32_t ndgrid(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 208
int32_t meshgrid(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 209

// Index conversion. Subscripts and indices outside the array are refused
// with 29 (Index out of range).
int32_t sub2ind(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 93
int32_t ind2sub(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 94

}  // namespace kvx::core
