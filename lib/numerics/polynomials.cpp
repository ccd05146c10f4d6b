// Polynomial kernels: products of root factors, characteristic polynomials
// and roots by companion matrices with iterative fallbacks.
#include "lib/numerics/polynomials.h"

#include <cmath>
#include <cstring>

#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/eigen.h"
#include "lib/linalg/poly_roots.h"
#include "lib/linalg/schur.h"

namespace kvx {
namespace {

using Idx = int64_t;

constexpr double kEps = 0x1p-52;
constexpr double kLaguerreTolerance = 1e-7;
constexpr int32_t kMaxAttempts = 30;
// Largest residual ratio (below) a root of the companion iteration may have:
// roots that are exact for a polynomial within rounding of the coefficients
// stay many orders below it, a root the iteration made up is near 1.
constexpr double kRootResidual = 1e-8;
constexpr double kInfinity = HUGE_VAL;

// (aRe + i aIm) / (bRe + i bIm), scaled by the larger part of b first.
void divideComplex(double aRe, double aIm, double bRe, double bIm, double* re, double* im) {
    const double s = std::fmax(std::fabs(bRe), std::fabs(bIm));
    const double br = bRe / s, bi = bIm / s, ar = aRe / s, ai = aIm / s;
    const double d = br * br + bi * bi;
    *re = (ar * br + ai * bi) / d;
    *im = (ai * br - ar * bi) / d;
}

// Moves trailing zero coefficients out as zero roots at the last free
// positions; returns the degree left.
int32_t stripZeroRoots(int32_t n, const double* coefRe, const double* coefIm, double* re, double* im) {
    while (n > 0 && coefRe[n] == 0.0 && (coefIm == nullptr || coefIm[n] == 0.0)) {
        re[n - 1] = 0.0;
        im[n - 1] = 0.0;
        --n;
    }
    return n;
}

// Row `to` += (mr + i mi) times row `from` of the n-by-n complex matrix.
void addScaledRow(double* re, double* im, int32_t n, int32_t to, int32_t from, double mr, double mi) {
    for (int32_t c = 0; c < n; ++c) {
        const Idx s = Idx(from) * n + c, d = Idx(to) * n + c;
        re[d] += mr * re[s] - mi * im[s];
        im[d] += mr * im[s] + mi * re[s];
    }
}

// Column `to` += (mr + i mi) times column `from`.
void addScaledColumn(double* re, double* im, int32_t n, int32_t to, int32_t from, double mr, double mi) {
    for (int32_t r = 0; r < n; ++r) {
        const Idx s = Idx(r) * n + from, d = Idx(r) * n + to;
        re[d] += mr * re[s] - mi * im[s];
        im[d] += mr * im[s] + mi * re[s];
    }
}

// |p(z)| over sum |c_k| |z|^(n-k): the relative size of the residual at z,
// about the rounding unit at a root that is exact for a polynomial within
// rounding of coef. Where that sum overflows, the reversed polynomial at
// 1/z gives the same ratio.
double residualRatio(int32_t n, const double* coef, double zRe, double zIm) {
    if (!std::isfinite(zRe) || !std::isfinite(zIm)) return kInfinity;  // never a root of finite coefficients
    double pRe = 0.0, pIm = 0.0, bound = 0.0;
    auto horner = [&](double wRe, double wIm, bool reversed) {
        const double w = std::sqrt(wRe * wRe + wIm * wIm);
        pRe = pIm = bound = 0.0;
        for (int32_t k = 0; k <= n; ++k) {
            const double c = coef[reversed ? n - k : k];
            const double t = pRe * wRe - pIm * wIm + c;
            pIm = pRe * wIm + pIm * wRe;
            pRe = t;
            bound = bound * w + std::fabs(c);
        }
    };
    horner(zRe, zIm, false);
    if (!std::isfinite(bound)) {
        double wRe = 0.0, wIm = 0.0;
        divideComplex(1.0, 0.0, zRe, zIm, &wRe, &wIm);
        horner(wRe, wIm, true);
    }
    if (bound == 0.0) return 0.0;
    pRe /= bound;
    pIm /= bound;
    const double ratio = std::sqrt(pRe * pRe + pIm * pIm);
    return std::isnan(ratio) ? kInfinity : ratio;
}

// Eigenvalue j (and j+1 for a 2-by-2 block) of the real Schur form t; the
// number of eigenvalues read.
int32_t schurEigenvalues(const double* t, int32_t n, int32_t j, double* re, double* im) {
    auto T = [t, n](int32_t r, int32_t c) { return t[Idx(r) * n + c]; };
    if (j + 1 == n || T(j + 1, j) == 0.0) {
        re[0] = T(j, j);
        im[0] = 0.0;
        return 1;
    }
    const double mean = 0.5 * (T(j, j) + T(j + 1, j + 1)), half = 0.5 * (T(j, j) - T(j + 1, j + 1));
    const double d = half * half + T(j, j + 1) * T(j + 1, j);
    const double s = std::sqrt(std::fabs(d));
    if (d >= 0.0) {  // a block the iteration left unsplit: two real values
        re[0] = mean + s;
        re[1] = mean - s;
        im[0] = im[1] = 0.0;
    } else {
        re[0] = re[1] = mean;
        im[0] = s;
        im[1] = -s;
    }
    return 2;
}

// Balances the companion matrix a by powers of 2 (row i divided by f,
// column i multiplied by it) until no row and column pair shrinks by 5 %.
// Unlike balanceMatrix it puts no cap on the factors: a polynomial whose
// coefficients span many orders needs factors of the size of its roots'
// products.
void balanceCompanion(int32_t n, double* a) {
    // Each sweep that changes something lowers the sum of the row and
    // column norms by 5 %; the cap only guards against non-finite input.
    bool changed = true;
    for (int32_t sweep = 0; changed && sweep < 2000; ++sweep) {
        if (kernelWork(2 * int64_t{n} * n)) return;
        changed = false;
        for (int32_t i = 0; i < n; ++i) {
            double c = 0.0, r = 0.0;
            for (int32_t k = 0; k < n; ++k)
                if (k != i) {
                    c += std::fabs(a[Idx(k) * n + i]);
                    r += std::fabs(a[Idx(i) * n + k]);
                }
            if (c == 0.0 || r == 0.0 || !std::isfinite(c + r)) continue;
            // Scaling column i by f and row i by 1/f turns c + r into
            // c f + r / f; c below tracks c f^2.
            const double sum = c + r;
            double f = 1.0;
            while (c < r / 2.0 && f < 0x1p400) c *= 4.0, f *= 2.0;
            while (c >= r * 2.0 && f > 0x1p-400) c /= 4.0, f /= 2.0;
            if ((c + r) / f >= 0.95 * sum) continue;
            for (int32_t k = 0; k < n; ++k) {
                a[Idx(k) * n + i] *= f;
                a[Idx(i) * n + k] /= f;
            }
            changed = true;
        }
    }
}

}  // namespace

void buildPolyFromRealRoots(int32_t n, const double* roots, double* coef) {
    coef[0] = 1.0;
    for (int32_t i = 1; i <= n; ++i) {
        const double r = roots[i - 1];
        coef[i] = 0.0;
        for (int32_t j = i; j >= 1; --j) coef[j] -= coef[j - 1] * r;
    }
}

bool buildPolyFromComplexRoots(const double* re, const double* im, int32_t n, double* coefRe, double* coefIm) {
    // Pairing test with a byte flag per root, kept in the coefficient buffer
    // (n bytes fit in its n+1 cells) before the product fills it.
    auto* taken = reinterpret_cast<unsigned char*>(coefRe);
    std::memset(taken, 0, static_cast<size_t>(n));
    bool paired = true;
    for (int32_t i = 0; i < n && paired; ++i) {
        if (taken[i] || im[i] == 0.0) continue;
        bool found = false;
        if (!std::isnan(im[i]) && !std::isnan(re[i]))
            for (int32_t j = i + 1; j < n && !found; ++j)
                if (!taken[j] && im[j] == -im[i] && re[j] == re[i]) {
                    taken[j] = 1;
                    found = true;
                }
        paired = found;
    }
    coefRe[0] = 1.0;
    coefIm[0] = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        const double rr = re[i - 1], ri = im[i - 1];
        coefRe[i] = 0.0;
        coefIm[i] = 0.0;
        for (int32_t j = i; j >= 1; --j) {
            const double pr = coefRe[j - 1], pi = coefIm[j - 1];
            coefRe[j] -= pr * rr - pi * ri;
            coefIm[j] -= pr * ri + pi * rr;
        }
    }
    return paired;
}

bool computeRealCharPoly(double* work, double* matrix, int32_t n, double* coef) {
    auto* pivots = reinterpret_cast<int32_t*>(work);
    double* wr = work + n;
    double* wi = wr + n;
    double* discardedIm = wi + n;
    reduceToHessenberg(n, matrix, pivots);
    const bool converged = computeHessenbergEigenvalues(wr, wi, kEps, n, matrix);
    buildPolyFromComplexRoots(wr, wi, n, coef, discardedIm);
    return converged;
}

bool computeComplexCharPoly(int32_t n, double* re, double* im, double* coefRe, double* coefIm, int32_t* perm,
                            double* work) {
    auto at = [n, perm](int32_t i, int32_t j) { return Idx(perm[i]) * n + perm[j]; };
    for (int32_t i = 0; i < n; ++i) perm[i] = i;
    for (int32_t k = 1; k < n; ++k) {
        int32_t best = k;
        double bestSize = -1.0;
        for (int32_t i = k; i < n; ++i) {
            const Idx e = at(i, k - 1);
            const double size = std::fabs(re[e]) + std::fabs(im[e]);
            if (size > bestSize) {
                bestSize = size;
                best = i;
            }
        }
        std::swap(perm[k], perm[best]);
        if (bestSize == 0.0) {
            // The reduction breaks down; the matrix so far is similar to the
            // original, so its eigenvalues give the polynomial.
            if (!computeComplexSchur(work, re, im, n, nullptr, nullptr)) return false;
            for (int32_t i = 0; i < n; ++i) {
                re[i] = re[Idx(i) * n + i];
                im[i] = im[Idx(i) * n + i];
            }
            buildPolyFromComplexRoots(re, im, n, coefRe, coefIm);
            return true;
        }
        const int32_t pk = perm[k];
        const Idx qe = at(k, k - 1);
        const double qr = re[qe], qi = im[qe];
        double ir = 0.0, ii = 0.0;
        divideComplex(1.0, 0.0, qr, qi, &ir, &ii);
        for (int32_t r = 0; r < n; ++r) {  // column perm[k] times q
            const Idx e = Idx(r) * n + pk;
            const double a = re[e], b = im[e];
            re[e] = a * qr - b * qi;
            im[e] = a * qi + b * qr;
        }
        for (int32_t c = 0; c < n; ++c) {  // row perm[k] times 1/q
            const Idx e = Idx(pk) * n + c;
            const double a = re[e], b = im[e];
            re[e] = a * ir - b * ii;
            im[e] = a * ii + b * ir;
        }
        for (int32_t i = k + 1; i < n; ++i) {
            const int32_t pi = perm[i];
            const Idx me = at(i, k - 1);
            const double mr = re[me], mi = im[me];
            if (mr == 0.0 && mi == 0.0) continue;
            addScaledRow(re, im, n, pi, pk, -mr, -mi);
            addScaledColumn(re, im, n, pk, pi, mr, mi);
        }
    }
    for (int32_t i = n - 2; i >= 0; --i)
        for (int32_t j = i + 1; j < n; ++j) {
            const Idx me = at(i + 1, j);
            const double mr = re[me], mi = im[me];
            if (mr == 0.0 && mi == 0.0) continue;
            const int32_t ci = perm[i], cj = perm[j];
            addScaledColumn(re, im, n, cj, ci, -mr, -mi);
            addScaledRow(re, im, n, ci, cj, mr, mi);
        }
    coefRe[0] = 1.0;
    coefIm[0] = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        const Idx e = at(0, k);
        coefRe[k + 1] = -re[e];
        coefIm[k + 1] = -im[e];
    }
    return true;
}

bool computeRealPolyRoots(int32_t n, const double* coef, double* re, double* im, double* work) {
    n = stripZeroRoots(n, coef, nullptr, re, im);
    if (n == 0) return false;
    if (n == 1) {
        re[0] = -coef[1] / coef[0];
        im[0] = 0.0;
        return false;
    }
    double* a = work;
    auto* pivots = reinterpret_cast<int32_t*>(work + Idx(n) * n);
    auto buildCompanion = [&] {
        for (int32_t i = 0; i < n; ++i) {  // row by row: fresh pages cost time too
            std::memset(a + Idx(i) * n, 0, sizeof(double) * size_t(n));
            if (kernelWork(n)) return false;
        }
        for (int32_t k = 1; k <= n; ++k) a[k - 1] = -coef[k] / coef[0];
        for (int32_t i = 1; i < n; ++i) a[Idx(i) * n + i - 1] = 1.0;
        return true;
    };
    if (!buildCompanion()) return false;
    reduceToHessenberg(n, a, pivots);
    const bool converged = computeHessenbergEigenvalues(re, im, kEps, n, a);
    if (kernelWork(0)) return false;  // stopped on a cancel request, not unconverged
    // The iteration's deflation test can take a subdiagonal element for
    // negligible next to the norm of a companion matrix whose coefficients
    // span many orders (poly(1:19)), and report roots that are none. Each
    // root is checked against the polynomial; when one fails, the real
    // Schur form of the balanced companion matrix, whose test is relative
    // to the neighbouring diagonal elements, gives the roots instead.
    bool finite = true;
    for (int32_t k = 0; k <= n; ++k) finite = finite && std::isfinite(coef[k]);
    double worst = 0.0;
    if (converged && finite)
        for (int32_t i = 0; i < n; ++i) worst = std::fmax(worst, residualRatio(n, coef, re[i], im[i]));
    if (!converged || (finite && !(worst <= kRootResidual))) {
        if (!buildCompanion()) return false;
        balanceCompanion(n, a);
        bool schur = computeRealSchur(work + Idx(n) * n, n, a, nullptr, nullptr);
        if (kernelWork(0)) return false;
        double schurWorst = 0.0;
        double pair[2][2];
        for (int32_t j = 0; schur && j < n;) {
            const int32_t count = schurEigenvalues(a, n, j, pair[0], pair[1]);
            for (int32_t i = 0; i < count; ++i)
                schurWorst = std::fmax(schurWorst, residualRatio(n, coef, pair[0][i], pair[1][i]));
            j += count;
        }
        if (schur && (!converged || schurWorst < worst)) {
            for (int32_t j = 0; j < n;) j += schurEigenvalues(a, n, j, re + j, im + j);
            worst = schurWorst;
        } else if (!converged && !schur) {
            std::memcpy(work, coef, sizeof(double) * size_t(n + 1));
            return computePolyRootsByQuadratics(n, work, re, im);
        }
        // Roots of very different sizes can defeat both iterations; the
        // Laguerre deflation then serves when its roots fit better.
        if (finite && !(worst <= kRootResidual) && Idx(n) * n + n >= 3 * Idx(n) + 1) {
            double* c = work;
            double* lagRe = c + n + 1;
            double* lagIm = lagRe + n;
            std::memcpy(c, coef, sizeof(double) * size_t(n + 1));
            computePolyRootsByQuadratics(n, c, lagRe, lagIm);
            if (kernelWork(0)) return false;
            double lagWorst = 0.0;
            for (int32_t i = 0; i < n; ++i) lagWorst = std::fmax(lagWorst, residualRatio(n, coef, lagRe[i], lagIm[i]));
            if (lagWorst < worst) {
                std::memcpy(re, lagRe, sizeof(double) * size_t(n));
                std::memcpy(im, lagIm, sizeof(double) * size_t(n));
            }
        }
    }
    bool complex = false;
    for (int32_t i = 0; i < n; ++i) complex = complex || im[i] != 0.0;  // NaN compares unequal
    return complex;
}

void computeComplexPolyRoots(int32_t n, const double* coefRe, const double* coefIm, double* re, double* im,
                             double* work) {
    n = stripZeroRoots(n, coefRe, coefIm, re, im);
    if (n == 0) return;
    if (n == 1) {
        divideComplex(-coefRe[1], -coefIm[1], coefRe[0], coefIm[0], &re[0], &im[0]);
        return;
    }
    const Idx nn = Idx(n) * n;
    double* aRe = work;
    double* aIm = work + nn;
    for (int32_t i = 0; i < 2 * n; ++i) {
        std::memset(work + Idx(i) * n, 0, sizeof(double) * size_t(n));
        if (kernelWork(n)) return;
    }
    for (int32_t k = 1; k <= n; ++k)
        divideComplex(-coefRe[k], -coefIm[k], coefRe[0], coefIm[0], &aRe[k - 1], &aIm[k - 1]);
    for (int32_t i = 1; i < n; ++i) aRe[Idx(i) * n + i - 1] = 1.0;
    if (computeComplexSchur(work + 2 * nn, aRe, aIm, n, nullptr, nullptr)) {
        for (int32_t i = 0; i < n; ++i) {
            re[i] = aRe[Idx(i) * n + i];
            im[i] = aIm[Idx(i) * n + i];
        }
        return;
    }
    std::memcpy(work, coefRe, sizeof(double) * size_t(n + 1));
    std::memcpy(work + n + 1, coefIm, sizeof(double) * size_t(n + 1));
    computeComplexPolyRootsByIteration(n, work, work + n + 1, re, im);
}

bool computePolyRootsByQuadratics(int32_t n, double* coef, double* re, double* im) {
    const double lead = coef[0];
    for (int32_t k = 0; k <= n; ++k) coef[k] /= lead;
    n = stripZeroRoots(n, coef, nullptr, re, im);
    bool complex = false;
    while (n >= 3) {
        double u = 1.0, v = -1.0;
        int32_t failures = 0;
        while (true) {
            if (kernelWork(1024 * int64_t{n})) return complex;  // one attempt: up to 200 evaluations
            double xu = u, xv = v;
            if (findQuadraticFactor(&xu, coef, n, &xv, kLaguerreTolerance) && !std::isnan(xu) && !std::isnan(xv)) {
                u = xu;
                v = xv;
                break;
            }
            ++failures;
            u = double(failures);
            v = -1.0;
            if (failures >= kMaxAttempts) break;  // the start value is taken as a real root
        }
        if (v >= 0.0) {
            re[n - 1] = u;
            im[n - 1] = v;
            re[n - 2] = u;
            im[n - 2] = -v;
            const double p = -2.0 * u, q = u * u + v * v;
            // Divide by x^2 + p x + q (the leading coefficient is 1).
            coef[1] -= p * coef[0];
            for (int32_t k = 2; k <= n - 2; ++k) coef[k] -= p * coef[k - 1] + q * coef[k - 2];
            n -= 2;
            complex = true;
        } else {
            re[n - 1] = u;
            im[n - 1] = 0.0;
            for (int32_t k = 1; k <= n - 1; ++k) coef[k] += u * coef[k - 1];
            n -= 1;
        }
    }
    if (n == 2) {
        const double a = coef[0], b = coef[1], c = coef[2];
        const double d = b * b - 4.0 * a * c;
        im[0] = im[1] = 0.0;
        if (d >= 0.0) {
            const double s = std::sqrt(d);
            re[0] = (s - b) / (2.0 * a);
            re[1] = (-s - b) / (2.0 * a);
        } else {
            re[0] = re[1] = -b / (2.0 * a);
            const double m = std::sqrt(-d);
            if (!(m < kLaguerreTolerance)) {
                im[0] = m / (2.0 * a);
                im[1] = -m / (2.0 * a);
                complex = true;
            }
        }
    } else if (n == 1) {
        re[0] = -coef[1] / coef[0];
        im[0] = 0.0;
    }
    return complex;
}

void computeComplexPolyRootsByIteration(int32_t n, double* coefRe, double* coefIm, double* re, double* im) {
    bool negligible = true;
    for (int32_t k = 0; k <= n && negligible; ++k) negligible = coefRe[k] + coefIm[k] == coefRe[k];
    if (negligible) {
        computePolyRootsByQuadratics(n, coefRe, re, im);
        return;
    }
    n = stripZeroRoots(n, coefRe, coefIm, re, im);
    while (n > 1) {
        double xr = 1.0, xi = -1.0;
        for (int32_t attempt = 1;; ++attempt) {
            if (kernelWork(1024 * int64_t{n})) return;
            double zr = xr, zi = xi;
            const bool converged = findComplexPolynomialRoot(coefRe, coefIm, n, &zr, &zi, kLaguerreTolerance);
            if (converged && ((!std::isnan(zr) && !std::isnan(zi)) || attempt > 10)) {
                xr = zr;
                xi = zi;
                break;
            }
            if (attempt >= kMaxAttempts) break;  // the start value is taken as the root
            xr = double(attempt);
            xi = -1.0;
        }
        re[n - 1] = xr;
        im[n - 1] = xi;
        for (int32_t k = 1; k <= n - 1; ++k) {  // divide by (x - root)
            const double pr = coefRe[k - 1], pi = coefIm[k - 1];
            coefRe[k] += xr * pr - xi * pi;
            coefIm[k] += xr * pi + xi * pr;
        }
        --n;
    }
    if (n == 1) divideComplex(-coefRe[1], -coefIm[1], coefRe[0], coefIm[0], &re[0], &im[0]);
}

}  // namespace kvx
