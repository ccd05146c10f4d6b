/*
 * Implements the element-wise math built-ins. Each one picks a pair of scalar kernels, one for
 * real and one for complex input, and passes them to a mapping helper that rewrites the argument
 * on top of the data stack. mapTopReal takes kernels whose real result always stays real. mapTop
 * takes kernels that can leave the real domain, so it may turn the array complex. mapToReal and
 * the abs fast path drop the imaginary part afterwards. The family functions switch on a selector
 * letter and a reciprocal flag, and each builtin entry point fixes those two; roundn and atan2
 * instead read two arguments through prepareElementwise with scalar expansion and may push a fresh
 * result array.
 */
#include "engine/core/elementwise_math.h"

#include <cmath>
#include <cstring>

#include "engine/core/elementwise_math_kernels.h"
#include "engine/core/elementwise_math_map.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

using math::Cx;
using math::DoubleArg;
using math::mapTop;
using math::mapTopReal;
using math::readTopDouble;

namespace {

// Direct functions with the reciprocal flag: 1/y after the function.
template <class RealFn, class CxFn>
int32_t mapDirect(EngineContext* ctx, bool reciprocal, RealFn realFn, CxFn cxFn) {
    // Without the flag the kernels pass straight through. With it, the real path divides 1 by the
    // real result, so csc at 0 gives 1/sin(0) = Inf. The complex path uses cxRecip, which maps 0 +
    // 0i to Inf + 0i.
    if (!reciprocal) return mapTopReal(ctx, realFn, cxFn);
    return mapTopReal(
        ctx, [&](double x) { return 1 / realFn(x); }, [&](Cx z) { return math::cxRecip(cxFn(z)); });
}

// Inverse functions with the reciprocal flag: the argument is 1/x first. A
// complex argument on the real axis keeps its zero imaginary part through
// 1/x, so it gives what the real argument gives.
template <class RealFn, class CxFn>
int32_t mapInverse(EngineContext* ctx, bool reciprocal, RealFn realFn, CxFn cxFn) {
    // The real kernel keeps its out-parameter protocol, so a 1/x outside its real domain still
    // flags a complex result: asec(0.5) calls acosReal(2), which returns true with imaginary part
    // acosh(2).
    if (!reciprocal) return mapTop(ctx, realFn, cxFn);
    return mapTop(
        ctx, [&](double x, double* re, double* im) { return realFn(1 / x, re, im); },
        [&](Cx z) { return cxFn(math::reciprocalOnAxis(z)); });
}

// Applies f to the real and imaginary parts separately, as the rounding functions need: floor of
// 2.7 - 1.2i gives 2 - 2i.
template <class F>
int32_t mapBothParts(EngineContext* ctx, F f) {
    return mapTopReal(ctx, f, [&](Cx z) { return Cx{f(z.re), f(z.im)}; });
}

// Replaces each element by a real value and drops the imaginary part.
template <class RealFn, class CxFn>
int32_t mapToReal(EngineContext* ctx, RealFn realFn, CxFn cxFn) {
    DoubleArg a;
    if (int32_t st = readTopDouble(ctx, &a)) return st;
    // A real array is rewritten in place with realFn and stays real.
    if (!a.im) {
        for (int32_t i = 0; i < a.numel; ++i) a.re[i] = realFn(a.re[i]);
        return kOk;
    }
    // For complex input the real result overwrites the real parts, and real(ctx) then discards the
    // imaginary parts.
    for (int32_t i = 0; i < a.numel; ++i) a.re[i] = cxFn(a.re[i], a.im[i]);
    return real(ctx);
}

}  // namespace

int32_t builtinAbs(EngineContext* ctx, int32_t, int32_t) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    if (isComplexScalar(*d)) {
        // A complex scalar: its modulus replaces it.
        uint64_t* cells = ctx->dataCells() + ctx->dataTop - 2;
        // The scalar's real and imaginary parts are the last two 8-byte cells of the data stack;
        // memcpy reads them as doubles without type-punning the cells.
        double re, im;
        std::memcpy(&re, cells, 8);
        std::memcpy(&im, cells + 1, 8);
        const double r = math::scaledAbs(re, im);
        std::memcpy(cells, &r, 8);
        // The modulus overwrites the real cell and the imaginary cell is popped, so the
        // descriptor's flags and size are reset to match the single remaining cell.
        ctx->dataTop -= 1;
        d->flags = 0;
        d->size = 1;
        return kOk;
    }
    // Complex arrays and all real input go through mapToReal. scaledAbs keeps the square from
    // overflowing, so |1e200 + 1e200i| is about 1.414e200 rather than Inf.
    return mapToReal(
        ctx, [](double x) { return std::fabs(x); }, [](double a, double b) { return math::scaledAbs(a, b); });
}

// Real input gives 0 for values >= 0 (including -0) and pi for negative ones. Complex input uses
// atan2(im, re), so -1 + 0i gives pi.
int32_t builtinAngle(EngineContext* ctx, int32_t, int32_t) {
    return mapToReal(ctx, math::angleReal, [](double a, double b) { return std::atan2(b, a); });
}

// The sign of a complex value is z / |z|, and 0 at 0. Neither kernel leaves the real domain, so
// mapTopReal is enough.
int32_t builtinSign(EngineContext* ctx, int32_t, int32_t) {
    return mapTopReal(ctx, math::signReal, math::signCx);
}

// An unknown selector returns kIllegal before any mapping runs.
int32_t elementwiseRounding(EngineContext* ctx, int32_t, int32_t, char selector) {
    switch (selector) {
        case 't': return mapBothParts(ctx, math::fixToward0);
        case 'f': return mapBothParts(ctx, [](double x) { return std::floor(x); });
        case 'c': return mapBothParts(ctx, [](double x) { return std::ceil(x); });
        // roundHalfUp sends ties upward, so round(-2.5) is -2 and round(2.5) is 3.
        case 'r': return mapBothParts(ctx, math::roundHalfUp);
        default: return kIllegal;
    }
}

// Rounds x to a multiple of 10^n for integer-valued n, with either operand scalar-expanded against
// the other.
int32_t builtinRoundn(EngineContext* ctx, int32_t, int32_t) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    double* re[2] = {};
    double* im[2] = {};
    uint8_t nonScalar[2] = {};
    // Depth 1 is x, depth 0 is n.
    int32_t st = prepareElementwise(ctx, 2, &ndims, dims, &numel, re, im, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nonScalar);
    // A class that prepareElementwise rejects is reported with the 47 code, as in atan2Scaled.
    if (st == kWrongType) return kWrongType47;
    if (st) return st;
    const double* nRe = re[0];
    const double* nIm = im[0];
    const int32_t nCount = nonScalar[0] ? numel : 1;
    for (int32_t k = 0; k < nCount; ++k) {
        // floor(n + 0.5) equals n only for integral n and for +-Inf. NaN fails the test, and so
        // does any nonzero imaginary part of n.
        if (std::floor(nRe[k] + 0.5) != nRe[k] || (nIm && nIm[k] != 0)) return kNonIntArg;
    }
    double* xRe = re[1];
    double* xIm = im[1];
    const bool xScalar = !nonScalar[1];
    double* outRe = xRe;
    double* outIm = xIm;
    if (xScalar && nonScalar[0]) {
        // A scalar x with an array n: the result takes n's shape.
        const double x0 = xRe[0];
        const double x1 = xIm ? xIm[0] : 0;
        const bool complexX = xIm != nullptr;
        // Pushing leaves the arguments' data where they are.
        if ((st = pushDoubleArray(ctx, ndims, dims, &outRe, complexX ? &outIm : nullptr))) return st;
        for (int32_t k = 0; k < numel; ++k) {
            outRe[k] = x0;
            if (outIm) outIm[k] = x1;
        }
    }
    // One element is rounded only when both operands are scalars; otherwise numel elements are
    // rounded, with a scalar n read from nRe[0].
    const int32_t xCount = (xScalar && !nonScalar[0]) ? 1 : numel;
    bool dropImaginary = false;
    for (int32_t k = 0; k < xCount; ++k) {
        const double n = nonScalar[0] ? nRe[k] : nRe[0];
        // Above about 308, 10^n overflows to Inf, and x / Inf * Inf would be 0 * Inf = NaN. So any
        // n above 310 sets the element to 0 instead.
        if (n > 310) {
            outRe[k] = 0;
            if (outIm) outIm[k] = 0;
            // With a scalar n every element is now zero, so the imaginary part can be dropped.
            // With an array n, other elements may keep theirs.
            if (!nonScalar[0]) dropImaginary = true;
        } else if (n >= -310) {
            // Example: x = 1234.5 and n = 2 give p = 100; 12.345 rounds to 12, so the result is
            // 1200. Any n below -310 leaves the element as it is.
            const double p = std::pow(10.0, n);
            outRe[k] = math::roundHalfUp(outRe[k] / p) * p;
            if (outIm) outIm[k] = math::roundHalfUp(outIm[k] / p) * p;
        }
    }
    // The pushed copy sits above both arguments, so both are removed. Otherwise x was rounded in
    // place, and only n, on top, is removed.
    if (xScalar && nonScalar[0]) {
        dropValues(ctx, 1, 2);
    } else {
        dropValues(ctx, 0, 1);
    }
    if (dropImaginary && outIm) return real(ctx);
    return kOk;
}

int32_t elementwiseExponential(EngineContext* ctx, int32_t, int32_t, char selector) {
    switch (selector) {
        case 'e':
            // exp of a real is always real, so it uses mapTopReal. The other kernels can leave the
            // real domain, so they go through mapTop, which may make the array complex: log(-1)
            // gives 0 + pi i.
            return mapTopReal(ctx, [](double x) { return std::exp(x); }, math::cxExp);
        case 'E':
            return mapTop(ctx, math::expm1Real, math::expm1Cx);
        case 'l':
            return mapTop(ctx, math::logReal, math::cxLog);
        case '1':
            return mapTop(ctx, math::log10Real, math::log10Cx);
        case 'L':
            return mapTop(ctx, math::log1pReal, math::log1pCx);
        case '2':
            return mapTop(ctx, math::log2Real, math::log2Cx);
        case 's':
            return mapTop(ctx, math::sqrtReal, math::cxSqrt);
        default:
            return kIllegal;
    }
}

int32_t elementwiseRealOnly(EngineContext* ctx, int32_t, int32_t, char selector) {
    if (selector != 'l' && selector != 's') return kIllegal;
    {
        int32_t ndims = 0, dims[kMaxDims], numel = 0;
        float* fr = nullptr;
        float* fi = nullptr;
        // If the top value reads as a single array, reallog and realsqrt refuse it with
        // kWrongType.
        if (getSingleArray(ctx, 0, &ndims, dims, &numel, &fr, &fi) == kOk) return kWrongType;
    }
    DoubleArg a;
    if (int32_t st = readTopDouble(ctx, &a)) return st;
    // A complex argument is reduced to its real part first, and the loops below work on a.re only.
    if (a.im) {
        if (int32_t st = real(ctx)) return st;
    }
    // Negative elements give NaN (log and sqrt of a negative double).
    if (selector == 'l') {
        // log(0) gives -Inf.
        for (int32_t i = 0; i < a.numel; ++i) a.re[i] = std::log(a.re[i]);
    } else {
        for (int32_t i = 0; i < a.numel; ++i) a.re[i] = std::sqrt(a.re[i]);
    }
    return kOk;
}

// The reciprocal flag turns sin, cos and tan into csc, sec and cot by inverting the result. It
// turns asin, acos and atan into acsc, asec and acot by inverting the argument.
int32_t elementwiseTrigonometric(EngineContext* ctx, int32_t, int32_t, char selector, bool reciprocal) {
    switch (selector) {
        case 's':
            return mapDirect(ctx, reciprocal, [](double x) { return std::sin(x); }, math::sinCx);
        case 'c':
            return mapDirect(ctx, reciprocal, [](double x) { return std::cos(x); }, math::cosCx);
        case 't':
            return mapDirect(ctx, reciprocal, [](double x) { return std::tan(x); }, math::tanCx);
        case 'n':
            return mapDirect(ctx, reciprocal, math::sincReal, math::sincCx);
        case 'S':
            return mapInverse(ctx, reciprocal, math::asinReal, math::asinCx);
        case 'C':
            return mapInverse(ctx, reciprocal, math::acosReal, math::acosCx);
        case 'T':
            return mapInverse(ctx, reciprocal, math::atanReal, math::atanCx);
        default:
            return kIllegal;
    }
}

int32_t elementwiseHyperbolic(EngineContext* ctx, int32_t, int32_t, char selector, bool reciprocal) {
    switch (selector) {
        case 's':
            return mapDirect(ctx, reciprocal, [](double x) { return std::sinh(x); }, math::sinhCx);
        case 'c':
            return mapDirect(ctx, reciprocal, [](double x) { return std::cosh(x); }, math::coshCx);
        case 't':
            return mapDirect(ctx, reciprocal, [](double x) { return std::tanh(x); }, math::tanhCx);
        case 'S':
            // asinh is defined on the whole real line, so its real kernel writes only *re and
            // reports that the result stays real.
            return mapInverse(
                ctx, reciprocal,
                [](double x, double* re, double*) {
                    *re = std::asinh(x);
                    return false;
                },
                math::asinhCx);
        case 'C':
            return mapInverse(ctx, reciprocal, math::acoshReal, math::acoshCx);
        case 'T':
            return mapInverse(ctx, reciprocal, math::atanhReal, math::atanhCx);
        default:
            return kIllegal;
    }
}

int32_t atan2Scaled(EngineContext* ctx, double scale) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    double* re[2] = {};
    double* im[2] = {};
    uint8_t nonScalar[2] = {};
    // Depth 1 is y, depth 0 is x.
    int32_t st = prepareElementwise(ctx, 2, &ndims, dims, &numel, re, im, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nonScalar);
    if (st == kWrongType) return kWrongType47;
    if (st) return st;
    double* out = nullptr;
    // The result is pushed as a fresh real array of the common shape, above both arguments, which
    // are removed once it is filled. The imaginary parts of y and x are never read.
    if ((st = pushDoubleArray(ctx, ndims, dims, &out, nullptr))) return st;
    const double* y = re[1];
    const double* x = re[0];
    // A stride of 0 repeats a scalar operand for every k: y = 1 with x = [1 -1] gives scale *
    // [pi/4, 3pi/4].
    const int32_t ys = nonScalar[1] ? 1 : 0;
    const int32_t xs = nonScalar[0] ? 1 : 0;
    for (int32_t k = 0; k < numel; ++k) out[k] = scale * std::atan2(y[k * ys], x[k * xs]);
    return dropValues(ctx, 1, 2);
}

int32_t builtinAtan2(EngineContext* ctx, int32_t, int32_t) { return atan2Scaled(ctx, 1.0); }

// --- one entry point per built-in ------------------------------------------

int32_t builtinFix(EngineContext* c, int32_t i, int32_t o) { return elementwiseRounding(c, i, o, 't'); }
int32_t builtinFloor(EngineContext* c, int32_t i, int32_t o) { return elementwiseRounding(c, i, o, 'f'); }
int32_t builtinCeil(EngineContext* c, int32_t i, int32_t o) { return elementwiseRounding(c, i, o, 'c'); }
int32_t builtinRound(EngineContext* c, int32_t i, int32_t o) { return elementwiseRounding(c, i, o, 'r'); }
int32_t builtinExp(EngineContext* c, int32_t i, int32_t o) { return elementwiseExponential(c, i, o, 'e'); }
int32_t builtinExpm1(EngineContext* c, int32_t i, int32_t o) { return elementwiseExponential(c, i, o, 'E'); }
int32_t builtinLog(EngineContext* c, int32_t i, int32_t o) { return elementwiseExponential(c, i, o, 'l'); }
int32_t builtinLog10(EngineContext* c, int32_t i, int32_t o) { return elementwiseExponential(c, i, o, '1'); }
int32_t builtinLog1p(EngineContext* c, int32_t i, int32_t o) { return elementwiseExponential(c, i, o, 'L'); }
int32_t builtinLog2(EngineContext* c, int32_t i, int32_t o) { return elementwiseExponential(c, i, o, '2'); }
int32_t builtinSqrt(EngineContext* c, int32_t i, int32_t o) { return elementwiseExponential(c, i, o, 's'); }
int32_t builtinReallog(EngineContext* c, int32_t i, int32_t o) { return elementwiseRealOnly(c, i, o, 'l'); }
int32_t builtinRealsqrt(EngineContext* c, int32_t i, int32_t o) { return elementwiseRealOnly(c, i, o, 's'); }
int32_t builtinSin(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 's', false); }
int32_t builtinCos(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'c', false); }
int32_t builtinTan(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 't', false); }
// sec is 1/cos: it uses the cos kernels with the reciprocal flag set.
int32_t builtinSec(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'c', true); }
int32_t builtinCsc(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 's', true); }
int32_t builtinCot(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 't', true); }
int32_t builtinAsin(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'S', false); }
int32_t builtinAcos(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'C', false); }
int32_t builtinAtan(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'T', false); }
int32_t builtinAsec(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'C', true); }
int32_t builtinAcsc(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'S', true); }
int32_t builtinAcot(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'T', true); }
int32_t builtinSinc(EngineContext* c, int32_t i, int32_t o) { return elementwiseTrigonometric(c, i, o, 'n', false); }
int32_t builtinSinh(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 's', false); }
int32_t builtinCosh(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 'c', false); }
int32_t builtinTanh(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 't', false); }
int32_t builtinSech(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 'c', true); }
int32_t builtinCsch(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 's', true); }
int32_t builtinCoth(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 't', true); }
int32_t builtinAsinh(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 'S', false); }
int32_t builtinAcosh(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 'C', false); }
int32_t builtinAtanh(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 'T', false); }
// asech(x) is acosh(1/x): asech(2) calls acoshReal(0.5), which makes the result complex as 0 +
// acos(0.5) i.
int32_t builtinAsech(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 'C', true); }
int32_t builtinAcsch(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 'S', true); }
int32_t builtinAcoth(EngineContext* c, int32_t i, int32_t o) { return elementwiseHyperbolic(c, i, o, 'T', true); }

}  // namespace kvx
