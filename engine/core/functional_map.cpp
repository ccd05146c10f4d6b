// map, cellfun and arrayfun: one call of the function argument per element,
// re-entered by the virtual machine after each call.
//
// State on the stack, above the built-in's own arguments:
//   map, cellfun: N n i flag singles cursors acc   (doubles; cursors a row of
//                 the next element's cell offset per container)
//   arrayfun:     R_m .. R_1 N n i                (doubles)
// map's accumulator is the list of results (one tuple list per call when it
// has several outputs) while `flag` is 1; once it is 0 results are dropped.
// cellfun's is its result array (a placeholder until the first result).
// `singles` has bit j set when container j + 1 of map has one element.
// Nothing lives in native memory between the calls.
#include <cstring>
#include <initializer_list>

#include "engine/context/status.h"
#include "engine/core/functional.h"
#include "engine/core/reshape_arrays.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

namespace {

constexpr int32_t kMapState = 6;
constexpr int32_t kArrayfunState = 3;
constexpr int32_t kMaxSingleBits = 52;

inline bool isVoidFlags(int32_t flags) { return (flags & kFlagVoid) != 0; }

double scalarAt(EngineContext* ctx, int32_t depth) {
    double x = 0;
    std::memcpy(&x, valueData(ctx, depth), 8);
    return x;
}
void setScalarAt(EngineContext* ctx, int32_t depth, double x) { std::memcpy(valueData(ctx, depth), &x, 8); }

// Element count of a list, struct, cell array or struct array; 46 else.
int32_t containerCount(EngineContext* ctx, int32_t depth, int32_t* count) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isContainerFlags(d->flags) || d->third < kContainerList || d->third > kContainerStructArray)
        return kWrongType;
    int32_t nd = 0, fields = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (getContainerArgument(ctx, depth, '?', &nd, dims, count, &fields, &first) != kOk) return kWrongType;
    return kOk;
}

// Dims of a value with a one-dimensional shape read as a row (0-by-0 when
// empty).
int32_t rowDimensions(EngineContext* ctx, int32_t depth, int32_t* nd, int32_t* dims, int32_t* numel) {
    if (int32_t st = getDimensions(ctx, depth, nd, dims, numel)) return st;
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (*nd < 2 || (isContainerFlags(d->flags) && d->third == kContainerList)) {
        dims[0] = *numel;
        *nd = 1;
    }
    if (*nd < 2) {
        dims[1] = *nd == 1 ? dims[0] : 1;
        dims[0] = 1;
        if (*numel == 0) dims[0] = dims[1] = 0;
        *nd = 2;
    }
    return kOk;
}

enum class Family { Double, Single, Integer };

Family familyOf(const ArrayData& a) {
    if (a.subtype == 0 || a.code == kCodeDouble || a.code == kCodeDoubleComplex) return Family::Double;
    if (a.code == kCodeSingle || a.code == kCodeSingleComplex) return Family::Single;
    return Family::Integer;
}

bool isUnsignedKind(const ArrayData& a) { return a.subtype != kBlockTypedArray || (a.code & kCodeUnsigned) != 0; }

// Writes the single element of `value` at position i of `target`; 46 when
// their classes do not go together.
int32_t storeElement(const ArrayData& target, const ArrayData& value, int64_t i) {
    if (familyOf(target) != familyOf(value)) return kWrongType;
    if (familyOf(target) == Family::Integer &&
        (target.elementBytes != value.elementBytes || isUnsignedKind(target) != isUnsignedKind(value)))
        return kWrongType;
    const size_t bytes = static_cast<size_t>(target.elementBytes);
    std::memcpy(target.re + i * target.elementBytes, value.re, bytes);
    if (target.im != nullptr) {
        if (value.im != nullptr) std::memcpy(target.im + i * target.elementBytes, value.im, bytes);
        else std::memset(target.im + i * target.elementBytes, 0, bytes);
    }
    return kOk;
}

// A new array for results of class `like`, with an imaginary part for the
// floating classes, pushed on top.
int32_t pushResultArray(EngineContext* ctx, const ArrayData& like, int32_t nd, const int32_t* dims) {
    ArrayData out;
    const bool floating = familyOf(like) != Family::Integer;
    if (int32_t st = pushArrayLike(ctx, like, nd, dims, floating, &out)) return st;
    const size_t bytes = static_cast<size_t>(out.numel) * static_cast<size_t>(out.elementBytes);
    if (bytes > 0) {
        std::memset(out.re, 0, bytes);
        if (out.im != nullptr) std::memset(out.im, 0, bytes);
    }
    return kOk;
}

// The value on top replaces the one at `depth` (counted before the push).
int32_t replaceWithTop(EngineContext* ctx, int32_t depth) {
    if (depth > 0) {
        if (int32_t st = rotateValues(ctx, depth + 1, depth)) return st;
    }
    return dropValues(ctx, depth + 1, 1);
}

// A double or single array on top whose imaginary parts are all zero
// becomes real.
int32_t realIfNoImaginary(EngineContext* ctx) {
    ArrayData a;
    if (readArrayData(ctx, 0, &a) != kOk || a.im == nullptr || familyOf(a) == Family::Integer) return kOk;
    for (int64_t k = 0; k < a.numel; ++k) {
        if (a.elementBytes == 8) {
            double x;
            std::memcpy(&x, a.im + 8 * k, 8);
            if (!(x == 0)) return kOk;
        } else {
            float x;
            std::memcpy(&x, a.im + 4 * k, 4);
            if (!(x == 0)) return kOk;
        }
    }
    return real(ctx);
}

// Applies realIfNoImaginary to each of the top m values, order kept.
int32_t realIfNoImaginaryAll(EngineContext* ctx, int32_t m) {
    for (int32_t t = 0; t < m; ++t) {
        if (int32_t st = realIfNoImaginary(ctx)) return st;
        if (m > 1) {
            if (int32_t st = rotateValues(ctx, m, m - 1)) return st;
        }
    }
    return kOk;
}

// --- map and cellfun ---------------------------------------------------------------

int32_t mapOutputs(int32_t nargout) { return nargout >= 1 ? nargout : 1; }

// The state's values by their depth below the state's top (`base`, the
// number of values above it).
enum MapSlot : int32_t { kCursors = 0, kSingles = 1, kFlag = 2, kIndex = 3, kCount = 4, kTotal = 5 };
static_assert(kMapState == kTotal + 1, "map state slots");

double mapGet(EngineContext* ctx, int32_t base, MapSlot slot) { return scalarAt(ctx, base + slot); }
void mapSet(EngineContext* ctx, int32_t base, MapSlot slot, double x) { setScalarAt(ctx, base + slot, x); }

bool isSingleContainer(EngineContext* ctx, int32_t depth, int32_t j, double singles) {
    if (j < kMaxSingleBits) return (static_cast<int64_t>(singles) >> j) & 1;
    int32_t count = 0;
    return containerCount(ctx, depth, &count) == kOk && count == 1;
}

// The cell offset of the first element record of a list or cell array (a
// cell array's dims record skipped); -1 for other values, whose elements
// are found by position.
double firstElementOffset(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isContainerFlags(d->flags) || (d->third != kContainerList && d->third != kContainerCell)) return -1;
    int32_t nd = 0, numel = 0, fields = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (getContainerArgument(ctx, depth, '?', &nd, dims, &numel, &fields, &first) != kOk || first == nullptr)
        return -1;
    return static_cast<double>(reinterpret_cast<uint64_t*>(first) - valueData(ctx, depth));
}

// Pushes the element of the list or cell array at depth that the cursor (a
// cell offset kept on the stack) designates and moves the cursor on, so
// that a walk over N elements costs N record steps in all.
int32_t pushElementAtCursor(EngineContext* ctx, int32_t depth, double* cursor) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    const int64_t at = static_cast<int64_t>(*cursor);
    if (at < 0 || at + 2 > d->size) return kIllegal;
    const auto* r = reinterpret_cast<const ElementRecord*>(valueData(ctx, depth) + at);
    if (r->size < 0 || at + 2 + r->size > d->size) return kIllegal;
    *cursor = static_cast<double>(at + 2 + r->size);
    return pushValueFromRecord(ctx, r);
}

// Pushes the inputs of call i and schedules it; the state lies beneath the
// accumulator on top.
int32_t mapScheduleCall(EngineContext* ctx, bool cellfun, int32_t nargout) {
    const int32_t n = static_cast<int32_t>(mapGet(ctx, 1, kCount));
    const int32_t i = static_cast<int32_t>(mapGet(ctx, 1, kIndex));
    const double singles = mapGet(ctx, 1, kSingles);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t depth = 1 + kMapState + (n - 1 - j) + j;
        const double cursor = reinterpret_cast<double*>(valueData(ctx, j + 1 + kCursors))[j];
        int32_t st = kOk;
        if (cellfun && j > 0) {
            st = duplicateValues(ctx, depth, 1);
        } else if (!cellfun && isSingleContainer(ctx, depth, j, singles)) {
            st = pushContainerElement(ctx, depth, 1);
        } else if (cursor >= 0) {
            double next = cursor;
            st = pushElementAtCursor(ctx, depth, &next);
            reinterpret_cast<double*>(valueData(ctx, j + 2 + kCursors))[j] = next;
        } else {
            st = pushContainerElement(ctx, depth, i + 1);
        }
        if (st != kOk) return st;
    }
    return scheduleFunctionArgCall(ctx, 1 + kMapState + 2 * n, n, cellfun ? 1 : nargout, 1);
}

int32_t mapStart(EngineContext* ctx, int32_t nargin, int32_t nargout, bool cellfun) {
    if (nargin < 2) return kIncorrectNargin;
    const int32_t n = nargin - 1;
    int32_t common = -1;
    double singles = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (cellfun && j > 0) break;  // cellfun passes c2 ... cn whole
        int32_t count = 0;
        if (int32_t st = containerCount(ctx, n - 1 - j, &count)) return st;
        if (cellfun) {
            common = count;
        } else if (count == 1) {
            if (j < kMaxSingleBits) singles += static_cast<double>(int64_t{1} << j);
        } else if (common < 0) {
            common = count;
        } else if (count != common) {
            return kIncompSize;
        }
    }
    const int32_t total = common < 0 ? 1 : common;
    if (total == 0) {
        if (int32_t st = dropValues(ctx, 0, nargin)) return st;
        if (cellfun) return pushEmpty(ctx);
        for (int32_t k = 0; k < (nargout == 0 ? 0 : mapOutputs(nargout)); ++k) {
            if (int32_t st = pushEmptyList(ctx)) return st;
        }
        return kOk;
    }
    // Pushed deepest first: total, count, index, flag, singles, cursors.
    const double state[] = {static_cast<double>(total), static_cast<double>(n), 0,
                            !cellfun && nargout == 0 ? 0.0 : 1.0, singles};
    for (double x : state) {
        if (int32_t st = pushDouble(ctx, x)) return st;
    }
    double* cursors = nullptr;
    double* unused = nullptr;
    if (int32_t st = pushMatrix(ctx, 1, n, &cursors, &unused)) return st;
    for (int32_t j = 0; j < n; ++j) {
        const double offset = firstElementOffset(ctx, kMapState + (n - 1 - j));
        reinterpret_cast<double*>(valueData(ctx, 0))[j] = offset;
    }
    // The accumulator: cellfun's result array (a placeholder until the
    // first result), map's list of results (one tuple list per call when
    // there are several outputs).
    if (int32_t st = cellfun ? pushEmpty(ctx) : pushEmptyList(ctx)) return st;
    return mapScheduleCall(ctx, cellfun, nargout);
}

// The cell whose dims map's output lists take: the first container (from
// c1) that is a cell array with N elements; false when none is.
bool outputCellDims(EngineContext* ctx, int32_t firstDepth, int32_t n, int32_t total, int32_t* nd, int32_t* dims) {
    for (int32_t j = 0; j < n; ++j) {
        const int32_t depth = firstDepth + (n - 1 - j);
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        if (!isContainerFlags(d->flags) || d->third != kContainerCell) continue;
        int32_t numel = 0;
        if (getDimensions(ctx, depth, nd, dims, &numel) == kOk && numel == total) return true;
    }
    return false;
}

// The list on top holds one tuple list {r1, ..., rm} per call: output
// lists m .. 1 are pushed above it (output 1 on top) and it goes.
int32_t splitTuples(EngineContext* ctx, int32_t m, int32_t total) {
    for (int32_t j = m; j >= 1; --j) {
        // Pushing copies never moves the values beneath.
        const uint64_t* data = valueData(ctx, m - j);
        const uint64_t* end = data + descriptorAt(ctx, m - j)->size;
        const auto* tuple = reinterpret_cast<const ElementRecord*>(data);
        for (int32_t c = 0; c < total; ++c) {
            if (reinterpret_cast<const uint64_t*>(tuple) + 2 > end) return kIllegal;
            const auto* r = reinterpret_cast<const ElementRecord*>(tuple->data());
            for (int32_t k = 1; k < j; ++k) r = r->next();
            if (int32_t st = pushValueFromRecord(ctx, r)) return st;
            tuple = tuple->next();
        }
        if (int32_t st = packValues(ctx, total, 0, nullptr, 0)) return st;
    }
    return dropValues(ctx, m, 1);
}

int32_t mapFinish(EngineContext* ctx, bool cellfun, int32_t nargout) {
    const int32_t total = static_cast<int32_t>(mapGet(ctx, 1, kTotal));
    const int32_t n = static_cast<int32_t>(mapGet(ctx, 1, kCount));
    const bool collecting = mapGet(ctx, 1, kFlag) != 0;
    if (int32_t st = dropValues(ctx, 1, kMapState)) return st;
    if (cellfun) {
        if (int32_t st = realIfNoImaginary(ctx)) return st;
        return dropValues(ctx, 1, n + 1);
    }
    if (!collecting) {
        if (int32_t st = dropValues(ctx, 0, n + 2)) return st;
        return nargout < 0 ? pushVoid(ctx) : kOk;
    }
    const int32_t m = mapOutputs(nargout);
    if (m > 1) {
        if (int32_t st = splitTuples(ctx, m, total)) return st;
    }
    int32_t nd = 0;
    int32_t dims[kMaxDims];
    if (outputCellDims(ctx, m, n, total, &nd, dims)) {
        for (int32_t t = 0; t < m; ++t) {
            if (int32_t st = reshapeContainer(ctx, nd, dims)) return st;
            if (m > 1) {
                if (int32_t st = rotateValues(ctx, m, m - 1)) return st;
            }
        }
    }
    return dropValues(ctx, m, n + 1);
}

int32_t mapReenter(EngineContext* ctx, int32_t k, int32_t nargout, bool cellfun) {
    const bool none = k == 0 || (k == 1 && isVoidFlags(descriptorAt(ctx, 0)->flags));
    if (none) {
        if (k == 1) popValue(ctx);
        if (cellfun || nargout >= 1) return kTooManyArgout;
        if (nargout < 0 && mapGet(ctx, 1, kFlag) != 0) {
            // From now on map returns nothing: what it collected goes.
            popValue(ctx);
            if (int32_t st = pushEmptyList(ctx)) return st;
            mapSet(ctx, 1, kFlag, 0);
        }
    } else if (cellfun) {
        if (k > 1) {
            if (int32_t st = dropValues(ctx, 1, k - 1)) return st;
        }
        ArrayData value;
        if (readArrayData(ctx, 0, &value) != kOk) return kWrongType;
        if (value.numel != 1) return kBadSize;
        const int32_t i = static_cast<int32_t>(mapGet(ctx, 2, kIndex));
        if (i == 0) {
            const int32_t n = static_cast<int32_t>(mapGet(ctx, 2, kCount));
            int32_t nd = 0, numel = 0;
            int32_t dims[kMaxDims];
            if (int32_t st = rowDimensions(ctx, 2 + kMapState + (n - 1), &nd, dims, &numel)) return st;
            if (int32_t st = pushResultArray(ctx, value, nd, dims)) return st;
            if (int32_t st = replaceWithTop(ctx, 1)) return st;
            readArrayData(ctx, 0, &value);
        }
        ArrayData target;
        if (readArrayData(ctx, 1, &target) != kOk) return kIllegal;
        if (int32_t st = storeElement(target, value, i)) return st;
        popValue(ctx);
    } else if (mapGet(ctx, k + 1, kFlag) == 0) {
        if (int32_t st = dropValues(ctx, 0, k)) return st;
    } else {
        const int32_t m = mapOutputs(nargout);
        if (k < m) return kTooManyArgout;
        if (k > m) {
            if (int32_t st = dropValues(ctx, m, k - m)) return st;
        }
        if (m > 1) {
            if (int32_t st = reverseValues(ctx, m)) return st;
            if (int32_t st = packValues(ctx, m, 0, nullptr, 0)) return st;
        }
        if (int32_t st = appendToList(ctx)) return st;
    }
    const double next = mapGet(ctx, 1, kIndex) + 1;
    mapSet(ctx, 1, kIndex, next);
    if (next < mapGet(ctx, 1, kTotal)) return mapScheduleCall(ctx, cellfun, nargout);
    return mapFinish(ctx, cellfun, nargout);
}

// --- arrayfun --------------------------------------------------------------------

int32_t arrayfunOutputs(int32_t nargout) { return nargout < 0 ? 1 : nargout; }

// Pushes element i of the array or container at depth as a value of its own.
int32_t pushElement(EngineContext* ctx, int32_t depth, int64_t i) {
    ArrayData a;
    if (readArrayData(ctx, depth, &a) == kOk) {
        if (familyOf(a) == Family::Double) {
            double re = 0, im = 0;
            std::memcpy(&re, a.re + 8 * i, 8);
            if (a.im != nullptr) std::memcpy(&im, a.im + 8 * i, 8);
            return pushComplex(ctx, re, im);
        }
        const int32_t one[2] = {1, 1};
        ArrayData out;
        if (int32_t st = pushArrayLike(ctx, a, 2, one, a.isComplex, &out)) return st;
        readArrayData(ctx, depth + 1, &a);  // the push may have moved the stacks
        std::memcpy(out.re, a.re + i * a.elementBytes, static_cast<size_t>(a.elementBytes));
        if (out.im != nullptr) std::memcpy(out.im, a.im + i * a.elementBytes, static_cast<size_t>(a.elementBytes));
        return kOk;
    }
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (isContainerFlags(d->flags) && d->third >= kContainerList && d->third <= kContainerStructArray)
        return pushContainerElement(ctx, depth, static_cast<int32_t>(i + 1));
    return kWrongType;
}

int32_t arrayfunScheduleCall(EngineContext* ctx, int32_t nargout) {
    const int32_t m = arrayfunOutputs(nargout);
    const int32_t n = static_cast<int32_t>(scalarAt(ctx, 1));
    const int64_t i = static_cast<int64_t>(scalarAt(ctx, 0));
    for (int32_t j = 0; j < n; ++j) {
        if (int32_t st = pushElement(ctx, kArrayfunState + m + (n - 1 - j) + j, i)) return st;
    }
    return scheduleFunctionArgCall(ctx, kArrayfunState + m + 2 * n, n, m, 1);
}

int32_t arrayfunStart(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin < 2) return kIncorrectNargin;
    const int32_t n = nargin - 1;
    const int32_t m = arrayfunOutputs(nargout);
    int32_t nd = 0, numel = 0;
    int32_t dims[kMaxDims];
    for (int32_t j = 0; j < n; ++j) {
        int32_t jnd = 0, jnumel = 0;
        int32_t jdims[kMaxDims];
        if (int32_t st = rowDimensions(ctx, n - 1 - j, &jnd, jdims, &jnumel)) return st;
        if (j == 0) {
            nd = jnd;
            numel = jnumel;
            std::memcpy(dims, jdims, sizeof dims);
        } else if (jnd != nd || std::memcmp(jdims, dims, static_cast<size_t>(nd) * 4) != 0) {
            return kIncompSize;
        }
    }
    if (numel == 0) {
        if (int32_t st = dropValues(ctx, 0, nargin)) return st;
        for (int32_t k = 0; k < m; ++k) {
            double* re = nullptr;
            double* im = nullptr;
            if (int32_t st = pushDoubleArray(ctx, nd, dims, &re, &im)) return st;
        }
        return kOk;
    }
    for (int32_t k = 0; k < m; ++k) {
        if (int32_t st = pushEmpty(ctx)) return st;  // placeholders of the result arrays
    }
    for (double x : {static_cast<double>(numel), static_cast<double>(n), 0.0}) {
        if (int32_t st = pushDouble(ctx, x)) return st;
    }
    return arrayfunScheduleCall(ctx, nargout);
}

int32_t arrayfunReenter(EngineContext* ctx, int32_t k, int32_t nargout) {
    const int32_t m = arrayfunOutputs(nargout);
    if (k < m || (m > 0 && isVoidFlags(descriptorAt(ctx, 0)->flags))) return kTooManyArgout;
    if (k > m) {
        if (int32_t st = dropValues(ctx, m, k - m)) return st;
    }
    const int64_t i = static_cast<int64_t>(scalarAt(ctx, m));
    const int32_t n = static_cast<int32_t>(scalarAt(ctx, m + 1));
    for (int32_t j = 0; j < m; ++j) {
        ArrayData value;
        if (readArrayData(ctx, j, &value) != kOk) return kWrongType;
        if (value.numel != 1) return kNonScalarArg;
        const int32_t resultDepth = m + kArrayfunState + j;
        if (i == 0) {
            int32_t nd = 0, numel = 0;
            int32_t dims[kMaxDims];
            if (int32_t st = rowDimensions(ctx, m + kArrayfunState + m + (n - 1), &nd, dims, &numel)) return st;
            if (int32_t st = pushResultArray(ctx, value, nd, dims)) return st;
            if (int32_t st = replaceWithTop(ctx, resultDepth)) return st;
            readArrayData(ctx, j, &value);
        }
        ArrayData target;
        if (readArrayData(ctx, resultDepth, &target) != kOk) return kIllegal;
        if (int32_t st = storeElement(target, value, i)) return st;
    }
    for (int32_t j = 0; j < m; ++j) popValue(ctx);
    const double next = static_cast<double>(i + 1);
    setScalarAt(ctx, 0, next);
    if (next < scalarAt(ctx, 2)) return arrayfunScheduleCall(ctx, nargout);
    for (int32_t s = 0; s < kArrayfunState; ++s) popValue(ctx);
    if (int32_t st = realIfNoImaginaryAll(ctx, m)) return st;
    return dropValues(ctx, m, n + 1);
}

}  // namespace

int32_t builtinMapCellfun(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    const bool cellfun = data == 'c';
    if (nargin < 0) return mapReenter(ctx, ~nargin, nargout, cellfun);
    return mapStart(ctx, nargin, nargout, cellfun);
}

int32_t builtinArrayfun(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin < 0) return arrayfunReenter(ctx, ~nargin, nargout);
    return arrayfunStart(ctx, nargin, nargout);
}

}  // namespace kvx
