// What the host's timers, window messages and commands ask of an instance:
// rebuild its display list by running its draw handlers, paint it, run its
// watch and idle handlers, undo and redo, and carry out the work its flag
// bits request. Each returns 0 or a code (10043 for an unknown instance).
#pragma once
#include <cstdint>

#include "app/model/block.h"
#include "app/runtime/handler_engine.h"

namespace kvx {

// A fresh display list: one section per subplot of the grid, each opened by
// its selector and filled by the subplot's draw handler; then the figure
// state is saved. When the list has no room for a selector the block's
// display-list region grows and the pass starts again; only when growth is
// refused does the pass end early, without an error.
int32_t redrawInstance(AppBlockHeader** holder, int32_t id);
// Runs the KVX text of a script figure into its open display list (the
// last subplot current); 10201 while it runs already, 10042 without a
// script record. Memory errors grow the block and run the text again.
int32_t runScriptFigure(AppBlockHeader** holder, int32_t id);
// The same draw pass without the init step and the figure-state save; the
// first handler error.
int32_t rerunDrawHandlers(AppBlockHeader** holder, int32_t id);

// The background outline and the selection frames through the block's
// driver (the subplots themselves are drawn by the renderer's entry).
// 8 (not enough memory) when part of a figure could not be drawn (the plot
// says so), else 0. A `cancellable` paint polls the host's cancel test in
// its long loops and answers 501 (halted) when it stopped on a request;
// only hosts whose cancel test handles no other input while painting ask
// for it (a window's test that dispatches events could run handlers
// during the paint).
int32_t paintInstance(AppBlockHeader* block, int32_t id, bool withBackground, bool cancellable = false);
int32_t getFigureExtent(int32_t id, AppBlockHeader* block, double* x0, double* x1, double* y0, double* y1);

// Printing and copying one subplot: the single selected subplot with a draw
// handler is drawn again into the given rectangle, then the figure is laid
// out and redrawn; otherwise the instance is painted without background.
// 0 whatever the draw handler answered.
int32_t paintSelectedSubplotInRect(AppBlockHeader** holder, int32_t id, double x0, double x1, double y0, double y1);

int32_t runWatchHandlers(AppBlockHeader** holder, int32_t id);
// 10201 when not due; schedules the next run from the CPU time used.
int32_t runIdleHandler(int32_t id, AppBlockHeader** holder, bool redraw);
// The delay before the next idle run, in seconds, from the CPU time `used`
// by the last one and the idle mode (`value`: _idlerate or _idleamount).
double nextIdleDelay(int32_t mode, double used, double value, double minDelay);

// After the data changed (undo, redo, a menu entry, an import): redraw,
// run the watch handlers, ask for a view refresh (0x100); the first error.
int32_t redrawAndRunWatchHandlers(AppBlockHeader** holder, int32_t id);

int32_t undoInstance(int32_t id, AppBlockHeader** holder);
int32_t redoInstance(int32_t id, AppBlockHeader** holder);
bool canUndoInstance(AppBlockHeader* block, int32_t id);
bool canRedoInstance(AppBlockHeader* block, int32_t id);

// A top-level run of the handler whose descriptor is at `offset`, as `kind`.
HandlerRun handlerRun(int32_t id, int32_t offset, int32_t kind, const char* name, int32_t subplot = -1);
// The descriptor offset (from the section record) of the handler record at
// stream position `pos` whose descriptor follows `skip` payload words.
int32_t descriptorOffset(AppBlockHeader* block, int32_t id, int32_t pos, int32_t skip);

// Works off the pending flag bits of every instance in order.
int32_t processInstanceFlags(AppBlockHeader** holder);

}  // namespace kvx
