/*
 * Applies degree-based sine, cosine and tangent, their reciprocals and inverses, and atan2d to the
 * double value on top, changing it in place through the elementwise mapping helpers. Each entry
 * picks a real function and a complex kernel by the selector letter. The direct family scales
 * complex arguments from degrees to radians before the kernel. The inverse family scales complex
 * results from radians back to degrees. The real inverse functions return true only when they also
 * wrote an imaginary part. The table and builtin forms only fix the selector and forward.
 */
#include "engine/core/trig_degrees.h"

#include <cmath>

#include "engine/core/elementwise_math.h"
#include "engine/core/elementwise_math_kernels.h"
#include "engine/core/elementwise_math_map.h"

namespace kvx {

using math::Cx;

namespace {

constexpr double kDegree = 0.017453292519943295;  // pi / 180
constexpr double kRadian = 57.29577951308232;     // 180 / pi

// Multiples of 180 (sine, tangent) and odd multiples of 90 (cosine) give an
// exact 0; the tangent has no special value at odd multiples of 90.
double sinDegrees(double x) { return std::fmod(x, 180) == 0 ? 0.0 : std::sin(x * kDegree); }
double cosDegrees(double x) { return std::fmod(std::fabs(x), 180) == 90 ? 0.0 : std::cos(x * kDegree); }
// fmod keeps the sign of x, so -180 gives -0, which still compares equal to 0 and yields an exact
// 0.
double tanDegrees(double x) { return std::fmod(x, 180) == 0 ? 0.0 : std::tan(x * kDegree); }

// Multiplies both parts by a real factor: kDegree turns a complex argument into radians, kRadian
// turns a complex result into degrees.
Cx scaled(Cx z, double s) { return {z.re * s, z.im * s}; }

template <class RealFn, class CxFn>
int32_t direct(EngineContext* ctx, bool reciprocal, RealFn realFn, CxFn cxFn) {
    // The reciprocal form inverts the result, so secd(90) is 1 / cosDegrees(90) = 1 / 0.0 = +Inf,
    // and cscd(0) and cscd(180) are +Inf as well.
    if (!reciprocal) return math::mapTopReal(ctx, realFn, [&](Cx z) { return cxFn(scaled(z, kDegree)); });
    return math::mapTopReal(
        ctx, [&](double x) { return 1 / realFn(x); },
        [&](Cx z) { return math::cxRecip(cxFn(scaled(z, kDegree))); });
}

// Outside [-1, 1] the imaginary part is -+r log|x +- sqrt(x^2 - 1)|, that is
// +-r acosh|x|, computed without cancellation or overflow.
bool asinDegrees(double x, double* re, double* im) {
    // NaN goes through std::asin, which returns NaN, and the result stays real. For x = 2 the
    // result is 90 - i*kRadian*acosh(2); for x = -2 it is -90 + i*kRadian*acosh(2).
    if ((x >= -1 && x <= 1) || std::isnan(x)) {
        *re = kRadian * std::asin(x);
        return false;
    }
    *re = x > 0 ? 90.0 : -90.0;
    *im = x > 0 ? -kRadian * std::acosh(x) : kRadian * std::acosh(-x);
    return true;
}

// For x = 2 the result is 0 + i*kRadian*acosh(2); for x = -2 it is 180 - i*kRadian*acosh(2).
bool acosDegrees(double x, double* re, double* im) {
    if ((x >= -1 && x <= 1) || std::isnan(x)) {
        *re = kRadian * std::acos(x);
        return false;
    }
    *re = x >= 0 ? 0.0 : 180.0;
    *im = x > 0 ? kRadian * std::acosh(x) : -kRadian * std::acosh(-x);
    return true;
}

// The arctangent of a real number is always real, so the imaginary slot is never written.
bool atanDegrees(double x, double* re, double*) {
    *re = kRadian * std::atan(x);
    return false;
}

template <class RealFn, class CxFn>
int32_t inverse(EngineContext* ctx, bool reciprocal, RealFn realFn, CxFn cxFn) {
    // The reciprocal form inverts the argument first: acscd(2) is asinDegrees(0.5), about 30,
    // while acscd(0.5) reaches asinDegrees(2) and becomes complex. Complex arguments go through
    // reciprocalOnAxis before the kernel.
    if (!reciprocal) return math::mapTop(ctx, realFn, [&](Cx z) { return scaled(cxFn(z), kRadian); });
    return math::mapTop(
        ctx, [&](double x, double* re, double* im) { return realFn(1 / x, re, im); },
        [&](Cx z) { return scaled(cxFn(math::reciprocalOnAxis(z)), kRadian); });
}

}  // namespace

// nargin and nargout are ignored; a lower-case letter selects the plain function, the upper-case
// letter its reciprocal, and any other letter gives kIllegal.
int32_t trigDegreesDirect(EngineContext* ctx, int32_t, int32_t, char selector) {
    switch (selector) {
        case 's':
        case 'S':
            return direct(ctx, selector == 'S', sinDegrees, math::sinCx);
        case 'c':
        case 'C':
            return direct(ctx, selector == 'C', cosDegrees, math::cosCx);
        case 't':
        case 'T':
            return direct(ctx, selector == 'T', tanDegrees, math::tanCx);
        default:
            return kIllegal;
    }
}

int32_t trigDegreesInverse(EngineContext* ctx, int32_t, int32_t, char selector) {
    switch (selector) {
        case 's':
        case 'S':
            return inverse(ctx, selector == 'S', asinDegrees, math::asinCx);
        case 'c':
        case 'C':
            return inverse(ctx, selector == 'C', acosDegrees, math::acosCx);
        case 't':
        case 'T':
            return inverse(ctx, selector == 'T', atanDegrees, math::atanCx);
        default:
            return kIllegal;
    }
}

// atan2Scaled multiplies every atan2 result by kRadian, so the angle comes out in degrees.
int32_t builtinAtan2d(EngineContext* ctx, int32_t, int32_t) { return atan2Scaled(ctx, kRadian); }

// The table entry's data word carries the selector letter, for example 'S' for cscd.
int32_t tableTrigDegreesDirect(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return trigDegreesDirect(ctx, nargin, nargout, static_cast<char>(data));
}
int32_t tableTrigDegreesInverse(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return trigDegreesInverse(ctx, nargin, nargout, static_cast<char>(data));
}
int32_t tableAtan2d(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return builtinAtan2d(ctx, nargin, nargout);
}

// Each builtin fixes its letter: cscd, secd and cotd use the upper-case forms of sind, cosd and
// tand.
int32_t builtinSind(EngineContext* c, int32_t i, int32_t o) { return trigDegreesDirect(c, i, o, 's'); }
int32_t builtinCosd(EngineContext* c, int32_t i, int32_t o) { return trigDegreesDirect(c, i, o, 'c'); }
int32_t builtinTand(EngineContext* c, int32_t i, int32_t o) { return trigDegreesDirect(c, i, o, 't'); }
int32_t builtinCscd(EngineContext* c, int32_t i, int32_t o) { return trigDegreesDirect(c, i, o, 'S'); }
int32_t builtinSecd(EngineContext* c, int32_t i, int32_t o) { return trigDegreesDirect(c, i, o, 'C'); }
int32_t builtinCotd(EngineContext* c, int32_t i, int32_t o) { return trigDegreesDirect(c, i, o, 'T'); }
int32_t builtinAsind(EngineContext* c, int32_t i, int32_t o) { return trigDegreesInverse(c, i, o, 's'); }
int32_t builtinAcosd(EngineContext* c, int32_t i, int32_t o) { return trigDegreesInverse(c, i, o, 'c'); }
int32_t builtinAtand(EngineContext* c, int32_t i, int32_t o) { return trigDegreesInverse(c, i, o, 't'); }
int32_t builtinAcscd(EngineContext* c, int32_t i, int32_t o) { return trigDegreesInverse(c, i, o, 'S'); }
int32_t builtinAsecd(EngineContext* c, int32_t i, int32_t o) { return trigDegreesInverse(c, i, o, 'C'); }
int32_t builtinAcotd(EngineContext* c, int32_t i, int32_t o) { return trigDegreesInverse(c, i, o, 'T'); }

}  // namespace kvx
