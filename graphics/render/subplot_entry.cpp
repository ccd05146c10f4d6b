#include "graphics/render/subplot_entry.h"

#include "app/model/block.h"
#include "app/model/display_list_heap.h"
#include "app/model/instances.h"
#include "app/runtime/lifecycle.h"
#include "app/model/persisted_layouts.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/render_standins.h"
#include "graphics/render/renderer.h"

namespace kvx {

bool isXOnlyZoom(const AppEventState& event) { return event.zoomXOnly != 0; }

RenderServices& applicationRenderServices() {
    static StandInServices standIns;
    return standIns.services;
}

namespace {

void drawZoomFeedback(AppBlockHeader* block, InstanceRecord* inst, DrawingDriver* driver) {
    const AppEventState& e = block->event;
    const int32_t from = e.eventSubplot;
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
        if (isXOnlyZoom(e)) {
            ya = source.plotTop;
            yb = source.plotBottom;
        }
        drawFrameRect(driver, xa, xb, ya, yb);
    }
}

}  // namespace

bool drawSubplotFromList(AppBlockHeader* block, int32_t id, int32_t& position, DrawingDriver* driver,
                         RenderServices& services) {
    if (driver == nullptr || block == nullptr) return false;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return false;
    DisplayListHeap* heap = displayListHeapOf(block);
    double* data = nullptr;
    int32_t length = 0;
    ScratchArea scratch{nullptr, 0};
    if (findDisplayList(heap, id, &data, &length) == 0) {
        double* free = nullptr;
        int32_t freeCells = 0, total = 0;
        findLargestFreeDisplayBlock(heap, &free, &freeCells, true, &total);
        scratch = {free, free ? freeCells : 0};
        // A compaction moves the list: it is looked up again.
        if (findDisplayList(heap, id, &data, &length) != 0) return false;
    } else {
        const DisplayRecording& r = block->recording;
        if (r.owner != id || r.subplot < 0 || r.used < 0 || r.capacity < r.used) return false;
        data = heap->cells() + 1 + r.start;
        length = r.used;
        scratch = {data + r.used, r.capacity - r.used};
    }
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
    drawZoomFeedback(block, inst, driver);
    return more;
}

}  // namespace kvx
