// Subplot layout, springs, figure choice, reordering and synchronisation.
#include "graphics/figures/subplot_model.h"

#include <cmath>
#include <cstring>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/variable_store.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/axes_zoom.h"
#include "graphics/figures/drawing_driver.h"

namespace kvx {

namespace {

// Spring values for kFixedSprings, in SpringSlot order. A spring of 0 takes all of a change and a
// spring of 1 takes none of it. So (1, 1, 0) per axis keeps the near margin and the size, and lets
// the far margin absorb the resize. On a screen the subplot keeps its size and its distance from
// the left and top edges; on a y-up surface moveBySprings swaps the y margins, so it still keeps
// its distance from the top.
constexpr double kFixedSprings[kSubplotSpringCount] = {1, 1, 0, 1, 1, 0};

// Without hooks or a drawing driver, the screen constants apply.
const DriverConstants& driverConstants(const AppBlockHeader* block) {
    const DrawingDriver* driver = block->hooks != nullptr ? block->hooks->drawingDriver : nullptr;
    return driver != nullptr ? driver->constants() : kScreenDriverConstants;
}

int32_t subplotCount(const InstanceRecord* inst) {
    // The product is formed in 64 bits so that large rows or columns cannot overflow. It is then
    // clamped to 0..kMaxSubplots.
    const int64_t n = int64_t{inst->rows} * inst->columns;
    return n < 0 ? 0 : n > kMaxSubplots ? kMaxSubplots : static_cast<int32_t>(n);
}

void setFlags(InstanceRecord* inst, int32_t bits) { inst->flags |= bits; }

// Share of the change taken by an edge: the precedence tests first, then
// compliances c = L (1 - s) / s (a segment outside the area has a negative
// length); a zero total keeps the edge where it is.
double nearShare(const double s[3], const double c[3]) {
    // A near margin with spring 0 absorbs the whole change, so the near edge moves by all of it.
    // With spring 1 the margin is rigid and the edge keeps its distance.
    if (s[0] == 0) return 1;
    if (s[0] == 1) return 0;
    // If the size or the far margin takes the whole change, the near edge stays put.
    if (s[1] == 0 || s[2] == 0) return 0;
    const double total = c[0] + c[1] + c[2];
    return total != 0 ? c[0] / total : 0;
}
double farShare(const double s[3], const double c[3]) {
    // These mirror nearShare, but the share is that of the far edge. A rigid far margin (1) moves
    // the far edge by the whole change. A far margin with spring 0 absorbs the change, so the far
    // edge stays.
    if (s[2] == 0) return 0;
    if (s[2] == 1) return 1;
    if (s[0] == 0 || s[1] == 0) return 1;
    const double total = c[0] + c[1] + c[2];
    return total != 0 ? (c[0] + c[1]) / total : 0;
}

// Moves a subplot's outer rectangle from one area to another by its springs.
void moveBySprings(AxesState* axes, const double* springs, const double oldArea[4], const double newArea[4],
                   bool yUp) {
    // The outer rectangle is read in screen order (left, right, top, bottom) and written back in
    // that order once both axes have moved.
    double l = 0, r = 0, t = 0, b = 0;
    getAxesOuterRect(axes, &l, &r, &t, &b);
    // x: near edge left.
    moveEdgesBySprings(oldArea[0], oldArea[1], newArea[0], newArea[1], springs + kSpringLeft, &l, &r);
    // y: the near edge is the top on a screen, the bottom on a y-up surface.
    const double ySprings[3] = {yUp ? springs[kSpringBottom] : springs[kSpringTop], springs[kSpringHeight],
                                yUp ? springs[kSpringTop] : springs[kSpringBottom]};
    // On a y-up surface the bottom edge is nearer the origin. Near and far are therefore taken
    // from the bottom and top, and swapped back for setAxesPixelRect.
    double nearY = yUp ? b : t;
    double farY = yUp ? t : b;
    const double oldNear = yUp ? oldArea[3] : oldArea[2];
    const double oldFar = yUp ? oldArea[2] : oldArea[3];
    const double newNear = yUp ? newArea[3] : newArea[2];
    const double newFar = yUp ? newArea[2] : newArea[3];
    moveEdgesBySprings(oldNear, oldFar, newNear, newFar, ySprings, &nearY, &farY);
    setAxesPixelRect(axes, l, r, yUp ? farY : nearY, yUp ? nearY : farY);
}

void copySubplot(InstanceRecord* inst, int32_t to, int32_t from) {
    // The whole record is copied: axes, figure, handlers and sync state. A copy onto itself is
    // skipped because memcpy needs non-overlapping ranges.
    if (to != from) std::memcpy(&inst->subplots[to], &inst->subplots[from], sizeof(SubplotRecord));
}

void setTitle(AxesState* axes, const char* text, int32_t length) {
    // The buffer is zeroed first and the text is cut to kAxesTextBytes - 1 bytes, so the title
    // always ends in a zero byte. A null text or a length of 0 or less leaves an empty title.
    std::memset(axes->titleText, 0, sizeof axes->titleText);
    if (length > kAxesTextBytes - 1) length = kAxesTextBytes - 1;
    if (text != nullptr && length > 0) std::memcpy(axes->titleText, text, static_cast<size_t>(length));
}

// The name of the figure record at `figure` from the section record.
bool figureName(AppBlockHeader* block, int32_t id, int32_t figure, StringRef* name) {
    int32_t section = 0;
    // `figure` is a word offset from the section record. pos is summed in 64 bits and checked
    // against the stream length before it is narrowed.
    if (figure < 0 || findInstanceSection(block, id, &section) != kOk) return false;
    const RecordStream s = recordStreamOf(block);
    const int64_t pos = int64_t{section} + figure;
    int32_t code = 0, length = 0;
    if (pos >= s.length || !recordAt(s, static_cast<int32_t>(pos), &code, &length) || code != kRecFigure) return false;
    int32_t next = 0;
    // The name string is read after the record's first two words and must end within the record.
    return readStringAt(s, static_cast<int32_t>(pos) + 2, static_cast<int32_t>(pos) + length, name, &next);
}

// Slots of the subplots an operation concerns.
int32_t concernedSubplots(const InstanceRecord* inst, int32_t row, int32_t column, int32_t out[kMaxSubplots]) {
    // An explicit cell outside the grid, or past the slot array, concerns no subplot.
    if (row >= 0 && column >= 0) {
        if (row >= inst->rows || column >= inst->columns) return 0;
        const int32_t index = row * inst->columns + column;
        if (index >= kMaxSubplots) return 0;
        out[0] = index;
        return 1;
    }
    // In a 1x1 grid, subplot 0 is concerned whether or not it is selected.
    if (inst->rows == 1 && inst->columns == 1) {
        out[0] = 0;
        return 1;
    }
    int32_t n = 0;
    // Otherwise the selected subplots apply, in slot order. For example, selectedMask 0b101 with
    // three subplots gives slots {0, 2}. An empty selection gives none.
    for (int32_t i = 0; i < subplotCount(inst); ++i)
        if (inst->selectedMask & (1 << i)) out[n++] = i;
    return n;
}

}  // namespace

void moveEdgesBySprings(double oldNear, double oldFar, double newNear, double newFar, const double springs[3],
                        double* nearEdge, double* farEdge) {
    // dir and newDir let either area run with coordinates decreasing from near to far, as y does
    // on a y-up surface. Distances are then measured along the axis from the near edge.
    const double dir = oldFar >= oldNear ? 1.0 : -1.0;
    const double newDir = newFar >= newNear ? 1.0 : -1.0;
    const double oldExtent = std::fabs(oldFar - oldNear);
    const double delta = std::fabs(newFar - newNear) - oldExtent;
    // Distances from the area's near edge, along the axis.
    double a = (*nearEdge - oldNear) * dir;
    double b = (*farEdge - oldNear) * dir;
    // The swap makes a the nearer edge, so the three segments are the near margin, the size and
    // the far margin.
    if (a > b) std::swap(a, b);
    double s[3];
    // Springs are clamped into [0, 1]. NaN or infinite springs count as 1 (rigid).
    for (int32_t i = 0; i < 3; ++i) s[i] = std::isfinite(springs[i]) ? std::fmin(1.0, std::fmax(0.0, springs[i])) : 1.0;
    const double lengths[3] = {a, b - a, oldExtent - b};
    double c[3];
    // A spring of 0 gets compliance 0 here, but the share functions test it first and let that
    // segment absorb the whole change.
    for (int32_t i = 0; i < 3; ++i) c[i] = s[i] > 0 ? lengths[i] * (1 - s[i]) / s[i] : 0;
    // Worked example: old area 0..100, new area 0..150, edges at 10 and 30, all springs 0.5. Then
    // lengths and compliances are {10, 20, 70}, delta is 50, g = 0.1 and v = 0.3. The edges land
    // at 15 and 45, a uniform 1.5x scale.
    double g = nearShare(s, c);
    double v = farShare(s, c);
    // If a share times delta is not finite, both edges keep their old distances from the near
    // edge.
    if (!std::isfinite(g * delta) || !std::isfinite(v * delta)) g = v = 0;
    *nearEdge = newNear + newDir * (a + g * delta);
    *farEdge = newNear + newDir * (b + v * delta);
}

void layoutSubplotRects(AppBlockHeader* block, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || inst->rows <= 0 || inst->columns <= 0) return;
    // In free layout each subplot keeps its own outer rectangle. It is only written back through
    // setAxesPixelRect, with no grid division.
    if (inst->freeLayout) {
        for (int32_t i = 0; i < subplotCount(inst); ++i) {
            AxesState* axes = &inst->subplots[i].axes;
            double l = 0, r = 0, t = 0, b = 0;
            getAxesOuterRect(axes, &l, &r, &t, &b);
            setAxesPixelRect(axes, l, r, t, b);
        }
        return;
    }
    const double left = inst->figureExtent[0], right = inst->figureExtent[1];
    const double top = inst->figureExtent[2], bottom = inst->figureExtent[3];
    // The row height is taken as positive. Whether rows run up or down is decided per cell from
    // the order of top and bottom. The column width keeps the sign of right - left.
    const double h = std::fabs(top - bottom) / inst->rows;
    const double w = (right - left) / inst->columns;
    for (int32_t i = 0; i < inst->rows; ++i) {
        for (int32_t j = 0; j < inst->columns; ++j) {
            const int32_t index = i * inst->columns + j;
            // Cells past the slot array stop the layout. setSubplotLayout keeps rows x columns
            // within kMaxSubplots.
            if (index >= kMaxSubplots) return;
            const double x0 = left + w * j;
            // For example, top 0, bottom 300 and three rows give h = 100, and row 1 spans y
            // 100..200. With bottom < top the rows step downward in value from the top.
            const double y0 = bottom < top ? top - h * i : top + h * i;
            const double y1 = bottom < top ? y0 - h : y0 + h;
            setAxesPixelRect(&inst->subplots[index].axes, x0, x0 + w, y0, y1);
        }
    }
}

void resizeFigureArea(int32_t id, AppBlockHeader* block, double left, double right, double top, double bottom) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    // figureExtent still holds the old area here. The subplots must be moved by their springs
    // before it is overwritten.
    if (inst->freeLayout) {
        const double newArea[4] = {left, right, top, bottom};
        const bool yUp = driverConstants(block).yUpward != 0;
        for (int32_t i = 0; i < subplotCount(inst); ++i)
            moveBySprings(&inst->subplots[i].axes, inst->springs[i], inst->figureExtent, newArea, yUp);
    }
    inst->figureExtent[0] = left;
    inst->figureExtent[1] = right;
    inst->figureExtent[2] = top;
    inst->figureExtent[3] = bottom;
    // In a grid the cells are divided anew from the new extent. In free layout the moved
    // rectangles are written back.
    layoutSubplotRects(block, id);
    setFlags(inst, kInstanceResizePending);
}

void setFigureDesignSize(AppBlockHeader* block, int32_t id, double width, double height) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    const double* e = inst->figureExtent;
    // In free layout a change of design size reinterprets the subplots' rectangles. They are
    // treated as laid out in an area of the new design size, anchored at the extent's left and top
    // edges, and are then moved by their springs onto the actual extent. `down` keeps the sign of
    // the extent's y direction.
    if (inst->freeLayout && (width != e[1] - e[0] || height != std::fabs(e[3] - e[2]))) {
        const double down = e[3] >= e[2] ? 1.0 : -1.0;
        const double oldArea[4] = {e[0], e[0] + width, e[2], e[2] + down * height};
        const bool yUp = driverConstants(block).yUpward != 0;
        for (int32_t i = 0; i < subplotCount(inst); ++i)
            moveBySprings(&inst->subplots[i].axes, inst->springs[i], oldArea, inst->figureExtent, yUp);
        layoutSubplotRects(block, id);
    }
    inst->designSize[0] = width;
    inst->designSize[1] = height;
}

bool getInstanceWindowSize(int32_t id, AppBlockHeader* block, double* width, double* height) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst != nullptr && inst->designSize[0] > 0 && inst->designSize[1] > 0) {
        *width = inst->designSize[0];
        *height = inst->designSize[1];
        return true;
    }
    *width = 1;
    *height = 1;
    return false;
}

void invalidateSubplotMargins(int32_t id, AppBlockHeader* block) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    // Only subplots inside the current count are marked.
    for (int32_t i = 0; i < subplotCount(inst); ++i) inst->subplots[i].axes.marginsStale = 1;
}

void setSubplotLayout(int32_t id, AppBlockHeader* block, int32_t rows, int32_t columns) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    if (rows < 1) rows = 1;
    if (columns < 1) columns = 1;
    // An unchanged grid shape returns early. A free layout is always converted back to a grid.
    if (!inst->freeLayout && rows == inst->rows && columns == inst->columns) return;
    // The larger dimension is reduced first until the product fits. For example, 6x6 (36) becomes
    // 5x6 (30), then 5x5 (25).
    while (int64_t{rows} * columns > kMaxSubplots) {
        if (rows >= columns) --rows;
        else --columns;
    }
    const int32_t oldRows = inst->rows, oldColumns = inst->columns;
    // Compaction happens when leaving free layout, or when shrinking with a selection. The
    // selected subplots, or all of them if none are selected, are packed to the front in order,
    // and the remaining slots are reset.
    if ((inst->selectedMask != 0 && (rows < oldRows || columns < oldColumns)) || inst->freeLayout) {
        int32_t mask = inst->selectedMask;
        // 1 << 25 still fits in int32_t, so the all-subplots mask is exact up to kMaxSubplots.
        if (mask == 0) mask = (1 << subplotCount(inst)) - 1;
        int32_t n = 0;
        for (int32_t i = 0; i < subplotCount(inst); ++i)
            if (mask & (1 << i)) copySubplot(inst, n++, i);
        for (int32_t i = n; i < kMaxSubplots; ++i) initAxesState(&inst->subplots[i].axes);
        inst->freeLayout = 0;
    } else {
        // Each new cell takes the subplot that was at the same row and column in the old grid. A
        // cell that did not exist before gets fresh axes.
        auto move = [&](int32_t i, int32_t j) {
            const int32_t to = i * columns + j;
            if (i < oldRows && j < oldColumns) copySubplot(inst, to, i * oldColumns + j);
            else initAxesState(&inst->subplots[to].axes);
        };
        // When columns grow, a cell's new index is at or above its old one, so cells are copied
        // from the end to avoid overwriting sources not yet read. For example, 2x2 to 2x3 moves
        // old slot 2 to slot 3, so old slot 3 must have moved to slot 4 first. Otherwise new
        // indices are at or below old ones and a forward pass is safe.
        if (columns > oldColumns) {
            for (int32_t i = rows - 1; i >= 0; --i)
                for (int32_t j = columns - 1; j >= 0; --j) move(i, j);
        } else {
            for (int32_t i = 0; i < rows; ++i)
                for (int32_t j = 0; j < columns; ++j) move(i, j);
        }
    }
    inst->rows = rows;
    inst->columns = columns;
    // Slots past the new grid are reset, so stale subplots never reappear when the grid grows
    // again.
    for (int32_t i = rows * columns; i < kMaxSubplots; ++i) initAxesState(&inst->subplots[i].axes);
    block->layoutWord = 0;
    inst->selectedMask = 0;
    layoutSubplotRects(block, id);
    setFlags(inst, kInstanceRedraw | kInstanceViewRefresh);
}

void makeFreeLayout(AppBlockHeader* block, int32_t id, bool fixed) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    // A single column makes each subplot's slot index equal its row, so the rectangles and order
    // carry over unchanged.
    inst->rows = subplotCount(inst);
    inst->columns = 1;
    inst->freeLayout = 1;
    for (int32_t i = 0; i < kMaxSubplots; ++i)
        for (int32_t k = 0; k < kSubplotSpringCount; ++k) inst->springs[i][k] = fixed ? kFixedSprings[k] : 0.5;
    setFlags(inst, kInstanceRedraw | kInstanceViewRefresh);
}

bool getFreeLayoutState(int32_t id, AppBlockHeader* block, bool* fixed, bool* relative) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    *fixed = *relative = false;
    // Both outputs are already false when the instance is missing or not in free layout.
    if (inst == nullptr || !inst->freeLayout) return false;
    bool allFixed = true, allRelative = true;
    // With no subplots both loops are empty, and the layout reports both fixed and relative.
    for (int32_t i = 0; i < subplotCount(inst); ++i) {
        for (int32_t k = 0; k < kSubplotSpringCount; ++k) {
            allFixed = allFixed && inst->springs[i][k] == kFixedSprings[k];
            allRelative = allRelative && inst->springs[i][k] == 0.5;
        }
    }
    *fixed = allFixed;
    *relative = allRelative;
    return true;
}

bool isPlotChoiceEnabled(AppBlockHeader* block, int32_t id) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    // uiOptions bit 0x02 turns off the plot choice whatever records the section holds.
    if (inst == nullptr || (inst->uiOptions & 0x02) != 0) return false;
    int32_t pos = -1;
    return findNextRecord(block, id, &pos, kRecFigure) == 0;
}

void getSubplotsBoundingRect(int32_t id, AppBlockHeader* block, double* x0, double* x1, double* y0, double* y1) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    // With no instance or no subplots the outputs are left untouched.
    if (inst == nullptr || subplotCount(inst) == 0) return;
    double l = 0, r = 0, t = 0, b = 0;
    getAxesOuterRect(&inst->subplots[0].axes, &l, &r, &t, &b);
    // The direction of each axis is taken from subplot 0. The others are merged in that
    // orientation: on a reversed x axis, for example, the left edge takes the larger coordinate.
    const bool xUp = r >= l, yDown = b >= t;
    for (int32_t i = 1; i < subplotCount(inst); ++i) {
        double l2 = 0, r2 = 0, t2 = 0, b2 = 0;
        getAxesOuterRect(&inst->subplots[i].axes, &l2, &r2, &t2, &b2);
        const double lo = std::fmin(l2, r2), hi = std::fmax(l2, r2);
        const double to = std::fmin(t2, b2), bo = std::fmax(t2, b2);
        l = xUp ? std::fmin(l, lo) : std::fmax(l, hi);
        r = xUp ? std::fmax(r, hi) : std::fmin(r, lo);
        t = yDown ? std::fmin(t, to) : std::fmax(t, bo);
        b = yDown ? std::fmax(b, bo) : std::fmin(b, to);
    }
    *x0 = l;
    *x1 = r;
    *y0 = t;
    *y1 = b;
}

void getSubplotGrid(int32_t id, AppBlockHeader* block, int32_t* rows, int32_t* columns) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    *rows = inst != nullptr ? inst->rows : 0;
    *columns = inst != nullptr ? inst->columns : 0;
}

void resetAllSubplots(int32_t id, AppBlockHeader* block) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    // Every slot in the array is cleared, not only those in the grid. Of the handlers, only the
    // draw handler is reset.
    for (SubplotRecord& s : inst->subplots) {
        s.figure = kNoFigure;
        s.handlers[kHandlerDraw] = kNoHandler;
        clearAxesState(&s.axes);
    }
}

int32_t resolveFigureHandlers(int32_t figure, AppBlockHeader* block, int32_t id, int32_t objectId,
                              int32_t positions[kSubplotHandlerCount], bool* namesObject) {
    // All slots start at kNoHandler. A failure or a negative figure therefore leaves no handlers.
    for (int32_t k = 0; k < kSubplotHandlerCount; ++k) positions[k] = kNoHandler;
    if (namesObject != nullptr) *namesObject = false;
    int32_t section = 0;
    const int32_t status = findInstanceSection(block, id, &section);
    // The section lookup's status is passed back unchanged.
    if (status != 0) return status;
    if (figure < 0) return 0;
    const RecordStream s = recordStreamOf(block);
    const int32_t end = sectionEndIn(s, section);
    int32_t pos = section + figure;
    int32_t code = 0, length = 0;
    if (int64_t{section} + figure >= end || !recordAt(s, pos, &code, &length) || code != kRecFigure) return 0;
    // The scan covers the records after the figure record, up to the next figure record or the end
    // of the section. A later record for a slot overrides an earlier one.
    for (pos += length; pos < end && recordAt(s, pos, &code, &length); pos += length) {
        if (code == kRecFigure) break;
        // Positions are relative to the section record and point two words into the record.
        const int32_t offset = pos + 2 - section;
        if (code == kRecDraw) {
            positions[kHandlerDraw] = offset;
        } else if (code == kRecFigHandler) {
            // A general figure handler fills every slot. Specific records later in the figure
            // override their own slots.
            for (int32_t k = 0; k < kSubplotHandlerCount; ++k) positions[k] = offset;
        } else if (code >= kRecMouseDown && code <= kRecDragOut && length >= 3) {
            // Record codes from kRecMouseDown to kRecDragOut map in the same order onto the
            // handler slots from kHandlerMouseDown.
            const int32_t slot = code - kRecMouseDown + kHandlerMouseDown;
            const int32_t object = s.words[pos + 2];
            // The record's first word names an object. A negative object applies to any object,
            // and a mouse-out record applies regardless. The handler starts one word further, past
            // that object word.
            if (code == kRecMouseOut || object < 0 || object == objectId) {
                positions[slot] = offset + 1;
                if (code == kRecMouseOver && namesObject != nullptr) *namesObject = object >= 0;
            }
        }
    }
    return 0;
}

bool figureHasMouseHandler(AppBlockHeader* block, int32_t figure, int32_t id) {
    int32_t section = 0;
    if (figure < 0 || findInstanceSection(block, id, &section) != 0) return false;
    const RecordStream s = recordStreamOf(block);
    const int32_t end = sectionEndIn(s, section);
    int32_t pos = section + figure;
    int32_t code = 0, length = 0;
    if (int64_t{section} + figure >= end || !recordAt(s, pos, &code, &length) || code != kRecFigure) return false;
    for (pos += length; pos < end && recordAt(s, pos, &code, &length) && code != kRecFigure; pos += length) {
        // Only mouse-down through double-click and scroll records count. The other mouse records,
        // up to drag-out, do not.
        if ((code >= kRecMouseDown && code <= kRecMouseDoubleClick) || code == kRecMouseScroll) return true;
    }
    return false;
}

int32_t setSubplotFigure(AppBlockHeader* block, int32_t id, int32_t row, int32_t column, int32_t figure, bool force) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    int32_t slots[kMaxSubplots];
    const int32_t n = concernedSubplots(inst, row, column, slots);
    for (int32_t k = 0; k < n; ++k) {
        inst = findInstanceRecord(id, block);
        SubplotRecord& s = inst->subplots[slots[k]];
        // A subplot that already shows this figure is left alone unless forced.
        if (s.figure == figure && !force) continue;
        clearAxesState(&s.axes);
        s.figure = figure;
        // The handler status is held until the subplot's figure, title, layout and sync are set. A
        // failure then stops the loop and leaves the later subplots unchanged.
        const int32_t status = resolveFigureHandlers(figure, block, id, -1, s.handlers, nullptr);
        StringRef name{};
        // A missing figure name reads "???"; a subplot emptied by the user or
        // never given a figure (any other negative figure) has no title.
        if (figure >= 0 && figureName(block, id, figure, &name)) setTitle(&s.axes, name.text, name.length);
        else if (figure >= 0 || figure == kUnknownFigure) setTitle(&s.axes, "???", 3);
        else setTitle(&s.axes, nullptr, 0);
        layoutSubplotRects(block, id);
        // The subplot index is stored as a parameter only for an initialised application instance,
        // and only after an empty value could be pushed.
        if (inst->kind == kInstanceApplication && inst->initialised) {
            EngineContext* ctx = blockEngine(block);
            if (pushEmpty(ctx) == 0) storeSubplotParam(block, slots[k], id);
        }
        s.syncFlags = kSyncNone;
        s.syncGroup = 0;
        if (status != 0) return status;
    }
    return 0;
}

int32_t placePlotInSelection(AppBlockHeader* block, int32_t id, int32_t figure) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    // A new subplot is added only in free layout with no selection and a free slot. Its index is
    // rows, because a free layout is one column.
    if (figure >= 0 && inst->freeLayout && inst->selectedMask == 0 && inst->rows < kMaxSubplots) {
        const int32_t n = inst->rows;
        SubplotRecord& s = inst->subplots[n];
        s.figure = kNoFigure;
        for (int32_t& h : s.handlers) h = kNoHandler;
        initAxesState(&s.axes);
        s.syncGroup = 0;
        s.syncFlags = kSyncNone;
        const DriverConstants& units = driverConstants(block);
        double l = 0, r = 0, t = 0, b = 0;
        getAxesOuterRect(&inst->subplots[0].axes, &l, &r, &t, &b);
        // The offset is flipped on a y-up surface, so the new subplot always appears lower than
        // subplot 0.
        const double down = units.yUpward ? -units.layoutStepY : units.layoutStepY;
        setAxesPixelRect(&s.axes, l + units.layoutStepX, r + units.layoutStepX, t + down, b + down);
        // Axis 0 uses spring slots 0..2 (x) and axis 1 uses slots 3..5 (y). The new subplot gets
        // 0.5 springs on an axis only if every existing subplot is all 0.5 there; otherwise it
        // gets fixed springs. With no subplots it is relative.
        for (int32_t axis = 0; axis < 2; ++axis) {
            bool relative = true;
            for (int32_t i = 0; i < n; ++i)
                for (int32_t k = 0; k < 3; ++k) relative = relative && inst->springs[i][3 * axis + k] == 0.5;
            for (int32_t k = 0; k < 3; ++k) inst->springs[n][3 * axis + k] = relative ? 0.5 : kFixedSprings[k];
        }
        inst->rows = n + 1;
        // Selecting only the new subplot makes setSubplotFigure with (-1, -1) place the figure
        // there.
        inst->selectedMask = 1 << n;
    }
    return setSubplotFigure(block, id, -1, -1, figure, true);
}

void removeSelectedSubplots(AppBlockHeader* block, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    // Removal always works on a free layout, so a grid is first turned into one column.
    if (!inst->freeLayout) {
        inst->rows = subplotCount(inst);
        inst->columns = 1;
        inst->freeLayout = 1;
    }
    const int32_t count = subplotCount(inst);
    const int32_t all = count > 0 ? (1 << count) - 1 : 0;
    // When every subplot is selected, one is kept. The last is moved to slot 0 and its figure is
    // cleared. The selection is emptied before the call so that the explicit cell (0, 0) is used.
    if (count > 0 && (inst->selectedMask & all) == all) {
        copySubplot(inst, 0, count - 1);
        inst->rows = 1;
        inst->selectedMask = 0;
        setSubplotFigure(block, id, 0, 0, kNoFigure, true);
    } else {
        int32_t n = 0;
        // Otherwise the unselected subplots are packed to the front in order. For example, four
        // subplots with mask 0b0110 keep slots 0 and 3 as new slots 0 and 1, and rows becomes 2.
        for (int32_t i = 0; i < count; ++i) {
            if (inst->selectedMask & (1 << i)) continue;
            copySubplot(inst, n, i);
            ++n;
        }
        inst->rows = n;
    }
    inst->selectedMask = 0;
    setFlags(inst, kInstanceViewRefresh);
}

void bringSelectedSubplotsToFront(int32_t id, AppBlockHeader* block, int32_t* current) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    const int32_t count = subplotCount(inst);
    // Each pass swaps the first selected subplot that is followed by an unselected one, then
    // restarts. This ends once every selected subplot follows every unselected one, and both
    // groups keep their relative order.
    for (bool moved = true; moved;) {
        moved = false;
        for (int32_t i = 0; i + 1 < count; ++i) {
            const bool selected = inst->selectedMask & (1 << i);
            const bool nextSelected = inst->selectedMask & (1 << (i + 1));
            if (!selected || nextSelected) continue;
            SubplotRecord held;
            std::memcpy(&held, &inst->subplots[i], sizeof held);
            std::memcpy(&inst->subplots[i], &inst->subplots[i + 1], sizeof held);
            std::memcpy(&inst->subplots[i + 1], &held, sizeof held);
            // Bit i + 1 was clear, so the two bits simply trade places. For example, mask 0b001
            // over three subplots becomes 0b010 and then 0b100.
            inst->selectedMask = (inst->selectedMask & ~(3 << i)) | (1 << (i + 1));
            if (current != nullptr) {
                if (*current == i) *current = i + 1;
                else if (*current == i + 1) *current = i;
            }
            moved = true;
            break;
        }
    }
}

int32_t getSubplotFigureIndex(int32_t id, AppBlockHeader* block, int32_t row, int32_t column) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return -2;
    int32_t index = -1;
    // A negative row or column means the selected subplot. A negative result from
    // getSelectedSubplot also yields -1.
    if (row < 0 || column < 0) {
        index = getSelectedSubplot(id, block);
    } else if (row < inst->rows && column < inst->columns) {
        index = row * inst->columns + column;
    }
    if (index < 0 || index >= subplotCount(inst)) return -1;
    return inst->subplots[index].figure;
}

const char* getSubplotFigureName(int32_t id, AppBlockHeader* block, int32_t row, int32_t column, int32_t* length) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return nullptr;
    int32_t index = -1;
    if (row < 0 || column < 0) index = getSelectedSubplot(id, block);
    else if (row < inst->rows && column < inst->columns) index = row * inst->columns + column;
    // Only a subplot with a draw handler has a name. The returned text points into the record
    // stream.
    if (index < 0 || index >= subplotCount(inst) || inst->subplots[index].handlers[kHandlerDraw] == kNoHandler)
        return nullptr;
    StringRef name{};
    if (!figureName(block, id, inst->subplots[index].figure, &name)) return nullptr;
    if (length != nullptr) *length = name.length;
    return name.text;
}

void setSubplotSync(int32_t id, AppBlockHeader* block, int32_t index, int32_t group, int32_t flags) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || index < 0 || index >= subplotCount(inst)) return;
    inst->subplots[index].syncFlags = flags;
    // The group is kept only with nonzero flags. Zero flags reset it to 0.
    inst->subplots[index].syncGroup = flags != 0 ? group : 0;
}

void syncSubplotPair(int32_t id, AppBlockHeader* block, int32_t from, int32_t to, int32_t flags) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || flags == kSyncNone) return;
    if (from < 0 || to < 0 || from >= subplotCount(inst) || to >= subplotCount(inst)) return;
    // x is synced for kSyncX or kSyncXY, and y for kSyncY or kSyncXY. Any other nonzero value
    // syncs neither axis but still sets the redraw flags.
    syncAxesScale(&inst->subplots[from].axes, &inst->subplots[to].axes, flags == kSyncX || flags == kSyncXY,
                  flags == kSyncY || flags == kSyncXY);
    setFlags(inst, kInstanceRedraw | kInstanceViewRefresh);
}

int32_t nextFreeSyncGroup(int32_t id, AppBlockHeader* block) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return 0;
    // Only subplots with nonzero syncFlags are counted. For example, groups 0 and 3 give 4, and
    // none gives 0.
    int32_t largest = -1;
    bool any = false;
    for (int32_t i = 0; i < subplotCount(inst); ++i) {
        if (inst->subplots[i].syncFlags == 0) continue;
        any = true;
        if (inst->subplots[i].syncGroup > largest) largest = inst->subplots[i].syncGroup;
    }
    return any ? largest + 1 : 0;
}

}  // namespace kvx
