// Mouse event processing: press, drag, release, double click, hover, wheel.
#include "app/runtime/mouse_events.h"

#include <cmath>

#include "app/model/event_state.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_store.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/interaction_modes.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/redraw.h"
#include "app/runtime/text_field_edit.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/axes_zoom.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/figures/event_position.h"
#include "graphics/figures/hit_test.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// Pick tolerance used when no drawing driver is hooked in.
constexpr double kDefaultPickTolerance = 20.0;
// Legend position meaning the legend was not dragged. Both coordinates are set to it on release.
constexpr double kLegendNotMoved = -1e9;

// Each axis test is true when x lies in [l, r) or, for reversed edges, in [r, l). For example, l =
// 10, r = 5: x = 7 and x = 5 are inside, x = 10 is not. This covers plot boxes whose top is below
// their bottom.
bool containsHalfOpen(double x, double y, double l, double r, double t, double b) {
    return (x >= l) == (x < r) && (y >= t) == (y < b);
}

int32_t subplotCount(const InstanceRecord* inst) {
    // Negative products give 0 subplots, and large ones are capped at kMaxSubplots.
    const int32_t n = inst->rows * inst->columns;
    return n < 0 ? 0 : n > kMaxSubplots ? kMaxSubplots : n;
}

bool isScript(AppBlockHeader* block, int32_t id) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    return inst != nullptr && inst->kind == kInstanceScriptFigure;
}

bool hasDrawHandler(const InstanceRecord* inst, int32_t subplot) {
    // A handler index below 0 means the subplot has no draw handler.
    return inst->subplots[subplot].handlers[kHandlerDraw] >= 0;
}

void setInstanceFlags(AppBlockHeader* block, int32_t id, int32_t flags) {
    if (InstanceRecord* inst = findInstanceRecord(id, block)) inst->flags |= flags;
}

void clearSelection(AppBlockHeader* block, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    // Clearing the selection clears every selected bit and requests both a repaint and a view
    // refresh.
    inst->selectedMask = 0;
    inst->flags |= kInstanceRepaint | kInstanceViewRefresh;
}

// The four limit-mode words of a subplot, to freeze or thaw its scaling.
void setFreeze(AppBlockHeader* block, int32_t id, int32_t subplot, bool on) {
    // A missing instance or an out-of-range subplot is ignored. Only the kLimitSliderDrag bit of
    // each mode changes.
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || subplot < 0 || subplot >= kMaxSubplots) return;
    AxesState& a = inst->subplots[subplot].axes;
    for (int32_t* mode : {&a.xLimitMode, &a.yLimitMode, &a.zLimitMode, &a.altYLimitMode})
        *mode = on ? (*mode | kLimitSliderDrag) : (*mode & ~kLimitSliderDrag);
}

// Whether the subplot's handler of `code` stores a variable other than the
// special outputs (ids 39 to 45): only then does a hover or wheel redraw.
bool storesVariables(AppBlockHeader* block, int32_t id, int32_t subplot, int32_t code) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    int32_t section = 0;
    // Anything that cannot be resolved answers true, so the caller redraws rather than skip a
    // needed redraw.
    if (inst == nullptr || findInstanceSection(block, id, &section) != kOk) return true;
    // Handler slots follow record codes in the same order starting at mouse-down. This is the
    // mapping hasMouseHandler also uses.
    const int32_t offset = inst->subplots[subplot].handlers[code - kRecMouseDown + kHandlerMouseDown];
    const RecordStream s = recordStreamOf(block);
    HandlerDescriptor d;
    if (offset < 0 || int64_t{section} + offset >= s.length ||
        !readHandlerDescriptor(s, section + offset, sectionEndIn(s, section), &d))
        return true;
    // A handler with no outputs stores nothing, so no redraw is needed.
    for (int32_t k = 0; k < d.nout; ++k)
        if (d.outputs[k] < kOutXdata || d.outputs[k] > kOutIdleAmount + 1) return true;
    return false;
}

void endInteractionState(AppBlockHeader* block) {
    block->event.eventSubplot = -1;
    block->event.interactionState = kOpNone;
}

// Drag and hover events arriving faster than the drag rate are refused.
bool tooEarly(AppBlockHeader* block) {
    // Without a clock hook no event is refused.
    if (block->hooks == nullptr || block->hooks->clock == nullptr) return false;
    // When the timer has reached nextDragTime, it is read once more with its last flag set, and
    // nextDragTime becomes dragRateInterval.
    if (readBlockTimer(block, kTimerDrag, false, false) < block->nextDragTime) return true;
    readBlockTimer(block, kTimerDrag, false, true);
    block->nextDragTime = block->dragRateInterval;
    return false;
}

bool hitTest(AppBlockHeader* block, int32_t id, int32_t subplot, bool shift, bool buttonDown, bool* handled,
             double x, double y) {
    // Writes the hit element into the block's shared event record, using the current pick
    // tolerance.
    return hitTestSubplot(block, id, subplot, shift, buttonDown, handled, &block->event, x, y,
                          pickTolerance(block));
}

// mousedrag, or mousedragcont when there is none or it cancelled itself;
// an error drops the level pushed for the drag.
int32_t runDragHandlers(AppBlockHeader** holder, int32_t id, int32_t subplot) {
    // The continuation handler runs when there is no mousedrag handler, or when mousedrag
    // cancelled itself and a continuation exists. A missing continuation is not an error.
    int32_t status = runMouseHandler(holder, id, subplot, kRecMouseDrag);
    if (status == kNoHandlerToRun ||
        (status == kHandlerCancelled && hasMouseHandler(*holder, id, subplot, kRecMouseDragCont))) {
        status = runMouseHandler(holder, id, subplot, kRecMouseDragCont);
        if (status == kNoHandlerToRun) status = kOk;
    }
    // On error the undo level pushed at the press is dropped, so a failed drag leaves no undo
    // step.
    if (status != kOk) dropInstanceUndoLevel(*holder, id);
    return status;
}

int32_t manipulatePress(AppBlockHeader** holder, int32_t id, int32_t subplot, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    bool handled = false;
    // The press hit test runs with the button down, and it reports through `handled` whether a
    // control took the press.
    hitTest(block, id, subplot, shift, true, &handled, x, y);
    if (isScript(block, id)) computeEventPosition(nullptr, block, id, subplot, shift, &block->event, x, y);
    InstanceRecord* inst = findInstanceRecord(id, block);
    const AxesState& a = inst->subplots[subplot].axes;
    // With no valid axes transform, no element hit and no legend, only a scrolling panel reacts.
    // It records the pointer y shifted by the scroll offset, in the panel's orientation. Anything
    // else ends the interaction with kOk.
    if (!a.transformValid && block->event.id < 0 && !(block->event.availability & kLegendHit)) {
        if (isScrollingPanel(block, id, subplot)) {
            const bool down = a.plotBottom >= a.plotTop;
            block->event.pointerPixelY = down ? y + a.yOffset : y - a.yOffset;
            inst->flags |= kInstanceRepaint;
            return kOk;
        }
        block->event.eventSubplot = -1;
        return kOk;
    }
    // A legend press starts a legend drag. The figure state is saved and an undo level is pushed,
    // so the move can be undone.
    if (block->event.availability & kLegendHit) {
        saveFigureStateVariables(block, id);
        const int32_t status = pushInstanceUndoLevel(holder, id);
        (*holder)->event.outlineShown = 0;
        return status;
    }
    // Handlers are resolved for the element just hit, so the mouse checks below use that element's
    // handlers.
    resolveHandlersForEvent(block, id, subplot);
    // While a text field has focus, the press only repaints.
    if (inst->focusSubplot >= 0) {
        inst->flags |= kInstanceRepaint;
        return kOk;
    }
    // The automatic scaling holds still while the press goes on into a drag
    // or a release that runs a handler (script figures and controls that took
    // the press drag too); a press that ends here ("no drag") draws what its
    // mousedown changed with automatic limits.
    const bool drag = hasMouseHandler(block, id, subplot, kRecMouseDrag) ||
                      hasMouseHandler(block, id, subplot, kRecMouseDragCont);
    const bool release = hasMouseHandler(block, id, subplot, kRecMouseUp);
    // A press that will continue into a drag or a handled release freezes the subplot's limit
    // modes. Each exit path below thaws them again.
    if (drag || release || isScript(block, id) || handled) setFreeze(block, id, subplot, true);
    int32_t status = kOk;
    if (hasMouseHandler(block, id, subplot, kRecMouseDown)) {
        status = runMouseHandler(holder, id, subplot, kRecMouseDown);
        if (status == kOk) status = redrawInstance(holder, id);
    }
    if (status == kOk) {
        block = *holder;
        // With only a mouseup handler, the undo level pushed here is the one the release runs
        // under.
        if (!drag) {
            if (release) {
                status = pushInstanceUndoLevel(holder, id);
                if (status == kOk) computeEventPosition(nullptr, *holder, id, subplot, shift, &(*holder)->event, x, y);
            } else {
                // No drag follows unless a control took the press.
                status = isScript(block, id) || handled ? static_cast<int32_t>(kOk) : static_cast<int32_t>(kMouseNothingToDo);
                if (status == kMouseNothingToDo) {
                    setFreeze(block, id, subplot, false);
                    endInteractionState(block);
                }
                return status;
            }
        } else {
            status = pushInstanceUndoLevel(holder, id);
            if (status == kOk) {
                block = *holder;
                computeEventPosition(nullptr, block, id, subplot, shift, &block->event, x, y);
                // A deferred drag returns now, and its mousedrag runs once at release. Otherwise
                // the first drag step runs immediately.
                if (block->event.availability & kDeferDrag) return kOk;
                status = runDragHandlers(holder, id, subplot);
                const int32_t redraw = redrawInstance(holder, id);
                // An error from the drag handlers takes precedence over a redraw error.
                if (status == kOk) status = redraw;
            }
        }
    }
    // Any failure thaws the scaling and ends the interaction, so later drag events are ignored.
    if (status != kOk) {
        setFreeze(*holder, id, subplot, false);
        endInteractionState(*holder);
    }
    return status;
}

// The drag-out of a manipulate drag into another subplot that accepts it.
// Answers whether the drag continues in `subplot` (possibly changed) and
// the status through `status` (an error ends the drag).
bool dragBetweenSubplots(AppBlockHeader** holder, int32_t id, int32_t* subplot, bool shift, double x, double y,
                         int32_t* status) {
    AppBlockHeader* block = *holder;
    const int32_t source = *subplot;
    // Moving into another subplot is only considered when the source has a dragout handler and a
    // subplot's plot area is under the pointer.
    if (!hasMouseHandler(block, id, source, kRecDragOut)) return true;
    const int32_t target = subplotAtPoint(block, id, x, y, false);
    if (target < 0) return true;
    InstanceRecord* inst = findInstanceRecord(id, block);
    int32_t handlers[kSubplotHandlerCount];
    // The target's handlers are resolved for the dragged element's id and stored on the target.
    // This happens even when no move follows.
    resolveFigureHandlers(inst->subplots[target].figure, block, id, block->event.id, handlers, nullptr);
    for (int32_t k = 0; k < kSubplotHandlerCount; ++k) inst->subplots[target].handlers[k] = handlers[k];
    if (target == source || handlers[kHandlerDragIn] < 0) return true;
    AppEventState probe = block->event;
    // The hit test runs on a copy of the event, so a miss leaves the shared event untouched.
    if (!hitTestSubplot(block, id, target, shift, false, nullptr, &probe, x, y, pickTolerance(block))) return true;
    // The drag's undo level is dropped before dragout runs.
    dropInstanceUndoLevel(block, id);
    *status = runMouseHandler(holder, id, source, kRecDragOut);
    // A failed dragout redraws and ends the drag. Returning false tells manipulateDrag to stop
    // with that status.
    if (*status != kOk) {
        redrawInstance(holder, id);
        (*holder)->event.eventSubplot = -1;
        return false;
    }
    block = *holder;
    // If dragout cancelled the move, a fresh undo level is pushed and the drag stays in the source
    // subplot.
    if (block->event.cancelRequested) {
        *status = pushInstanceUndoLevel(holder, id);
        return *status == kOk;
    }
    // The target's record takes over the source element's fields.
    const AppEventState saved = block->event;
    // These are the availability bits whose fields are copied from the source event into the
    // target's event.
    constexpr int32_t kCarried = kHaveX | kHaveX0 | kHaveY | kHaveY0 | kHaveId | kHaveNb | kHaveIx;
    probe.x = saved.x, probe.y = saved.y, probe.x0 = saved.x0, probe.y0 = saved.y0;
    probe.id = saved.id, probe.nb = saved.nb, probe.ix = saved.ix;
    probe.availability = (probe.availability & ~kCarried) | (saved.availability & kCarried);
    probe.eventSubplot = saved.eventSubplot;
    probe.interactionState = saved.interactionState;
    block->event = probe;
    *status = runMouseHandler(holder, id, target, kRecDragIn);
    const int32_t pushed = pushInstanceUndoLevel(holder, id);
    block = *holder;
    // The drag moves to the target only if dragin and the new undo level both succeed. Otherwise
    // the source event is restored and the drag stays put.
    if (*status == kOk && pushed == kOk) {
        block->event.eventSubplot = target;
        *subplot = target;
    } else {
        block->event = saved;
    }
    *status = kOk;
    return true;
}

int32_t manipulateDrag(AppBlockHeader** holder, int32_t id, int32_t subplot, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    // Legend drags and scrolling-panel drags are handled apart from the element's handlers.
    if (block->event.availability & kLegendHit) return dragLegend(block, id, subplot, x, y);
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (!inst->subplots[subplot].axes.transformValid && block->event.id < 0 &&
        isScrollingPanel(block, id, subplot))
        return dragPanelScroll(block, id, subplot, y);
    if (isScript(block, id)) {
        // For script figures the script is rerun with the new position. The hit test and the
        // position are then recomputed against the redrawn figure.
        computeEventPosition(nullptr, block, id, subplot, shift, &block->event, x, y);
        inst->rerunScript = 1;
        const int32_t status = redrawInstance(holder, id);
        block = *holder;
        hitTest(block, id, subplot, shift, false, nullptr, x, y);
        computeEventPosition(nullptr, block, id, subplot, shift, &block->event, x, y);
        setInstanceFlags(block, id, kInstanceRepaint);
        return status;
    }
    bool left = false;
    // `left` reports whether the pointer has left the subplot, and only then is a move to another
    // subplot tried.
    computeEventPosition(&left, block, id, subplot, shift, &block->event, x, y);
    int32_t status = kOk;
    if (left && !dragBetweenSubplots(holder, id, &subplot, shift, x, y, &status)) return status;
    block = *holder;
    // A deferred drag runs no handler while moving. Its mousedrag runs at release.
    if (!(block->event.availability & kDeferDrag)) {
        status = runDragHandlers(holder, id, subplot);
        const int32_t redraw = redrawInstance(holder, id);
        if (status == kOk) status = redraw;
    }
    block = *holder;
    if (status == kOk) setInstanceFlags(block, id, kInstanceRepaint);
    else block->event.eventSubplot = -1;
    return status;
}

int32_t manipulateRelease(AppBlockHeader** holder, int32_t id, int32_t subplot) {
    AppBlockHeader* block = *holder;
    int32_t status = kOk;
    // A deferred drag runs its mousedrag handler once, now, under the undo level pushed at the
    // press.
    if ((block->event.availability & kDeferDrag) && hasMouseHandler(block, id, subplot, kRecMouseDrag)) {
        status = runMouseHandler(holder, id, subplot, kRecMouseDrag);
        if (status != kOk) dropInstanceUndoLevel(*holder, id);
    }
    block = *holder;
    setFreeze(block, id, subplot, false);
    InstanceRecord* inst = findInstanceRecord(id, block);
    // The legend position is reset to the not-moved marker after every release.
    inst->subplots[subplot].axes.legendX = inst->subplots[subplot].axes.legendY = kLegendNotMoved;
    if (hasMouseHandler(block, id, subplot, kRecMouseUp)) {
        // A failed mouseup drops its undo level. The status of mouseup, when it ran, replaces that
        // of the deferred drag.
        status = runMouseHandler(holder, id, subplot, kRecMouseUp);
        if (status != kOk) dropInstanceUndoLevel(*holder, id);
    }
    // Redraw and the watch handlers run whatever the handlers returned. A handler error takes
    // precedence over the redraw status.
    const int32_t redraw = redrawInstance(holder, id);
    runWatchHandlers(holder, id);
    block = *holder;
    resetEventRecord(&block->event);
    block->event.interactionState = kOpNone;
    setInstanceFlags(block, id, kInstanceViewRefresh);
    return status != kOk ? status : redraw;
}

}  // namespace

double pickTolerance(const AppBlockHeader* block) {
    // The tolerance comes from the drawing driver's constants, or the default when no driver is
    // hooked.
    if (block->hooks == nullptr || block->hooks->drawingDriver == nullptr) return kDefaultPickTolerance;
    return block->hooks->drawingDriver->constants().pickTolerance;
}

void resetEventRecord(AppEventState* e) {
    // Only the parameter subplot, the availability bits and the alternate-scale hit are cleared.
    // Other event fields keep their values.
    e->paramSubplot = 0;
    e->availability = 0;
    e->altScaleHit = 0;
}

void showStatusText(AppBlockHeader* block, int32_t id, const char* text) {
    if (block->hooks != nullptr && block->hooks->statusText != nullptr)
        block->hooks->statusText(block, id, text, block->hooks->statusData);
}

bool hasMouseHandler(AppBlockHeader* block, int32_t id, int32_t subplot, int32_t code) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    // Codes outside the mouse-down to drag-out range, bad subplots and missing instances all
    // answer false.
    if (inst == nullptr || subplot < 0 || subplot >= kMaxSubplots || code < kRecMouseDown || code > kRecDragOut)
        return false;
    return inst->subplots[subplot].handlers[code - kRecMouseDown + kHandlerMouseDown] >= 0;
}

int32_t runMouseHandler(AppBlockHeader** holder, int32_t id, int32_t subplot, int32_t code) {
    // kNoHandlerToRun tells callers that no handler exists, as distinct from a failure.
    if (!hasMouseHandler(*holder, id, subplot, code)) return kNoHandlerToRun;
    const InstanceRecord* inst = findInstanceRecord(id, *holder);
    const MouseHandlerKind* kind = findMouseHandlerKind(code);
    HandlerRun run = handlerRun(id, inst->subplots[subplot].handlers[code - kRecMouseDown + kHandlerMouseDown], code,
                                kind->name, subplot);
    // Whether the inputs come from the previous undo level depends on the handler kind.
    run.inputsFromPreviousLevel = kind->previousLevel;
    run.copyEventSubplot = true;
    return runHandler(holder, run);
}

int32_t pushInstanceUndoLevel(AppBlockHeader** holder, int32_t id) {
    // After a growable error the block is grown, then the push is retried. The retries stop on
    // success, on another error, or when growth reports failure in bit 0 of its result.
    for (;;) {
        const int32_t status = pushUndoLevel(variableStoreOf(*holder), id);
        if (status == kOk || !isGrowableError(status) || !(growForError(holder, status) & 1)) return status;
    }
}

void dropInstanceUndoLevel(AppBlockHeader* block, int32_t id) { dropNewestUndoLevel(variableStoreOf(block), id); }

void resolveHandlersForEvent(AppBlockHeader* block, int32_t id, int32_t subplot) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || subplot < 0 || subplot >= kMaxSubplots) return;
    int32_t handlers[kSubplotHandlerCount];
    // If the handlers cannot be resolved, the subplot's stored handlers stay unchanged.
    if (resolveFigureHandlers(inst->subplots[subplot].figure, block, id, block->event.id, handlers, nullptr) != 0)
        return;
    for (int32_t k = 0; k < kSubplotHandlerCount; ++k) inst->subplots[subplot].handlers[k] = handlers[k];
}

int32_t subplotAtPoint(const AppBlockHeader* block, int32_t id, double x, double y, bool outer) {
    const InstanceRecord* inst = findInstanceRecord(id, const_cast<AppBlockHeader*>(block));
    if (inst == nullptr) return -1;
    // The search runs from the last subplot down, so the higher-numbered subplot wins where boxes
    // overlap. `outer` tests the outer box instead of the plot area.
    for (int32_t i = subplotCount(inst) - 1; i >= 0; --i) {
        const AxesState& a = inst->subplots[i].axes;
        const bool in = outer ? containsHalfOpen(x, y, a.outerLeft, a.outerRight, a.outerTop, a.outerBottom)
                              : containsHalfOpen(x, y, a.plotLeft, a.plotRight, a.plotTop, a.plotBottom);
        if (in) return i;
    }
    return -1;
}

int32_t operationAtPoint(AppBlockHeader* block, int32_t id, double x, double y, int32_t subplot, bool shift) {
    const int32_t mode = block->mouseMode;
    const InstanceRecord* inst = findInstanceRecord(id, block);
    const AxesState& a = inst->subplots[subplot].axes;
    // Without a valid transform, only selection or manipulation applies.
    if (!a.transformValid) return mode == kMouseSelect ? kOpSelect : kOpManipulate;
    if (mode != kMouseSelect) {
        // The legend test runs on a copy of the event, so probing does not change the shared event
        // record.
        AppEventState probe = block->event;
        if (hitTestSubplot(block, id, subplot, shift, false, nullptr, &probe, x, y, pickTolerance(block)) &&
            (probe.availability & kLegendHit))
            return kOpLegendHover;
    }
    // For 2-D axes the mouse mode is returned as the operation code unchanged.
    if (!a.is3D) return mode;
    // For 3-D axes, X zoom becomes a forward camera dolly, unless the projection is orthographic.
    // Drag modes become an orbit, or a lateral dolly with shift.
    if (mode == kMouseZoomX || mode == kMouseZoomXReversed) return a.orthographic ? mode : kOpCameraDollyForward;
    if (mode == kMouseDrag || mode == kMouseDragReversed) return shift ? kOpCameraDollyLateral : kOpCameraOrbit;
    return mode;
}

void selectSubplotAtClick(AppBlockHeader* block, int32_t id, int32_t subplot, bool toggle) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || subplot < 0 || subplot >= subplotCount(inst)) return;
    const int32_t bit = 1 << subplot;
    // Toggle flips the bit. A plain click on an unselected subplot makes it the only selection,
    // and on a selected one it keeps the selection. For example, with mask 0b101, a click on
    // subplot 1 gives 0b010, and a click on subplot 2 keeps 0b101.
    if (toggle) inst->selectedMask ^= bit;
    else if (!(inst->selectedMask & bit)) inst->selectedMask = bit;
    inst->flags |= kInstanceViewRefresh;
}

void syncScalePeers(AppBlockHeader* block, int32_t id, int32_t subplot) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || subplot < 0 || subplot >= subplotCount(inst)) return;
    const int32_t flags = inst->subplots[subplot].syncFlags, group = inst->subplots[subplot].syncGroup;
    // Only subplots with the same non-empty sync flags and the same group follow this one.
    if (flags == kSyncNone) return;
    for (int32_t i = 0; i < subplotCount(inst); ++i)
        if (i != subplot && inst->subplots[i].syncFlags == flags && inst->subplots[i].syncGroup == group)
            syncSubplotPair(id, block, subplot, i, flags);
}

int32_t processMouseDown(AppBlockHeader** holder, int32_t id, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    int32_t figurePos = -1;
    // Instances with no figure record react only when they are script figures.
    if (findNextRecord(block, id, &figurePos, kRecFigure) != kOk && !isScript(block, id)) return kMouseNothingToDo;
    if (inst->focusSubplot >= 0) {
        // A focused text field is submitted before the press is handled.
        submitTextField(holder, id, true);
        block = *holder;
        inst = findInstanceRecord(id, block);
        inst->focusSubplot = -1;
    }
    const int32_t mode = block->mouseMode;
    if (mode != kMouseManipulate) {
        // Outside manipulate mode, any hovered subplot gets its mouseout first.
        sendMouseOut(holder, id, true, nullptr);
        block = *holder;
        inst = findInstanceRecord(id, block);
    }
    AppEventState& e = block->event;
    e.eventSubplot = -1;
    e.resizeCorner = 0;
    int32_t subplot = -1;
    // In select mode with a free layout, a resize corner of a selected subplot is tried before
    // plain hit testing.
    if (mode == kMouseSelect && inst->freeLayout) selectedCornerAtPoint(x, y, &subplot, block, id, &e.resizeCorner);
    if (subplot < 0) subplot = subplotAtPoint(block, id, x, y, mode == kMouseSelect);
    if (subplot < 0) {
        // A select-mode press on empty space clears the selection.
        if (mode == kMouseSelect) clearSelection(block, id);
        return kMouseNothingToDo;
    }
    if (!hasDrawHandler(inst, subplot) && !isScript(block, id) && mode != kMouseSelect) return kMouseNothingToDo;
    e.eventSubplot = subplot;
    int32_t op = operationAtPoint(block, id, x, y, subplot, shift);
    // A press on the legend is handled as a manipulate press, which starts the legend drag.
    if (op == kOpLegendHover) op = kOpManipulate;
    if (inst->selectedMask == 0) {
        e.peerMask = 0;
    } else if (op == kOpManipulate) {
        clearSelection(block, id);
    } else if (op != kOpSelect) {
        // X zoom and some drags (with shift, or without it in the reversed mode) compare scales on
        // x only.
        const bool xOnly = op == kOpZoomX || op == kOpZoomXReversed || (op == kOpDrag && shift) ||
                           (op == kOpDragReversed && !shift);
        int32_t mask = inst->selectedMask;
        for (int32_t i = 0; i < subplotCount(inst); ++i)
            if ((mask & (1 << i)) && !scalesMatch(&inst->subplots[i].axes, &inst->subplots[subplot].axes, xOnly))
                mask &= ~(1 << i);
        // Selected subplots whose scales match become peers, but only when at least two remain.
        // For example, 0b0110 is kept, while 0b0100 gives 0.
        e.peerMask = (mask & (mask - 1)) != 0 ? mask : 0;
        clearSelection(block, id);
    }
    e.availability = 0;
    int32_t part = 0;
    if (overviewAtPoint(block, id, subplot, &part, x, y)) {
        // A press on part of the scale overview rectangle starts an overview drag, anchored at the
        // press point, with an undo level.
        if (part != 0) {
            e.availability = kOverviewDrag;
            e.ix = part;
            e.pointerPixelX = e.dragAnchor[0] = x;
            e.pointerPixelY = e.dragAnchor[1] = y;
            saveFigureStateVariables(block, id);
            const int32_t status = pushInstanceUndoLevel(holder, id);
            if (status != kOk) {
                endInteractionState(*holder);
                return status;
            }
            (*holder)->event.outlineShown = 0;
            (*holder)->event.interactionState = kOpOverviewDrag;
            return kOk;
        }
        // A press inside the overview but on no part only goes on as manipulation, when the figure
        // has a mouse handler.
        if (op != kOpManipulate || !figureHasMouseHandler(block, inst->subplots[subplot].figure, id)) {
            endInteractionState(block);
            return kMouseNothingToDo;
        }
    }
    e.interactionState = op;
    if (op == kOpManipulate) return manipulatePress(holder, id, subplot, shift, x, y);
    // These two operations end the interaction without doing anything.
    if (op == kOpRestoredOnly9 || op == kOpRestoredOnly10) {
        endInteractionState(block);
        return kMouseNothingToDo;
    }
    const int32_t status = startInteraction(holder, id, op, shift, x, y);
    // If the interaction has nothing to do, the interaction state ends so that drag events are
    // ignored.
    if (status == kMouseNothingToDo) endInteractionState(*holder);
    return status;
}

int32_t processMouseDrag(AppBlockHeader** holder, int32_t id, bool shift, double x, double y) {
    // The idle handler runs first. Its "not due" and "not now" results are not errors.
    int32_t status = runIdleHandler(id, holder, true);
    if (status != kOk && status != kIdleNotDue && status != kMouseNotNow) {
        (*holder)->event.eventSubplot = -1;
        return status;
    }
    AppBlockHeader* block = *holder;
    if (block->event.eventSubplot < 0) return kMouseNothingToDo;
    // Events arriving faster than the drag rate get kMouseTooEarly and change nothing.
    if (tooEarly(block)) return kMouseTooEarly;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) {
        block->event.eventSubplot = -1;
        return kHxNonexistentInstance;
    }
    // While a text field has focus, drags are swallowed.
    if (inst->focusSubplot >= 0) return kOk;
    const int32_t op = block->event.interactionState;
    if (op == kOpManipulate) return manipulateDrag(holder, id, block->event.eventSubplot, shift, x, y);
    // Built-in zoom and drag operations, the camera operations and the overview drag all go to
    // dragInteraction. Any other state ends the drag.
    if ((op >= kOpZoom && op <= kOpDragReversed) || (op >= kOpCameraOrbit && op <= kOpCameraDollyForward) ||
        op == kOpOverviewDrag)
        return dragInteraction(holder, id, shift, x, y);
    block->event.eventSubplot = -1;
    return kMouseNothingToDo;
}

int32_t processMouseUp(AppBlockHeader** holder, int32_t id, bool shift) {
    AppBlockHeader* block = *holder;
    if (block->event.eventSubplot < 0) return kMouseNothingToDo;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    // A release moves idleState from 1 to 2, unless a text field has focus.
    if (inst->idleState == 1) {
        if (inst->focusSubplot >= 0) return kOk;
        inst->idleState = 2;
    }
    if (inst->focusSubplot >= 0) return kOk;
    const int32_t subplot = block->event.eventSubplot;
    // eventSubplot is cleared before dispatch, so the interaction ends whatever the handlers
    // return.
    block->event.eventSubplot = -1;
    const int32_t mode = block->mouseMode;
    const bool builtInMode = (mode >= kMouseZoom && mode <= kMouseDrag) ||
                             (mode >= kMouseZoomReversed && mode <= kMouseDragReversed);
    // In a built-in mode, a release over axes without a transform and with no element hit does
    // nothing.
    if (builtInMode && !inst->subplots[subplot].axes.transformValid && block->event.id <= -1) return kOk;
    const int32_t op = block->event.interactionState;
    if (op == kOpManipulate) return manipulateRelease(holder, id, subplot);
    if ((op >= kOpZoom && op <= kOpDragReversed) || (op >= kOpCameraOrbit && op <= kOpCameraDollyForward)) {
        // endInteraction needs the subplot in the event, so it is restored for that call and
        // cleared afterwards.
        block->event.eventSubplot = subplot;
        const int32_t status = endInteraction(holder, id, shift);
        (*holder)->event.eventSubplot = -1;
        return status;
    }
    block->event.interactionState = kOpNone;
    return kOk;
}

int32_t processMouseDoubleClick(AppBlockHeader** holder, int32_t id, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    // Double clicks act only in manipulate mode, and only over a subplot with a double-click
    // handler.
    if (block->mouseMode != kMouseManipulate) return kOk;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    block->event.eventSubplot = -1;
    block->event.resizeCorner = 0;
    const int32_t subplot = subplotAtPoint(block, id, x, y, false);
    if (subplot < 0 || !hasMouseHandler(block, id, subplot, kRecMouseDoubleClick)) return kOk;
    // A double click clears any selection, or else drops any scale peers.
    if (inst->selectedMask != 0) clearSelection(block, id);
    else block->event.peerMask = 0;
    hitTest(block, id, subplot, shift, false, nullptr, x, y);
    int32_t status = runMouseHandler(holder, id, subplot, kRecMouseDoubleClick);
    if (status == kOk) {
        status = redrawInstance(holder, id);
        runWatchHandlers(holder, id);
        // Redraw, the watch handlers and the view refresh follow only when the handler succeeded.
        setInstanceFlags(*holder, id, kInstanceViewRefresh);
    }
    return status;
}

int32_t sendMouseOut(AppBlockHeader** holder, int32_t id, bool redraw, bool* changed) {
    AppBlockHeader* block = *holder;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    if (changed != nullptr) *changed = false;
    const int32_t hover = inst->hoverSubplot;
    // The hover is cleared before the handler runs. It is cleared again afterwards on the record
    // found anew, since the handler may move the block.
    inst->hoverSubplot = -1;
    if (hover < 0 || !hasMouseHandler(block, id, hover, kRecMouseOut)) return kOk;
    resetEventRecord(&block->event);
    int32_t status = runMouseHandler(holder, id, hover, kRecMouseOut);
    if (status == kOk) {
        // With `redraw` false, success is reported through `changed` instead, so the caller can
        // fold it into one redraw.
        if (redraw) status = redrawInstance(holder, id);
        else if (changed != nullptr) *changed = true;
    }
    if (InstanceRecord* after = findInstanceRecord(id, *holder)) after->hoverSubplot = -1;
    return status;
}

int32_t processMouseOver(AppBlockHeader** holder, int32_t id, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    // Hover events faster than the drag rate are refused, just like drags.
    if (tooEarly(block)) return kMouseTooEarly;
    const int32_t mode = block->mouseMode;
    if (mode != kMouseManipulate) sendMouseOut(holder, id, true, nullptr);
    block = *holder;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    if (inst->focusSubplot >= 0) return kMouseNotNow;
    block->event.eventSubplot = -1;
    const int32_t subplot = subplotAtPoint(block, id, x, y, false);
    if (subplot < 0) return sendMouseOut(holder, id, true, nullptr);
    int32_t part = 0;
    // Over the scale overview, only status text is shown, unless a manipulate-mode figure handles
    // the mouse in its interior.
    if (overviewAtPoint(block, id, subplot, &part, x, y) &&
        (part != 0 || mode != kMouseManipulate || !figureHasMouseHandler(block, inst->subplots[subplot].figure, id))) {
        showStatusText(block, id, "Drag or resize the scale overview rectangle");
        return kOk;
    }
    // Outside manipulate mode, hovering only shows the status text for the operation a press would
    // start.
    if (mode != kMouseManipulate) {
        if (!hasDrawHandler(inst, subplot)) return kOk;
        const int32_t op = operationAtPoint(block, id, x, y, subplot, shift);
        if (const char* text = operationStatusText(block, id, subplot, op, shift, x, y)) showStatusText(block, id, text);
        return kOk;
    }
    if (!hasDrawHandler(inst, subplot)) return sendMouseOut(holder, id, true, nullptr);
    inst->messageShown = 0;
    block->event.eventSubplot = subplot;
    bool outChanged = false;
    int32_t status = kOk;
    // Moving to another subplot sends mouseout to the old one without redrawing. outChanged then
    // triggers one redraw at the end.
    if (inst->hoverSubplot >= 0 && inst->hoverSubplot != subplot) {
        status = sendMouseOut(holder, id, false, &outChanged);
        if (status != kOk) return status;
        block = *holder;
        inst = findInstanceRecord(id, block);
    }
    // The hit test and the handlers are refreshed for the element now under the pointer.
    hitTest(block, id, subplot, shift, false, nullptr, x, y);
    resolveHandlersForEvent(block, id, subplot);
    if (block->event.availability & kLegendHit) {
        block->event.cursorShown = 1;
        showStatusText(block, id, "Drag legend");
        inst->messageShown = 1;
    } else if (hasMouseHandler(block, id, subplot, kRecMouseOver)) {
        block->event.cursorShown = 1;
        status = runMouseHandler(holder, id, subplot, kRecMouseOver);
        block = *holder;
        inst = findInstanceRecord(id, block);
        if (status == kOk) {
            inst->hoverSubplot = subplot;
            // After a successful mouseover, the instance redraws only when the handler was not
            // cancelled and stored something beyond the special outputs.
            if (!block->event.cancelRequested && storesVariables(block, id, subplot, kRecMouseOver))
                status = redrawInstance(holder, id);
            block = *holder;
            inst = findInstanceRecord(id, block);
        }
    } else {
        block->event.cursorShown = 0;
    }
    if (outChanged && status == kOk) status = redrawInstance(holder, id);
    block = *holder;
    inst = findInstanceRecord(id, block);
    if (status == kOk) inst->hoverSubplot = subplot;
    // Any old status text is cleared when no legend message was shown.
    if (!inst->messageShown) showStatusText(block, id, "");
    if (outChanged && status == kOk) inst->flags |= kInstanceRepaint;
    return status;
}

int32_t processMouseScroll(AppBlockHeader** holder, int32_t id, bool shift, double x, double y, double dx, double dy) {
    if ((*holder)->mouseMode != kMouseManipulate) sendMouseOut(holder, id, true, nullptr);
    // As for drags, the idle handler's "not due" and "not now" results do not stop the wheel.
    int32_t status = runIdleHandler(id, holder, true);
    if (status != kOk && status != kIdleNotDue && status != kMouseNotNow) return status;
    AppBlockHeader* block = *holder;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    const int32_t subplot = subplotAtPoint(block, id, x, y, false);
    if (subplot < 0) return kOk;
    AxesState& a = inst->subplots[subplot].axes;
    if (!a.transformValid && isScrollingPanel(block, id, subplot)) {
        // On a scrolling panel, the wheel moves the offset by dy tick units, clamped to [0, yMax].
        // For example, offset 10, dy -3 and tick 5 give -5, which becomes 0.
        a.yOffset = std::fmin(std::fmax(a.yOffset + dy * a.tickUnitY, 0.0), a.yMax);
        inst->flags |= kInstanceRepaint;
        return kOk;
    }
    const int32_t op = operationAtPoint(block, id, x, y, subplot, shift);
    if (op == kOpManipulate) {
        // The handlers of the element under the pointer, not of the last event.
        hitTest(block, id, subplot, shift, false, nullptr, x, y);
        resolveHandlersForEvent(block, id, subplot);
        if (!hasMouseHandler(block, id, subplot, kRecMouseScroll)) return kOk;
        block->event.dx = dx;
        block->event.dy = dy;
        block->event.availability |= kHaveDelta;
        status = runMouseHandler(holder, id, subplot, kRecMouseScroll);
        if (status == kOk) {
            findInstanceRecord(id, *holder)->hoverSubplot = subplot;
            if (!(*holder)->event.cancelRequested && storesVariables(*holder, id, subplot, kRecMouseScroll))
                status = redrawInstance(holder, id);
        }
        return status;
    }
    if (op == kOpDrag || op == kOpDragReversed) {
        // In drag modes, the wheel pans by one tick per wheel unit against its direction. Synced
        // peers then follow.
        panAxes(&a, -std::fabs(a.tickUnitX) * dx, -std::fabs(a.tickUnitY) * dy);
        syncScalePeers(block, id, subplot);
        return redrawInstance(holder, id);
    }
    // In other modes the wheel does nothing.
    return kOk;
}

void selectSubplotForContextMenu(double x, double y, AppBlockHeader** holder, int32_t id) {
    if ((*holder)->mouseMode != kMouseManipulate) sendMouseOut(holder, id, true, nullptr);
    const int32_t mode = (*holder)->mouseMode;
    (*holder)->mouseMode = kMouseSelect;
    if (processMouseDown(holder, id, false, x, y) == kOk) processMouseUp(holder, id, false);
    (*holder)->mouseMode = mode;
}

}  // namespace kvx
