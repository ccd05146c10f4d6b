// Scalar kernels of the element-wise math built-ins: one function per
// mathematical function, for a real argument and for a complex argument.
//
// A real kernel returns false and its value in *re when the result stays
// real, or true with both parts when the argument lies outside the real
// domain of the function (log of a negative number, asin of 2, ...). The
// caller then makes the array complex. NaN always stays in the real domain.
#pragma once
#include <cmath>
#include <cstdint>

namespace kvx::math {

struct Cx {
    double re;
    double im;
};

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kLog10e = 0.4342944819032518;
constexpr double kLog2e = 1.4426950408889634;
constexpr double kPiLog10e = 1.3643763538418414;
constexpr double kPiLog2e = 4.532360141827194;

// |a + bi| without overflow or underflow in the intermediate square.
inline double scaledAbs(double a, double b) {
    a = std::fabs(a);
    b = std::fabs(b);
    if (std::isinf(a) || std::isinf(b)) return INFINITY;
    if (std::isnan(a) || std::isnan(b)) return NAN;
    const double p = a > b ? a : b;
    const double q = a > b ? b : a;
    if (p == 0) return 0;
    const double r = q / p;
    return p * std::sqrt(1 + r * r);
}

// floor(x + 0.5) computed without the rounding error of the addition:
// ties go up (-2.5 gives -2, 2.5 gives 3).
inline double roundHalfUp(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return x;  // integral, Inf or NaN
    const double f = std::floor(x);
    return (x - f) >= 0.5 ? f + 1 : f;  // x - f is exact
}

inline double fixToward0(double x) { return x >= 0 ? std::floor(x) : std::ceil(x); }

inline double signReal(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

inline double angleReal(double x) { return x >= 0 ? 0.0 : kPi; }

// Complex arithmetic.
inline Cx cxMul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx cxAdd(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx cxSub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
// Scaled (Smith) division: the larger part of the denominator divides first.
Cx cxDiv(Cx a, Cx b);
// 1/z by the scaled division; 1/(0 + 0i) is Inf + 0i.
Cx cxRecip(Cx z);
// 1/z for the reciprocal inverse functions: on the real axis 1/x with the
// zero imaginary part kept as it is, so that asech(x) or asec(x) typed
// complex is acosh(1/x) or acos(1/x) typed real; elsewhere cxRecip.
Cx reciprocalOnAxis(Cx z);
Cx cxSqrt(Cx z);
Cx cxExp(Cx z);
Cx cxLog(Cx z);

// Real kernels (see the header comment for the protocol).
bool expm1Real(double x, double* re, double* im);
bool logReal(double x, double* re, double* im);
bool log10Real(double x, double* re, double* im);
bool log2Real(double x, double* re, double* im);
bool log1pReal(double x, double* re, double* im);
inline bool sqrtReal(double x, double* re, double* im) {
    if (x >= 0 || std::isnan(x)) {
        *re = std::sqrt(x);
        return false;
    }
    *re = 0;
    *im = std::sqrt(-x);
    return true;
}
bool asinReal(double x, double* re, double* im);
bool acosReal(double x, double* re, double* im);
bool atanReal(double x, double* re, double* im);
bool acoshReal(double x, double* re, double* im);
bool atanhReal(double x, double* re, double* im);
double sincReal(double x);

// Complex kernels.
Cx expm1Cx(Cx z);
Cx log10Cx(Cx z);
Cx log2Cx(Cx z);
Cx log1pCx(Cx z);
Cx sinCx(Cx z);
Cx cosCx(Cx z);
Cx tanCx(Cx z);
Cx sincCx(Cx z);
Cx asinCx(Cx z);
Cx acosCx(Cx z);
Cx atanCx(Cx z);
Cx sinhCx(Cx z);
Cx coshCx(Cx z);
Cx tanhCx(Cx z);
Cx asinhCx(Cx z);
Cx acoshCx(Cx z);
Cx atanhCx(Cx z);
Cx signCx(Cx z);

}  // namespace kvx::math
