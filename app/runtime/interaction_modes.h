// The built-in interaction modes: outside manipulate mode a drag zooms,
// pans or moves the 3-D camera of the subplot under the pointer (and of the
// selected subplots with the same scales), selects, moves or resizes
// subplots, drags the scale-overview rectangle; in manipulate mode it drags
// the legend or scrolls a control panel. Also the hover texts, the cursor
// codes and the rectangle outline of the zoom feedback.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

struct DrawingDriver;

// Cursor codes (the host shows one cursor per group).
enum CursorCode : int32_t {
    kCursorArrow = 0,
    kCursorManipulate = 1,
    kCursorZoomIn = 2,
    kCursorZoomOut = 3,
    kCursorZoomXIn = 4,
    kCursorZoomXOut = 5,
    kCursorMove = 6,
    kCursorMoveX = 7,
    kCursorMoveY = 8,
    kCursorSelect = 9,
    kCursorSizeTop = 10,     // overview y1 edge
    kCursorSizeBottom = 11,  // overview y0 edge
    kCursorSizeLeft = 12,    // overview x0 edge
    kCursorSizeRight = 13,   // overview x1 edge
    kCursorSizeDiagonalA = 14,  // top-left to bottom-right
    kCursorSizeDiagonalB = 15,  // top-right to bottom-left
    kCursorSizeDiagonalC = 16,
    kCursorSizeDiagonalD = 17,
    kCursorOrbit = 18,
    kCursorOrbitShift = 19,
    kCursorRoll = 20,
    kCursorPanTilt = 21,
    kCursorDollyLateral = 22,
    kCursorDollyForward = 23,
    kCursorUnchanged = 24,
};

// Press, drag step and release of operations 2 to 8, 11 to 15 (press: 5
// too) and 17. Press answers 0 when a drag follows, 10200 when refused.
int32_t startInteraction(AppBlockHeader** holder, int32_t id, int32_t op, bool shift, double x, double y);
int32_t dragInteraction(AppBlockHeader** holder, int32_t id, bool shift, double x, double y);
int32_t endInteraction(AppBlockHeader** holder, int32_t id, bool shift);

// Manipulate-mode drags: the legend box and a scrolling control panel.
int32_t dragLegend(AppBlockHeader* block, int32_t id, int32_t subplot, double x, double y);
int32_t dragPanelScroll(AppBlockHeader* block, int32_t id, int32_t subplot, double y);
// A control panel whose controls overflow (it scrolls).
bool isScrollingPanel(const AppBlockHeader* block, int32_t id, int32_t subplot);

// Whether the subplot shows a scale overview (never in select mode); the
// part under the point in `part`.
bool overviewAtPoint(AppBlockHeader* block, int32_t id, int32_t subplot, int32_t* part, double x, double y);
// A corner of a selected free-layout subplot within 3 pixels: 1 top-left,
// 2 top-right, 3 bottom-left, 4 bottom-right.
bool selectedCornerAtPoint(double x, double y, int32_t* subplot, const AppBlockHeader* block, int32_t id,
                           int32_t* corner);
// The hover text of the operation a press would start (null: none).
const char* operationStatusText(AppBlockHeader* block, int32_t id, int32_t subplot, int32_t op, bool shift,
                                double x, double y);
int32_t getCursorCodeAtPoint(AppBlockHeader* block, int32_t id, bool shift, double x, double y);
// The rectangle outline as one closed polyline of five points.
void drawRectangleFrame(DrawingDriver* driver, double x0, double x1, double y0, double y1);

}  // namespace kvx
