// Singular values, QR and Cholesky over LAPACK: the lapack group's table
// functions (context, nargin, nargout, data word). Inputs are on the value
// stacks, the first deepest; outputs replace them with the first output on
// top.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Data words of the shared condition number and rank function.
constexpr intptr_t kLapackCond = 99;   // 'c'
constexpr intptr_t kLapackRank = 114;  // 'r'

int32_t lapackSvd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);         // 1-2 / 1-3
int32_t lapackCondRank(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 1(-2) / 1
int32_t lapackOrth(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);        // 1 / 1
int32_t lapackNull(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);        // 0-1 / 1
int32_t lapackQr(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);          // 1-2 / 1-3
int32_t lapackChol(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);        // 1 / 1

}  // namespace kvx
