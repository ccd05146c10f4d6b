/*
 * Evaluates transfer functions and state-space models at one complex point, and derives default
 * frequency ranges and time horizons from a model's poles. The evaluations share horner and
 * solveResolvent. The defaults get their poles from polyRoots or stateEigenvalues, then pass them
 * to rangeFromPoles and adjustScale, or to horizonFromPoles. Every routine works in caller scratch
 * whose layout the helpers carve up in order.
 */
#include "lib/control/lti_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "lib/linalg/dense_solve.h"
#include "lib/linalg/eigen.h"
#include "lib/linalg/svd.h"
#include "lib/numerics/polynomials.h"

namespace kvx {

namespace {

// Complex Horner's scheme with real coefficients. Example: c = [1, 0, 1] at s = i gives r = 0, i =
// 0, the root of s² + 1.
void horner(const double* c, int32_t degree, double sRe, double sIm, double* re, double* im) {
    double r = c[0], i = 0;
    for (int32_t k = 1; k <= degree; ++k) {
        const double nr = r * sRe - i * sIm + c[k];
        i = r * sIm + i * sRe;
        r = nr;
    }
    *re = r;
    *im = i;
}

// X = C (sI - A)^-1 for the first p rows of C, complex p-by-n in x (real
// block, then imaginary block); m is scratch of 2n² cells, perm of n.
void solveResolvent(const double* a, const double* c, int32_t n, int32_t p, double sRe, double sIm, double* m,
                    double* x, int32_t* perm) {
    // M = sI - A is stored as a real block then an imaginary block; only the diagonal carries sIm.
    const int64_t nn = int64_t{n} * n;
    for (int64_t k = 0; k < nn; ++k) {
        m[k] = -a[k];
        m[nn + k] = 0;
    }
    for (int32_t k = 0; k < n; ++k) {
        m[int64_t{k} * n + k] += sRe;
        m[nn + int64_t{k} * n + k] = sIm;
    }
    const int64_t pn = int64_t{p} * n;
    // x is seeded with C, with a zero imaginary block, before the solve.
    std::memcpy(x, c, sizeof(double) * pn);
    std::fill(x + pn, x + 2 * pn, 0.0);
    solveRightDivisionComplex(x, m, n, p, perm);
}

// Roots of a copy of poly into re/im (work: 3 degree + 1 cells).
void polyRoots(int32_t degree, const double* poly, double* work, double** re, double** im) {
    // The copy takes degree + 1 cells and the roots the next 2 degree cells, 3 degree + 1 in all.
    std::memcpy(work, poly, sizeof(double) * (degree + 1));
    *re = work + degree + 1;
    *im = *re + degree;
    computePolyRootsByQuadratics(degree, work, *re, *im);
}

// Eigenvalues of a copy of A (work: n² + 3n cells); false when the
// iteration fails.
bool stateEigenvalues(int32_t n, const double* a, double* work, double** re, double** im) {
    const int64_t nn = int64_t{n} * n;
    std::memcpy(work, a, sizeof(double) * nn);
    *re = work + nn;
    *im = *re + n;
    // The n-entry int32 permutation sits in the n double cells after the imaginary parts, inside
    // the n² + 3n cells.
    auto* perm = reinterpret_cast<int32_t*>(*im + n);
    reduceToHessenberg(n, work, perm);
    return computeHessenbergEigenvalues(*re, *im, std::ldexp(1.0, -52), n, work);
}

// Works on squared magnitudes. Poles -1 and -100 give [0.1, 1000]. All poles at 0 give [0, 10].
// More than 6 poles with a largest magnitude above 1e6 give [0, 1e6]. A single pole at 0 among
// others makes wMin 0.
void rangeFromPoles(int32_t count, const double* re, const double* im, double* wMin, double* wMax) {
    double q = 1e30, big = 0;
    for (int32_t k = 0; k < count; ++k) {
        const double m2 = re[k] * re[k] + im[k] * im[k];
        q = std::min(q, m2);
        big = std::max(big, m2);
    }
    if (big == 0) {
        *wMax = 10;
        *wMin = 0;
    } else if (count > 6 && big > 1e12) {
        *wMax = 1e6;
        *wMin = 0;
    } else {
        *wMin = std::sqrt(q) / 10;
        *wMax = std::sqrt(big) * 10;
    }
}

// On a log axis the range is cut to four decades below wMax; a wMin of 0 gives an infinite ratio,
// so wMin becomes wMax/10000. On a linear axis, a ratio above 10 starts the range at 0.
void adjustScale(bool logScale, double* wMin, double* wMax) {
    const double ratio = std::fabs(*wMax / *wMin);
    if (logScale) {
        if (ratio > 10000) *wMin = *wMax / 10000;
    } else if (ratio > 10) {
        *wMin = 0;
    }
}

// Sum of 10/|p| over the poles; Ts > 0 maps each discrete pole z to
// ln(z)/Ts first. Poles that add nothing leave the default of 10.
double horizonFromPoles(int32_t count, const double* re, const double* im, double ts, bool discrete) {
    double sum = 0;
    for (int32_t k = 0; k < count; ++k) {
        double m2 = re[k] * re[k] + im[k] * im[k];
        if (discrete) {
            // Discrete example: z = 0.5 with ts = 0.1 gives |ln z|/ts ≈ 6.93, which adds ≈ 1.44.
            const double lnr = 0.5 * std::log(m2), arg = std::atan2(im[k], re[k]);
            m2 = (lnr * lnr + arg * arg) / (ts * ts);
        }
        // Poles with a squared magnitude of at most 1e-12 are skipped, so poles at s = 0 or z = 1
        // add nothing.
        if (m2 > 1e-12) sum += 10 / std::sqrt(m2);
    }
    // A sum that is 0 or NaN falls back to 10.
    if (!(sum > 0)) return 10;
    return std::min(sum, 1e6);
}

void horizonFromPolynomial(int32_t degree, const double* poly, double* work, double* horizon, double ts,
                           bool discrete) {
    // A constant polynomial has no poles.
    if (degree < 1) {
        *horizon = 10;
        return;
    }
    double *re = nullptr, *im = nullptr;
    polyRoots(degree, poly, work, &re, &im);
    *horizon = horizonFromPoles(degree, re, im, ts, discrete);
}

void horizonFromStateMatrix(int32_t n, const double* a, double* work, double* horizon, double ts, bool discrete) {
    *horizon = 10;
    if (n < 1) return;
    double *re = nullptr, *im = nullptr;
    // A failed eigenvalue iteration keeps the default of 10.
    if (!stateEigenvalues(n, a, work, &re, &im)) return;
    *horizon = horizonFromPoles(n, re, im, ts, discrete);
}

}  // namespace

// Example: phi = 7 with reference 0 steps once to 7 - 2π ≈ 0.717.
double unwrapPhase(double phi, double reference) {
    if (std::isnan(phi) || std::isnan(reference)) return phi;
    for (int32_t k = 0; k < 20 && phi > reference + std::numbers::pi; ++k) phi -= 2 * std::numbers::pi;
    for (int32_t k = 0; k < 20 && phi < reference - std::numbers::pi; ++k) phi += 2 * std::numbers::pi;
    return phi;
}

void evaluateTransferFunction(const double* num, int32_t numDegree, const double* den, int32_t denDegree,
                              double sRe, double sIm, double* re, double* im) {
    double nr = 0, ni = 0, g = 0, h = 0;
    horner(num, numDegree, sRe, sIm, &nr, &ni);
    horner(den, denDegree, sRe, sIm, &g, &h);
    // Scaled division by the larger component of den(s) avoids overflow in g² + h².
    if (std::fabs(h) < std::fabs(g)) {
        const double r = h / g, t = 1 / (g + h * r);
        *re = t * (nr + ni * r);
        *im = t * (ni - nr * r);
    } else if (h != 0) {
        const double r = g / h, t = 1 / (h + g * r);
        *re = t * (ni + nr * r);
        *im = t * (ni * r - nr);
    } else if (ni != 0) {
        *re = *im = std::nan("");
    } else {
        *re = nr / g;  // g is 0: an infinity of nr's sign, NaN for 0/0
        *im = 0;
    }
}

int64_t stateSpaceSingularValuesWorkCells(int32_t n, int32_t m, int32_t p) {
    // The first 2g cells hold M and are later reused for G, so they take the larger of n² and pm.
    // Then come X (2pn), perm (n) and the SVD scratch.
    const int64_t g = std::max(int64_t{n} * n, int64_t{p} * m);
    return 2 * g + 2 * int64_t{p} * n + n + svdComplexWorkCells(p, m);
}

void evaluateStateSpaceOutputs(const double* a, const double* b, const double* c, const double* d, int32_t n,
                               int32_t p, double sRe, double sIm, double* re, double* im, double* work) {
    double* m = work;
    double* x = m + 2 * int64_t{n} * n;
    const int64_t pn = int64_t{p} * n;
    auto* perm = reinterpret_cast<int32_t*>(x + 2 * pn);
    solveResolvent(a, c, n, p, sRe, sIm, m, x, perm);
    for (int32_t j = 0; j < p; ++j) {
        // B is a single column here and D one value per output.
        double r = d ? d[j] : 0.0, i = 0;
        for (int32_t k = 0; k < n; ++k) {
            r += x[int64_t{j} * n + k] * b[k];
            i += x[pn + int64_t{j} * n + k] * b[k];
        }
        re[j] = r;
        im[j] = i;
    }
}

void evaluateStateSpaceSingularValues(const double* a, const double* b, const double* c, const double* d, int32_t n,
                                      int32_t m, int32_t p, double sRe, double sIm, double* sv, double* work) {
    const int64_t gCells = std::max(int64_t{n} * n, int64_t{p} * m);
    double* mat = work;
    double* x = mat + 2 * gCells;
    const int64_t pn = int64_t{p} * n;
    auto* perm = reinterpret_cast<int32_t*>(x + 2 * pn);
    solveResolvent(a, c, n, p, sRe, sIm, mat, x, perm);
    // G = D + X B, complex p-by-m, in the matrix's cells.
    const int64_t pm = int64_t{p} * m;
    double* gRe = mat;
    double* gIm = mat + pm;
    for (int32_t j = 0; j < p; ++j) {
        for (int32_t k = 0; k < m; ++k) {
            double r = d ? d[int64_t{j} * m + k] : 0.0, i = 0;
            for (int32_t l = 0; l < n; ++l) {
                const double bl = b[int64_t{l} * m + k];
                r += x[int64_t{j} * n + l] * bl;
                i += x[pn + int64_t{j} * n + l] * bl;
            }
            gRe[int64_t{j} * m + k] = r;
            gIm[int64_t{j} * m + k] = i;
        }
    }
    // The SVD scratch starts after perm's n cells.
    computeSvdComplex(gRe, gIm, p, m, sv, x + 2 * pn + n);
}

void defaultFrequencyRangeFromPolynomial(int32_t degree, const double* poly, bool logScale, double* work,
                                         double* wMin, double* wMax) {
    *wMin = 1;
    *wMax = 10;
    // A constant denominator keeps [1, 10], which adjustScale leaves as it is on either axis.
    if (degree > 0) {
        double *re = nullptr, *im = nullptr;
        polyRoots(degree, poly, work, &re, &im);
        rangeFromPoles(degree, re, im, wMin, wMax);
    }
    adjustScale(logScale, wMin, wMax);
}

void defaultFrequencyRangeFromStateMatrix(int32_t n, const double* a, bool logScale, double* work, double* wMin,
                                          double* wMax) {
    *wMin = 1;
    *wMax = 10;
    if (n >= 1) {
        double *re = nullptr, *im = nullptr;
        // A failed eigenvalue iteration returns [1, 10] without adjusting it.
        if (!stateEigenvalues(n, a, work, &re, &im)) return;
        rangeFromPoles(n, re, im, wMin, wMax);
    }
    adjustScale(logScale, wMin, wMax);
}

void defaultTimeHorizonFromPolynomial(int32_t degree, const double* poly, double* work, double* horizon) {
    // The continuous forms pass ts = 1, which horizonFromPoles then ignores.
    horizonFromPolynomial(degree, poly, work, horizon, 1, false);
}

void defaultTimeHorizonFromPolynomialDiscrete(int32_t degree, const double* poly, double* work, double* horizon,
                                              double ts) {
    horizonFromPolynomial(degree, poly, work, horizon, ts, true);
}

void defaultTimeHorizonFromStateMatrix(int32_t n, const double* a, double* work, double* horizon) {
    horizonFromStateMatrix(n, a, work, horizon, 1, false);
}

void defaultTimeHorizonFromStateMatrixDiscrete(int32_t n, const double* a, double* work, double* horizon, double ts) {
    horizonFromStateMatrix(n, a, work, horizon, ts, true);
}

}  // namespace kvx
