// unique: a sorted working copy with the original positions as companions
// (ties keep storage order, so every reported index is a first occurrence),
// then one pass that keeps each element differing from the last kept one.
#include "engine/core/unique_builtin.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/reshape_arrays.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/sort.h"
#include "engine/values/stack.h"

namespace kvx {
namespace {

constexpr double kSignBias = 1073741824.0 * 2;  // 2^31, above every companion

// Walks runs whose elements share both the absolute real part and the imaginary part. In a run
// with a non-zero magnitude, positive entries get kSignBias added to their companions, so one
// companion sort puts negatives first and each sign in position order. For re [3, -3, 3] with
// companions [5, 2, 7], the keys [5+B, 2, 7+B] sort to [2, 5+B, 7+B], giving re [-3, 3, 3] and
// companions [2, 5, 7].
template <typename T>
void settleTies(int64_t n, T* re, const T* im, double* companions) {
    int64_t i = 0;
    while (i < n) {
        int64_t j = i + 1;
        while (j < n && std::fabs(re[j]) == std::fabs(re[i]) && im[j] == im[i]) ++j;
        const T magnitude = std::fabs(re[i]);
        if (j - i > 1 && magnitude != 0) {
            // Sort (sign, companion) as one key: the run holds only -r and +r.
            for (int64_t k = i; k < j; ++k) companions[k] += re[k] < 0 ? 0 : kSignBias;
            shellSortDoubles(static_cast<int32_t>(j - i), companions + i, 1, false);
            for (int64_t k = i; k < j; ++k) {
                const bool positive = companions[k] >= kSignBias;
                if (positive) companions[k] -= kSignBias;
                re[k] = positive ? magnitude : -magnitude;
            }
        }
        i = j;
    }
}

// Pushes J (1-by-n) and then I (1-by-distinct) as nargout asks; *outputs
// counts them.
int32_t pushIndexRows(EngineContext* ctx, int32_t nargout, int32_t n, int32_t distinct, double** J, double** I,
                      int32_t* outputs) {
    // J goes first so that I, when asked for, lies nearer the top; outputs ends as 0, 1 or 2.
    if (nargout >= 3) {
        const int32_t jDims[2] = {1, n};
        if (int32_t st = pushDoubleArray(ctx, 2, jDims, J, nullptr)) return st;
        ++*outputs;
    }
    if (nargout >= 2) {
        const int32_t iDims[2] = {1, distinct};
        if (int32_t st = pushDoubleArray(ctx, 2, iDims, I, nullptr)) return st;
        ++*outputs;
    }
    return kOk;
}

// Distinct strings of the list or cell on top.
int32_t uniqueStrings(EngineContext* ctx, int32_t nargout) {
    ElementRecord* first = nullptr;
    int32_t ndims = 0, numel = 0, fieldCount = 0;
    int32_t dims[kMaxDims];
    if (int32_t st = getContainerArgument(ctx, 0, 'c', &ndims, dims, &numel, &fieldCount, &first)) return st;
    const ElementRecord* r = first;
    for (int32_t i = 0; i < numel; ++i, r = r->next())
        if (!(isBlockFlags(r->flags) && r->third == kBlockCharArray)) return kWrongType;
    if (numel == 0) {
        popValue(ctx);
        for (int32_t k = 1; k < nargout; ++k)
            if (int32_t st = pushEmpty(ctx)) return st;
        return pushEmptyList(ctx);
    }
    int32_t count = 0;
    if (int32_t st = expandList(ctx, &count)) return st;
    // The order goes from scratch space into a row before anything is pushed.
    int32_t* order = nullptr;
    // The check covers the row of count doubles, the order indices (two int32 per 8-byte cell) and
    // four spare cells, before anything is reserved or pushed.
    if (freeDataCells(ctx) < int64_t{count} + (count + 1) / 2 + 4) return kDataOverflow;
    if (int32_t st = reserveScratch(ctx, (count + 1) / 2, reinterpret_cast<void**>(&order))) return st;
    const StringItems items{ctx, 0, count};
    shellSortIndicesByCallback(count, compareStringItems, order, &items, false);
    const int32_t rowDims[2] = {1, count};
    double* sorted = nullptr;
    int32_t* saved = order;
    if (int32_t st = pushDoubleArray(ctx, 2, rowDims, &sorted, nullptr)) return st;
    // The row holds the 0-based item indices in sorted string order.
    for (int32_t k = 0; k < count; ++k) sorted[k] = saved[k];
    // Items lie below the row now: item i at depth 1 + count - 1 - i. The
    // row is rewritten as item + 1, negated for the kept (first) items.
    const StringItems below{ctx, 1, count};
    int32_t distinct = 0;
    // The loop runs from the end because sorted[k - 1] must still hold a plain index when item k
    // is compared with it. For items "b", "a", "b" sorted as [1, 0, 2], the row becomes [-2, -1,
    // 3] and distinct is 2.
    for (int32_t k = count - 1; k >= 0; --k) {
        const int32_t item = static_cast<int32_t>(sorted[k]);
        const bool kept = k == 0 || compareStringItems(item, static_cast<int32_t>(sorted[k - 1]), &below) != 0;
        sorted[k] = kept ? -(item + 1.0) : item + 1.0;
        if (kept) ++distinct;
    }
    // Undoes the sign and the +1 of the encoding to give the 0-based item.
    auto itemOf = [&](int32_t k) { return static_cast<int32_t>(sorted[k] < 0 ? -sorted[k] : sorted[k]) - 1; };
    double* J = nullptr;
    double* I = nullptr;
    int32_t outputs = 0;
    if (int32_t st = pushIndexRows(ctx, nargout, count, distinct, &J, &I, &outputs)) return st;
    int32_t at = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (sorted[k] < 0) {
            if (I != nullptr) I[at] = itemOf(k) + 1.0;
            ++at;
        }
        if (J != nullptr) J[itemOf(k)] = at;
    }
    // Copies of the kept items in order: item i lies at depth
    // outputs + 1 + (count - 1 - i) below the copies made so far.
    at = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (sorted[k] > 0) continue;
        // The depth counts the copies already made, the outputs and the index row above the items.
        if (int32_t st = duplicateValues(ctx, at + outputs + 1 + (count - 1 - itemOf(k)), 1)) return st;
        ++at;
    }
    // Packs the distinct copies into one container, then removes the row and the count items that
    // lie beneath the outputs.
    if (int32_t st = packValues(ctx, distinct, 0, nullptr, 0)) return st;
    return dropValues(ctx, outputs + 1, 1 + count);
}

// Floating-point elements compare with ==, so each NaN is distinct from every other and -0 equals
// +0. Integer, char and logical elements compare byte by byte.
bool sameElement(const ArrayData& a, int64_t i, int64_t j) {
    switch (a.code) {
        case kCodeDouble: {
            const double* re = reinterpret_cast<const double*>(a.re);
            return re[i] == re[j];
        }
        case kCodeDoubleComplex: {
            const double* re = reinterpret_cast<const double*>(a.re);
            const double* im = reinterpret_cast<const double*>(a.im);
            return re[i] == re[j] && im[i] == im[j];
        }
        case kCodeSingle: {
            const float* re = reinterpret_cast<const float*>(a.re);
            return re[i] == re[j];
        }
        case kCodeSingleComplex: {
            const float* re = reinterpret_cast<const float*>(a.re);
            const float* im = reinterpret_cast<const float*>(a.im);
            return re[i] == re[j] && im[i] == im[j];
        }
        default:
            return std::memcmp(a.re + i * a.elementBytes, a.re + j * a.elementBytes, a.elementBytes) == 0;
    }
}

// Sorts the working copy w (n elements) ascending, moving the companions.
int32_t sortWorkingCopy(EngineContext* ctx, const ArrayData& w, int32_t n, double* companions) {
    // Real doubles sort directly, with the companions moving alongside.
    if (w.code == kCodeDouble) {
        shellSortWithCompanion(n, reinterpret_cast<double*>(w.re), companions, 1, false);
        return kOk;
    }
    // Complex doubles are sorted and then have their tie runs settled, as in settleTies.
    if (w.code == kCodeDoubleComplex) {
        double* re = reinterpret_cast<double*>(w.re);
        double* im = reinterpret_cast<double*>(w.im);
        shellSortComplex(n, companions, re, im, 1, false);
        settleComplexTies(n, re, im, companions);
        return kOk;
    }
    // Other codes sort an index permutation through a comparator; a width without a comparator
    // gives kWrongType47.
    const int32_t bytes = w.elementBytes;
    ItemComparator compare = isSingleCode(w.code) ? compareSingleItems
                                                  : integerComparator(bytes, (w.code & kCodeUnsigned) != 0);
    if (compare == nullptr) return kWrongType47;
    void* scratch = nullptr;
    // Scratch space holds the order (two indices per 8-byte cell) followed by a byte copy rounded
    // up to whole cells. For five int16 values this is 3 + 2 = 5 cells, with the copy starting at
    // byte 24.
    const int64_t orderCells = (int64_t{n} + 1) / 2;
    if (int32_t st = reserveScratch(ctx, static_cast<int32_t>(orderCells + (int64_t{n} * bytes + 7) / 8), &scratch))
        return st;
    int32_t* order = static_cast<int32_t*>(scratch);
    uint8_t* copy = static_cast<uint8_t*>(scratch) + 8 * orderCells;
    const SortComparatorRecord record{w.re, w.im, 1, 1};
    shellSortIndicesByCallback(n, compare, order, &record, false);
    // Each part is copied aside and then gathered back in sorted order.
    for (uint8_t* part : {w.re, w.im}) {
        if (part == nullptr) continue;
        std::memcpy(copy, part, static_cast<size_t>(n) * bytes);
        for (int32_t k = 0; k < n; ++k) std::memcpy(part + int64_t{k} * bytes, copy + int64_t{order[k]} * bytes, bytes);
    }
    // The companions become the 1-based original positions in sorted order.
    for (int32_t k = 0; k < n; ++k) companions[k] = order[k] + 1.0;
    if (w.code == kCodeSingleComplex)
        settleComplexTies(n, reinterpret_cast<float*>(w.re), reinterpret_cast<const float*>(w.im), companions);
    return kOk;
}

// Distinct values of the numeric, char or logical array on top.
int32_t uniqueArray(EngineContext* ctx, int32_t nargout) {
    ArrayData x;
    if (readArrayData(ctx, 0, &x) != kOk) return kWrongType47;
    if (x.numel == 0) {
        // u is x itself; I and J are empty.
        for (int32_t k = 1; k < nargout; ++k)
            if (int32_t st = pushEmpty(ctx)) return st;
        return rotateValues(ctx, nargout, 1);
    }
    const int32_t n = static_cast<int32_t>(x.numel);
    // A double counts as a row only when it is 2-D with at most one row; other codes need a first
    // dimension of 1. A row stays a row; anything else, such as 3-by-4, becomes a 12-element
    // column.
    const bool row = isDoubleCode(x.code) ? x.ndims == 2 && x.dims[0] < 2 : x.dims[0] == 1;
    const int32_t workDims[2] = {row ? 1 : n, row ? n : 1};
    ArrayData w;
    if (int32_t st = pushArrayLike(ctx, x, 2, workDims, x.isComplex, &w)) return st;
    std::memcpy(w.re, x.re, static_cast<size_t>(n) * x.elementBytes);
    if (x.im != nullptr) std::memcpy(w.im, x.im, static_cast<size_t>(n) * x.elementBytes);
    const int32_t rowDims[2] = {1, n};
    double* companions = nullptr;
    if (int32_t st = pushDoubleArray(ctx, 2, rowDims, &companions, nullptr)) return st;
    // Before sorting, each companion is its own 1-based position.
    for (int32_t k = 0; k < n; ++k) companions[k] = k + 1.0;
    if (int32_t st = sortWorkingCopy(ctx, w, n, companions)) return st;
    int32_t distinct = 0;
    for (int32_t k = 0, last = 0; k < n; ++k) {
        if (k == 0 || !sameElement(w, k, last)) {
            ++distinct;
            last = k;
        }
    }
    double* J = nullptr;
    double* I = nullptr;
    int32_t outputs = 0;
    if (int32_t st = pushIndexRows(ctx, nargout, n, distinct, &J, &I, &outputs)) return st;
    const int32_t uDims[2] = {row ? 1 : distinct, row ? distinct : 1};
    ArrayData u;
    if (int32_t st = pushArrayLike(ctx, x, 2, uDims, x.isComplex, &u)) return st;
    const int32_t bytes = x.elementBytes;
    int32_t at = 0;
    for (int32_t k = 0, last = 0; k < n; ++k) {
        if (k == 0 || !sameElement(w, k, last)) {
            std::memcpy(u.re + int64_t{at} * bytes, w.re + int64_t{k} * bytes, bytes);
            if (u.im != nullptr) std::memcpy(u.im + int64_t{at} * bytes, w.im + int64_t{k} * bytes, bytes);
            if (I != nullptr) I[at] = companions[k];
            ++at;
            last = k;
        }
        // Each original position in J receives the 1-based index of its value in u.
        if (J != nullptr) J[static_cast<int64_t>(companions[k]) - 1] = at;
    }
    // Below the outputs: the companions, the working copy and x.
    return dropValues(ctx, outputs + 1, 3);
}

}  // namespace

void settleComplexTies(int64_t n, double* re, const double* im, double* companions) {
    settleTies(n, re, im, companions);
}
void settleComplexTies(int64_t n, float* re, const float* im, double* companions) {
    settleTies(n, re, im, companions);
}

// A request for fewer than one output is treated as one. A list or a cell goes to the string path.
int32_t uniqueOfTop(EngineContext* ctx, int32_t nargout) {
    if (nargout < 1) nargout = 1;
    if (isListOrCellValue(ctx, 0)) return uniqueStrings(ctx, nargout);
    return uniqueArray(ctx, nargout);
}

namespace core {

int32_t unique(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 1) return kTooManyArgin;
    if (nargout > 3) return kTooManyArgout;
    if (int32_t st = checkArgumentSignature(ctx, 1, nullptr)) return st;
    return uniqueOfTop(ctx, nargout);
}

}  // namespace core
}  // namespace kvx
