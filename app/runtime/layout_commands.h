// The layout commands of an application's figure: a new grid, a free
// layout and the plot choice. Each goes behind an undo level and leaves the
// figure state in the instance's reserved variables (_pl, _ssync, _3d), so
// that undo and redo bring the layout back with the data; the grid and the
// plot choice redraw the instance at once.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

// Pushes an undo level, sets the grid (setSubplotLayout) and redraws; the
// redraw's result (10043 for an unknown instance, or the undo level's error).
int32_t changeSubplotLayout(int32_t id, AppBlockHeader** holder, int32_t rows, int32_t columns);
// Pushes an undo level, makes the layout free with fixed or relative
// springs and saves the figure state; the draw handlers rerun on the next
// redraw (flag 0x002).
void setFreeSubplotLayout(AppBlockHeader* block, int32_t id, bool fixed);
// The plot-choice menu: a figure for the selection or a new free subplot
// (placePlotInSelection), or with a negative figure the selected free
// subplots removed. Clears a pending mouse interaction, pushes an undo
// level and redraws (an emptied 1 x 1 figure loses its display list
// instead); 0, the figure choice's error or the redraw's.
int32_t choosePlotForSelection(AppBlockHeader** holder, int32_t id, int32_t figure);

}  // namespace kvx
