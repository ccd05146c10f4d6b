// The stable sort of real doubles behind `sort`: equal values keep their
// order (-0 and +0 are equal), NaNs go last in both directions, and an
// optional companion moves with its value. With scratch it is a radix sort
// on the bits of the values; without, a merge sort in place.
#pragma once
#include <cstdint>

namespace kvx {

// Cells of scratch the radix sort of n items needs (stride 1 or not, with
// or without a companion).
int64_t stableSortScratchCells(int64_t n, int64_t stride, bool companion);

// Sorts items 0, s, 2s, ... (s = stride) of values; companions (null: none)
// use the same stride. `scratch` holds stableSortScratchCells cells, or is
// null to sort in place. False when a cancel request stopped it midway (the
// items are then in some order).
bool stableSortDoubles(int64_t n, double* values, double* companions, int64_t stride, bool descending,
                       uint64_t* scratch);

}  // namespace kvx
