// Error-free transformations of doubles: a sum or a product as the rounded
// result and its exact rounding error. They need the IEEE double format with
// rounding to nearest, even, and no contraction of a * b + c.
#pragma once

namespace kvx {

inline void twoSum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bv = x - a, av = x - bv;
    y = (a - av) + (b - bv);
}

// Needs |a| >= |b| (or a = 0).
inline void fastTwoSum(double a, double b, double& x, double& y) {
    x = a + b;
    y = b - (x - a);
}

inline void twoDiff(double a, double b, double& x, double& y) {
    x = a - b;
    const double bv = a - x, av = x + bv;
    y = (a - av) + (bv - b);
}

// a = hi + lo with both halves of at most 26 significant bits.
inline void split(double a, double& hi, double& lo) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double c = kSplitter * a;
    const double big = c - a;
    hi = c - big;
    lo = a - hi;
}

inline void twoProductPresplit(double a, double b, double bhi, double blo, double& x, double& y) {
    x = a * b;
    double ahi = 0, alo = 0;
    split(a, ahi, alo);
    const double err1 = x - ahi * bhi;
    const double err2 = err1 - alo * bhi;
    const double err3 = err2 - ahi * blo;
    y = alo * blo - err3;
}

inline void twoProduct(double a, double b, double& x, double& y) {
    double bhi = 0, blo = 0;
    split(b, bhi, blo);
    twoProductPresplit(a, b, bhi, blo, x, y);
}

}  // namespace kvx
