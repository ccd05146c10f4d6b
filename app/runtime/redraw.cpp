// Redraw, paint, watch, idle, undo and flag processing.
#include "app/runtime/redraw.h"

#include <bit>
#include <cmath>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_store.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/lifecycle.h"
#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/services/command_line.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/paint_control.h"
#include "graphics/render/subplot_entry.h"

namespace kvx {

namespace {

// The free cells a pass demands before it appends a subplot marker; with fewer, the region is
// grown and the pass starts over.
constexpr int32_t kRecordingSelectorCells = 5;
// Bounds of nextIdleDelay: the floor is the default and the least delay of mode 0, and the ceiling
// caps every mode and overrides minDelay.
constexpr double kIdleFloor = 0.1;   // seconds
constexpr double kIdleCeiling = 10.0;

// One pass over the subplots: a selector, the automatic limits reset and
// the draw handler for each. 1 in *restart when the list had no room and
// the block grew: the caller starts again.
int32_t drawPass(AppBlockHeader** holder, int32_t id, bool copyEventSubplot, bool* restart) {
    *restart = false;
    // A failed open returns its status before any subplot is touched.
    int32_t status = openDisplayList(true, id, *holder);
    if (status != kOk) return status;
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    // The subplot count is rows times columns, capped at kMaxSubplots: a 3 by 4 grid gives 12.
    const int32_t count = inst->rows * inst->columns;
    for (int32_t i = 0; i < count && i < kMaxSubplots; ++i) {
        // The block is read again each round because a handler may grow and move it through
        // holder; pointers taken earlier would point into the old block.
        AppBlockHeader* block = *holder;
        DisplayRecording& r = block->recording;
        if (r.capacity - r.used < kRecordingSelectorCells) {
            // Grow the display-list region and start again; a refused
            // growth ends the pass as it stands.
            commitOpenDisplayList(block);
            // A growth whose low byte is 1 succeeded and sets restart. Any other answer ends the
            // pass with kOk and the list committed so far.
            if ((growForError(holder, kHxPlotOverflow) & 0xFF) == 1) *restart = true;
            return kOk;
        }
        // The marker goes at the recording's current end; used is passed as a 64-bit copy and
        // stored back.
        double* data = displayListHeapOf(block)->cells() + 1 + r.start;
        int64_t used = r.used;
        appendSubplotMarker(data, &used, i);
        r.used = static_cast<int32_t>(used);
        inst = findInstanceRecord(id, block);
        // Limits are reset for every subplot, even one without a figure or draw handler.
        resetAutoLimits(&inst->subplots[i].axes, true);
        const int32_t draw = inst->subplots[i].handlers[kHandlerDraw];
        // Only a subplot that shows a figure has handlers to run.
        if (inst->subplots[i].figure < 0 || draw < 0) continue;
        HandlerRun run = handlerRun(id, draw, kRecDraw, "draw", i);
        run.copyEventSubplot = copyEventSubplot;
        status = runHandler(holder, run);
        // The first failing handler ends the pass: later subplots get no marker, and the status is
        // returned after the commit below.
        if (status != kOk) break;
    }
    // Committing here, also when a handler failed, keeps the markers and drawing recorded so far.
    commitOpenDisplayList(*holder);
    return status;
}

int32_t drawAllSubplots(AppBlockHeader** holder, int32_t id, bool copyEventSubplot) {
    // Repeats the pass while each try grew the block; it ends when a pass finishes, fails or a
    // growth is refused.
    for (;;) {
        bool restart = false;
        const int32_t status = drawPass(holder, id, copyEventSubplot, &restart);
        if (!restart) return status;
    }
}


// The text of the script record that follows the instance's record 1.
bool scriptText(AppBlockHeader* block, int32_t id, StringRef* text) {
    // Fails when the instance has no section, a record cannot be read, or the record after the
    // section's first one is not kRecScript. The string is read from the record's third word to
    // its end.
    int32_t section = 0, code = 0, length = 0;
    if (findInstanceSection(block, id, &section) != kOk) return false;
    const RecordStream s = recordStreamOf(block);
    if (!recordAt(s, section, &code, &length)) return false;
    const int32_t pos = section + length;
    if (!recordAt(s, pos, &code, &length) || code != kRecScript) return false;
    int32_t next = 0;
    return readStringAt(s, pos + 2, pos + length, text, &next);
}

}  // namespace

HandlerRun handlerRun(int32_t id, int32_t offset, int32_t kind, const char* name, int32_t subplot) {
    HandlerRun run;
    run.id = id;
    run.offset = offset;
    run.kind = kind;
    run.kindName = name;
    run.subplot = subplot;
    return run;
}

// Makes a record position relative to the instance's section, past the record's two leading words
// and skip more: section 100, record at 130 and skip 0 give 32.
int32_t descriptorOffset(AppBlockHeader* block, int32_t id, int32_t pos, int32_t skip) {
    int32_t section = 0;
    findInstanceSection(block, id, &section);
    return pos + 2 + skip - section;
}

int32_t runScriptFigure(AppBlockHeader** holder, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    // A second request while the script runs gives kIdleNotDue; redrawInstance then leaves the
    // instance's flags as they were.
    if (inst->scriptRunning) return kIdleNotDue;
    StringRef text{};
    if (!scriptText(*holder, id, &text)) return kHxUndefElement;
    inst->scriptRunning = 1;
    // All flags are cleared while the script runs.
    inst->flags = 0;
    int32_t status = kOk;
    for (;;) {
        AppBlockHeader* block = *holder;
        EngineContext* ctx = blockEngine(block);
        setCurrentError(ctx, 0, nullptr, 0, false);
        block->runContext = RunContext{block, id, 1, {}, 0, 0};
        inst = findInstanceRecord(id, block);
        // Recording starts in the last subplot: a 2 by 2 figure gives 3.
        block->recording.subplot = inst->rows * inst->columns - 1;
        scriptText(block, id, &text);  // the stream moves with the block
        status = prepareCommandLine(ctx, text.text, text.length);
        while (status == kSuspended) status = runInterpreter(ctx, 0);
        // Only a growable error leads to growth; success or any other error ends the loop with
        // that status.
        if (status == kOk || !isGrowableError(status)) break;
        while (ctx->frameIndex > 0) unwindCallFrames(ctx, ctx->frameIndex);
        // Frames are unwound first; a refused growth keeps the growable error as the result.
        if ((growForError(holder, status) & 0xFF) != 1) break;
        // The text runs again from the start over an emptied list.
        (*holder)->recording.used = 0;
        // Each retry also resets every subplot's automatic limits, as the text runs from the
        // start.
        inst = findInstanceRecord(id, *holder);
        for (int32_t i = 0; i < inst->rows * inst->columns && i < kMaxSubplots; ++i)
            resetAutoLimits(&inst->subplots[i].axes, true);
    }
    AppBlockHeader* block = *holder;
    EngineContext* ctx = blockEngine(block);
    // The run context and the recording subplot are cleared whatever the result.
    block->runContext = RunContext{block, -1, 0, {}, 0, 0};
    block->recording.subplot = -1;
    // Frames stay in place only on success or kDebugging; any other failure unwinds them all.
    if (status != kOk && status != kDebugging)
        while (ctx->frameIndex > 0) unwindCallFrames(ctx, ctx->frameIndex);
    // The instance is looked up again since the block may have moved.
    findInstanceRecord(id, block)->scriptRunning = 0;
    return status;
}

int32_t redrawInstance(AppBlockHeader** holder, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    // An instance still loading is left as it is and reports success.
    if (inst->flags & kInstanceLoading) return kOk;
    if (inst->kind == kInstanceScriptFigure && inst->scriptRunning) return kIdleNotDue;
    if (inst->kind == kInstancePlain) {
        // A figure of plot commands keeps its list; an application that has
        // not run its init step runs it once.
        if (!inst->plainFigure && !inst->initialised && !inst->initFailed) return initInstance(holder, id);
        return kOk;
    }
    // Other kinds lose their display list before drawing; a plain instance never reaches here, so
    // its list survives.
    freeDisplayList(id, displayListHeapOf(*holder));
    if (inst->kind == kInstanceScriptFigure) {
        const int32_t count = inst->rows * inst->columns;
        for (int32_t i = 0; i < count && i < kMaxSubplots; ++i) resetAutoLimits(&inst->subplots[i].axes, true);
        int32_t status = openDisplayList(true, id, *holder);
        // The script runs only when the list opened; the list is committed either way.
        if (status == kOk) status = runScriptFigure(holder, id);
        commitOpenDisplayList(*holder);
        inst = findInstanceRecord(id, *holder);
        // kIdleNotDue means the script was already running, so the pending redraw flags stay set
        // for a later pass.
        if (status != kIdleNotDue) {
            inst->firstRun = 0;
            inst->rerunScript = 0;
            inst->flags = (inst->flags & ~kInstanceRedraw) | kInstanceRepaint;
        }
        return status;
    }
    // An application instance that was never initialised is initialised instead of drawn.
    if (!inst->initialised) return initInstance(holder, id);
    const int32_t status = drawAllSubplots(holder, id, true);
    saveFigureStateVariables(*holder, id);
    inst = findInstanceRecord(id, *holder);
    // After an application draw the instance is marked for repaint and as changed, and the redraw
    // request is cleared even when a handler failed.
    inst->flags = (inst->flags & ~kInstanceRedraw) | kInstanceRepaint | kInstanceChanged;
    return status;
}

// Runs the draw handlers without freeing the list first and without touching the instance flags or
// the figure state variables; handlers do not get the event subplot copied.
int32_t rerunDrawHandlers(AppBlockHeader** holder, int32_t id) {
    if (findInstanceRecord(id, *holder) == nullptr) return kHxNonexistentInstance;
    return drawAllSubplots(holder, id, false);
}

int32_t getFigureExtent(int32_t id, AppBlockHeader* block, double* x0, double* x1, double* y0, double* y1) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    const uint32_t mask = static_cast<uint32_t>(inst->selectedMask);
    // Exactly one selected subplot (the mask a power of two) gives that subplot's outer rectangle:
    // mask 4 selects subplot 2. Several or none fall back to the free layout's bounding rectangle
    // or to the stored figure extent.
    if (mask != 0 && (mask & (mask - 1)) == 0) {
        const AxesState& a = inst->subplots[std::countr_zero(mask)].axes;
        *x0 = a.outerLeft, *x1 = a.outerRight, *y0 = a.outerTop, *y1 = a.outerBottom;
    } else if (inst->freeLayout) {
        getSubplotsBoundingRect(id, block, x0, x1, y0, y1);
    } else {
        *x0 = inst->figureExtent[0], *x1 = inst->figureExtent[1];
        *y0 = inst->figureExtent[2], *y1 = inst->figureExtent[3];
    }
    return kOk;
}

int32_t paintInstance(AppBlockHeader* block, int32_t id, bool withBackground, bool cancellable) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    auto* driver = const_cast<DrawingDriver*>(block->hooks->drawingDriver);
    // The background is drawn only when asked for and when the driver can draw polylines.
    if (withBackground && driver != nullptr && driver->has(kOpPolyline)) {
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        getSubplotsBoundingRect(id, block, &x0, &x1, &y0, &y1);
        const double* e = inst->figureExtent;
        // Widen each axis by the extent, keeping the origin inside.
        auto widen = [](double* lo, double* hi, double extent) {
            // An axis whose range rises is widened from the origin up by the extent: x0 10 and x1
            // 50 with extent 100 give 0 and 150. A falling or empty range is widened downwards the
            // same way.
            if (*hi > *lo) {
                *lo = std::fmin(*lo, 0.0);
                *hi = *hi + extent;
            } else {
                *lo = *lo - extent;
                *hi = std::fmin(*hi, 0.0);
            }
        };
        widen(&x0, &x1, e[1] - e[0]);
        widen(&y0, &y1, e[3] - e[2]);
        // Five points close the rectangle by returning to the first corner.
        const double x[5] = {x0, x1, x1, x0, x0};
        const double y[5] = {y0, y0, y1, y1, y0};
        driver->polyline(x, y, 5, inst->figureStyle.styles[kStyleWindowBg]);
    }
    // The subplots, one section of the display list each; a cancel request
    // ends the paint.
    PaintControl control(cancellable ? block->hooks->cancelTest : nullptr, block->hooks->cancelData);
    const int32_t count = inst->rows * inst->columns;
    int32_t position = 0;
    for (int32_t i = 0; i < count && i < kMaxSubplots && !control.cancelled(); ++i) {
        // A false answer from the renderer ends the subplot loop early, as a cancel does.
        if (!drawSubplotFromList(block, id, position, driver, applicationRenderServices(), &control)) break;
    }
    // Selection frames are drawn for every selected subplot, even after a cancel.
    for (int32_t i = 0; i < count && i < kMaxSubplots; ++i)
        if ((inst->selectedMask >> i) & 1) drawSubplotSelectionFrame(id, block, i);
    block->event.selectionMarks = 0;
    inst->flags &= ~kInstanceRepaint;
    // Cancelling wins over running out of memory; the repaint flag and the selection marks are
    // cleared in all cases.
    return control.cancelled() ? kHalted : control.outOfMemory() ? kOutOfMem : kOk;
}

int32_t paintSelectedSubplotInRect(AppBlockHeader** holder, int32_t id, double x0, double x1, double y0, double y1) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    const uint32_t mask = static_cast<uint32_t>(inst->selectedMask);
    // A subplot is taken only when exactly one is selected; -1 otherwise.
    const int32_t subplot = mask != 0 && (mask & (mask - 1)) == 0 ? std::countr_zero(mask) : -1;
    if (subplot < 0 || subplot >= kMaxSubplots || inst->subplots[subplot].figure < 0 ||
        inst->subplots[subplot].handlers[kHandlerDraw] < 0) {
        // Without one selected subplot that has a figure and a draw handler, the whole figure is
        // painted without background and the call still gives kOk.
        paintInstance(*holder, id, false);
        return kOk;
    }
    setAxesPixelRect(&inst->subplots[subplot].axes, x0, x1, y0, y1);
    freeDisplayList(id, displayListHeapOf(*holder));
    if (openDisplayList(true, id, *holder) == kOk) {
        DisplayRecording& r = (*holder)->recording;
        // Unlike drawPass, there is no growth here: with fewer than kRecordingSelectorCells free
        // cells nothing is drawn into the list.
        if (r.capacity - r.used >= kRecordingSelectorCells) {
            int64_t used = r.used;
            appendSubplotMarker(displayListHeapOf(*holder)->cells() + 1 + r.start, &used, subplot);
            r.used = static_cast<int32_t>(used);
            resetAutoLimits(&inst->subplots[subplot].axes, true);
            const int32_t draw = inst->subplots[subplot].handlers[kHandlerDraw];
            // The handler's answer does not change the result.
            runHandler(holder, handlerRun(id, draw, kRecDraw, "draw", subplot));
        }
        commitOpenDisplayList(*holder);
    }
    // The subplot is drawn here by the renderer's subplot entry; then the
    // figure goes back to its own layout.
    layoutSubplotRects(*holder, id);
    // The redraw rebuilds the list freed above for the whole figure; its status does not change
    // the kOk result.
    redrawInstance(holder, id);
    return kOk;
}

int32_t runWatchHandlers(AppBlockHeader** holder, int32_t id) {
    if (findInstanceRecord(id, *holder) == nullptr) return kHxNonexistentInstance;
    int32_t pos = -1;
    // Each kRecWatch record holds the count of watched variables at its third word and the
    // variable words after it; a record that runs past the stream ends the scan.
    while (findNextRecord(*holder, id, &pos, kRecWatch) == kOk) {
        const RecordStream s = recordStreamOf(*holder);
        if (pos + 2 >= s.length) break;
        const int32_t watched = s.words[pos + 2];
        if (watched < 0 || pos + 3 + int64_t{watched} > s.length) break;
        // A record with no watched variables always runs; otherwise it runs when any watched
        // variable has a value in the instance's store.
        bool due = watched == 0;
        for (int32_t k = 0; k < watched && !due; ++k)
            due = hasValue(variableStoreOf(*holder), id, 0, s.words[pos + 3 + k]);
        if (!due) continue;
        // The descriptor follows the count and the variable words: with 2 watched variables, skip
        // is 3.
        const int32_t offset = descriptorOffset(*holder, id, pos, 1 + watched);
        const int32_t status = runHandler(holder, handlerRun(id, offset, kRecWatch, "watch"));
        // The first failing handler stops the scan, and its status is returned.
        if (status != kOk) return status;
    }
    return kOk;
}

double nextIdleDelay(int32_t mode, double used, double value, double minDelay) {
    double delay = kIdleFloor;
    // Mode 0 takes the handler's run time over 0.9, at least the floor: 0.45 s used gives 0.5, and
    // 0.05 s gives 0.1. Mode 1 uses value, mode 2 used over value, and any other mode the floor.
    if (mode == 0) delay = used / 0.9 > kIdleFloor ? used / 0.9 : kIdleFloor;
    else if (mode == 1) delay = value;
    else if (mode == 2) delay = used / value;
    if (!(delay >= minDelay)) delay = minDelay;  // NaN too
    // The ceiling is applied last, so it wins over a minDelay above 10. Mode 2 with value 0 and
    // used above 0 gives infinity, which is cut here to 10.
    if (delay > kIdleCeiling) delay = kIdleCeiling;
    return delay;
}

int32_t runIdleHandler(int32_t id, AppBlockHeader** holder, bool redraw) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    const double now = readBlockTimer(*holder, kTimerWall, false, false);
    // The handler is not due while the wall time is before idleDue (when both are positive), when
    // idling is disabled, or when idleState is not 2.
    if ((inst->idleDue > 0 && now > 0 && now < inst->idleDue) || !inst->idleEnabled || inst->idleState != 2)
        return kIdleNotDue;
    int32_t pos = -1;
    // An instance without an idle record succeeds without touching the timers.
    if (findNextRecord(*holder, id, &pos, kRecIdle) != kOk) return kOk;
    readBlockTimer(*holder, kTimerIdle, true, true);
    // idleMode is reset before the run, so a handler that sets no rate falls back to mode 0.
    inst->idleMode = 0;
    int32_t status = runHandler(holder, handlerRun(id, descriptorOffset(*holder, id, pos, 0), kRecIdle, "idle"));
    const double used = readBlockTimer(*holder, kTimerIdle, true, false);
    inst = findInstanceRecord(id, *holder);
    // The handler's _idlerate or _idleamount is kept in idleDue.
    const double delay = nextIdleDelay(inst->idleMode, used, inst->idleDue, (*holder)->minIdleDelay);
    // The next due time counts from the time read before the handler, so the handler's run time
    // falls inside the delay.
    inst->idleDue = now + delay;
    inst->idleLastRun = now;
    if (status != kOk) {
        // A failed handler sets idleState to 0, which keeps later calls from running it; a
        // cancelled handler still reports kOk.
        inst->idleState = 0;
        return status == kHandlerCancelled ? kOk : status;
    }
    if (!redraw || (*holder)->event.cancelRequested) return kOk;
    // A figure of one subplot that shows no figure has nothing to redraw.
    if (inst->rows * inst->columns == 1 && inst->subplots[0].figure == kNoFigure) return kOk;
    status = rerunDrawHandlers(holder, id);
    // A failed redraw also stops idling.
    if (status != kOk) findInstanceRecord(id, *holder)->idleState = 0;
    return status;
}

namespace {

int32_t stepLevel(int32_t id, AppBlockHeader** holder, bool back) {
    if (findInstanceRecord(id, *holder) == nullptr) return kHxNonexistentInstance;
    VariableStoreHeader* store = variableStoreOf(*holder);
    // When no level can be stepped, the call succeeds without redrawing.
    if ((back ? undoLevel(store, id) : redoLevel(store, id)) != kOk) return kOk;
    // The stored figure state variables are restored before the redraw, so draw and watch handlers
    // see the level's values.
    restoreFigureStateVariables(*holder, id);
    return redrawAndRunWatchHandlers(holder, id);
}

}  // namespace

int32_t redrawAndRunWatchHandlers(AppBlockHeader** holder, int32_t id) {
    int32_t status = redrawInstance(holder, id);
    // Watch handlers run even after a failed redraw. The redraw's status is preferred; the watch
    // status is reported only when the redraw succeeded.
    const int32_t watched = runWatchHandlers(holder, id);
    if (status == kOk) status = watched;
    // The view refresh flag is set whatever the status, when the instance still exists.
    if (InstanceRecord* inst = findInstanceRecord(id, *holder)) inst->flags |= kInstanceViewRefresh;
    return status;
}

int32_t undoInstance(int32_t id, AppBlockHeader** holder) { return stepLevel(id, holder, true); }
int32_t redoInstance(int32_t id, AppBlockHeader** holder) { return stepLevel(id, holder, false); }

bool canUndoInstance(AppBlockHeader* block, int32_t id) {
    int32_t used = 0, current = 0;
    // Undo is possible above level 0.
    return getUndoState(variableStoreOf(block), id, &used, &current) == kOk && current > 0;
}

bool canRedoInstance(AppBlockHeader* block, int32_t id) {
    int32_t used = 0, current = 0;
    // Redo is possible only below the last used level: used 4 and current 3 allow undo but not
    // redo.
    return getUndoState(variableStoreOf(block), id, &used, &current) == kOk && current < used - 1;
}

int32_t processInstanceFlags(AppBlockHeader** holder) {
    // Any of these flags on any instance makes the pass run; otherwise it returns before
    // committing the open list.
    constexpr int32_t kPending = kInstanceRedraw | kInstanceResizePending | kInstanceInitPending |
                                 kInstanceCompilePending | kInstanceLanguageChanged;
    bool any = false;
    for (int32_t i = 0; i < (*holder)->instanceCount; ++i)
        any = any || (instanceRecordAt(*holder, i)->flags & kPending) != 0;
    if (!any) return kOk;
    // The open display list is committed before any handler runs.
    commitOpenDisplayList(*holder);
    int32_t first = kOk;
    for (int32_t i = 0; i < (*holder)->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(*holder, i)->id;
        // The record is found again for each flag access because compiling, init and handlers may
        // move the block; a reference held across them could point into the old block.
        auto flags = [&]() -> int32_t& { return findInstanceRecord(id, *holder)->flags; };
        if (flags() & kInstanceCompilePending) {
            const int32_t status = compileInstanceCode(holder, id);
            // Only the first non-kOk status of compile, init or redraw is returned; later
            // instances are still processed.
            if (first == kOk) first = status;
        }
        flags() &= ~kInstanceLoading;
        // Init takes precedence over resize. Resize handlers run in record order until one fails,
        // and then the instance is set for redraw in this same pass.
        if (flags() & kInstanceInitPending) {
            const int32_t status = initInstance(holder, id);
            if (first == kOk) first = status;
        } else if (flags() & kInstanceResizePending) {
            int32_t pos = -1;
            while (findNextRecord(*holder, id, &pos, kRecResize) == kOk) {
                const int32_t offset = descriptorOffset(*holder, id, pos, 0);
                if (runHandler(holder, handlerRun(id, offset, kRecResize, "resize")) != kOk) break;
            }
            flags() = (flags() & ~kInstanceResizePending) | kInstanceRedraw;
        }
        // A language change runs its init handlers before the redraw; their status is not
        // reported.
        if (flags() & kInstanceLanguageChanged) runLanguageInitHandlers(holder, id);
        if (flags() & kInstanceRedraw) {
            const int32_t status = redrawInstance(holder, id);
            if (first == kOk) first = status;
        }
    }
    return first;
}

}  // namespace kvx
