// Singular value decomposition kernels.
#include "lib/linalg/svd.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "engine/values/sort.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

using Idx = int64_t;
using Cd = std::complex<double>;

// The overflow-safe hypotenuse.
double pythag(double p, double q) {
    const double a = std::fabs(p), b = std::fabs(q);
    if (a > b) return a * std::sqrt(1.0 + (b / a) * (b / a));
    if (b == 0.0) return 0.0;
    return b * std::sqrt(1.0 + (a / b) * (a / b));
}

double withSign(double x, double f) { return f >= 0.0 ? std::fabs(x) : -std::fabs(x); }

// The larger of the two; a NaN in a stays (the running maximum keeps NaN).
double maxKeepNaN(double a, double b) { return a > b ? a : b; }

// The rotation taking (f, h) to (r, 0), r their hypotenuse; the identity
// when both are zero, rather than 0/0.
inline void rotationTo(double f, double h, double r, double* cs, double* sn) {
    if (r != 0.0) {
        *cs = f / r;
        *sn = h / r;
    } else {
        *cs = 1.0;
        *sn = 0.0;
    }
}

// The splitting search of a QR sweep over the bidiagonal (diag, super),
// from row k down but never below 0: the first l whose superdiagonal entry
// is negligible, or whose diagonal entry w[l-1] is (then *cancel is set and
// that entry is chased out first).
template <typename Negligible>
int32_t findSplit(int32_t k, const double* diag, const double* super, Negligible negligible, bool* cancel) {
    *cancel = false;
    int32_t l = k;
    for (; l >= 0; --l) {
        if (l == 0 || negligible(super[l])) break;
        if (negligible(diag[l - 1])) {
            *cancel = true;
            break;
        }
    }
    return l;
}

// Rotates columns c0 and c1 of the rows-by-cols matrix x:
// (p, q) -> (p cs + q sn, q cs - p sn).
void rotateColumns(double* x, int32_t cols, int32_t rows, int32_t c0, int32_t c1, double cs, double sn) {
    for (int32_t r = 0; r < rows; ++r) {
        double* row = x + Idx(r) * cols;
        const double p = row[c0], q = row[c1];
        row[c0] = p * cs + q * sn;
        row[c1] = q * cs - p * sn;
    }
}

// Householder bidiagonalisation; returns anorm. e receives the superdiagonal.
double bidiagonalise(int32_t n, double* a, int32_t m, double* w, double* e, double* gOut) {
    auto A = [&](int32_t i, int32_t j) -> double& { return a[Idx(i) * n + j]; };
    double g = 0.0, scale = 0.0, anorm = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        if (kernelWork(4 * int64_t{m} * n)) break;
        const int32_t l = i + 1;
        e[i] = scale * g;
        g = 0.0;
        double s = 0.0;
        scale = 0.0;
        if (i < m) {
            for (int32_t k = i; k < m; ++k) scale += std::fabs(A(k, i));
            if (scale != 0.0) {
                for (int32_t k = i; k < m; ++k) {
                    A(k, i) /= scale;
                    s += A(k, i) * A(k, i);
                }
                double f = A(i, i);
                g = -withSign(std::sqrt(s), f);
                const double h = f * g - s;
                A(i, i) = f - g;
                for (int32_t j = l; j < n; ++j) {
                    s = 0.0;
                    for (int32_t k = i; k < m; ++k) s += A(k, i) * A(k, j);
                    f = s / h;
                    for (int32_t k = i; k < m; ++k) A(k, j) += f * A(k, i);
                }
                for (int32_t k = i; k < m; ++k) A(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = 0.0;
        s = 0.0;
        scale = 0.0;
        if (i < m && i != n - 1) {
            for (int32_t k = l; k < n; ++k) scale += std::fabs(A(i, k));
            if (scale != 0.0) {
                for (int32_t k = l; k < n; ++k) {
                    A(i, k) /= scale;
                    s += A(i, k) * A(i, k);
                }
                const double f = A(i, l);
                g = -withSign(std::sqrt(s), f);
                const double h = f * g - s;
                A(i, l) = f - g;
                for (int32_t k = l; k < n; ++k) e[k] = A(i, k) / h;
                for (int32_t j = l; j < m; ++j) {
                    s = 0.0;
                    for (int32_t k = l; k < n; ++k) s += A(j, k) * A(i, k);
                    for (int32_t k = l; k < n; ++k) A(j, k) += s * e[k];
                }
                for (int32_t k = l; k < n; ++k) A(i, k) *= scale;
            }
        }
        anorm = maxKeepNaN(anorm, std::fabs(w[i]) + std::fabs(e[i]));
    }
    *gOut = g;
    return anorm;
}

// Accumulates the right-hand transformations into v.
void accumulateRight(int32_t n, const double* a, double* v, const double* e, double g) {
    auto A = [&](int32_t i, int32_t j) { return a[Idx(i) * n + j]; };
    auto V = [&](int32_t i, int32_t j) -> double& { return v[Idx(i) * n + j]; };
    int32_t l = n;
    for (int32_t i = n - 1; i >= 0; --i) {
        if (kernelWork(2 * int64_t{n} * n)) return;
        if (i < n - 1) {
            if (g != 0.0) {
                for (int32_t j = l; j < n; ++j) V(j, i) = (A(i, j) / A(i, l)) / g;
                for (int32_t j = l; j < n; ++j) {
                    double s = 0.0;
                    for (int32_t k = l; k < n; ++k) s += A(i, k) * V(k, j);
                    for (int32_t k = l; k < n; ++k) V(k, j) += s * V(k, i);
                }
            }
            for (int32_t j = l; j < n; ++j) V(i, j) = V(j, i) = 0.0;
        }
        V(i, i) = 1.0;
        g = e[i];
        l = i;
    }
}

// Accumulates the left-hand transformations into a.
void accumulateLeft(int32_t n, double* a, int32_t m, const double* w) {
    auto A = [&](int32_t i, int32_t j) -> double& { return a[Idx(i) * n + j]; };
    for (int32_t i = std::min(m, n) - 1; i >= 0; --i) {
        if (kernelWork(2 * int64_t{m} * n)) return;
        const int32_t l = i + 1;
        double g = w[i];
        for (int32_t j = l; j < n; ++j) A(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int32_t j = l; j < n; ++j) {
                double s = 0.0;
                for (int32_t k = l; k < m; ++k) s += A(k, i) * A(k, j);
                const double f = (s / A(i, i)) * g;
                for (int32_t k = i; k < m; ++k) A(k, j) += f * A(k, i);
            }
            for (int32_t j = i; j < m; ++j) A(j, i) *= g;
        } else {
            for (int32_t j = i; j < m; ++j) A(j, i) = 0.0;
        }
        A(i, i) += 1.0;
    }
}

// Diagonalises the bidiagonal form (w, e) by implicitly shifted QR.
void diagonalise(int32_t n, double* a, int32_t m, double* w, double* e, double* v, double anorm) {
    auto negligible = [anorm](double x) { return std::fabs(x) + anorm == anorm; };
    for (int32_t k = n - 1; k >= 0; --k) {
        for (int32_t sweep = 0; sweep < 30; ++sweep) {
            bool cancel = false;
            const int32_t l = findSplit(k, w, e, negligible, &cancel);
            if (cancel) {
                const int32_t nm = l - 1;
                double cs = 0.0, sn = 1.0;
                for (int32_t i = l; i <= k; ++i) {
                    const double f = sn * e[i];
                    e[i] = cs * e[i];
                    if (negligible(f)) break;
                    const double g = w[i];
                    double h = pythag(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    cs = g * h;
                    sn = -f * h;
                    rotateColumns(a, n, m, nm, i, cs, sn);
                }
            }
            double z = w[k];
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    if (v)
                        for (int32_t j = 0; j < n; ++j) v[Idx(j) * n + k] = -v[Idx(j) * n + k];
                }
                break;
            }
            if (kernelWork(int64_t{m + n} * (k - l + 1))) return;
            double x = w[l];
            double y = w[k - 1], g = e[k - 1], h = e[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + withSign(g, f))) - h)) / x;
            double cs = 1.0, sn = 1.0;
            for (int32_t j = l; j < k; ++j) {
                const int32_t i = j + 1;
                g = e[i];
                y = w[i];
                h = sn * g;
                g = cs * g;
                z = pythag(f, h);
                e[j] = z;
                rotationTo(f, h, z, &cs, &sn);  // guarded: f = h = 0 gives the identity
                f = x * cs + g * sn;
                g = g * cs - x * sn;
                h = y * sn;
                y *= cs;
                if (v) rotateColumns(v, n, n, j, i, cs, sn);
                z = pythag(f, h);
                w[j] = z;
                if (z != 0.0) {
                    cs = f / z;
                    sn = h / z;
                }
                f = cs * g + sn * y;
                x = cs * y - sn * g;
                rotateColumns(a, n, m, j, i, cs, sn);
            }
            e[l] = 0.0;
            e[k] = f;
            w[k] = x;
        }
    }
}

// Rearranges every row of x (rows-by-cols): new element j = old element p[j].
void permuteColumns(double* x, int32_t cols, int32_t rows, const int32_t* p, double* temp) {
    for (int32_t r = 0; r < rows; ++r) {
        double* row = x + Idx(r) * cols;
        for (int32_t j = 0; j < cols; ++j) temp[j] = row[p[j]];
        std::memcpy(row, temp, sizeof(double) * size_t(cols));
    }
}

// The QR shifts square the entries of the bidiagonal form. A matrix whose
// largest entry lies within these magnitudes is decomposed as it is (the
// squares stay far inside the normal range); beyond them the squares could
// overflow or lose their digits below the normal range, giving NaN or
// dropped values, so the matrix is first scaled by a power of two.
constexpr double kLargestUnscaled = 0x1p+300;
constexpr double kSmallestUnscaled = 0x1p-300;

// The power of two e to scale count entries of x (re, then im when given)
// by 2^-e, bringing the largest magnitude into [1/2, 1); 0 when they lie
// within the range the iteration handles as they are, or when one is not
// finite (its result stays what the unscaled arithmetic makes of it).
int32_t scalingExponent(const double* re, const double* im, Idx count) {
    double largest = 0.0;
    for (Idx i = 0; i < count; ++i) {
        const double x = std::fabs(re[i]), y = im ? std::fabs(im[i]) : 0.0;
        if (!std::isfinite(x) || !std::isfinite(y)) return 0;
        largest = std::max(largest, std::max(x, y));
    }
    if (largest == 0.0 || (largest >= kSmallestUnscaled && largest <= kLargestUnscaled)) return 0;
    int32_t e = 0;
    std::frexp(largest, &e);
    return e;
}

// Multiplies count entries by 2^k; exact but for entries that fall below
// the normal range, which are negligible beside the largest.
void scaleEntries(double* x, Idx count, int32_t k) {
    for (Idx i = 0; i < count; ++i) x[i] = std::ldexp(x[i], k);
}

}  // namespace

void computeSvdReal(int32_t n, double* a, int32_t m, double* w, double* v, double* work) {
    if (n <= 0) return;
    if (m < 0) m = 0;
    // The factors do not change under the exact power-of-two scaling; the
    // values are scaled back.
    const int32_t exponent = scalingExponent(a, nullptr, Idx(m) * n);
    if (exponent != 0) scaleEntries(a, Idx(m) * n, -exponent);
    double* e = work;
    double g = 0.0;
    const double anorm = bidiagonalise(n, a, m, w, e, &g);
    if (v) accumulateRight(n, a, v, e, g);
    accumulateLeft(n, a, m, w);
    diagonalise(n, a, m, w, e, v, anorm);
    if (exponent != 0) scaleEntries(w, n, exponent);
    if (!v) {
        shellSortDoubles(n, w, 1, true);
        return;
    }
    // Ascending over the values from the last to the first: non-increasing
    // from the first, with the index order alongside.
    // The engine's sort orders equal values by their index; walking back
    // from the last element, the index n-1-j keeps equal values in place.
    auto* p = reinterpret_cast<int32_t*>(work + n);
    for (int32_t j = 0; j < n; ++j) p[j] = n - 1 - j;
    shellSortWithIndex(n, p + (n - 1), w + (n - 1), -1);
    for (int32_t j = 0; j < n; ++j) p[j] = n - 1 - p[j];
    permuteColumns(a, n, m, p, e);
    permuteColumns(v, n, n, p, e);
}

void computeSvdComplex(const double* re, const double* im, int32_t m, int32_t n, double* w, double* work) {
    if (n <= 0) return;
    if (m < 0) m = 0;
    const int32_t rows = 2 * m, cols = 2 * n;
    double* b = work;
    for (int32_t i = 0; i < m; ++i) {
        double* top = b + Idx(i) * cols;
        double* bottom = b + Idx(m + i) * cols;
        for (int32_t j = 0; j < n; ++j) {
            const double x = re[Idx(i) * n + j], y = im ? im[Idx(i) * n + j] : 0.0;
            top[j] = x;
            top[n + j] = -y;
            bottom[j] = y;
            bottom[n + j] = x;
        }
    }
    double* values = b + Idx(rows) * cols;
    computeSvdReal(cols, b, rows, values, nullptr, values + cols);
    for (int32_t j = 0; j < n; ++j) w[j] = values[2 * j];
}

namespace {

// A complex matrix in split storage with its row length.
struct SplitMatrix {
    double* re;
    double* im;
    int32_t cols;
    Cd at(int32_t i, int32_t j) const { return {re[Idx(i) * cols + j], im[Idx(i) * cols + j]}; }
    void set(int32_t i, int32_t j, Cd z) {
        re[Idx(i) * cols + j] = z.real();
        im[Idx(i) * cols + j] = z.imag();
    }
};

constexpr double kTol = 1.0020959530862092e-292;
constexpr double kEta = 2.220446049250313e-16;

double modulus(Cd z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }
double squaredModulus(Cd z) { return z.real() * z.real() + z.imag() * z.imag(); }

// Householder reduction of a (rows-by-n) to a real bidiagonal matrix.
void reduceComplexBidiagonal(SplitMatrix a, int32_t rows, int32_t n, double* colNorm, double* rowNorm) {
    rowNorm[0] = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        if (kernelWork(8 * int64_t{rows} * n)) return;
        double z = 0.0;
        for (int32_t i = k; i < rows; ++i) z += squaredModulus(a.at(i, k));
        colNorm[k] = 0.0;
        if (z > kTol) {
            z = std::sqrt(z);
            colNorm[k] = z;
            const double r = modulus(a.at(k, k));
            Cd q = r == 0.0 ? Cd(1.0, 0.0) : a.at(k, k) / r;
            a.set(k, k, q * (z + r));
            for (int32_t j = k + 1; j < n; ++j) {
                Cd sum = 0.0;
                for (int32_t i = k; i < rows; ++i) sum += std::conj(a.at(i, k)) * a.at(i, j);
                q = sum / (z * (z + r));
                for (int32_t i = k; i < rows; ++i) a.set(i, j, a.at(i, j) - q * a.at(i, k));
            }
            q = -std::conj(a.at(k, k)) / modulus(a.at(k, k));
            for (int32_t j = k + 1; j < n; ++j) a.set(k, j, q * a.at(k, j));
        }
        if (k == n - 1) break;
        z = 0.0;
        for (int32_t j = k + 1; j < n; ++j) z += squaredModulus(a.at(k, j));
        rowNorm[k + 1] = 0.0;
        if (z > kTol) {
            z = std::sqrt(z);
            rowNorm[k + 1] = z;
            const double r = modulus(a.at(k, k + 1));
            Cd q = r == 0.0 ? Cd(1.0, 0.0) : a.at(k, k + 1) / r;
            a.set(k, k + 1, q * (z + r));
            for (int32_t i = k + 1; i < rows; ++i) {
                Cd sum = 0.0;
                for (int32_t j = k + 1; j < n; ++j) sum += std::conj(a.at(k, j)) * a.at(i, j);
                q = sum / (z * (z + r));
                for (int32_t j = k + 1; j < n; ++j) a.set(i, j, a.at(i, j) - q * a.at(k, j));
            }
            q = -std::conj(a.at(k, k + 1)) / modulus(a.at(k, k + 1));
            for (int32_t i = k + 1; i < rows; ++i) a.set(i, k + 1, a.at(i, k + 1) * q);
        }
    }
}

void setIdentity(SplitMatrix x, int32_t rows) {
    std::fill(x.re, x.re + Idx(rows) * x.cols, 0.0);
    std::fill(x.im, x.im + Idx(rows) * x.cols, 0.0);
    for (int32_t j = 0; j < std::min(rows, x.cols); ++j) x.re[Idx(j) * x.cols + j] = 1.0;
}

// Shifted QR on the real bidiagonal (S, T); U and V (null re when absent)
// are still real and rotate over their rows 0 .. n-1. False past 70 sweeps.
bool diagonaliseComplex(int32_t n, double* S, double* T, double eps, SplitMatrix u, SplitMatrix v) {
    for (int32_t k = n - 1; k >= 0; --k) {
        for (int32_t sweep = 0;; ++sweep) {
            if (sweep > 70) return false;
            bool cancel = false;
            const int32_t l = findSplit(k, S, T, [eps](double x) { return std::fabs(x) <= eps; }, &cancel);
            if (cancel) {
                const int32_t l1 = l - 1;
                double cs = 0.0, sn = 1.0;
                for (int32_t i = l; i <= k; ++i) {
                    const double f = sn * T[i];
                    T[i] = cs * T[i];
                    if (std::fabs(f) <= eps) break;
                    const double h = S[i];
                    const double r = std::sqrt(f * f + h * h);
                    S[i] = r;
                    cs = h / r;
                    sn = -f / r;
                    if (u.re) rotateColumns(u.re, u.cols, n, l1, i, cs, sn);
                }
            }
            double r = S[k];
            if (l == k) {
                if (r < 0.0) {
                    S[k] = -r;
                    if (v.re)
                        for (int32_t j = 0; j < n; ++j) v.re[Idx(j) * v.cols + k] = -v.re[Idx(j) * v.cols + k];
                }
                break;
            }
            if (kernelWork(int64_t{2 * n} * (k - l + 1))) return false;
            double x = S[l], y = S[k - 1], g = T[k - 1], h = T[k];
            double f = ((y - r) * (y + r) + (g - h) * (g + h)) / (2.0 * h * y);
            g = std::sqrt(f * f + 1.0);
            if (f < 0.0) g = -g;
            f = ((x - r) * (x + r) + (y / (f + g) - h) * h) / x;
            double cs = 1.0, sn = 1.0;
            for (int32_t i = l + 1; i <= k; ++i) {
                g = T[i];
                y = S[i];
                h = sn * g;
                g = cs * g;
                r = std::sqrt(h * h + f * f);
                T[i - 1] = r;
                rotationTo(f, h, r, &cs, &sn);  // guarded: f = h = 0 gives the identity
                f = x * cs + g * sn;
                g = g * cs - x * sn;
                h = y * sn;
                y = y * cs;
                if (v.re) rotateColumns(v.re, v.cols, n, i - 1, i, cs, sn);
                r = std::sqrt(h * h + f * f);
                S[i - 1] = r;
                rotationTo(f, h, r, &cs, &sn);
                f = cs * g + sn * y;
                x = cs * y - sn * g;
                if (u.re) {
                    rotateColumns(u.re, u.cols, n, i - 1, i, cs, sn);
                    for (int32_t j = 0; j < n; ++j) u.im[Idx(j) * u.cols + i - 1] = u.im[Idx(j) * u.cols + i] = 0.0;
                }
            }
            T[l] = 0.0;
            T[k] = f;
            S[k] = x;
        }
    }
    return true;
}

void swapColumns(SplitMatrix x, int32_t rows, int32_t c0, int32_t c1) {
    for (int32_t r = 0; r < rows; ++r) {
        std::swap(x.re[Idx(r) * x.cols + c0], x.re[Idx(r) * x.cols + c1]);
        std::swap(x.im[Idx(r) * x.cols + c0], x.im[Idx(r) * x.cols + c1]);
    }
}

// Copies the first rows-by-cols block of src into dst (row length cols).
void copyBlock(SplitMatrix src, double* dstRe, double* dstIm, int32_t rows, int32_t cols) {
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            dstRe[Idx(i) * cols + j] = src.re[Idx(i) * src.cols + j];
            dstIm[Idx(i) * cols + j] = src.im[Idx(i) * src.cols + j];
        }
}

}  // namespace

bool computeSvdComplexVectors(int32_t n, double* aRe, double* aIm, int32_t m, double* s, double* uRe, double* uIm,
                              int32_t ncu, double* vRe, double* vIm, int32_t ncv, double* work) {
    if (n <= 0) return true;
    if (m < 0) m = 0;
    double* S = work;
    double* T = work + n;
    double* colNorm = work + 2 * Idx(n);
    double* rowNorm = work + 3 * Idx(n);
    double* next = work + 4 * Idx(n);
    const Idx square = Idx(n) * n;
    const bool wantU = uRe != nullptr && ncu > 0, wantV = vRe != nullptr && ncv > 0;

    SplitMatrix a{aRe, aIm, n};
    int32_t rows = m;
    if (m < n) {
        a = SplitMatrix{next, next + square, n};
        next += 2 * square;
        std::fill(a.re, a.re + 2 * square, 0.0);
        std::memcpy(a.re, aRe, sizeof(double) * size_t(Idx(m) * n));
        std::memcpy(a.im, aIm, sizeof(double) * size_t(Idx(m) * n));
        rows = n;
    }
    SplitMatrix u{nullptr, nullptr, 0}, v{nullptr, nullptr, 0};
    const bool uTemporary = wantU && m < n, vTemporary = wantV && ncv < n;
    if (uTemporary) {
        u = SplitMatrix{next, next + square, n};
        next += 2 * square;
    } else if (wantU) {
        u = SplitMatrix{uRe, uIm, ncu};
    }
    if (vTemporary) {
        v = SplitMatrix{next, next + square, n};
        next += 2 * square;
    } else if (wantV) {
        v = SplitMatrix{vRe, vIm, ncv};
    }

    // Scaled as the real kernel is: a is destroyed or a copy here.
    const int32_t exponent = scalingExponent(a.re, a.im, Idx(rows) * n);
    if (exponent != 0) {
        scaleEntries(a.re, Idx(rows) * n, -exponent);
        scaleEntries(a.im, Idx(rows) * n, -exponent);
    }
    reduceComplexBidiagonal(a, rows, n, colNorm, rowNorm);
    double largest = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        S[k] = colNorm[k];
        T[k] = rowNorm[k];
        if (S[k] + T[k] > largest) largest = S[k] + T[k];
    }
    const double eps = kEta * largest;
    if (wantU) setIdentity(u, rows);
    if (wantV) setIdentity(v, n);
    if (!diagonaliseComplex(n, S, T, eps, u, v)) return false;

    for (int32_t k = 0; k < n; ++k) {
        int32_t j = k;
        for (int32_t i = k + 1; i < n; ++i)
            if (S[i] > S[j]) j = i;
        if (j == k) continue;
        std::swap(S[j], S[k]);
        if (wantV) swapColumns(v, n, j, k);
        if (wantU) swapColumns(u, n, j, k);
    }

    if (wantU) {
        for (int32_t k = n - 1; k >= 0; --k) {
            if (colNorm[k] == 0.0) continue;
            if (kernelWork(8 * int64_t{rows} * u.cols)) return false;
            const double akk = modulus(a.at(k, k));
            const Cd q = -a.at(k, k) / akk;
            for (int32_t j = 0; j < u.cols; ++j) u.set(k, j, u.at(k, j) * q);
            for (int32_t j = 0; j < u.cols; ++j) {
                Cd sum = 0.0;
                for (int32_t i = k; i < rows; ++i) sum += std::conj(a.at(i, k)) * u.at(i, j);
                const Cd t = sum / (akk * colNorm[k]);
                for (int32_t i = k; i < rows; ++i) u.set(i, j, u.at(i, j) - t * a.at(i, k));
            }
        }
        if (uTemporary) copyBlock(u, uRe, uIm, m, ncu);
    }
    if (wantV) {
        for (int32_t k = n - 2; k >= 0; --k) {
            if (rowNorm[k + 1] == 0.0) continue;
            if (kernelWork(8 * int64_t{n} * v.cols)) return false;
            const double akk = modulus(a.at(k, k + 1));
            const Cd q = -std::conj(a.at(k, k + 1)) / akk;
            for (int32_t j = 0; j < v.cols; ++j) v.set(k + 1, j, v.at(k + 1, j) * q);
            for (int32_t j = 0; j < v.cols; ++j) {
                Cd sum = 0.0;
                for (int32_t i = k + 1; i < n; ++i) sum += a.at(k, i) * v.at(i, j);
                const Cd t = sum / (akk * rowNorm[k + 1]);
                for (int32_t i = k + 1; i < n; ++i) v.set(i, j, v.at(i, j) - t * std::conj(a.at(k, i)));
            }
        }
        if (vTemporary) copyBlock(v, vRe, vIm, n, ncv);
    }
    const int32_t cu = !wantU || uTemporary ? n : ncu;
    const int32_t cv = !wantV || vTemporary ? n : ncv;
    const int32_t count = std::min(cu, cv);
    if (exponent != 0) scaleEntries(S, n, exponent);
    std::memcpy(s, S, sizeof(double) * size_t(count));
    return true;
}

}  // namespace kvx
