// Size and shape queries.
#include "engine/core/shape_queries.h"

#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {

// Presets fieldCount and kind to -1, which arrays keep. A container counts only when its subtype
// lies between kContainerList and kContainerStructArray, and getContainerArgument then fills
// ndims, dims, numel and fieldCount. Any other value must be a plain matrix or a typed array for
// getDimensions. Each failed read becomes 47.
int32_t readValueShape(EngineContext* ctx, int32_t depth, ValueShape* s) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    s->fieldCount = -1;
    s->kind = -1;
    if (isContainerFlags(d->flags)) {
        if (d->third < kContainerList || d->third > kContainerStructArray) return kWrongType47;
        int32_t numel = 0;
        ElementRecord* first = nullptr;
        if (getContainerArgument(ctx, depth, '?', &s->ndims, s->dims, &numel, &s->fieldCount, &first))
            return kWrongType47;
        s->numel = numel;
        s->kind = d->third;
        return kOk;
    }
    if (!isPlainMatrixFlags(d->flags) && !isTypedArray(*d)) return kWrongType47;
    int32_t numel = 0;
    if (getDimensions(ctx, depth, &s->ndims, s->dims, &numel)) return kWrongType47;
    s->numel = numel;
    return kOk;
}

namespace core {
namespace {

// Replaces the argument (depth 0) by a double scalar.
int32_t replaceByDouble(EngineContext* ctx, double v) {
    // Pushes v first and then drops the one value at depth 1, which is the argument, so the result
    // takes its place.
    if (int32_t st = pushDouble(ctx, v)) return st;
    return dropValues(ctx, 1, 1);
}

// Output j (1-based) of size for a shape.
double sizeOutput(const ValueShape& s, int32_t j) {
    // For lists and structs, output 2 is numel and every other output is 1, or 0 when empty: a
    // list of 5 gives [1 5] and an empty one gives [0 0]. Dims past ndims follow the same 1-or-0
    // rule, so size(x,3) is 1 for a 2-by-3 array but 0 for a 0-by-3 one.
    if (s.ndims < 2) {  // lists and structs
        if (j == 2) return static_cast<double>(s.numel);
        return s.numel >= 1 ? 1 : 0;
    }
    if (j <= s.ndims) return s.dims[j - 1];
    return s.numel >= 1 ? 1 : 0;
}

}  // namespace

int32_t ndims(EngineContext* ctx, int32_t, int32_t) {
    ValueShape s;
    if (int32_t st = readValueShape(ctx, 0, &s)) return st;
    return replaceByDouble(ctx, s.ndims);
}

int32_t size(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    // size(x, dim) has x at depth 1 under dim. dim is dropped from the top before x is replaced,
    // so the result ends up where x was.
    if (nargin == 2) {
        if (nargout > 1) return kTooManyArgout;
        ValueShape s;
        if (int32_t st = readValueShape(ctx, 1, &s)) return st;
        int32_t dim = 0;
        if (int32_t st = getIntegerScalar(ctx, 0, 0, &dim)) return st;
        if (dim < 1) return kBadDim;
        if (int32_t st = dropValues(ctx, 0, 1)) return st;
        return replaceByDouble(ctx, sizeOutput(s, dim));
    }
    ValueShape s;
    if (int32_t st = readValueShape(ctx, 0, &s)) return st;
    if (nargout <= 1) {
        const int32_t count = s.ndims < 2 ? 2 : s.ndims;
        double* row = nullptr;
        if (int32_t st = pushMatrix(ctx, 1, count, &row, nullptr)) return st;
        for (int32_t j = 1; j <= count; ++j) row[j - 1] = sizeOutput(s, j);
        return dropValues(ctx, 1, 1);
    }
    // Trailing dims are not folded: [r, c] = size of a 2-by-3-by-4 array gives 2 and 3. All
    // nargout results stay, and only the argument beneath them is dropped.
    for (int32_t j = nargout; j >= 1; --j) {  // output 1 ends on top
        if (int32_t st = pushDouble(ctx, sizeOutput(s, j))) return st;
    }
    return dropValues(ctx, nargout, 1);
}

int32_t countElements(EngineContext* ctx, int32_t flag) {
    ValueShape s;
    if (int32_t st = readValueShape(ctx, 0, &s)) return st;
    // length is the longest dim, so a 3-by-0 array gives 3 while numel gives 0. Lists and structs
    // give numel either way.
    if (flag || s.kind == kContainerList || s.kind == kContainerStruct) return replaceByDouble(ctx, double(s.numel));
    int32_t longest = 0;
    for (int32_t i = 0; i < s.ndims; ++i)
        if (s.dims[i] > longest) longest = s.dims[i];
    return replaceByDouble(ctx, longest);
}

int32_t length(EngineContext* ctx, int32_t, int32_t) { return countElements(ctx, 0); }
int32_t numel(EngineContext* ctx, int32_t, int32_t) { return countElements(ctx, 1); }

int32_t isempty(EngineContext* ctx, int32_t, int32_t) {
    ValueShape s;
    if (int32_t st = readValueShape(ctx, 0, &s)) return st;
    // A struct is empty without fields; every other value without elements
    // (a struct array with a zero dim included).
    const bool empty = s.kind == kContainerStruct ? s.fieldCount == 0 : s.numel == 0;
    if (int32_t st = pushLogical(ctx, empty ? 1 : 0)) return st;
    return dropValues(ctx, 1, 1);
}

}  // namespace core
}  // namespace kvx
