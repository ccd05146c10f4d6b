#include "lib/numerics/split_determinant.h"

#include <algorithm>
#include <cmath>

#include "lib/numerics/subset_index.h"

namespace kvx {

static_assert(SplitDeterminant::kMaxOrder <= kMaxPredicateOrder, "the subset index covers every order taken");

namespace {

constexpr double kUnitRoundoff = 0x1p-53;
constexpr double kExactLimit = 0x1p53;

// (-1)^k as a factor.
double parity(int32_t k) { return k % 2 == 0 ? 1.0 : -1.0; }

// The sum of the column indices in mask.
int32_t indexSum(uint32_t mask) {
    int32_t sum = 0;
    for (; mask != 0; mask &= mask - 1) sum += __builtin_ctz(mask);
    return sum;
}

// The sign of the Laplace term pairing the first r rows with the columns
// of mask: (-1)^(0 + .. + r - 1 + the column indices).
double laplaceSign(int32_t r, uint32_t mask) { return parity(r * (r - 1) / 2 + indexSum(mask)); }

// A bound on the error of a sum of `terms` products of the order-r double
// minors with exact integers, relative to the sum of their magnitudes: r
// (r + 1) / 2 unit roundoffs from the minors, `terms` from the sum, and a
// margin for the second-order terms and the magnitudes' own rounding.
double relativeError(int32_t r, int32_t terms) {
    return 1.01 * (r * (r + 1) / 2 + terms + 4) * kUnitRoundoff;
}

}  // namespace

// Expansion along the last row taken: minor[T] = sum over c in T of
// (-1)^(order - 1 + position of c in T) row[order - 1][c] minor[T - c];
// one array serves every order, a mask's bits counting its order.
template <class Step>
void SplitDeterminant::eachMinor(int32_t order, const Step& step) const {
    const SubsetIndex& index = subsetIndex(d_);
    for (int32_t k = 1; k <= order; ++k)
        for (int32_t i = index.first[k]; i < index.first[k + 1]; ++i) step(index.masks[i], k);
}

bool SplitDeterminant::setIntegerRows(int32_t d, const double* rows, int32_t s) {
    if (d < 1 || d > kMaxOrder || s < 0 || s > d) return false;
    d_ = d;
    s_ = s;
    double* m = integerMinor_;
    m[0] = 1;
    bool exact = true;
    eachMinor(s, [&](uint32_t mask, int32_t order) {
        const double* row = rows + (order - 1) * d;
        double sum = 0, size = 0, sign = parity(order - 1);
        for (uint32_t bits = mask; bits != 0; bits &= bits - 1, sign = -sign) {
            const int32_t c = __builtin_ctz(bits);
            const double term = row[c] * m[mask & ~(1u << c)];
            sum += sign * term;
            size += std::fabs(term);
        }
        m[mask] = sum;
        exact = exact && size < kExactLimit;
    });
    return exact;
}

bool SplitDeterminant::doubleMinors(const double* rows, int32_t r) {
    const int32_t d = d_;
    for (int32_t i = 0; i < r * d; ++i) {
        const double x = std::fabs(rows[i]);
        if (x != 0 && !(x >= 0x1p-100 && x <= 0x1p100)) return false;
    }
    minor_[0] = magnitude_[0] = 1;
    eachMinor(r, [&](uint32_t mask, int32_t order) {
        const double* row = rows + (order - 1) * d;
        double sum = 0, size = 0, sign = parity(order - 1);
        for (uint32_t bits = mask; bits != 0; bits &= bits - 1, sign = -sign) {
            const int32_t c = __builtin_ctz(bits);
            const uint32_t rest = mask & ~(1u << c);
            sum += sign * row[c] * minor_[rest];
            size += std::fabs(row[c]) * magnitude_[rest];
        }
        minor_[mask] = sum;
        magnitude_[mask] = size;
    });
    return true;
}

bool SplitDeterminant::determinant(const double* rows, int32_t r, double entryError, double* value, double* bound) {
    const int32_t d = d_;
    if (r < 0 || r + s_ != d || !(entryError >= 0 && entryError < 0x1p-20) || !doubleMinors(rows, r)) return false;
    const uint32_t full = (1u << d) - 1;
    const SubsetIndex& index = subsetIndex(d);
    double sum = 0, size = 0;
    const int32_t terms = index.count[r];
    for (int32_t i = index.first[r]; i < index.first[r + 1]; ++i) {
        const uint32_t mask = index.masks[i];
        const double m = integerMinor_[full & ~mask];
        sum += laplaceSign(r, mask) * minor_[mask] * m;
        size += magnitude_[mask] * std::fabs(m);
    }
    *value = sum;
    *bound = (relativeError(r, terms) + 1.01 * r * entryError) * size;
    return std::isfinite(sum) && std::isfinite(*bound);
}

bool SplitDeterminant::crossProduct(const double* rows, int32_t r, double entryError, double* cross,
                                    double* bound) {
    const int32_t d = d_;
    if (r < 0 || r + s_ != d - 1 || !(entryError >= 0 && entryError < 0x1p-20) || !doubleMinors(rows, r))
        return false;
    const uint32_t full = (1u << d) - 1;
    const SubsetIndex& index = subsetIndex(d);
    double size[kMaxOrder] = {};
    const int32_t terms = index.count[r];
    std::fill(cross, cross + d, 0.0);
    for (int32_t i = index.first[r]; i < index.first[r + 1]; ++i) {
        // det [rows; integer rows; e_c] over the columns outside mask:
        // expanded along e_c (row s of that minor), the integer minor
        // without c.
        const uint32_t mask = index.masks[i], rest = full & ~mask;
        const double value = minor_[mask], magnitude = magnitude_[mask];
        double sign = laplaceSign(r, mask) * parity(s_);
        for (uint32_t bits = rest; bits != 0; bits &= bits - 1, sign = -sign) {
            const int32_t c = __builtin_ctz(bits);
            const double m = integerMinor_[rest & ~(1u << c)];
            cross[c] += sign * value * m;
            size[c] += magnitude * std::fabs(m);
        }
    }
    // Entries off by e relatively move each term, a product of r of them,
    // by r e (and a little more) relatively.
    const double relative = relativeError(r, terms) + 1.01 * r * entryError;
    for (int32_t c = 0; c < d; ++c) {
        bound[c] = relative * size[c];
        if (!std::isfinite(cross[c]) || !std::isfinite(bound[c])) return false;
    }
    return true;
}

}  // namespace kvx
