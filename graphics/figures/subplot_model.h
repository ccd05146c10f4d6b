// The figure of an instance: up to 25 subplots, laid out as a grid of rows
// and columns or freely (each subplot with its own rectangle and six springs
// that say how it follows a resize), each showing one declared figure of the
// application with its draw and mouse handlers and keeping its own axes.
//
// Every operation takes the block and the instance id; an unknown id does
// nothing (or returns the value stated). Figure and handler positions count
// words from the instance's section record.
#pragma once
#include <cstdint>

#include "app/model/block.h"
#include "app/model/persisted_layouts.h"

namespace kvx {

// syncFlags values.
enum SubplotSync : int32_t {
    kSyncNone = 1,
    kSyncX = 2,
    kSyncY = 4,
    kSyncXY = 8,
};

// Spring slots of one subplot.
enum SpringSlot : int32_t {
    kSpringLeft, kSpringWidth, kSpringRight, kSpringTop, kSpringHeight, kSpringBottom,
};

// Along one axis: where a subplot's edges go when the area's extent changes
// from (oldNear, oldFar) to (newNear, newFar), coordinates growing from the
// near edge in either direction. springs: near margin, size, far margin.
void moveEdgesBySprings(double oldNear, double oldFar, double newNear, double newFar, const double springs[3],
                        double* nearEdge, double* farEdge);

// Sets each subplot's outer pixel rectangle from the layout.
void layoutSubplotRects(AppBlockHeader* block, int32_t id);
void resizeFigureArea(int32_t id, AppBlockHeader* block, double left, double right, double top, double bottom);
void setFigureDesignSize(AppBlockHeader* block, int32_t id, double width, double height);
// The design size: true when both are positive, else both 1 and false.
bool getInstanceWindowSize(int32_t id, AppBlockHeader* block, double* width, double* height);
void invalidateSubplotMargins(int32_t id, AppBlockHeader* block);

// A grid of rows x columns (shrunk until the product is at most 25).
// The commands that change the layout behind an undo level, save the
// figure state and redraw are the runtime's (app/runtime/layout_commands.h).
void setSubplotLayout(int32_t id, AppBlockHeader* block, int32_t rows, int32_t columns);
// The grid becomes a free layout of rows x columns subplots in one column,
// each with fixed springs (1, 1, 0) or all springs 0.5; the rectangles stay.
void makeFreeLayout(AppBlockHeader* block, int32_t id, bool fixed);
bool getFreeLayoutState(int32_t id, AppBlockHeader* block, bool* fixed, bool* relative);
bool isPlotChoiceEnabled(AppBlockHeader* block, int32_t id);
void getSubplotsBoundingRect(int32_t id, AppBlockHeader* block, double* x0, double* x1, double* y0, double* y1);
void getSubplotGrid(int32_t id, AppBlockHeader* block, int32_t* rows, int32_t* columns);
void resetAllSubplots(int32_t id, AppBlockHeader* block);

// The handler descriptor positions of a figure (order of SubplotHandler),
// for object `objectId`; `namesObject` (may be null) tells whether the
// mouseover handler taken names a particular object. 10043 without a
// section.
int32_t resolveFigureHandlers(int32_t figure, AppBlockHeader* block, int32_t id, int32_t objectId,
                              int32_t positions[kSubplotHandlerCount], bool* namesObject);
bool figureHasMouseHandler(AppBlockHeader* block, int32_t figure, int32_t id);
// Shows `figure` in cell (row, column), or (negative row or column) in
// subplot 0 of a 1x1 grid, else in the selected subplots.
int32_t setSubplotFigure(AppBlockHeader* block, int32_t id, int32_t row, int32_t column, int32_t figure, bool force);
// The plot choice's change of the model: `figure` shown in the selection
// (or the one subplot), in free layout without a selection in a new subplot
// placed one layout step right of and below subplot 0.
int32_t placePlotInSelection(AppBlockHeader* block, int32_t id, int32_t figure);
void removeSelectedSubplots(AppBlockHeader* block, int32_t id);
// Moves the selected subplots after the others; `current` follows its subplot.
void bringSelectedSubplotsToFront(int32_t id, AppBlockHeader* block, int32_t* current);
// -1 outside the grid, -2 for an unknown instance.
int32_t getSubplotFigureIndex(int32_t id, AppBlockHeader* block, int32_t row, int32_t column);
// The figure record's name (its length through `length`), or null.
const char* getSubplotFigureName(int32_t id, AppBlockHeader* block, int32_t row, int32_t column, int32_t* length);

void setSubplotSync(int32_t id, AppBlockHeader* block, int32_t index, int32_t group, int32_t flags);
// Copies the synchronised ranges from one subplot to another (x for 2 and
// 8, y for 4 and 8) and sets flags 0x102.
void syncSubplotPair(int32_t id, AppBlockHeader* block, int32_t from, int32_t to, int32_t flags);
int32_t nextFreeSyncGroup(int32_t id, AppBlockHeader* block);

}  // namespace kvx
