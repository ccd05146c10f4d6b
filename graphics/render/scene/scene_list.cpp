#include "graphics/render/scene/scene_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "graphics/render/scene/scene_geometry.h"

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

// The cycle search: splits with exchange, first T against J, then T against
// the lower entries that yielded, then every pair below i. Answers the lower
// position of the pair that was split, or -1.
int32_t splitCycle(SceneList& list, int32_t i, int32_t j, int64_t& work, int64_t budget) {
    const int32_t t = list.order[i];
    ++work;
    if (splitPrimitiveByPlane(list, t, list.order[j], true)) return j;
    for (int32_t p = j - 1; p >= 0; --p) {
        if (!list.items[list.order[p]].moved) continue;
        if (++work > budget) return -1;
        if (splitPrimitiveByPlane(list, t, list.order[p], true)) return p;
    }
    for (int32_t h = i - 1; h >= 1; --h) {
        for (int32_t l = h - 1; l >= 0; --l) {
            if (++work > budget) return -1;
            if (splitPrimitiveByPlane(list, list.order[h], list.order[l], true)) return l;
        }
    }
    return -1;
}

}  // namespace

void drawSceneList(SceneList* list, SceneDrawer& drawer) {
    if (!list) return;
    SceneList& s = *list;
    orderAllPrimitiveVertices(s);
    s.orderLength = s.count;
    for (int32_t k = 0; k < s.count; ++k) s.order[k] = k;
    sortSceneOrder(s, 0);
    // The budget follows the count as splits add pieces, so that a scene
    // cut into many pieces is still sorted in full. (A count beyond 2^28
    // would overflow the product: no budget then.)
    auto budgetFor = [](int64_t n) {
        return n > (int64_t{1} << 28) ? INT64_MAX : kSceneWorkPerPairSquared * n * n;
    };
    int64_t budget = budgetFor(s.count);
    int64_t work = 0;
    int32_t lowest = s.orderLength;  // lowest position touched by a move
    int32_t i = s.orderLength - 1;
    while (i >= 0) {
        budget = budgetFor(s.count);
        if (work > budget) {
            // Out of work: the rest in its current order.
            for (; i >= 0; --i) drawPrimitive(s.items[s.order[i]], drawer);
            return;
        }
        bool restart = false;
        int32_t t = s.order[i];
        ScenePlane tPlane{};
        bool tIsTriangle = isTriangle(s.items[t]);
        if (tIsTriangle) tPlane = primitivePlane(s.items[t].x, s.items[t].y, s.items[t].depth);
        for (int32_t j = i - 1; j >= 0; --j) {
            if (++work > budget) break;
            const int32_t jIndex = s.order[j];
            float cx = 0, cy = 0;
            if (mayDrawBefore(s.items[t], tIsTriangle ? &tPlane : nullptr, s.items[jIndex], &cx, &cy)) continue;
            if (splitPrimitiveByPlane(s, t, jIndex, false)) {
                sortSceneOrder(s, j);
                restart = true;
                break;
            }
            if (tIsTriangle && isTriangle(s.items[jIndex]) && planeNearerAtPoint(s.items[t], s.items[jIndex], cx, cy))
                continue;
            if (!s.items[jIndex].moved) {
                // J goes first: it takes position i, the entries above it
                // move down one place.
                for (int32_t k = j; k < i; ++k) s.order[k] = s.order[k + 1];
                s.order[i] = jIndex;
                s.items[t].moved = 1;
                lowest = std::min(lowest, j);
                t = jIndex;
                tIsTriangle = isTriangle(s.items[t]);
                if (tIsTriangle) tPlane = primitivePlane(s.items[t].x, s.items[t].y, s.items[t].depth);
                j = i;  // compare the new candidate with everything below it
                continue;
            }
            const int32_t lower = splitCycle(s, i, j, work, budget);
            if (lower >= 0) {
                sortSceneOrder(s, lower);
                restart = true;
            }
            break;
        }
        if (restart) {
            lowest = s.orderLength;
            i = s.orderLength - 1;
            continue;
        }
        drawPrimitive(s.items[t], drawer);
        // The drawn tail leaves the order, so that a later split, which
        // appends and re-sorts, never brings a drawn primitive back.
        s.orderLength = i;
        if (lowest < i) sortSceneOrder(s, lowest);
        lowest = s.orderLength;
        --i;
    }
}

}  // namespace kvx
