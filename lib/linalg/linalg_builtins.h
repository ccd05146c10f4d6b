// The native linear-algebra built-ins of the main table, as table functions
// (context, nargin, nargout, data word). Inputs are on the value stacks,
// the first deepest; outputs replace them with the first output on top.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Data words of the shared matrix-function built-in.
constexpr intptr_t kMatrixFunctionSqrt = 's';
constexpr intptr_t kMatrixFunctionLog = 'l';
constexpr intptr_t kMatrixFunctionFunm = 'f';  // re-entered once per eigenvalue

int32_t builtinLu(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);                // 1 / 1-3
int32_t builtinHess(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 1 / 1-2
int32_t builtinSchur(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);             // 1-2 / 1-2
int32_t builtinBalance(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);           // 1 / 1-2
int32_t builtinExpm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 1 / 1
int32_t builtinMatrixFunction(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 1 (funm 2) / 1-2
int32_t builtinHouseholder(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);       // 1 / 1-2
int32_t builtinHouseholderApply(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 3-4 / 1
int32_t builtinQr(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);                // 1-2 / 1-3
int32_t builtinEig(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);               // 1 / 1-2
int32_t builtinSvd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);               // 1-2 / 1-3
int32_t builtinRank(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 1-0x41 / 1
int32_t builtinCond(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 1 / 1
int32_t builtinPinv(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 1-0x41 / 1
int32_t builtinOrth(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 1-0x41 / 1
int32_t builtinNull(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 0-0x41 / 1
int32_t builtinNorm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 1-2 / 1
int32_t builtinChol(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 1 / 1
int32_t builtinLyap(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);              // 2-3 / 1
int32_t builtinDlyap(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);             // 2 / 1
// care (data word 'c') and dare ('d').
int32_t builtinRiccati(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);           // 3-5 / 1-3
int32_t builtinLinprog(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);           // 3-5 / 1

}  // namespace kvx
