/*
 * Draws one section of a subplot from an instance's display list. The list is either the committed
 * one, with the heap's largest free block as scratch, or, when none is found, the list being
 * recorded, with its unused capacity as scratch. After the section, the zoom rectangle of a drag
 * is drawn over the subplots that take part. drawFrameRect serves both that feedback and the
 * selection frame.
 */
#include "graphics/render/subplot_entry.h"

#include "app/model/block.h"
#include "app/model/display_list_heap.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "graphics/render/root_perturbation.h"

namespace kvx {

bool isXOnlyZoom(const AppEventState& event) { return event.zoomXOnly != 0; }

// Both objects are function-static, so every call returns the same set, with the distance pointer
// set again to the same object.
RenderServices& applicationRenderServices() {
    static RootPerturbationDistance erlocus;
    static RenderServiceSet serviceSet;
    serviceSet.services.erlocus = &erlocus;
    return serviceSet.services;
}

namespace {

void drawZoomFeedback(AppBlockHeader* block, InstanceRecord* inst, DrawingDriver* driver) {
    const AppEventState& e = block->event;
    const int32_t from = e.eventSubplot;
    // Runs only while selection marks are on and the event subplot is a valid index. The source
    // subplot and each subplot whose bit is set in peerMask get the rectangle, with both corners
    // carried from the source axes into the target's.
    if (!e.selectionMarks || from < 0 || from >= kMaxSubplots) return;
    const AxesState& source = inst->subplots[from].axes;
    const int32_t count = inst->rows * inst->columns;
    for (int32_t i = 0; i < count && i < kMaxSubplots; ++i) {
        if (i != from && !((e.peerMask >> i) & 1)) continue;
        const AxesState& target = inst->subplots[i].axes;
        double xa = e.dragAnchor[0], ya = e.dragAnchor[1];
        double xb = e.dragCurrent[0], yb = e.dragCurrent[1];
        offsetBetweenAxes(&xa, &ya, &source, &target);
        offsetBetweenAxes(&xb, &yb, &source, &target);
        // In an x-only zoom the carried y values are replaced by the source plot's top and bottom.
        if (isXOnlyZoom(e)) {
            ya = source.plotTop;
            yb = source.plotBottom;
        }
        drawFrameRect(driver, xa, xb, ya, yb);
    }
}

}  // namespace

bool drawSubplotFromList(AppBlockHeader* block, int32_t id, int32_t& position, DrawingDriver* driver,
                         RenderServices& services, PaintControl* control) {
    if (driver == nullptr || block == nullptr) return false;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return false;
    DisplayListHeap* heap = displayListHeapOf(block);
    double* data = nullptr;
    int32_t length = 0;
    ScratchArea scratch{nullptr, 0};
    // A result of 0 means a committed list was found. A failed free-block search leaves zero
    // scratch cells.
    if (findDisplayList(heap, id, &data, &length) == 0) {
        double* free = nullptr;
        int32_t freeCells = 0, total = 0;
        findLargestFreeDisplayBlock(heap, &free, &freeCells, true, &total);
        scratch = {free, free ? freeCells : 0};
        // A compaction moves the list: it is looked up again.
        if (findDisplayList(heap, id, &data, &length) != 0) return false;
    } else {
        const DisplayRecording& r = block->recording;
        // The recording must belong to this instance, name a subplot and satisfy 0 <= used <=
        // capacity. Its list starts one cell after r.start, and scratch is the tail from used to
        // capacity.
        if (r.owner != id || r.subplot < 0 || r.used < 0 || r.capacity < r.used) return false;
        data = heap->cells() + 1 + r.start;
        length = r.used;
        scratch = {data + r.used, r.capacity - r.used};
    }
    scratch.control = control;
    // The cell at position must hold 82, and the fifth cell, at position + 4, must be an integer
    // in [0, kMaxSubplots). So 2.0 passes, while 2.5, -1 or NaN return false.
    if (position < 0 || position >= length || data[position] != 82) return false;
    if (position + 4 >= length) return false;
    const double word = data[position + 4];
    if (!(word >= 0 && word < kMaxSubplots) || word != static_cast<int32_t>(word)) return false;
    const int32_t subplot = static_cast<int32_t>(word);
    SubplotRecord& record = inst->subplots[subplot];
    const bool highlighted = block->interactiveHighlight && figureHasMouseHandler(block, record.figure, id);
    const EditState edit{inst->focusSubplot, inst->focusRecord, inst->caretStart, inst->caretEnd};
    const bool more = drawDisplayList({data, length}, position, scratch, record.axes, &inst->figureStyle, highlighted,
                                      edit, *driver, services);
    // Drawn after the section so the rectangle lies on top, whatever drawDisplayList returned.
    drawZoomFeedback(block, inst, driver);
    return more;
}

void drawFrameRect(DrawingDriver* driver, double left, double right, double top, double bottom) {
    if (driver == nullptr) return;
    // The driver call takes left, top, right, bottom. With neither frame nor polyline support,
    // nothing is drawn.
    if (driver->has(kOpFrameRect)) {
        driver->frameRect(left, top, right, bottom);
        return;
    }
    if (!driver->has(kOpPolyline)) return;
    PlotStyle style{};
    style.lineStyle = '_';
    style.colour = style.fillColour = style.markerEdgeColour = kColourBlack;
    style.markerFaceColour = kColourWhite;
    const double x[5] = {left, right, right, left, left};
    const double y[5] = {top, top, bottom, bottom, top};
    driver->polyline(x, y, 5, style);
}

void drawSubplotSelectionFrame(int32_t id, AppBlockHeader* block, int32_t subplot) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || subplot < 0 || subplot >= kMaxSubplots) return;
    auto* driver = const_cast<DrawingDriver*>(block->hooks->drawingDriver);
    const AxesState& a = inst->subplots[subplot].axes;
    // While the selection is being moved the frame follows the pointer.
    const AppEventState& e = block->event;
    // Interaction state 5 with the outline shown counts as moving; otherwise the offsets are zero.
    const bool moving = e.outlineShown != 0 && e.interactionState == 5;
    const double dx = moving ? e.outlineOffset[0] : 0.0, dy = moving ? e.outlineOffset[1] : 0.0;
    drawFrameRect(driver, a.outerLeft + dx, a.outerRight + dx, a.outerTop + dy, a.outerBottom + dy);
    if (!inst->freeLayout) return;
    // In free layout each of the four offset corners gets a 6 by 6 square centred on it.
    for (double x : {a.outerLeft + dx, a.outerRight + dx})
        for (double y : {a.outerTop + dy, a.outerBottom + dy}) drawFrameRect(driver, x - 3, x + 3, y - 3, y + 3);
}

}  // namespace kvx
