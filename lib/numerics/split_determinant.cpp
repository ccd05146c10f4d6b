#include "lib/numerics/split_determinant.h"

#include <algorithm>
#include <cmath>

namespace kvx {

namespace {

constexpr double kUnitRoundoff = 0x1p-53;
constexpr double kExactLimit = 0x1p53;

int32_t bitCount(uint32_t mask) { return __builtin_popcount(mask); }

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

// Column masks of d columns with r bits, by expansion along the last row
// taken: minor[T] = sum over c in T of (-1)^(r - 1 + position of c in T)
// row[r - 1][c] minor[T - c]; one array serves every order, a mask's bits
// counting its order.
template <class Step>
void eachMinor(int32_t d, int32_t r, const Step& step) {
    const uint32_t end = 1u << d;
    for (uint32_t mask = 1; mask < end; ++mask) {
        const int32_t order = bitCount(mask);
        if (order > r) continue;
        step(mask, order);
    }
}

}  // namespace

bool SplitDeterminant::setIntegerRows(int32_t d, const double* rows, int32_t s) {
    if (d < 1 || d > kMaxOrder || s < 0 || s > d) return false;
    d_ = d;
    s_ = s;
    double* m = integerMinor_;
    m[0] = 1;
    bool exact = true;
    eachMinor(d, s, [&](uint32_t mask, int32_t order) {
        const double* row = rows + (order - 1) * d;
        double sum = 0, size = 0;
        int32_t position = 0;
        for (int32_t c = 0; c < d; ++c) {
            if (!(mask & (1u << c))) continue;
            const double term = row[c] * m[mask & ~(1u << c)];
            sum += parity(order - 1 + position) * term;
            size += std::fabs(term);
            ++position;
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
    eachMinor(d, r, [&](uint32_t mask, int32_t order) {
        const double* row = rows + (order - 1) * d;
        double sum = 0, size = 0;
        int32_t position = 0;
        for (int32_t c = 0; c < d; ++c) {
            if (!(mask & (1u << c))) continue;
            const uint32_t rest = mask & ~(1u << c);
            sum += parity(order - 1 + position) * row[c] * minor_[rest];
            size += std::fabs(row[c]) * magnitude_[rest];
            ++position;
        }
        minor_[mask] = sum;
        magnitude_[mask] = size;
    });
    return true;
}

bool SplitDeterminant::determinant(const double* rows, int32_t r, double* value, double* bound) {
    const int32_t d = d_;
    if (r < 0 || r + s_ != d || !doubleMinors(rows, r)) return false;
    const uint32_t full = (1u << d) - 1;
    double sum = 0, size = 0;
    int32_t terms = 0;
    for (uint32_t mask = 0; mask <= full; ++mask) {
        if (bitCount(mask) != r) continue;
        const double m = integerMinor_[full & ~mask];
        sum += laplaceSign(r, mask) * minor_[mask] * m;
        size += magnitude_[mask] * std::fabs(m);
        ++terms;
    }
    *value = sum;
    *bound = relativeError(r, terms) * size;
    return std::isfinite(sum) && std::isfinite(*bound);
}

bool SplitDeterminant::crossProduct(const double* rows, int32_t r, double* cross, double* bound) {
    const int32_t d = d_;
    if (r < 0 || r + s_ != d - 1 || !doubleMinors(rows, r)) return false;
    const uint32_t full = (1u << d) - 1;
    double size[kMaxOrder] = {};
    int32_t terms = 0;
    std::fill(cross, cross + d, 0.0);
    for (uint32_t mask = 0; mask <= full; ++mask) {
        if (bitCount(mask) != r) continue;
        ++terms;
        // det [rows; integer rows; e_c] over the columns outside mask:
        // expanded along e_c (row s of that minor), the integer minor
        // without c.
        const uint32_t rest = full & ~mask;
        const double sign = laplaceSign(r, mask);
        for (int32_t c = 0; c < d; ++c) {
            if (!(rest & (1u << c))) continue;
            const double m = integerMinor_[rest & ~(1u << c)];
            const int32_t position = bitCount(rest & ((1u << c) - 1));
            cross[c] += sign * parity(s_ + position) * minor_[mask] * m;
            size[c] += magnitude_[mask] * std::fabs(m);
        }
    }
    double largest = 0;
    for (int32_t c = 0; c < d; ++c) {
        if (!std::isfinite(cross[c])) return false;
        largest = std::max(largest, size[c]);
    }
    *bound = relativeError(r, terms) * largest;
    return std::isfinite(*bound);
}

}  // namespace kvx
