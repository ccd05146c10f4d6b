// Eigenvalues, Schur forms, Hessenberg form and balancing over LAPACK: the
// lapack group's table functions (context, nargin, nargout, data word).
// Inputs are on the value stacks, the first deepest; outputs replace them
// with the first output on top.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t lapackEig(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);      // 1-2 / 1-2
int32_t lapackSchur(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 1 / 1-2
int32_t lapackQz(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);       // 2 / 1-4
int32_t lapackHess(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 1 / 1-2
int32_t lapackBalance(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1 / 1-2

}  // namespace kvx
