// Element kernels of the arithmetic operators: the scalar rules for real,
// complex and integer elements, and the strided loops that apply them.
// Everything here is pure computation on caller-provided storage; the stack
// handling lives in arith.cpp.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kvx::core::arith {

// ---------------------------------------------------------------------------
// Real floating-point rules (computed in double).

inline double realRem(double a, double b) { return std::fmod(a, b); }

inline double realMod(double a, double b) {
    if (b == 0) return a;  // mod(x, 0) is x; a NaN b is not 0
    return std::fmod(std::fmod(a, b) + b, b);
}

inline bool isIntegerValue(double b) { return std::floor(b + 0.5) == b; }

// The square of a complex element: the power rule for a real exponent 2,
// exact where the polar form of complexPower rounds.
inline void complexSquare(double ar, double ai, double* rr, double* ri) {
    *rr = ar * ar - ai * ai;
    *ri = 2 * ar * ai;
}

// Complex power z^w. A zero base follows the real rules: 0^0 is 1 and a zero
// base with a negative real exponent gives Inf, so that [0 1i].^-1 starts
// with Inf like 0.^-1 does.
inline void complexPower(double ar, double ai, double br, double bi, double* rr, double* ri) {
    if (br == 0 && bi == 0) {  // also for a NaN base
        *rr = 1;
        *ri = 0;
        return;
    }
    if (ar == 0 && ai == 0) {
        if (bi == 0) {
            *rr = std::pow(0.0, br);
            *ri = 0;
        } else if (br > 0) {
            *rr = 0;
            *ri = 0;
        } else {
            *rr = std::numeric_limits<double>::quiet_NaN();
            *ri = *rr;
        }
        return;
    }
    double L, theta;
    if (ai == 0) {
        L = std::log(std::fabs(ar));
        theta = ar >= 0 ? 0.0 : M_PI;
    } else {
        L = 0.5 * std::log(ar * ar + ai * ai);
        theta = std::atan2(ai, ar);
    }
    double m = std::exp(L * br - theta * bi);
    double phi = theta * br + L * bi;
    *rr = m * std::cos(phi);
    *ri = m * std::sin(phi);
}

// Real power of one element. Returns false when the element needs the
// complex power (negative or NaN base with a non-integer exponent).
inline bool realPower(double a, double b, double* r) {
    if (a >= 0) {
        *r = std::pow(a, b);
        return true;
    }
    if (isIntegerValue(b)) {
        double p = std::pow(std::fabs(a), b);
        *r = std::fmod(b, 2) != 0 ? -p : p;
        return true;
    }
    return false;
}

// Complex quotient (ar + i ai) / (br + i bi) by Smith's method.
inline void complexDivide(double ar, double ai, double br, double bi, double* rr, double* ri) {
    if (std::fabs(bi) < std::fabs(br)) {
        double r = bi / br, d = br + bi * r;
        *rr = (ar + ai * r) / d;
        *ri = (ai - ar * r) / d;
    } else if (bi != 0) {
        double r = br / bi, d = br * r + bi;
        *rr = (ar * r + ai) / d;
        *ri = (ai * r - ar) / d;
    } else if (ai == 0) {  // divisor 0 + 0i
        *rr = ar / 0.0;
        *ri = 0;
    } else {
        *rr = std::numeric_limits<double>::quiet_NaN();
        *ri = *rr;
    }
}

// ---------------------------------------------------------------------------
// Integer rules: wrap-around arithmetic in the class's width.

template <typename T>
inline T wrapAdd(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <typename T>
inline T wrapSub(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}
template <typename T>
inline T wrapMul(T a, T b) {
    using U = std::make_unsigned_t<T>;
    // Promote narrow types to unsigned int so the product cannot overflow int.
    using W = std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, U>;
    return static_cast<T>(static_cast<U>(static_cast<W>(static_cast<U>(a)) * static_cast<W>(static_cast<U>(b))));
}
template <typename T>
inline T intDiv(T a, T b) {
    if (b == 0) return 0;
    if constexpr (std::is_signed_v<T>) {
        if (b == -1) return wrapSub<T>(0, a);  // the most negative value stays itself
    }
    return static_cast<T>(a / b);
}
template <typename T>
inline T intRem(T a, T b) {
    if (b == 0) return 0;
    if constexpr (std::is_signed_v<T>) {
        if (b == -1) return 0;
    }
    return static_cast<T>(a % b);
}
template <typename T>
inline T intMod(T a, T b) {
    if constexpr (std::is_signed_v<T>) {
        if (b == 0) return a;
        T r = intRem(a, b);
        // Equal to ((a rem b) + b) rem b, without its overflow for divisors
        // near the most negative value.
        if (r != 0 && ((r < 0) != (b < 0))) r = wrapAdd(r, b);
        return r;
    } else {
        return intRem(a, b);
    }
}

// ---------------------------------------------------------------------------
// Loops. SA and SB are the element strides of the operands (0 for a scalar,
// 1 otherwise), fixed at compile time so that scalar operands stay in
// registers and the contiguous case vectorises.

template <int SA, int SB, typename In, typename Out, typename Op>
inline void loop2(int64_t n, const In* a, const In* b, Out* r, Op op) {
    for (int64_t k = 0; k < n; ++k) r[k] = op(a[k * SA], b[k * SB]);
}

template <typename In, typename Out, typename Op>
inline void strided2(int64_t n, const In* a, int sa, const In* b, int sb, Out* r, Op op) {
    if (sa && sb)
        loop2<1, 1>(n, a, b, r, op);
    else if (sa)
        loop2<1, 0>(n, a, b, r, op);
    else if (sb)
        loop2<0, 1>(n, a, b, r, op);
    else
        loop2<0, 0>(n, a, b, r, op);
}

}  // namespace kvx::core::arith
