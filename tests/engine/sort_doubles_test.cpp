// The stable sort of real doubles: the order of a stable comparison sort
// (NaN last, -0 equal to +0) bit for bit, with and without scratch, along
// strides and with a companion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/values/sort_doubles.h"

namespace kvx {
namespace {

// Values with many ties, both zeros, infinities, subnormals and NaNs with
// different payloads, so that any unstable step shows in the bits.
std::vector<double> trickyValues(int64_t n, uint32_t seed) {
    // A fixed seed per case makes every input reproducible.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> small(-20, 20);
    std::uniform_int_distribution<int> which(0, 8);
    std::uniform_real_distribution<double> wide(-1e300, 1e300);
    const double special[] = {0.0,
                              -0.0,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              std::nan("7")};
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) {
        const int kind = pick(random);
        // A kind below 4 (4 of 16) picks a special value. Kinds 4 to 10 (7 of 16) give quarter
        // steps from -5 to 5, which produce many ties. Kinds 11 to 15 give wide random values.
        x = kind < 4 ? special[which(random)] : kind < 11 ? small(random) * 0.25 : wide(random);
    }
    return v;
}

// Comparing bit patterns tells -0 from +0 and separates NaN payloads, where == would treat the
// zeros as equal and every NaN as unequal.
uint64_t bitsOf(double x) {
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// What the sort must give: a stable sort with NaNs last in both directions.
void referenceSort(std::vector<double>& values, std::vector<double>& companions, bool descending) {
    std::vector<size_t> order(values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, not values. A NaN is never less than anything, and every non-NaN is less than
    // a NaN, so NaNs go last in both directions and keep their input order. -0 and +0 compare
    // equal under both < and >, so they also keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const double x = values[a], y = values[b];
        if (std::isnan(x)) return false;
        if (std::isnan(y)) return true;
        return descending ? x > y : x < y;
    });
    std::vector<double> v(values.size()), c(values.size());
    for (size_t i = 0; i < order.size(); ++i) {
        v[i] = values[order[i]];
        c[i] = companions[order[i]];
    }
    values.swap(v);
    companions.swap(c);
}

TEST(StableSortDoubles, MatchesAStableComparisonSortBitForBit) {
    struct Case {
        int64_t n;
        int64_t stride;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {24, 1}, {25, 3}, {100, 1}, {1000, 2}, {5000, 1}, {70000, 1}, {70001, 3}};
    for (const Case& c : cases) {
        for (const bool descending : {false, true}) {
            for (const bool withCompanion : {false, true}) {
                for (const bool withScratch : {true, false}) {
                    if (!withScratch && c.n > 5000) continue;  // the in-place merge is O(n log^2 n)
                    const std::vector<double> input = trickyValues(c.n, uint32_t(c.n * 4 + descending));
                    std::vector<double> wantValues = input, wantCompanions(input.size());
                    // Companion i+1 tags each original position, so a wrong permutation shows even
                    // where values tie bit for bit.
                    for (size_t i = 0; i < input.size(); ++i) wantCompanions[i] = double(i + 1);
                    referenceSort(wantValues, wantCompanions, descending);
                    // The items a stride apart, with a marker in every other cell.
                    std::vector<double> values(size_t(std::max<int64_t>(1, c.n * c.stride)), 42.0);
                    std::vector<double> companions(values.size(), 42.0);
                    for (int64_t i = 0; i < c.n; ++i) {
                        values[i * c.stride] = input[i];
                        companions[i * c.stride] = double(i + 1);
                    }
                    // Sized by stableSortScratchCells plus one cell, and zero-filled.
                    std::vector<uint64_t> scratch(
                        size_t(stableSortScratchCells(c.n, c.stride, withCompanion)) + 1, 0);
                    // A null companion sorts values alone, and a null scratch selects the in-place
                    // path.
                    ASSERT_TRUE(stableSortDoubles(c.n, values.data(), withCompanion ? companions.data() : nullptr,
                                                  c.stride, descending, withScratch ? scratch.data() : nullptr));
                    const std::string what = "n " + std::to_string(c.n) + " stride " + std::to_string(c.stride) +
                                             (descending ? " descending" : "") +
                                             (withCompanion ? " companion" : "") + (withScratch ? "" : " in place");
                    for (int64_t i = 0; i < c.n; ++i) {
                        ASSERT_EQ(bitsOf(values[i * c.stride]), bitsOf(wantValues[i])) << what << " at " << i;
                        if (withCompanion) {
                            ASSERT_EQ(companions[i * c.stride], wantCompanions[i]) << what;
                        }
                    }
                    // The sort may touch only every stride-th cell, so every gap must still hold
                    // its marker.
                    for (size_t k = 0; k < values.size(); ++k) {
                        if (c.stride > 1 && k % c.stride != 0) {
                            ASSERT_EQ(values[k], 42.0) << what;
                            ASSERT_EQ(companions[k], 42.0) << what;
                        }
                    }
                    // Without a companion, the companion buffer must be left exactly as it was
                    // filled.
                    for (int64_t i = 0; i < c.n && !withCompanion; ++i) {
                        ASSERT_EQ(companions[i * c.stride], double(i + 1)) << what;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kvx
