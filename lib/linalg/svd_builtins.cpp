// The native built-ins on the singular value decomposition: svd, rank,
// cond, pinv, orth, null and norm. Working storage comes from the free end
// of the data stack, reserved once per call and divided up.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/negate_transpose.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/linalg_builtins.h"
#include "lib/linalg/svd.h"

namespace kvx {
namespace {

using Idx = int64_t;

// `cells` scratch cells as doubles; 3 when they do not fit.
int32_t reserveCells(EngineContext* ctx, int64_t cells, double** pointer) {
    if (cells > INT32_MAX) return kDataOverflow;
    void* p = nullptr;
    const int32_t st = reserveScratch(ctx, int32_t(cells), &p);
    *pointer = static_cast<double*>(p);
    return st;
}

// The n singular values of the plain matrix at depth 0 into fresh scratch
// (*w); a real matrix's data is destroyed.
int32_t singularValues(EngineContext* ctx, int32_t m, int32_t n, double* re, double* im, double** w) {
    double* scratch = nullptr;
    const int64_t work = im ? svdComplexWorkCells(m, n) : svdRealWorkCells(n);
    const int32_t st = reserveCells(ctx, n + work, &scratch);
    if (st != kOk) return st;
    *w = scratch;
    if (im)
        computeSvdComplex(re, im, m, n, scratch, scratch + n);
    else
        computeSvdReal(n, re, m, scratch, nullptr, scratch + n);
    return kOk;
}

int32_t svdOneOutput(EngineContext* ctx) {
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    if (getMatrix(ctx, 0, &m, &n, &re, &im) != kOk) return kWrongType;
    const int32_t k = std::min(m, n);
    double* s = nullptr;
    int32_t st = pushMatrix(ctx, k, 1, &s, nullptr);
    if (st != kOk) return st;
    double* w = nullptr;
    if (k > 0) {
        if ((st = singularValues(ctx, m, n, re, im, &w)) != kOk) return st;
        std::memcpy(s, w, sizeof(double) * size_t(k));
    }
    return dropValues(ctx, 1, 1);
}

// Copies the first cols columns of the rows-by-srcCols src into dst.
void copyColumns(const double* src, int32_t srcCols, int32_t rows, double* dst, int32_t cols, int32_t first = 0) {
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) dst[Idx(i) * cols + j] = src[Idx(i) * srcCols + first + j];
}

// For m < n the real kernel's left factor carries the zero rows of its
// bidiagonal form: a column of a zero singular value may come out short or
// zero. Each such column (its part orthogonal to the columns before it not
// of unit length) is replaced by the unit vector, orthogonal to them, of the
// coordinate axis that keeps the most length. u is m-by-cols, row-major.
void completeLeftColumns(double* u, int32_t m, int32_t cols, double* temp) {
    auto U = [&](int32_t i, int32_t j) -> double& { return u[Idx(i) * cols + j]; };
    // The part of temp orthogonal to columns 0 .. j-1 (twice, for accuracy); its norm.
    auto project = [&](int32_t j) {
        for (int32_t pass = 0; pass < 2; ++pass)
            for (int32_t c = 0; c < j; ++c) {
                double dot = 0.0;
                for (int32_t i = 0; i < m; ++i) dot += U(i, c) * temp[i];
                for (int32_t i = 0; i < m; ++i) temp[i] -= dot * U(i, c);
            }
        double norm = 0.0;
        for (int32_t i = 0; i < m; ++i) norm += temp[i] * temp[i];
        return std::sqrt(norm);
    };
    for (int32_t j = 0; j < cols; ++j) {
        if (kernelWork(4 * Idx(m) * (j + 1))) return;
        for (int32_t i = 0; i < m; ++i) temp[i] = U(i, j);
        if (std::fabs(project(j) - 1.0) <= 1e-8) continue;
        int32_t best = 0;
        double bestNorm = -1.0;
        for (int32_t axis = 0; axis < m; ++axis) {
            if (kernelWork(4 * Idx(m) * (j + 1))) return;
            std::fill(temp, temp + m, 0.0);
            temp[axis] = 1.0;
            const double norm = project(j);
            if (norm > bestNorm) bestNorm = norm, best = axis;
        }
        std::fill(temp, temp + m, 0.0);
        temp[best] = 1.0;
        const double norm = project(j);
        for (int32_t i = 0; i < m; ++i) U(i, j) = temp[i] / norm;
    }
}

int32_t svdThreeOutputs(EngineContext* ctx, bool econ) {
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    if (getMatrix(ctx, 0, &m, &n, &re, &im) != kOk) return kWrongType;
    const bool cplx = im != nullptr;
    const int32_t k = std::min(m, n);
    const int32_t cu = econ ? k : m, cv = econ ? k : n;
    const bool transposed = !cplx && m > n;
    int32_t st = kOk;
    if (transposed) {
        if ((st = transposeMatrix(ctx)) != kOk) return st;
        getMatrix(ctx, 0, nullptr, nullptr, &re, nullptr);
    }
    double *vRe = nullptr, *vIm = nullptr, *s = nullptr, *uRe = nullptr, *uIm = nullptr;
    if ((st = pushMatrix(ctx, n, cv, &vRe, cplx ? &vIm : nullptr)) != kOk) return st;
    if ((st = pushMatrix(ctx, cu, cv, &s, nullptr)) != kOk) return st;
    if ((st = pushMatrix(ctx, m, cu, &uRe, cplx ? &uIm : nullptr)) != kOk) return st;
    const int32_t big = std::max(m, n);
    double* scratch = nullptr;
    double* w = nullptr;
    if (cplx) {
        if ((st = reserveCells(ctx, n + svdComplexVectorsWorkCells(m, n, cu > 0, cv), &scratch)) != kOk) return st;
        w = scratch;
        if (!computeSvdComplexVectors(n, re, im, m, w, uRe, uIm, cu, vRe, vIm, cv, scratch + n))
            return kNoConvergence;
    } else {
        // The kernel runs on the wider of A and its transpose.
        const int32_t cols = transposed ? m : n, rows = transposed ? n : m;
        if ((st = reserveCells(ctx, big + Idx(cols) * cols + svdRealWorkCells(cols), &scratch)) != kOk) return st;
        w = scratch;
        double* vs = scratch + big;
        computeSvdReal(cols, re, rows, w, vs, vs + Idx(cols) * cols);
        if (kernelWork(0)) return kOk;  // stopped on a cancel request: the factors are unfinished
        if (transposed) {
            copyColumns(vs, cols, m, uRe, cu);
            copyColumns(re, cols, n, vRe, cv);
        } else {
            copyColumns(re, cols, m, uRe, cu);
            copyColumns(vs, cols, n, vRe, cv);
            if (m < n) completeLeftColumns(uRe, m, cu, vs + Idx(cols) * cols);
        }
    }
    if (cu > 0 && cv > 0) {
        std::fill(s, s + Idx(cu) * cv, 0.0);
        for (int32_t i = 0; i < std::min(cu, cv); ++i) s[Idx(i) * cv + i] = w[i];
    }
    return dropValues(ctx, 3, 1);
}

int32_t builtinSvdUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    nargout = std::max(nargout, 1);
    if (!((nargout == 1 && nargin == 1) || (nargout == 3 && (nargin == 1 || nargin == 2)))) return kTooFewArgout;
    if (checkArgumentSignature(ctx, nargin, "C*") != kOk) return kWrongType47;
    bool econ = false;
    if (nargin == 2) {
        // A real double, single, integer or logical scalar; not text.
        if (isCharValue(ctx, 0)) return kWrongType;
        uint8_t e = 0;
        const int32_t st = popBooleanScalar(ctx, &e);
        if (st != kOk) return st;
        econ = e == 0;
    }
    return nargout == 1 ? svdOneOutput(ctx) : svdThreeOutputs(ctx, econ);
}

// Takes the named tolerance (tol=value) out of the inputs; any other named
// argument gives 130.
int32_t takeNamedTolerance(EngineContext* ctx, int32_t* nargin, double* tol) {
    const int32_t depth = findNamedArgument(ctx, *nargin, ctx->idTol);
    if (depth >= 0) {
        const int32_t st = getRealScalar(ctx, depth, tol);
        if (st != kOk) return st;
        dropValues(ctx, depth, 2);
        *nargin -= 2;
    }
    if (*nargin > 1 && countNamedArguments(ctx, *nargin) > 0) return kUnknownNamedArg;
    return kOk;
}

// The tolerance inputs of rank and pinv: named, or a positional second input
// (which wins).
int32_t readRankTolerance(EngineContext* ctx, int32_t nargin, double* tol) {
    if (checkArgumentSignature(ctx, nargin, "$C[r") != kOk) return kWrongType47;
    *tol = -1.0;
    int32_t st = takeNamedTolerance(ctx, &nargin, tol);
    if (st != kOk) return st;
    if (nargin > 2) return kTooManyArgin;
    if (nargin == 2 && (st = popRealScalar(ctx, tol)) != kOk) return st;
    return kOk;
}

// The tolerance, then A (m-by-n) with its data.
int32_t readRankArguments(EngineContext* ctx, int32_t nargin, double* tol, int32_t* m, int32_t* n, double** re,
                          double** im) {
    const int32_t st = readRankTolerance(ctx, nargin, tol);
    if (st != kOk) return st;
    return getMatrix(ctx, 0, m, n, re, im) == kOk ? kOk : kWrongType;
}

int32_t builtinRankUncancelled(EngineContext* ctx, int32_t nargin) {
    double tol = -1.0;
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    int32_t st = readRankArguments(ctx, nargin, &tol, &m, &n, &re, &im);
    if (st != kOk) return st;
    int32_t r = 0;
    if (n > 0) {
        double* w = nullptr;
        if ((st = singularValues(ctx, m, n, re, im, &w)) != kOk) return st;
        if (tol < 0.0) tol = double(std::max(m, n)) * w[0] * 1e-12;
        for (int32_t i = 0; i < n; ++i)
            if (w[i] > tol) ++r;
    }
    popValue(ctx);
    return pushDouble(ctx, double(r));
}

int32_t builtinCondUncancelled(EngineContext* ctx) {
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    if (getMatrix(ctx, 0, &m, &n, &re, &im) != kOk) return kWrongType47;
    double x = 0.0;
    if (m > 0 && n > 0) {
        double* w = nullptr;
        const int32_t st = singularValues(ctx, m, n, re, im, &w);
        if (st != kOk) return st;
        x = w[n - 1] == 0.0 ? std::numeric_limits<double>::infinity() : w[0] / w[n - 1];
    }
    popValue(ctx);
    return pushDouble(ctx, x);
}

int32_t builtinPinvUncancelled(EngineContext* ctx, int32_t nargin) {
    double tol = -1.0;
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    int32_t st = readRankArguments(ctx, nargin, &tol, &m, &n, &re, &im);
    if (st != kOk) return st;
    const bool cplx = im != nullptr;
    double *xRe = nullptr, *xIm = nullptr;
    if ((st = pushMatrix(ctx, n, m, &xRe, cplx ? &xIm : nullptr)) != kOk) return st;
    if (m == 0 || n == 0) return dropValues(ctx, 1, 1);
    const int32_t h = cplx ? std::min(m, n) : n;
    double* scratch = nullptr;
    double *w = nullptr, *uRe = nullptr, *uIm = nullptr, *vRe = nullptr, *vIm = nullptr;
    if (cplx) {
        const Idx uCells = Idx(m) * h, vCells = Idx(n) * h;
        const int64_t cells = n + 2 * uCells + 2 * vCells + svdComplexVectorsWorkCells(m, n, true, h);
        if ((st = reserveCells(ctx, cells, &scratch)) != kOk) return st;
        w = scratch;
        uRe = w + n, uIm = uRe + uCells, vRe = uIm + uCells, vIm = vRe + vCells;
        if (!computeSvdComplexVectors(n, re, im, m, w, uRe, uIm, h, vRe, vIm, h, vIm + vCells))
            return kNoConvergence;
    } else {
        if ((st = reserveCells(ctx, n + Idx(n) * n + svdRealWorkCells(n), &scratch)) != kOk) return st;
        w = scratch;
        vRe = w + n;
        uRe = re;
        computeSvdReal(n, re, m, w, vRe, vRe + Idx(n) * n);
    }
    if (tol < 0.0) tol = double(std::max(m, n)) * w[0] * 1.1102230246251565e-12;
    int32_t r = 0;
    while (r < h && w[r] > tol) {
        w[r] = 1.0 / w[r];
        ++r;
    }
    // X(i, j) = sum over t < r of V(i, t) w[t] conj(U(j, t)).
    for (int32_t i = 0; i < n; ++i) {
        if (kernelWork(Idx(m) * r)) break;
        for (int32_t j = 0; j < m; ++j) {
            double sumRe = 0.0, sumIm = 0.0;
            for (int32_t t = 0; t < r; ++t) {
                const double vr = vRe[Idx(i) * h + t] * w[t], ur = uRe[Idx(j) * h + t];
                if (cplx) {
                    const double vi = vIm[Idx(i) * h + t] * w[t], ui = -uIm[Idx(j) * h + t];
                    sumRe += vr * ur - vi * ui;
                    sumIm += vr * ui + vi * ur;
                } else {
                    sumRe += vr * ur;
                }
            }
            xRe[Idx(i) * m + j] = sumRe;
            if (cplx) xIm[Idx(i) * m + j] = sumIm;
        }
    }
    return dropValues(ctx, 1, 1);
}

// orth (keepRange) and null.
int32_t orthNull(EngineContext* ctx, int32_t nargin, bool keepRange) {
    if (!keepRange && nargin == 0) return pushNull(ctx);
    double tol = -1.0;
    int32_t st = takeNamedTolerance(ctx, &nargin, &tol);
    if (st != kOk) return st;
    if (nargin > 1) return kTooManyArgin;
    int32_t m = 0, n = 0;
    getMatrix(ctx, 0, &m, &n, nullptr, nullptr);
    if ((st = builtinSvd(ctx, 1, 3, 0)) != kOk) return st;
    double* s = nullptr;
    getMatrix(ctx, 1, nullptr, nullptr, &s, nullptr);
    const int32_t k = std::min(m, n);
    if (tol == -1.0 && k > 0) tol = double(std::max(m, n)) * s[0] * 1e-12;
    int32_t r = 0;
    while (r < k && s[Idx(r) * n + r] > tol) ++r;
    double *re = nullptr, *im = nullptr, *outRe = nullptr, *outIm = nullptr;
    if (keepRange) {
        getMatrix(ctx, 0, nullptr, nullptr, &re, &im);
        if ((st = pushMatrix(ctx, m, r, &outRe, im ? &outIm : nullptr)) != kOk) return st;
        if (r > 0) {
            copyColumns(re, m, m, outRe, r);
            if (im) copyColumns(im, m, m, outIm, r);
        }
        return dropValues(ctx, 1, 3);
    }
    dropValues(ctx, 0, 2);
    getMatrix(ctx, 0, nullptr, nullptr, &re, &im);
    if ((st = pushMatrix(ctx, n, n - r, &outRe, im ? &outIm : nullptr)) != kOk) return st;
    if (n - r > 0) {
        copyColumns(re, n, n, outRe, n - r, r);
        if (im) copyColumns(im, n, n, outIm, n - r, r);
    }
    return dropValues(ctx, 1, 1);
}

enum class NormKind { One, Two, Inf, MinusInf, Fro, P };

constexpr double kSmallestNormal = std::numeric_limits<double>::min();

// Whether a plain sum of squares or powers overflowed, or fell below the
// normal range where its digits go: the norm of finite elements is then
// computed again over scaled elements (other sums keep their digits).
bool sumLost(double sum) { return !(sum >= kSmallestNormal && sum <= std::numeric_limits<double>::max()); }

// |re + i im|: sqrt(re^2 + im^2) as it stands, its digits kept; the
// overflow-safe hypotenuse where the squares overflow or underflow.
double modulusOf(double re, double im) {
    const double sum = re * re + im * im;
    if (!sumLost(sum) || sum == 0.0 || !std::isfinite(re) || !std::isfinite(im)) return std::sqrt(sum);
    return std::hypot(re, im);
}

// The largest modulus of the elements (or, smallest, the smallest nonzero
// one) into *pick; false when an element is not finite or every element is
// zero.
bool dominantModulus(const double* re, const double* im, Idx count, bool smallest, double* pick) {
    *pick = smallest ? std::numeric_limits<double>::infinity() : 0.0;
    for (Idx i = 0; i < count; ++i) {
        if (!std::isfinite(re[i]) || (im && !std::isfinite(im[i]))) return false;
        const double size = im ? std::hypot(re[i], im[i]) : std::fabs(re[i]);
        if (smallest ? size != 0.0 && size < *pick : size > *pick) *pick = size;
    }
    return *pick != 0.0 && std::isfinite(*pick);
}

// sqrt(sum of |x_i|^2) over the elements scaled by the power of two that
// brings the largest into [1/2, 1), scaled back: exact but for the rounding
// of the sum.
double scaledTwoNorm(const double* re, const double* im, Idx count, double largest) {
    int32_t e = 0;
    std::frexp(largest, &e);
    double sum = 0.0;
    for (Idx i = 0; i < count; ++i) {
        const double x = std::ldexp(re[i], -e), y = im ? std::ldexp(im[i], -e) : 0.0;
        sum += x * x + y * y;
    }
    return std::ldexp(std::sqrt(sum), e);
}

// (sum of |x_i / d|^p)^(1/p) times d, d the dominant modulus: the term of d
// is 1 and no term exceeds it, whatever the size of p.
double scaledPNorm(double p, const double* re, const double* im, Idx count, double d) {
    double sum = 0.0;
    for (Idx i = 0; i < count; ++i) {
        const double size = im ? std::hypot(re[i], im[i]) : std::fabs(re[i]);
        sum += std::pow(size / d, p);
    }
    return d * std::pow(sum, 1.0 / p);
}

// The norm of a vector's elements; NaN elements make every kind NaN.
double vectorNorm(NormKind kind, double p, const double* re, const double* im, Idx count) {
    auto modulus = [&](Idx i) { return im ? modulusOf(re[i], im[i]) : std::fabs(re[i]); };
    switch (kind) {
    case NormKind::Two:
    case NormKind::Fro: {
        double sum = 0.0;
        for (Idx i = 0; i < count; ++i) sum += re[i] * re[i] + (im ? im[i] * im[i] : 0.0);
        double largest = 0.0;
        if (sumLost(sum) && dominantModulus(re, im, count, false, &largest))
            return scaledTwoNorm(re, im, count, largest);
        return std::sqrt(sum);
    }
    case NormKind::Inf:
    case NormKind::MinusInf: {
        double best = kind == NormKind::Inf ? 0.0 : std::numeric_limits<double>::infinity();
        for (Idx i = 0; i < count; ++i) {
            const double x = modulus(i);
            if (std::isnan(x)) return x;
            if (kind == NormKind::Inf ? x > best : x < best) best = x;
        }
        return best;
    }
    case NormKind::One:
    case NormKind::P: {
        if (kind == NormKind::One) p = 1.0;
        double sum = 0.0;
        for (Idx i = 0; i < count; ++i)
            sum += im ? std::pow(re[i] * re[i] + im[i] * im[i], p / 2.0) : std::pow(std::fabs(re[i]), p);
        // A positive p is ruled by the largest elements, a negative one by
        // the smallest: scaling by those keeps every term at most 1 and one
        // of them 1.
        double d = 0.0;
        if (sumLost(sum) && !std::isnan(p) && p != 0.0 && dominantModulus(re, im, count, p < 0.0, &d))
            return scaledPNorm(p, re, im, count, d);
        return std::pow(sum, 1.0 / p);
    }
    }
    return 0.0;
}

// The largest column (or row) sum of moduli; a NaN sum makes it NaN.
double largestLineSum(bool columns, const double* re, const double* im, int32_t m, int32_t n) {
    const int32_t lines = columns ? n : m, along = columns ? m : n;
    double best = 0.0;
    for (int32_t a = 0; a < lines; ++a) {
        double sum = 0.0;
        for (int32_t b = 0; b < along; ++b) {
            const Idx at = columns ? Idx(b) * n + a : Idx(a) * n + b;
            sum += im ? modulusOf(re[at], im[at]) : std::fabs(re[at]);
        }
        if (std::isnan(sum)) return sum;
        if (sum > best) best = sum;
    }
    return best;
}

int32_t builtinNormUncancelled(EngineContext* ctx, int32_t nargin) {
    if (checkArgumentSignature(ctx, nargin, nullptr) != kOk) return kWrongType47;
    NormKind kind = NormKind::Two;
    double p = 2.0;
    int32_t st = kOk;
    if (nargin == 2) {
        if (isCharValue(ctx, 0)) {
            char* text = nullptr;
            int32_t length = 0;
            if ((st = getNarrowString(ctx, 0, &text, &length)) != kOk) return st;
            if (length == 3 && std::memcmp(text, "fro", 3) == 0)
                kind = NormKind::Fro;
            else if (length == 3 && std::memcmp(text, "inf", 3) == 0)
                kind = NormKind::Inf;
            else
                return kUnknownOpt;
            popValue(ctx);
        } else {
            if ((st = popRealScalar(ctx, &p)) != kOk) return st;
            kind = p == 1.0 ? NormKind::One
                   : p == 2.0 ? NormKind::Two
                   : p > 1e30 ? NormKind::Inf
                   : p < -1e30 ? NormKind::MinusInf
                               : NormKind::P;
        }
    }
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    if (getMatrix(ctx, 0, &m, &n, &re, &im) != kOk) return kWrongType;
    double x = std::numeric_limits<double>::quiet_NaN();
    if (m == 0 || n == 0) {
        // 0/0 whatever the kind.
    } else if (m == 1 || n == 1) {
        x = vectorNorm(kind, p, re, im, Idx(m) * n);
    } else if (kind == NormKind::MinusInf || kind == NormKind::P) {
        return kUnknownOpt;
    } else if (kind == NormKind::One || kind == NormKind::Inf) {
        x = largestLineSum(kind == NormKind::One, re, im, m, n);
    } else if (kind == NormKind::Fro) {
        x = vectorNorm(kind, p, re, im, Idx(m) * n);
    } else {
        bool hasNaN = false;
        for (Idx i = 0; i < Idx(m) * n; ++i) hasNaN = hasNaN || std::isnan(re[i]) || (im && std::isnan(im[i]));
        if (!hasNaN) {
            double* w = nullptr;
            if ((st = singularValues(ctx, m, n, re, im, &w)) != kOk) return st;
            x = w[0];
        }
    }
    popValue(ctx);
    return pushDouble(ctx, x);
}

}  // namespace

// Each runs with a cancel scope open: its kernels stop on a request.
int32_t builtinSvd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinSvdUncancelled(ctx, nargin, nargout); });
}

int32_t builtinRank(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinRankUncancelled(ctx, nargin); });
}

int32_t builtinCond(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinCondUncancelled(ctx); });
}

int32_t builtinPinv(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinPinvUncancelled(ctx, nargin); });
}

int32_t builtinOrth(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return orthNull(ctx, nargin, true); });
}

int32_t builtinNull(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return orthNull(ctx, nargin, false); });
}

int32_t builtinNorm(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinNormUncancelled(ctx, nargin); });
}

}  // namespace kvx
