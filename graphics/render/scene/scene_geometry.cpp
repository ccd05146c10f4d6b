/*
 * Provides the geometry behind the depth sort. primitivePlane gives a triangle's plane, and
 * planeValue and verticesOnPlaneSide test vertices against it within a tolerance. The 2-D
 * predicates (point in triangle, segment crossing, segment and polygon clipping) feed
 * projectionsOverlap, which treats any overlap at or below kAreaShare of the triangle areas as
 * none. splitPrimitiveByPlane chooses which slot is cut and by whose plane, then calls cutSegment
 * or cutTriangle. These rewrite the cut slot in place, append the extra pieces to items and order
 * through appendPiece, and refresh bounds (and, for triangles, the vertex depth order) of every
 * slot they touch.
 */
#include "graphics/render/scene/scene_geometry.h"

#include <cmath>
#include <utility>

namespace kvx {

namespace {

// Relative tolerance used in three places: plane tolerances, the strict-inside margin of
// pointInTriangle2D, and the open parameter ranges for segment cuts and crossings.
constexpr float kEps = 0.0001f;
// Both clipped lengths and areas are in squared pixels, so a squared length can be compared with
// kAreaShare times an area.
constexpr float kAreaShare = 0.001f;

bool isTriangle(const ScenePrimitive& p) { return p.vertexCount == 3; }

// Twice the signed projected area; its sign gives the winding. For (0,0), (1,0), (0,1) it is 1.
float winding(const float x[3], const float y[3]) {
    return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
}

// Value of the line of triangle edge k at (px, py), positive inside for
// either winding.
struct EdgeLine {
    float ax, ay, dx, dy, sign;
    // Cross product of the edge direction with the offset from the edge start, times sign. For the
    // triangle (0,0), (1,0), (0,1), edge 0 and point (0.2, 0.2), this gives 0.2, which is inside.
    float at(float px, float py) const { return sign * (dx * (py - ay) - dy * (px - ax)); }
};

EdgeLine edgeLine(const ScenePrimitive& t, int k) {
    const int k1 = (k + 1) % 3;
    // Edge k runs from vertex k to vertex k+1. A zero-area triangle gets sign +1.
    return {t.x[k], t.y[k], t.x[k1] - t.x[k], t.y[k1] - t.y[k], winding(t.x, t.y) >= 0 ? 1.0f : -1.0f};
}

void setVertex(ScenePrimitive& p, int k, float x, float y, float depth) {
    p.x[k] = x;
    p.y[k] = y;
    p.depth[k] = depth;
}

struct Vertex {
    float x, y, depth;
};

Vertex vertexOf(const ScenePrimitive& p, int k) { return {p.x[k], p.y[k], p.depth[k]}; }

Vertex lerp(const Vertex& a, const Vertex& b, float t) {
    return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.depth + t * b.depth};
}

// Clears moved so the sort treats the piece as unmoved. Vertices are reordered by depth last,
// which can permute vertex and edge slots.
void finishPiece(SceneList& list, int32_t i) {
    list.items[i].moved = 0;
    updatePrimitiveBounds(list, i);
    orderPrimitiveVertices(list, i);
}

// Has no capacity check; callers reserve room first. The order array has one slot per item, so
// orderLength stays within capacity.
int32_t appendPiece(SceneList& list, const ScenePrimitive& piece) {
    const int32_t n = list.count++;
    list.items[n] = piece;
    list.order[list.orderLength++] = n;
    return n;
}

// The lone vertex of a triangle against a plane (signs +1, -1, 0), or -1
// when the plane does not cut the triangle.
int loneVertex(const int s[3]) {
    // Examples: {+1,-1,+1} gives 1; {+1,+1,-1} gives 2; {+1,0,-1} gives 2; {+1,+1,0} gives -1,
    // since a triangle that only touches the plane is not cut.
    if (s[0] != 0) {
        if (s[1] == -s[0]) return s[2] == s[0] ? 1 : 0;
        if (s[2] == -s[0]) return 2;
        return -1;
    }
    // Vertex 0 on the plane: 1 and 2 on opposite sides (a coplanar triangle
    // is not cut).
    return (s[1] != 0 && s[1] == -s[2]) ? 1 : -1;
}

// The cut of triangle slot s by the plane of slot p.
enum class Cut { None, Refused, Made };

// The tolerance turns near-plane vertices into side 0. The lone vertex k keeps slot s as the
// triangle vk, q1, q2, where q1 and q2 are the plane crossings on edges k to k1 and k to k2. The
// rest of the triangle becomes one or two appended triangles.
Cut cutTriangle(SceneList& list, const ScenePlane& plane, int32_t pIndex, int32_t sIndex, bool allowExchange) {
    ScenePrimitive& s = list.items[sIndex];
    float v[3];
    int side[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = planeValue(plane, s.x[k], s.y[k], s.depth[k]);
        side[k] = v[k] > plane.tolerance ? 1 : (v[k] < -plane.tolerance ? -1 : 0);
    }
    const int k = loneVertex(side);
    if (k < 0) return Cut::None;
    // Asks for room for two pieces even when only one will be appended.
    if (list.count + 2 >= list.capacity) return Cut::Refused;
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    // Copied before finishPiece can reorder s's vertices.
    const Vertex vk = vertexOf(s, k), vk1 = vertexOf(s, k1), vk2 = vertexOf(s, k2);
    // The crossing parameter is where the plane value reaches zero. For v[k] = 2 and v[k1] = -1, t
    // = 2/3.
    const Vertex q1 = lerp(vk, vk1, v[k] / (v[k] - v[k1]));
    const Vertex q2 = lerp(vk, vk2, v[k] / (v[k] - v[k2]));
    if (!allowExchange) {
        const ScenePrimitive& p = list.items[pIndex];
        ScenePrimitive cut{};
        cut.vertexCount = 2;
        setVertex(cut, 0, q1.x, q1.y, q1.depth);
        setVertex(cut, 1, q2.x, q2.y, q2.depth);
        // Refused when the cut line's squared length inside p's projection is under 0.001 of p's
        // area. For an area of 100, the cut must be longer than about 0.32 px.
        if (clipSegmentToTriangle(cut, p) < kAreaShare * clipTriangleToTriangle(p, nullptr)) return Cut::Refused;
    }
    // The piece starts as a copy of s, so the new triangles keep its kind, source and extras.
    const int32_t oldEdge[3] = {s.edge[0], s.edge[1], s.edge[2]};
    ScenePrimitive piece = s;
    setVertex(s, k1, q1.x, q1.y, q1.depth);
    setVertex(s, k2, q2.x, q2.y, q2.depth);
    // Edge k1 of s is now q1 to q2, which is the cut line, so it is hidden. Edges k and k2 keep
    // their words as parts of the old edges.
    s.edge[k1] = kSceneEdgeHidden;
    finishPiece(list, sIndex);

    // Each call overwrites the same piece copy. The edge words go with a to b, b to c and c to a.
    auto addTriangle = [&](const Vertex& a, const Vertex& b, const Vertex& c, int32_t e0, int32_t e1, int32_t e2) {
        setVertex(piece, 0, a.x, a.y, a.depth);
        setVertex(piece, 1, b.x, b.y, b.depth);
        setVertex(piece, 2, c.x, c.y, c.depth);
        piece.edge[0] = e0;
        piece.edge[1] = e1;
        piece.edge[2] = e2;
        finishPiece(list, appendPiece(list, piece));
    };
    // A vertex on the plane leaves a triangle on the far side, so only one piece is appended.
    if (side[0] == 0 || side[1] == 0 || side[2] == 0) {
        if (side[k1] == 0)
            addTriangle(vk1, vk2, q2, oldEdge[k1], oldEdge[k2], kSceneEdgeHidden);
        else
            addTriangle(vk1, vk2, q1, oldEdge[k1], kSceneEdgeHidden, oldEdge[k]);
    } else {
        // The quad vk1, vk2, q2, q1 is split along the hidden diagonal vk2 to q1. The first
        // triangle keeps edge k1 and part of edge k; the second keeps part of edge k2.
        addTriangle(vk1, vk2, q1, oldEdge[k1], kSceneEdgeHidden, oldEdge[k]);
        addTriangle(q2, q1, vk2, kSceneEdgeHidden, kSceneEdgeHidden, oldEdge[k2]);
    }
    return Cut::Made;
}

// Equal-signed ends give t outside (0,1). Equal values give 0/0 or an infinity. All of these fail
// the negated range test, so the segment is left uncut.
bool cutSegment(SceneList& list, const ScenePlane& plane, int32_t pIndex, int32_t sIndex, bool allowExchange) {
    ScenePrimitive& s = list.items[sIndex];
    const float v0 = planeValue(plane, s.x[0], s.y[0], s.depth[0]);
    const float v1 = planeValue(plane, s.x[1], s.y[1], s.depth[1]);
    const float t = v0 / (v0 - v1);
    if (!(t > kEps && t < 1 - kEps)) return false;
    const Vertex q = lerp(vertexOf(s, 0), vertexOf(s, 1), t);
    // Without exchange, the cut point must lie strictly inside p's projection.
    if (!allowExchange && !pointInTriangle2D(list.items[pIndex].x, list.items[pIndex].y, q.x, q.y)) return false;
    // s keeps end 0 to q and the piece keeps q to end 1, each with a hidden edge word at q. q's
    // depth lies between the two ends, so an existing end order by depth still holds in both
    // halves.
    ScenePrimitive piece = s;
    setVertex(piece, 0, q.x, q.y, q.depth);
    piece.edge[0] = kSceneEdgeHidden;
    piece.moved = 0;
    setVertex(s, 1, q.x, q.y, q.depth);
    s.edge[1] = kSceneEdgeHidden;
    // Only bounds are refreshed. The piece's moved is cleared, and s keeps its own.
    updatePrimitiveBounds(list, sIndex);
    const int32_t n = appendPiece(list, piece);
    updatePrimitiveBounds(list, n);
    return true;
}

}  // namespace

// The normal is the cross product of two edges. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1) with d
// = 0 and tolerance 0.0001.
ScenePlane primitivePlane(const float x[3], const float y[3], const float depth[3]) {
    const float ux = x[1] - x[0], uy = y[1] - y[0], uz = depth[1] - depth[0];
    const float vx = x[2] - x[0], vy = y[2] - y[0], vz = depth[2] - depth[0];
    ScenePlane p{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 0, 0};
    // Flipping to c >= 0 makes the sign of planeValue independent of the triangle's winding.
    if (p.c < 0) {
        p.a = -p.a;
        p.b = -p.b;
        p.c = -p.c;
    }
    p.d = -(p.a * x[0] + p.b * y[0] + p.c * depth[0]);
    // Scaling with the coefficients keeps the side test relative to the plane's size.
    p.tolerance = kEps * (std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c) + std::fabs(p.d));
    return p;
}

bool verticesOnPlaneSide(const ScenePlane& plane, const float x[], const float y[], const float depth[],
                         int32_t n, int side) {
    for (int32_t k = 0; k < n; ++k) {
        const float v = planeValue(plane, x[k], y[k], depth[k]);
        // The tolerance lets a shared or on-plane vertex count for either side. The negated form
        // rejects NaN.
        if (side > 0 ? !(v >= -plane.tolerance) : !(v <= plane.tolerance)) return false;
    }
    return true;
}

bool pointInTriangle2D(const float tx[3], const float ty[3], float px, float py) {
    const float area = winding(tx, ty);
    // The negated comparison also rejects a NaN area.
    if (!(std::fabs(area) >= kEps)) return false;
    const float e = kEps * (std::fabs(tx[2]) + std::fabs(ty[2]));
    for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        // Signed area of the point with the edge opposite vertex k.
        const float part = (tx[k1] - px) * (ty[k2] - py) - (tx[k2] - px) * (ty[k1] - py);
        // part/area is the barycentric weight of vertex k, whatever the winding. At the centroid
        // each weight is 1/3, which passes while e < 1/3.
        if (!(part / area > e)) return false;
    }
    return true;
}

bool intersectSegments2D(float p0x, float p0y, float p1x, float p1y, float q0x, float q0y, float q1x,
                         float q1y, float* crossX, float* crossY, float* tOut, float* uOut) {
    // t (P0 - P1) - u (Q1 - Q0) = Q0 - P1
    const float dx = p0x - p1x, dy = p0y - p1y;
    const float ex = q1x - q0x, ey = q1y - q0y;
    const float rx = q0x - p1x, ry = q0y - p1y;
    const float det = ex * dy - dx * ey;
    float t = 0, u = 0;
    // Parallel segments leave t = u = 0, which fails the strict range, so they never count as
    // crossing.
    if (det != 0) {
        // Cramer's rule. For P0 (2,0), P1 (0,0), Q0 (1,-1) and Q1 (1,1), det = -4 and t = u = 0.5,
        // so the crossing is at (1,0).
        t = (ex * ry - rx * ey) / det;
        u = (dx * ry - dy * rx) / det;
    }
    if (crossX || crossY) {
        // Clamping keeps the reported point on P0P1 even without a proper crossing.
        const float tc = std::fmin(1.0f, std::fmax(0.0f, t));
        if (crossX) *crossX = tc * p0x + (1 - tc) * p1x;
        if (crossY) *crossY = tc * p0y + (1 - tc) * p1y;
    }
    if (tOut) *tOut = t;
    if (uOut) *uOut = u;
    return t > kEps && t < 1 - kEps && u > kEps && u < 1 - kEps;
}

bool segmentNearerAtCrossing(const ScenePrimitive& s, const ScenePrimitive& t) {
    float ts = 0, ut = 0;
    if (!intersectSegments2D(s.x[0], s.y[0], s.x[1], s.y[1], t.x[0], t.y[0], t.x[1], t.y[1], nullptr, nullptr,
                             &ts, &ut))
        return false;
    // The parameters weight opposite ends: t weights end 0 of s, and u weights end 1 of t.
    const float depthS = ts * s.depth[0] + (1 - ts) * s.depth[1];
    const float depthT = (1 - ut) * t.depth[0] + ut * t.depth[1];
    return depthT > depthS;
}

float clipSegmentToTriangle(const ScenePrimitive& segment, const ScenePrimitive& triangle, float* midX,
                            float* midY) {
    float ax = segment.x[0], ay = segment.y[0], bx = segment.x[1], by = segment.y[1];
    if (midX) *midX = 0;
    if (midY) *midY = 0;
    // Points exactly on an edge line count as outside, so a segment lying along an edge clips to
    // 0.
    for (int k = 0; k < 3; ++k) {
        const EdgeLine line = edgeLine(triangle, k);
        const float la = line.at(ax, ay), lb = line.at(bx, by);
        const bool aIn = la > 0, bIn = lb > 0;
        if (!aIn && !bIn) return 0;
        if (aIn != bIn) {
            // f is the fraction to the line crossing; the end that is inside is kept.
            const float f = la / (la - lb);
            const float cx = ax + f * (bx - ax), cy = ay + f * (by - ay);
            if (aIn) {
                bx = cx;
                by = cy;
            } else {
                ax = cx;
                ay = cy;
            }
        }
    }
    if (midX) *midX = 0.5f * (ax + bx);
    if (midY) *midY = 0.5f * (ay + by);
    // Squared length: callers compare it with an area.
    return (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
}

float clipTriangleToTriangle(const ScenePrimitive& a, const ScenePrimitive* b, float* centreX, float* centreY) {
    // A convex polygon clipped by three half-planes gains at most one vertex
    // per clip: at most six.
    float px[8] = {a.x[0], a.x[1], a.x[2]}, py[8] = {a.y[0], a.y[1], a.y[2]};
    int n = 3;
    if (centreX) *centreX = 0;
    if (centreY) *centreY = 0;
    if (b) {
        for (int k = 0; k < 3; ++k) {
            const EdgeLine line = edgeLine(*b, k);
            float qx[8], qy[8], value[8];
            int inside = 0;
            for (int i = 0; i < n; ++i) {
                value[i] = line.at(px[i], py[i]);
                if (value[i] > 0) ++inside;
            }
            // Every vertex on or outside one line means no overlap, so the area is 0.
            if (inside == 0) return 0;
            int m = 0;
            // Each vertex inside is kept, and a crossing point is added wherever the boundary
            // crosses the line.
            for (int i = 0; i < n && m < 8; ++i) {
                const int next = (i + 1) % n;
                const bool in = value[i] > 0, nextIn = value[next] > 0;
                if (in) {
                    qx[m] = px[i];
                    qy[m++] = py[i];
                }
                if (in != nextIn && m < 8) {
                    const float f = value[i] / (value[i] - value[next]);
                    qx[m] = px[i] + f * (px[next] - px[i]);
                    qy[m++] = py[i] + f * (py[next] - py[i]);
                }
            }
            n = m;
            for (int i = 0; i < n; ++i) {
                px[i] = qx[i];
                py[i] = qy[i];
            }
        }
    }
    // Shoelace area. For (0,0), (2,0), (0,2): twice = 4, area 2, centre (2/3, 2/3).
    float twice = 0, sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        const int next = (i + 1) % n;
        twice += px[i] * py[next] - px[next] * py[i];
        sx += px[i];
        sy += py[i];
    }
    if (centreX) *centreX = sx / static_cast<float>(n);
    if (centreY) *centreY = sy / static_cast<float>(n);
    return 0.5f * std::fabs(twice);
}

bool projectionsOverlap(const ScenePrimitive& a, const ScenePrimitive& b, float* centreX, float* centreY) {
    float cx = 0, cy = 0;
    bool overlap = false;
    // A point overlaps only a triangle containing it. A point against a point or segment, and a
    // segment against a point, give false.
    if (a.vertexCount == 1) {
        overlap = isTriangle(b) && pointInTriangle2D(b.x, b.y, a.x[0], a.y[0]);
    } else if (a.vertexCount == 2) {
        if (b.vertexCount == 2)
            overlap = intersectSegments2D(a.x[0], a.y[0], a.x[1], a.y[1], b.x[0], b.y[0], b.x[1], b.y[1]);
        else if (isTriangle(b))
            overlap = clipSegmentToTriangle(a, b, &cx, &cy) > kAreaShare * clipTriangleToTriangle(b, nullptr);
    } else {
        if (b.vertexCount == 1)
            overlap = pointInTriangle2D(a.x, a.y, b.x[0], b.y[0]);
        else if (b.vertexCount == 2)
            overlap = clipSegmentToTriangle(b, a, &cx, &cy) > kAreaShare * clipTriangleToTriangle(a, nullptr);
        else
            overlap = clipTriangleToTriangle(a, &b, &cx, &cy) >
                      kAreaShare * (clipTriangleToTriangle(a, nullptr) + clipTriangleToTriangle(b, nullptr));
    }
    if (centreX) *centreX = cx;
    if (centreY) *centreY = cy;
    return overlap;
}

bool planeNearerAtPoint(const ScenePrimitive& t, const ScenePrimitive& j, float px, float py) {
    // Each plane is solved for depth above (px, py). Ties count as J nearer.
    const ScenePlane pt = primitivePlane(t.x, t.y, t.depth);
    const ScenePlane pj = primitivePlane(j.x, j.y, j.depth);
    const float depthT = -(pt.a * px + pt.b * py + pt.d) / pt.c;
    const float depthJ = -(pj.a * px + pj.b * py + pj.d) / pj.c;
    return depthJ >= depthT;
}

bool splitPrimitiveByPlane(SceneList& list, int32_t p, int32_t s, bool allowExchange) {
    const ScenePrimitive& first = list.items[p];
    const ScenePrimitive& second = list.items[s];
    // Points and segment pairs are never split. One free slot is required here; cutTriangle asks
    // for two itself.
    if (first.vertexCount == 1 || second.vertexCount == 1) return false;
    if (first.vertexCount == 2 && second.vertexCount == 2) return false;
    if (list.count + 1 >= list.capacity) return false;
    // After this, p holds the triangle whose plane cuts and s the item cut.
    if (first.vertexCount == 2) std::swap(p, s);
    ScenePlane plane = primitivePlane(list.items[p].x, list.items[p].y, list.items[p].depth);
    if (list.items[s].vertexCount == 2) return cutSegment(list, plane, p, s, allowExchange);

    const Cut cut = cutTriangle(list, plane, p, s, allowExchange);
    // A refusal ends the attempt even with exchange. Only Cut::None with exchange tries the other
    // way round.
    if (cut != Cut::None || !allowExchange) return cut == Cut::Made;
    // No cut this way round: the two slots exchange contents (and so their
    // places in the drawing order) and the other one is cut.
    std::swap(list.items[p], list.items[s]);
    // Slot p now holds the former s, so its plane cuts the former p, which now sits in slot s.
    plane = primitivePlane(list.items[p].x, list.items[p].y, list.items[p].depth);
    return cutTriangle(list, plane, p, s, allowExchange) == Cut::Made;
}

}  // namespace kvx
