/*
 * Builds, once per column count, tables listing every column subset grouped by size: makeIndex
 * numbers each mask within its popcount, turns the counts into start offsets, then places each
 * mask at its offset in masks.
 */
#include "lib/numerics/subset_index.h"

namespace kvx {

namespace {

SubsetIndex makeIndex(int32_t n) {
    SubsetIndex index{};
    for (uint32_t mask = 0; mask < (1u << n); ++mask)
        index.slot[mask] = int16_t(index.count[__builtin_popcount(mask)]++);
    index.first[0] = 0;
    for (int32_t k = 0; k <= n; ++k) index.first[k + 1] = index.first[k] + index.count[k];
    for (uint32_t mask = 0; mask < (1u << n); ++mask)
        index.masks[index.first[__builtin_popcount(mask)] + index.slot[mask]] = uint16_t(mask);
    return index;
}

}  // namespace

const SubsetIndex& subsetIndex(int32_t n) {
    static const SubsetIndex* const indexes = [] {
        auto* all = new SubsetIndex[kMaxPredicateOrder + 1];
        for (int32_t k = 1; k <= kMaxPredicateOrder; ++k) all[k] = makeIndex(k);
        return all;
    }();
    return indexes[n];
}

}  // namespace kvx
