#include "lib/control/discretize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "lib/control/conversions.h"
#include "lib/linalg/dense_solve.h"
#include "lib/linalg/matrix_functions.h"
#include "lib/linalg/schur.h"
#include "lib/numerics/polynomials.h"

namespace kvx {

namespace {

// p (n+1 cells, right-aligned) times (beta z + gamma), in place.
void multiplyLinear(double* p, int32_t n, double beta, double gamma) {
    for (int32_t i = 0; i < n; ++i) p[i] = beta * p[i + 1] + gamma * p[i];
    p[n] = gamma * p[n];
}

double evaluateReal(const double* p, int32_t degree, double x) {
    double v = 0;
    for (int32_t i = 0; i <= degree; ++i) v = v * x + p[i];
    return v;
}

// True when a root of poly lies within sqrt(eps) of the real point w.
bool rootNear(const double* poly, int32_t degree, double w, double* work) {
    int32_t first = 0;
    while (first < degree && poly[first] == 0) ++first;
    const int32_t d = degree - first;
    if (d < 1 || poly[first] == 0) return false;
    double* re = work;
    double* im = re + d;
    computeRealPolyRoots(d, poly + first, re, im, im + d);
    for (int32_t i = 0; i < d; ++i)
        if (std::hypot(re[i] - w, im[i]) < 1.4901161193847656e-08) return true;
    return false;
}

int32_t getRealMatrix(EngineContext* ctx, int32_t depth, int32_t* rows, int32_t* cols, double** re) {
    double* im = nullptr;
    const int32_t status = getMatrix(ctx, depth, rows, cols, re, &im);
    if (status != kOk) return status;
    return im != nullptr ? kWrongType : kOk;
}

int32_t outputCount(int32_t nargout) {
    if (nargout < 1) return 1;
    return nargout > 4 ? 4 : nargout;
}

int32_t reserveCells(EngineContext* ctx, int64_t cells, double** work) {
    if (cells > 0x3FFFFFFF) return kDataOverflow;
    void* scratch = nullptr;
    if (reserveScratch(ctx, static_cast<int32_t>(cells < 1 ? 1 : cells), &scratch) != kOk) return kDataOverflow;
    *work = static_cast<double*>(scratch);
    return kOk;
}

// Reads and drops the method string (4 or 6 inputs); '\0' when empty.
int32_t popMethod(EngineContext* ctx, int32_t nargin, const char* known, char* method) {
    *method = '\0';
    if (nargin != 4 && nargin != 6) return kOk;
    char* text = nullptr;
    int32_t length = 0;
    if (getNarrowString(ctx, 0, &text, &length) != kOk) return kWrongType;
    if (length > 0) {
        if (std::strchr(known, text[0]) == nullptr || text[0] == '\0') return kUnknownOpt;
        *method = text[0];
    }
    popValue(ctx);
    return kOk;
}

// The transfer-function shapes: den r-by-(n+1), num r-by-(k+1), k <= n.
struct TfShape {
    int32_t r = 0, n = 0, k = 0;
    double* num = nullptr;
    double* den = nullptr;
};

int32_t readTransferFunction(EngineContext* ctx, TfShape* tf) {
    int32_t denRows = 0, denCols = 0, numRows = 0, numCols = 0;
    int32_t status = getRealMatrix(ctx, 0, &denRows, &denCols, &tf->den);
    if (status == kOk) status = getRealMatrix(ctx, 1, &numRows, &numCols, &tf->num);
    if (status != kOk) return status;
    if (numRows != denRows || (denRows > 0 && denCols < 1)) return kIncompSize;
    tf->r = denRows;
    tf->n = denCols - 1;
    tf->k = numCols - 1;
    return kOk;
}

// Leading zeros of a coefficient row of degree `degree` (at most degree:
// the last coefficient stays).
int32_t leadingZeros(const double* p, int32_t degree) {
    int32_t first = 0;
    while (first < degree && p[first] == 0) ++first;
    return first;
}

// The state-space shapes after C and D are exchanged: A, B, D, C on top.
struct SsShape {
    int32_t n = 0, m = 0, p = 0;
    double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

int32_t readStateSpace(EngineContext* ctx, SsShape* ss) {
    int32_t status = rotateValues(ctx, 2, 1);
    if (status != kOk) return status;
    int32_t aRows = 0, aCols = 0, bRows = 0, bCols = 0, cRows = 0, cCols = 0, dRows = 0, dCols = 0;
    if ((status = getRealMatrix(ctx, 3, &aRows, &aCols, &ss->a)) != kOk ||
        (status = getRealMatrix(ctx, 2, &bRows, &bCols, &ss->b)) != kOk ||
        (status = getRealMatrix(ctx, 1, &dRows, &dCols, &ss->d)) != kOk ||
        (status = getRealMatrix(ctx, 0, &cRows, &cCols, &ss->c)) != kOk)
        return status;
    if (aRows != aCols) return kIncompSize;
    ss->n = aRows;
    ss->p = dRows;
    ss->m = dCols;
    const bool noStates = ss->n == 0;
    if (!(bRows == ss->n && bCols == ss->m) && !(noStates && int64_t{bRows} * bCols == 0)) return kIncompSize;
    if (!(cRows == ss->p && cCols == ss->n) && !(noStates && int64_t{cRows} * cCols == 0)) return kIncompSize;
    return kOk;
}

// E = exp(M) of order s (s = n + m or n + 2m) with the top rows of M
// [Ts A, Ts B, 0] and, for s = n + 2m, the identity in rows n .. n+m-1 of
// the last m columns (the hold's ramp); E lies at work + s^2.
// work: 4 s^2 + s cells.
const double* holdExponential(const double* a, const double* b, double ts, int32_t n, int32_t m, int32_t s,
                              double* work) {
    const int64_t ss = int64_t{s} * s;
    double* f = work;
    double* e = f + ss;
    for (int64_t i = 0; i < ss; ++i) f[i] = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) f[int64_t{i} * s + j] = ts * a[int64_t{i} * n + j];
        for (int32_t j = 0; j < m; ++j) f[int64_t{i} * s + n + j] = ts * b[int64_t{i} * m + j];
    }
    if (s == n + 2 * m)
        for (int32_t i = 0; i < m; ++i) f[int64_t{n + i} * s + n + m + i] = 1;
    computeExpmReal(s, f, e, e + ss);
    return e;
}

// X = (I + f A)^-1 into x; work: n^2 + n cells.
void invertShifted(const double* a, int32_t n, double f, double* x, double* work) {
    const int64_t nn = int64_t{n} * n;
    for (int64_t i = 0; i < nn; ++i) {
        work[i] = f * a[i];
        x[i] = 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        work[int64_t{i} * n + i] += 1;
        x[int64_t{i} * n + i] = 1;
    }
    solveLinearSystemReal(n, work, x, n, reinterpret_cast<int32_t*>(work + nn), 0);
}

// out (rows-by-cols) = f x (rows-by-inner) y (inner-by-cols).
void multiply(const double* x, const double* y, int32_t rows, int32_t inner, int32_t cols, double f, double* out) {
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            double s = 0;
            for (int32_t l = 0; l < inner; ++l) s += x[int64_t{i} * inner + l] * y[int64_t{l} * cols + j];
            out[int64_t{i} * cols + j] = f * s;
        }
}

// Balances the leading n-by-n block of the s-by-s matrix f in place (a
// diagonal similarity by powers of 2: column i times scale[i], row i
// divided by it). A block whose balancing would not move a scale beyond
// [1/16, 16] is left as it is (scale all 1): a well-scaled model keeps
// its arithmetic.
// copy: n^2 cells. True when the block was balanced.
bool balanceHoldBlock(double* f, int32_t s, int32_t n, double* scale, double* copy) {
    for (int32_t i = 0; i < n; ++i) scale[i] = 1;
    if (n < 2) return false;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) copy[int64_t{i} * n + j] = f[int64_t{i} * s + j];
    balanceMatrix(n, copy, nullptr, scale);
    bool needed = false;
    for (int32_t i = 0; i < n; ++i) needed = needed || scale[i] > 16 || scale[i] < 1.0 / 16;
    if (!needed) {
        for (int32_t i = 0; i < n; ++i) scale[i] = 1;
        return false;
    }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) f[int64_t{i} * s + j] = copy[int64_t{i} * n + j];
    return true;
}

// Holds the gain at z = 1 of a model without a pole at 0 exactly: the
// numerator (count coefficients, aligned on the last) gets sum(num) =
// g0 sum(den), the difference spread over its coefficients in proportion
// to their sizes. A badly scaled model computes its numerator as a small
// difference, so the sum of its coefficients may lose digits the
// coefficients themselves keep.
void holdDcGain(double g0, const double* denOut, int32_t n, double* numOut, int32_t count) {
    double target = 0, sum = 0, size = 0;
    for (int32_t i = 0; i <= n; ++i) target += g0 * denOut[i];
    for (int32_t i = 0; i < count; ++i) {
        sum += numOut[i];
        size += std::fabs(numOut[i]);
    }
    const double delta = target - sum;
    if (!(size > 0) || !std::isfinite(delta)) return;
    for (int32_t i = 0; i < count; ++i) numOut[i] += delta * (std::fabs(numOut[i]) / size);
}

// The power of 2 mu that brings the rank-one update mu f c g^T to the
// size of phi (infinity norms); 1 when they already lie within a factor 16.
double updateScale(const double* phi, int32_t n, const double* c, const double* g, double f = 1) {
    double cMax = 0, gSum = 0;
    for (int32_t i = 0; i < n; ++i) {
        cMax = std::max(cMax, std::fabs(c[i]));
        gSum += std::fabs(g[i]);
    }
    const double update = cMax * std::fabs(f) * gSum;
    const double size = std::max(normInfReal(phi, n), 1.0);
    if (!(update > 0) || !std::isfinite(update)) return 1;
    const double ratio = size / update;
    if (ratio <= 16 && ratio >= 1.0 / 16) return 1;
    return std::ldexp(1.0, static_cast<int>(std::lround(std::log2(ratio))));
}

}  // namespace

void substituteBilinear(const double* num, int32_t k, const double* den, int32_t n, double* numOut, double* denOut,
                        double* work, double b, double c, double d, double e) {
    double* power = work;  // (d z + e)^(m+1), right-aligned
    for (int32_t i = 0; i <= n; ++i) power[i] = 0;
    power[n] = 1;
    if (denOut != nullptr) {
        for (int32_t i = 0; i < n; ++i) denOut[i] = 0;
        denOut[n] = den[0];
    }
    if (numOut != nullptr) {
        for (int32_t i = 0; i < n; ++i) numOut[i] = 0;
        numOut[n] = k == n ? num[0] : 0;
    }
    int32_t next = k == n ? 1 : 0;
    for (int32_t m = 0; m < n; ++m) {
        multiplyLinear(power, n, d, e);
        if (denOut != nullptr) {
            multiplyLinear(denOut, n, b, c);
            for (int32_t i = 0; i <= n; ++i) denOut[i] += den[m + 1] * power[i];
        }
        if (numOut != nullptr) {
            multiplyLinear(numOut, n, b, c);
            if (m >= n - k - 1) {
                const double coefficient = num[next++];
                for (int32_t i = 0; i <= n; ++i) numOut[i] += coefficient * power[i];
            }
        }
    }
    if (denOut != nullptr) {
        const double g = 1 / denOut[0];
        if (numOut != nullptr)
            for (int32_t i = 0; i <= n; ++i) numOut[i] *= g;
        for (int32_t i = 1; i <= n; ++i) denOut[i] *= g;
        denOut[0] = 1;
    }
}

int32_t tfZohWorkCells(int32_t n) { return 4 * (n + 1) * (n + 1) + 2 * n + 1; }

bool discretizeTfZoh(const double* num, int32_t k, double* numOut, double* denOut, double* work, double ts,
                     int32_t n, const double* den) {
    const int32_t s = n + 1;
    const int64_t ss = int64_t{s} * s;
    double* f = work;
    double* e = f + ss;
    double* expmWork = e + ss;
    double* scale = expmWork + 2 * ss + s;
    // F = [Ts A^T, 0; Ts B^T, 0] of the controller form (A^T's first
    // column -den[1..n]/den[0], ones above the diagonal, B = e1), its
    // leading block balanced: F becomes P^-1 F P with P = diag(S, 1), so
    // that E = exp(F) holds S^-1 Phi^T S and Gamma^T S. A model whose
    // coefficients span many decades (fast poles, or poles far from 1)
    // keeps its digits through the exponential and the eigenvalues.
    for (int64_t i = 0; i < ss; ++i) f[i] = 0;
    for (int32_t i = 0; i < n; ++i) f[int64_t{i} * s] = -ts * den[i + 1] / den[0];
    for (int32_t i = 0; i + 1 < n; ++i) f[int64_t{i} * s + i + 1] = ts;
    const bool balanced = balanceHoldBlock(f, s, n, scale, e);
    f[int64_t{n} * s] = n > 0 ? ts * scale[0] : ts;
    computeExpmReal(s, f, e, expmWork);
    const double* g = e + int64_t{n} * s;
    // Phi (the leading block of E) in f, its characteristic polynomial.
    double* phi = f;
    double* q = phi + int64_t{n} * n;
    auto copyPhi = [&] {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) phi[int64_t{i} * n + j] = e[int64_t{i} * s + j];
    };
    copyPhi();
    if (!computeRealCharPoly(expmWork, phi, n, denOut)) return false;
    if (numOut == nullptr) return true;
    copyPhi();
    // The numerator is det(zI - Phi + Gamma c) - det(zI - Phi) for the
    // output row c (times den[0]): linear in c, so c is scaled by a power
    // of 2 that brings the update to the size of Phi, lest a small gain
    // vanish in the difference of the two polynomials.
    double* c = q + s;
    for (int32_t i = 0; i < n; ++i) c[i] = 0;
    if (k == n) {
        for (int32_t i = 0; i < n; ++i) c[i] = num[i + 1] - den[i + 1] * num[0] / den[0];
    } else {
        for (int32_t i = 0; i <= k; ++i) c[n - k - 1 + i] = num[i];
    }
    for (int32_t i = 0; i < n; ++i) c[i] /= scale[i];
    // Whether the model is badly scaled is decided on c / den[0], so that a
    // model and its multiples take the same path.
    const double mu = updateScale(phi, n, c, g);
    const bool scaled = balanced || updateScale(phi, n, c, g, 1 / den[0]) != 1;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) phi[int64_t{i} * n + j] -= mu * c[i] * g[j];
    if (!computeRealCharPoly(expmWork, phi, n, q)) return false;
    if (k == n) {
        for (int32_t i = 0; i <= n; ++i) numOut[i] = ((num[0] * mu - 1) * denOut[i] + q[i]) / (mu * den[0]);
    } else {
        for (int32_t i = 1; i <= n; ++i) numOut[i - 1] = (q[i] - denOut[i]) / (mu * den[0]);
    }
    if (scaled && den[n] != 0) holdDcGain(num[k] / den[n], denOut, n, numOut, k == n ? n + 1 : n);
    return true;
}

void discretizeSsZoh(const double* a, const double* b, double* ad, double* bd, double* work, double ts, int32_t m,
                     int32_t n) {
    const int32_t s = n + m;
    const double* e = holdExponential(a, b, ts, n, m, s, work);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) ad[int64_t{i} * n + j] = e[int64_t{i} * s + j];
        for (int32_t j = 0; j < m; ++j) bd[int64_t{i} * m + j] = e[int64_t{i} * s + n + j];
    }
}

void discretizeSsFoh(const double* a, const double* b, const double* c, const double* d, int32_t p, double* ad,
                     double* bd, double* dd, double* work, double* x0, const double* u0, double ts, int32_t m,
                     int32_t n) {
    const int32_t s = n + 2 * m;
    const double* e = holdExponential(a, b, ts, n, m, s, work);
    auto phi = [&](int32_t i, int32_t j) { return e[int64_t{i} * s + j]; };
    auto gamma1 = [&](int32_t i, int32_t j) { return e[int64_t{i} * s + n + j]; };
    auto gamma2 = [&](int32_t i, int32_t j) { return e[int64_t{i} * s + n + m + j]; };
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) ad[int64_t{i} * n + j] = phi(i, j);
        for (int32_t j = 0; j < m; ++j) {
            double sum = gamma1(i, j) - gamma2(i, j);
            for (int32_t l = 0; l < n; ++l) sum += phi(i, l) * gamma2(l, j);
            bd[int64_t{i} * m + j] = sum;
        }
    }
    for (int32_t i = 0; i < p; ++i)
        for (int32_t j = 0; j < m; ++j) {
            double sum = d[int64_t{i} * m + j];
            for (int32_t l = 0; l < n; ++l) sum += c[int64_t{i} * n + l] * gamma2(l, j);
            dd[int64_t{i} * m + j] = sum;
        }
    if (x0 != nullptr)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < m; ++j) x0[i] -= gamma2(i, j) * u0[j];
}

int32_t tfFohWorkCells(int32_t n) {
    const int32_t foh = 4 * (n + 2) * (n + 2) + n + 2;
    const int32_t back = ssToTfWorkCells(n);
    return (foh > back ? foh : back) + n * (2 * n + 4) + 2;
}

bool discretizeTfFoh(int32_t n, const double* den, int32_t k, const double* num, double* numOut, double* denOut,
                     double* work, double ts) {
    const int64_t nn = int64_t{n} * n;
    double* a = work;
    double* b = a + nn;
    double* c = b + n;
    double* d = c + n;
    double* ad = d + 1;
    double* bd = ad + nn;
    double* dd = bd + n;
    double* scale = dd + 1;
    double* rest = scale + n;
    computeTfToSs(num, den, k, 1, n, a, b, c, d);
    // The controller form balanced as for the zero-order hold: A becomes
    // S^-1 A S, B S^-1 B and C C S.
    const bool balanced = balanceHoldBlock(a, n, n, scale, rest);
    if (balanced) {
        b[0] /= scale[0];
        for (int32_t i = 0; i < n; ++i) c[i] *= scale[i];
    }
    discretizeSsFoh(a, b, c, d, 1, ad, bd, dd, rest, nullptr, nullptr, ts, 1, n);
    const double mu = updateScale(ad, n, bd, c);
    if (numOut == nullptr || (!balanced && mu == 1))
        return computeSsToTf(ad, bd, c, dd, 0, n, 1, 1, rest, numOut, denOut);
    // The numerator det(zI - Ad + Bd C) + (Dd - 1) det(zI - Ad), with C
    // scaled by mu (it is linear in C).
    double* matrix = rest;
    double* q = matrix + nn;
    double* charWork = q + n + 1;
    std::memcpy(matrix, ad, sizeof(double) * nn);
    if (!computeRealCharPoly(charWork, matrix, n, denOut)) return false;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) matrix[int64_t{i} * n + j] = ad[int64_t{i} * n + j] - mu * bd[i] * c[j];
    if (!computeRealCharPoly(charWork, matrix, n, q)) return false;
    for (int32_t i = 0; i <= n; ++i) numOut[i] = ((dd[0] * mu - 1) * denOut[i] + q[i]) / mu;
    if (den[n] != 0) holdDcGain(num[k] / den[n], denOut, n, numOut, n + 1);
    return true;
}

void mapRootsMatched(const double* poly, int32_t degree, int32_t extra, double* out, double* work, double ts) {
    int32_t first = 0;
    while (first <= degree && poly[first] == 0) ++first;
    const int32_t total = degree + extra;
    if (first > degree) {  // the zero polynomial maps to itself
        for (int32_t i = 0; i <= total; ++i) out[i] = 0;
        return;
    }
    const int32_t d = degree - first;
    const int32_t q = d + extra;
    double* re = work;
    double* im = re + q;
    double* rest = im + q;  // companion work, then the imaginary coefficients
    if (d > 0) computeRealPolyRoots(d, poly + first, re, im, rest);
    for (int32_t i = 0; i < d; ++i) {
        const double radius = std::exp(re[i] * ts);
        const double angle = im[i] * ts;
        re[i] = radius * std::cos(angle);
        im[i] = radius * std::sin(angle);
    }
    for (int32_t i = d; i < q; ++i) {
        re[i] = -1;
        im[i] = 0;
    }
    for (int32_t i = 0; i < first; ++i) out[i] = 0;
    buildPolyFromComplexRoots(re, im, q, out + first, rest);
}

void discretizeTfMatched(const double* num, int32_t k, const double* den, double* numOut, double* denOut, int32_t n,
                         double ts, double* work) {
    mapRootsMatched(den, n, 0, denOut, work, ts);
    if (numOut == nullptr) return;
    const int32_t extra = k < n ? n - k - 1 : 0;
    const int32_t outDegree = k + extra;
    mapRootsMatched(num, k, extra, numOut, work, ts);
    bool zeroNumerator = true;
    for (int32_t i = 0; i <= k; ++i) zeroNumerator = zeroNumerator && num[i] == 0;
    double gain = 0;
    if (zeroNumerator) {
        gain = 0;  // numOut is already the zero polynomial
    } else if (num[k] != 0 && den[n] != 0) {
        double sumDen = 0, sumNum = 0;
        for (int32_t i = 0; i <= n; ++i) sumDen += denOut[i];
        for (int32_t i = 0; i <= outDegree; ++i) sumNum += numOut[i];
        gain = (num[k] / den[n]) * sumDen / sumNum;
    } else {
        // An integrator or differentiator: match at a real point clear of
        // every pole and zero.
        const double step = 0.1 / ts;
        double w = step;
        for (int32_t tries = 0; tries <= n + k + 1; ++tries) {
            if (!rootNear(den, n, w, work) && !rootNear(num, k, w, work)) break;
            w += step;
        }
        const double z = std::exp(w * ts);
        gain = evaluateReal(num, k, w) / evaluateReal(den, n, w) * evaluateReal(denOut, n, z) /
               evaluateReal(numOut, outDegree, z);
    }
    for (int32_t i = 0; i <= outDegree; ++i) numOut[i] *= gain;
}

namespace {

// Each row is converted at its own order: leading zeros (a row padded to
// the width of a longer one, or written so) are dropped, and the results
// are padded back with leading zeros to the widths of the matrices.
int32_t convertTransferFunction(EngineContext* ctx, int32_t outputs, char method, bool inverse, double ts) {
    if (outputs > 2) return kTooManyArgout;
    TfShape tf;
    int32_t status = readTransferFunction(ctx, &tf);
    if (status != kOk) return status;
    const int32_t r = tf.r, n = tf.r > 0 ? tf.n : 0;
    // The result widths: a numerator wider than the denominator (its
    // leading columns zero, or the row is refused below) counts as one of
    // the denominator's width.
    const int32_t k = std::min(tf.k, n);
    // A zero denominator makes no model; a numerator of higher degree than
    // its denominator has no proper realisation (refused for every method).
    for (int32_t row = 0; row < r; ++row) {
        const double* den = tf.den + int64_t{row} * (n + 1);
        const double* num = tf.num + int64_t{row} * (tf.k + 1);
        if (std::all_of(den, den + n + 1, [](double c) { return c == 0; })) return kBadArg;
        if (tf.k - leadingZeros(num, tf.k) > n - leadingZeros(den, n)) return raiseNoncausal(ctx);
    }
    int32_t numCols = n + 1;
    if (!inverse && method == 'z' && k < n) numCols = n;
    if (!inverse && method == 'm') numCols = k < n ? n : k + 1;
    double* denOut = nullptr;
    double* numOut = nullptr;
    if ((status = pushMatrix(ctx, r, r > 0 ? n + 1 : 0, &denOut, nullptr)) != kOk) return status;
    if (outputs == 2 && (status = pushMatrix(ctx, r, r > 0 ? numCols : 0, &numOut, nullptr)) != kOk) return status;
    if (r == 0) return dropValues(ctx, outputs, 2);
    int64_t cells = n + 1;
    if (!inverse && method == 'z') cells = tfZohWorkCells(n);
    if (!inverse && method == 'f') cells = tfFohWorkCells(n);
    if (!inverse && method == 'm') {
        const int64_t q = n > k ? n : k;
        cells = (q + 4) * q + 1;
    }
    double* work = nullptr;
    if ((status = reserveCells(ctx, cells, &work)) != kOk) return status;
    for (int32_t row = 0; row < r; ++row) {
        const double* num = tf.num + int64_t{row} * (tf.k + 1);
        const double* den = tf.den + int64_t{row} * (n + 1);
        const int32_t numZeros = leadingZeros(num, tf.k), denZeros = leadingZeros(den, n);
        num += numZeros;
        den += denZeros;
        const int32_t rowK = tf.k - numZeros, rowN = n - denZeros;
        // The row's result widths at its own order, right-aligned.
        int32_t rowCols = rowN + 1;
        if (!inverse && method == 'z' && rowK < rowN) rowCols = rowN;
        if (!inverse && method == 'm') rowCols = rowK < rowN ? rowN : rowK + 1;
        double* dOut = denOut + int64_t{row} * (n + 1);
        for (int32_t i = 0; i < denZeros; ++i) dOut[i] = 0;
        dOut += denZeros;
        double* nOut = nullptr;
        if (numOut != nullptr) {
            nOut = numOut + int64_t{row} * numCols;
            for (int32_t i = 0; i < numCols - rowCols; ++i) nOut[i] = 0;
            nOut += numCols - rowCols;
        }
        bool converged = true;
        if (inverse)
            substituteBilinear(num, rowK, den, rowN, nOut, dOut, work, ts, 2, -ts, 2);
        else if (method == 't')
            substituteBilinear(num, rowK, den, rowN, nOut, dOut, work, 2 / ts, -2 / ts, 1, 1);
        else if (method == 'z')
            converged = discretizeTfZoh(num, rowK, nOut, dOut, work, ts, rowN, den);
        else if (method == 'f')
            converged = discretizeTfFoh(rowN, den, rowK, num, nOut, dOut, work, ts);
        else
            discretizeTfMatched(num, rowK, den, nOut, dOut, rowN, ts, work);
        if (!converged) return kNoConvergence;
    }
    return dropValues(ctx, outputs, 2);
}

// Ad = (I + Ts A/2) X, Bd = X B, Cd = Ts C X, Dd = D + Cd B / 2 with
// X = (I - Ts A/2)^-1; the inverse with Y = (I + Ad)^-1: Ac = (2/Ts)(Ad - I) Y,
// Bc = 2 Y Bd, Cc = (2/Ts) Cd Y, Dc = Dd - Cd Bc / 2.
int32_t bilinearStateSpace(EngineContext* ctx, const SsShape& s, bool inverse, double ts) {
    const int32_t n = s.n, m = s.m, p = s.p;
    double *ad = nullptr, *bd = nullptr, *cd = nullptr, *dd = nullptr;
    int32_t status = kOk;
    if ((status = pushMatrix(ctx, p, m, &dd, nullptr)) != kOk || (status = pushMatrix(ctx, p, n, &cd, nullptr)) != kOk ||
        (status = pushMatrix(ctx, n, m, &bd, nullptr)) != kOk || (status = pushMatrix(ctx, n, n, &ad, nullptr)) != kOk)
        return status;
    double* work = nullptr;
    if ((status = reserveCells(ctx, int64_t{n} * (2 * n + 1), &work)) != kOk) return status;
    double* x = work;
    double* rest = x + int64_t{n} * n;
    invertShifted(s.a, n, inverse ? 1.0 : -ts / 2, x, rest);
    if (inverse) {
        // (Ad - I) Y with Ad the given A.
        multiply(s.a, x, n, n, n, 2 / ts, ad);
        for (int64_t i = 0; i < int64_t{n} * n; ++i) ad[i] -= 2 / ts * x[i];
        multiply(x, s.b, n, n, m, 2, bd);
        multiply(s.c, x, p, n, n, 2 / ts, cd);
        multiply(s.c, bd, p, n, m, -0.5, dd);
    } else {
        multiply(s.a, x, n, n, n, ts / 2, ad);
        for (int64_t i = 0; i < int64_t{n} * n; ++i) ad[i] += x[i];
        multiply(x, s.b, n, n, m, 1, bd);
        multiply(s.c, x, p, n, n, ts, cd);
        multiply(cd, s.b, p, n, m, 0.5, dd);
    }
    for (int64_t i = 0; i < int64_t{p} * m; ++i) dd[i] += s.d[i];
    return kOk;
}

}  // namespace

int32_t builtinC2dm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t /*data*/) {
    const int32_t outputs = outputCount(nargout);
    char method = '\0';
    int32_t status = popMethod(ctx, nargin, "tzfm", &method);
    if (status != kOk) return status;
    if (method == '\0') method = 'z';
    double ts = 0;
    if ((status = popRealScalar(ctx, &ts)) != kOk) return status;
    // A sampling period is positive and finite.
    if (!(ts > 0) || !std::isfinite(ts)) return kBadArg;
    if (nargin <= 4) return convertTransferFunction(ctx, outputs, method, false, ts);
    if (method == 'm') return kNotSupported;
    SsShape s;
    if ((status = readStateSpace(ctx, &s)) != kOk) return status;
    const int32_t n = s.n, m = s.m, p = s.p;
    double *ad = nullptr, *bd = nullptr, *dd = nullptr, *cCopy = nullptr, *work = nullptr;
    if (method == 'z') {
        if ((status = pushMatrix(ctx, n, m, &bd, nullptr)) != kOk || (status = pushMatrix(ctx, n, n, &ad, nullptr)) != kOk)
            return status;
        if ((status = reserveCells(ctx, 4 * int64_t{n + m} * (n + m) + n + m, &work)) != kOk) return status;
        discretizeSsZoh(s.a, s.b, ad, bd, work, ts, m, n);
        if ((status = dropValues(ctx, 4, 2)) != kOk) return status;
    } else if (method == 'f') {
        if ((status = pushMatrix(ctx, p, m, &dd, nullptr)) != kOk ||
            (status = pushMatrix(ctx, p, n, &cCopy, nullptr)) != kOk ||
            (status = pushMatrix(ctx, n, m, &bd, nullptr)) != kOk || (status = pushMatrix(ctx, n, n, &ad, nullptr)) != kOk)
            return status;
        if (int64_t{p} * n > 0) std::memcpy(cCopy, s.c, sizeof(double) * int64_t{p} * n);
        const int64_t size = int64_t{n} + 2 * int64_t{m};
        if ((status = reserveCells(ctx, 4 * size * size + size, &work)) != kOk) return status;
        discretizeSsFoh(s.a, s.b, s.c, s.d, p, ad, bd, dd, work, nullptr, nullptr, ts, m, n);
        if ((status = dropValues(ctx, 4, 4)) != kOk) return status;
    } else {
        if ((status = bilinearStateSpace(ctx, s, false, ts)) != kOk) return status;
        if ((status = dropValues(ctx, 4, 4)) != kOk) return status;
    }
    return outputs < 4 ? dropValues(ctx, outputs, 4 - outputs) : kOk;
}

int32_t builtinD2cm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t /*data*/) {
    const int32_t outputs = outputCount(nargout);
    char method = '\0';
    int32_t status = popMethod(ctx, nargin, "t", &method);
    if (status != kOk) return status;
    double ts = 0;
    if ((status = popRealScalar(ctx, &ts)) != kOk) return status;
    // A sampling period is positive and finite, as for c2dm.
    if (!(ts > 0) || !std::isfinite(ts)) return kBadArg;
    if (nargin <= 4) return convertTransferFunction(ctx, outputs, 't', true, ts);
    SsShape s;
    if ((status = readStateSpace(ctx, &s)) != kOk) return status;
    if ((status = bilinearStateSpace(ctx, s, true, ts)) != kOk) return status;
    if ((status = dropValues(ctx, 4, 4)) != kOk) return status;
    return outputs < 4 ? dropValues(ctx, outputs, 4 - outputs) : kOk;
}

}  // namespace kvx
