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

// Beyond this magnitude z^2 overflows: the inverse functions switch to forms
// without it.
constexpr double kHuge = 1e150;

bool isHuge(Cx z) { return std::fabs(z.re) > kHuge || std::fabs(z.im) > kHuge; }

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

// asin(z) = -i log(iz + sqrt(1 - z^2)); acos(z) = -i log(z + i sqrt(1 - z^2)).
// Off the real axis and far from 0 the same values come from sqrt(1 - z) and
// sqrt(1 + z), which cannot overflow (Kahan's forms).
Cx asinCx(Cx z) {
    if (z.im != 0 && isHuge(z)) {
        const Cx s1 = cxSqrt({1 - z.re, -z.im});
        const Cx s2 = cxSqrt({1 + z.re, z.im});
        return {std::atan2(z.re, s1.re * s2.re - s1.im * s2.im), std::asinh(s1.re * s2.im - s1.im * s2.re)};
    }
    if (z.im == 0 && isHuge(z)) {
        Cx r = {0, 0};
        asinReal(z.re, &r.re, &r.im);
        return r;
    }
    const Cx s = cxSqrt({1 - (z.re * z.re - z.im * z.im), -2 * z.re * z.im});
    const Cx u = {-z.im + s.re, z.re + s.im};
    return {std::atan2(u.im, u.re), -std::log(scaledAbs(u.re, u.im))};
}

Cx acosCx(Cx z) {
    if (z.im != 0 && isHuge(z)) {
        const Cx s1 = cxSqrt({1 - z.re, -z.im});
        const Cx s2 = cxSqrt({1 + z.re, z.im});
        return {2 * std::atan2(s1.re, s2.re), std::asinh(s2.re * s1.im - s2.im * s1.re)};
    }
    if (z.im == 0 && isHuge(z)) {
        Cx r = {0, 0};
        acosReal(z.re, &r.re, &r.im);
        return r;
    }
    const Cx s = cxSqrt({1 - (z.re * z.re - z.im * z.im), -2 * z.re * z.im});
    const Cx u = {z.re - s.im, z.im + s.re};
    return {std::atan2(u.im, u.re), -std::log(scaledAbs(u.re, u.im))};
}

Cx atanCx(Cx z) {
    const double a = z.re;
    const double b = z.im;
    const double c = 1 - a * a - b * b;
    const double p = a * a + (1 + b) * (1 + b);
    // At the pole -i both logarithms are -Inf and their difference NaN; atan
    // is odd, so the imaginary part goes to -Inf there as it goes to +Inf at i.
    const double im = p == 0 ? -HUGE_VAL : 0.5 * (std::log(p) - 0.5 * std::log(4 * a * a + c * c));
    return {0.5 * std::atan2(2 * a, c), im};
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

// An inverse hyperbolic function of a complex argument. On the real axis
// (a zero imaginary part of either sign, the real part not NaN) the real
// kernel gives the value, so that a real argument and the same value typed
// complex give one answer; the sign of the zero picks the side of a branch
// cut, f(conj z) = conj f(z). Elsewhere the C library's principal values,
// which keep their digits near 0, near the branch points and at huge or
// infinite arguments where the logarithmic forms lose them.
template <class RealFn>
Cx onRealAxis(RealFn realFn, Cx z) {
    Cx r = {0, 0};
    realFn(z.re, &r.re, &r.im);
    r.im = std::copysign(r.im, z.im);
    return r;
}

Cx fromStd(std::complex<double> w) { return {w.real(), w.imag()}; }

bool asinhReal(double x, double* re, double*) {
    *re = std::asinh(x);
    return false;
}

}  // namespace

Cx asinhCx(Cx z) {
    if (z.im == 0 && !std::isnan(z.re)) return onRealAxis(asinhReal, z);
    return fromStd(std::asinh(std::complex<double>(z.re, z.im)));
}

Cx acoshCx(Cx z) {
    if (z.im == 0 && !std::isnan(z.re)) return onRealAxis(acoshReal, z);
    return fromStd(std::acosh(std::complex<double>(z.re, z.im)));
}

Cx atanhCx(Cx z) {
    if (z.im == 0 && !std::isnan(z.re)) return onRealAxis(atanhReal, z);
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
