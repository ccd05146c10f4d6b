// Value encodings, stack access, dimension normalisation and the class
// operations (common class, element-wise description, class conversions).
//
// Conversions work in place: the value keeps its depth, the data of the
// values above it move by the change in size, and the elements are
// converted within the value's own cells (forward when elements shrink,
// backward when they grow), so no scratch memory is needed.
#include "engine/values/value.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/context/sizes.h"

namespace kvx {

// ---------------------------------------------------------------------------
// Element codes and class order.

int32_t elementCodeBytes(int32_t code) {
    // Integer codes carry their byte width in the low seven bits, so the element size comes
    // straight from the code; double codes (complex included) give 8 and single codes give 4,
    // which for complex values is the size of one part, and any other code gives 0.
    if (isIntegerCode(code)) return code & 0x7F;
    if (isDoubleCode(code)) return 8;
    if (isSingleCode(code)) return 4;
    return 0;
}

// Cells are 8 bytes and counts round up: 3 singles take (3+1)/2 = 2 cells, 3 int16 take (3*2+7)/8
// = 1 cell. Complex codes count both parts, and -1 marks a code with no element layout, which
// viewArrayData treats as a wrong type.
int64_t elementDataCells(int32_t code, int64_t numel) {
    switch (code) {
    case kCodeDouble: return numel;
    case kCodeDoubleComplex: return 2 * numel;
    case kCodeSingle: return (numel + 1) / 2;
    case kCodeSingleComplex: return numel;
    default: break;
    }
    if (!isIntegerCode(code)) return -1;
    return (numel * (code & 0x7F) + 7) / 8;
}

// Higher rank wins: double 100, single 90, integers 2*bytes plus 1 when unsigned. So int8 ranks 2,
// uint8 ranks 3 and int16 ranks 4, and every integer stays below both float classes; other codes
// rank 0.
int32_t numericClassRank(int32_t code) {
    if (isDoubleCode(code)) return 100;
    if (isSingleCode(code)) return 90;
    if (isIntegerCode(code)) return 2 * (code & 0x7F) + ((code & kCodeUnsigned) ? 1 : 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Stack access.

uint64_t* valueData(EngineContext* ctx, int32_t depth) {
    // Starting at the data top, each step subtracts one value's size (the middle word of its
    // three-word descriptor) for depths 0 through depth, which lands on the first cell of the
    // value at depth; depth 0 is the top value.
    uint64_t* p = dataTop(ctx);
    const int32_t* words = ctx->descriptorWords() + ctx->descTop;
    for (int32_t i = 0; i <= depth; ++i) p -= words[-3 * i - 2];
    return p;
}

int32_t pushValueSlot(EngineContext* ctx, int32_t flags, int64_t cells, int32_t third, uint64_t** data) {
    // Both checks use >=, so neither stack is ever filled to exactly its capacity; roomFor keeps
    // the same strict bound.
    if (int64_t{ctx->descTop} + 3 >= ctx->descCapacity) return kStackOverflow;
    if (cells < 0 || cells > INT32_MAX || int64_t{ctx->dataTop} + cells >= ctx->dataCapacity) return kDataOverflow;
    int32_t* w = ctx->descriptorWords() + ctx->descTop;
    w[0] = flags;
    w[1] = static_cast<int32_t>(cells);
    w[2] = third;
    ctx->descTop += 3;
    // The pointer is taken before dataTop moves, so it is the new value's first cell; the cells
    // are not cleared here.
    if (data) *data = dataTop(ctx);
    ctx->dataTop += static_cast<int32_t>(cells);
    return kOk;
}

int32_t resizeValue(EngineContext* ctx, int32_t depth, int64_t newCells) {
    ValueDescriptor* d = descriptorAt(ctx, depth);
    const int64_t delta = newCells - d->size;
    // An unchanged size returns before any bounds check.
    if (delta == 0) return kOk;
    if (newCells < 0 || newCells > INT32_MAX || int64_t{ctx->dataTop} + delta >= ctx->dataCapacity)
        return kDataOverflow;
    uint64_t* end = valueData(ctx, depth) + d->size;
    // Every value above this one moves by delta cells: its contents are kept but its address
    // changes. Growth leaves the new cells at this value's end uninitialised, and shrinking drops
    // its last cells.
    std::memmove(end + delta, end, static_cast<size_t>(dataTop(ctx) - end) * 8);
    d->size = static_cast<int32_t>(newCells);
    ctx->dataTop += static_cast<int32_t>(delta);
    return kOk;
}

int32_t viewArray(EngineContext* ctx, int32_t depth, ArrayView* v) {
    return viewArrayData(*descriptorAt(ctx, depth), valueData(ctx, depth), v);
}

int32_t viewArrayData(const ValueDescriptor& descriptor, uint64_t* data, ArrayView* v) {
    const ValueDescriptor* d = &descriptor;
    v->data = data;
    // A plain matrix has no header: the descriptor's third word is the column count and rows are
    // size / cols, halved when complex. For example size 12, 3 columns and complex gives 2-by-3,
    // with the real parts first.
    if (isPlainMatrixFlags(d->flags)) {
        const bool cplx = (d->flags & kFlagComplex) != 0;
        const int32_t cols = d->third;
        if (cols < 0 || d->size < 0) return kWrongType;
        // Zero columns give zero rows whatever the size.
        int64_t rows = cols > 0 ? d->size / cols : 0;
        if (cplx) rows /= 2;
        v->code = cplx ? kCodeDoubleComplex : kCodeDouble;
        v->subtype = 0;
        v->ndims = 2;
        v->shape[0] = static_cast<int32_t>(rows);
        v->shape[1] = cols;
        v->typedDims = nullptr;
        v->numel = rows * cols;
        v->headerCells = 0;
        v->elements = data;
        return kOk;
    }
    // Anything else must be a typed array whose first cell holds the code and dim count, followed
    // by the dims.
    if (!isTypedArray(*d) || d->size < 1) return kWrongType;
    const auto* h = reinterpret_cast<const TypedArrayHeader*>(data);
    if (h->ndims < 2 || h->ndims > kMaxDims) return kWrongType;
    const int32_t hc = typedHeaderCells(h->ndims);
    if (hc > d->size) return kWrongType;
    int64_t numel = 1;
    for (int32_t i = 0; i < h->ndims; ++i) {
        const int32_t k = h->dims()[i];
        if (k < 0) return kWrongType;
        numel *= k;
        // The running product is checked after each factor, so an oversized shape is refused as a
        // wrong type.
        if (numel > kMaxPlainDoubles) return kWrongType;
    }
    const int64_t cells = elementDataCells(h->code, numel);
    // Header plus elements must fit within the value's cells; spare cells after them are allowed.
    if (cells < 0 || hc + cells > d->size) return kWrongType;
    v->code = h->code;
    // For a typed array the subtype is the descriptor's third word; plain matrices report 0.
    v->subtype = d->third;
    v->ndims = h->ndims;
    v->typedDims = h->dims();
    v->numel = numel;
    v->headerCells = hc;
    v->elements = data + hc;
    return kOk;
}

int32_t getElementCode(EngineContext* ctx, int32_t depth, int32_t* code) {
    ArrayView v;
    const int32_t st = viewArray(ctx, depth, &v);
    if (st != kOk) return st;
    *code = v.code;
    return kOk;
}

// ---------------------------------------------------------------------------
// Dimension normalisation and typed pushes.

int32_t normaliseDims(int32_t ndims, const int32_t* dims, NormalisedDims* out) {
    // No dims, or a null pointer, means a 1-by-1 scalar.
    if (ndims <= 0 || dims == nullptr) {
        out->ndims = 2;
        out->dims[0] = out->dims[1] = 1;
        out->numel = 1;
        return kOk;
    }
    // One dim n gives an n-by-1 column, with zero or negative n giving 0-by-1.
    if (ndims == 1) {
        out->ndims = 2;
        out->dims[0] = dims[0] < 1 ? 0 : dims[0];
        out->dims[1] = 1;
        out->numel = out->dims[0];
        return kOk;
    }
    int32_t last = ndims;
    while (last > 2 && dims[last - 1] == 1) --last;
    if (last > kMaxDims) return kObjTooLarge;
    // A count beyond any array saturates; the creators refuse it by size.
    constexpr int64_t kSaturated = int64_t{1} << 62;
    // Negative sizes clamp to 0, so any negative dim makes the array empty.
    for (int32_t i = 0; i < last; ++i) out->dims[i] = dims[i] < 1 ? 0 : dims[i];
    int64_t numel = 0;
    if (!productOfSizes(out->dims, last, kSaturated, &numel)) numel = kSaturated;
    out->ndims = last;
    out->numel = numel;
    return kOk;
}

namespace {

void writeTypedHeader(uint64_t* data, int32_t code, int32_t ndims, const int32_t* dims) {
    auto* h = reinterpret_cast<TypedArrayHeader*>(data);
    h->code = code;
    h->ndims = ndims;
    std::memcpy(h->dims(), dims, sizeof(int32_t) * static_cast<size_t>(ndims));
    // The code and dim-count words fill one cell and the dims follow two per cell, so an odd dim
    // count leaves half a cell that is set to zero.
    if ((ndims & 1) != 0) h->dims()[ndims] = 0;  // pad word up to the cell boundary
}

}  // namespace

int32_t pushTypedArray(EngineContext* ctx, int32_t subtype, int32_t code, const NormalisedDims& nd,
                       void** elements) {
    const bool integer = isIntegerCode(code);
    // Only integer, double and single codes can be pushed; logical and char codes are refused
    // here.
    if (!integer && !isDoubleCode(code) && !isSingleCode(code)) return kWrongType;
    int32_t ndims = nd.ndims;
    const int32_t zero[2] = {0, 0};
    const int32_t* dims = nd.dims;
    // Every empty array is stored as 0-by-0 whatever dims were asked for.
    if (nd.numel == 0) {
        ndims = 2;
        dims = zero;
    }
    // The integer limit reports a data overflow and the float limit reports an object too large,
    // matching planTarget.
    if (integer && nd.numel > kMaxIntegerElements) return kDataOverflow;
    if (!integer && nd.numel > kMaxFloatElements) return kObjTooLarge;
    const int32_t hc = typedHeaderCells(ndims);
    const int64_t dc = elementDataCells(code, nd.numel);
    uint64_t* data = nullptr;
    const int32_t st = pushValueSlot(ctx, kFlagBlock, hc + dc, subtype, &data);
    if (st != kOk) return st;
    writeTypedHeader(data, code, ndims, dims);
    // Only the last data cell is cleared, so padding after the last element reads as zero; the
    // caller must write every element itself.
    if (dc > 0) data[hc + dc - 1] = 0;
    if (elements) *elements = data + hc;
    return kOk;
}

// ---------------------------------------------------------------------------
// In-place re-typing of one array value.

namespace {

template <typename T>
inline T load(const unsigned char* base, int64_t i) {
    T v;
    std::memcpy(&v, base + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
}
template <typename T>
inline void store(unsigned char* base, int64_t i, T v) {
    std::memcpy(base + i * static_cast<int64_t>(sizeof(T)), &v, sizeof(T));
}

// Converts count elements of type S at base to D at the same start, in the
// direction that never overwrites an element before it is read.
template <typename S, typename D, typename F>
void mapElements(unsigned char* base, int64_t count, F f) {
    // Growing goes backward. For int16 to double, writing element i covers bytes 8i to 8i+7, which
    // hold only sources with index 4i or more, all already read. Shrinking goes forward for the
    // same reason.
    if (sizeof(D) > sizeof(S)) {
        for (int64_t i = count; i-- > 0;) store<D>(base, i, f(load<S>(base, i)));
    } else {
        for (int64_t i = 0; i < count; ++i) store<D>(base, i, f(load<S>(base, i)));
    }
}

// Calls fn with a value of the C++ type of element code `code`.
template <typename Fn>
void withElementType(int32_t code, Fn fn) {
    // Complex codes map to their part type, so callers treat real and imaginary parts as one run
    // of consecutive elements. The default case takes every code not listed as float.
    switch (code) {
    case kCodeInt8: fn(int8_t{}); break;
    case kCodeInt16: fn(int16_t{}); break;
    case kCodeInt32: fn(int32_t{}); break;
    case kCodeInt64: fn(int64_t{}); break;
    case kCodeUint8: fn(uint8_t{}); break;
    case kCodeUint16: fn(uint16_t{}); break;
    case kCodeUint32: fn(uint32_t{}); break;
    case kCodeUint64: fn(uint64_t{}); break;
    case kCodeDouble:
    case kCodeDoubleComplex: fn(double{}); break;
    default: fn(float{}); break;
    }
}

// The target of a re-typing: a plain matrix (subtype 0) or a typed array.
struct Target {
    // headerCells is 0 for a plain matrix target; size is always headerCells plus elementCells.
    int32_t code;
    int32_t subtype;
    NormalisedDims dims;
    int32_t headerCells;
    int64_t elementCells;
    int64_t size;
};

// Lays out the target of converting `v` to `code` (subtype 5, 6 or 7; double
// codes with at most two dims become a plain matrix).
int32_t planTarget(const ArrayView& v, int32_t code, int32_t subtype, Target* t) {
    t->code = code;
    t->subtype = subtype;
    t->dims.ndims = v.ndims;
    std::memcpy(t->dims.dims, v.dims(), sizeof(int32_t) * static_cast<size_t>(v.ndims));
    t->dims.numel = v.numel;
    // An empty source becomes a 0-by-0 target whatever its shape.
    if (v.numel == 0) {
        t->dims.ndims = 2;
        t->dims.dims[0] = t->dims.dims[1] = 0;
    }
    // A double target with at most two dims is laid out as a plain matrix with no header and
    // subtype 0, so the size limits below apply only to typed targets.
    if (isDoubleCode(code) && t->dims.ndims <= 2) {
        t->subtype = 0;
        t->headerCells = 0;
    } else {
        if (isIntegerCode(code) ? v.numel > kMaxIntegerElements : v.numel > kMaxFloatElements)
            return isIntegerCode(code) ? kDataOverflow : kObjTooLarge;
        t->headerCells = typedHeaderCells(t->dims.ndims);
    }
    // Cells follow the target code, so a double complex target of 6 elements needs 12 cells.
    t->elementCells = elementDataCells(code, v.numel);
    t->size = t->headerCells + t->elementCells;
    return kOk;
}

int64_t growthOf(const Target& t, EngineContext* ctx, int32_t depth) {
    // Positive when the conversion grows the value; callers add only positive results when
    // checking room.
    return t.size - descriptorAt(ctx, depth)->size;
}

// Rewrites the value at depth (described by v) as t. `convert(base)` turns
// the elements found at base into the target's elements at the same start.
// The caller has checked the room for any growth.
template <typename Convert>
void applyTarget(EngineContext* ctx, int32_t depth, const ArrayView& v, const Target& t, int64_t usedBytes,
                 Convert convert) {
    ValueDescriptor* d = descriptorAt(ctx, depth);
    uint64_t* p = v.data;
    const int64_t oldSize = d->size;
    const int64_t delta = t.size - oldSize;
    const int64_t above = dataTop(ctx) - (p + oldSize);
    const int64_t ho = v.headerCells, hn = t.headerCells;
    const int64_t co = oldSize - ho;
    // Values above are moved up first, so the growing elements can spill into the freed room.
    if (delta > 0) std::memmove(p + oldSize + delta, p + oldSize, static_cast<size_t>(above) * 8);
    // A shrinking header (typed to plain) moves the elements down before converting. Otherwise
    // conversion runs in place and the converted elements then move up to sit after the larger
    // header.
    if (hn < ho) {
        std::memmove(p + hn, p + ho, static_cast<size_t>(co) * 8);
        convert(reinterpret_cast<unsigned char*>(p + hn));
    } else {
        convert(reinterpret_cast<unsigned char*>(p + ho));
        if (hn != ho) std::memmove(p + hn, p + ho, static_cast<size_t>(t.elementCells) * 8);
    }
    // Zero the padding after the last element.
    unsigned char* end = reinterpret_cast<unsigned char*>(p + t.size);
    unsigned char* used = reinterpret_cast<unsigned char*>(p + hn) + usedBytes;
    if (used < end) std::memset(used, 0, static_cast<size_t>(end - used));
    // The header is written only after the elements have moved, so it never covers an element that
    // is still unread.
    if (t.subtype != 0) writeTypedHeader(p, t.code, t.dims.ndims, t.dims.dims);
    // When the value shrinks, the values above close the gap only after the conversion has
    // finished.
    if (delta < 0) std::memmove(p + t.size, p + oldSize, static_cast<size_t>(above) * 8);
    ctx->dataTop += static_cast<int32_t>(delta);
    if (t.subtype == 0) {
        // Plain results carry the complex flag and keep the column count in the third word, which
        // is 0 when empty.
        d->flags = t.code == kCodeDoubleComplex ? kFlagComplex : 0;
        d->third = t.dims.numel == 0 ? 0 : t.dims.dims[1];
    } else {
        d->flags = kFlagBlock;
        d->third = t.subtype;
    }
    d->size = static_cast<int32_t>(t.size);
}

bool roomFor(EngineContext* ctx, int64_t growth) {
    // Shrinkage never needs room; growth must keep dataTop strictly below capacity.
    return growth <= 0 || int64_t{ctx->dataTop} + growth < ctx->dataCapacity;
}

// --- conversion to double or single ---

int32_t planFloat(EngineContext* ctx, int32_t depth, bool toSingle, ArrayView* v, Target* t, bool* needed) {
    int32_t st = viewArray(ctx, depth, v);
    if (st != kOk) return st;
    const bool cplx = isComplexCode(v->code);
    int32_t code;
    if (toSingle) {
        code = cplx ? kCodeSingleComplex : kCodeSingle;
        *needed = !isSingleCode(v->code);
    } else {
        code = cplx ? kCodeDoubleComplex : kCodeDouble;
        *needed = !isDoubleCode(v->code);
    }
    // A value already in the target family returns with v filled but t left unset.
    if (!*needed) return kOk;
    // An empty complex value loses its imaginary mark together with its elements.
    if (v->numel == 0) code = toSingle ? kCodeSingle : kCodeDouble;
    return planTarget(*v, code, kBlockTypedArray, t);
}

void applyFloat(EngineContext* ctx, int32_t depth, const ArrayView& v, const Target& t, bool toSingle) {
    // Complex values convert both parts, so the count is twice the element count.
    const int64_t count = v.numel * (isComplexCode(v.code) ? 2 : 1);
    const int64_t used = count * (toSingle ? 4 : 8);
    applyTarget(ctx, depth, v, t, used, [&](unsigned char* base) {
        withElementType(v.code, [&](auto tag) {
            using S = decltype(tag);
            if (toSingle)
                mapElements<S, float>(base, count, [](S x) { return static_cast<float>(x); });
            else
                mapElements<S, double>(base, count, [](S x) { return static_cast<double>(x); });
        });
    });
}

// --- conversion to an integer class ---

// Bit pattern of x wrapped modulo 2^(8 bytes); NaN and infinities give 0.
uint64_t wrapToInteger(double x, int32_t bytes) {
    // For example bytes 1 and x = 300.7: truncation gives 300 and fmod 256 leaves 44. For -1 the
    // remainder stays -1, whose bits become 0xFF once the caller narrows to one byte.
    if (!std::isfinite(x)) return 0;
    const double m = std::ldexp(1.0, 8 * bytes);
    double r = std::fmod(std::trunc(x), m);
    // For 8 bytes the remainder is brought into int64 range before the cast, so 2^63 becomes
    // -2^63.
    if (bytes == 8) {
        const double half = std::ldexp(1.0, 63);
        if (r >= half) r -= m;
        else if (r < -half) r += m;
    }
    return static_cast<uint64_t>(static_cast<int64_t>(r));
}

// Strict check of one source element against the target class.
template <typename S>
int32_t strictCheck(S x, int32_t bytes, bool isUnsigned) {
    if constexpr (std::is_floating_point_v<S>) {
        const double y = static_cast<double>(x);
        // The negated comparison also rejects NaN. An infinity passes this test but then fails the
        // range test below.
        if (!(std::floor(y) == y)) return kNonIntArg;
        const int bits = 8 * bytes;
        const double lo = isUnsigned ? 0.0 : -std::ldexp(1.0, bits - 1);
        // For example int8 accepts [-128, 128) and uint16 accepts [0, 65536).
        const double hi = isUnsigned ? std::ldexp(1.0, bits) : std::ldexp(1.0, bits - 1);
        if (!(y >= lo && y < hi)) return kOutOfRangeArg;
        return kOk;
    } else {
        const int bits = 8 * bytes;
        if constexpr (std::is_unsigned_v<S>) {
            const uint64_t u = x;
            const uint64_t hi = isUnsigned ? (bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1)
                                           : (uint64_t{1} << (bits - 1)) - 1;
            return u <= hi ? kOk : kOutOfRangeArg;
        } else {
            const int64_t s = x;
            if (isUnsigned) {
                if (s < 0) return kOutOfRangeArg;
                if (bits < 64 && static_cast<uint64_t>(s) > (uint64_t{1} << bits) - 1) return kOutOfRangeArg;
                return kOk;
            }
            // Any signed source fits a signed 64-bit target.
            if (bits == 64) return kOk;
            const int64_t lim = int64_t{1} << (bits - 1);
            return (s >= -lim && s < lim) ? kOk : kOutOfRangeArg;
        }
    }
}

template <typename S>
uint64_t integerBits(S x, int32_t bytes) {
    // Integer sources are sign- or zero-extended to 64 bits; the caller keeps only the low bytes.
    if constexpr (std::is_floating_point_v<S>) {
        return wrapToInteger(static_cast<double>(x), bytes);
    } else if constexpr (std::is_unsigned_v<S>) {
        return static_cast<uint64_t>(x);
    } else {
        return static_cast<uint64_t>(static_cast<int64_t>(x));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions.

int32_t double_(EngineContext* ctx, int32_t depth, uint8_t toSingle, uint8_t* changed) {
    // A negative depth -k converts the top k values, depths 0 to k-1; for example -3 covers depths
    // 0, 1 and 2.
    const int32_t first = depth < 0 ? 0 : depth;
    const int32_t last = depth < 0 ? -depth - 1 : depth;
    if (changed) *changed = 0;
    // Check every value and the room for the total growth before converting any.
    int64_t growth = 0;
    for (int32_t i = first; i <= last; ++i) {
        ArrayView v;
        Target t;
        bool needed = false;
        const int32_t st = planFloat(ctx, i, toSingle != 0, &v, &t, &needed);
        if (st != kOk) return st;
        if (needed) {
            const int64_t g = growthOf(t, ctx, i);
            if (g > 0) growth += g;
        }
    }
    // Only the sum of growths is checked; shrinking values are not counted as freeing room.
    if (!roomFor(ctx, growth)) return kDataOverflow;
    for (int32_t i = first; i <= last; ++i) {
        ArrayView v;
        Target t;
        bool needed = false;
        // The plan is built again rather than kept from the first pass; its status was checked
        // there.
        planFloat(ctx, i, toSingle != 0, &v, &t, &needed);
        if (!needed) continue;
        applyFloat(ctx, i, v, t, toSingle != 0);
        if (changed) *changed = 1;
    }
    return kOk;
}

namespace {

int32_t planInteger(EngineContext* ctx, int32_t depth, int32_t bytes, bool isUnsigned, ArrayView* v, Target* t) {
    const int32_t st = viewArray(ctx, depth, v);
    if (st != kOk) return st;
    // The code is the byte width with the unsigned bit added, the same layout elementCodeBytes
    // reads.
    const int32_t code = bytes | (isUnsigned ? kCodeUnsigned : 0);
    return planTarget(*v, code, kBlockTypedArray, t);
}

int32_t checkStrict(const ArrayView& v, int32_t bytes, bool isUnsigned) {
    int32_t st = kOk;
    withElementType(v.code, [&](auto tag) {
        using S = decltype(tag);
        const auto* base = static_cast<const unsigned char*>(v.elements);
        // Checking stops at the first failing element. Only the first numel elements are checked,
        // so a complex source has only its real parts checked.
        for (int64_t i = 0; i < v.numel && st == kOk; ++i) st = strictCheck<S>(load<S>(base, i), bytes, isUnsigned);
    });
    return st;
}

void applyInteger(EngineContext* ctx, int32_t depth, const ArrayView& v, const Target& t, int32_t bytes) {
    const int64_t count = v.numel;  // complex values give their real parts
    applyTarget(ctx, depth, v, t, count * bytes, [&](unsigned char* base) {
        withElementType(v.code, [&](auto tag) {
            using S = decltype(tag);
            // Each narrowing keeps the low bytes of the 64-bit pattern, so an int32 of 300 becomes
            // uint8 44.
            auto f8 = [](S x) { return static_cast<uint8_t>(integerBits<S>(x, 1)); };
            auto f16 = [](S x) { return static_cast<uint16_t>(integerBits<S>(x, 2)); };
            auto f32 = [](S x) { return static_cast<uint32_t>(integerBits<S>(x, 4)); };
            auto f64 = [](S x) { return integerBits<S>(x, 8); };
            switch (bytes) {
            case 1: mapElements<S, uint8_t>(base, count, f8); break;
            case 2: mapElements<S, uint16_t>(base, count, f16); break;
            case 4: mapElements<S, uint32_t>(base, count, f32); break;
            default: mapElements<S, uint64_t>(base, count, f64); break;
            }
        });
    });
}

}  // namespace

int32_t int8(EngineContext* ctx, int32_t depth, int32_t bytes, uint8_t isUnsigned, uint8_t strict) {
    // Only widths 1, 2, 4 and 8 have an integer code.
    if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) return kWrongType;
    ArrayView v;
    Target t;
    int32_t st = planInteger(ctx, depth, bytes, isUnsigned != 0, &v, &t);
    if (st != kOk) return st;
    // Strict checks run before anything changes, so a refused value keeps its class and data.
    if (strict) {
        st = checkStrict(v, bytes, isUnsigned != 0);
        if (st != kOk) return st;
    }
    // Room is checked before the early return below, so even a call that changes nothing can
    // report an overflow.
    if (!roomFor(ctx, growthOf(t, ctx, depth))) return kDataOverflow;
    // A typed array already of the target code is left as it is; a plain matrix never matches,
    // since its subtype is 0.
    if (v.code == t.code && v.subtype == kBlockTypedArray) return kOk;
    applyInteger(ctx, depth, v, t, bytes);
    return kOk;
}

int32_t logical(EngineContext* ctx, int32_t depth) {
    ArrayView v;
    Target t;
    int32_t st = viewArray(ctx, depth, &v);
    if (st != kOk) return st;
    st = planTarget(v, kCodeLogical, kBlockLogicalArray, &t);
    if (st != kOk) return st;
    if (!roomFor(ctx, growthOf(t, ctx, depth))) return kDataOverflow;
    const int64_t n = v.numel;
    const bool cplx = isComplexCode(v.code);
    applyTarget(ctx, depth, v, t, n, [&](unsigned char* base) {
        withElementType(v.code, [&](auto tag) {
            using S = decltype(tag);
            // One output byte per element, written forward: output i never
            // lies beyond the parts of element i, so nothing unread is lost.
            for (int64_t i = 0; i < n; ++i) {
                bool on = load<S>(base, i) != S{};
                // A complex element counts as true when either part is nonzero, with its imaginary
                // part n elements after its real part. NaN also counts as true, since it compares
                // unequal to zero.
                if (cplx && !on) on = load<S>(base, n + i) != S{};
                base[i] = on ? 1 : 0;
            }
        });
    });
    return kOk;
}

int32_t real(EngineContext* ctx) {
    // The descriptor stack holds three words per value, so fewer than three means there is no top
    // value.
    if (ctx->descTop < 3) return kWrongType;
    ArrayView v;
    const int32_t st = viewArray(ctx, 0, &v);
    if (st != kOk) return st;
    if (!isComplexCode(v.code)) return kOk;
    ValueDescriptor* d = descriptorAt(ctx, 0);
    int64_t keep;
    // Double complex keeps its real half: plain values drop the complex flag, and typed values
    // change their header code.
    if (v.code == kCodeDoubleComplex) {
        keep = v.headerCells + v.numel;
        if (v.plain()) d->flags &= ~kFlagComplex;
        else reinterpret_cast<TypedArrayHeader*>(v.data)->code = kCodeDouble;
    } else {
        // Reals take (numel+1)/2 cells. With 3 singles that is 2 cells, and the fourth float slot
        // holds the first imaginary part.
        keep = v.headerCells + (v.numel + 1) / 2;
        reinterpret_cast<TypedArrayHeader*>(v.data)->code = kCodeSingle;
        if (v.numel & 1) {
            // The first imaginary float shares the last real cell: clear it.
            auto* f = static_cast<float*>(v.elements);
            std::memset(f + v.numel, 0, sizeof(float));
        }
    }
    // The value shrinks by dropping the cells from its end; it is the top value, so nothing above
    // it moves.
    ctx->dataTop -= static_cast<int32_t>(d->size - keep);
    d->size = static_cast<int32_t>(keep);
    return kOk;
}

int32_t makeTopComplex(EngineContext* ctx, void** imaginary) {
    if (ctx->descTop < 3) return kWrongType;
    ArrayView v;
    const int32_t st = viewArray(ctx, 0, &v);
    if (st != kOk) return st;
    if (!isDoubleCode(v.code) && !isSingleCode(v.code)) return kWrongType;
    ValueDescriptor* d = descriptorAt(ctx, 0);
    // A value that is already complex only has its imaginary pointer returned.
    if (isDoubleCode(v.code)) {
        auto* re = static_cast<double*>(v.elements);
        if (v.code == kCodeDouble) {
            // Double grows by numel cells, whose imaginary parts are set to zero after the reals.
            if (!roomFor(ctx, v.numel)) return kDataOverflow;
            std::memset(re + v.numel, 0, static_cast<size_t>(v.numel) * 8);
            if (v.plain()) d->flags |= kFlagComplex;
            else reinterpret_cast<TypedArrayHeader*>(v.data)->code = kCodeDoubleComplex;
            d->size += static_cast<int32_t>(v.numel);
            ctx->dataTop += static_cast<int32_t>(v.numel);
        }
        if (imaginary) *imaginary = re + v.numel;
        return kOk;
    }
    auto* re = static_cast<float*>(v.elements);
    if (v.code == kCodeSingle) {
        // With 3 singles, the reals take 2 cells and the complex layout takes 3, so growth is 1.
        // The memset clears the spare float in the last real cell and the new cell.
        const int64_t grow = v.numel - (v.numel + 1) / 2;
        if (!roomFor(ctx, grow)) return kDataOverflow;
        std::memset(re + v.numel, 0, static_cast<size_t>(v.numel) * 4);
        reinterpret_cast<TypedArrayHeader*>(v.data)->code = kCodeSingleComplex;
        d->size += static_cast<int32_t>(grow);
        ctx->dataTop += static_cast<int32_t>(grow);
    }
    if (imaginary) *imaginary = re + v.numel;
    return kOk;
}

// ---------------------------------------------------------------------------
// Common class and element-wise description.

int32_t convertToCommonClass(EngineContext* ctx, int32_t n) {
    // Any double makes the class double and otherwise any single makes it single; integers take
    // the widest width. A width becomes unsigned when the value that set it, or any later value of
    // that width, is unsigned: int8 with uint16 gives uint16, and int16 with uint16 also gives
    // uint16.
    if (n <= 0) return kOk;
    enum { kInteger, kSingle, kDouble } kind = kInteger;
    int32_t size = 1;
    bool isUnsigned = false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t code = 0;
        const int32_t st = getElementCode(ctx, i, &code);
        if (st != kOk) return kWrongType;
        if (isDoubleCode(code)) {
            kind = kDouble;
        } else if (isSingleCode(code)) {
            if (kind != kDouble) kind = kSingle;
        } else {
            const int32_t s = code & 0x7F;
            const bool u = (code & kCodeUnsigned) != 0;
            if (s > size && kind == kInteger) {
                size = s;
                isUnsigned = u;
            } else if (s == size && u) {
                isUnsigned = true;
            }
        }
    }
    // Float classes go through double_ with a negative depth, covering all n values.
    if (kind != kInteger) return double_(ctx, -n, kind == kSingle ? 1 : 0, nullptr);
    // Check all values and the total growth before converting any.
    int64_t growth = 0;
    for (int32_t i = 0; i < n; ++i) {
        ArrayView v;
        Target t;
        const int32_t st = planInteger(ctx, i, size, isUnsigned, &v, &t);
        if (st != kOk) return st;
        const int64_t g = growthOf(t, ctx, i);
        if (g > 0) growth += g;
    }
    if (!roomFor(ctx, growth)) return kDataOverflow;
    // Values are converted without strict checks, so out-of-range elements wrap.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t st = int8(ctx, i, size, isUnsigned ? 1 : 0, 0);
        if (st != kOk) return st;
    }
    return kOk;
}

int32_t ElementwisePair::prepare(EngineContext* ctx) {
    // Any failure to read the top value's element code is reported as a wrong type.
    if (getElementCode(ctx, 0, &code)) return kWrongType;
    return prepareElementwise(ctx, 2, &ndims, dims, &numel, re, im, sre, sim, idata, ibytes, iuns, nonScalar);
}

// For each value k, a pointer to its elements goes into the array for its class. A class whose
// array pointer is null makes such a value a wrong type.
int32_t prepareElementwise(EngineContext* ctx, int32_t n, int32_t* ndims, int32_t* dims, int32_t* numel,
                           double** re, double** im, float** singleRe, float** singleIm, void** intData,
                           int32_t* intBytes, uint8_t* intUnsigned, uint8_t* nonScalar) {
    int32_t shapeNdims = 2;
    int32_t shape[kMaxDims] = {1, 1};
    int64_t shapeNumel = 1;
    bool haveShape = false;
    for (int32_t k = 0; k < n; ++k) {
        ArrayView v;
        if (viewArray(ctx, k, &v) != kOk) return kWrongType;
        if (re && isDoubleCode(v.code)) {
            re[k] = static_cast<double*>(v.elements);
            // The imaginary parts start right after the numel reals; they are null for real
            // values.
            if (im) im[k] = v.code == kCodeDoubleComplex ? re[k] + v.numel : nullptr;
        } else if (singleRe && isSingleCode(v.code)) {
            singleRe[k] = static_cast<float*>(v.elements);
            if (singleIm) singleIm[k] = v.code == kCodeSingleComplex ? singleRe[k] + v.numel : nullptr;
        } else if (intData && isIntegerCode(v.code)) {
            intData[k] = v.elements;
            if (intBytes) intBytes[k] = v.code & 0x7F;
            if (intUnsigned) intUnsigned[k] = (v.code & kCodeUnsigned) ? 1 : 0;
        } else {
            return kWrongType;
        }
        const bool scalar = v.numel == 1;
        if (nonScalar) nonScalar[k] = scalar ? 0 : 1;
        // Scalars never set or break the shape, so they pair with any array. When every value is
        // scalar the result is 1-by-1 with one element.
        if (scalar) continue;
        if (!haveShape) {
            haveShape = true;
            shapeNdims = v.ndims;
            std::memcpy(shape, v.dims(), sizeof(int32_t) * static_cast<size_t>(v.ndims));
            shapeNumel = v.numel;
            continue;
        }
        // Every other non-scalar must match the first non-scalar in dim count and in each size.
        if (v.numel != shapeNumel || v.ndims != shapeNdims ||
            std::memcmp(shape, v.dims(), sizeof(int32_t) * static_cast<size_t>(v.ndims)) != 0)
            return kIncompSize;
    }
    if (ndims) *ndims = shapeNdims;
    if (dims) std::memcpy(dims, shape, sizeof(int32_t) * static_cast<size_t>(shapeNdims));
    if (numel) *numel = static_cast<int32_t>(shapeNumel);
    return kOk;
}

}  // namespace kvx
