// sort: every vector along a dimension sorted in place on the stack (real
// doubles with the stable radix sort, the rest with the Shell-sort family);
// the class and the dims of x are kept. Lists and cells
// of strings give a list in code-unit order.
#include "engine/core/sort_builtin.h"

#include <cstring>

#include "engine/core/sums_stats.h"
#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/sort.h"
#include "engine/values/sort_doubles.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx {

namespace {

// Reads the option on top when it is a char array: 'a...' ascending, 'd...'
// descending, empty ascending; pops it. *taken tells whether there was one.
int32_t takeOption(EngineContext* ctx, bool* descending, bool* taken) {
    *taken = false;
    if (!isCharValue(ctx, 0)) return kOk;
    char16_t* text = nullptr;
    int32_t length = 0;
    if (int32_t st = getCharArrayText(ctx, 0, &text, &length)) return st;
    if (length > 0) {
        if (text[0] == u'a') *descending = false;
        else if (text[0] == u'd') *descending = true;
        else return kUnknownOpt;
    }
    popValue(ctx);
    *taken = true;
    return kOk;
}

// The list or cell on top, all of whose elements are strings, becomes a
// list in code-unit order; with an index output the 1-by-n double row of
// original positions lies below it.
int32_t sortStrings(EngineContext* ctx, int32_t nargout, bool descending) {
    ElementRecord* first = nullptr;
    int32_t ndims = 0, numel = 0, fieldCount = 0;
    int32_t dims[kMaxDims];
    if (int32_t st = getContainerArgument(ctx, 0, 'c', &ndims, dims, &numel, &fieldCount, &first)) return st;
    const ElementRecord* r = first;
    for (int32_t i = 0; i < numel; ++i, r = r->next()) {
        if (!(isBlockFlags(r->flags) && r->third == kBlockCharArray)) return kWrongType;
    }
    if (numel == 0) {
        popValue(ctx);
        if (nargout >= 2) {
            if (int32_t st = pushEmpty(ctx)) return st;
        }
        return pushEmptyList(ctx);
    }
    int32_t count = 0;
    if (int32_t st = expandList(ctx, &count)) return st;
    // Order the items through a scratch index vector, then note the order
    // in the index row (1-based) before any further push can reach the
    // scratch.
    int32_t* order = nullptr;
    if (int32_t st = reserveScratch(ctx, (count + 1) / 2, reinterpret_cast<void**>(&order))) return st;
    const StringItems items{ctx, 0, count};
    shellSortIndicesByCallback(count, compareStringItems, order, &items, descending);
    int32_t rowDims[2] = {1, count};
    double* row = nullptr;
    int32_t* saved = order;
    // The row's cells come before the scratch at the far end only when both fit.
    if (freeDataCells(ctx) < int64_t{count} + (count + 1) / 2 + 4) return kDataOverflow;
    if (int32_t st = pushDoubleArray(ctx, 2, rowDims, &row, nullptr)) return st;
    for (int32_t k = 0; k < count; ++k) row[k] = saved[k] + 1.0;
    // Copies in sorted order: item i lies at depth count - 1 - i below the
    // row and the copies made so far.
    for (int32_t k = 0; k < count; ++k) {
        const int32_t item = static_cast<int32_t>(reinterpret_cast<double*>(valueData(ctx, k))[k] - 1.0);
        if (int32_t st = duplicateValues(ctx, k + 1 + (count - 1 - item), 1)) return st;
    }
    if (int32_t st = packValues(ctx, count, 0, nullptr, 0)) return st;
    dropValues(ctx, 2, count);
    if (nargout < 2) dropValues(ctx, 1, 1);
    return kOk;
}

// One vector: n items from `start`, `stride` apart.
struct Vector {
    int64_t start;
    int64_t stride;
};

// Sorts through an index vector for single, integer, char and logical
// arrays; the elements are copied to scratch and written back in order.
int32_t sortByComparator(EngineContext* ctx, const ArrayView& x, const Vector* vectors, int64_t count, int32_t n,
                         bool descending, double* index) {
    const int32_t bytes = elementCodeBytes(x.code);
    const bool complexSingle = x.code == kCodeSingleComplex;
    void* scratch = nullptr;
    if (int32_t st = reserveScratch(ctx, 2 * n, &scratch)) return st;
    int32_t* order = static_cast<int32_t*>(scratch);
    unsigned char* copy = static_cast<unsigned char*>(scratch) + 8 * ((int64_t{n} + 1) / 2);
    unsigned char* re = static_cast<unsigned char*>(x.elements);
    unsigned char* im = complexSingle ? re + x.numel * 4 : nullptr;
    ItemComparator compare = nullptr;
    if (isSingleCode(x.code)) compare = compareSingleItems;
    else compare = integerComparator(bytes, (x.code & kCodeUnsigned) != 0);
    if (compare == nullptr) return kWrongType;
    for (int64_t v = 0; v < count; ++v) {
        const Vector& vec = vectors[v];
        SortComparatorRecord record{re + vec.start * bytes, im != nullptr ? im + vec.start * bytes : nullptr,
                                    descending ? 0 : 1, static_cast<int32_t>(vec.stride)};
        shellSortIndicesByCallback(n, compare, order, &record, descending);
        for (int32_t k = 0; k < n; ++k)
            std::memcpy(copy + int64_t{k} * bytes, re + (vec.start + k * vec.stride) * bytes, bytes);
        for (int32_t k = 0; k < n; ++k)
            std::memcpy(re + (vec.start + k * vec.stride) * bytes, copy + int64_t{order[k]} * bytes, bytes);
        if (im != nullptr) {
            for (int32_t k = 0; k < n; ++k)
                std::memcpy(copy + int64_t{k} * bytes, im + (vec.start + k * vec.stride) * bytes, bytes);
            for (int32_t k = 0; k < n; ++k)
                std::memcpy(im + (vec.start + k * vec.stride) * bytes, copy + int64_t{order[k]} * bytes, bytes);
        }
        if (index != nullptr) {
            for (int32_t k = 0; k < n; ++k) index[vec.start + k * vec.stride] = order[k] + 1.0;
        }
    }
    return kOk;
}

// The numeric, char or logical array on top sorted along dim (0: the first
// dimension above 1); with an index output the index array lies below it.
int32_t sortArray(EngineContext* ctx, int32_t nargout, int32_t dim, bool descending) {
    ArrayView x;
    if (viewArray(ctx, 0, &x) != kOk) return kWrongType;
    const int32_t ndims = x.ndims;
    int32_t dims[kMaxDims];
    std::memcpy(dims, x.dims(), sizeof(int32_t) * ndims);
    double* index = nullptr;
    if (nargout >= 2) {
        if (int32_t st = pushDoubleArray(ctx, ndims, dims, &index, nullptr)) return st;
        if (viewArray(ctx, 1, &x) != kOk) return kWrongType;
    }
    int32_t k = dim - 1;
    if (dim == 0) {
        k = -1;
    }
    int64_t outer = 0, length = 0, inner = 0;
    splitDimensions(&k, &outer, &length, &inner, ndims, dims);
    const int32_t n = static_cast<int32_t>(length);
    if (index != nullptr) {
        for (int64_t o = 0; o < outer; ++o)
            for (int64_t p = 0; p < length; ++p)
                for (int64_t s = 0; s < inner; ++s) index[(o * length + p) * inner + s] = p + 1.0;
    }
    const int64_t count = outer * inner;
    if (n > 1 && count > 0) {
        const bool isDouble = isDoubleCode(x.code);
        if (isDouble) {
            double* re = static_cast<double*>(x.elements);
            double* im = x.code == kCodeDoubleComplex ? re + x.numel : nullptr;
            // Real vectors: the stable radix sort in the free area above the
            // data top when it has room, else its in-place merge sort.
            int64_t freeBytes = 0;
            void* free = nullptr;
            getFreeDataSpace(ctx, &freeBytes, &free);
            uint64_t* scratch = freeBytes / 8 >= stableSortScratchCells(n, inner, index != nullptr)
                                    ? static_cast<uint64_t*>(free)
                                    : nullptr;
            for (int64_t o = 0; o < outer; ++o) {
                for (int64_t s = 0; s < inner; ++s) {
                    const int64_t start = o * length * inner + s;
                    double* companion = index != nullptr ? index + start : nullptr;
                    if (im != nullptr) shellSortComplex(n, companion, re + start, im + start, inner, descending);
                    else if (!stableSortDoubles(n, re + start, companion, inner, descending, scratch)) return kHalted;
                }
            }
        } else {
            // The vectors are described one at a time from the odometer
            // below; count * 16 bytes of descriptions are never stored.
            for (int64_t o = 0; o < outer; ++o) {
                for (int64_t s = 0; s < inner; ++s) {
                    const Vector vec{o * length * inner + s, inner};
                    if (int32_t st = sortByComparator(ctx, x, &vec, 1, n, descending, index)) return st;
                }
            }
        }
    }
    if (index != nullptr) rotateValues(ctx, 2, 1);
    return kOk;
}

}  // namespace

static int32_t builtinSortUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 3) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, nargin, nullptr)) return st;
    if (nargout == 0) {
        for (int32_t i = 0; i < nargin; ++i) popValue(ctx);
        return kOk;
    }
    bool descending = false;
    int32_t left = nargin;
    if (nargin >= 2) {
        bool taken = false;
        if (int32_t st = takeOption(ctx, &descending, &taken)) return st;
        if (taken) --left;
    }
    if (isListOrCellValue(ctx, left - 1)) {
        if (left == 3) return kTooManyArgin;
        if (left == 2) return kWrongType;
        return sortStrings(ctx, nargout, descending);
    }
    int32_t dim = 0;
    if (left == 3) return kTooManyArgin;
    if (left == 2) {
        if (int32_t st = popDimensionArgument(ctx, &dim)) return st;
    }
    return sortArray(ctx, nargout, dim, descending);
}

// Each runs with a cancel scope open: its kernels stop on a request.
int32_t builtinSort(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return builtinSortUncancelled(ctx, nargin, nargout); });
}

}  // namespace kvx
