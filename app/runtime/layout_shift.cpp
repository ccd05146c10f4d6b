/*
 * Moving grid cells takes two steps. shiftedCellSources maps each target cell to the index of its
 * source cell. rebuildLayoutWithShift then reads the saved reserved variables for layout, 3-D view
 * and synchronisation, and copies each source's settings onto its target cell. Cell indices and
 * mask bits both use the row-major index r * columns + c, so bit k of the mask belongs to cell k.
 */
#include "app/runtime/layout_shift.h"

#include <vector>

#include "app/model/instances.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/lifecycle.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// A reserved variable's real matrix at the current level, copied; empty
// when it has none.
std::vector<double> savedMatrix(AppBlockHeader* block, int32_t id, int32_t var, int32_t* rows, int32_t* cols) {
    EngineContext* ctx = blockEngine(block);
    std::vector<double> out;
    *rows = *cols = 0;
    // A nonzero push result means no value to read, and the function returns before anything is
    // pushed, leaving the result empty with 0 x 0 size.
    if (pushVariableValue(var, 0, block, id) != 0) return out;
    double* re = nullptr;
    double* im = nullptr;
    // Only a real matrix is copied; a complex or unreadable value leaves the vector empty.
    if (getMatrix(ctx, 0, rows, cols, &re, &im) == 0 && im == nullptr && re != nullptr)
        out.assign(re, re + int64_t{*rows} * *cols);
    // The pushed value is dropped whether or not it could be read, which keeps the engine stack
    // balanced.
    dropValues(ctx, 0, 1);
    return out;
}

bool inGrid(int32_t r, int32_t c, int32_t rows, int32_t columns) { return r >= 0 && r < rows && c >= 0 && c < columns; }

}  // namespace

void shiftedCellSources(int32_t rows, int32_t columns, int32_t mask, int32_t dcol, int32_t drow, bool copy,
                        int32_t* sources) {
    const int32_t count = rows * columns;
    auto moved = [&](int32_t r, int32_t c) { return inGrid(r, c, rows, columns) && (mask & (1 << (r * columns + c))); };
    int32_t scan = 0;  // the displaced cells, found once in row order
    for (int32_t k = 0; k < count; ++k) {
        const int32_t r = k / columns, c = k % columns;
        sources[k] = k;
        // A cell takes the contents of the cell (drow, dcol) behind it if that cell is moved. For
        // example, in a 2 x 2 grid with mask 1, dcol 1, drow 0 and no copy, cell 1 takes 0, and
        // cell 0 takes the displaced cell 1, giving {1, 0, 2, 3}.
        if (moved(r - drow, c - dcol)) {
            sources[k] = (r - drow) * columns + (c - dcol);
        } else if (!copy && (mask & (1 << k))) {
            // scan is not reset per cell, so each displaced cell is handed to only one vacated
            // cell, in row order.
            for (; scan < count; ++scan) {
                const int32_t sr = scan / columns, sc = scan % columns;
                if (!(mask & (1 << scan)) && moved(sr - drow, sc - dcol)) {
                    sources[k] = scan++;
                    break;
                }
            }
        }
    }
}

void rebuildLayoutWithShift(AppBlockHeader* block, int32_t id, int32_t mask, int32_t dcol, int32_t drow, bool copy) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    const int32_t rows = inst->rows, columns = inst->columns, count = rows * columns;
    // sources holds kMaxSubplots entries, so larger or empty grids are left unchanged.
    if (count < 1 || count > kMaxSubplots) return;
    int32_t lr = 0, lc = 0, vr = 0, vc = 0, sr = 0, sc = 0;
    const std::vector<double> layout = savedMatrix(block, id, kVarLayout, &lr, &lc);
    const std::vector<double> views = savedMatrix(block, id, kVar3d, &vr, &vc);
    const std::vector<double> sync = savedMatrix(block, id, kVarSync, &sr, &sc);
    // The saved state must describe this grid.
    if (layout.size() < 2 || layout[0] != rows || layout[1] != columns) return;
    const auto w = static_cast<int64_t>((layout.size() - 2) / count);
    // Each cell record is 6, 10 or 14 values after the rows and columns header. A 2 x 2 grid with
    // 6-value records needs exactly 26 values.
    if ((w != 6 && w != 10 && w != 14) || layout.size() != static_cast<size_t>(2 + w * count)) return;
    int32_t sources[kMaxSubplots];
    shiftedCellSources(rows, columns, mask, dcol, drow, copy, sources);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t s = sources[k];
        // The source record holds the figure at p[0], the packed option word at p[1] and the 2-D
        // limits at p[2] to p[5].
        const double* p = layout.data() + 2 + s * w;
        setSubplotFigure(block, id, k / columns, k % columns, static_cast<int32_t>(p[0]), true);
        // The record is looked up again after setSubplotFigure rather than reusing the earlier
        // pointer.
        inst = findInstanceRecord(id, block);
        AxesState* a = &inst->subplots[k].axes;
        applyPackedSubplotWord(a, static_cast<uint32_t>(p[1]));
        lockAxesLimits2D(a, p[2], p[3], p[4], p[5]);
        // View rows are used only when their width matches kViewRowColumns; every row whose first
        // value is the source index is applied.
        if (vc == kViewRowColumns)
            for (int32_t r = 0; r < vr; ++r)
                if (views[static_cast<size_t>(r * vc)] == s) applyViewRow(a, views.data() + r * vc);
        int32_t flags = kSyncNone, group = 0;
        // The sync matrix has one row per cell holding kind and group. Kinds 1 to 3 map to X, Y
        // and XY; any other kind means no sync.
        if (sc == 2 && s < sr) {
            constexpr int32_t kFlagsOfKind[4] = {kSyncNone, kSyncX, kSyncY, kSyncXY};
            const double kind = sync[static_cast<size_t>(2 * s)];
            flags = kind == 1.0 || kind == 2.0 || kind == 3.0 ? kFlagsOfKind[static_cast<int32_t>(kind)] : kSyncNone;
            group = static_cast<int32_t>(sync[static_cast<size_t>(2 * s + 1)]);
        }
        // Sync is set for every cell, so a cell without a saved row gets kSyncNone and group 0.
        setSubplotSync(id, block, k, group, flags);
        if (pushSubplotParam(block, s, id, true) == 0) storeSubplotParam(block, k, id);
    }
}

}  // namespace kvx
