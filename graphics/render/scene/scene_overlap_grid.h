// Which primitives of a scene list may overlap a box on the screen, so that
// the depth sort compares a primitive only with those near it in the
// picture: a uniform grid of cells over the primitives' bounding boxes, each
// primitive listed in every cell its box touches. A primitive whose box
// touches very many cells, or is not finite, is kept in a list of its own
// that every query reads. Registrations only accumulate: a primitive whose
// box changed (a split, an exchange of slots) is registered again where its
// new box leaves the cells it was last registered in, and the stale entries
// only cost a visit.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/render/scene/scene_list.h"

namespace kvx {

class SceneOverlapGrid {
public:
    // Lays the grid over the boxes of items 0..count-1 and registers them;
    // slots up to the list's capacity can be registered later. Throws
    // std::bad_alloc when memory runs out.
    void build(const SceneList& list);
    // Registers item i with its current box; answers the entries written.
    int64_t add(const SceneList& list, int32_t i);
    // Calls visit(item) once for each registered item whose cells meet the
    // box (a superset of the items whose boxes overlap it, the item itself
    // included); answers the number of entries read.
    template <typename Visit>
    int64_t query(const ScenePrimitive& box, Visit visit);
    // Items read by every query.
    int64_t wideCount() const { return static_cast<int64_t>(wide_.size()); }

private:
    bool cellRange(const ScenePrimitive& p, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1) const;
    bool mark(int32_t item) {
        if (stamp_[item] == query_) return false;
        stamp_[item] = query_;
        return true;
    }

    float left_ = 0, top_ = 0;
    float cellsPerX_ = 0, cellsPerY_ = 0;  // cells per pixel
    int32_t columns_ = 1, rows_ = 1;
    std::vector<int32_t> head_;  // first entry of each cell, -1 for none
    std::vector<int32_t> entryItem_, entryNext_;
    std::vector<int32_t> wide_;  // items read by every query
    std::vector<uint8_t> isWide_;
    struct CellRange {
        int32_t x0, x1, y0, y1;  // x0 > x1: none
    };
    std::vector<CellRange> registered_;  // the cells of each item's last registration
    std::vector<uint32_t> stamp_;
    uint32_t query_ = 0;
};

template <typename Visit>
int64_t SceneOverlapGrid::query(const ScenePrimitive& box, Visit visit) {
    if (++query_ == 0) {
        std::fill(stamp_.begin(), stamp_.end(), 0u);
        query_ = 1;
    }
    int64_t read = 0;
    for (int32_t item : wide_) {
        ++read;
        if (mark(item)) visit(item);
    }
    int32_t x0, x1, y0, y1;
    if (!cellRange(box, &x0, &x1, &y0, &y1)) {
        // A box that is not finite may meet any cell.
        x0 = 0, x1 = columns_ - 1, y0 = 0, y1 = rows_ - 1;
    }
    for (int32_t cy = y0; cy <= y1; ++cy) {
        for (int32_t cx = x0; cx <= x1; ++cx) {
            for (int32_t e = head_[static_cast<size_t>(cy) * columns_ + cx]; e >= 0; e = entryNext_[e]) {
                ++read;
                if (mark(entryItem_[e])) visit(entryItem_[e]);
            }
        }
    }
    return read;
}

}  // namespace kvx
