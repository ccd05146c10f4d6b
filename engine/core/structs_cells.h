// Structures, cells and lists: the built-ins that build, test, convert and
// take apart container values, and the two that turn a numeric, char or
// logical array into a list or cell of its elements or slices.
//
// A struct array with element dims (e1, e2, e3, ...) and nf fields holds its
// records in the storage order of the cell of dims (e2, nf, e1, e3, ...):
// the field index varies fastest, then the element's storage order.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinNum2list(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinNum2cell(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinIslist(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinIscell(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinReplist(EngineContext* ctx, int32_t nargin, int32_t nargout);
// struct(), struct(object), struct(name, value, ...); names may be
// named-argument keys.
int32_t builtinStruct(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinStructarray(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinStruct2cell(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCell2struct(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinIsstruct(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinIsfield(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinGetfield(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSetfield(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinRmfield(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinFieldnames(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinOrderfields(EngineContext* ctx, int32_t nargin, int32_t nargout);

}  // namespace kvx
