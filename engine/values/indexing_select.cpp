// Reading and assigning selections of numeric, char and logical arrays, and
// reading list elements.
#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {

namespace {

const uint64_t kZeroCell = 0;

// Counts the subscripts that have a value on the stack; a set bit i in colonMask marks subscript i
// as a colon. For example, mask 0b101 with n = 3 gives 1.
int32_t countValues(uint32_t colonMask, int32_t n) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!((colonMask >> i) & 1u)) ++count;
    }
    return count;
}

// One dimension's positions, walked in order: colon, list or mask.
struct Cursor {
    const DimensionSelection* sel;
    int32_t index;     // selected position number
    int32_t position;  // zero-based position
    // List entries are 1-based, hence the - 1. A mask is scanned for its first set entry, which
    // relies on the dimension selecting at least one position; forEachSelected returns before this
    // when the total is zero.
    int32_t first() {
        index = 0;
        if (sel->list != nullptr) return position = sel->list[0] - 1;
        if (sel->mask != nullptr) {
            position = 0;
            while (!sel->mask[position]) ++position;
            return position;
        }
        return position = 0;
    }
    // Moves to the next selected position; false after the last.
    bool next() {
        // index counts selected positions, so the walk ends after sel->count of them whether the
        // dimension is a colon, a list or a mask.
        if (++index >= sel->count) return false;
        if (sel->list != nullptr) position = sel->list[index] - 1;
        else if (sel->mask != nullptr) {
            ++position;
            while (!sel->mask[position]) ++position;
        } else {
            ++position;
        }
        return true;
    }
};

// Calls f(offset) for every selected element in selection order (the
// result's storage order), offsets in an array of the given dims.
template <typename F>
void forEachSelected(const SubscriptSelection& sel, int32_t ndims, const int32_t* dims, F f) {
    if (sel.total == 0) return;
    // A linear subscript selects storage offsets directly, with no stride arithmetic.
    if (sel.n == 1) {
        Cursor c{&sel.dim[0], 0, 0};
        c.first();
        do f(int64_t{c.position});
        while (c.next());
        return;
    }
    const int32_t n = sel.n;
    int64_t stride[kMaxDims];
    auto dim = [&](int32_t i) -> int64_t { return i < ndims ? dims[i] : 1; };
    // Strides follow the storage order of subscriptsToLinearIndex: dimension 1 is contiguous,
    // dimension 0 steps by dims[1], and each later dimension by the product of those before it.
    // Dims {3,4,2} give strides 4, 1 and 12, so zero-based (2,3,1) is at 2*4 + 3 + 12 = 23.
    stride[1] = 1;
    stride[0] = dim(1);
    int64_t s = dim(0) * dim(1);
    for (int32_t i = 2; i < n; ++i) {
        stride[i] = s;
        s *= dim(i);
    }
    Cursor cur[kMaxDims];
    int64_t base = 0;  // offset of the outer dimensions (all but dimension 1)
    for (int32_t i = 0; i < n; ++i) {
        cur[i] = Cursor{&sel.dim[i], 0, 0};
        const int32_t p = cur[i].first();
        // base leaves out dimension 1 because the inner loop below adds dimension 1's positions
        // itself.
        if (i != 1) base += stride[i] * p;
    }
    // Dimension 1 varies fastest, then 0, then 2, 3, ...
    const DimensionSelection& inner = sel.dim[1];
    for (;;) {
        // Dimension 1 is enumerated whole without its Cursor: a colon yields 0 to count-1, a list
        // yields its entries less one, and a mask yields every set position.
        if (inner.list == nullptr && inner.mask == nullptr) {
            for (int32_t j = 0; j < inner.count; ++j) f(base + j);
        } else if (inner.list != nullptr) {
            for (int32_t j = 0; j < inner.count; ++j) f(base + inner.list[j] - 1);
        } else {
            for (int32_t p = 0; p < inner.maskLength; ++p)
                if (inner.mask[p]) f(base + p);
        }
        // This is an odometer step over the other dimensions, taking 0 first and then 2, 3, and so
        // on; t = 1 is skipped. A dimension that advances moves base by its stride times the
        // position change. One that runs out is reset to its first position, base is corrected the
        // same way, and the carry passes on.
        int32_t t = 0;
        for (; t < n; ++t) {
            const int32_t d = t == 0 ? 0 : (t == 1 ? -1 : t);
            if (d < 0) continue;
            const int32_t before = cur[d].position;
            if (cur[d].next()) {
                base += stride[d] * (cur[d].position - before);
                break;
            }
            base += stride[d] * (cur[d].first() - before);
        }
        // Every outer dimension wrapped around, so all combinations have been visited.
        if (t == n) return;
    }
}

// Pushes an uninitialised array of the target's class and the given dims.
int32_t pushArrayOfClass(EngineContext* ctx, int32_t code, int32_t subtype, bool complex, int32_t ndims,
                         const int32_t* dims, void** re, void** im) {
    *re = *im = nullptr;
    // The char and logical subtypes decide the class before the element code does. Doubles and
    // singles get an imaginary part only when complex is set. Any other code is pushed as an
    // integer array from the code's low seven bits and its kCodeUnsigned flag.
    if (subtype == kBlockCharArray) return pushCharArray(ctx, ndims, dims, reinterpret_cast<char16_t**>(re));
    if (subtype == kBlockLogicalArray) return pushLogicalArray(ctx, ndims, dims, reinterpret_cast<uint8_t**>(re));
    if (isDoubleCode(code)) {
        return pushDoubleArray(ctx, ndims, dims, reinterpret_cast<double**>(re),
                               complex ? reinterpret_cast<double**>(im) : nullptr);
    }
    if (isSingleCode(code)) {
        return pushSingleArray(ctx, ndims, dims, reinterpret_cast<float**>(re),
                               complex ? reinterpret_cast<float**>(im) : nullptr);
    }
    return pushIntegerArray(ctx, ndims, dims, code & 0x7F, (code & kCodeUnsigned) ? 1 : 0, re);
}

// Both indexes count elements of the given width. Any width other than 8, 4 or 2 copies a single
// byte.
inline void copyElement(void* dst, int64_t to, const void* src, int64_t from, int32_t bytes) {
    switch (bytes) {
        case 8: static_cast<uint64_t*>(dst)[to] = static_cast<const uint64_t*>(src)[from]; break;
        case 4: static_cast<uint32_t*>(dst)[to] = static_cast<const uint32_t*>(src)[from]; break;
        case 2: static_cast<uint16_t*>(dst)[to] = static_cast<const uint16_t*>(src)[from]; break;
        default: static_cast<uint8_t*>(dst)[to] = static_cast<const uint8_t*>(src)[from]; break;
    }
}

// Zero-fills n elements of `bytes`.
inline void zeroElements(void* p, int64_t n, int32_t bytes) {
    // A null part, such as the absent imaginary part of a real array, or a count of zero or less,
    // writes nothing.
    if (p != nullptr && n > 0) std::memset(p, 0, static_cast<size_t>(n * bytes));
}

}  // namespace

// Pushes target's elements picked by n subscripts, in target's class, and then drops the subscript
// values from below the result. The non-colon subscripts are already on the stack as int32 or
// logical values.
int32_t gatherSelection(EngineContext* ctx, const ArrayTarget& target, int32_t n, uint32_t colonMask) {
    if (n > kMaxSubscripts) return kBadDim;
    const int32_t nv = countValues(colonMask, n);
    SubscriptSelection sel;
    if (int32_t st = prepareSubscripts(ctx, target.ndims, target.dims, 0, nullptr, n, colonMask, false, &sel))
        return st;
    int32_t rdims[kMaxDims];
    int32_t rnd = 2;
    // Shape of a linear result: A(:) is a column. A mask gives a row for a row-vector source and a
    // column otherwise. A vector subscript into a row or column vector takes the source's
    // orientation, so a 1x5 A with A([2;4]) gives 1x2. Any other subscript passes its own shape
    // on, so a 2x2 subscript into a 3x3 matrix gives 2x2.
    if (sel.n == 1) {
        const bool row = target.ndims == 2 && target.dims[0] == 1 && target.dims[1] != 1;
        const bool column = target.ndims == 2 && target.dims[1] == 1 && target.dims[0] != 1;
        const int32_t count = static_cast<int32_t>(sel.total);
        if (colonMask & 1u) {
            rdims[0] = count;
            rdims[1] = 1;
        } else if (sel.subscriptIsMask) {
            rdims[0] = row ? 1 : count;
            rdims[1] = row ? count : 1;
        } else {
            const bool vectorSubscript = sel.subscriptNdims == 2 &&
                                         (sel.subscriptDims[0] == 1 || sel.subscriptDims[1] == 1);
            if (vectorSubscript && row) {
                rdims[0] = 1;
                rdims[1] = count;
            } else if (vectorSubscript && column) {
                rdims[0] = count;
                rdims[1] = 1;
            } else {
                rnd = sel.subscriptNdims;
                std::memcpy(rdims, sel.subscriptDims, sizeof(int32_t) * rnd);
            }
        }
    } else {
        // With several subscripts, each result dimension is the number of positions selected in
        // it.
        rnd = sel.n;
        for (int32_t i = 0; i < sel.n; ++i) rdims[i] = sel.dim[i].count;
    }
    void* re = nullptr;
    void* im = nullptr;
    if (int32_t st = pushArrayOfClass(ctx, target.code, target.subtype, target.im != nullptr, rnd, rdims, &re, &im))
        return st;
    const int32_t bytes = target.elementBytes;
    int64_t k = 0;
    // The imaginary part is copied only when the target has one, in which case the pushed result
    // has one as well.
    if (im != nullptr && target.im != nullptr) {
        forEachSelected(sel, target.ndims, target.dims, [&](int64_t offset) {
            copyElement(re, k, target.re, offset, bytes);
            copyElement(im, k, target.im, offset, bytes);
            ++k;
        });
    } else {
        forEachSelected(sel, target.ndims, target.dims, [&](int64_t offset) {
            copyElement(re, k++, target.re, offset, bytes);
        });
    }
    // The nv non-colon subscript values lie just below the new result and are removed; colons have
    // no stack value.
    return dropValues(ctx, 1, nv);
}

// Pushes a list of the element records starting at first. With colon set it takes all recordCount
// records. Otherwise it takes those named by the 1-based int32 positions on top of the stack, in
// that order, copying repeats again.
int32_t gatherListElements(EngineContext* ctx, const ElementRecord* first, int32_t recordCount, bool colon) {
    // Record starts, walked once; positions index them.
    int64_t cells = 0;
    int32_t count = recordCount;
    const int32_t* positions = nullptr;
    if (!colon) {
        const ValueDescriptor* d = descriptorAt(ctx, 0);
        ArrayTarget t;
        if (!isBlockFlags(d->flags) || d->third != kBlockTypedArray || describeStackArray(ctx, 0, &t) != kOk ||
            t.code != kCodeInt32)
            return kIllegal;
        positions = static_cast<const int32_t*>(t.re);
        count = static_cast<int32_t>(t.numel);
        for (int32_t j = 0; j < count; ++j) {
            // Every position is checked against 1..recordCount before anything is pushed.
            if (positions[j] < 1 || positions[j] > recordCount) return kIndexOutOfRange;
        }
    }
    // recordAt walks from first on every call, since records differ in length and are reached only
    // in sequence.
    auto recordAt = [&](int32_t i) {
        const ElementRecord* r = first;
        for (int32_t k = 0; k < i; ++k) r = r->next();
        return r;
    };
    // This first pass only sums size + 2 cells per chosen record to size the slot.
    for (int32_t j = 0; j < count; ++j) cells += recordAt(colon ? j : positions[j] - 1)->size + 2;
    uint64_t* data = nullptr;
    if (int32_t st = pushValueSlot(ctx, kFlagContainer, cells, kContainerList, &data)) return st;
    uint64_t* at = data;
    for (int32_t j = 0; j < count; ++j) {
        const ElementRecord* r = recordAt(colon ? j : positions[j] - 1);
        std::memcpy(at, r, static_cast<size_t>(r->size + 2) * 8);
        at += r->size + 2;
    }
    // Only the positions array has to be dropped; with colon nothing was read from the stack.
    return colon ? kOk : dropValues(ctx, 1, 1);
}

// Writes the value at rhsDepth into the elements of *target chosen by the subscripts, after
// converting the value to the target's class. The writes go straight into the target's storage
// unless the target must grow or gain an imaginary part. In that case the storage comes from
// growInPlace, or else from a newly pushed array, and *built is set. A null target acts as an
// absent variable.
int32_t assignSelection(const ArrayTarget* target, EngineContext* ctx, int32_t rhsDepth, int32_t n,
                        uint32_t colonMask, bool* built, const InPlaceGrowth* growInPlace) {
    *built = false;
    if (n > kMaxSubscripts) return kOutOfRangeArg;
    const int32_t nv = countValues(colonMask, n);
    {
        const ValueDescriptor* r = descriptorAt(ctx, rhsDepth);
        if (!isPlainMatrixFlags(r->flags) && !isTypedArray(*r)) return kWrongType47;
    }
    // The value takes the target's class.
    if (target != nullptr) {
        int32_t st = kOk;
        // The conversion happens on the stack before the value is described, so the value's class
        // matches the target's and its element width serves for both.
        if (target->subtype == kBlockLogicalArray) st = logical(ctx, rhsDepth);
        else if (target->subtype == kBlockCharArray) st = int8(ctx, rhsDepth, 2, 1, 0);
        else if (isDoubleCode(target->code)) st = double_(ctx, rhsDepth, 0, nullptr);
        else if (isSingleCode(target->code)) st = double_(ctx, rhsDepth, 1, nullptr);
        else st = int8(ctx, rhsDepth, target->code & 0x7F, (target->code & kCodeUnsigned) ? 1 : 0, 0);
        // kWrongType from a conversion is reported as kWrongType47; other failures pass through
        // unchanged.
        if (st == kWrongType) return kWrongType47;
        if (st != kOk) return st;
    }
    ArrayTarget value;
    if (describeStackArray(ctx, rhsDepth, &value) != kOk) return kWrongType47;
    SubscriptSelection sel;
    if (int32_t st = prepareSubscripts(ctx, target ? target->ndims : 0, target ? target->dims : nullptr,
                                       value.ndims, value.dims, n, colonMask, true, &sel))
        return st;
    // Only the count is compared: a scalar fills every selected element, and otherwise the value
    // needs exactly sel.total elements, in any shape.
    if (value.numel != 1 && value.numel != sel.total) return kIncompAsgnSize;
    const bool valueComplex = value.im != nullptr;
    const bool floating = isDoubleCode(value.code) || isSingleCode(value.code);
    // A new array is needed when there is no target, when the selection reaches past its dims, or
    // when a complex floating value meets a real target.
    bool needNew = target == nullptr || sel.grows || (valueComplex && floating && target->im == nullptr);
    void* re = target ? target->re : nullptr;
    void* im = target ? target->im : nullptr;
    int32_t ndims = target ? target->ndims : 0;
    const int32_t* dims = target ? target->dims : nullptr;
    const int32_t bytes = value.elementBytes;
    ArrayTarget grown;
    int32_t growth = kGrowthDeclined;
    // In-place growth is tried only for a real target receiving a real value, and only when
    // growthKeepsPositions shows that every old element keeps its offset. kGrowthDeclined falls
    // back to a new array; any other status that is not kOk is returned.
    if (needNew && target != nullptr && growInPlace != nullptr && sel.grows && target->im == nullptr &&
        !(valueComplex && floating) && growthKeepsPositions(target->ndims, target->dims, sel.ndims, sel.dims)) {
        growth = growInPlace->grow(growInPlace->user, sel.ndims, sel.dims, &grown);
        if (growth != kOk && growth != kGrowthDeclined) return growth;
    }
    if (growth == kOk) {
        // The old elements stayed where they were; the new ones start at zero.
        zeroElements(static_cast<unsigned char*>(grown.re) + target->numel * bytes, grown.numel - target->numel, bytes);
        re = grown.re;
        ndims = grown.ndims;
        dims = grown.dims;
        needNew = false;
    }
    if (needNew) {
        const ArrayTarget& cls = target ? *target : value;
        // The new array is complex when the value is floating and either side has an imaginary
        // part.
        const bool cplx = floating && (valueComplex || (target != nullptr && target->im != nullptr));
        if (int32_t st = pushArrayOfClass(ctx, cls.code, cls.subtype, cplx, sel.ndims, sel.dims, &re, &im)) return st;
        int64_t numel = 1;
        for (int32_t i = 0; i < sel.ndims; ++i) numel *= sel.dims[i];
        zeroElements(re, numel, bytes);
        zeroElements(im, numel, bytes);
        if (target != nullptr && target->numel > 0) {
            // The old elements keep their subscripts in the grown array.
            SubscriptSelection all{};
            all.n = target->ndims;
            all.total = target->numel;
            for (int32_t i = 0; i < target->ndims; ++i) all.dim[i] = DimensionSelection{target->dims[i], nullptr, nullptr, 0};
            if (sel.n == 1) {
                // A vector grown by a linear subscript keeps its order.
                for (int64_t k = 0; k < target->numel; ++k) {
                    copyElement(re, k, target->re, k, bytes);
                    if (target->im != nullptr) copyElement(im, k, target->im, k, bytes);
                }
            } else {
                // Old elements are read in their own storage order while an all-colon selection
                // over the old extents walks the matching offsets in the new dims. Growing 2x2 to
                // 3x3 moves old offsets 0, 1, 2 and 3 to 0, 1, 3 and 4.
                int64_t k = 0;
                forEachSelected(all, sel.ndims, sel.dims, [&](int64_t offset) {
                    copyElement(re, offset, target->re, k, bytes);
                    if (target->im != nullptr) copyElement(im, offset, target->im, k, bytes);
                    ++k;
                });
            }
        }
        ndims = sel.ndims;
        dims = sel.dims;
        *built = true;
        // The pushed array lies above the value: its depth grows by one.
        ++rhsDepth;
        // value is described again at its new depth before its elements are read.
        if (describeStackArray(ctx, rhsDepth, &value) != kOk) return kIllegal;
    }
    const bool scalar = value.numel == 1;
    int64_t k = 0;
    forEachSelected(sel, ndims, dims, [&](int64_t offset) {
        // A scalar value is read from element 0 every time; otherwise the value's elements are
        // taken in selection order.
        const int64_t from = scalar ? 0 : k++;
        copyElement(re, offset, value.re, from, bytes);
        if (im != nullptr) {
            // A real value written into a complex array sets the imaginary parts to zero, read
            // from the 8-byte kZeroCell, which is wide enough for any element width.
            if (value.im != nullptr) copyElement(im, offset, value.im, from, bytes);
            else copyElement(im, offset, &kZeroCell, 0, bytes);
        }
    });
    (void)nv;
    // No stack values are dropped here; an array pushed for growth stays on top.
    return kOk;
}

}  // namespace kvx
