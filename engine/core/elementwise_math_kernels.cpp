#include "engine/core/elementwise_math_kernels.h"

#include <complex>

#include "engine/core/arith_kernels.h"

namespace kvx::math {

namespace {

constexpr double kLog10eHalf = 0.2171472409516259;
constexpr double kLog2eHalf = 0.7213475204444817;

// log(a^2 + b^2), falling back to the scaled modulus when the square would
// overflow or lose everything to underflow.
double logSquaredModulus(double a, double b) {
    const double m2 = a * a + b * b;
    if (m2 >= 1e-300 && m2 <= 1e300) return std::log(m2);
    return 2 * std::log(scaledAbs(a, b));
}

}  // namespace

Cx cxDiv(Cx a, Cx b) {
    Cx r;
    core::arith::complexDivide(a.re, a.im, b.re, b.im, &r.re, &r.im);
    return r;
}

Cx cxRecip(Cx z) {
    if (z.re == 0 && z.im == 0) return {INFINITY, 0};
    return cxDiv({1, 0}, z);
}

Cx cxSqrt(Cx z) {
    if (z.re == 0 && z.im == 0) return {0, 0};
    const double r = scaledAbs(z.re, z.im);
    if (z.re > 0) {
        const double s = std::sqrt((r + z.re) / 2);
        return {s, z.im / (2 * s)};
    }
    double t = std::sqrt((r - z.re) / 2);
    if (z.im < 0) t = -t;
    return {z.im / (2 * t), t};
}

Cx cxExp(Cx z) {
    const double m = std::exp(z.re);
    if (z.im == 0) return {m, 0};  // keeps exp(Inf + 0i) at Inf + 0i
    return {m * std::cos(z.im), m * std::sin(z.im)};
}

Cx cxLog(Cx z) { return {0.5 * logSquaredModulus(z.re, z.im), std::atan2(z.im, z.re)}; }

bool expm1Real(double x, double* re, double*) {
    const double u = std::exp(x);
    if (u - 1 == -1) {
        *re = -1;
    } else if (u == 1) {
        *re = x;
    } else if (std::isinf(u)) {
        *re = u;  // (Inf - 1) * x / log(Inf) would be NaN
    } else {
        *re = (u - 1) * x / std::log(u);
    }
    return false;
}

bool logReal(double x, double* re, double* im) {
    if (x >= 0 || std::isnan(x)) {
        *re = std::log(x);
        return false;
    }
    *re = std::log(-x);
    *im = kPi;
    return true;
}

// The platform's log10 and log2 are exact at powers of ten and two, where
// log(x) times the constant is not (log2(8) would give 2.9999999999999996).
bool log10Real(double x, double* re, double* im) {
    if (x >= 0 || std::isnan(x)) {
        *re = std::log10(x);
        return false;
    }
    *re = std::log10(-x);
    *im = kPiLog10e;
    return true;
}

bool log2Real(double x, double* re, double* im) {
    if (x >= 0 || std::isnan(x)) {
        *re = std::log2(x);
        return false;
    }
    *re = std::log2(-x);
    *im = kPiLog2e;
    return true;
}

bool log1pReal(double x, double* re, double* im) {
    const double u = 1 + x;
    if (x >= -1 || std::isnan(x)) {
        if (u == 1) {
            *re = x;
        } else if (std::isinf(x)) {
            *re = x;  // log1p(Inf) is Inf, not Inf * Inf / Inf
        } else {
            *re = std::log(u) * x / (u - 1);
        }
        return false;
    }
    if (std::isinf(x)) {
        *re = INFINITY;
        *im = kPi;
        return true;
    }
    const double q = x / (u - 1);
    *re = std::log(-u) * q;
    *im = kPi * q;
    return true;
}

// Outside [-1, 1]: log|x + sqrt(x^2 - 1)| is +-acosh|x|; taking acosh of the
// magnitude avoids both the cancellation of x + sqrt(x^2 - 1) for negative x
// and the overflow of x^2 for huge x.
bool asinReal(double x, double* re, double* im) {
    if ((x >= -1 && x <= 1) || std::isnan(x)) {
        *re = std::asin(x);
        return false;
    }
    *re = x > 0 ? kHalfPi : -kHalfPi;
    *im = x > 0 ? -std::acosh(x) : std::acosh(-x);
    return true;
}

bool acosReal(double x, double* re, double* im) {
    if ((x >= -1 && x <= 1) || std::isnan(x)) {
        *re = std::acos(x);
        return false;
    }
    *re = x >= 0 ? 0.0 : kPi;
    *im = x > 0 ? std::acosh(x) : -std::acosh(-x);
    return true;
}

bool atanReal(double x, double* re, double*) {
    *re = std::atan(x);
    return false;
}

bool acoshReal(double x, double* re, double* im) {
    if (x >= 1 || std::isnan(x)) {
        *re = std::acosh(x);
        return false;
    }
    if (x >= -1) {
        // log(x + i sqrt(1 - x^2)): modulus 1, angle acos(x).
        *re = 0;
        *im = std::acos(x);
        return true;
    }
    // Below -1: acosh(-x) + pi i, the principal value (its real part is
    // never negative).
    *re = std::acosh(-x);
    *im = kPi;
    return true;
}

bool atanhReal(double x, double* re, double* im) {
    if ((x >= -1 && x <= 1) || std::isnan(x)) {
        *re = std::atanh(x);
        return false;
    }
    // Near the branch points the quotient (1 + x) / (x - 1) is exact to
    // its last bits (one of the two differences is); further out it is
    // 1 + 2 / (x - 1), whose logarithm log1p keeps.
    *re = std::fabs(x) <= 2 ? 0.5 * std::log((1 + x) / (x - 1)) : 0.5 * std::log1p(2 / (x - 1));
    *im = kHalfPi;
    return true;
}

double sincReal(double x) {
    if (x == 0) return 1;
    const double w = kPi * x;
    return std::sin(w) / w;
}

Cx expm1Cx(Cx z) {
    const Cx u = cxExp(z);
    if (u.re == 0 && u.im == 0) return {-1, 0};
    if (u.re == 1 && u.im == 0) return z;
    const Cx lu = {std::log(scaledAbs(u.re, u.im)), std::atan2(u.im, u.re)};
    return cxDiv(cxMul({u.re - 1, u.im}, z), lu);
}

Cx log10Cx(Cx z) {
    return {logSquaredModulus(z.re, z.im) * kLog10eHalf, std::atan2(z.im, z.re) * kLog10e};
}

Cx log2Cx(Cx z) { return {logSquaredModulus(z.re, z.im) * kLog2eHalf, std::atan2(z.im, z.re) * kLog2e}; }

Cx log1pCx(Cx z) {
    const Cx u = {1 + z.re, z.im};
    if (u.re == 1 && u.im == 0) return z;
    return cxDiv(cxMul(cxLog(u), z), {u.re - 1, u.im});
}

Cx sinCx(Cx z) {
    return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)};
}

Cx cosCx(Cx z) {
    return {std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)};
}

Cx tanCx(Cx z) {
    // Far from the real axis sin/cos is Inf/Inf; the limit is +-i.
    if (std::fabs(z.im) > 354 && std::isfinite(z.re)) return {0.0, std::copysign(1.0, z.im)};
    return cxDiv(sinCx(z), cosCx(z));
}

Cx sincCx(Cx z) {
    if (z.re == 0 && z.im == 0) return {1, 0};
    const Cx w = {kPi * z.re, kPi * z.im};
    return cxDiv(sinCx(w), w);
}

Cx sinhCx(Cx z) {
    return {std::sinh(z.re) * std::cos(z.im), std::cosh(z.re) * std::sin(z.im)};
}

Cx coshCx(Cx z) {
    return {std::cosh(z.re) * std::cos(z.im), std::sinh(z.re) * std::sin(z.im)};
}

Cx tanhCx(Cx z) {
    if (std::fabs(z.re) > 354 && std::isfinite(z.im)) return {std::copysign(1.0, z.re), 0.0};
    return cxDiv(sinhCx(z), coshCx(z));
}

namespace {

// Which side of the real axis the real kernel of an inverse function takes
// its values from on a branch cut: the side above everywhere (the inverse
// hyperbolic functions, as the C library does at +0), or the side below on
// the cut x > 1 and the side above on x < -1 (asin and acos: a real argument
// has no signed zero, and the value at each cut continues the one from the
// segment [-1, 1] turning counterclockwise around the branch point).
enum class RealSide { Above, BelowPastOne };

// An inverse function of a complex argument on the real axis (a zero
// imaginary part of either sign, the real part not NaN). The real kernel
// gives the value, so that a real argument and the same value typed complex
// (+0) give one answer. A -0 imaginary part asks for the side below the
// axis, as the C library has it: wherever the real kernel's value is the one
// from above, its conjugate (f(conj z) = conj f(z)). Off the
// axis the C library's principal values, which keep their digits near 0,
// near the branch points and at huge or infinite arguments where the
// logarithmic forms lose them.
template <class RealFn>
Cx onRealAxis(RealFn realFn, Cx z, RealSide side = RealSide::Above) {
    Cx r = {0, 0};
    realFn(z.re, &r.re, &r.im);
    const bool alreadyBelow = side == RealSide::BelowPastOne && z.re > 1;
    if (std::signbit(z.im) && !alreadyBelow) r.im = -r.im;
    return r;
}

Cx fromStd(std::complex<double> w) { return {w.real(), w.imag()}; }

bool asinhReal(double x, double* re, double*) {
    *re = std::asinh(x);
    return false;
}

bool onAxis(Cx z) { return z.im == 0 && !std::isnan(z.re); }

}  // namespace

Cx asinCx(Cx z) {
    if (onAxis(z)) return onRealAxis(asinReal, z, RealSide::BelowPastOne);
    return fromStd(std::asin(std::complex<double>(z.re, z.im)));
}

Cx acosCx(Cx z) {
    if (onAxis(z)) return onRealAxis(acosReal, z, RealSide::BelowPastOne);
    return fromStd(std::acos(std::complex<double>(z.re, z.im)));
}

Cx atanCx(Cx z) {
    if (onAxis(z)) return onRealAxis(atanReal, z);
    return fromStd(std::atan(std::complex<double>(z.re, z.im)));
}

Cx asinhCx(Cx z) {
    if (onAxis(z)) return onRealAxis(asinhReal, z);
    return fromStd(std::asinh(std::complex<double>(z.re, z.im)));
}

Cx acoshCx(Cx z) {
    if (onAxis(z)) return onRealAxis(acoshReal, z);
    return fromStd(std::acosh(std::complex<double>(z.re, z.im)));
}

Cx atanhCx(Cx z) {
    if (onAxis(z)) return onRealAxis(atanhReal, z);
    return fromStd(std::atanh(std::complex<double>(z.re, z.im)));
}

Cx reciprocalOnAxis(Cx z) {
    if (z.im == 0) return {1 / z.re, z.im};
    return cxRecip(z);
}

Cx signCx(Cx z) {
    const double m = scaledAbs(z.re, z.im);
    if (m == 0) return {0, 0};
    return {z.re / m, z.im / m};
}

}  // namespace kvx::math
