// Small dense helpers for the linear-algebra tests: reference products and
// deterministic test matrices, written independently of the kernels.
#pragma once
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace kvx::testing {

using Mat = std::vector<double>;
using Cd = std::complex<double>;
using CMat = std::vector<Cd>;

// Deterministic pseudo-random values in [-1, 1).
inline Mat randomMatrix(int r, int c, uint32_t seed) {
    Mat m(size_t(r) * c);
    // Unsigned arithmetic wraps mod 2^32, and the multiplier is odd, so distinct seeds give
    // distinct start states.
    uint32_t s = seed * 2654435761u + 1;
    for (auto& v : m) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits give [0, 2^24), which divides into [0, 1) and maps to [-1, 1); for
        // example s >> 8 = 2^23 gives 0.0.
        v = (s >> 8) / double(1 << 24) * 2.0 - 1.0;
    }
    return m;
}

// Row-major product of an r-by-n and an n-by-s matrix; n = 0 yields all zeros.
inline Mat naiveProduct(const Mat& a, const Mat& b, int r, int n, int s) {
    Mat c(size_t(r) * s, 0.0);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < s; ++j) {
            double acc = 0.0;
            // Sums over increasing k in one local, a fixed order that lets kernels be compared
            // exactly.
            for (int k = 0; k < n; ++k) acc += a[i * n + k] * b[k * s + j];
            c[i * s + j] = acc;
        }
    return c;
}

inline CMat toComplex(const double* re, const double* im, int count) {
    CMat m(count);
    // A null im gives zero imaginary parts.
    for (int i = 0; i < count; ++i) m[i] = Cd(re[i], im ? im[i] : 0.0);
    return m;
}

inline CMat cProduct(const CMat& a, const CMat& b, int r, int n, int s) {
    CMat c(size_t(r) * s, 0.0);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < s; ++j)
            for (int k = 0; k < n; ++k) c[i * s + j] += a[i * n + k] * b[k * s + j];
    return c;
}

// Square n-by-n only: writes the conjugate of (i,j) into (j,i).
inline CMat cAdjoint(const CMat& a, int n) {
    CMat t(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) t[j * n + i] = std::conj(a[i * n + j]);
    return t;
}

inline double maxAbsDiff(const CMat& a, const CMat& b) {
    double m = 0.0;
    // Iterates over a's size, so b must be at least as long; empty inputs give 0.
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

inline double maxAbsDiff(const Mat& a, const Mat& b) {
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

inline Mat identity(int n) {
    Mat m(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) m[i * n + i] = 1.0;
    return m;
}

}  // namespace kvx::testing
