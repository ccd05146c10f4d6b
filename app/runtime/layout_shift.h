// Moving selected cells of a subplot grid: the layout is rebuilt from the
// figure state saved when the move began, so every step starts from the
// same layout and moving back restores it.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

// The source cell of every cell of a rows x columns grid after the cells of
// `mask` moved by (drow, dcol): moved cells land on their targets; without
// `copy` the cells they vacate take the displaced cells' contents in row
// order; every other cell keeps its own.
void shiftedCellSources(int32_t rows, int32_t columns, int32_t mask, int32_t dcol, int32_t drow, bool copy,
                        int32_t* sources);
// Rebuilds the grid from the saved figure state with the cells of `mask`
// shifted: figure, option bits, locked limits, 3-D view, synchronisation
// and subplot parameter of each cell come from its source.
void rebuildLayoutWithShift(AppBlockHeader* block, int32_t id, int32_t mask, int32_t dcol, int32_t drow, bool copy);

}  // namespace kvx
