// logm and sqrtm: A = Z T Z^H from ZGEES, the scalar function on T's
// diagonal, the entries above it, and F = Z f(T) Z^H by ZGEMM. Parlett's
// recurrence serves when T's diagonal entries lie well apart; it divides by
// their differences, so equal or close ones take recurrences that never do:
// Bjorck and Hammarling's for the square root, inverse scaling and squaring
// for the logarithm.
#include "lib/linalg/lapack_matfun.h"

#include <algorithm>
#include <cmath>

#include "lib/linalg/lapack_args.h"
#include "lib/linalg/pade_log_nodes.h"

namespace kvx {

using namespace lapack;

namespace lapack {

void principalLog(double a, double b, double* re, double* im) {
    *re = std::log(std::hypot(a, b));  // -Inf at 0; no overflow of a^2 + b^2
    *im = std::atan2(b, a);
}

void principalSqrt(double a, double b, double* re, double* im) {
    *re = *im = 0.0;
    if (a == 0.0 && b == 0.0) return;
    const double mu = std::fabs(a) >= std::fabs(b) ? std::fabs(a) * std::sqrt(1.0 + (b / a) * (b / a))
                                                   : std::fabs(b) * std::sqrt(1.0 + (a / b) * (a / b));
    if (mu == 0.0) return;
    if (a > 0.0) {
        *re = std::sqrt((mu + a) / 2.0);
        *im = b / (2.0 * *re);
    } else {
        *im = std::sqrt((mu - a) / 2.0);
        if (b < 0.0) *im = -*im;
        *re = b / (2.0 * *im);
    }
}

}  // namespace lapack

namespace {

// Element (i, j) of an interleaved column-order n-by-n matrix.
struct Cplx {
    double re, im;
};
inline Cplx at(const double* m, int32_t n, int32_t i, int32_t j) {
    const int64_t k = 2 * (int64_t(j) * n + i);
    return {m[k], m[k + 1]};
}
inline void put(double* m, int32_t n, int32_t i, int32_t j, Cplx z) {
    const int64_t k = 2 * (int64_t(j) * n + i);
    m[k] = z.re;
    m[k + 1] = z.im;
}
inline Cplx mul(Cplx x, Cplx y) { return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re}; }
inline double modulus(Cplx z) { return std::hypot(z.re, z.im); }

// Smith's division x / (p + i q); the numerator undivided when p = q = 0.
Cplx smithDivide(Cplx x, double p, double q) {
    if (p == 0.0 && q == 0.0) return x;
    if (std::fabs(q) < std::fabs(p)) {
        const double r = q / p, d = p + q * r;
        return {(x.re + x.im * r) / d, (x.im - x.re * r) / d};
    }
    const double r = p / q, d = p * r + q;
    return {(x.re * r + x.im) / d, (x.im * r - x.re) / d};
}

// F = f(T) for the upper triangular T by Parlett's recurrence, superdiagonal
// by superdiagonal; returns delta^2, the smallest squared distance between
// two diagonal entries met (|T(1,1)|^2 to start with). False when a cancel
// request stopped it.
bool parlett(const double* t, int32_t n, bool logarithm, double* f, double* delta2) {
    std::fill(f, f + 2 * int64_t(n) * n, 0.0);
    for (int32_t k = 0; k < n; ++k) {
        const Cplx d = at(t, n, k, k);
        Cplx v;
        if (logarithm)
            principalLog(d.re, d.im, &v.re, &v.im);
        else
            principalSqrt(d.re, d.im, &v.re, &v.im);
        put(f, n, k, k, v);
    }
    const Cplx t11 = at(t, n, 0, 0);
    *delta2 = t11.re * t11.re + t11.im * t11.im;
    for (int32_t d = 1; d < n; ++d) {
        for (int32_t i = 0; i + d < n; ++i) {
            const int32_t j = i + d;
            const Cplx tii = at(t, n, i, i), tjj = at(t, n, j, j);
            const Cplx fii = at(f, n, i, i), fjj = at(f, n, j, j);
            Cplx s = mul(at(t, n, i, j), {fjj.re - fii.re, fjj.im - fii.im});
            for (int32_t k = i + 1; k < j; ++k) {
                const Cplx u = mul(at(t, n, i, k), at(f, n, k, j)), v = mul(at(f, n, i, k), at(t, n, k, j));
                s.re += u.re - v.re;
                s.im += u.im - v.im;
            }
            const double p = tjj.re - tii.re, q = tjj.im - tii.im;
            *delta2 = std::min(*delta2, p * p + q * q);
            put(f, n, i, j, smithDivide(s, p, q));
        }
        if (lapackCancelled(int64_t(n - d) * d)) return false;
    }
    return true;
}

// Parlett's recurrence divides by T(j,j) - T(i,i); it is used only when every
// two diagonal entries differ by more than a tenth of the larger modulus.
constexpr double kSeparation = 0.1;

bool wellSeparated(const double* t, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const Cplx a = at(t, n, i, i);
        for (int32_t j = i + 1; j < n; ++j) {
            const Cplx b = at(t, n, j, j);
            const double gap = modulus({b.re - a.re, b.im - a.im});
            if (!(gap > kSeparation * std::max(modulus(a), modulus(b)))) return false;
        }
    }
    return true;
}

// The smallest squared distance between two diagonal entries of T, starting
// from |T(1,1)|^2, as Parlett's recurrence tracks it.
double diagonalDelta2(const double* t, int32_t n) {
    const Cplx t11 = at(t, n, 0, 0);
    double delta2 = t11.re * t11.re + t11.im * t11.im;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            const double p = at(t, n, j, j).re - at(t, n, i, i).re, q = at(t, n, j, j).im - at(t, n, i, i).im;
            delta2 = std::min(delta2, p * p + q * q);
        }
    return delta2;
}

// F = T^(1/2) for the upper triangular T by the recurrence of Bjorck and
// Hammarling, F(i,j) = (T(i,j) - sum F(i,k) F(k,j)) / (F(i,i) + F(j,j)),
// which needs no gap between eigenvalues. A zero denominator under a nonzero
// numerator (a repeated zero eigenvalue with a coupling: no square root)
// gives non-finite entries. F must not overlap T. False when cancelled.
bool squareRootRecurrence(const double* t, int32_t n, double* f) {
    std::fill(f, f + 2 * int64_t(n) * n, 0.0);
    for (int32_t k = 0; k < n; ++k) {
        const Cplx d = at(t, n, k, k);
        Cplx v;
        principalSqrt(d.re, d.im, &v.re, &v.im);
        put(f, n, k, k, v);
    }
    for (int32_t d = 1; d < n; ++d) {
        for (int32_t i = 0; i + d < n; ++i) {
            const int32_t j = i + d;
            Cplx s = at(t, n, i, j);
            for (int32_t k = i + 1; k < j; ++k) {
                const Cplx u = mul(at(f, n, i, k), at(f, n, k, j));
                s.re -= u.re;
                s.im -= u.im;
            }
            const Cplx fii = at(f, n, i, i), fjj = at(f, n, j, j);
            const double p = fii.re + fjj.re, q = fii.im + fjj.im;
            if (p != 0.0 || q != 0.0)
                put(f, n, i, j, smithDivide(s, p, q));
            else if (s.re != 0.0 || s.im != 0.0)
                put(f, n, i, j, {s.re / 0.0, s.im / 0.0});
        }
        if (lapackCancelled(int64_t(n - d) * d)) return false;
    }
    return true;
}

// The largest column sum of |R - I| for the upper triangular R.
double distanceFromIdentity(const double* r, int32_t n) {
    double norm = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        double c = 0.0;
        for (int32_t i = 0; i <= j; ++i) {
            const Cplx z = at(r, n, i, j);
            c += modulus({z.re - (i == j ? 1.0 : 0.0), z.im});
        }
        norm = std::max(norm, c);
    }
    return norm;
}

// F = log T for the upper triangular T by inverse scaling and squaring:
// square roots R = T^(1/2^s) until |R - I| <= 1/4, then log(I + X), X = R - I,
// by the [8/8] Pade approximant in partial fractions (8-point Gauss-Legendre
// nodes c and weights w on [0, 1]: sum w X (I + c X)^-1), scaled by 2^s. The
// diagonal is then the scalar logarithm of T's, which the square roots only
// approximate. T is overwritten; column holds n complexes. T has no zero on
// its diagonal. False when cancelled.
bool logarithmByScaling(double* t, int32_t n, double* f, double* column) {
    const int64_t cells = 2 * int64_t(n) * n;
    // Real negative eigenvalues take the upper side of the cut, as the
    // scalar logarithm does for a +0 imaginary part.
    for (int32_t k = 0; k < n; ++k) {
        const Cplx d = at(t, n, k, k);
        if (d.im == 0.0) put(t, n, k, k, {d.re, 0.0});
    }
    double* diagonal = column;  // T's diagonal, kept until the end
    for (int32_t k = 0; k < n; ++k) {
        diagonal[2 * k] = at(t, n, k, k).re;
        diagonal[2 * k + 1] = at(t, n, k, k).im;
    }
    int32_t s = 0;
    for (; s < 64 && distanceFromIdentity(t, n) > 0.25; ++s) {
        if (!squareRootRecurrence(t, n, f)) return false;
        std::copy(f, f + cells, t);
    }
    for (int32_t k = 0; k < n; ++k) put(t, n, k, k, {at(t, n, k, k).re - 1.0, at(t, n, k, k).im});
    std::fill(f, f + cells, 0.0);
    double* y = column + 2 * int64_t(n);
    for (int32_t q = 0; q < 8; ++q) {
        const double c = kPadeLogNodes[q];
        // Column j of (I + c X)^-1 X by back substitution over rows j ... 0.
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t i = j; i >= 0; --i) {
                Cplx v = at(t, n, i, j);
                for (int32_t k = i + 1; k <= j; ++k) {
                    const Cplx u = mul(at(t, n, i, k), {y[2 * k], y[2 * k + 1]});
                    v.re -= c * u.re;
                    v.im -= c * u.im;
                }
                const Cplx xii = at(t, n, i, i);
                const Cplx r = smithDivide(v, 1.0 + c * xii.re, c * xii.im);
                y[2 * i] = r.re;
                y[2 * i + 1] = r.im;
            }
            for (int32_t i = 0; i <= j; ++i) {
                const int64_t k = 2 * (int64_t(j) * n + i);
                f[k] += kPadeLogWeights[q] * y[2 * i];
                f[k + 1] += kPadeLogWeights[q] * y[2 * i + 1];
            }
        }
        if (lapackCancelled(int64_t(n) * n * n / 6)) return false;
    }
    const double scale = std::ldexp(1.0, s);
    for (int64_t k = 0; k < cells; ++k) f[k] *= scale;
    for (int32_t k = 0; k < n; ++k) {
        Cplx v;
        principalLog(diagonal[2 * k], diagonal[2 * k + 1], &v.re, &v.im);
        put(f, n, k, k, v);
    }
    return true;
}

// The largest column sum of the entries above the diagonal of x.
double strictUpperColumnSum(const double* x, int32_t n) {
    double s = 0.0;
    for (int32_t j = 1; j < n; ++j) {
        double c = 0.0;
        for (int32_t i = 0; i < j; ++i) {
            const Cplx z = at(x, n, i, j);
            c += std::hypot(z.re, z.im);
        }
        s = std::max(s, c);
    }
    return s;
}

// The largest column sums of |Re F| and |Im F|.
void partColumnSums(const double* f, int32_t n, double* cRe, double* cIm) {
    *cRe = *cIm = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        double r = 0.0, m = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const Cplx z = at(f, n, i, j);
            r += std::fabs(z.re);
            m += std::fabs(z.im);
        }
        *cRe = std::max(*cRe, r);
        *cIm = std::max(*cIm, m);
    }
}

int32_t matrixFunctionBody(EngineContext* ctx, int32_t nargout, bool logarithm) {
    Mat A;
    int32_t outputs = 1;
    bool done = false;
    if (int32_t st = readSquareOutputs(ctx, nargout, 2, &A, &outputs, &done); st != kOk || done) return st;
    const int32_t n = A.rows;
    const int64_t nn = int64_t(n) * n;
    // The results (X complex at most, and e) replace A and end below the
    // workspace.
    WorkspacePlanner plan(ctx, workspaceStart(ctx, 1, 2 * nn + (outputs == 2 ? 1 : 0)));
    double* t = plan.complexes(nn);
    double* z = plan.complexes(nn);
    double* f = plan.complexes(nn);
    double* w = plan.complexes(n);
    plan.workspace(Routine::Zgees, n, n, 0);
    if (!plan.fits()) return kDataOverflow;
    splitToInterleavedColumn(A.re, A.im, n, n, t);
    const int32_t lwork = plan.lwork();
    int32_t info = 0, sdim = 0;
    int32_t st = runRoutine(ctx, Routine::Zgees, nn * n * 40, [&](const Routines& lib) {
        lib.zgees_("V", "N", nullptr, &n, t, &n, &sdim, w, z, &n, plan.work(), &lwork, plan.rwork(), plan.iwork(),
                   &info, 1, 1);
        return info;
    });
    if (st != kOk) return st;
    if (info > 0) return kNoConvergence;
    double delta2 = 0.0;
    bool singular = false;
    for (int32_t k = 0; k < n; ++k) singular = singular || (w[2 * k] == 0.0 && w[2 * k + 1] == 0.0);
    if (wellSeparated(t, n) || (logarithm && singular)) {
        // A zero eigenvalue has no logarithm: Parlett's recurrence carries the
        // -Inf of the diagonal into non-finite entries.
        if (!parlett(t, n, logarithm, f, &delta2)) return kHalted;
    } else {
        delta2 = diagonalDelta2(t, n);
        if (!logarithm) {
            if (!squareRootRecurrence(t, n, f)) return kHalted;
        } else {
            // Two columns of n complexes from ZGEES's workspace (at least 2n).
            if (!logarithmByScaling(t, n, f, plan.work())) return kHalted;
        }
    }
    // X = Z F into T's area, then F = X Z^H.
    static const double one[2] = {1.0, 0.0}, zero[2] = {0.0, 0.0};
    double* x = t;
    st = runRoutine(ctx, Routine::Zgemm, 8 * nn * n, [&](const Routines& lib) {
        lib.zgemm_("N", "N", &n, &n, &n, one, z, &n, f, &n, zero, x, &n, 1, 1);
        lib.zgemm_("N", "C", &n, &n, &n, one, x, &n, z, &n, zero, f, &n, 1, 1);
        return 0;
    });
    if (st != kOk) return st;
    // e = eps / delta * s, within [eps, 1]; a NaN (delta = 0, s = 0) stays.
    double e = kEps / std::sqrt(delta2) * strictUpperColumnSum(x, n);
    if (e < kEps) e = kEps;
    if (e > 1.0) e = 1.0;
    double cRe = 0.0, cIm = 0.0;
    partColumnSums(f, n, &cRe, &cIm);
    // Real when the imaginary parts are negligible, an all-zero one included.
    const bool real = cIm <= cRe * 10.0 * n * kEps;
    dropValues(ctx, 0, 1);
    if (outputs == 2 && (st = pushDouble(ctx, e)) != kOk) return st;
    Pushes out{ctx};
    Mat X;
    if ((st = out.push(n, n, !real, &X)) != kOk) return st;
    interleavedColumnToSplit(f, n, n, X.re, real ? nullptr : X.im);
    return kOk;
}

}  // namespace

int32_t lapackMatrixFunction(EngineContext* ctx, int32_t, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return matrixFunctionBody(ctx, nargout, data == kLapackLogm); });
}

}  // namespace kvx
