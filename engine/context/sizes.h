// Size arithmetic with overflow checks. Element counts, linear positions
// and sizes in cells are products of dimensions that a program chooses;
// every such product is formed here, in 64 bits, and a product that leaves
// them is refused, which the callers report as "Object too large".
#pragma once
#include <cstdint>

namespace kvx {

// a * b into *product; false when the product does not fit 64 bits.
inline bool multiplySizes(int64_t a, int64_t b, int64_t* product) {
    return !__builtin_mul_overflow(a, b, product);
}

// a + b into *sum; false when the sum does not fit 64 bits or exceeds
// limit (record sizes: a value's cells and the header cells around it).
inline bool addSizes(int64_t a, int64_t b, int64_t limit, int64_t* sum) {
    return !__builtin_add_overflow(a, b, sum) && *sum <= limit;
}

// The product of n dimensions, a negative one counting as 0 (so any zero
// makes the product 0, however large the others); false when it does not
// fit 64 bits or exceeds limit.
inline bool productOfSizes(const int32_t* dims, int32_t n, int64_t limit, int64_t* product) {
    *product = 0;
    for (int32_t i = 0; i < n; ++i)
        if (dims[i] <= 0) return true;
    int64_t p = 1;
    for (int32_t i = 0; i < n; ++i)
        if (!multiplySizes(p, dims[i], &p) || p > limit) return false;
    *product = p;
    return true;
}

}  // namespace kvx
