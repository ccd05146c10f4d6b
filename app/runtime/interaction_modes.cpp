// The built-in interaction modes over press, drag and release.
#include "app/runtime/interaction_modes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/model/event_state.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/runtime/layout_shift.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/mouse_events.h"
#include "app/runtime/redraw.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/axes_zoom.h"
#include "graphics/figures/camera.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/figures/hit_test.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// Pointer distance, in the units of the outer rectangles, within which selectedCornerAtPoint
// counts a point as on a corner; it applies on both axes at once.
constexpr double kCornerReach = 3.0;
// Gain applied to the orbit angles in a pan-and-tilt step, divided by the subplot's zoomFactor, so
// a larger zoomFactor turns the camera less per pixel.
constexpr double kDolly = 0.06;
// Bit of uiOptions that makes selectDrag ignore every pointer move, so a selection cannot be moved
// or resized.
constexpr int32_t kFixedLayoutOption = 0x04;

// Cell count of the grid, clamped into 0..kMaxSubplots so loops never index past the subplot
// array; for example 3 rows by 4 columns gives 12, and a negative product gives 0.
int32_t subplotCount(const InstanceRecord* inst) {
    const int32_t n = inst->rows * inst->columns;
    return n < 0 ? 0 : n > kMaxSubplots ? kMaxSubplots : n;
}

// Shift inverts the direction: kOpZoom and kOpZoomX zoom in without Shift, while the reversed ops
// zoom in only with Shift (kOpZoomReversed with Shift gives false != true, so true).
bool zoomsIn(int32_t op, bool shift) {
    return (op == kOpZoom || op == kOpZoomX) != shift;
}

bool isZoomX(int32_t op) { return op == kOpZoomX || op == kOpZoomXReversed; }
bool isZoom(int32_t op) { return op == kOpZoom || op == kOpZoomReversed; }
bool isPan(int32_t op) { return op == kOpDrag || op == kOpDragReversed; }
// Meaningful only for pan ops: kOpDrag pans along x alone with Shift held, and kOpDragReversed
// pans along x alone without it.
bool panAlongX(int32_t op, bool shift) { return (op == kOpDrag) == shift; }

// Whether a zoom (along x) is refused for the subplot now.
bool zoomRefused(AxesState* a, int32_t op, bool zoomIn) {
    if (isZoomX(op)) return (a->scaleFlags & (kScaleEqual | kScalePixel)) != 0 || !canZoomX(a, zoomIn);
    return (a->scaleFlags & kScalePixel) != 0 || !canZoom(a, zoomIn);
}

// The event subplot and, when it is not synchronised, its peers.
int32_t targetMask(const InstanceRecord* inst, const AppEventState& e) {
    int32_t mask = 1 << e.eventSubplot;
    if (inst->subplots[e.eventSubplot].syncFlags == kSyncNone) mask |= e.peerMask;
    return mask;
}

// Half of the plot rectangle's larger extent, whatever its orientation; a 400 by 300 plot gives
// 200.
double halfLargerSide(const AxesState& a) {
    return std::fmax(std::fabs(a.plotRight - a.plotLeft), std::fabs(a.plotBottom - a.plotTop)) / 2.0;
}

// Orbit angles of a pointer move: a drag across the larger side turns by pi.
void orbitAngles(const AxesState& a, double dx, double dy, double* h, double* v) {
    // Both angles scale by pi/2 over half the larger side, so moving 2 * half pixels turns by pi;
    // with half 200, a 100-pixel move gives pi/4.
    const double half = halfLargerSide(a);
    *h = dx * std::numbers::pi / 2.0 / half;
    *v = dy * std::numbers::pi / 2.0 / half;
    // The vertical angle changes sign when tickUnitY is non-negative, so the same pointer motion
    // turns the same way whichever way the y axis runs.
    if (a.tickUnitY >= 0) *v = -*v;
}

// Rolls by the angle swept around the plot centre from anchor to pointer: with centre (100,100),
// anchor (200,100) at angle 0 and pointer (100,200) at pi/2, the roll is pi/2.
void rollBy(AxesState* a, double ax, double ay, double x, double y) {
    const double cx = (a->plotLeft + a->plotRight) / 2.0, cy = (a->plotTop + a->plotBottom) / 2.0;
    rollCamera(std::atan2(y - cy, x - cx) - std::atan2(ay - cy, ax - cx), a);
}

double centreDistance(const AxesState& a, double x, double y) {
    return std::hypot(x - (a.plotLeft + a.plotRight) / 2.0, y - (a.plotTop + a.plotBottom) / 2.0);
}

// One camera drag step of operation `op` on the subplot.
void cameraStep(AxesState* a, int32_t op, bool shift, AppEventState& e, double x, double y) {
    const double ax = e.dragAnchor[0], ay = e.dragAnchor[1];
    double h = 0, v = 0;
    switch (op) {
        case kOpCameraOrbit:
            orbitAngles(*a, x - ax, y - ay, &h, &v);
            // The horizontal angle is passed negated, the vertical one as given by orbitAngles.
            orbitCamera(-h, v, a);
            break;
        case kOpCameraRoll: rollBy(a, ax, ay, x, y); break;
        case kOpCameraPanTilt:
            orbitAngles(*a, x - ax, y - ay, &h, &v);
            panCamera(kDolly / a->zoomFactor * h, -kDolly / a->zoomFactor * v, a);
            break;
        case kOpCameraDollyLateral:
            // The horizontal move is anchor minus pointer; the vertical sign follows tickUnitY so
            // the view tracks the pointer in either y orientation.
            moveCameraInView(false, ax - x, a->tickUnitY < 0 ? ay - y : y - ay, 0.0, a);
            break;
        case kOpCameraDollyForward: {
            const double r = centreDistance(*a, x, y);
            const double diagonal = std::hypot(a->plotRight - a->plotLeft, a->plotBottom - a->plotTop);
            // Forward travel grows with the change of the pointer's distance from the plot centre;
            // e.g. start distance 10, |xScale| 1, r moved by 50, camera distance 10 and diagonal
            // 500 give 2*10*1*50/(10*500) = 0.2.
            const double forward = 2.0 * e.dragAnchor[0] * std::fabs(a->xScale) * (r - e.dragAnchor[1]) /
                                   (getCameraDistance(a) * diagonal);
            moveCameraInView(shift, 0.0, 0.0, forward, a);
            // Only the centre distance advances; the early return keeps dragAnchor[0] at the
            // camera distance recorded at press.
            e.dragAnchor[1] = r;
            return;
        }
        default: return;
    }
    e.dragAnchor[0] = x;
    e.dragAnchor[1] = y;
}

// Commits an interaction: the moved peers become the selection, the figure state variables are
// saved, the given flags are raised and the drag state is cleared. The block passed must be the
// current one, since findInstanceRecord is looked up in it.
int32_t endOperation(AppBlockHeader* block, int32_t id, int32_t flags) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    inst->selectedMask = block->event.peerMask;
    saveFigureStateVariables(block, id);
    inst->flags |= flags;
    block->event.interactionState = kOpNone;
    block->event.selectionMarks = 0;
    block->event.zoomXOnly = 0;
    return kOk;
}

// Free layout: moves or resizes every subplot of the mask at the grabbed
// corner, snapping edges to the layout steps.
void moveFreeSubplots(AppBlockHeader* block, int32_t id, double x, double y) {
    AppEventState& e = block->event;
    InstanceRecord* inst = findInstanceRecord(id, block);
    // Snapping steps fall back to 8 when no drawing driver is installed.
    double sx = 8.0, sy = 8.0;
    if (block->hooks != nullptr && block->hooks->drawingDriver != nullptr) {
        sx = block->hooks->drawingDriver->constants().layoutStepX;
        sy = block->hooks->drawingDriver->constants().layoutStepY;
    }
    // Corner 0 moves the rectangle; 1 to 4 resize from top-left, top-right, bottom-left and
    // bottom-right as numbered by selectedCornerAtPoint. The left edge moves for 0, 1 and 3, the
    // top edge for 0, 1 and 2.
    const int32_t corner = e.resizeCorner;
    // px and py track the pointer position actually applied after snapping; every subplot after
    // the first in the mask therefore moves by the delta snapped for the previous one, not by the
    // raw pointer.
    double px = x, py = y;
    // Rounds to the nearest multiple of step: snap(21, 8) is floor(2.625 + 0.5) * 8 = 24.
    auto snap = [](double v, double step) { return std::floor(v / step + 0.5) * step; };
    for (int32_t i = 0; i < subplotCount(inst); ++i) {
        if (!(e.peerMask & (1 << i))) continue;
        AxesState* a = &inst->subplots[i].axes;
        double L = 0, R = 0, T = 0, B = 0;
        getAxesOuterRect(a, &L, &R, &T, &B);
        const double dx = px - e.dragCurrent[0], dy = py - e.dragCurrent[1];
        const bool down = isOuterRectYDown(a);
        double nL = L, nR = R, nT = T, nB = B;
        if (corner == 0 || corner == 1 || corner == 3) {
            nL = snap(L + dx, sx);
            // When resizing, the left edge stays at least one step left of the right edge.
            if (corner != 0 && nL > R - sx) nL = R - sx;
            px = e.dragCurrent[0] + (nL - L);
            if (corner == 0) nR = R + (nL - L);
        } else {
            // The width is snapped and kept at least one step; with L 0, R 40 and dx 13, snap(53,
            // 8) is 56, so nR becomes 56.
            const double w = std::fmax(snap(R - L + dx, sx), sx);
            nR = L + w;
            px = e.dragCurrent[0] + (nR - R);
        }
        // ys is +1 when y grows downward and -1 otherwise, so heights multiplied by it are
        // positive in either orientation.
        const double ys = down ? 1.0 : -1.0;  // the rectangle's own orientation
        if (corner == 0 || corner == 1 || corner == 2) {
            nT = snap(T + dy, sy);
            // A resize keeps the top at least one step from the bottom, on the bottom's own side.
            if (corner != 0 && ys * (B - nT) < sy) nT = B - ys * sy;
            py = e.dragCurrent[1] + (nT - T);
            if (corner == 0) nB = B + (nT - T);
        } else {
            const double h = std::fmax(ys * snap(B - T + dy, sy), sy);
            nB = T + ys * h;
            py = e.dragCurrent[1] + (nB - B);
        }
        setAxesPixelRect(a, nL, nR, nT, nB);
    }
    // The applied, snapped position becomes the reference, so movement swallowed by snapping is
    // carried into the next drag.
    e.dragCurrent[0] = px;
    e.dragCurrent[1] = py;
}

// Selects at the click (Shift extends), copies the selection into peerMask, resets the drop state
// and anchors the drag at the press point before pushing an undo level. Shift or a script figure
// yields kMouseNothingToDo instead of kOk.
int32_t selectPress(AppBlockHeader** holder, int32_t id, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    AppEventState& e = block->event;
    selectSubplotAtClick(block, id, e.eventSubplot, shift);
    InstanceRecord* inst = findInstanceRecord(id, block);
    e.peerMask = inst->selectedMask;
    e.dropCell = -1;
    e.outlineShown = 0;
    e.dragAnchor[0] = e.dragCurrent[0] = x;
    e.dragAnchor[1] = e.dragCurrent[1] = y;
    saveFigureStateVariables(block, id);
    int32_t status = pushInstanceUndoLevel(holder, id);
    if (status != kOk) return status;
    // pushInstanceUndoLevel can replace the block, so the block and record are fetched again
    // before further use.
    block = *holder;
    inst = findInstanceRecord(id, block);
    if (inst->freeLayout) {
        // eventSubplot is passed by pointer so the reorder can update it; peerMask is then read
        // again from the selection.
        bringSelectedSubplotsToFront(id, block, &block->event.eventSubplot);
        inst = findInstanceRecord(id, block);
        block->event.peerMask = inst->selectedMask;
        saveFigureStateVariables(block, id);
        status = redrawInstance(holder, id);
        if (status != kOk) return status;
    } else {
        inst->flags |= kInstanceRepaint;
    }
    if (shift || findInstanceRecord(id, *holder)->kind == kInstanceScriptFigure) return kMouseNothingToDo;
    return kOk;
}

// Grid layout: the drop cell under the point, the selection moved there
// (copied with Shift) when the cell changed, else the outline follows.
int32_t gridSelectDrag(AppBlockHeader** holder, int32_t id, bool copy, double x, double y) {
    AppBlockHeader* block = *holder;
    AppEventState& e = block->event;
    InstanceRecord* inst = findInstanceRecord(id, block);
    const int32_t columns = inst->columns, rows = inst->rows;
    int32_t cell = subplotAtPoint(block, id, x, y, true);
    // Outside every cell the drag targets the event subplot's own cell, a zero shift.
    if (cell < 0) cell = e.eventSubplot;
    if (cell != e.dropCell) {
        int32_t drow = cell / columns - e.eventSubplot / columns, dcol = cell % columns - e.eventSubplot % columns;
        for (int32_t i = 0; i < rows * columns; ++i) {
            if (!(e.peerMask & (1 << i))) continue;
            const int32_t r = i / columns, c = i % columns;
            // Clamping over every selected subplot keeps the whole selection inside the grid after
            // the shift.
            drow = std::clamp(drow, -r, rows - 1 - r);
            dcol = std::clamp(dcol, -c, columns - 1 - c);
        }
        const int32_t drop = e.eventSubplot + drow * columns + dcol;
        // After clamping, the drop cell may equal the previous one; then only the outline moves.
        if (drop != e.dropCell) {
            int32_t shifted = 0;
            for (int32_t i = 0; i < rows * columns; ++i)
                if (e.peerMask & (1 << i)) shifted |= 1 << (i + drow * columns + dcol);
            inst->selectedMask = shifted;
            rebuildLayoutWithShift(block, id, e.peerMask, dcol, drow, copy);
            layoutSubplotRects(block, id);
            // rerunDrawHandlers may replace the block, so event state and record are reached
            // through *holder again.
            const int32_t status = rerunDrawHandlers(holder, id);
            block = *holder;
            AppEventState& ev = block->event;
            inst = findInstanceRecord(id, block);
            // The anchor moves by the offset between the new and previous drop cells so the
            // outline offset stays relative to the moved subplots; the first drop (dropCell -1)
            // keeps the press anchor.
            if (ev.dropCell >= 0) {
                ev.dragAnchor[0] += inst->subplots[drop].axes.outerLeft - inst->subplots[ev.dropCell].axes.outerLeft;
                ev.dragAnchor[1] += inst->subplots[drop].axes.outerTop - inst->subplots[ev.dropCell].axes.outerTop;
            }
            ev.dropCell = drop;
            ev.outlineShown = 0;
            inst->flags |= kInstanceViewRefresh;
            return status;
        }
    }
    e.dragCurrent[0] = x;
    e.dragCurrent[1] = y;
    // The outline appears only once the pointer leaves the anchor, offset by pointer minus anchor.
    if (x != e.dragAnchor[0] || y != e.dragAnchor[1]) {
        e.outlineShown = 1;
        e.outlineOffset[0] = x - e.dragAnchor[0];
        e.outlineOffset[1] = y - e.dragAnchor[1];
    }
    inst->flags |= kInstanceRepaint;
    return kOk;
}

int32_t selectDrag(AppBlockHeader** holder, int32_t id, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    AppEventState& e = block->event;
    InstanceRecord* inst = findInstanceRecord(id, block);
    // Repeated moves to the same point return without any change.
    if ((inst->uiOptions & kFixedLayoutOption) || (x == e.dragCurrent[0] && y == e.dragCurrent[1])) return kOk;
    e.outlineShown = 0;
    if (inst->freeLayout) {
        moveFreeSubplots(block, id, x, y);
        // A resize (corner non-zero) redraws the instance; a move only asks for a repaint.
        if (e.resizeCorner != 0) return redrawInstance(holder, id);
        inst->flags |= kInstanceRepaint;
        return kOk;
    }
    return gridSelectDrag(holder, id, shift, x, y);
}

}  // namespace

// A panel scrolls when it has no valid transform and a non-zero yLimitMode; an unknown instance or
// an out-of-range subplot gives false.
bool isScrollingPanel(const AppBlockHeader* block, int32_t id, int32_t subplot) {
    const InstanceRecord* inst = findInstanceRecord(id, const_cast<AppBlockHeader*>(block));
    if (inst == nullptr || subplot < 0 || subplot >= kMaxSubplots) return false;
    const AxesState& a = inst->subplots[subplot].axes;
    return !a.transformValid && a.yLimitMode != 0;
}

int32_t startInteraction(AppBlockHeader** holder, int32_t id, int32_t op, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    AppEventState& e = block->event;
    if (op == kOpSelect) return selectPress(holder, id, shift, x, y);
    AxesState* a = &findInstanceRecord(id, block)->subplots[e.eventSubplot].axes;
    // Refused zooms return before the undo level is pushed, so they leave no undo entry.
    if ((isZoom(op) || isZoomX(op)) && zoomRefused(a, op, zoomsIn(op, shift))) return kMouseNothingToDo;
    if (!(isZoom(op) || isZoomX(op) || isPan(op) || (op >= kOpCameraOrbit && op <= kOpCameraDollyForward)))
        return kMouseNothingToDo;
    const int32_t status = pushInstanceUndoLevel(holder, id);
    if (status != kOk) return status;
    // The undo push may replace the block; the event state and axes are fetched again.
    block = *holder;
    AppEventState& ev = block->event;
    a = &findInstanceRecord(id, block)->subplots[ev.eventSubplot].axes;
    ev.dragAnchor[0] = ev.dragCurrent[0] = x;
    ev.dragAnchor[1] = ev.dragCurrent[1] = y;
    ev.selectionMarks = 0;
    ev.zoomXOnly = isZoomX(op) ? 1 : 0;
    // Dolly forward stores the camera distance and centre distance in the anchor, as cameraStep
    // expects for that op.
    if (op == kOpCameraDollyForward) {
        ev.dragAnchor[0] = getCameraDistance(a);
        ev.dragAnchor[1] = centreDistance(*a, x, y);
    }
    return kOk;
}

int32_t dragInteraction(AppBlockHeader** holder, int32_t id, bool shift, double x, double y) {
    AppBlockHeader* block = *holder;
    AppEventState& e = block->event;
    InstanceRecord* inst = findInstanceRecord(id, block);
    // The op comes from interactionState rather than a parameter, so it must have been set after a
    // successful startInteraction.
    const int32_t op = e.interactionState;
    const int32_t subplot = e.eventSubplot;
    AxesState* a = &inst->subplots[subplot].axes;
    if (op == kOpSelect) return selectDrag(holder, id, shift, x, y);
    if (isZoom(op) || isZoomX(op)) {
        // In 3D or when zooming out only the anchor follows the pointer, so the zoom out at
        // release centres on the last pointer position.
        if (a->is3D || !zoomsIn(op, shift)) {
            e.dragAnchor[0] = x;
            e.dragAnchor[1] = y;
            return kOk;
        }
        double cx = x, cy = y;
        clampToPlotRect(a, &cx, &cy);
        e.selectionMarks = 1;
        e.dragCurrent[0] = cx;
        // A zoom along x sets both y values to 0, so the rubber band and the later zoom depend on
        // x alone.
        e.dragCurrent[1] = isZoomX(op) ? 0.0 : cy;
        if (isZoomX(op)) e.dragAnchor[1] = 0.0;
        inst->flags |= kInstanceRepaint;
        return kOk;
    }
    if (op == kOpOverviewDrag) {
        // Overview rectangle dragging happens only for kOverviewDrag availability, but the
        // instance is redrawn on every move.
        if (e.availability == kOverviewDrag) {
            dragScaleOverviewRect(a, &e.dragAnchor[0], &e.dragAnchor[1], e.ix, x, y, pickTolerance(block));
            syncScalePeers(block, id, subplot);
        }
        return redrawInstance(holder, id);
    }
    if (isPan(op) || (op >= kOpCameraOrbit && op <= kOpCameraDollyForward)) {
        // Pan points are clamped into the plot rectangle; the clamped point also becomes the next
        // anchor.
        if (isPan(op)) clampToPlotRect(a, &x, &y);
        const int32_t mask = targetMask(inst, e);
        const double ax = e.dragAnchor[0], ay = e.dragAnchor[1];
        for (int32_t i = 0; i < subplotCount(inst); ++i) {
            if (!(mask & (1 << i))) continue;
            AxesState* t = &inst->subplots[i].axes;
            double px = x, py = y, qx = ax, qy = ay;
            // Pointer and anchor are carried into each target subplot's coordinates, so peers move
            // by the same amount in their own frames.
            offsetBetweenAxes(&px, &py, a, t);
            offsetBetweenAxes(&qx, &qy, a, t);
            if (!isPan(op)) {
                // A copy of the event state lets each target update its own anchor without
                // disturbing the shared one.
                AppEventState local = e;
                local.dragAnchor[0] = qx;
                local.dragAnchor[1] = qy;
                // Dolly forward keeps the untranslated start camera distance and the last centre
                // distance of the event subplot.
                if (op == kOpCameraDollyForward) local.dragAnchor[0] = e.dragAnchor[0], local.dragAnchor[1] = ay;
                cameraStep(t, op, shift, local, px, py);
                // Only the event subplot's new centre distance is kept for the next step.
                if (i == subplot) e.dragAnchor[1] = local.dragAnchor[1];
            } else if (t->is3D) {
                AppEventState local = e;
                local.dragAnchor[0] = qx;
                local.dragAnchor[1] = qy;
                // Panning a 3D subplot orbits its camera, or rolls it with Shift held.
                cameraStep(t, shift ? kOpCameraRoll : kOpCameraOrbit, shift, local, px, py);
            } else if (panAlongX(op, shift)) {
                panAxesX(t, px - qx);
            } else {
                panAxes(t, px - qx, py - qy);
            }
        }
        syncScalePeers(block, id, subplot);
        // Every other op advances the anchor to the pointer; dolly forward keeps its distance
        // pair.
        if (op != kOpCameraDollyForward) {
            e.dragAnchor[0] = x;
            e.dragAnchor[1] = y;
        }
        return redrawInstance(holder, id);
    }
    return kOk;
}

int32_t endInteraction(AppBlockHeader** holder, int32_t id, bool shift) {
    AppBlockHeader* block = *holder;
    AppEventState& e = block->event;
    InstanceRecord* inst = findInstanceRecord(id, block);
    const int32_t op = e.interactionState;
    const int32_t subplot = e.eventSubplot;
    if (op == kOpSelect) {
        e.outlineShown = 0;
        // The state is saved when something moved (free layout or a completed drop); otherwise the
        // undo level pushed at press is dropped.
        if (inst->freeLayout || e.dropCell >= 0) saveFigureStateVariables(block, id);
        else dropInstanceUndoLevel(block, id);
        inst->flags |= kInstanceRepaint;
        e.interactionState = kOpNone;
        return kOk;
    }
    if (isZoom(op) || isZoomX(op)) {
        AxesState* a = &inst->subplots[subplot].axes;
        const bool in = zoomsIn(op, shift);
        // A refused zoom along x skips every subplot but still syncs, redraws and ends the
        // operation.
        const bool refused = isZoomX(op) && (a->scaleFlags & (kScaleEqual | kScalePixel));
        const int32_t mask = targetMask(inst, e);
        for (int32_t i = 0; i < subplotCount(inst) && !refused; ++i) {
            if (!(mask & (1 << i))) continue;
            AxesState* t = &inst->subplots[i].axes;
            double x0 = e.dragAnchor[0], y0 = e.dragAnchor[1], x1 = e.dragCurrent[0], y1 = e.dragCurrent[1];
            offsetBetweenAxes(&x0, &y0, a, t);
            offsetBetweenAxes(&x1, &y1, a, t);
            if (isZoomX(op)) {
                // Zooming in uses the rectangle from anchor to current point; zooming out centres
                // on the anchor alone.
                if (in) zoomInAxesX(t, x0, x1);
                else zoomOutAxesX(t, x0);
            } else {
                if (in) zoomInAxes(t, x0, x1, y0, y1);
                else zoomOutAxes(t, x0, y0);
            }
        }
        syncScalePeers(block, id, subplot);
        e.selectionMarks = 0;
        const int32_t status = redrawInstance(holder, id);
        // redrawInstance may replace the block, so *holder is passed; a zoom along x ends without
        // a view refresh and the redraw status is returned.
        endOperation(*holder, id, isZoomX(op) ? kInstanceRepaint : kInstanceRepaint | kInstanceViewRefresh);
        return status;
    }
    // Pans, camera moves and overview drags all end with repaint and view refresh.
    return endOperation(block, id, kInstanceRepaint | kInstanceViewRefresh);
}

int32_t dragLegend(AppBlockHeader* block, int32_t id, int32_t subplot, double x, double y) {
    const AppEventState& e = block->event;
    InstanceRecord* inst = findInstanceRecord(id, block);
    AxesState& a = inst->subplots[subplot].axes;
    // The legend goes to e.x0/e.y0 plus the pointer's travel since pointerPixelX/Y; e.g. 10 + 130
    // - 100 gives 40.
    const double lx = e.x0 + x - e.pointerPixelX, ly = e.y0 + y - e.pointerPixelY;
    bool changed = lx != a.legendX || ly != a.legendY;
    a.legendX = lx;
    a.legendY = ly;
    const double cx = x + e.dx, cy = y + e.dy;
    const bool down = a.plotBottom >= a.plotTop;
    const double midX = (a.plotLeft + a.plotRight) / 2.0, midY = (a.plotTop + a.plotBottom) / 2.0;
    uint32_t bits = 0;
    if (cx < midX) bits |= kOptionLegendLeft;
    // The corner bits follow which half of the plot holds the offset point, with "bottom" taken
    // from the plot's y orientation.
    if (down ? cy > midY : cy < midY) bits |= kOptionLegendBottom;
    if ((a.optionFlags & kOptionLegendCorner) != bits) {
        a.optionFlags = (a.optionFlags & ~static_cast<uint32_t>(kOptionLegendCorner)) | bits;
        changed = true;
    }
    // Only an actual change of position or corner asks for a repaint.
    if (changed) inst->flags |= kInstanceRepaint;
    return kOk;
}

int32_t dragPanelScroll(AppBlockHeader* block, int32_t id, int32_t subplot, double y) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    AxesState& a = inst->subplots[subplot].axes;
    const bool down = a.plotBottom >= a.plotTop;
    // The offset is the pointer's travel since press, signed by the y orientation, then clamped
    // into 0..yMax; moving from 200 to 150 downward gives 50, limited to 30 when yMax is 30.
    const double offset = down ? block->event.pointerPixelY - y : y - block->event.pointerPixelY;
    a.yOffset = std::fmin(std::fmax(offset, 0.0), a.yMax);
    inst->flags |= kInstanceRepaint;
    return kOk;
}

bool overviewAtPoint(AppBlockHeader* block, int32_t id, int32_t subplot, int32_t* part, double x, double y) {
    *part = 0;
    const InstanceRecord* inst = findInstanceRecord(id, block);
    if (block->mouseMode == kMouseSelect || inst == nullptr || subplot < 0 || subplot >= kMaxSubplots) return false;
    const AxesState& a = inst->subplots[subplot].axes;
    if (!a.overviewShown || !a.transformValid) return false;
    *part = overviewPartAtPoint(&a, x, y, pickTolerance(block));
    return true;
}

bool selectedCornerAtPoint(double x, double y, int32_t* subplot, const AppBlockHeader* block, int32_t id,
                           int32_t* corner) {
    const InstanceRecord* inst = findInstanceRecord(id, const_cast<AppBlockHeader*>(block));
    if (inst == nullptr) return false;
    // Selected subplots are searched from the highest index down, so the highest-index match wins;
    // on false the out parameters are left untouched.
    for (int32_t i = subplotCount(inst) - 1; i >= 0; --i) {
        if (!(inst->selectedMask & (1 << i))) continue;
        const AxesState& a = inst->subplots[i].axes;
        const bool left = std::fabs(x - a.outerLeft) <= kCornerReach, right = std::fabs(x - a.outerRight) <= kCornerReach;
        const bool top = std::fabs(y - a.outerTop) <= kCornerReach, bottom = std::fabs(y - a.outerBottom) <= kCornerReach;
        // Corners need both axes within reach: 1 top-left, 2 top-right, 3 bottom-left, 4
        // bottom-right; left and top are tested first when both sides are in reach.
        const int32_t c = left && top ? 1 : left && bottom ? 3 : right && top ? 2 : right && bottom ? 4 : 0;
        if (c != 0) {
            *subplot = i;
            *corner = c;
            return true;
        }
    }
    return false;
}

// Returns a string literal, or nullptr when a zoom is refused or the op has no text.
const char* operationStatusText(AppBlockHeader* block, int32_t id, int32_t subplot, int32_t op, bool shift, double x,
                                double y) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    AxesState* a = &inst->subplots[subplot].axes;
    switch (op) {
        case kOpZoom:
        case kOpZoomReversed:
            return zoomRefused(a, op, zoomsIn(op, shift)) ? nullptr : "Zoom (hold down the Shift key to zoom out)";
        case kOpZoomX:
        case kOpZoomXReversed:
            return zoomRefused(a, op, zoomsIn(op, shift)) ? nullptr
                                                          : "Zoom along x axis (hold down the Shift key to zoom out)";
        case kOpDrag:
        case kOpDragReversed: return "Drag (hold down the Shift key to drag along x axis)";
        case kOpSelect: {
            int32_t s = -1, corner = 0;
            if (inst->freeLayout && selectedCornerAtPoint(x, y, &s, block, id, &corner)) return "Resize";
            return "Select (hold down the Shift key for multiple selection)";
        }
        case kOpRestoredOnly9: return "Zoom (hold down the Shift key to zoom out)";
        case kOpRestoredOnly10: return "Move closer (hold down the Shift key to move away)";
        case kOpCameraOrbit: return "Orbit around target";
        case kOpCameraPanTilt: return "Pan and tilt camera";
        case kOpCameraRoll: return "Roll camera around view axis";
        case kOpCameraDollyLateral: return "Make camera dolly laterally";
        case kOpCameraDollyForward:
            return shift ? "Make camera dolly forward (fixed target)" : "Make camera dolly forward";
        case kOpLegendHover: return "Drag legend";
        default: return nullptr;
    }
}

int32_t getCursorCodeAtPoint(AppBlockHeader* block, int32_t id, bool shift, double x, double y) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kCursorArrow;
    const int32_t mode = block->mouseMode;
    int32_t subplot = -1, corner = 0;
    // In select mode with free layout, a selected corner takes precedence over the subplot under
    // the point.
    if (mode == kMouseSelect && inst->freeLayout) selectedCornerAtPoint(x, y, &subplot, block, id, &corner);
    if (subplot < 0) subplot = subplotAtPoint(block, id, x, y, mode == kMouseSelect);
    if (subplot < 0) return kCursorArrow;
    const bool application = inst->kind == kInstanceApplication;
    // Outside select mode, an application subplot without a draw handler never shows an
    // interaction cursor.
    if (application && mode != kMouseSelect && inst->subplots[subplot].handlers[kHandlerDraw] < 0) return kCursorArrow;
    const int32_t figure = inst->subplots[subplot].figure;
    int32_t part = 0;
    if (overviewAtPoint(block, id, subplot, &part, x, y)) {
        static constexpr int32_t kPartCursor[16] = {
            kCursorArrow,         kCursorSizeLeft,      kCursorSizeRight,  kCursorMoveX,
            kCursorSizeBottom,    kCursorSizeDiagonalC, kCursorSizeDiagonalD, kCursorArrow,
            kCursorSizeTop,       kCursorSizeDiagonalA, kCursorSizeDiagonalB, kCursorArrow,
            kCursorMoveY,         kCursorArrow,         kCursorArrow,      kCursorMove};
        // part is masked to 0..15 to stay inside the table; without a part, the arrow shows unless
        // manipulate mode has a figure mouse handler.
        if (part != 0) return kPartCursor[part & 15];
        if (mode != kMouseManipulate || !figureHasMouseHandler(block, figure, id)) return kCursorArrow;
    }
    const int32_t op = operationAtPoint(block, id, x, y, subplot, shift);
    AxesState* a = &inst->subplots[subplot].axes;
    switch (op) {
        case kOpManipulate: {
            // The hit test runs on a copy so probing leaves the live event state unchanged.
            AppEventState probe = block->event;
            if (inst->kind == kInstanceScriptFigure) {
                if (!hitTestSubplot(block, id, subplot, shift, false, nullptr, &probe, x, y, pickTolerance(block)))
                    return kCursorUnchanged;
                if (probe.availability & kLegendHit) return kCursorMove;
                return probe.id >= 0 ? kCursorManipulate : kCursorArrow;
            }
            bool any = false;
            for (int32_t code : {kRecMouseDown, kRecMouseDrag, kRecMouseDragCont, kRecMouseUp})
                any = any || hasMouseHandler(block, id, subplot, code);
            if (!any) return kCursorArrow;
            if (!a->transformValid) {
                if (!hitTestSubplot(block, id, subplot, shift, false, nullptr, &probe, x, y, pickTolerance(block)))
                    return kCursorUnchanged;
                // With no hit, a scrolling panel shows the move cursor; a hit sets cursorShown for
                // later calls.
                if (probe.id < 0) return isScrollingPanel(block, id, subplot) ? kCursorMove : kCursorArrow;
                block->event.cursorShown = 1;
            }
            // The manipulate cursor shows when cursorShown is set or the pointer is over a
            // different subplot than the last event's.
            return block->event.cursorShown || block->event.lastEventSubplot != subplot ? kCursorManipulate
                                                                                       : kCursorArrow;
        }
        case kOpZoom:
        case kOpZoomReversed:
            if (zoomRefused(a, op, zoomsIn(op, shift))) return kCursorArrow;
            return zoomsIn(op, shift) ? kCursorZoomIn : kCursorZoomOut;
        case kOpZoomX:
        case kOpZoomXReversed:
            if (zoomRefused(a, op, zoomsIn(op, shift))) return kCursorArrow;
            return zoomsIn(op, shift) ? kCursorZoomXIn : kCursorZoomXOut;
        case kOpDrag:
        case kOpDragReversed:
            if (!a->transformValid) return kCursorArrow;
            return panAlongX(op, shift) ? kCursorMoveX : kCursorMove;
        case kOpSelect: {
            static constexpr int32_t kCornerCursor[5] = {kCursorSelect, kCursorSizeDiagonalA, kCursorSizeDiagonalB,
                                                         kCursorSizeDiagonalC, kCursorSizeDiagonalD};
            // corner comes from selectedCornerAtPoint, 0 when no selected corner was hit, and is
            // kept inside the table.
            return kCornerCursor[corner >= 0 && corner < 5 ? corner : 0];
        }
        case kOpCameraOrbit: return shift ? kCursorOrbitShift : kCursorOrbit;
        case kOpCameraPanTilt: return kCursorPanTilt;
        case kOpCameraRoll: return kCursorRoll;
        case kOpCameraDollyLateral: return kCursorDollyLateral;
        case kOpCameraDollyForward: return kCursorDollyForward;
        case kOpLegendHover: return kCursorManipulate;
        default: return kCursorArrow;
    }
}

// Draws a closed frame as five points, the first repeated at the end; without a driver or polyline
// support nothing is drawn.
void drawRectangleFrame(DrawingDriver* driver, double x0, double x1, double y0, double y1) {
    if (driver == nullptr || !driver->has(kOpPolyline)) return;
    PlotStyle style{};
    style.lineStyle = '_';
    style.colour = style.fillColour = style.markerEdgeColour = kColourBlack;
    style.markerFaceColour = kColourWhite;
    const double x[5] = {x0, x1, x1, x0, x0};
    const double y[5] = {y0, y0, y1, y1, y0};
    driver->polyline(x, y, 5, style);
}

}  // namespace kvx
