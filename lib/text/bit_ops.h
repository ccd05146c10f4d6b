// Bit built-ins of the main table's "!KVX" library. Doubles are read as
// unsigned 32-bit patterns (truncated toward zero through a signed 64-bit
// integer, whose low half is used) and results come back as the unsigned
// value; integer classes use their own width, char counts as uint16 and a
// logical argument is taken as uint8 (its results are uint8 arrays).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinBitget(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinBitset(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// bitand ('&'), bitor ('|'), bitxor ('^').
int32_t builtinBitLogic(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinBitcmp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinBitshift(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// bitall ('&'), bitany ('|').
int32_t builtinBitReduce(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// graycode ('g'), igraycode ('i').
int32_t builtinGraycode(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
