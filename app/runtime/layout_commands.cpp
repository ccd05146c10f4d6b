// The layout commands: the model's change, the undo level, the saved
// figure state and the redraw.
#include "app/runtime/layout_commands.h"

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "app/model/variable_store.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/redraw.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// Redraws now (which saves the figure state); a script figure that is
// running its text already is left to the running pass.
int32_t redrawNow(AppBlockHeader** holder, int32_t id) {
    const int32_t status = redrawInstance(holder, id);
    // kIdleNotDue counts as success, so callers see 0 when the redraw is left to the running pass.
    return status == kIdleNotDue ? int32_t{kOk} : status;
}

}  // namespace

int32_t changeSubplotLayout(int32_t id, AppBlockHeader** holder, int32_t rows, int32_t columns) {
    if (findInstanceRecord(id, *holder) == nullptr) return kHxNonexistentInstance;
    // The undo level is pushed before the grid changes so undo returns to the old layout; if
    // pushing fails, the model is left untouched.
    const int32_t status = pushUndoLevel(variableStoreOf(*holder), id);
    if (status != kOk) return status;
    setSubplotLayout(id, *holder, rows, columns);
    return redrawNow(holder, id);
}

void setFreeSubplotLayout(AppBlockHeader* block, int32_t id, bool fixed) {
    if (findInstanceRecord(id, block) == nullptr) return;
    pushUndoLevel(variableStoreOf(block), id);
    makeFreeLayout(block, id, fixed);
    saveFigureStateVariables(block, id);
}

int32_t choosePlotForSelection(AppBlockHeader** holder, int32_t id, int32_t figure) {
    AppBlockHeader* block = *holder;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    // Clearing the interaction state and the event subplot leaves no pending mouse interaction
    // pointing at a subplot of the old layout.
    block->event.interactionState = 0;
    block->event.eventSubplot = -1;
    int32_t status = kOk;
    // A negative figure removes the selected subplots only in a free layout; in a grid layout it
    // goes to placePlotInSelection.
    if (figure < 0 && inst->freeLayout) {
        pushUndoLevel(variableStoreOf(block), id);
        removeSelectedSubplots(block, id);
        status = redrawNow(holder, id);
    } else {
        status = placePlotInSelection(block, id, figure);
        // A placement error returns before any undo level is pushed.
        if (status != kOk) return status;
        pushUndoLevel(variableStoreOf(block), id);
        inst = findInstanceRecord(id, block);
        // A 1 x 1 figure whose only cell has no figure loses its display list instead of being
        // redrawn.
        if (inst->rows == 1 && inst->columns == 1 && getSubplotFigureName(id, block, 0, 0, nullptr) == nullptr)
            freeDisplayList(id, displayListHeapOf(block));
        else
            status = redrawNow(holder, id);
    }
    // The record is found through *holder, since the redraw receives the holder and may leave it
    // pointing to another block; the flags are set whatever the status.
    if (InstanceRecord* after = findInstanceRecord(id, *holder))
        after->flags |= kInstanceChanged | kInstanceViewRefresh;
    return status;
}

}  // namespace kvx
