// Array construction: constant arrays (zeros, ones, eye), logical arrays
// (true, false), cell, the special constants (inf, nan, realmin, realmax,
// flintmax), eps, magic, complex and imag.
//
// Each built-in takes its arguments from the top of the stacks (the first
// argument deepest) and leaves one result in their place.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

// zeros/ones/eye: selector 'z', 'o', 'e'. A trailing char argument names
// the class ("int8" ... "uint64", "double", "single").
int32_t constantArray(EngineContext* ctx, int32_t nargin, char selector);
int32_t zeros(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 84
int32_t ones(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 85
int32_t eye(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 86

// true/false: selector 't', 'f'.
int32_t logicalArray(EngineContext* ctx, int32_t nargin, char selector);
int32_t true_(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 13
int32_t false_(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 14

int32_t cell(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 75

// Special constants: selector 'i' (Inf), 'n' (NaN), 'm' (realmin),
// 'M' (realmax), 'f' (flintmax).
int32_t specialConstant(EngineContext* ctx, int32_t nargin, char selector);
int32_t inf(EngineContext* ctx, int32_t nargin, int32_t nargout);       // 6
int32_t nan(EngineContext* ctx, int32_t nargin, int32_t nargout);       // 7
int32_t realmin(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 8
int32_t realmax(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 9
int32_t flintmax(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 10

int32_t eps(EngineContext* ctx, int32_t nargin, int32_t nargout);      // 11
int32_t magic(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 91
int32_t complex(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 130
int32_t imag(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 132

}  // namespace kvx::core
