// The geometry behind the scene's depth sort: the plane of a triangle and
// side tests against it, 2-D predicates on the pixel projections of
// primitives, the depth of two planes above a point, and the split of a
// primitive along the plane of another. Single precision, pixel space.
#pragma once
#include <cstdint>

#include "graphics/render/scene/scene_list.h"

namespace kvx {

// v(p) = a x + b y + c depth + d, positive in front of the plane (c >= 0).
struct ScenePlane {
    float a, b, c, d;
    float tolerance;  // 0.0001 (|a| + |b| + |c| + |d|)
};

ScenePlane primitivePlane(const float x[3], const float y[3], const float depth[3]);
inline float planeValue(const ScenePlane& p, float x, float y, float depth) {
    return p.a * x + p.b * y + p.c * depth + p.d;
}
// side +1: every vertex has v >= -tolerance; side -1: every v <= tolerance.
bool verticesOnPlaneSide(const ScenePlane& plane, const float x[], const float y[], const float depth[],
                         int32_t n, int side);

// Strictly inside (a degenerate triangle has no inside).
bool pointInTriangle2D(const float tx[3], const float ty[3], float px, float py);

// A proper crossing of P0P1 and Q0Q1 away from the ends, with
// P = t P0 + (1 - t) P1 = (1 - u) Q0 + u Q1. The optional outputs get the
// crossing on the first segment (t clamped to [0, 1]) and t, u.
bool intersectSegments2D(float p0x, float p0y, float p1x, float p1y, float q0x, float q0y, float q1x,
                         float q1y, float* crossX = nullptr, float* crossY = nullptr, float* t = nullptr,
                         float* u = nullptr);

// T is nearer than S where the two segments cross properly.
bool segmentNearerAtCrossing(const ScenePrimitive& s, const ScenePrimitive& t);

// Squared length of the part of the segment strictly inside the triangle,
// with its midpoint.
float clipSegmentToTriangle(const ScenePrimitive& segment, const ScenePrimitive& triangle,
                            float* midX = nullptr, float* midY = nullptr);

// Area of A, or with B of A clipped to B; the centre is the mean of the
// clipped polygon's vertices.
float clipTriangleToTriangle(const ScenePrimitive& a, const ScenePrimitive* b, float* centreX = nullptr,
                             float* centreY = nullptr);

// Whether the pixel projections overlap by more than the area thresholds;
// the centre is set for the segment/triangle and triangle pairs, else 0, 0.
bool projectionsOverlap(const ScenePrimitive& a, const ScenePrimitive& b, float* centreX, float* centreY);

// J's plane is at least as near as T's above (px, py) (two triangles).
bool planeNearerAtPoint(const ScenePrimitive& t, const ScenePrimitive& j, float px, float py);

// Cuts item s along the plane of item p (a triangle; a segment p with a
// triangle s swaps the roles). Without allowExchange a cut must be worth it
// (the triangle cut long enough inside p, the segment cut point inside p);
// with it a triangle pair that gives no cut is tried the other way round,
// the two slots exchanging contents (they stay exchanged when that fails too).
// Answers whether a cut was made; new pieces are appended to items and order.
bool splitPrimitiveByPlane(SceneList& list, int32_t p, int32_t s, bool allowExchange);

}  // namespace kvx
