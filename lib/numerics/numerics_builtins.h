// The polynomial and Fourier-transform built-ins of the main table, as table
// functions (context, nargin, nargout, data word). Inputs are on the value
// stacks, the first deepest; outputs replace them with the first output on
// top.
#pragma once
#include <cstdint>

#include "engine/context.h"

namespace kvx {

int32_t builtinPolyval(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 2 / 1
int32_t builtinRoots(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 1-2 / 1
int32_t builtinPoly(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 1 / 1
int32_t builtinPolyder(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1-2 / 1-2
int32_t builtinPolyint(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1-2 / 1

// Data words of the transform built-ins.
constexpr intptr_t kFftForward = 'f';   // fft, fftn
constexpr intptr_t kFftInverse = 'i';   // ifft, ifftn
constexpr intptr_t kFft2Forward = '2';  // fft2
constexpr intptr_t kFft2Inverse = 'I';  // ifft2

// fft / ifft along one dimension.
int32_t builtinFft(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1-3 / 1
// fft2 / ifft2 / fftn / ifftn along several dimensions.
int32_t builtinFftMulti(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1-3 / 1

}  // namespace kvx
