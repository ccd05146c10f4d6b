#include "lib/control/integrators.h"

#include <algorithm>
#include <cmath>

namespace kvx {

namespace {

// A multiple of the unit roundoff per coefficient: several times the worst
// residue the hold discretisations leave at an integrator.
double roundingTolerance(int32_t degree) {
    return 8 * (degree + 1) * 0x1p-52;
}

}  // namespace

int32_t rootsAtZero(const double* poly, int32_t degree) {
    int32_t first = 0;
    while (first < degree && poly[first] == 0) ++first;
    const double* a = poly + first;
    const int32_t d = degree - first;
    if (a[0] == 0) return 0;  // the zero polynomial
    // An upper bound of the roots' magnitudes (Fujiwara's).
    double rho = 0;
    for (int32_t i = 1; i <= d; ++i) rho = std::max(rho, std::pow(std::fabs(a[i] / a[0]), 1.0 / i));
    rho *= 2;
    const double tolerance = roundingTolerance(d);
    int32_t count = 0;
    while (count < d) {
        const double c = a[d - count];
        if (c != 0) {
            // |c| against sum |a_i| rho^(power of a_i - count) over the
            // higher powers, by Horner's scheme on the magnitudes.
            double size = 0;
            for (int32_t i = 0; i < d - count; ++i) size = size * rho + std::fabs(a[i]);
            size *= rho;
            if (!(std::fabs(c) <= tolerance * size) || std::isinf(size)) break;
        }
        ++count;
    }
    return count;
}

int32_t rootsAtOne(const double* poly, int32_t degree, double* shifted) {
    int32_t first = 0;
    while (first < degree && poly[first] == 0) ++first;
    for (int32_t i = 0; i < first; ++i) shifted[i] = 0;
    double* q = shifted + first;
    const int32_t d = degree - first;
    for (int32_t i = 0; i <= d; ++i) q[i] = poly[first + i];
    // Taylor shift by repeated synthetic division: after pass j the
    // coefficient of w^j sits at q[d - j].
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = 1; i <= d - j; ++i) q[i] += q[i - 1];
    if (q[0] == 0) return 0;
    const double tolerance = roundingTolerance(d);
    int32_t count = 0;
    while (count < d) {
        // The size of the count-th Taylor coefficient evaluated from the
        // magnitudes: sum over i of C(d - i, count) |poly_i|.
        double size = 0;
        for (int32_t i = 0; i + count <= d; ++i) {
            double binomial = 1;
            for (int32_t r = 1; r <= count; ++r) binomial = binomial * (d - i - count + r) / r;
            size += binomial * std::fabs(poly[first + i]);
        }
        if (!(std::fabs(q[d - count]) <= tolerance * size)) break;
        q[d - count] = 0;
        ++count;
    }
    return count;
}

}  // namespace kvx
