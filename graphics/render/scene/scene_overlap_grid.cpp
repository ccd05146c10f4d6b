/*
 * Sizes and fills the overlap grid. build takes the extent and the mean box size of the finite
 * primitives to choose the cells, sizes the per-item arrays to the list's capacity, then calls add
 * for each item. Each cell holds a singly linked chain of entries in head_, entryItem_ and
 * entryNext_, newest first. cellRange is the one box-to-cells map that both add and query use, so
 * their answers agree.
 */
#include "graphics/render/scene/scene_overlap_grid.h"

#include <cmath>

namespace kvx {

namespace {

// A box touching more cells than this is read by every query instead.
constexpr int64_t kMostCellsPerItem = 64;
// The grid's side in cells is at most this; the cell count at most about
// four per item.
constexpr int32_t kMostCellsPerSide = 2048;

bool finiteBox(const ScenePrimitive& p) {
    return std::isfinite(p.xMin) && std::isfinite(p.xMax) && std::isfinite(p.yMin) && std::isfinite(p.yMax);
}

}  // namespace

void SceneOverlapGrid::build(const SceneList& list) {
    // The extent and the mean box of the finite items give the cells.
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0, width = 0, height = 0;
    int64_t finite = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        const ScenePrimitive& p = list.items[i];
        if (!finiteBox(p)) continue;
        if (finite == 0) xMin = p.xMin, xMax = p.xMax, yMin = p.yMin, yMax = p.yMax;
        xMin = std::fmin(xMin, p.xMin), xMax = std::fmax(xMax, p.xMax);
        yMin = std::fmin(yMin, p.yMin), yMax = std::fmax(yMax, p.yMax);
        width += p.xMax - p.xMin;
        height += p.yMax - p.yMin;
        ++finite;
    }
    const double spanX = xMax - xMin, spanY = yMax - yMin;
    auto side = [&](double span, double mean) {
        if (!(span > 0)) return 1.0;
        // A cell is at least the mean box size and never less than span / 2048, so a side has at
        // most 2048 cells; for example, span 1000 and mean 10 give 100 cells.
        const double cell = std::fmax(mean, span / kMostCellsPerSide);
        return std::fmax(1.0, std::fmin(std::ceil(span / cell), double{kMostCellsPerSide}));
    };
    double columns = side(spanX, finite > 0 ? width / finite : 0);
    double rows = side(spanY, finite > 0 ? height / finite : 0);
    // Halves the longer side until there are at most four cells per finite item plus 64; for
    // example, 100 x 100 cells for 100 items go 50x100, 50x50, 25x50, 25x25, then 13x25 = 325.
    while (columns * rows > 4.0 * static_cast<double>(finite) + 64) {
        if (columns >= rows) columns = std::ceil(columns / 2);
        else rows = std::ceil(rows / 2);
    }
    columns_ = static_cast<int32_t>(columns);
    rows_ = static_cast<int32_t>(rows);
    left_ = static_cast<float>(xMin);
    top_ = static_cast<float>(yMin);
    cellsPerX_ = spanX > 0 ? static_cast<float>(columns / spanX) : 0.0f;
    cellsPerY_ = spanY > 0 ? static_cast<float>(rows / spanY) : 0.0f;
    head_.assign(static_cast<size_t>(columns_) * rows_, -1);
    entryItem_.clear();
    entryNext_.clear();
    wide_.clear();
    // Sized by capacity rather than count, because splits append items that add must be able to
    // register; registered_ starts with x0 > x1, which means no cells.
    stamp_.assign(static_cast<size_t>(list.capacity), 0u);
    isWide_.assign(static_cast<size_t>(list.capacity), 0);
    registered_.assign(static_cast<size_t>(list.capacity), CellRange{0, -1, 0, -1});
    query_ = 0;
    entryItem_.reserve(static_cast<size_t>(list.count) * 4);
    entryNext_.reserve(static_cast<size_t>(list.count) * 4);
    for (int32_t i = 0; i < list.count; ++i) add(list, i);
}

bool SceneOverlapGrid::cellRange(const ScenePrimitive& p, int32_t* x0, int32_t* x1, int32_t* y0,
                                 int32_t* y1) const {
    if (!finiteBox(p)) return false;
    // The same monotone map for every box, so that two boxes that overlap
    // share a cell.
    auto cell = [](float v, float origin, float scale, int32_t count) {
        const float c = std::floor((v - origin) * scale);
        // Clamping to the edge cells keeps in range any box outside the extent, and any box ending
        // exactly on its far edge, where floor gives columns.
        return c <= 0 ? 0 : c >= static_cast<float>(count - 1) ? count - 1 : static_cast<int32_t>(c);
    };
    *x0 = cell(p.xMin, left_, cellsPerX_, columns_);
    *x1 = cell(p.xMax, left_, cellsPerX_, columns_);
    *y0 = cell(p.yMin, top_, cellsPerY_, rows_);
    *y1 = cell(p.yMax, top_, cellsPerY_, rows_);
    return true;
}

int64_t SceneOverlapGrid::add(const SceneList& list, int32_t i) {
    // A wide item is read by every query whatever its box.
    if (isWide_[i]) return 0;
    int32_t x0, x1, y0, y1;
    // A box over more than 64 cells would write that many entries, so it is read by every query
    // instead; for example, 9 x 8 = 72 cells makes the item wide.
    if (!cellRange(list.items[i], &x0, &x1, &y0, &y1) ||
        int64_t{x1 - x0 + 1} * (y1 - y0 + 1) > kMostCellsPerItem) {
        isWide_[i] = 1;
        wide_.push_back(i);
        return 1;
    }
    CellRange& r = registered_[i];
    // A box inside the cells last registered for this item is already listed everywhere it can
    // meet, so nothing is written and no work is counted.
    if (r.x0 <= x0 && x1 <= r.x1 && r.y0 <= y0 && y1 <= r.y1) return 0;
    r = {x0, x1, y0, y1};
    // Every cell of the new range gets an entry, even one already holding this item; query's stamp
    // keeps such duplicates from being visited twice.
    for (int32_t cy = y0; cy <= y1; ++cy) {
        for (int32_t cx = x0; cx <= x1; ++cx) {
            int32_t& head = head_[static_cast<size_t>(cy) * columns_ + cx];
            entryItem_.push_back(i);
            entryNext_.push_back(head);
            head = static_cast<int32_t>(entryItem_.size() - 1);
        }
    }
    return int64_t{x1 - x0 + 1} * (y1 - y0 + 1);
}

}  // namespace kvx
