// Products, solves, LU, inverse, pseudo-inverse, determinant and condition
// estimate over LAPACK and BLAS: the lapack group's table functions
// (context, nargin, nargout, data word). Inputs are on the value stacks, the
// first deepest; outputs replace them with the first output on top.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t lapackMtimes(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 2 / 1
int32_t lapackMldivide(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 2 / 1
int32_t lapackMrdivide(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 2 / 1
int32_t lapackLu(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);        // 1 / 1-3
int32_t lapackInv(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);       // 1 / 1
int32_t lapackPinv(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);      // 1-2 / 1
int32_t lapackDet(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);       // 1 / 1
int32_t lapackRcond(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 1 / 1

}  // namespace kvx
