/*
 * Locates a query in a table of coordinates and evaluates the table there. findInterval gives the
 * interval for one dimension, by a halving search over given coordinates or by flooring over the
 * implicit 1..n. interpolateSeries then applies a one-dimensional rule inside that interval,
 * building Hermite end slopes from the neighbouring secants for the two cubic rules.
 * interpolateGrid runs the search once per dimension and either reads one element or sums the 2^n
 * corners of the cell. pickNeighbour serves both for nearest, previous and next, while unwrapLine
 * works on its own, in place along one strided line.
 */
#include "lib/numerics/interpolation.h"

#include <cmath>

#include "engine/values/indexing.h"
#include "lib/numerics/numeric_constants.h"

namespace kvx {

int32_t findInterval(int32_t n, double x, const double* c) {
    if (n <= 1 || std::isnan(x)) return -1;
    if (c == nullptr) {
        // With implicit coordinates, n = 5 and x = 3.7 give floor(3.7) - 1 = 2, the interval [3,
        // 4], while x = 5 gives 3, the last interval.
        if (x < 1 || x > n) return -1;
        if (x == n) return n - 2;
        return static_cast<int32_t>(std::floor(x)) - 1;
    }
    // Only the two end coordinates set the direction and the accepted range; the inner ones are
    // not checked here.
    const bool ascending = c[0] <= c[n - 1];
    if (ascending ? (x < c[0] || x > c[n - 1]) : (x > c[0] || x < c[n - 1])) return -1;
    // Invariant: x is not before c[lo], and the loop ends once lo and hi are adjacent. For c = [0
    // 1 2 3] and x = 3, lo becomes 1, then 2, and 2 = n - 2 is returned.
    int32_t lo = 0, hi = n - 1;
    for (;;) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (mid == lo) return lo;
        if (ascending ? x < c[mid] : x > c[mid])
            hi = mid;
        else
            lo = mid;
    }
}

bool parseInterpMethod(const char16_t* text, int32_t length, InterpMethod* method) {
    if (length <= 0) {
        *method = InterpMethod::kLinear;
        return true;
    }
    // Only the first character counts, so any text starting with 'l' means linear.
    switch (text[0]) {
        case u'0':
        case u'n': *method = InterpMethod::kNearest; return true;
        case u'1':
        case u'l': *method = InterpMethod::kLinear; return true;
        case u'3':
        case u'c': *method = InterpMethod::kCubic; return true;
        case u'p': *method = InterpMethod::kShapePreserving; return true;
        case u'<': *method = InterpMethod::kPrevious; return true;
        case u'>': *method = InterpMethod::kNext; return true;
        default: return false;
    }
}

int32_t pickNeighbour(InterpMethod method, double cj, double cj1, double q) {
    // A zero-length interval picks its later point, whatever the method.
    if (cj == cj1) return 1;
    switch (method) {
        case InterpMethod::kPrevious: return q == cj1 ? 1 : 0;
        case InterpMethod::kNext: return q == cj ? 0 : 1;
        // Point j + 1 must be strictly nearer, so the midpoint q = 1.5 of [1, 2] picks j.
        default: return std::fabs(cj1 - q) < std::fabs(q - cj) ? 1 : 0;
    }
}

namespace {

// The end slopes of the Hermite segment on an interval with secant v, the
// secant l of the interval before and r of the one after (absent ones
// flagged), by the plain or the shape-preserving rule.
void hermiteSlopes(bool shapePreserving, double v, bool hasL, double l, bool hasR, double r, double* d0,
                   double* d1) {
    // With no neighbour both slopes equal the secant, and the cubic below reduces to the straight
    // line.
    if (!hasL && !hasR) {
        *d0 = *d1 = v;
        return;
    }
    // A slope at an inner point: the mean of its two secants, or 0 where
    // they differ in sign for the shape-preserving rule.
    auto inner = [&](double a, double b) { return shapePreserving && a * b <= 0 ? 0.0 : (a + b) / 2; };
    // The outer slope at a free end, from the secant beside it.
    auto outer = [&](double beside) {
        // For v = 2: beside = 1 gives 2.25 under either rule, while beside = -1 gives 2.75 under
        // the plain rule and 3 under the shape-preserving one.
        return shapePreserving && v * beside <= 0 ? 1.5 * v : v + (v - beside) / 4;
    };
    *d0 = hasL ? inner(l, v) : outer(r);
    *d1 = hasR ? inner(v, r) : outer(l);
}

}  // namespace

double interpolateSeries(InterpMethod method, const InterpSeries& s, int32_t j, double q) {
    // Without x, point i sits at i + 1, so every h is 1.
    auto coord = [&](int32_t i) { return s.x ? s.x[i] : double(i + 1); };
    auto value = [&](int32_t i) { return s.y[i * s.stride]; };
    const double x0 = coord(j), x1 = coord(j + 1);
    const double h = x1 - x0;
    // This also keeps the divisions by h below away from zero.
    if (h == 0) return value(j + 1);
    switch (method) {
        case InterpMethod::kNearest:
        case InterpMethod::kPrevious:
        case InterpMethod::kNext: return value(j + pickNeighbour(method, x0, x1, q));
        case InterpMethod::kLinear: {
            // Implicit coordinates have h = 1, so the division is skipped.
            const double w = s.x ? (q - x0) / h : q - x0;
            return w * value(j + 1) + (1 - w) * value(j);
        }
        case InterpMethod::kCubic:
        case InterpMethod::kShapePreserving: break;
    }
    const double y0 = value(j), y1 = value(j + 1);
    const double v = (y1 - y0) / h;
    double l = 0, r = 0;
    bool hasL = false, hasR = false;
    // A neighbour secant exists only when that point exists and its spacing is nonzero.
    if (j >= 1) {
        const double hl = x0 - coord(j - 1);
        hasL = hl != 0;
        if (hasL) l = (y0 - value(j - 1)) / hl;
    }
    if (j + 2 <= s.n - 1) {
        const double hr = coord(j + 2) - x1;
        hasR = hr != 0;
        if (hasR) r = (value(j + 2) - y1) / hr;
    }
    double d0 = 0, d1 = 0;
    hermiteSlopes(method == InterpMethod::kShapePreserving, v, hasL, l, hasR, r, &d0, &d1);
    const double w = q - x0;
    // A Hermite cubic in w = q - x0: at w = 0 it gives y0 with slope d0, and at w = h its terms
    // add up to y0 + h * v = y1.
    return y0 + w * d0 + w * w * (3 * v - 2 * d0 - d1) / h + w * w * w * (d0 + d1 - 2 * v) / (h * h);
}

bool interpolateGrid(InterpMethod method, const InterpTable& table, const InterpGrid* grids, const double* q,
                     const double* re, const double* im, double* outRe, double* outIm, int32_t* subs) {
    const int32_t n = table.n;
    auto linearIndex = [&]() -> int64_t {
        // For n = 1 the table is a vector read in storage order, so the interval index is the
        // element index.
        return n == 1 ? int64_t{subs[0]} : subscriptsToLinearIndex(n, subs, table.ndims, table.dims);
    };
    for (int32_t k = 0; k < n; ++k) {
        // A single coordinate outside its grid fails the whole point.
        subs[k] = findInterval(grids[k].length, q[k], grids[k].c);
        if (subs[k] < 0) return false;
    }
    if (method != InterpMethod::kLinear) {
        for (int32_t k = 0; k < n; ++k) {
            const double* c = grids[k].c;
            subs[k] += pickNeighbour(method, c[subs[k]], c[subs[k] + 1], q[k]);
        }
        // The methods other than linear round each subscript to one grid point and read a single
        // element.
        const int64_t at = linearIndex();
        *outRe = re[at];
        if (outIm) *outIm = im ? im[at] : 0.0;
        return true;
    }
    // Weights of the upper corner along each dimension (the lower one gets
    // 1 - w, written as its own quotient) and the element steps.
    double upper[16], lower[16];
    int64_t step[16];
    for (int32_t k = 0; k < n; ++k) {
        const double* c = grids[k].c;
        const double c0 = c[subs[k]], c1 = c[subs[k] + 1];
        if (c0 == c1) {
            upper[k] = 1;
            lower[k] = 0;
        } else {
            // For example, c0 = 2, c1 = 4 and q = 2.5 give upper 0.25 and lower 0.75.
            upper[k] = (q[k] - c0) / (c1 - c0);
            lower[k] = (c1 - q[k]) / (c1 - c0);
        }
        auto size = [&](int32_t i) -> int64_t { return i < table.ndims ? table.dims[i] : 1; };
        // For a 3 x 4 x 5 table the steps are 4, 1 and 12.
        if (n == 1 || k == 1)
            step[k] = 1;
        else if (k == 0)
            step[k] = size(1);
        else {
            step[k] = 1;
            for (int32_t i = 0; i < k; ++i) step[k] *= size(i);
        }
    }
    const int64_t base = linearIndex();
    double sumRe = 0, sumIm = 0;
    // Bit k of corner selects the upper point along dimension k, and the weight is the product of
    // the chosen per-dimension weights, so the weights of all corners sum to 1. For n = 2, the
    // corners get lower0*lower1, upper0*lower1, lower0*upper1 and upper0*upper1.
    for (uint32_t corner = 0; corner < (uint32_t{1} << n); ++corner) {
        double w = 1;
        int64_t at = base;
        for (int32_t k = 0; k < n; ++k) {
            if (corner & (uint32_t{1} << k)) {
                w *= upper[k];
                at += step[k];
            } else {
                w *= lower[k];
            }
        }
        sumRe += w * re[at];
        if (im) sumIm += w * im[at];
    }
    *outRe = sumRe;
    if (outIm) *outIm = sumIm;
    return true;
}

void unwrapLine(double* p, int64_t n, int64_t stride, double tol) {
    for (int64_t i = 1; i < n; ++i) {
        // h is the previous element after its own correction, because the line is rewritten front
        // to back.
        const double h = p[(i - 1) * stride];
        double& v = p[i * stride];
        // Adds the multiple of 2 pi that brings v nearest to h. For h = 3, v = -3 and tol = pi:
        // floor(6 / 2 pi + 0.5) = 1, so v becomes about 3.283.
        if (std::fabs(v - h) > tol) v += numconst::kTwoPi * std::floor((h - v) / numconst::kTwoPi + 0.5);
    }
}

}  // namespace kvx
