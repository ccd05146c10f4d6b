// The arithmetic kernel: class combination, shape check, result placement
// and the per-class loops of arith_kernels.h.
#include "engine/core/arith.h"

#include <cstring>

#include "engine/core/arith_kernels.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx::core {
namespace {

using namespace arith;

// True for a value with its kind bits and complex flag clear, one data cell and third equal to 1.
bool isRealDoubleScalar(const ValueDescriptor* d) {
    return (d->flags & (kKindMask | kFlagComplex)) == 0 && d->size == 1 && d->third == 1;
}

// Both operands real double scalars: the result goes into a's cell.
bool fastScalar(EngineContext* ctx, char sel) {
    // The two scalars fill the top two data cells, a (deeper) below b; the result overwrites a's
    // cell.
    uint64_t* cells = dataTop(ctx) - 2;
    double a, b, r;
    std::memcpy(&a, cells, 8);
    std::memcpy(&b, cells + 1, 8);
    switch (sel) {
        case kArithPlus: r = a + b; break;
        case kArithMinus: r = a - b; break;
        case kArithTimes: r = a * b; break;
        case kArithRdivide: r = a / b; break;
        case kArithLdivide: r = b / a; break;
        case kArithRem: r = realRem(a, b); break;
        case kArithMod: r = realMod(a, b); break;
        // Power and realpow return false before any write, leaving the stack as it was for the
        // general path.
        default: return false;
    }
    std::memcpy(cells, &r, 8);
    // Pops b's descriptor entry and its one data cell; a's descriptor already describes a real
    // double scalar.
    ctx->descTop -= 3;
    ctx->dataTop -= 1;
    return true;
}

// One complex element of + - .* ./ under `sel` (a power without the square
// shortcut otherwise); `bComplex` says whether b has an imaginary part (a
// real divisor divides each part). The loops and the scalar path both use
// it, so that their results agree to the bit.
inline void complexStep(char sel, double ar, double ai, double br, double bi, bool bComplex, bool squareShortcut,
                        double* xr, double* xi) {
    switch (sel) {
        case kArithPlus: *xr = ar + br; *xi = ai + bi; break;
        case kArithMinus: *xr = ar - br; *xi = ai - bi; break;
        case kArithTimes:
            *xr = ar * br - ai * bi;
            *xi = ar * bi + ai * br;
            break;
        case kArithRdivide:
            // A real divisor divides each part, e.g. (4+6i)/2 gives 2+3i, instead of going through
            // complexDivide.
            if (!bComplex) {
                *xr = ar / br;
                *xi = ai / br;
            } else {
                complexDivide(ar, ai, br, bi, xr, xi);
            }
            break;
        default:  // power
            if (squareShortcut) {
                complexSquare(ar, ai, xr, xi);
            } else {
                complexPower(ar, ai, br, bi, xr, xi);
            }
            break;
    }
}

}  // namespace

bool complexScalarArithmetic(EngineContext* ctx, char sel) {
    // Descriptors are contiguous, so the deeper operand's sits just below db; each value is real
    // (one cell) or complex (two cells, real then imaginary).
    ValueDescriptor* db = descriptorAt(ctx, 0);
    ValueDescriptor* da = db - 1;
    if (!isDoubleScalar(*da) || !isDoubleScalar(*db)) return false;
    bool aComplex = (da->flags & kFlagComplex) != 0, bComplex = (db->flags & kFlagComplex) != 0;
    if (!aComplex && !bComplex) return false;
    uint64_t* cells = dataTop(ctx) - db->size - da->size;
    const double* a = reinterpret_cast<const double*>(cells);
    const double* b = a + da->size;
    double ar = a[0], ai = aComplex ? a[1] : 0.0, br = b[0], bi = bComplex ? b[1] : 0.0;
    if (sel == kArithLdivide) {
        std::swap(ar, br);
        std::swap(ai, bi);
        std::swap(aComplex, bComplex);
        sel = kArithRdivide;
    }
    // Checked after the swap but before any write, so a rejected selector returns false with the
    // stack untouched.
    if (sel != kArithPlus && sel != kArithMinus && sel != kArithTimes && sel != kArithRdivide) return false;
    double xr, xi;
    complexStep(sel, ar, ai, br, bi, bComplex, false, &xr, &xi);
    // The result overwrites a's cells from their start; when a is real its second slot is b's
    // first cell, already read into br or bi.
    double* out = reinterpret_cast<double*>(cells);
    out[0] = xr;
    out[1] = xi;
    ctx->dataTop = static_cast<int32_t>(cells + 2 - ctx->dataCells());
    ctx->descTop -= 3;
    // The result stays complex even with a zero imaginary part, e.g. (1+2i)*(1-2i) is stored as
    // 5+0i.
    da->flags = kFlagComplex;
    da->size = 2;
    da->third = 1;
    return true;
}

namespace {

// One operand as the loops see it: real and imaginary parts (imaginary null
// when real) and the stride (0 for a scalar).
template <typename T>
struct Operand {
    const T* re;
    const T* im;
    // Multiplied by the element index, so a scalar operand (0) is read at the same place for every
    // k.
    int stride;
};

// Every operation runs in double and is cast back to T, so float operands get double results
// rounded once.
template <typename T>
void realLoop(char sel, int64_t n, Operand<T> a, Operand<T> b, T* r) {
    const T* x = a.re;
    const T* y = b.re;
    int sx = a.stride, sy = b.stride;
    switch (sel) {
        case kArithPlus:
            strided2(n, x, sx, y, sy, r, [](T p, T q) { return static_cast<T>(double(p) + double(q)); });
            break;
        case kArithMinus:
            strided2(n, x, sx, y, sy, r, [](T p, T q) { return static_cast<T>(double(p) - double(q)); });
            break;
        case kArithTimes:
            strided2(n, x, sx, y, sy, r, [](T p, T q) { return static_cast<T>(double(p) * double(q)); });
            break;
        case kArithRdivide:
            strided2(n, x, sx, y, sy, r, [](T p, T q) { return static_cast<T>(double(p) / double(q)); });
            break;
        case kArithRem:
            strided2(n, x, sx, y, sy, r, [](T p, T q) { return static_cast<T>(realRem(p, q)); });
            break;
        case kArithMod:
            strided2(n, x, sx, y, sy, r, [](T p, T q) { return static_cast<T>(realMod(p, q)); });
            break;
        case kArithRealpow:
            strided2(n, x, sx, y, sy, r, [](T p, T q) { return static_cast<T>(std::pow(double(p), double(q))); });
            break;
        default: break;
    }
}

// Each element reads all parts of both operands before writing, so rr and ri may alias one
// operand's storage.
template <typename T>
void complexLoop(char sel, int64_t n, Operand<T> a, Operand<T> b, T* rr, T* ri, bool squareShortcut) {
    for (int64_t k = 0; k < n; ++k) {
        const double ar = a.re[k * a.stride], ai = a.im ? double(a.im[k * a.stride]) : 0.0;
        const double br = b.re[k * b.stride], bi = b.im ? double(b.im[k * b.stride]) : 0.0;
        double xr, xi;
        complexStep(sel, ar, ai, br, bi, b.im != nullptr, squareShortcut, &xr, &xi);
        rr[k] = static_cast<T>(xr);
        ri[k] = static_cast<T>(xi);
    }
}

// Real operands under .^: the result turns complex at the first element
// that needs it (the result array is then on top of the stack).
template <typename T>
int32_t realPowerLoop(EngineContext* ctx, int64_t n, Operand<T> a, Operand<T> b, T* r) {
    // Stays null until an element needs a complex result; e.g. (-8).^(1/3) fails realPower because
    // 1/3 is not integral, and makeTopComplex then gives the top array its imaginary storage.
    T* im = nullptr;
    for (int64_t k = 0; k < n; ++k) {
        const double x = a.re[k * a.stride], y = b.re[k * b.stride];
        double v;
        if (realPower(x, y, &v)) {
            r[k] = static_cast<T>(v);
            continue;
        }
        if (!im) {
            void* p = nullptr;
            if (int32_t st = makeTopComplex(ctx, &p)) return st;
            im = static_cast<T*>(p);
        }
        double vr, vi;
        complexPower(x, 0.0, y, 0.0, &vr, &vi);
        r[k] = static_cast<T>(vr);
        im[k] = static_cast<T>(vi);
    }
    return kOk;
}

template <typename T>
void integerLoop(char sel, int64_t n, const void* av, int sa, const void* bv, int sb, void* rv) {
    const T* a = static_cast<const T*>(av);
    const T* b = static_cast<const T*>(bv);
    T* r = static_cast<T*>(rv);
    switch (sel) {
        case kArithPlus: strided2(n, a, sa, b, sb, r, [](T p, T q) { return wrapAdd(p, q); }); break;
        case kArithMinus: strided2(n, a, sa, b, sb, r, [](T p, T q) { return wrapSub(p, q); }); break;
        case kArithTimes: strided2(n, a, sa, b, sb, r, [](T p, T q) { return wrapMul(p, q); }); break;
        case kArithRdivide: strided2(n, a, sa, b, sb, r, [](T p, T q) { return intDiv(p, q); }); break;
        case kArithRem: strided2(n, a, sa, b, sb, r, [](T p, T q) { return intRem(p, q); }); break;
        case kArithMod: strided2(n, a, sa, b, sb, r, [](T p, T q) { return intMod(p, q); }); break;
        default: break;
    }
}

void integerDispatch(char sel, int32_t bytes, bool isUnsigned, int64_t n, const void* a, int sa, const void* b,
                     int sb, void* r) {
    // The sign of the key separates the classes: uint16 gives -2, int16 gives 2; any other width
    // leaves r unwritten.
    switch (bytes * (isUnsigned ? -1 : 1)) {
        case 1: integerLoop<int8_t>(sel, n, a, sa, b, sb, r); break;
        case 2: integerLoop<int16_t>(sel, n, a, sa, b, sb, r); break;
        case 4: integerLoop<int32_t>(sel, n, a, sa, b, sb, r); break;
        case 8: integerLoop<int64_t>(sel, n, a, sa, b, sb, r); break;
        case -1: integerLoop<uint8_t>(sel, n, a, sa, b, sb, r); break;
        case -2: integerLoop<uint16_t>(sel, n, a, sa, b, sb, r); break;
        case -4: integerLoop<uint32_t>(sel, n, a, sa, b, sb, r); break;
        case -8: integerLoop<uint64_t>(sel, n, a, sa, b, sb, r); break;
        default: break;
    }
}

// Floating-point result (double or single, T); a is the deeper operand.
template <typename T>
int32_t floatPath(EngineContext* ctx, char sel, int32_t ndims, const int32_t* dims, int64_t n, Operand<T> a,
                  Operand<T> b) {
    // rem and mod have no complex rule, so complex storage in either operand is refused before
    // anything is pushed or written.
    if ((sel == kArithRem || sel == kArithMod) && (a.im || b.im)) return kWrongType;
    // Storage complexity of each operand, before realpow drops the parts.
    const bool aStoredComplex = a.im != nullptr, bStoredComplex = b.im != nullptr;
    // realpow works on the real parts only and gives a real result; the stored flags still decide
    // which operand storage can be reused.
    if (sel == kArithRealpow) a.im = b.im = nullptr;
    const bool isComplex = a.im || b.im;
    // a .\ b is b ./ a.
    int32_t depthA = 1, depthB = 0;
    bool aComplex = aStoredComplex, bComplex = bStoredComplex;
    if (sel == kArithLdivide) {
        std::swap(a, b);
        std::swap(depthA, depthB);
        std::swap(aComplex, bComplex);
        sel = kArithRdivide;
    }

    // The result goes into an operand that already has its storage (same
    // class, complexity and element count), or into a new array on top.
    // Powers always take a new array: they may turn complex on the way.
    T* rr = nullptr;
    T* ri = nullptr;
    int32_t target = -1;
    if (sel != kArithPower) {
        // An operand fits when it holds n elements (it is an array, or both are scalars) and its
        // stored complexity matches the result's; e.g. a real array with a complex scalar b fits
        // neither, so a new complex array is pushed.
        const bool aFits = (a.stride || !b.stride) && aComplex == isComplex;
        const bool bFits = (b.stride || !a.stride) && bComplex == isComplex;
        // Prefer the deeper operand: the result then needs no move.
        const Operand<T>* pick = nullptr;
        // Overwriting an input is sound because element k of the result depends only on element k
        // of each operand.
        if (aFits && depthA == 1) { pick = &a; target = 1; }
        else if (bFits && depthB == 1) { pick = &b; target = 1; }
        else if (aFits) { pick = &a; target = 0; }
        else if (bFits) { pick = &b; target = 0; }
        if (pick) {
            rr = const_cast<T*>(pick->re);
            ri = const_cast<T*>(pick->im);
        }
    }
    if (target < 0) {
        int32_t st;
        if constexpr (std::is_same_v<T, double>)
            st = pushDoubleArray(ctx, ndims, dims, &rr, isComplex ? &ri : nullptr);
        else
            st = pushSingleArray(ctx, ndims, dims, &rr, isComplex ? &ri : nullptr);
        if (st) return st;
    }

    // Empty results skip every loop but still go through the stack cleanup below.
    if (n > 0) {
        // Large arrays go chunk by chunk, so that a cancel request stops them.
        auto from = [](Operand<T> o, int64_t at) {
            o.re += at * o.stride;
            if (o.im) o.im += at * o.stride;
            return o;
        };
        // Real .^ may turn complex part-way, so it runs in one pass outside the chunked cancel
        // scope.
        if (!isComplex && sel == kArithPower) {
            if (int32_t st = realPowerLoop(ctx, n, a, b, rr)) return st;
        } else if (!isComplex) {
            KernelCancelScope scope(ctx);
            forEachChunk(n, [&](int64_t at, int64_t count) { realLoop(sel, count, from(a, at), from(b, at), rr + at); });
            if (scope.halted()) return scope.status();
        } else {
            // Squares a complex double array when b is the real scalar 2, as in z.^2, with
            // complexSquare instead of the polar form.
            const bool square = std::is_same_v<T, double> && sel == kArithPower && a.im && !b.im && b.stride == 0 &&
                                b.re[0] == 2;
            KernelCancelScope scope(ctx);
            forEachChunk(n, [&](int64_t at, int64_t count) {
                complexLoop(sel, count, from(a, at), from(b, at), rr + at, ri + at, square);
            });
            if (scope.halted()) return scope.status();
        }
    }

    if (target < 0) return dropValues(ctx, 1, 2);
    if (target == 1) {  // written into the deeper operand: pop the top one
        ValueDescriptor* top = descriptorAt(ctx, 0);
        ctx->dataTop -= top->size;
        ctx->descTop -= 3;
        return kOk;
    }
    // The result was written into the top operand, so the deeper one is removed beneath it.
    return dropValues(ctx, 1, 1);
}

}  // namespace

int32_t arithmeticKernel(EngineContext* ctx, char sel) {
    if (isRealDoubleScalar(descriptorAt(ctx, 0)) && isRealDoubleScalar(descriptorAt(ctx, 1)) &&
        fastScalar(ctx, sel))
        return kOk;
    // Tried when either top value is complex; it still declines non-scalars and other selectors,
    // leaving the stack for the general path.
    if (((descriptorAt(ctx, 0)->flags | descriptorAt(ctx, 1)->flags) & kFlagComplex) && complexScalarArithmetic(ctx, sel))
        return kOk;

    int32_t st = convertToCommonClass(ctx, 2);
    // A wrong-type status from conversion or shape preparation is reported as kWrongType47.
    if (st) return st == kWrongType ? kWrongType47 : st;
    ElementwisePair p;
    // prepare fills per-operand fields, index 1 for the deeper value and 0 for the top, with
    // nonScalar serving as each stride.
    st = p.prepare(ctx);
    if (st) return st == kWrongType ? kWrongType47 : st;

    if (isDoubleCode(p.code)) {
        Operand<double> a{p.re[1], p.im[1], p.nonScalar[1]}, b{p.re[0], p.im[0], p.nonScalar[0]};
        return floatPath<double>(ctx, sel, p.ndims, p.dims, p.numel, a, b);
    }
    if (isSingleCode(p.code)) {
        Operand<float> a{p.sre[1], p.sim[1], p.nonScalar[1]}, b{p.sre[0], p.sim[0], p.nonScalar[0]};
        return floatPath<float>(ctx, sel, p.ndims, p.dims, p.numel, a, b);
    }

    // Integer class (char and logical were turned into integer arrays).
    if (sel == kArithPower || sel == kArithRealpow) return kBadArg;
    // After conversion both operands share one class, so the top operand's width and signedness
    // serve for both.
    const int32_t bytes = p.ibytes[0];
    const bool isUnsigned = p.iuns[0] != 0;
    const void* a = p.idata[1];
    const void* b = p.idata[0];
    int sa = p.nonScalar[1], sb = p.nonScalar[0];
    // The swap changes only the reading order for .\; the result storage is still chosen by the
    // operands' original positions.
    if (sel == kArithLdivide) {
        std::swap(a, b);
        std::swap(sa, sb);
        sel = kArithRdivide;
    }
    // Same storage rule as for floating point: the deeper operand first.
    if (p.nonScalar[1] || !p.nonScalar[0]) {
        // Into the deeper operand when it is an array or both are scalars; then only the top
        // value's cells and descriptor are popped.
        integerDispatch(sel, bytes, isUnsigned, p.numel, a, sa, b, sb, p.idata[1]);
        ValueDescriptor* top = descriptorAt(ctx, 0);
        ctx->dataTop -= top->size;
        ctx->descTop -= 3;
        return kOk;
    }
    // Here the deeper operand is a scalar and the top an array, so the result goes into the top
    // operand and the deeper one is dropped.
    integerDispatch(sel, bytes, isUnsigned, p.numel, a, sa, b, sb, p.idata[0]);
    return dropValues(ctx, 1, 1);
}

// Each built-in ignores nargin and nargout and always consumes the two top values.
int32_t plus(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithPlus); }
int32_t minus(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithMinus); }
int32_t times(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithTimes); }
int32_t rdivide(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithRdivide); }
int32_t ldivide(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithLdivide); }
int32_t rem(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithRem); }
int32_t mod(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithMod); }
int32_t power(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithPower); }
int32_t realpow(EngineContext* ctx, int32_t, int32_t) { return arithmeticKernel(ctx, kArithRealpow); }

}  // namespace kvx::core
