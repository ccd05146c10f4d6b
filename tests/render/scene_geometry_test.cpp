/*
 * Checks the scene's geometry helpers: each primitive's plane, strict point-in-triangle and
 * segment-crossing tests, clipping and overlap of projected shapes, nearer-at-a-point choices, and
 * splitting one primitive by another's plane. The `triangle` and `segment` builders make
 * primitives from screen x, y and depth per vertex. `listOf` appends them to an owned scene list
 * with order entries and bounds, which the split and overlap checks read. The split tests then
 * read back counts, areas, vertex order and edge words.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/scene_support.h"

namespace kvx {
namespace {

using test::OwnedSceneList;

// Bit k of `edgeBits` outlines edge k and a clear bit hides it. The default 7 outlines all three
// edges, and 0b011 outlines edges 0 and 1 and hides edge 2.
ScenePrimitive triangle(float x0, float y0, float d0, float x1, float y1, float d1, float x2, float y2, float d2,
                        uint32_t edgeBits = 7) {
    ScenePrimitive p{};
    p.kind = kSceneFrontTriangle;
    p.vertexCount = 3;
    const float v[9] = {x0, y0, d0, x1, y1, d1, x2, y2, d2};
    for (int k = 0; k < 3; ++k) {
        p.x[k] = v[3 * k], p.y[k] = v[3 * k + 1], p.depth[k] = v[3 * k + 2];
        p.edge[k] = (edgeBits >> k) & 1u ? kSceneEdgeOutlined : kSceneEdgeHidden;
    }
    return p;
}

ScenePrimitive segment(float x0, float y0, float d0, float x1, float y1, float d1) {
    ScenePrimitive p{};
    p.kind = kSceneSegment;
    p.vertexCount = 2;
    p.x[0] = x0, p.y[0] = y0, p.depth[0] = d0;
    p.x[1] = x1, p.y[1] = y1, p.depth[1] = d1;
    // The split test expects these outer end words, 0 and 1, to stay on the pieces' outer ends,
    // with only the cut ends hidden.
    p.edge[0] = 0, p.edge[1] = 1;
    return p;
}

// With no second triangle the clip returns the triangle's own area, so (0,0) (4,0) (0,4) gives 8.
float area(const ScenePrimitive& p) { return clipTriangleToTriangle(p, nullptr); }

// Puts primitives straight into a list (as the add operations would, with
// bounds) and returns it.
OwnedSceneList listOf(std::initializer_list<ScenePrimitive> items, int32_t slots = 16) {
    OwnedSceneList owned(slots);
    for (ScenePrimitive p : items) {
        // Each item goes into the next free slot and is appended to the order. The bounds are
        // computed at once because the split and overlap code read xMin and xMax. `slots` must
        // cover the items plus any pieces a split adds.
        const int32_t i = owned.list->count++;
        owned.list->items[i] = p;
        owned.list->order[owned.list->orderLength++] = i;
        updatePrimitiveBounds(*owned.list, i);
    }
    return owned;
}

TEST(SceneGeometry, PlaneFacesTheViewerAndSidesUseTheTolerance) {
    // The plane depth = 5 (clockwise and anticlockwise give the same plane).
    const ScenePrimitive cw = triangle(0, 0, 5, 0, 10, 5, 10, 0, 5);
    const ScenePrimitive ccw = triangle(0, 0, 5, 10, 0, 5, 0, 10, 5);
    for (const auto& t : {cw, ccw}) {
        const ScenePlane p = primitivePlane(t.x, t.y, t.depth);
        EXPECT_GE(p.c, 0);
        EXPECT_GT(planeValue(p, 3, 3, 6), 0);
        EXPECT_LT(planeValue(p, 3, 3, 4), 0);
        const float onX[2] = {1, 2}, onY[2] = {1, 2}, onD[2] = {5, 5};
        // A vertex lying on the plane counts for either side, so the all-on-plane pair passes for
        // +1 and for -1. The pair with depths 6 and 4 straddles the plane and passes for neither.
        EXPECT_TRUE(verticesOnPlaneSide(p, onX, onY, onD, 2, +1));
        EXPECT_TRUE(verticesOnPlaneSide(p, onX, onY, onD, 2, -1));
        const float mixD[2] = {6, 4};
        EXPECT_FALSE(verticesOnPlaneSide(p, onX, onY, mixD, 2, +1));
        EXPECT_FALSE(verticesOnPlaneSide(p, onX, onY, mixD, 2, -1));
    }
}

TEST(SceneGeometry, PointInTriangleIsStrict) {
    const float x[3] = {0, 10, 0}, y[3] = {0, 0, 10};
    const float flatX[3] = {0, 5, 10}, flatY[3] = {0, 5, 10};
    struct Case {
        float px, py;
        bool inside;
    } cases[] = {{2, 2, true}, {5, 5, false}, {0, 5, false}, {-1, 2, false}, {4.9f, 4.9f, true}};
    for (const auto& c : cases) EXPECT_EQ(pointInTriangle2D(x, y, c.px, c.py), c.inside) << c.px << "," << c.py;
    EXPECT_FALSE(pointInTriangle2D(flatX, flatY, 5, 5));
}

TEST(SceneGeometry, SegmentsCrossOnlyProperly) {
    float cx = 0, cy = 0, t = 0, u = 0;
    // The diagonals of the 10 by 10 square cross at their middle, (5,5).
    EXPECT_TRUE(intersectSegments2D(0, 0, 10, 10, 0, 10, 10, 0, &cx, &cy, &t, &u));
    EXPECT_FLOAT_EQ(cx, 5);
    EXPECT_FLOAT_EQ(cy, 5);
    // t weighs the first end point: a crossing at a quarter from P0 has t = 0.75.
    EXPECT_TRUE(intersectSegments2D(0, 0, 8, 0, 2, -1, 2, 1, nullptr, nullptr, &t, &u));
    EXPECT_FLOAT_EQ(t, 0.75f);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FALSE(intersectSegments2D(0, 0, 10, 0, 10, 0, 10, 5));  // touching at an end
    EXPECT_FALSE(intersectSegments2D(0, 0, 10, 0, 0, 1, 10, 1));   // parallel
    EXPECT_FALSE(intersectSegments2D(0, 0, 4, 4, 0, 10, 10, 0));   // would cross beyond the end
}

TEST(SceneGeometry, NearerSegmentAtTheCrossing) {
    const ScenePrimitive low = segment(0, 0, 1, 10, 10, 1);
    const ScenePrimitive high = segment(0, 10, 0, 10, 0, 4);  // depth 2 at the crossing
    // At the crossing (5,5) low has depth 1 and high depth 2. The call is true only with the
    // smaller-depth segment first.
    EXPECT_TRUE(segmentNearerAtCrossing(low, high));
    EXPECT_FALSE(segmentNearerAtCrossing(high, low));
}

TEST(SceneGeometry, ClippingAgainstATriangleOfEitherWinding) {
    const ScenePrimitive a = triangle(0, 0, 0, 4, 0, 0, 0, 4, 0);
    for (const ScenePrimitive& b : {triangle(0, 0, 0, 4, 0, 0, 4, 4, 0), triangle(0, 0, 0, 4, 4, 0, 4, 0, 0)}) {
        float cx = 0, cy = 0;
        // b's winding does not matter: both orders give the same overlap with a, of area 4, and a
        // centre strictly inside it.
        EXPECT_FLOAT_EQ(clipTriangleToTriangle(a, &b, &cx, &cy), 4);  // the triangle (0,0) (4,0) (2,2)
        EXPECT_GT(cx, 0);
        EXPECT_GT(cy, 0);
        float mx = 0, my = 0;
        // The line y = 1 from x = -5 to 10 lies inside b from x = 1 to x = 4.
        EXPECT_FLOAT_EQ(clipSegmentToTriangle(segment(-5, 1, 0, 10, 1, 0), b, &mx, &my), 9);
        // The run of the line inside b is x = 1..4, and its midpoint (2.5, 1) comes back in mx and
        // my.
        EXPECT_FLOAT_EQ(mx, 2.5f);
        EXPECT_FLOAT_EQ(my, 1);
    }
    EXPECT_FLOAT_EQ(area(a), 8);
    const ScenePrimitive apart = triangle(10, 10, 0, 14, 10, 0, 10, 14, 0);
    // Projections that do not meet clip to 0, for a triangle and for a segment alike.
    EXPECT_EQ(clipTriangleToTriangle(a, &apart), 0);
    EXPECT_EQ(clipSegmentToTriangle(segment(-5, -1, 0, 10, -1, 0), a), 0);
}

TEST(SceneGeometry, OverlapTableOfPointsSegmentsAndTriangles) {
    const ScenePrimitive tri = triangle(0, 0, 0, 10, 0, 0, 0, 10, 0);
    ScenePrimitive pt{};
    pt.vertexCount = 1;
    pt.x[0] = 2, pt.y[0] = 2;
    ScenePrimitive ptOut = pt;
    ptOut.x[0] = 20;
    const ScenePrimitive across = segment(-5, 2, 0, 20, 2, 0);
    const ScenePrimitive grazing = segment(-5, 0.001f, 0, 20, 0.001f, 0);
    const ScenePrimitive crossing = segment(-5, -5, 0, 20, 20, 0);
    const ScenePrimitive sliver = triangle(9.9f, 0.05f, 0, 20, 0, 0, 20, 1, 0);
    struct Case {
        const ScenePrimitive* a;
        const ScenePrimitive* b;
        bool overlap;
    } cases[] = {
        {&pt, &pt, false},         {&pt, &across, false},       {&pt, &tri, true},       {&ptOut, &tri, false},
        {&tri, &pt, true},         {&across, &tri, true},       {&tri, &across, true},   {&grazing, &tri, true},
        {&across, &crossing, true}, {&across, &across, false},  {&tri, &sliver, false},  {&tri, &tri, true},
    };
    for (const auto& c : cases) {
        float cx = -1, cy = -1;
        // The index of the failing case is printed.
        EXPECT_EQ(projectionsOverlap(*c.a, *c.b, &cx, &cy), c.overlap) << (&c - cases);
    }
    float cx = 0, cy = 0;
    ASSERT_TRUE(projectionsOverlap(across, tri, &cx, &cy));
    // Across meets the triangle on x = 0..8 at y = 2, and the reported point is that run's
    // midpoint (4,2).
    EXPECT_FLOAT_EQ(cx, 4);
    EXPECT_FLOAT_EQ(cy, 2);
}

TEST(SceneGeometry, PlaneNearerAtAPoint) {
    const ScenePrimitive flat = triangle(0, 0, 5, 10, 0, 5, 0, 10, 5);
    const ScenePrimitive tilted = triangle(0, 0, 0, 10, 0, 10, 0, 10, 0);  // depth = x
    EXPECT_TRUE(planeNearerAtPoint(flat, tilted, 7, 1));
    EXPECT_FALSE(planeNearerAtPoint(flat, tilted, 3, 1));
    EXPECT_TRUE(planeNearerAtPoint(flat, tilted, 5, 1));  // equal depth counts as nearer
}

// The pieces of item s after a split, as triangles with their edge words.
float piecesArea(const SceneList& list, int32_t from, int32_t s) {
    // Item s keeps one piece in place, and the split appends the other pieces from `from` on.
    // Their sum should equal the area before the split.
    float sum = area(list.items[s]);
    for (int32_t i = from; i < list.count; ++i) sum += area(list.items[i]);
    return sum;
}

TEST(SceneSplit, TriangleCutIntoThreeKeepsAreaAndOuterEdges) {
    // P: the plane depth = 5; S rises from depth 0 at x = 0 to 10 at x = 10.
    auto owned = listOf({triangle(0, 0, 5, 20, 0, 5, 0, 20, 5),
                         triangle(1, 1, 0, 9, 1, 8, 1, 9, 0, 0b011)});
    SceneList& list = *owned.list;
    const float before = area(list.items[1]);
    ASSERT_TRUE(splitPrimitiveByPlane(list, 0, 1, false));
    // Three pieces: item 1 is rewritten and two are appended, so 2 items become 4. Each appended
    // piece also gets an order entry.
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.orderLength, 4);
    EXPECT_NEAR(piecesArea(list, 2, 1), before, 1e-3);
    // Every piece lies on one side of the plane; vertex order is nearest first.
    const ScenePlane plane = primitivePlane(list.items[0].x, list.items[0].y, list.items[0].depth);
    int outlined = 0;
    for (int32_t i = 1; i < 4; ++i) {
        const ScenePrimitive& p = list.items[i];
        EXPECT_TRUE(verticesOnPlaneSide(plane, p.x, p.y, p.depth, 3, +1) ||
                    verticesOnPlaneSide(plane, p.x, p.y, p.depth, 3, -1));
        EXPECT_GE(p.depth[0], p.depth[1]);
        EXPECT_GE(p.depth[1], p.depth[2]);
        // Pieces start with `moved` cleared.
        EXPECT_EQ(p.moved, 0);
        for (int k = 0; k < 3; ++k) outlined += p.edge[k] == kSceneEdgeOutlined;
    }
    // The two outlined edges are each cut in two; the third edge and the
    // inner cuts stay hidden.
    EXPECT_EQ(outlined, 4);
}

TEST(SceneSplit, VertexOnThePlaneGivesTwoPieces) {
    // The vertex (1, 9) of S has depth 5, on P's plane.
    auto owned = listOf({triangle(0, 0, 5, 20, 0, 5, 0, 20, 5), triangle(1, 1, 0, 9, 1, 10, 1, 9, 5)});
    SceneList& list = *owned.list;
    const float before = area(list.items[1]);
    ASSERT_TRUE(splitPrimitiveByPlane(list, 0, 1, false));
    // A cut through a vertex gives two triangles: one rewritten, one appended.
    EXPECT_EQ(list.count, 3);
    EXPECT_NEAR(piecesArea(list, 2, 1), before, 1e-3);
}

TEST(SceneSplit, ShortCutRefusedWithoutExchangeTakenWithIt) {
    // S crosses P's plane at x = 5, but P's picture covers only x < 4: the
    // cut inside P has length 0.
    const auto scene = {triangle(0, 0, 5, 4, 0, 5, 0, 20, 5), triangle(1, 1, 0, 9, 1, 10, 1, 9, 0)};
    auto refused = listOf(scene);
    // When refused, the list is left as it was: no pieces, and item 1 unchanged.
    EXPECT_FALSE(splitPrimitiveByPlane(*refused.list, 0, 1, false));
    EXPECT_EQ(refused.list->count, 2);
    EXPECT_FLOAT_EQ(refused.list->items[1].x[1], 9);
    auto taken = listOf(scene);
    // The same cut is taken when the last argument is true.
    EXPECT_TRUE(splitPrimitiveByPlane(*taken.list, 0, 1, true));
    EXPECT_EQ(taken.list->count, 4);
}

TEST(SceneSplit, SegmentCutOnlyInsideTheTrianglePicture) {
    const ScenePrimitive p = triangle(0, 0, 5, 10, 0, 5, 0, 10, 5);
    // Crosses the plane (depth 5) at x = 2 inside the picture, or at x = 12 outside it.
    const ScenePrimitive inside = segment(0, 2, 7, 4, 2, 3);
    const ScenePrimitive outside = segment(10, 20, 7, 14, 20, 3);
    {
        auto owned = listOf({inside, p});
        // Here the segment is item 0 and is cut by the triangle's plane although the triangle is
        // the later item.
        ASSERT_TRUE(splitPrimitiveByPlane(*owned.list, 0, 1, false));  // the triangle gives the plane
        const SceneList& list = *owned.list;
        ASSERT_EQ(list.count, 3);
        // The segment runs from depth 7 at x = 0 to depth 3 at x = 4, so it meets depth 5 at x =
        // 2. Item 0 now ends there, and the new item 2 starts there.
        EXPECT_FLOAT_EQ(list.items[0].x[1], 2);
        EXPECT_FLOAT_EQ(list.items[0].depth[1], 5);
        EXPECT_EQ(list.items[0].edge[0], 0);
        EXPECT_EQ(list.items[0].edge[1], kSceneEdgeHidden);
        EXPECT_FLOAT_EQ(list.items[2].x[0], 2);
        EXPECT_EQ(list.items[2].edge[0], kSceneEdgeHidden);
        EXPECT_EQ(list.items[2].edge[1], 1);
        // Both pieces' bounds are recomputed to end at the cut.
        EXPECT_FLOAT_EQ(list.items[0].xMax, 2);
        EXPECT_FLOAT_EQ(list.items[2].xMin, 2);
    }
    auto refused = listOf({p, outside});
    // The crossing at x = 12 is outside the triangle's picture. It is refused unless the last
    // argument is true.
    EXPECT_FALSE(splitPrimitiveByPlane(*refused.list, 0, 1, false));
    EXPECT_TRUE(splitPrimitiveByPlane(*refused.list, 0, 1, true));
}

TEST(SceneSplit, FailsWithoutRoomOrWithoutATriangle) {
    const ScenePrimitive p = triangle(0, 0, 5, 20, 0, 5, 0, 20, 5);
    const ScenePrimitive s = triangle(1, 1, 0, 9, 1, 8, 1, 9, 0);
    // Three slots: a triangle cut needs two more.
    auto full = listOf({p, s}, 3);
    EXPECT_FALSE(splitPrimitiveByPlane(*full.list, 0, 1, false));
    EXPECT_EQ(full.list->count, 2);
    auto room = listOf({p, s}, 5);
    EXPECT_TRUE(splitPrimitiveByPlane(*room.list, 0, 1, false));
    auto segments = listOf({segment(0, 0, 0, 10, 10, 10), segment(0, 10, 0, 10, 0, 10)});
    // Two segments give no plane to cut by, so even the last argument set to true does not help.
    EXPECT_FALSE(splitPrimitiveByPlane(*segments.list, 0, 1, true));
}

TEST(SceneSplit, ExchangedSlotsStayExchangedAfterASecondFailure) {
    // Two triangles far apart in depth: neither plane cuts the other.
    const ScenePrimitive a = triangle(0, 0, 1, 10, 0, 1, 0, 10, 1);
    const ScenePrimitive b = triangle(0, 0, 9, 10, 0, 9, 0, 10, 9);
    auto owned = listOf({a, b});
    EXPECT_FALSE(splitPrimitiveByPlane(*owned.list, 0, 1, true));
    // With the last argument true and no cut possible, items 0 and 1 come back with their contents
    // exchanged: depth 9 is now at slot 0. Nothing is added.
    EXPECT_FLOAT_EQ(owned.list->items[0].depth[0], 9);
    EXPECT_FLOAT_EQ(owned.list->items[1].depth[0], 1);
    EXPECT_EQ(owned.list->count, 2);
}

}  // namespace
}  // namespace kvx
