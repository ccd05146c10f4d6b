#include "lib/control/integrators.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvx {

namespace {

// A multiple of the unit roundoff per coefficient: several times the
// rounding of an evaluation of the polynomial.
double roundingTolerance(int32_t degree) {
    return 8 * (degree + 1) * 0x1p-52;
}

// A lower bound of the magnitudes of the nonzero roots of a[0..degree]
// (Fujiwara's bound of the reversed polynomial, inverted); 0 when it has
// none.
double smallestRootBound(const double* a, int32_t degree) {
    int32_t last = degree;
    while (last > 0 && a[last] == 0) --last;
    double bound = 0;
    for (int32_t i = 1; i <= last; ++i) bound = std::max(bound, std::pow(std::fabs(a[last - i] / a[last]), 1.0 / i));
    return bound > 0 ? 1 / (2 * bound) : 0;
}

// Double-double sums: hi + lo with |lo| at most half an ulp of hi.
struct Pair {
    double hi, lo;
};
Pair twoSum(double a, double b) {
    const double s = a + b, v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}
Pair quickTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}
// x + y with a relative error of a few units of 2^-106.
Pair add(Pair x, Pair y) {
    const Pair s = twoSum(x.hi, y.hi), t = twoSum(x.lo, y.lo);
    Pair r = quickTwoSum(s.hi, s.lo + t.hi);
    return quickTwoSum(r.hi, r.lo + t.lo);
}

double ulp(double x) {
    x = std::fabs(x);
    return x == 0 ? 0 : std::nextafter(x, std::numeric_limits<double>::infinity()) - x;
}

}  // namespace

int32_t rootsAtZero(const double* poly, int32_t degree) {
    int32_t first = 0;
    while (first < degree && poly[first] == 0) ++first;
    const double* a = poly + first;
    const int32_t d = degree - first;
    if (a[0] == 0) return 0;  // the zero polynomial
    const double tolerance = roundingTolerance(d);
    int32_t roots = 0;
    for (int32_t m = 1; m <= d; ++m) {
        // The rest a[0..d - m] and the trailing a[d - m + 1..d]: each term
        // a[d - j] s^j (j < m) against the rest's terms at the magnitude
        // sigma of its smallest root, sum |a_i| sigma^(d - i), both divided
        // by sigma^j. A rest without roots offers no magnitude: the
        // trailing coefficients must vanish.
        const int32_t r = d - m;
        const double sigma = smallestRootBound(a, r);
        double size = 0;  // sum over i <= r of |a_i| sigma^(r - i)
        for (int32_t i = 0; i <= r; ++i) size = size * sigma + std::fabs(a[i]);
        bool negligible = true;
        for (int32_t j = 0; j < m && negligible; ++j) {
            const double c = std::fabs(a[d - j]);
            if (c == 0) continue;
            const double limit = tolerance * size * std::pow(sigma, m - j);
            negligible = std::isfinite(limit) && c <= limit;
        }
        if (negligible) roots = m;
    }
    return roots;
}

int32_t rootsAtOne(const double* poly, int32_t degree, double* shifted) {
    int32_t first = 0;
    while (first < degree && poly[first] == 0) ++first;
    for (int32_t i = 0; i < first; ++i) shifted[i] = 0;
    double* hi = shifted + first;
    double* lo = shifted + (degree + 1) + first;
    const int32_t d = degree - first;
    for (int32_t i = 0; i <= d; ++i) {
        hi[i] = poly[first + i];
        lo[i] = 0;
    }
    // Taylor shift by repeated synthetic division, in double-double: after
    // pass j the coefficient of w^j sits at q[d - j]. Each of the d^2 / 2
    // sums errs by a few units of 2^-106 of the magnitudes it adds, so the
    // coefficient of w^j errs by less than d^2 2^-104 sum C(d - i, j)
    // |poly_i|, far below the rounding of the coefficients judged against.
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = 1; i <= d - j; ++i) {
            const Pair s = add({hi[i], lo[i]}, {hi[i - 1], lo[i - 1]});
            hi[i] = s.hi;
            lo[i] = s.lo;
        }
    if (hi[0] == 0) return 0;
    int32_t count = 0;
    while (count < d) {
        // The rounding the poly_i carry, carried to the coefficient of
        // w^count: sum over i of C(d - i, count) ulp(poly_i).
        double rounding = 0;
        for (int32_t i = 0; i + count <= d; ++i) {
            double binomial = 1;
            for (int32_t r = 1; r <= count; ++r) binomial = binomial * (d - i - count + r) / r;
            rounding += binomial * ulp(poly[first + i]);
        }
        if (!(std::fabs(hi[d - count]) <= 2 * rounding)) break;
        ++count;
    }
    return count;
}

}  // namespace kvx
