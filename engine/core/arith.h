// Element-wise arithmetic operators: + - .* ./ .\ .^ and rem, mod, realpow.
//
// One kernel serves all nine built-ins; a selector character names the
// operation. The two operands are the top values of the stacks (the first
// operand deeper); the result replaces both.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

// Selectors of the arithmetic kernel.
constexpr char kArithPlus = '+';
constexpr char kArithMinus = '-';
constexpr char kArithTimes = '*';
constexpr char kArithRdivide = '/';
constexpr char kArithLdivide = '\\';
constexpr char kArithRem = '%';
constexpr char kArithMod = 'o';
constexpr char kArithPower = '^';
constexpr char kArithRealpow = 'r';

// The kernel: operands a (depth 1) and b (depth 0) -> one result.
// 47 for operands that are not numeric, char or logical; 20 for
// non-scalar operands of different dims; 46 for rem/mod of complex values;
// 108 for a power of integer class.
int32_t arithmeticKernel(EngineContext* ctx, char selector);

// Two double scalars on top, at least one of them complex, under plus,
// minus, times, rdivide or ldivide: the complex scalar result replaces both,
// computed as the kernel computes it. False, with nothing changed, for any
// other operands or selector.
bool complexScalarArithmetic(EngineContext* ctx, char selector);

// The built-ins run by opcode (2 inputs, 1 output each).
int32_t plus(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 253
int32_t minus(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 254
int32_t times(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 258
int32_t rdivide(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 259
int32_t ldivide(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 260
int32_t rem(EngineContext* ctx, int32_t nargin, int32_t nargout);      // 261
int32_t mod(EngineContext* ctx, int32_t nargin, int32_t nargout);      // 262
int32_t power(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 269
int32_t realpow(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 270

}  // namespace kvx::core
