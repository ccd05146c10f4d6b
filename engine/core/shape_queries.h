// Size and shape queries: ndims, size, length, numel, isempty. Each works on
// every array and on lists, structs, cells and struct arrays, and replaces
// its argument by its result; any other value gives 47.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/values/value.h"

namespace kvx {

// The shape of an array or a list, struct, cell or struct array as the
// shape queries report it. ndims is 1 for lists and structs.
struct ValueShape {
    int32_t ndims;
    int32_t dims[kMaxDims];
    int64_t numel;
    int32_t fieldCount;  // structs and struct arrays; -1 otherwise
    int32_t kind;        // -1 array, else the container subtype (0 .. 3)
};

// 47 for values without a shape (null, functions, objects, value
// sequences, special values).
int32_t readValueShape(EngineContext* ctx, int32_t depth, ValueShape* shape);

namespace core {

int32_t ndims(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 76
int32_t size(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 77
// length (flag 0) and numel (flag 1).
int32_t countElements(EngineContext* ctx, int32_t flag);
int32_t length(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 78
int32_t numel(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 79
int32_t isempty(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 293

}  // namespace core
}  // namespace kvx
