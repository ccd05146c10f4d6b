// Contour plots: contour and contour3 trace the level lines of a matrix of
// values over a rectangular grid and write each traced path as one line
// record (kind 1, or kind 15 with every z at the level). A level whose style
// fills is traced as closed outlines of the region above it, following the
// grid's edge where needed; the call's records are then ordered from the
// largest enclosed area to the smallest, so that inner regions paint over
// outer ones.
//
// The grid: element (i, j) of z (row i, column j, held row after row) lies
// at x = x0 + j dx, y = y0 + i dy. A value is low when it is <= the level
// and high otherwise; a path keeps the high values on its right-hand side.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "engine/context/context.h"
#include "graphics/figures/display_list.h"

namespace kvx {

// contour and contour3 (data word 1):
// (z [, limits [, levels [, style]]]).
int32_t builtinContour(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The worker of both: reads its `nargin` inputs from the stack (leaving
// them there), chooses the levels, traces them into the list and widens the
// subplot's automatic limits. 10001 when a path or the reordering does not
// fit in the list (the records written before stay), 3 when the grid's
// marks do not fit in the free data-stack space.
int32_t buildContours(EngineContext* ctx, int32_t nargin, AxesState* axes, bool threeD, DisplayListWriter* list,
                      const FigureStyle& figureStyle);

// The grid a path is traced over; marks holds one byte per value.
struct ContourGrid {
    const double* z;
    int32_t rows, cols;
    double x0, x1, y0, y1;
    uint8_t* marks;
    double at(int32_t i, int32_t j) const { return z[static_cast<int64_t>(i) * cols + j]; }
};

// Edge states of the tracer: the edge crossed and the direction of travel.
enum ContourState : int32_t {
    kContourRight = 0,  // vertical edge (column j, rows i and i+1), towards larger j
    kContourUp = 1,     // horizontal edge (row i, columns j and j+1), towards larger i
    kContourLeft = 2,   // vertical edge, towards smaller j
    kContourDown = 3,   // horizontal edge, towards smaller i
};

// The points of one path: x[k] and y[k] for k < count, at most room of each.
struct ContourPath {
    double* x;
    double* y;
    int64_t room;
    int64_t count;
};

// Traces one path at `level` from the start edge (row, column, state) and
// appends its points. An unfilled path ends at the grid's edge or at an edge
// it crossed before (a closed path ends on its first point); a filled one
// walks clockwise along the grid's edge to the next crossing until it is
// back at its start. False when the path did not fit in the room.
bool traceContourPath(const ContourGrid& grid, bool fill, int32_t row, int32_t column, int32_t state, double level,
                      ContourPath* path);

// Completes the drawing record that starts at list->used and whose payload
// ends at word `end`: kind, id -1, index -1, its word count and the packed
// style; the write index moves to `end`.
void writeDrawingRecordHeader(DisplayListWriter* list, int32_t kind, int64_t end, const PlotStyle& style);

}  // namespace kvx
