// The subsets of n columns (n up to kMaxPredicateOrder) as bit masks,
// ordered by size: expansions by minors walk them level by level, each
// minor built from the smaller ones before it.
#pragma once
#include <cstdint>

#include "lib/numerics/exact_predicates.h"

namespace kvx {

// The subsets of the n columns, numbered within each size in increasing
// order of their bit masks; first[k] .. first[k + 1] - 1 index `masks` for
// the subsets of size k, and slot[mask] is a subset's number within its
// size.
struct SubsetIndex {
    int16_t slot[1 << kMaxPredicateOrder];
    uint16_t masks[1 << kMaxPredicateOrder];
    int32_t count[kMaxPredicateOrder + 1];
    int32_t first[kMaxPredicateOrder + 2];
};

// The index of the subsets of n columns (1 <= n <= kMaxPredicateOrder),
// built once for each n.
const SubsetIndex& subsetIndex(int32_t n);

}  // namespace kvx
