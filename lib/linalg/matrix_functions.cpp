// Matrix exponential, scalar-to-matrix powers and Schur-based matrix functions.
#include "lib/linalg/matrix_functions.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/dense_solve.h"
#include "lib/linalg/matrix_product.h"
#include "lib/linalg/pade_log_nodes.h"

namespace kvx {
namespace {

using Idx = int64_t;
using Cd = std::complex<double>;

constexpr double kEps52 = 0x1p-52;
constexpr double kImaginaryBound = 2.220446049250313e-15;

// Split complex n-by-n view.
struct CView {
    double* re;
    double* im;
    int32_t n;
    Cd get(int32_t i, int32_t j) const { return Cd(re[Idx(i) * n + j], im[Idx(i) * n + j]); }
    void set(int32_t i, int32_t j, Cd v) const {
        re[Idx(i) * n + j] = v.real();
        im[Idx(i) * n + j] = v.imag();
    }
};

// Smith's division: divides by the larger part of the divisor first.
Cd smithDivide(Cd a, Cd b) {
    double c = b.real(), d = b.imag();
    if (std::fabs(c) >= std::fabs(d)) {
        double r = d / c, den = c + d * r;
        return Cd((a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den);
    }
    double r = c / d, den = c * r + d;
    return Cd((a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den);
}

// Parlett recurrence over the superdiagonals; returns sep, the smallest
// squared distance between the diagonal entries met (and |t(0,0)|^2).
double parlett(const CView& t, const CView& f) {
    int32_t n = t.n;
    double sep = std::norm(t.get(0, 0));
    for (int32_t d = 1; d < n && !kernelWork(4 * int64_t{n} * n); ++d)
        for (int32_t r = 0; r + d < n; ++r) {
            int32_t j = r + d;
            // From F T = T F: f(r,j) (t(j,j) - t(r,r)) = t(r,j) (f(j,j) - f(r,r))
            //   + sum over r < k < j of (t(r,k) f(k,j) - f(r,k) t(k,j)).
            Cd num = t.get(r, j) * (f.get(j, j) - f.get(r, r));
            for (int32_t k = r + 1; k < j; ++k) num += t.get(r, k) * f.get(k, j) - f.get(r, k) * t.get(k, j);
            Cd den = t.get(j, j) - t.get(r, r);
            if (den.real() != 0.0 || den.imag() != 0.0) f.set(r, j, smithDivide(num, den));
            sep = std::min(sep, std::norm(den));
        }
    return sep;
}

// Largest column sum of moduli over the upper triangle.
double upperColumnNorm(const CView& f) {
    double m = 0.0;
    for (int32_t j = 0; j < f.n; ++j) {
        double s = 0.0;
        for (int32_t r = 0; r <= j; ++r) s += std::abs(f.get(r, j));
        m = std::max(m, s);
    }
    return m;
}

// X = A * X, column by column through the row buffer (n cells per part).
void multiplyInPlaceReal(const double* a, double* x, int32_t n, double* row) {
    for (int32_t j = 0; j < n; ++j) {
        if (kernelWork(4 * int64_t{n} * n)) return;
        for (int32_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (int32_t k = 0; k < n; ++k) s += a[Idx(i) * n + k] * x[Idx(k) * n + j];
            row[i] = s;
        }
        for (int32_t i = 0; i < n; ++i) x[Idx(i) * n + j] = row[i];
    }
}

void multiplyInPlaceComplex(const double* a, double* x, int32_t n, double* row) {
    Idx nn = Idx(n) * n;
    const double* ai = a + nn;
    double* xi = x + nn;
    for (int32_t j = 0; j < n; ++j) {
        if (kernelWork(4 * int64_t{n} * n)) return;
        for (int32_t i = 0; i < n; ++i) {
            double sr = 0.0, si = 0.0;
            for (int32_t k = 0; k < n; ++k) {
                double ar = a[Idx(i) * n + k], aim = ai[Idx(i) * n + k];
                double br = x[Idx(k) * n + j], bi = xi[Idx(k) * n + j];
                sr += ar * br - aim * bi;
                si += ar * bi + aim * br;
            }
            row[i] = sr;
            row[n + i] = si;
        }
        for (int32_t i = 0; i < n; ++i) {
            x[Idx(i) * n + j] = row[i];
            xi[Idx(i) * n + j] = row[n + i];
        }
    }
}

// log2 of the smallest power of 2 above twice the norm, so that the scaled
// matrix has a norm below 1/2 however large the norm is; 0 for a NaN norm.
// An infinite norm keeps 30 squarings: its result is not finite anyway.
int32_t scalingExponent(double nu) {
    if (!(nu >= 0.5)) return 0;
    if (!std::isfinite(nu)) return 30;
    int32_t e = 0;
    std::frexp(nu, &e);  // 2^(e-1) <= nu < 2^e
    return e + 1;
}

// A / 2^s in place: the division by the power of two while it is a finite
// double (the same rounding for entries that fall below the normal range).
void scaleDown(double* a, Idx count, int32_t s) {
    if (s <= 1023) {
        const double b = std::ldexp(1.0, s);
        for (Idx e = 0; e < count; ++e) a[e] /= b;
    } else {
        for (Idx e = 0; e < count; ++e) a[e] = std::ldexp(a[e], -s);
    }
}

}  // namespace

double normInfReal(const double* a, int32_t n) {
    double m = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (int32_t j = 0; j < n; ++j) s += std::fabs(a[Idx(i) * n + j]);
        if (s > m || std::isnan(s)) m = s;
    }
    return m;
}

double normInfComplex(const double* re, const double* im, int32_t n) {
    double m = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (int32_t j = 0; j < n; ++j) s += std::hypot(re[Idx(i) * n + j], im[Idx(i) * n + j]);
        if (s > m || std::isnan(s)) m = s;
    }
    return m;
}

void computeExpmReal(int32_t n, double* a, double* result, double* work) {
    if (n <= 0) return;
    Idx nn = Idx(n) * n;
    double* row = work;
    double* x = work + n;
    double* d = x + nn;
    int32_t squarings = scalingExponent(normInfReal(a, n));
    scaleDown(a, nn, squarings);
    for (Idx e = 0; e < nn; ++e) {
        x[e] = a[e];
        result[e] = a[e] / 2.0;
        d[e] = -a[e] / 2.0;
    }
    for (int32_t i = 0; i < n; ++i) result[Idx(i) * n + i] += 1.0, d[Idx(i) * n + i] += 1.0;
    double gamma = 0.5;
    for (int32_t k = 2; k <= 6; ++k) {
        multiplyInPlaceReal(a, x, n, row);
        gamma = gamma * (7 - k) / (k * (13 - k));
        for (Idx e = 0; e < nn; ++e) {
            double g = gamma * x[e];
            result[e] += g;
            d[e] += k % 2 == 0 ? g : -g;
        }
    }
    solveLinearSystemReal(n, d, result, n, reinterpret_cast<int32_t*>(row), 0);
    double* cur = result;
    double* other = x;
    for (int32_t s = 0; s < squarings; ++s) {
        multiplyReal(other, cur, cur, n, n, n);
        std::swap(cur, other);
    }
    if (cur != result) std::memcpy(result, cur, sizeof(double) * nn);
}

void computeExpmComplex(int32_t n, double* a, double* result, double* work) {
    if (n <= 0) return;
    Idx nn = Idx(n) * n;
    double* row = work;
    double* x = work + 2 * Idx(n);
    double* d = x + 2 * nn;
    int32_t squarings = scalingExponent(normInfComplex(a, a + nn, n));
    scaleDown(a, 2 * nn, squarings);
    for (Idx e = 0; e < 2 * nn; ++e) {
        x[e] = a[e];
        result[e] = a[e] / 2.0;
        d[e] = -a[e] / 2.0;
    }
    for (int32_t i = 0; i < n; ++i) result[Idx(i) * n + i] += 1.0, d[Idx(i) * n + i] += 1.0;
    double gamma = 0.5;
    for (int32_t k = 2; k <= 6; ++k) {
        multiplyInPlaceComplex(a, x, n, row);
        gamma = gamma * (7 - k) / (k * (13 - k));
        for (Idx e = 0; e < 2 * nn; ++e) {
            double g = gamma * x[e];
            result[e] += g;
            d[e] += k % 2 == 0 ? g : -g;
        }
    }
    solveLinearSystemComplex(d, result, n, n, reinterpret_cast<int32_t*>(row));
    double* cur = result;
    double* other = x;
    for (int32_t s = 0; s < squarings; ++s) {
        multiplyComplex(other, other + nn, cur, cur + nn, cur, cur + nn, n, n, n);
        std::swap(cur, other);
    }
    if (cur != result) std::memcpy(result, cur, sizeof(double) * 2 * nn);
}

void raiseRealToMatrixPower(double* result, double* work, double x, double* a, int32_t n) {
    double l = std::log(x);
    for (Idx e = 0; e < Idx(n) * n; ++e) a[e] *= l;
    computeExpmReal(n, a, result, work);
}

void raiseComplexToMatrixPower(double* a, int32_t n, double* result, double* work, double re, double im) {
    double l = 0.5 * std::log(re * re + im * im);
    // The principal logarithm: a negative base with a zero imaginary part
    // of either sign has the argument +pi, as for a scalar power.
    double phi = std::atan2(im == 0.0 ? 0.0 : im, re);
    Idx nn = Idx(n) * n;
    for (Idx e = 0; e < nn; ++e) {
        double ar = a[e], ai = a[nn + e];
        a[e] = l * ar - phi * ai;
        a[nn + e] = phi * ar + l * ai;
    }
    computeExpmComplex(n, a, result, work);
}

void transformFromSchurBasis(double* tRe, double* tIm, const double* uRe, const double* uIm, int32_t n, double* fRe,
                             double* fIm, bool* imaginaryFlag) {
    // W = U F over T's storage, then F = W U^H.
    CView w{tRe, tIm, n}, f{fRe, fIm, n};
    auto U = [&](int32_t i, int32_t j) { return Cd(uRe[Idx(i) * n + j], uIm[Idx(i) * n + j]); };
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            Cd s = 0.0;
            for (int32_t k = 0; k <= j; ++k) s += U(i, k) * f.get(k, j);
            w.set(i, j, s);
        }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            Cd s = 0.0;
            for (int32_t k = 0; k < n; ++k) s += w.get(i, k) * std::conj(U(j, k));
            f.set(i, j, s);
        }
    if (imaginaryFlag) {
        double imNorm = 0.0, norm = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            double si = 0.0, s = 0.0;
            for (int32_t r = 0; r < n; ++r) {
                si += std::fabs(f.get(r, j).imag());
                s += std::abs(f.get(r, j));
            }
            imNorm = std::max(imNorm, si);
            norm = std::max(norm, s);
        }
        *imaginaryFlag = imNorm > kImaginaryBound * norm;
    }
}

bool computeSchurEigenvectors(double* tRe, double* tIm, const double* uRe, const double* uIm, int32_t n, double* fRe,
                              double* fIm, bool* imaginaryFlag, double* estimate) {
    if (n <= 0) {
        if (imaginaryFlag) *imaginaryFlag = false;
        if (estimate) *estimate = 0.0;
        return true;
    }
    CView t{tRe, tIm, n}, f{fRe, fIm, n};
    double sep = parlett(t, f);
    if (estimate) {
        double m = upperColumnNorm(f);
        double rs = std::sqrt(sep);
        double est = rs > kEps52 ? m * kEps52 / rs : m;
        *estimate = std::clamp(est, kEps52, 1.0);
    }
    transformFromSchurBasis(tRe, tIm, uRe, uIm, n, fRe, fIm, imaginaryFlag);
    return true;
}

void principalSqrt(double re, double im, double* outRe, double* outIm) {
    if (re == 0.0 && im == 0.0) {
        *outRe = *outIm = 0.0;
        return;
    }
    double ar = std::fabs(re), ai = std::fabs(im);
    double mx = std::max(ar, ai), mn = std::min(ar, ai);
    double rho = mx * std::sqrt(1.0 + (mn / mx) * (mn / mx));
    if (rho == 0.0) {
        *outRe = *outIm = 0.0;
    } else if (re > 0.0) {
        double s = std::sqrt((rho + re) / 2.0);
        *outRe = s;
        *outIm = im / (2.0 * s);
    } else {
        double w = std::sqrt((rho - re) / 2.0);
        if (im < 0.0) w = -w;
        *outRe = im / (2.0 * w);
        *outIm = w;
    }
}

void sqrtUpperTriangular(const double* tRe, const double* tIm, int32_t n, double* fRe, double* fIm) {
    CView t{const_cast<double*>(tRe), const_cast<double*>(tIm), n}, f{fRe, fIm, n};
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) f.set(i, j, 0.0);
    for (int32_t k = 0; k < n; ++k) {
        double r, m;
        principalSqrt(t.get(k, k).real(), t.get(k, k).imag(), &r, &m);
        f.set(k, k, Cd(r, m));
    }
    // R(r,j) = (T(r,j) - sum R(r,k) R(k,j)) / (R(r,r) + R(j,j)).
    for (int32_t d = 1; d < n; ++d)
        for (int32_t r = 0; r + d < n; ++r) {
            int32_t j = r + d;
            Cd num = t.get(r, j);
            for (int32_t k = r + 1; k < j; ++k) num -= f.get(r, k) * f.get(k, j);
            Cd den = f.get(r, r) + f.get(j, j);
            if (den.real() != 0.0 || den.imag() != 0.0)
                f.set(r, j, smithDivide(num, den));
            else if (num.real() != 0.0 || num.imag() != 0.0)
                f.set(r, j, Cd(num.real() / 0.0, num.imag() / 0.0));  // no square root exists
        }
}

void logUpperTriangular(const double* tRe, const double* tIm, int32_t n, double* fRe, double* fIm, double* work) {
    if (n <= 0) return;
    Idx nn = Idx(n) * n;
    CView t{const_cast<double*>(tRe), const_cast<double*>(tIm), n}, f{fRe, fIm, n};
    bool singular = false;
    for (int32_t k = 0; k < n; ++k)
        if (t.get(k, k) == 0.0) singular = true;
    if (singular) {
        // The logarithm does not exist: a -Inf diagonal and the recurrence
        // through it give the non-finite result that callers expect.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) f.set(i, j, 0.0);
        for (int32_t k = 0; k < n; ++k) f.set(k, k, std::log(t.get(k, k)));
        parlett(t, f);
        return;
    }
    CView r{work, work + nn, n}, y{work + 2 * nn, work + 3 * nn, n};
    std::memcpy(r.re, tRe, sizeof(double) * nn);
    std::memcpy(r.im, tIm, sizeof(double) * nn);
    // Square roots until R is close to I: log T = 2^s log R.
    int32_t s = 0;
    for (; s < 64; ++s) {
        double norm = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            double c = 0.0;
            for (int32_t i = 0; i <= j; ++i) c += std::abs(r.get(i, j) - (i == j ? 1.0 : 0.0));
            norm = std::max(norm, c);
        }
        if (!(norm > 0.25)) break;
        sqrtUpperTriangular(r.re, r.im, n, fRe, fIm);
        std::memcpy(r.re, fRe, sizeof(double) * nn);
        std::memcpy(r.im, fIm, sizeof(double) * nn);
    }
    // X = R - I, kept in r.
    for (int32_t i = 0; i < n; ++i) r.set(i, i, r.get(i, i) - 1.0);
    // log(I + X) = sum w_k X (I + x_k X)^-1: the [8/8] Pade approximant, from
    // 8-point Gauss-Legendre nodes on [0, 1].
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) f.set(i, j, 0.0);
    for (int32_t q = 0; q < 8; ++q) {
        double c = kPadeLogNodes[q];
        // Solve (I + c X) Y = X by back substitution, column by column.
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t i = n - 1; i >= 0; --i) {
                if (i > j) {
                    y.set(i, j, 0.0);
                    continue;
                }
                Cd v = r.get(i, j);
                for (int32_t k = i + 1; k <= j; ++k) v -= c * r.get(i, k) * y.get(k, j);
                y.set(i, j, v / (1.0 + c * r.get(i, i)));
            }
        }
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i; j < n; ++j) f.set(i, j, f.get(i, j) + kPadeLogWeights[q] * y.get(i, j));
    }
    double scale = std::ldexp(1.0, s);
    for (Idx e = 0; e < nn; ++e) fRe[e] *= scale, fIm[e] *= scale;
}

}  // namespace kvx
