// Mouse event processing: the host's view turns every mouse event of a
// figure window into one call here. The subplot under the pointer is found,
// the operation the event starts or continues is decided and kept in the
// block's shared event state, the event variables are filled, and either one
// of the application's mouse handlers runs or a built-in interaction (zoom,
// pan, camera, selection, legend and overview drags) acts.
//
// Every entry point takes the holder: handlers may grow and move the block,
// so only ids, indices and offsets are kept across handler runs, redraws and
// undo levels. Pixels are the window's client area; y may grow either way.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

int32_t processMouseDown(AppBlockHeader** holder, int32_t id, bool shift, double x, double y);
int32_t processMouseDrag(AppBlockHeader** holder, int32_t id, bool shift, double x, double y);
int32_t processMouseUp(AppBlockHeader** holder, int32_t id, bool shift);
int32_t processMouseDoubleClick(AppBlockHeader** holder, int32_t id, bool shift, double x, double y);
int32_t processMouseOver(AppBlockHeader** holder, int32_t id, bool shift, double x, double y);
// dy is -(wheel delta)/120: one notch away from the user is -1.
int32_t processMouseScroll(AppBlockHeader** holder, int32_t id, bool shift, double x, double y, double dx,
                           double dy);
// Selects the subplot under the point before the host shows the context menu.
void selectSubplotForContextMenu(double x, double y, AppBlockHeader** holder, int32_t id);
// Ends the hover of the instance's hovered subplot (mouseout); with
// `redraw` false a needed redraw is reported through `changed`.
int32_t sendMouseOut(AppBlockHeader** holder, int32_t id, bool redraw, bool* changed);

// The subplot under a point (plot rectangles, or outer ones), -1 when none;
// later subplots win.
int32_t subplotAtPoint(const AppBlockHeader* block, int32_t id, double x, double y, bool outer);
// The operation a press at the point would start in the subplot.
int32_t operationAtPoint(AppBlockHeader* block, int32_t id, double x, double y, int32_t subplot, bool shift);
// The select-mode click: toggles the subplot, or makes it the selection.
void selectSubplotAtClick(AppBlockHeader* block, int32_t id, int32_t subplot, bool toggle);
// Copies a subplot's changed scale to the other subplots of its sync group.
void syncScalePeers(AppBlockHeader* block, int32_t id, int32_t subplot);

// Runs the subplot's mouse handler of record code `code` (31 to 40) as a
// top-level run; kNoHandlerToRun when the subplot has none.
constexpr int32_t kNoHandlerToRun = -1;
int32_t runMouseHandler(AppBlockHeader** holder, int32_t id, int32_t subplot, int32_t code);
// Whether the subplot has a handler of that code.
bool hasMouseHandler(AppBlockHeader* block, int32_t id, int32_t subplot, int32_t code);
// Pushes an undo level of the instance, growing the block when needed.
int32_t pushInstanceUndoLevel(AppBlockHeader** holder, int32_t id);
void dropInstanceUndoLevel(AppBlockHeader* block, int32_t id);
// Shows a status text through the host (nothing without a callback).
void showStatusText(AppBlockHeader* block, int32_t id, const char* text);
// The drawing driver's pick tolerance (20 without a driver).
double pickTolerance(const AppBlockHeader* block);
// Resets the event record: subplot 0, no availability, no alternative scale.
void resetEventRecord(AppEventState* event);
// Finds the subplot's handlers for the element `_id` just found.
void resolveHandlersForEvent(AppBlockHeader* block, int32_t id, int32_t subplot);

}  // namespace kvx
