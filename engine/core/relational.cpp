// Relational and logical operators.
#include "engine/core/relational.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/container_equality.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx::core {
namespace {

// sa and sb are 1 for an array operand and 0 for a scalar, which repeats the scalar against every
// element of the other operand.
template <typename T, typename Op>
void compareLoop(int32_t n, const T* a, int sa, const T* b, int sb, uint8_t* r, Op op) {
    for (int32_t k = 0; k < n; ++k) r[k] = op(a[k * sa], b[k * sb]) ? 1 : 0;
}

// Real-part ordering and full equality for one floating type.
template <typename T>
void compareFloat(char sel, int32_t n, const T* ar, const T* ai, int sa, const T* br, const T* bi, int sb,
                  uint8_t* r) {
    // Orderings compare only the real parts; imaginary parts are ignored for < and <=.
    switch (sel) {
        case '<': compareLoop(n, ar, sa, br, sb, r, [](T x, T y) { return x < y; }); return;
        case 'L': compareLoop(n, ar, sa, br, sb, r, [](T x, T y) { return x <= y; }); return;
        default: break;
    }
    // Every other selector compares both parts, with a missing imaginary array counting as 0. ne
    // is inverted equality, so NaN ~= NaN yields 1.
    const bool invert = sel == '~';
    for (int32_t k = 0; k < n; ++k) {
        const T xi = ai ? ai[k * sa] : T(0), yi = bi ? bi[k * sb] : T(0);
        const bool equal = ar[k * sa] == br[k * sb] && xi == yi;
        r[k] = (equal != invert) ? 1 : 0;
    }
}

template <typename T>
void compareInteger(char sel, int32_t n, const void* av, int sa, const void* bv, int sb, uint8_t* r) {
    const T* a = static_cast<const T*>(av);
    const T* b = static_cast<const T*>(bv);
    switch (sel) {
        case '<': compareLoop(n, a, sa, b, sb, r, [](T x, T y) { return x < y; }); break;
        case 'L': compareLoop(n, a, sa, b, sb, r, [](T x, T y) { return x <= y; }); break;
        case '=': compareLoop(n, a, sa, b, sb, r, [](T x, T y) { return x == y; }); break;
        // The default case serves '~'.
        default: compareLoop(n, a, sa, b, sb, r, [](T x, T y) { return x != y; }); break;
    }
}

void compareIntegerDispatch(char sel, int32_t bytes, bool isUnsigned, int32_t n, const void* a, int sa,
                            const void* b, int sb, uint8_t* r) {
    // Same key as in colon: the byte width, negated for unsigned classes.
    switch (bytes * (isUnsigned ? -1 : 1)) {
        case 1: compareInteger<int8_t>(sel, n, a, sa, b, sb, r); break;
        case 2: compareInteger<int16_t>(sel, n, a, sa, b, sb, r); break;
        case 4: compareInteger<int32_t>(sel, n, a, sa, b, sb, r); break;
        case 8: compareInteger<int64_t>(sel, n, a, sa, b, sb, r); break;
        case -1: compareInteger<uint8_t>(sel, n, a, sa, b, sb, r); break;
        case -2: compareInteger<uint16_t>(sel, n, a, sa, b, sb, r); break;
        case -4: compareInteger<uint32_t>(sel, n, a, sa, b, sb, r); break;
        default: compareInteger<uint64_t>(sel, n, a, sa, b, sb, r); break;
    }
}

// Pushes a logical scalar, then removes the drop values beneath it.
int32_t replaceTop(EngineContext* ctx, int32_t drop, bool value) {
    if (int32_t st = pushLogical(ctx, value ? 1 : 0)) return st;
    return dropValues(ctx, 1, drop);
}

}  // namespace

int32_t compareValues(EngineContext* ctx, char sel) {
    // Null operands are handled before class conversion: eq is true only when both are null, and
    // ne inverts that.
    if (sel == '=' || sel == '~') {
        const bool nullA = isNullValue(ctx, 1), nullB = isNullValue(ctx, 0);
        if (nullA || nullB) return replaceTop(ctx, 2, (nullA && nullB) != (sel == '~'));
    }
    int32_t st = convertToCommonClass(ctx, 2);
    if (st) return st == kWrongType ? kWrongType47 : st;
    ElementwisePair p;
    if ((st = p.prepare(ctx))) return st == kWrongType ? kWrongType47 : st;
    uint8_t* r = nullptr;
    if ((st = pushLogicalArray(ctx, p.ndims, p.dims, &r))) return st;
    // a is the deeper, left operand (depth 1) and b the top one.
    int ia = 1, ib = 0;  // operand indices of a and b
    // a > b is evaluated as b < a, and a >= b as b <= a, so only the < and <= kernels are needed.
    if (sel == '>' || sel == 'G') {
        std::swap(ia, ib);
        sel = sel == '>' ? '<' : 'L';
    }
    const int sa = p.nonScalar[ia], sb = p.nonScalar[ib];
    if (isDoubleCode(p.code))
        compareFloat<double>(sel, p.numel, p.re[ia], p.im[ia], sa, p.re[ib], p.im[ib], sb, r);
    else if (isSingleCode(p.code))
        compareFloat<float>(sel, p.numel, p.sre[ia], p.sim[ia], sa, p.sre[ib], p.sim[ib], sb, r);
    else
        compareIntegerDispatch(sel, p.ibytes[0], p.iuns[0] != 0, p.numel, p.idata[ia], sa, p.idata[ib], sb, r);
    // Keeps the logical result and removes the two operands beneath it.
    return dropValues(ctx, 1, 2);
}

int32_t eq(EngineContext* ctx, int32_t, int32_t) { return compareValues(ctx, '='); }
int32_t ne(EngineContext* ctx, int32_t, int32_t) { return compareValues(ctx, '~'); }
int32_t lt(EngineContext* ctx, int32_t, int32_t) { return compareValues(ctx, '<'); }
int32_t gt(EngineContext* ctx, int32_t, int32_t) { return compareValues(ctx, '>'); }
int32_t le(EngineContext* ctx, int32_t, int32_t) { return compareValues(ctx, 'L'); }
int32_t ge(EngineContext* ctx, int32_t, int32_t) { return compareValues(ctx, 'G'); }

int32_t logicalOperator(EngineContext* ctx, char sel) {
    if (checkArgumentSignature(ctx, 2, nullptr)) return kWrongType47;
    // Both operands are made logical first, so both can be read as one byte per element.
    int32_t st = logical(ctx, 1);
    if (!st) st = logical(ctx, 0);
    if (st) return st;
    ElementwisePair p;
    if ((st = p.prepare(ctx))) return st;
    uint8_t* r = nullptr;
    if ((st = pushLogicalArray(ctx, p.ndims, p.dims, &r))) return st;
    const uint8_t* a = static_cast<const uint8_t*>(p.idata[1]);
    const uint8_t* b = static_cast<const uint8_t*>(p.idata[0]);
    const int sa = p.nonScalar[1], sb = p.nonScalar[0];
    for (int32_t k = 0; k < p.numel; ++k) {
        const bool x = a[k * sa] != 0, y = b[k * sb] != 0;
        // Any selector other than '&' or '|' computes xor as x != y.
        r[k] = (sel == '&' ? (x && y) : sel == '|' ? (x || y) : (x != y)) ? 1 : 0;
    }
    return dropValues(ctx, 1, 2);
}

int32_t and_(EngineContext* ctx, int32_t, int32_t) { return logicalOperator(ctx, '&'); }
int32_t or_(EngineContext* ctx, int32_t, int32_t) { return logicalOperator(ctx, '|'); }
int32_t xor_(EngineContext* ctx, int32_t, int32_t) { return logicalOperator(ctx, '^'); }

int32_t not_(EngineContext* ctx, int32_t, int32_t) {
    // The operand is converted to logical and its bytes are flipped in place, so the result
    // replaces the operand with no push.
    if (logical(ctx, 0)) return kWrongType47;
    int32_t ndims = 0, numel = 0, bytes = 0;
    int32_t dims[kMaxDims];
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if (getIntegerArray(ctx, 0, &ndims, dims, &numel, &bytes, &isUnsigned, &data)) return kWrongType47;
    uint8_t* e = static_cast<uint8_t*>(data);
    for (int32_t k = 0; k < numel; ++k) e[k] = e[k] ? 0 : 1;
    return kOk;
}

int32_t sameValues(EngineContext* ctx, int32_t invert) {
    const ValueDescriptor* a = descriptorAt(ctx, 1);
    const ValueDescriptor* b = descriptorAt(ctx, 0);
    // The identity test compares descriptor fields and then the raw data, read as size * 8 bytes.
    // So a NaN equals a NaN with the same bits, while 0 and -0 differ.
    bool same = a->flags == b->flags && a->size == b->size && a->third == b->third;
    if (same && a->size > 0)
        same = std::memcmp(valueData(ctx, 1), valueData(ctx, 0), static_cast<size_t>(a->size) * 8) == 0;
    return replaceTop(ctx, 2, same != (invert != 0));
}

int32_t same(EngineContext* ctx, int32_t, int32_t) { return sameValues(ctx, 0); }
int32_t unsame(EngineContext* ctx, int32_t, int32_t) { return sameValues(ctx, 1); }

namespace {

// Compares the values at depth 1 (x) and 0 (y), neither a container;
// numeric values may be converted in place to their common class.
int32_t isEqualLeaves(EngineContext* ctx, bool* equal) {
    *equal = false;
    if (int32_t st = convertToCommonClass(ctx, 2)) return st;
    int32_t ndx = 0, ndy = 0, nx = 0, ny = 0;
    int32_t dimsx[kMaxDims], dimsy[kMaxDims];
    if (int32_t st = getDimensions(ctx, 1, &ndx, dimsx, &nx)) return st;
    if (int32_t st = getDimensions(ctx, 0, &ndy, dimsy, &ny)) return st;
    // Different shapes leave equal false without comparing elements.
    if (ndx != ndy || std::memcmp(dimsx, dimsy, sizeof(int32_t) * ndx) != 0) return kOk;
    ElementwisePair p;
    if (int32_t st = p.prepare(ctx)) return st;
    uint8_t r = 0;
    for (int32_t k = 0; k < p.numel; ++k) {
        // Elements are compared one at a time with stride 0, which allows a return at the first
        // mismatch. NaN elements never compare equal.
        if (isDoubleCode(p.code))
            compareFloat<double>('=', 1, p.re[1] + k, p.im[1] ? p.im[1] + k : nullptr, 0, p.re[0] + k,
                                 p.im[0] ? p.im[0] + k : nullptr, 0, &r);
        else if (isSingleCode(p.code))
            compareFloat<float>('=', 1, p.sre[1] + k, p.sim[1] ? p.sim[1] + k : nullptr, 0, p.sre[0] + k,
                                p.sim[0] ? p.sim[0] + k : nullptr, 0, &r);
        else
            r = std::memcmp(static_cast<const uint8_t*>(p.idata[1]) + int64_t{k} * p.ibytes[1],
                            static_cast<const uint8_t*>(p.idata[0]) + int64_t{k} * p.ibytes[0], p.ibytes[0]) == 0;
        if (!r) return kOk;
    }
    *equal = true;
    return kOk;
}

int32_t isEqualPair(EngineContext* ctx, bool* equal) {
    // A container on top is compared through containersEqual, which calls isEqualLeaves on the
    // pairs it reaches. A container at depth 1 only, with a non-container on top, is unequal.
    if (isContainerFlags(descriptorAt(ctx, 0)->flags)) return containersEqual(ctx, isEqualLeaves, equal);
    *equal = false;
    if (isContainerFlags(descriptorAt(ctx, 1)->flags)) return kOk;
    return isEqualLeaves(ctx, equal);
}

}  // namespace

int32_t isequal(EngineContext* ctx, int32_t nargin, int32_t) {
    if (checkArgumentSignature(ctx, nargin, nullptr)) return kWrongType47;
    bool equal = true;
    int32_t n = nargin;
    // Compares the top two values and, while they are equal, drops the top one, so adjacent
    // arguments are compared from the last backwards. For isequal(a, b, c) it compares b with c,
    // drops c, compares a with b, drops b, and ends with n = 1.
    while (n > 1 && equal) {
        if (int32_t st = isEqualPair(ctx, &equal)) return st;
        if (equal) {
            if (int32_t st = dropValues(ctx, 0, 1)) return st;
            --n;
        }
    }
    // Removes the n values still on the stack under the result; this is more than one when a
    // mismatch ends the loop early.
    return replaceTop(ctx, n, equal);
}

int32_t floatClassTest(EngineContext* ctx, char sel) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im)) return kWrongType47;
    uint8_t* r = nullptr;
    if (int32_t st = pushLogicalArray(ctx, ndims, dims, &r)) return st;
    for (int32_t k = 0; k < numel; ++k) {
        const double x = re[k], y = im ? im[k] : 0.0;
        bool v;
        switch (sel) {
            // A complex element is finite only if both parts are; it is inf or NaN if either part
            // is.
            case 'f': v = std::isfinite(x) && std::isfinite(y); break;
            case 'i': v = std::isinf(x) || std::isinf(y); break;
            default: v = std::isnan(x) || std::isnan(y); break;
        }
        r[k] = v ? 1 : 0;
    }
    return dropValues(ctx, 1, 1);
}

int32_t isfinite(EngineContext* ctx, int32_t, int32_t) { return floatClassTest(ctx, 'f'); }
int32_t isinf(EngineContext* ctx, int32_t, int32_t) { return floatClassTest(ctx, 'i'); }
int32_t isnan(EngineContext* ctx, int32_t, int32_t) { return floatClassTest(ctx, 'n'); }

}  // namespace kvx::core
