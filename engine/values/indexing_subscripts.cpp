// Storage-order arithmetic, array descriptions, subscript conversion and
// checking, and deletion plans.
#include <cstring>

#include "engine/context/sizes.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/sort.h"
#include "engine/values/stack.h"
#include "engine/vm/varref.h"

namespace kvx {

// Converts zero-based subscripts to a storage offset in the order forEachSelected walks: dimension
// 1 fastest, then 0, then 2 onward. Missing subscripts count as 0 and missing dims as 1. For dims
// {3,4,2} and subscripts {2,3,1}, the page gives 1, then 1*3 + 2 = 5, then 5*4 + 3 = 23.
int64_t subscriptsToLinearIndex(int32_t n, const int32_t* subs, int32_t ndims, const int32_t* dims) {
    auto dim = [&](int32_t i) -> int64_t { return i < ndims ? dims[i] : 1; };
    auto sub = [&](int32_t i) -> int64_t { return i < n ? subs[i] : 0; };
    const int32_t top = n > ndims ? n : ndims;
    int64_t position = 0;
    for (int32_t i = top - 1; i >= 2; --i) position = position * dim(i) + sub(i);
    position = position * dim(0) + sub(0);
    return position * dim(1) + sub(1);
}

// True when every old element keeps its storage offset under the new dims, so the storage can be
// extended without moving anything. An empty old array has nothing to keep.
bool growthKeepsPositions(int32_t oldNdims, const int32_t* oldDims, int32_t newNdims, const int32_t* newDims) {
    const int32_t top = oldNdims > newNdims ? oldNdims : newNdims;
    auto extent = [](int32_t i, int32_t ndims, const int32_t* dims) -> int64_t { return i < ndims ? dims[i] : 1; };
    int64_t numel = 1;
    for (int32_t i = 0; i < oldNdims; ++i) numel *= oldDims[i];
    if (numel == 0) return true;
    // Storage order, fastest first: columns, rows, then the pages.
    int64_t oldStride = 1, newStride = 1;
    // Walking dimensions fastest first, each old dimension longer than 1 must start at the same
    // stride in both shapes. From 2x3 to 4x3, dimension 1 has stride 1 in both and dimension 0 has
    // stride 3 in both, so the result is true. From 2x3 to 2x5, dimension 0 has stride 3 against
    // 5, so it is false.
    for (int32_t k = 0; k < top; ++k) {
        const int32_t i = k == 0 ? 1 : k == 1 ? 0 : k;
        if (extent(i, oldNdims, oldDims) > 1 && oldStride != newStride) return false;
        oldStride *= extent(i, oldNdims, oldDims);
        newStride *= extent(i, newNdims, newDims);
    }
    return true;
}

// Splits the array around dimension *dim into outer repeats, the dimension's length, and the inner
// run of contiguous elements per position. A negative *dim picks the first dimension longer than
// 1, or 0 if there is none, and is written back. For dims {3,4,2}, dimension 0 gives inner 4,
// length 3 and outer 2; dimension 1 gives 1, 4 and 6; dimension 2 gives 12, 2 and 1.
void splitDimensions(int32_t* dim, int64_t* outer, int64_t* length, int64_t* inner, int32_t ndims,
                     const int32_t* dims) {
    int32_t k = *dim;
    if (k < 0) {
        k = 0;
        for (int32_t i = 0; i < ndims; ++i) {
            if (dims[i] > 1) {
                k = i;
                break;
            }
        }
        *dim = k;
    }
    int64_t numel = 1;
    for (int32_t i = 0; i < ndims; ++i) numel *= dims[i];
    // A dimension past ndims has length 1, so every element is inner; outer is 0 only for an empty
    // array.
    if (k >= ndims) {
        *outer = numel > 0 ? 1 : 0;
        *length = 1;
        *inner = numel;
        return;
    }
    int64_t in = 1;
    // Dimension 0 steps over a whole row of dims[1] elements and dimension 1 is contiguous. A
    // dimension k of 2 or more steps over the product of all dims before it.
    if (k == 0) in = ndims >= 2 ? dims[1] : 1;
    for (int32_t i = 0; k >= 2 && i < k; ++i) in *= dims[i];
    *inner = in;
    *length = dims[k];
    *outer = in * dims[k] == 0 ? 0 : numel / (in * dims[k]);
}

// Fills *out from a value's descriptor fields and data. It fails with kWrongType for anything
// other than a plain matrix or a well-formed typed array.
int32_t describeArray(int32_t flags, int32_t size, int32_t third, uint64_t* data, ArrayTarget* out) {
    if (isPlainMatrixFlags(flags)) {
        // A plain matrix uses third as its column count and size as its cell count. A complex one
        // stores all real parts and then all imaginary parts, so rows come from half the cells:
        // size 12, third 3 and complex give 2x3 with im at element 6.
        const bool cplx = (flags & kFlagComplex) != 0;
        const int32_t cols = third;
        int32_t rows = 0;
        if (cols > 0) rows = (cplx ? size / 2 : size) / cols;
        out->code = cplx ? kCodeDoubleComplex : kCodeDouble;
        out->subtype = 0;
        out->ndims = 2;
        out->dims[0] = cols > 0 ? rows : 0;
        out->dims[1] = cols;
        out->numel = int64_t{out->dims[0]} * cols;
        out->elementBytes = 8;
        out->re = data;
        out->im = cplx ? reinterpret_cast<double*>(data) + out->numel : nullptr;
        return kOk;
    }
    // A typed array needs at least 2 cells, a header that fits within size, 2 to kMaxDims dims, a
    // known element width, a dims product that does not overflow, and element cells that fit after
    // the header. Negative extents read as 0.
    if (!(isBlockFlags(flags) && isTypedSubtype(third)) || size < 2) return kWrongType;
    const TypedArrayHeader* h = reinterpret_cast<const TypedArrayHeader*>(data);
    if (h->ndims < 2 || h->ndims > kMaxDims || typedHeaderCells(h->ndims) > size) return kWrongType;
    const int32_t bytes = elementCodeBytes(h->code);
    if (bytes == 0) return kWrongType;
    out->code = h->code;
    out->subtype = third;
    out->ndims = h->ndims;
    for (int32_t i = 0; i < h->ndims; ++i) out->dims[i] = h->dims()[i] < 0 ? 0 : h->dims()[i];
    int64_t numel = 0;
    if (!productOfSizes(out->dims, h->ndims, INT64_MAX, &numel)) return kWrongType;
    const int64_t cells = elementDataCells(h->code, numel);
    if (cells < 0 || typedHeaderCells(h->ndims) + cells > size) return kWrongType;
    out->numel = numel;
    out->elementBytes = bytes;
    unsigned char* elements = reinterpret_cast<unsigned char*>(data + typedHeaderCells(h->ndims));
    out->re = elements;
    // Complex typed data stores numel real elements followed by the imaginary ones.
    out->im = isComplexCode(h->code) ? elements + numel * bytes : nullptr;
    return kOk;
}

int32_t describeStackArray(EngineContext* ctx, int32_t depth, ArrayTarget* out) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return describeArray(d->flags, d->size, d->third, valueData(ctx, depth), out);
}

namespace {

// One stack value is counted per subscript whose colonMask bit is clear.
int32_t countValues(uint32_t colonMask, int32_t n) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!((colonMask >> i) & 1u)) ++count;
    }
    return count;
}

// True for values whose own indexing decides: KVX-class and native-class
// objects (their subsref and subsasgn methods get the subscripts as given),
// inline functions and function references.
bool indexesItself(int32_t flags, int32_t third) {
    if (isContainerFlags(flags)) return third < kContainerList || third > kContainerSequence;
    return isBlockFlags(flags) &&
           (third == kBlockInlineFunction || third == kBlockFunctionReference || third >= kBlockFirstNativeClass);
}

// d->size >= 2 is tested first, so the header code is only read from a value with at least 2
// cells.
bool isInt32Array(const ValueDescriptor* d, const uint64_t* data) {
    return isBlockFlags(d->flags) && d->third == kBlockTypedArray && d->size >= 2 &&
           reinterpret_cast<const TypedArrayHeader*>(data)->code == kCodeInt32;
}

// The subscript value of one subscript: int32 positions or a mask.
struct SubscriptValue {
    bool mask;
    const void* elements;
    int64_t numel;
    int32_t ndims;
    const int32_t* dims;
};

// Accepts only logical arrays and int32 typed arrays, so other classes must already have gone
// through convertSubscripts. dims point into the value's own header rather than the local
// description, so they are not clamped.
int32_t readSubscriptValue(EngineContext* ctx, int32_t depth, SubscriptValue* out) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    uint64_t* data = valueData(ctx, depth);
    if (!isBlockFlags(d->flags) || (d->third != kBlockLogicalArray && !isInt32Array(d, data))) return kBadIndexType;
    ArrayTarget t;
    if (describeArray(d->flags, d->size, d->third, data, &t) != kOk) return kBadIndexType;
    out->mask = d->third == kBlockLogicalArray;
    out->elements = t.re;
    out->numel = t.numel;
    out->ndims = t.ndims;
    out->dims = reinterpret_cast<const TypedArrayHeader*>(data)->dims();
    return kOk;
}

// Fills a dimension from a subscript value of a dimension of `extent`
// positions; *largest receives the largest position (0 for none).
int32_t selectDimension(const SubscriptValue& v, int64_t extent, DimensionSelection* sel, int64_t* largest) {
    *largest = 0;
    // A mask must have exactly as many entries as the dimension has positions, whatever its shape,
    // so it never selects past the end. largest is the last set position, counted from 1.
    if (v.mask) {
        if (v.numel != extent) return kIncompSizeSel;
        const uint8_t* m = static_cast<const uint8_t*>(v.elements);
        int32_t count = 0;
        for (int64_t p = 0; p < v.numel; ++p) {
            if (m[p]) {
                ++count;
                *largest = p + 1;
            }
        }
        sel->count = count;
        sel->list = nullptr;
        sel->mask = m;
        sel->maskLength = static_cast<int32_t>(v.numel);
        return kOk;
    }
    // Positions below 1 fail. Positions above extent are only reported through *largest, which
    // leaves growth or an error to the caller. Duplicates stay and are counted.
    const int32_t* p = static_cast<const int32_t*>(v.elements);
    int32_t top = 0;
    for (int64_t j = 0; j < v.numel; ++j) {
        if (p[j] < 1) return kIndexOutOfRange;
        if (p[j] > top) top = p[j];
    }
    *largest = top;
    sel->count = static_cast<int32_t>(v.numel);
    sel->list = p;
    sel->mask = nullptr;
    sel->maskLength = 0;
    return kOk;
}

}  // namespace

// Leaves each subscript value on the stack as a logical or int32 array, converting in place where
// needed. The nv values sit at depths 0..nv-1 with the indexed value at depth nv. When checkTarget
// is set and that value, or the record a variable reference designates, indexes itself, the
// subscripts are left as given.
int32_t convertSubscripts(int32_t* valueCount, uint32_t colonMask, int32_t n, EngineContext* ctx,
                          bool checkTarget) {
    const int32_t nv = countValues(colonMask, n);
    *valueCount = nv;
    if (checkTarget) {
        const ValueDescriptor* d = descriptorAt(ctx, nv);
        int32_t flags = d->flags, third = d->third;
        if (isVariableReference(d)) {
            const ElementRecord* e = designatedRecord(ctx, nv);
            if (e != nullptr) {
                flags = e->flags;
                third = e->third;
            }
        }
        if (indexesItself(flags, third)) return kOk;
    }
    for (int32_t depth = 0; depth < nv; ++depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        if (isBlockFlags(d->flags) && d->third == kBlockLogicalArray) continue;
        if (isInt32Array(d, valueData(ctx, depth))) continue;
        // Any other plain matrix or typed array goes through int8(ctx, depth, 4, 0, 1). Its status
        // is then mapped: kNonIntArg to kNonIntegerIndex, kOutOfRangeArg to kIndexOutOfRange and
        // kWrongType to kBadIndexType.
        if (!isPlainMatrixFlags(d->flags) && !isTypedArray(*d)) return kBadIndexType;
        const int32_t st = int8(ctx, depth, 4, 0, 1);
        if (st == kOk) continue;
        if (st == kNonIntArg) return kNonIntegerIndex;
        if (st == kOutOfRangeArg) return kIndexOutOfRange;
        if (st == kWrongType) return kBadIndexType;
        return st;
    }
    return kOk;
}

// Turns n subscripts over an array of dims into per-dimension selections and the shape they
// address. That shape grows past dims only when allowGrowth is set. Null dims stand for an absent
// variable treated as 0x0. The subscript values are read with the first subscript deepest, at
// depth nv - 1.
int32_t prepareSubscripts(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t rhsNdims,
                          const int32_t* rhsDims, int32_t n, uint32_t colonMask, bool allowGrowth,
                          SubscriptSelection* out) {
    if (n > kMaxSubscripts) return kOutOfRangeArg;
    if (n < 1) return kWrongNumInd;
    const bool absent = dims == nullptr;
    static const int32_t kEmpty[2] = {0, 0};
    if (absent) {
        ndims = 2;
        dims = kEmpty;
    }
    auto rhsDim = [&](int32_t i) -> int32_t {
        if (rhsDims == nullptr) return 0;
        return i < rhsNdims ? rhsDims[i] : 1;
    };
    const int32_t nv = countValues(colonMask, n);
    int32_t valueIndex = 0;  // the next subscript value, the first deepest
    out->grows = false;
    out->subscriptIsMask = false;
    out->subscriptNdims = 0;
    if (n == 1) {
        int64_t numel = 1;
        for (int32_t i = 0; i < ndims; ++i) numel *= dims[i];
        out->n = 1;
        out->ndims = ndims;
        std::memcpy(out->dims, dims, sizeof(int32_t) * ndims);
        DimensionSelection& s = out->dim[0];
        // On an absent target, A(:) with value dims takes the value's shape, so x(:) = v shapes x
        // like v; otherwise it selects all numel elements.
        if (colonMask & 1u) {
            if (absent && rhsDims != nullptr) {
                out->ndims = rhsNdims;
                std::memcpy(out->dims, rhsDims, sizeof(int32_t) * rhsNdims);
                numel = 1;
                for (int32_t i = 0; i < rhsNdims; ++i) numel *= rhsDims[i];
                out->grows = numel > 0;
            }
            s = DimensionSelection{static_cast<int32_t>(numel), nullptr, nullptr, 0};
            out->total = numel;
            out->subscriptNdims = 2;
            out->subscriptDims[0] = static_cast<int32_t>(numel);
            out->subscriptDims[1] = 1;
            return kOk;
        }
        SubscriptValue v;
        if (int32_t st = readSubscriptValue(ctx, nv - 1, &v)) return st;
        int64_t largest = 0;
        if (int32_t st = selectDimension(v, numel, &s, &largest)) return st;
        out->subscriptIsMask = v.mask;
        out->subscriptNdims = v.ndims;
        std::memcpy(out->subscriptDims, v.dims, sizeof(int32_t) * v.ndims);
        out->total = s.count;
        // Linear growth is allowed for at most two dims. An empty or row target grows to a
        // 1-by-largest row, a column grows to a largest-by-1 column, and a matrix fails. So index
        // 5 gives 1x5 on a 1x3 target, 5x1 on a 3x1 target, and an error on 2x2.
        if (largest > numel) {
            if (!allowGrowth || ndims > 2) return kIndexOutOfRange;
            if (numel == 0 || dims[0] == 1) {
                out->dims[0] = 1;
                out->dims[1] = static_cast<int32_t>(largest);
            } else if (dims[1] == 1) {
                out->dims[0] = static_cast<int32_t>(largest);
                out->dims[1] = 1;
            } else {
                return kIndexOutOfRange;
            }
            out->ndims = 2;
            out->grows = true;
        }
        return kOk;
    }
    int32_t count = n;
    // Fewer subscripts than dims are accepted only when the last one is a colon. The count then
    // rises to ndims, and that colon covers every remaining dimension. Extra subscripts beyond
    // ndims address dimensions of extent 1.
    if (n < ndims) {
        if (!((colonMask >> (n - 1)) & 1u)) return kWrongNumInd;
        count = ndims;
    }
    out->n = count;
    out->ndims = count > ndims ? count : ndims;
    out->total = 1;
    for (int32_t i = 0; i < out->ndims; ++i) {
        const int32_t extent = i < ndims ? dims[i] : 1;
        out->dims[i] = extent;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t extent = i < ndims ? dims[i] : 1;
        DimensionSelection& s = out->dim[i];
        // Beyond the given subscripts only a final colon can stand.
        const bool isColon = ((colonMask >> (i < n ? i : n - 1)) & 1u) != 0;
        if (isColon) {
            int32_t c = extent;
            // A colon over an absent target takes the value's extent in that dimension, and a
            // nonzero extent counts as growth.
            if (absent && rhsDims != nullptr) {
                c = rhsDim(i);
                out->dims[i] = c;
                if (c > 0) out->grows = true;
            }
            s = DimensionSelection{c, nullptr, nullptr, 0};
        } else {
            SubscriptValue v;
            if (int32_t st = readSubscriptValue(ctx, nv - 1 - valueIndex, &v)) return st;
            ++valueIndex;
            int64_t largest = 0;
            if (int32_t st = selectDimension(v, extent, &s, &largest)) return st;
            // A position past the extent grows that dimension to reach it, within int32 range.
            if (largest > extent) {
                if (!allowGrowth) return kIndexOutOfRange;
                if (largest > INT32_MAX) return kIndexOutOfRange;
                out->dims[i] = static_cast<int32_t>(largest);
                out->grows = true;
            }
        }
        // total is the product of the selected counts, with overflow reported as kObjTooLarge.
        if (!multiplySizes(out->total, s.count, &out->total)) return kObjTooLarge;
    }
    return kOk;
}

// Plans A(subs) = [] for an array of dims: which positions along one dimension go, in
// splitDimensions' outer, length and inner form, and the shape that remains. An empty selection
// deletes nothing and keeps every element.
int32_t prepareDeletion(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t n, uint32_t colonMask,
                        DeletionPlan* plan) {
    SubscriptSelection sel;
    if (int32_t st = prepareSubscripts(ctx, ndims, dims, 0, nullptr, n, colonMask, false, &sel)) return st;
    plan->deletes = false;
    plan->deleted = nullptr;
    plan->deletedCount = 0;
    plan->ndims = ndims;
    std::memcpy(plan->dims, dims, sizeof(int32_t) * ndims);
    int64_t numel = 1;
    for (int32_t i = 0; i < ndims; ++i) numel *= dims[i];
    plan->kept = numel;
    if (sel.total == 0) return kOk;
    int32_t k = 0;  // the deleted dimension
    // A linear subscript treats the whole array as one dimension of numel elements.
    if (sel.n == 1) {
        plan->outer = 1;
        plan->length = numel;
        plan->inner = 1;
    } else {
        int32_t nonColon = 0;
        for (int32_t i = 0; i < sel.n; ++i) {
            if (sel.dim[i].list != nullptr || sel.dim[i].mask != nullptr) {
                ++nonColon;
                k = i;
            }
        }
        // Only one dimension may be restricted. When none is restricted, every element goes and
        // the result is 0x0.
        if (nonColon >= 2) return kDelMultipleDim;
        plan->deletes = true;
        if (nonColon == 0) {
            plan->outer = 0;
            plan->length = plan->inner = 0;
            plan->kept = 0;
            plan->ndims = 2;
            plan->dims[0] = plan->dims[1] = 0;
            return kOk;
        }
        splitDimensions(&k, &plan->outer, &plan->length, &plan->inner, sel.ndims, sel.dims);
    }
    // The distinct deleted positions along the dimension, sorted.
    const DimensionSelection& s = sel.dim[sel.n == 1 ? 0 : k];
    int32_t* positions = nullptr;
    // The scratch block is sized from s.count, and each branch below writes at most s.count
    // positions.
    if (int32_t st = reserveScratch(ctx, (s.count + 1) / 2 + 1, reinterpret_cast<void**>(&positions))) return st;
    int32_t distinct = 0;
    if (s.mask != nullptr) {
        for (int32_t p = 0; p < s.maskLength; ++p) {
            if (s.mask[p]) positions[distinct++] = p;
        }
    } else if (s.list != nullptr) {
        for (int32_t j = 0; j < s.count; ++j) positions[j] = s.list[j] - 1;
        shellSortInts(positions, s.count);
        for (int32_t j = 0; j < s.count; ++j) {
            if (distinct == 0 || positions[distinct - 1] != positions[j]) positions[distinct++] = positions[j];
        }
    } else {
        for (int32_t p = 0; p < s.count; ++p) positions[distinct++] = p;
    }
    plan->deletes = true;
    plan->deleted = positions;
    plan->deletedCount = distinct;
    const int64_t left = plan->length - distinct;
    // Each of the outer*inner lines along the dimension keeps length - distinct elements.
    plan->kept = plan->outer * plan->inner * left;
    if (plan->kept == 0) {
        plan->ndims = 2;
        plan->dims[0] = plan->dims[1] = 0;
    } else if (sel.n == 1) {
        const bool column = ndims == 2 && dims[1] == 1 && dims[0] != 1;
        plan->ndims = 2;
        plan->dims[0] = column ? static_cast<int32_t>(left) : 1;
        plan->dims[1] = column ? 1 : static_cast<int32_t>(left);
    } else {
        plan->ndims = sel.ndims;
        std::memcpy(plan->dims, sel.dims, sizeof(int32_t) * sel.ndims);
        // The deleted dimension shrinks to what is left, so A(:,:,2) = [] on a 3x4x2 array gives
        // {3,4,1}, which is then trimmed to 3x4.
        plan->dims[k] = static_cast<int32_t>(left);
        // Trailing dims of 1 beyond the second go.
        while (plan->ndims > 2 && plan->dims[plan->ndims - 1] == 1) --plan->ndims;
    }
    return kOk;
}

}  // namespace kvx
