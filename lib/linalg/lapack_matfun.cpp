// logm and sqrtm: A = Z T Z^H from ZGEES, the scalar function on T's
// diagonal, Parlett's recurrence above it, and F = Z f(T) Z^H by ZGEMM.
#include "lib/linalg/lapack_matfun.h"

#include <algorithm>
#include <cmath>

#include "lib/linalg/lapack_args.h"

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
    if (!parlett(t, n, logarithm, f, &delta2)) return kHalted;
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
