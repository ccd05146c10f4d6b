// Householder reflector kernels and the Householder QR factorisation.
#include "lib/linalg/householder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {
using Idx = int64_t;

// Column pivoting of the QR factorisations: moves the column of largest
// remaining squared norm among k..n-1 to position k in norm2 and perm and
// returns where it was (the caller swaps the matrix columns when it is not
// k); -1 when every remaining column is zero.
int32_t choosePivotColumn(int32_t k, int32_t n, double* norm2, int32_t* perm) {
    // Ties keep the earliest column, since only a strictly larger norm moves p.
    int32_t p = k;
    for (int32_t j = k + 1; j < n; ++j)
        if (norm2[j] > norm2[p]) p = j;
    const double largest = norm2[p];
    // A largest norm that is not positive (zero or NaN) means no pivot is left.
    if (!(largest > 0.0)) return -1;
    if (p != k) {
        std::swap(perm[k], perm[p]);
        // Only the norms and perm are swapped here; the matrix columns are the caller's job.
        norm2[p] = norm2[k];
        norm2[k] = largest;
    }
    return p;
}
}  // namespace

void householderVectorReal(const double* x, int32_t stride, int32_t n, double* tail, double* beta) {
    double mx = 0.0;
    // Dividing by the largest magnitude mx keeps the squares below from overflowing or
    // underflowing.
    for (int32_t i = 0; i < n; ++i) mx = std::max(mx, std::fabs(x[Idx(i) * stride]));
    // A zero x gives the identity reflector: a zeroed tail and beta = 0, which the apply routines
    // skip.
    if (!(mx > 0.0)) {
        for (int32_t i = 1; i < n; ++i) tail[i - 1] = 0.0;
        *beta = 0.0;
        return;
    }
    double s = 1.0 / mx;
    double f = x[0] * s;
    double e = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double y = x[Idx(i) * stride] * s;
        e += y * y;
    }
    // h is ||x|| / mx and f is x(0) / mx, so everything after this is in scaled units.
    double h = std::sqrt(e);
    // b * alpha^2 equals 2 / (v^T v), since v^T v = 2h(h + |f|) / alpha^2. Example: x = (3, 4)
    // gives mx = 4, f = 0.75, h = 1.25, b = 0.4, alpha = 2, tail = (0.5), beta = 1.6, and H x =
    // (-5, 0).
    double b = 1.0 / (h * (h + std::fabs(f)));
    // alpha = f + sign(f) * h adds two numbers of the same sign, avoiding the cancellation of f -
    // h. v = y / alpha then has v(0) = 1.
    double alpha = f >= 0.0 ? f + h : f - h;
    for (int32_t i = 1; i < n; ++i) tail[i - 1] = x[Idx(i) * stride] * s / alpha;
    *beta = b * alpha * alpha;
}

void applyHouseholderLeftReal(double* a, int32_t rowStride, int32_t ncols, int32_t nrows, const double* tail,
                              int32_t tailStride, double beta) {
    // Each column gets w = v^T * column, with v(0) = 1 implied by starting from a[j], then column
    // -= beta * w * v. tailStride lets the tail be read down a matrix column.
    if (beta == 0.0 || nrows <= 0) return;
    for (int32_t j = 0; j < ncols; ++j) {
        double w = a[j];
        for (int32_t k = 1; k < nrows; ++k) w += tail[Idx(k - 1) * tailStride] * a[Idx(k) * rowStride + j];
        double bw = beta * w;
        a[j] -= bw;
        for (int32_t k = 1; k < nrows; ++k) a[Idx(k) * rowStride + j] -= bw * tail[Idx(k - 1) * tailStride];
    }
}

void applyHouseholderRightReal(int32_t nrows, double* a, int32_t rowStride, int32_t ncols, const double* tail,
                               double beta) {
    // Row by row: w = row * v, then row -= beta * w * v^T. An empty block or beta = 0 does
    // nothing.
    if (beta == 0.0 || ncols <= 0) return;
    for (int32_t i = 0; i < nrows; ++i) {
        double* row = a + Idx(i) * rowStride;
        double w = row[0];
        for (int32_t k = 1; k < ncols; ++k) w += row[k] * tail[k - 1];
        double bw = beta * w;
        row[0] -= bw;
        for (int32_t k = 1; k < ncols; ++k) row[k] -= bw * tail[k - 1];
    }
}

void householderVectorComplex(int32_t stride, const double* xRe, const double* xIm, int32_t n, double* tailRe,
                              double* tailIm, double* beta) {
    // Scaling by the largest modulus keeps the squares in range, as in the real case.
    double mx2 = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double r = xRe[Idx(i) * stride], m = xIm[Idx(i) * stride];
        mx2 = std::max(mx2, r * r + m * m);
    }
    if (!(mx2 > 0.0)) {
        for (int32_t i = 1; i < n; ++i) tailRe[i - 1] = tailIm[i - 1] = 0.0;
        *beta = 0.0;
        return;
    }
    double s = 1.0 / std::sqrt(mx2);
    double e = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double r = xRe[Idx(i) * stride] * s, m = xIm[Idx(i) * stride] * s;
        e += r * r + m * m;
    }
    double h = std::sqrt(e);
    double y0r = xRe[0] * s, y0i = xIm[0] * s;
    double a0 = std::hypot(y0r, y0i);
    double b0 = 1.0 / (h * (h + a0));
    double ar, ai;
    // alpha = y(0) * (1 + h/a0) = y(0) + eps * h, where a0 = |y(0)|. Its modulus a0 + h avoids
    // cancellation; a zero y(0) takes eps = 1, so alpha = h.
    if (y0r != 0.0 || y0i != 0.0) {
        double g = 1.0 + h / a0;
        ar = y0r * g, ai = y0i * g;
    } else {
        ar = h, ai = 0.0;
    }
    // am * b0 = (a0 + h) / h, which equals 2 / (v^H v). Example: x = (0, 1) gives alpha = 1, beta
    // = 1, tail = (1), and H x = (-1, 0).
    double am = ar * ar + ai * ai;
    *beta = am * b0;
    // tail = y / alpha = y * conj(alpha) / |alpha|^2
    for (int32_t i = 1; i < n; ++i) {
        double r = xRe[Idx(i) * stride] * s, m = xIm[Idx(i) * stride] * s;
        tailRe[i - 1] = (r * ar + m * ai) / am;
        tailIm[i - 1] = (m * ar - r * ai) / am;
    }
}

void applyHouseholderLeftComplex(double* aRe, double* aIm, int32_t rowStride, int32_t ncols, int32_t nrows,
                                 const double* tailRe, const double* tailIm, int32_t tailStride, double beta) {
    // Computes block - beta * v * (v^H * block) one column at a time: conj(v) enters the dot
    // product, v the update.
    if (beta == 0.0 || nrows <= 0) return;
    for (int32_t j = 0; j < ncols; ++j) {
        // w = v^H * column
        double wr = aRe[j], wi = aIm[j];
        for (int32_t k = 1; k < nrows; ++k) {
            double vr = tailRe[Idx(k - 1) * tailStride], vi = tailIm[Idx(k - 1) * tailStride];
            double xr = aRe[Idx(k) * rowStride + j], xi = aIm[Idx(k) * rowStride + j];
            wr += vr * xr + vi * xi;
            wi += vr * xi - vi * xr;
        }
        wr *= beta, wi *= beta;
        aRe[j] -= wr, aIm[j] -= wi;
        for (int32_t k = 1; k < nrows; ++k) {
            double vr = tailRe[Idx(k - 1) * tailStride], vi = tailIm[Idx(k - 1) * tailStride];
            aRe[Idx(k) * rowStride + j] -= wr * vr - wi * vi;
            aIm[Idx(k) * rowStride + j] -= wr * vi + wi * vr;
        }
    }
}

void applyHouseholderRightComplex(int32_t nrows, double* aRe, double* aIm, int32_t rowStride, int32_t ncols,
                                  const double* tailRe, const double* tailIm, double beta) {
    // Computes block - beta * (block * v) * v^H: v enters the dot product, conj(v) the update.
    if (beta == 0.0 || ncols <= 0) return;
    for (int32_t i = 0; i < nrows; ++i) {
        double* rr = aRe + Idx(i) * rowStride;
        double* ri = aIm + Idx(i) * rowStride;
        // w = row * v
        double wr = rr[0], wi = ri[0];
        for (int32_t k = 1; k < ncols; ++k) {
            double vr = tailRe[k - 1], vi = tailIm[k - 1];
            wr += rr[k] * vr - ri[k] * vi;
            wi += rr[k] * vi + ri[k] * vr;
        }
        wr *= beta, wi *= beta;
        rr[0] -= wr, ri[0] -= wi;
        for (int32_t k = 1; k < ncols; ++k) {
            double vr = tailRe[k - 1], vi = tailIm[k - 1];
            // w * conj(v)
            rr[k] -= wr * vr + wi * vi;
            ri[k] -= wi * vr - wr * vi;
        }
    }
}

void householderQRReal(int32_t n, double* a, int32_t m, double* beta, int32_t* perm, double* work) {
    // work holds the n pivot norms first and the m tail cells after them.
    double* norm2 = work;
    double* tail = work + n;
    int32_t r = std::min(m, n);
    if (perm) {
        for (int32_t j = 0; j < n; ++j) {
            double s = 0.0;
            // Full-column squared norms are computed only when pivoting.
            for (int32_t i = 0; i < m; ++i) s += a[Idx(i) * n + j] * a[Idx(i) * n + j];
            norm2[j] = s;
            perm[j] = j;
        }
    }
    for (int32_t k = 0; k < r; ++k) {
        // A true result from kernelWork (a cancel request) stops here with only the first k
        // reflectors formed.
        if (kernelWork(4 * int64_t{m} * n)) return;
        if (perm) {
            const int32_t p = choosePivotColumn(k, n, norm2, perm);
            if (p < 0) {
                // The remaining columns are zero: the rest of the reflectors are identities.
                if (beta)
                    for (int32_t j = k; j < r; ++j) beta[j] = 0.0;
                return;
            }
            // Swapping whole columns of a keeps a, perm and norm2 in step.
            if (p != k)
                for (int32_t i = 0; i < m; ++i) std::swap(a[Idx(i) * n + k], a[Idx(i) * n + p]);
        }
        double b;
        double* col = a + Idx(k) * n + k;
        // Column k's reflector acts on rows k .. m-1, reading the column with stride n.
        householderVectorReal(col, n, m - k, tail, &b);
        // Applying it to columns k .. n-1 turns column k into (-sign * norm, 0, ...). R(k, k)
        // lands on the diagonal, and the zeros below are free to hold the tail.
        applyHouseholderLeftReal(col, n, n - k, m - k, tail, 1, b);
        for (int32_t i = 1; i < m - k; ++i) col[Idx(i) * n] = tail[i - 1];
        if (perm)
            for (int32_t j = k + 1; j < n; ++j) norm2[j] -= a[Idx(k) * n + j] * a[Idx(k) * n + j];
        if (beta) beta[k] = b;
    }
}

void householderQRComplex(int32_t n, double* aRe, double* aIm, int32_t m, double* beta, int32_t* perm,
                          double* work) {
    // Complex work: n norms, then m real and m imaginary tail cells, 2m + n in all.
    double* norm2 = work;
    double* tailRe = work + n;
    double* tailIm = work + n + m;
    int32_t r = std::min(m, n);
    auto mod2 = [&](int32_t i, int32_t j) {
        double x = aRe[Idx(i) * n + j], y = aIm[Idx(i) * n + j];
        return x * x + y * y;
    };
    if (perm) {
        for (int32_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (int32_t i = 0; i < m; ++i) s += mod2(i, j);
            norm2[j] = s;
            perm[j] = j;
        }
    }
    for (int32_t k = 0; k < r; ++k) {
        if (kernelWork(4 * int64_t{m} * n)) return;
        if (perm) {
            const int32_t p = choosePivotColumn(k, n, norm2, perm);
            if (p < 0) {
                if (beta)
                    for (int32_t j = k; j < r; ++j) beta[j] = 0.0;
                return;
            }
            if (p != k) {
                for (int32_t i = 0; i < m; ++i) {
                    std::swap(aRe[Idx(i) * n + k], aRe[Idx(i) * n + p]);
                    std::swap(aIm[Idx(i) * n + k], aIm[Idx(i) * n + p]);
                }
            }
        }
        double b;
        Idx off = Idx(k) * n + k;
        // Same steps as the real factorisation, with real and imaginary halves swapped and stored
        // together.
        householderVectorComplex(n, aRe + off, aIm + off, m - k, tailRe, tailIm, &b);
        applyHouseholderLeftComplex(aRe + off, aIm + off, n, n - k, m - k, tailRe, tailIm, 1, b);
        for (int32_t i = 1; i < m - k; ++i) {
            aRe[off + Idx(i) * n] = tailRe[i - 1];
            aIm[off + Idx(i) * n] = tailIm[i - 1];
        }
        if (perm)
            for (int32_t j = k + 1; j < n; ++j) norm2[j] -= mod2(k, j);
        if (beta) beta[k] = b;
    }
}

void formQReal(int32_t m, int32_t cols, double* q, const double* a, int32_t n, const double* beta) {
    // Q starts as the first cols columns of the m-by-m identity.
    std::fill(q, q + Idx(m) * cols, 0.0);
    for (int32_t i = 0; i < std::min(cols, m); ++i) q[Idx(i) * cols + i] = 1.0;
    int32_t r = std::min(std::min(n, cols), m);
    // Reflectors go in reverse, H(r-1) first, each touching only rows j .. m-1 of Q, to build H(0)
    // * ... * H(r-1). Example: m = 5, n = 3, cols = 3 gives r = 3 and a 5-by-3 Q.
    for (int32_t j = r - 1; j >= 0; --j) {
        if (kernelWork(4 * int64_t{m} * cols)) return;
        // A reflector of length 1 (the scalar 1 - beta) has no tail to point at.
        const double* tail = m - j > 1 ? a + Idx(j + 1) * n + j : a;
        // Reflector j's tail is read down column j of a, from row j+1, with stride n.
        applyHouseholderLeftReal(q + Idx(j) * cols, cols, cols, m - j, tail, n, beta[j]);
    }
}

void formQComplex(int32_t m, int32_t cols, const double* aRe, const double* aIm, int32_t n, const double* beta,
                  double* qRe, double* qIm) {
    std::fill(qRe, qRe + Idx(m) * cols, 0.0);
    std::fill(qIm, qIm + Idx(m) * cols, 0.0);
    for (int32_t i = 0; i < std::min(cols, m); ++i) qRe[Idx(i) * cols + i] = 1.0;
    int32_t r = std::min(std::min(n, cols), m);
    for (int32_t j = r - 1; j >= 0; --j) {
        if (kernelWork(4 * int64_t{m} * cols)) return;
        // A length-1 reflector uses offset 0, as in the real case; its tail is never read.
        Idx t = m - j > 1 ? Idx(j + 1) * n + j : 0;
        applyHouseholderLeftComplex(qRe + Idx(j) * cols, qIm + Idx(j) * cols, cols, cols, m - j, aRe + t, aIm + t,
                                    n, beta[j]);
    }
}

void zeroBelowDiagonal(double* a, int32_t ncols, int32_t nrows) {
    // Clears the stored reflector tails, leaving R. Row i clears min(i, ncols) entries, so rows at
    // or past ncols clear their full width.
    for (int32_t i = 1; i < nrows; ++i)
        for (int32_t j = 0; j < std::min(i, ncols); ++j) a[Idx(i) * ncols + j] = 0.0;
}

}  // namespace kvx
