#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/scene_support.h"
#include "render/zbuffer_oracle.h"

namespace kvx {
namespace {

using test::depthOracleMismatches;
using test::OwnedSceneList;
using test::RecordingDrawer;
using test::Tri;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

int addTri(SceneList* list, int32_t id, const Tri& t, uint32_t edgeBits = 7) {
    return addSceneTriangle(list, 100, id, 0, t.x[0], t.y[0], t.depth[0], t.x[1], t.y[1], t.depth[1], t.x[2],
                            t.y[2], t.depth[2], true, true, edgeBits);
}

std::vector<int32_t> drawOrder(SceneList* list) {
    RecordingDrawer drawer;
    drawSceneList(list, drawer);
    return drawer.ids();
}

TEST(SceneList, CapacityFromTheAreaAndNoListBelowTheHeader) {
    std::vector<double> words(1000);
    SceneList* list = createSceneList(words.data(), 8000, true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacity, static_cast<int32_t>((8000 - sizeof(SceneList)) / (sizeof(ScenePrimitive) + 8)));
    EXPECT_EQ(list->mirrored, 1);
    EXPECT_EQ(list->count, 0);
    // The arrays stay inside the area.
    EXPECT_LE(reinterpret_cast<char*>(list->aux + list->capacity), reinterpret_cast<char*>(words.data()) + 8000);
    EXPECT_EQ(createSceneList(words.data(), sizeof(SceneList) - 1, false), nullptr);
    SceneList* empty = createSceneList(words.data(), sizeof(SceneList), false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->capacity, 0);
    EXPECT_EQ(addScenePoint(empty, 0, 0, 0, 1, 2, 3), kSceneFull);
}

TEST(SceneList, AddAnswersForEveryKind) {
    struct Case {
        SceneList* list;
        float value;
        int expected;
    };
    OwnedSceneList one(1);
    OwnedSceneList room(4);
    ASSERT_EQ(addScenePoint(one.list, 0, 0, 0, 0, 0, 0), kSceneAdded);
    const Case cases[] = {
        {nullptr, 1, kSceneNoList}, {one.list, 1, kSceneFull}, {one.list, kNaN, kSceneAdded},
        {room.list, kNaN, kSceneAdded}, {room.list, 1, kSceneAdded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(addScenePoint(c.list, 0, 0, 0, c.value, 0, 0), c.expected);
        EXPECT_EQ(addSceneSegment(c.list, 0, 0, 0, 0, 0, 0, 1, 1, c.value), c.expected);
        EXPECT_EQ(addSceneTriangle(c.list, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, c.value, 0, true, true, 0), c.expected);
    }
    // Only the last case stored anything (three primitives).
    EXPECT_EQ(room.list->count, 3);
    const ScenePrimitive& seg = room.list->items[1];
    EXPECT_EQ(seg.kind, kSceneSegment);
    EXPECT_EQ(seg.edge[0], 0);
    EXPECT_EQ(seg.edge[1], 1);
    EXPECT_FLOAT_EQ(seg.xMax, 1);
    EXPECT_FLOAT_EQ(seg.yMax, 1);
}

TEST(SceneList, FacesByWindingMirroredAndShownSides) {
    // (0,0) (10,0) (0,10): w = 100 >= 0.
    struct Case {
        bool mirrored, clockwise, showFront, showBack;
        int32_t kind;  // 0: not added
    } cases[] = {
        {false, false, true, true, kSceneFrontTriangle}, {false, true, true, true, kSceneBackTriangle},
        {false, true, true, false, 0},                   {true, true, true, false, kSceneFrontTriangle},
        {true, false, true, false, 0},                   {true, false, false, true, kSceneBackTriangle},
        {false, false, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        OwnedSceneList owned(4, c.mirrored);
        const float y2 = c.clockwise ? -10.0f : 10.0f;
        EXPECT_EQ(addSceneTriangle(owned.list, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, y2, 0, c.showFront, c.showBack, 5),
                  kSceneAdded);
        ASSERT_EQ(owned.list->count, c.kind ? 1 : 0);
        if (!c.kind) continue;
        const ScenePrimitive& p = owned.list->items[0];
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.edge[0], kSceneEdgeOutlined);
        EXPECT_EQ(p.edge[1], kSceneEdgeHidden);
        EXPECT_EQ(p.edge[2], kSceneEdgeOutlined);
    }
}

TEST(SceneList, VertexOrderCarriesTheEdgeWords) {
    // Every order of the depths 1, 2, 3 over the vertices; only the edge
    // from the first to the second vertex is outlined.
    const float depths[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (const auto& d : depths) {
        OwnedSceneList owned(2);
        addSceneTriangle(owned.list, 0, 0, 0, 10 * d[0], 0, d[0], 10 * d[1], 5, d[1], 10 * d[2], 1, d[2], true, true,
                         1);
        orderPrimitiveVertices(*owned.list, 0);
        const ScenePrimitive& p = owned.list->items[0];
        EXPECT_FLOAT_EQ(p.depth[0], 3);
        EXPECT_FLOAT_EQ(p.depth[1], 2);
        EXPECT_FLOAT_EQ(p.depth[2], 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(p.x[k], 10 * p.depth[k]);
            // Edge k (vertex k to k+1) is outlined exactly when it joins the
            // original first two vertices.
            const float a = p.depth[k], b = p.depth[(k + 1) % 3];
            const bool original = (a == d[0] && b == d[1]) || (a == d[1] && b == d[0]);
            EXPECT_EQ(p.edge[k], original ? kSceneEdgeOutlined : kSceneEdgeHidden) << d[0] << d[1] << d[2] << k;
        }
    }
    OwnedSceneList seg(1);
    addSceneSegment(seg.list, 0, 0, 0, 0, 0, 1, 5, 5, 2);
    orderPrimitiveVertices(*seg.list, 0);
    EXPECT_FLOAT_EQ(seg.list->items[0].depth[0], 2);
    EXPECT_EQ(seg.list->items[0].edge[0], 1);
    EXPECT_EQ(seg.list->items[0].edge[1], 0);
}

TEST(SceneList, SortIsByNearestVertexAndClearsMoved) {
    OwnedSceneList owned(16);
    SceneList& list = *owned.list;
    const float nearest[] = {3, 9, 1, 7, 7, 4, 12, 0, 5, 2, 11, 6, 8, 10};
    for (float d : nearest) addScenePoint(&list, 0, 0, 0, 0, 0, d);
    list.orderLength = list.count;
    for (int32_t i = 0; i < list.count; ++i) {
        list.order[i] = i;
        list.items[i].moved = 1;
    }
    sortSceneOrder(list, 2);
    EXPECT_EQ(list.order[0], 0);
    EXPECT_EQ(list.order[1], 1);
    EXPECT_EQ(list.items[0].moved, 1);
    for (int32_t i = 2; i + 1 < list.orderLength; ++i)
        EXPECT_GE(list.items[list.order[i]].depth[0], list.items[list.order[i + 1]].depth[0]);
    for (int32_t i = 2; i < list.orderLength; ++i) EXPECT_EQ(list.items[list.order[i]].moved, 0);
}

TEST(SceneDraw, AbsentListDrawsNothingApartTrianglesFarthestFirst) {
    EXPECT_TRUE(drawOrder(nullptr).empty());
    OwnedSceneList owned(8);
    addTri(owned.list, 1, {{0, 10, 0}, {0, 0, 10}, {9, 9, 9}});
    addTri(owned.list, 2, {{20, 30, 20}, {0, 0, 10}, {1, 1, 8}});
    addTri(owned.list, 3, {{40, 50, 40}, {0, 0, 10}, {3, 3, 3}});
    EXPECT_EQ(drawOrder(owned.list), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(owned.list->count, 3);
}

TEST(SceneDraw, PointsAgainstATriangle) {
    // A tilted triangle: depth = x / 2 over (0,0) (20,0) (0,20); nearest vertex depth 10.
    const Tri tilted{{0, 20, 0}, {0, 0, 20}, {0, 10, 0}};
    struct Case {
        float depth;  // of the point at (8, 4), where the plane has depth 4
        std::vector<int32_t> order;
    } cases[] = {{2, {2, 1}}, {6, {1, 2}}};
    for (const auto& c : cases) {
        OwnedSceneList owned(8);
        addTri(owned.list, 1, tilted);
        addScenePoint(owned.list, 0, 2, 0, 8, 4, c.depth);
        EXPECT_EQ(drawOrder(owned.list), c.order) << c.depth;
    }
}

TEST(SceneDraw, CrossingSegmentsNearerOneLast) {
    // Segment 1 has the nearer end point but is behind segment 2 where they cross.
    OwnedSceneList owned(8);
    addSceneSegment(owned.list, 0, 1, 0, 0, 0, 9, 10, 10, 0);  // depth 4.5 at (5, 5)
    addSceneSegment(owned.list, 0, 2, 0, 0, 10, 5, 10, 0, 5);  // depth 5 there
    EXPECT_EQ(drawOrder(owned.list), (std::vector<int32_t>{1, 2}));
}

TEST(SceneDraw, InterpenetratingTrianglesAreCutAlongTheirIntersection) {
    // Two triangles crossing each other's plane along x = 10.
    const std::vector<Tri> scene = {{{0, 20, 0}, {0, 10, 20}, {5, 15, 5}}, {{0, 20, 20}, {2, 10, 18}, {15, 5, 15}}};
    OwnedSceneList owned(32);
    for (size_t i = 0; i < scene.size(); ++i) addTri(owned.list, static_cast<int32_t>(i), scene[i]);
    RecordingDrawer drawer;
    drawSceneList(owned.list, drawer);
    EXPECT_GT(drawer.drawn.size(), 2u);
    EXPECT_EQ(depthOracleMismatches(scene, drawer.drawn, 20, 0.25), 0);
}

TEST(SceneDraw, ThreeWayCycleIsResolvedByCuts) {
    // Three strips round a triangle, each sloping from depth 2 to 1: each lies
    // over the next at one corner and under the previous at another, and no
    // strip's plane cuts another inside its picture (the cycle search must cut).
    const std::vector<Tri> scene = {
        {{4.0f, 4.0f, 68.0f}, {15.0f, 5.0f, 10.0f}, {2, 2, 1}},
        {{48.7f, 57.4f, 20.9f}, {2.3f, 7.4f, 59.5f}, {2, 2, 1}},
        {{37.4f, 28.7f, 0.9f}, {46.6f, 51.7f, -5.5f}, {2, 2, 1}},
    };
    OwnedSceneList owned(64);
    for (size_t i = 0; i < scene.size(); ++i) addTri(owned.list, static_cast<int32_t>(i), scene[i]);
    RecordingDrawer drawer;
    drawSceneList(owned.list, drawer);
    EXPECT_GT(drawer.drawn.size(), 3u);
    EXPECT_EQ(depthOracleMismatches(scene, drawer.drawn, 70, 0.25), 0);
}

TEST(SceneDraw, EveryPieceDrawnOnceWhenASplitFollowsADraw) {
    // Triangle 0 is far and apart: drawn first. The crossing pair behind it
    // in the order is then split; the drawn triangle must not come back.
    const std::vector<Tri> scene = {{{50, 60, 50}, {0, 0, 10}, {0, 0, 0}},
                                    {{0, 20, 0}, {0, 10, 20}, {5, 15, 5}},
                                    {{0, 20, 20}, {2, 10, 18}, {15, 5, 15}}};
    OwnedSceneList owned(32);
    for (size_t i = 0; i < scene.size(); ++i) addTri(owned.list, static_cast<int32_t>(i), scene[i]);
    const auto order = drawOrder(owned.list);
    EXPECT_EQ(std::count(order.begin(), order.end(), 0), 1);
    EXPECT_EQ(order.front(), 0);
    EXPECT_EQ(order.size(), static_cast<size_t>(owned.list->count));
}

TEST(SceneDraw, FullListDropsTheRestAndDrawsWhatItHolds) {
    // Room for two: the interpenetrating pair cannot be split, the third is dropped.
    OwnedSceneList owned(2);
    EXPECT_EQ(addTri(owned.list, 0, {{0, 20, 0}, {0, 10, 20}, {5, 15, 5}}), kSceneAdded);
    EXPECT_EQ(addTri(owned.list, 1, {{0, 20, 20}, {2, 10, 18}, {15, 5, 15}}), kSceneAdded);
    EXPECT_EQ(addTri(owned.list, 2, {{0, 1, 0}, {0, 0, 1}, {0, 0, 0}}), kSceneFull);
    auto order = drawOrder(owned.list);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1}));
}

// A small deterministic generator (the same scenes on every platform).
struct Lcg {
    uint64_t state;
    float next(float lo, float hi) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
    }
};

TEST(SceneDraw, ManyCrossingTrianglesInAFullListEndWithEachDrawnOnce) {
    // Large triangles round one centre at random tilts: most pairs cross each
    // other, and the list has no room to cut. Moves, the cycle search and the
    // work budget must still end with every triangle drawn exactly once.
    constexpr int kCount = 120;
    OwnedSceneList owned(kCount);
    Lcg rng{7};
    for (int i = 0; i < kCount; ++i) {
        Tri t{};
        for (int k = 0; k < 3; ++k) {
            const float a = rng.next(0, 6.2832f);
            t.x[k] = 50 + 45 * std::cos(a);
            t.y[k] = 50 + 45 * std::sin(a);
            t.depth[k] = rng.next(0, 100);
        }
        addTri(owned.list, i, t);
    }
    ASSERT_EQ(owned.list->count, kCount);
    auto order = drawOrder(owned.list);
    std::sort(order.begin(), order.end());
    std::vector<int32_t> expected(kCount);
    for (int i = 0; i < kCount; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

// A wavy sheet of n x n vertices seen from above at a slant, two triangles a
// cell, over about 8n x 4n pixels: its folds hide parts of the sheet behind
// them, as a surface plot does.
std::vector<Tri> wavySheet(int n) {
    auto vertex = [&](int i, int j, float* x, float* y, float* d) {
        const float h = 6.0f * std::sin(0.45f * static_cast<float>(i)) * std::cos(0.3f * static_cast<float>(j));
        *x = 8.0f * static_cast<float>(i) + 2.0f * static_cast<float>(j);
        *y = 4.0f * static_cast<float>(j) - 3.0f * h;
        *d = -2.0f * static_cast<float>(j) + h;
    };
    std::vector<Tri> out;
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = 0; j + 1 < n; ++j) {
            const int corners[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& c : corners) {
                Tri t{};
                for (int k = 0; k < 3; ++k) vertex(c[k][0], c[k][1], &t.x[k], &t.y[k], &t.depth[k]);
                out.push_back(t);
            }
        }
    }
    return out;
}

TEST(SceneDraw, SheetWithFoldsAgreesWithTheNearestPlane) {
    const std::vector<Tri> scene = wavySheet(14);
    OwnedSceneList owned(4 * static_cast<int32_t>(scene.size()));
    for (size_t i = 0; i < scene.size(); ++i) addTri(owned.list, static_cast<int32_t>(i), scene[i]);
    RecordingDrawer drawer;
    drawSceneList(owned.list, drawer);
    EXPECT_EQ(depthOracleMismatches(scene, drawer.drawn, 110, 1.5), 0);
}

TEST(SceneDraw, WorkGrowsAboutAsNLogNOnALargeSheet) {
    // Each triangle meets only its neighbours in the picture: the sort
    // compares it with those, not with every nearer one (about n * n / 2
    // pair tests), and draws every triangle once.
    for (int n : {40, 160}) {
        const std::vector<Tri> scene = wavySheet(n);
        const auto count = static_cast<int64_t>(scene.size());
        OwnedSceneList owned(static_cast<int32_t>(2 * count));
        for (size_t i = 0; i < scene.size(); ++i) addTri(owned.list, static_cast<int32_t>(i), scene[i]);
        RecordingDrawer drawer;
        const int64_t work = drawSceneList(owned.list, drawer);
        EXPECT_LT(work, 32 * count * static_cast<int64_t>(std::log2(static_cast<double>(count)))) << n;
        EXPECT_EQ(static_cast<int64_t>(drawer.drawn.size()), owned.list->count) << n;
        std::vector<int32_t> ids = drawer.ids();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::unique(ids.begin(), ids.end()) - ids.begin(), count) << n;
    }
}

TEST(SceneDraw, RandomScenesAgreeWithTheNearestPlane) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        Lcg rng{seed};
        const int n = 3 + static_cast<int>(rng.next(0, 28));
        std::vector<Tri> scene;
        for (int i = 0; i < n; ++i) {
            Tri t{};
            const float cx = rng.next(10, 90), cy = rng.next(10, 90), cd = rng.next(0, 100);
            for (int k = 0; k < 3; ++k) {
                t.x[k] = cx + rng.next(-30, 30);
                t.y[k] = cy + rng.next(-30, 30);
                t.depth[k] = cd + rng.next(-30, 30);
            }
            scene.push_back(t);
        }
        OwnedSceneList owned(4096);
        for (int i = 0; i < n; ++i) addTri(owned.list, i, scene[i]);
        RecordingDrawer drawer;
        drawSceneList(owned.list, drawer);
        EXPECT_EQ(depthOracleMismatches(scene, drawer.drawn, 100, 2.0), 0) << "seed " << seed;
    }
}

}  // namespace
}  // namespace kvx
