// fliplr, flipud, flipdim, rot90, tril, triu and diag. Arrays are rearranged
// as bytes of their element size (both parts of a complex array alike), so
// one routine serves every class; containers are rearranged as the int32
// array of their element offsets and rebuilt from it.
#include "engine/core/flips.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/reshape_arrays.h"
#include "engine/core/sums_stats.h"
#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx::core {
namespace {

bool isRearrangeableContainer(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isContainerFlags(d->flags) && d->third >= kContainerList && d->third <= kContainerStructArray;
}

bool isArrayValue(EngineContext* ctx, int32_t depth) {
    ArrayData a;
    return readArrayData(ctx, depth, &a) == kOk;
}

// Dims and field count (-1 for lists and cells) of the container at depth.
int32_t containerShape(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                       int32_t* fieldCount) {
    ElementRecord* first = nullptr;
    if (int32_t st = getContainerArgument(ctx, depth, '?', ndims, dims, numel, fieldCount, &first)) return st;
    // A list reports one dimension but is 1-by-n (both dims are written).
    if (*ndims < 2) *ndims = 2;
    return kOk;
}

// Rebuilds the container below the (rearranged) offset array on top from it
// and drops the original container: a list or cell gives a cell.
int32_t rebuildFromOffsets(EngineContext* ctx, int32_t fieldCount) {
    if (int32_t st = rebuildContainerFromOffsets(1, fieldCount, ctx, false)) return st;
    return dropValues(ctx, 1, 1);
}

void swapBytes(uint8_t* a, uint8_t* b, int32_t bytes) {
    uint8_t t[8];
    std::memcpy(t, a, bytes);
    std::memcpy(a, b, bytes);
    std::memcpy(b, t, bytes);
}

// Reverses every vector of the array along 1-based dimension dim, in place.
void reverseAlong(const ArrayData& a, int32_t dim) {
    VectorLayout layout;
    vectorLayout(a.ndims, a.dims, dim, &layout);
    const int32_t bytes = a.elementBytes;
    for (uint8_t* part : {a.re, a.im}) {
        if (part == nullptr) continue;
        for (int64_t r = 0; r < layout.count; ++r) {
            const int64_t start = layout.start(r);
            for (int64_t j = 0, k = layout.n - 1; j < k; ++j, --k)
                swapBytes(part + (start + j * layout.inner) * bytes, part + (start + k * layout.inner) * bytes, bytes);
        }
    }
}

// fliplr of a list: a new list of copies of its elements in reverse order.
int32_t reverseList(EngineContext* ctx) {
    int32_t count = 0;
    ElementRecord* first = nullptr;
    if (int32_t st = getContainerElements(ctx, 0, &count, &first)) return st;
    for (int32_t k = 0; k < count; ++k) {
        // The list lies k values deeper after k copies.
        if (int32_t st = pushContainerElement(ctx, k, count - k)) return st;
    }
    if (int32_t st = packValues(ctx, count, 0, nullptr, 0)) return st;
    return dropValues(ctx, 1, 1);
}

// The flip along `dim` of the value on top (a container through its offsets).
int32_t flipTop(EngineContext* ctx, int32_t dim) {
    if (isRearrangeableContainer(ctx, 0)) {
        int32_t ndims = 0, numel = 0, fieldCount = -1;
        int32_t dims[kMaxDims];
        if (int32_t st = containerShape(ctx, 0, &ndims, dims, &numel, &fieldCount)) return st;
        if (dim > ndims || dims[dim - 1] <= 1) return kOk;
        if (int32_t st = makeElementOffsetArray(ctx, 0, false)) return st;
        ArrayData offsets;
        if (readArrayData(ctx, 0, &offsets) != kOk) return kIllegal;
        reverseAlong(offsets, dim);
        return rebuildFromOffsets(ctx, fieldCount);
    }
    ArrayData a;
    if (readArrayData(ctx, 0, &a) != kOk) return kWrongType;
    if (dim > a.ndims || a.dims[dim - 1] <= 1) return kOk;
    reverseAlong(a, dim);
    return kOk;
}

// Pushes the array `a` rotated counterclockwise by k (1, 2 or 3) quarter
// turns, page by page.
int32_t pushRotated(EngineContext* ctx, const ArrayData& a, int32_t k) {
    int32_t dims[kMaxDims];
    std::memcpy(dims, a.dims, sizeof(int32_t) * a.ndims);
    if (k != 2) std::swap(dims[0], dims[1]);
    ArrayData out;
    if (int32_t st = pushArrayLike(ctx, a, a.ndims, dims, a.isComplex, &out)) return st;
    const int64_t rows = a.dims[0], cols = a.dims[1], page = rows * cols;
    const int64_t pages = page > 0 ? a.numel / page : 0;
    const int32_t bytes = a.elementBytes;
    const uint8_t* srcParts[2] = {a.re, a.im};
    uint8_t* dstParts[2] = {out.re, out.im};
    for (int32_t p = 0; p < 2; ++p) {
        if (srcParts[p] == nullptr || dstParts[p] == nullptr) continue;
        for (int64_t g = 0; g < pages; ++g) {
            const uint8_t* src = srcParts[p] + g * page * bytes;
            uint8_t* dst = dstParts[p] + g * page * bytes;
            for (int64_t i = 0; i < rows; ++i) {
                for (int64_t j = 0; j < cols; ++j) {
                    int64_t to = 0;
                    if (k == 1) to = (cols - 1 - j) * rows + i;
                    else if (k == 2) to = (rows - 1 - i) * cols + (cols - 1 - j);
                    else to = j * rows + (rows - 1 - i);
                    std::memcpy(dst + to * bytes, src + (i * cols + j) * bytes, bytes);
                }
            }
        }
    }
    return kOk;
}

// Replaces the array on top by its rotation.
int32_t rotateTop(EngineContext* ctx, int32_t k) {
    ArrayData a;
    if (int32_t st = readArrayData(ctx, 0, &a)) return st;
    if (int32_t st = pushRotated(ctx, a, k)) return st;
    return dropValues(ctx, 1, 1);
}

// The argument checks of x[, k] and the optional integer k on top, read
// (getIntegerScalar) and popped; k is 0 without it.
int32_t takeOffsetArgument(EngineContext* ctx, int32_t nargin, int32_t* k) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 2) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, nargin, nullptr)) return st;
    *k = 0;
    if (nargin < 2) return kOk;
    if (int32_t st = getIntegerScalar(ctx, 0, 0, k)) return st;
    popValue(ctx);
    return kOk;
}

int32_t triangle(EngineContext* ctx, int32_t nargin, bool lower) {
    int32_t k = 0;
    if (int32_t st = takeOffsetArgument(ctx, nargin, &k)) return st;
    ArrayData a;
    if (readArrayData(ctx, 0, &a) != kOk) return kWrongType47;
    if (a.subtype == kBlockTypedArray && isDoubleCode(a.code)) return kWrongType47;
    if (a.ndims > 2) return kBadDim;
    const int64_t rows = a.dims[0], cols = a.dims[1];
    for (uint8_t* part : {a.re, a.im}) {
        if (part == nullptr) continue;
        for (int64_t i = 0; i < rows; ++i) {
            // tril keeps columns j <= i + k, triu columns j >= i + k.
            const int64_t edge = i + k;
            const int64_t from = lower ? std::clamp<int64_t>(edge + 1, 0, cols) : 0;
            const int64_t to = lower ? cols : std::clamp<int64_t>(edge, 0, cols);
            if (to > from) std::memset(part + (i * cols + from) * a.elementBytes, 0, (to - from) * a.elementBytes);
        }
    }
    return kOk;
}

}  // namespace

int32_t flipud(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 1) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, 1, nullptr)) return st;
    return flipTop(ctx, 1);
}

int32_t fliplr(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 1) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, 1, nullptr)) return st;
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (isContainerFlags(d->flags) && d->third == kContainerList) return reverseList(ctx);
    return flipTop(ctx, 2);
}

int32_t flipdim(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 2) return kTooFewArgin;
    if (nargin > 2) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, 2, nullptr)) return st;
    if (!isRearrangeableContainer(ctx, 1) && !isArrayValue(ctx, 1)) return kWrongType;
    int32_t dim = 0;
    if (int32_t st = popIntegerScalar(ctx, 0, &dim)) return st;
    if (dim < 1) return kBadDim;
    return flipTop(ctx, dim);
}

int32_t rot90(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 2) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, nargin, nullptr)) return st;
    const int32_t xDepth = nargin - 1;
    const bool container = isRearrangeableContainer(ctx, xDepth);
    int32_t numel = 0, fieldCount = -1;
    if (container) {
        int32_t ndims = 0;
        int32_t dims[kMaxDims];
        if (int32_t st = containerShape(ctx, xDepth, &ndims, dims, &numel, &fieldCount)) return st;
    } else {
        ArrayData a;
        if (readArrayData(ctx, xDepth, &a) != kOk) return kWrongType47;
        numel = static_cast<int32_t>(std::min<int64_t>(a.numel, 1));
    }
    // An empty value comes back unchanged; k is not read.
    if (numel == 0) return nargin == 2 ? dropValues(ctx, 0, 1) : kOk;
    int32_t k = 1;
    if (nargin == 2) {
        if (int32_t st = popIntegerScalar(ctx, 0, &k)) return st;
        k &= 3;
    }
    if (k == 0) return kOk;
    if (!container) return rotateTop(ctx, k);
    if (int32_t st = makeElementOffsetArray(ctx, 0, false)) return st;
    if (int32_t st = rotateTop(ctx, k)) return st;
    return rebuildFromOffsets(ctx, fieldCount);
}

int32_t tril(EngineContext* ctx, int32_t nargin, int32_t) { return triangle(ctx, nargin, true); }
int32_t triu(EngineContext* ctx, int32_t nargin, int32_t) { return triangle(ctx, nargin, false); }

int32_t diag(EngineContext* ctx, int32_t nargin, int32_t) {
    int32_t k = 0;
    if (int32_t st = takeOffsetArgument(ctx, nargin, &k)) return st;
    ArrayData a;
    if (readArrayData(ctx, 0, &a) != kOk) return kWrongType;
    if (a.numel == 0) return kOk;
    if (a.ndims != 2) return kBadDim;
    const int64_t rows = a.dims[0], cols = a.dims[1];
    const int32_t bytes = a.elementBytes;
    const int64_t rowStart = k < 0 ? -int64_t{k} : 0, colStart = k > 0 ? k : 0;
    ArrayData out;
    if (rows == 1 || cols == 1) {
        // A vector goes onto diagonal k of a square matrix of zeros.
        const int64_t m = a.numel + std::abs(int64_t{k});
        if (m > kMaxFloatElements) return kObjTooLarge;
        const int32_t dims[2] = {static_cast<int32_t>(m), static_cast<int32_t>(m)};
        if (int32_t st = pushArrayLike(ctx, a, 2, dims, a.isComplex, &out)) return st;
        const uint8_t* src[2] = {a.re, a.im};
        uint8_t* dst[2] = {out.re, out.im};
        for (int32_t p = 0; p < 2; ++p) {
            if (src[p] == nullptr || dst[p] == nullptr) continue;
            std::memset(dst[p], 0, static_cast<size_t>(m * m * bytes));
            for (int64_t t = 0; t < a.numel; ++t)
                std::memcpy(dst[p] + ((rowStart + t) * m + colStart + t) * bytes, src[p] + t * bytes, bytes);
        }
    } else {
        int64_t length = 0;
        if (k >= 0 && k < cols) length = std::min(rows, cols - k);
        if (k < 0 && -int64_t{k} < rows) length = std::min(rows + k, cols);
        const int32_t dims[2] = {static_cast<int32_t>(length), length > 0 ? 1 : 0};
        if (int32_t st = pushArrayLike(ctx, a, 2, dims, a.isComplex && length > 0, &out)) return st;
        const uint8_t* src[2] = {a.re, a.im};
        uint8_t* dst[2] = {out.re, out.im};
        for (int32_t p = 0; p < 2; ++p) {
            if (src[p] == nullptr || dst[p] == nullptr) continue;
            for (int64_t t = 0; t < length; ++t)
                std::memcpy(dst[p] + t * bytes, src[p] + ((rowStart + t) * cols + colStart + t) * bytes, bytes);
        }
    }
    return dropValues(ctx, 1, 1);
}

}  // namespace kvx::core
