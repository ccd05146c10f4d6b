#include "graphics/render/scene/scene_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "graphics/render/scene/scene_geometry.h"
#include "graphics/render/scene/scene_overlap_grid.h"

namespace kvx {

namespace {

void setBounds(ScenePrimitive& p) {
    p.xMin = p.xMax = p.x[0];
    p.yMin = p.yMax = p.y[0];
    for (int32_t k = 1; k < p.vertexCount; ++k) {
        p.xMin = std::min(p.xMin, p.x[k]);
        p.xMax = std::max(p.xMax, p.x[k]);
        p.yMin = std::min(p.yMin, p.y[k]);
        p.yMax = std::max(p.yMax, p.y[k]);
    }
}

ScenePrimitive* nextSlot(SceneList* list, int* result) {
    if (!list) {
        *result = kSceneNoList;
        return nullptr;
    }
    if (list->count >= list->capacity) {
        *result = kSceneFull;
        return nullptr;
    }
    ScenePrimitive* p = &list->items[list->count++];
    *p = ScenePrimitive{};
    *result = kSceneAdded;
    return p;
}

void swapVertices(ScenePrimitive& p, int i, int j) {
    std::swap(p.x[i], p.x[j]);
    std::swap(p.y[i], p.y[j]);
    std::swap(p.depth[i], p.depth[j]);
}

bool isTriangle(const ScenePrimitive& p) { return p.vertexCount == 3; }

// T (to be drawn now) may go before J (drawn after it) without changing the
// picture; centre gets the overlap centre when the projections were compared.
bool mayDrawBefore(const ScenePrimitive& t, const ScenePlane* tPlane, const ScenePrimitive& j, float* cx,
                   float* cy) {
    if (j.depth[j.vertexCount - 1] >= t.depth[0]) return true;
    if (!(t.xMin < j.xMax && j.xMin < t.xMax && t.yMin < j.yMax && j.yMin < t.yMax)) return true;
    if (tPlane && verticesOnPlaneSide(*tPlane, j.x, j.y, j.depth, j.vertexCount, +1)) return true;
    if (isTriangle(j)) {
        const ScenePlane jPlane = primitivePlane(j.x, j.y, j.depth);
        if (verticesOnPlaneSide(jPlane, t.x, t.y, t.depth, t.vertexCount, -1)) return true;
    }
    if (t.vertexCount == 2 && j.vertexCount == 2 && segmentNearerAtCrossing(t, j)) return true;
    return !projectionsOverlap(t, j, cx, cy);
}

void drawPrimitive(const ScenePrimitive& p, SceneDrawer& drawer) {
    switch (p.kind) {
    case kScenePoint:
        drawer.drawScenePoint(p.source, p.extraA, p.extraB, p.x[0], p.y[0], p.depth[0]);
        break;
    case kSceneSegment:
        drawer.drawSceneSegment(p.source, p.extraA, p.extraB, p.x, p.y, p.depth, p.edge);
        break;
    default:
        drawer.drawSceneTriangle(p.source, p.extraA, p.extraB, p.x, p.y, p.depth, p.edge,
                                 p.kind == kSceneFrontTriangle);
        break;
    }
}

}  // namespace

SceneList* createSceneList(void* area, size_t bytes, bool mirrored) {
    if (!area || reinterpret_cast<uintptr_t>(area) % alignof(SceneList) != 0 || bytes < sizeof(SceneList))
        return nullptr;
    const size_t slots = std::min<size_t>((bytes - sizeof(SceneList)) / kSceneSlotBytes, INT32_MAX / 2);
    auto* list = static_cast<SceneList*>(area);
    auto* base = static_cast<unsigned char*>(area) + sizeof(SceneList);
    list->items = reinterpret_cast<ScenePrimitive*>(base);
    list->order = reinterpret_cast<int32_t*>(base + slots * sizeof(ScenePrimitive));
    list->aux = list->order + slots;
    list->capacity = static_cast<int32_t>(slots);
    list->count = 0;
    list->orderLength = 0;
    list->mirrored = mirrored ? 1 : 0;
    return list;
}

int addScenePoint(SceneList* list, int32_t source, int32_t extraA, int32_t extraB, float x, float y, float depth) {
    if (list && (std::isnan(x) || std::isnan(y) || std::isnan(depth))) return kSceneAdded;
    int result;
    ScenePrimitive* p = nextSlot(list, &result);
    if (!p) return result;
    p->kind = kScenePoint;
    p->vertexCount = 1;
    p->x[0] = x;
    p->y[0] = y;
    p->depth[0] = depth;
    p->source = source;
    p->extraA = extraA;
    p->extraB = extraB;
    setBounds(*p);
    return result;
}

int addSceneSegment(SceneList* list, int32_t source, int32_t extraA, int32_t extraB, float x0, float y0,
                    float depth0, float x1, float y1, float depth1) {
    if (list && (std::isnan(x0) || std::isnan(y0) || std::isnan(depth0) || std::isnan(x1) || std::isnan(y1) ||
                 std::isnan(depth1)))
        return kSceneAdded;
    int result;
    ScenePrimitive* p = nextSlot(list, &result);
    if (!p) return result;
    p->kind = kSceneSegment;
    p->vertexCount = 2;
    p->x[0] = x0, p->y[0] = y0, p->depth[0] = depth0;
    p->x[1] = x1, p->y[1] = y1, p->depth[1] = depth1;
    p->edge[0] = 0;
    p->edge[1] = 1;
    p->source = source;
    p->extraA = extraA;
    p->extraB = extraB;
    setBounds(*p);
    return result;
}

int addSceneTriangle(SceneList* list, int32_t source, int32_t extraA, int32_t extraB, float x0, float y0,
                     float depth0, float x1, float y1, float depth1, float x2, float y2, float depth2,
                     bool showFront, bool showBack, uint32_t edgeBits) {
    if (!list) return kSceneNoList;
    const float all[9] = {x0, y0, depth0, x1, y1, depth1, x2, y2, depth2};
    for (float v : all)
        if (std::isnan(v)) return kSceneAdded;
    const float w = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    const bool front = (w >= 0) != (list->mirrored != 0);
    if (front ? !showFront : !showBack) return kSceneAdded;
    int result;
    ScenePrimitive* p = nextSlot(list, &result);
    if (!p) return result;
    p->kind = front ? kSceneFrontTriangle : kSceneBackTriangle;
    p->vertexCount = 3;
    p->x[0] = x0, p->y[0] = y0, p->depth[0] = depth0;
    p->x[1] = x1, p->y[1] = y1, p->depth[1] = depth1;
    p->x[2] = x2, p->y[2] = y2, p->depth[2] = depth2;
    for (int k = 0; k < 3; ++k) p->edge[k] = (edgeBits >> k) & 1u ? kSceneEdgeOutlined : kSceneEdgeHidden;
    p->source = source;
    p->extraA = extraA;
    p->extraB = extraB;
    setBounds(*p);
    return result;
}

void updatePrimitiveBounds(SceneList& list, int32_t i) { setBounds(list.items[i]); }

void orderPrimitiveVertices(SceneList& list, int32_t i) {
    ScenePrimitive& p = list.items[i];
    if (p.vertexCount == 2) {
        if (p.depth[0] < p.depth[1]) {
            swapVertices(p, 0, 1);
            std::swap(p.edge[0], p.edge[1]);
        }
    } else if (p.vertexCount == 3) {
        // Exchanging two vertices of a triangle keeps the edge between them
        // and exchanges the other two edge words.
        if (p.depth[0] < p.depth[1]) {
            swapVertices(p, 0, 1);
            std::swap(p.edge[1], p.edge[2]);
        }
        if (p.depth[1] < p.depth[2]) {
            swapVertices(p, 1, 2);
            std::swap(p.edge[0], p.edge[2]);
        }
        if (p.depth[0] < p.depth[1]) {
            swapVertices(p, 0, 1);
            std::swap(p.edge[1], p.edge[2]);
        }
    }
}

void orderAllPrimitiveVertices(SceneList& list) {
    for (int32_t i = 0; i < list.count; ++i) orderPrimitiveVertices(list, i);
}

void sortSceneOrder(SceneList& list, int32_t from) {
    int32_t* a = list.order + from;
    const int32_t n = list.orderLength - from;
    if (n > 1) {
        int32_t h = 1;
        while (h < n) h = 3 * h + 1;
        while (h > 1) {
            h /= 3;
            for (int32_t i = h; i < n; ++i) {
                const int32_t entry = a[i];
                const float key = list.items[entry].depth[0];
                int32_t j = i;
                while (j >= h && key >= list.items[a[j - h]].depth[0]) {
                    a[j] = a[j - h];
                    j -= h;
                }
                a[j] = entry;
            }
        }
    }
    for (int32_t i = from; i < list.orderLength; ++i) list.items[list.order[i]].moved = 0;
}

namespace {

// The depth sort of one drawing. The candidate T at the last position of
// the order is compared only with the primitives whose boxes overlap its
// own (found through an overlap grid), in the order of their positions, so
// that a scene of small primitives costs about n log n. Every step counts
// as work (entries read, pair tests, split attempts, places shifted,
// entries re-sorted); past the budget the rest is drawn in its order. A
// small scene, or one of primitives that mostly span much of it, is
// compared position by position instead (pair tests and split attempts
// counted), where the first conflict ends a scan early.
class DepthSort {
public:
    DepthSort(SceneList& list, SceneDrawer& drawer) : s_(list), drawer_(drawer) {}
    void run();
    int64_t work() const { return work_; }

private:
    int64_t budget() const {
        const int64_t n = s_.count;
        int64_t log = 1;
        while ((int64_t{1} << log) <= n) ++log;
        // Small scenes (up to about a thousand primitives) keep the
        // quadratic allowance that their cycle searches may need.
        const int64_t quadratic = n < (int64_t{1} << 20) ? kSceneWorkPerItemLog * n * n : kSceneWorkFloor;
        return std::max(std::min(quadratic, kSceneWorkFloor), kSceneWorkPerItemLog * n * log);
    }
    void resort(int32_t from);
    bool trySplit(int32_t p, int32_t q, bool allowExchange);
    void gather(int32_t t);
    int32_t splitCycle(int32_t i, int32_t j);

    SceneList& s_;
    SceneDrawer& drawer_;
    SceneOverlapGrid grid_;
    std::vector<int32_t> position_;  // of each item in the order
    std::vector<uint8_t> drawn_;
    std::vector<int32_t> candidates_;
    int64_t work_ = 0;
    bool plain_ = false;  // every position below the candidate is compared
};

void DepthSort::resort(int32_t from) {
    sortSceneOrder(s_, from);
    int64_t range = s_.orderLength - from, log = 1;
    while ((int64_t{1} << log) <= range) ++log;
    if (!plain_) work_ += range * log;
    for (int32_t k = from; k < s_.orderLength; ++k) position_[s_.order[k]] = k;
}

// A split attempt; the grid learns the boxes that changed and the pieces.
bool DepthSort::trySplit(int32_t p, int32_t q, bool allowExchange) {
    const int32_t before = s_.count;
    const ScenePrimitive& a = s_.items[p];
    const ScenePrimitive& b = s_.items[q];
    const float boxes[8] = {a.xMin, a.xMax, a.yMin, a.yMax, b.xMin, b.xMax, b.yMin, b.yMax};
    const bool cut = splitPrimitiveByPlane(s_, p, q, allowExchange);
    if (plain_) return cut;
    if (a.xMin != boxes[0] || a.xMax != boxes[1] || a.yMin != boxes[2] || a.yMax != boxes[3])
        work_ += grid_.add(s_, p);
    if (b.xMin != boxes[4] || b.xMax != boxes[5] || b.yMin != boxes[6] || b.yMax != boxes[7])
        work_ += grid_.add(s_, q);
    for (int32_t k = before; k < s_.count; ++k) {
        work_ += grid_.add(s_, k);
        drawn_[k] = 0;
    }
    return cut;
}

// The primitives T may have to wait for, nearest position first: not
// drawn, boxes overlapping strictly and not wholly in front of T.
void DepthSort::gather(int32_t t) {
    const ScenePrimitive& tp = s_.items[t];
    candidates_.clear();
    work_ += grid_.query(tp, [&](int32_t k) {
        if (k == t || drawn_[k]) return;
        const ScenePrimitive& j = s_.items[k];
        if (j.depth[j.vertexCount - 1] >= tp.depth[0]) return;
        if (!(tp.xMin < j.xMax && j.xMin < tp.xMax && tp.yMin < j.yMax && j.yMin < tp.yMax)) return;
        candidates_.push_back(k);
    });
    std::sort(candidates_.begin(), candidates_.end(),
              [&](int32_t a, int32_t b) { return position_[a] > position_[b]; });
    work_ += static_cast<int64_t>(candidates_.size());
}

// The cycle search: splits with exchange, first T against J, then T against
// the lower entries that yielded, then every pair below i. Answers the lower
// position of the pair that was split, or -1.
int32_t DepthSort::splitCycle(int32_t i, int32_t j) {
    const int32_t t = s_.order[i];
    const int64_t limit = budget();
    ++work_;
    if (trySplit(t, s_.order[j], true)) return j;
    for (int32_t p = j - 1; p >= 0; --p) {
        if (!s_.items[s_.order[p]].moved) continue;
        if (++work_ > limit) return -1;
        if (trySplit(t, s_.order[p], true)) return p;
    }
    for (int32_t h = i - 1; h >= 1; --h) {
        for (int32_t l = h - 1; l >= 0; --l) {
            if (++work_ > limit) return -1;
            if (trySplit(s_.order[h], s_.order[l], true)) return l;
        }
    }
    return -1;
}

void DepthSort::run() {
    SceneList& s = s_;
    try {
        grid_.build(s);
        position_.assign(static_cast<size_t>(s.capacity), 0);
        drawn_.assign(static_cast<size_t>(s.capacity), 0);
    } catch (const std::bad_alloc&) {
        // No memory to search: the order by nearest vertex.
        for (int32_t i = s.orderLength - 1; i >= 0; --i) drawPrimitive(s.items[s.order[i]], drawer_);
        return;
    }
    for (int32_t k = 0; k < s.orderLength; ++k) position_[s.order[k]] = k;
    // A small scene, or one whose primitives mostly span much of it, is
    // scanned position by position, which stops at the first conflict.
    plain_ = s.count <= kScenePlainScan || 2 * grid_.wideCount() > s.count;
    int32_t lowest = s.orderLength;  // lowest position touched by a move
    int32_t i = s.orderLength - 1;   // always the last position
    while (i >= 0) {
        if (drawer_.stopRequested()) return;
        if (work_ > budget()) {
            // Out of work: the rest in its current order.
            for (; i >= 0; --i) drawPrimitive(s.items[s.order[i]], drawer_);
            return;
        }
        bool restart = false;
        int32_t t = s.order[i];
        ScenePlane tPlane{};
        bool tIsTriangle = isTriangle(s.items[t]);
        if (tIsTriangle) tPlane = primitivePlane(s.items[t].x, s.items[t].y, s.items[t].depth);
        // The J to compare, nearest position first: every position below i
        // in the plain scan, else the candidates the grid gives.
        size_t c = 0;
        int32_t j = i;
        auto startScan = [&] {
            if (plain_) j = i;
            else gather(t), c = 0;
        };
        auto nextJ = [&]() -> int32_t {
            if (plain_) return --j >= 0 ? s.order[j] : -1;
            if (c >= candidates_.size()) return -1;
            const int32_t k = candidates_[c++];
            j = position_[k];
            return k;
        };
        startScan();
        const int64_t limit = budget();
        for (int32_t jIndex = nextJ(); jIndex >= 0; jIndex = nextJ()) {
            if (++work_ > limit) break;
            float cx = 0, cy = 0;
            if (mayDrawBefore(s.items[t], tIsTriangle ? &tPlane : nullptr, s.items[jIndex], &cx, &cy)) continue;
            if (trySplit(t, jIndex, false)) {
                resort(j);
                restart = true;
                break;
            }
            if (tIsTriangle && isTriangle(s.items[jIndex]) && planeNearerAtPoint(s.items[t], s.items[jIndex], cx, cy))
                continue;
            if (!s.items[jIndex].moved) {
                // J goes first: it takes position i, the entries above it
                // move down one place.
                for (int32_t k = j; k < i; ++k) {
                    s.order[k] = s.order[k + 1];
                    position_[s.order[k]] = k;
                }
                s.order[i] = jIndex;
                position_[jIndex] = i;
                if (!plain_) work_ += i - j;
                s.items[t].moved = 1;
                lowest = std::min(lowest, j);
                t = jIndex;
                tIsTriangle = isTriangle(s.items[t]);
                if (tIsTriangle) tPlane = primitivePlane(s.items[t].x, s.items[t].y, s.items[t].depth);
                // Compare the new candidate with everything below it.
                startScan();
                continue;
            }
            const int32_t lower = splitCycle(i, j);
            if (lower >= 0) {
                resort(lower);
                restart = true;
            }
            break;
        }
        if (restart) {
            lowest = s.orderLength;
            i = s.orderLength - 1;
            continue;
        }
        drawPrimitive(s.items[t], drawer_);
        drawn_[t] = 1;
        // The drawn tail leaves the order, so that a later split, which
        // appends and re-sorts, never brings a drawn primitive back.
        s.orderLength = i;
        if (lowest < i) resort(lowest);
        lowest = s.orderLength;
        --i;
    }
}

}  // namespace

int64_t drawSceneList(SceneList* list, SceneDrawer& drawer) {
    if (!list) return 0;
    SceneList& s = *list;
    orderAllPrimitiveVertices(s);
    s.orderLength = s.count;
    for (int32_t k = 0; k < s.count; ++k) s.order[k] = k;
    sortSceneOrder(s, 0);
    DepthSort sort(s, drawer);
    sort.run();
    return sort.work();
}

}  // namespace kvx
