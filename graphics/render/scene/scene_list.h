// The 3-D scene of one subplot: projected points, segments and triangles
// (pixel x, y and a depth that grows toward the viewer) collected in a list
// that lives in memory the renderer hands over, ordered back to front with a
// painter's algorithm that splits primitives where no order exists, and
// handed one by one to a SceneDrawer. Single precision throughout. The list
// lives in memory the caller hands over; the sort's search structures are
// allocated for one drawing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvx {

enum ScenePrimitiveKind : int32_t {
    kScenePoint = 1,
    kSceneSegment = 2,
    kSceneFrontTriangle = 3,  // the screen winding agrees with the list's front rule
    kSceneBackTriangle = 4,
};

// Edge words: for a triangle, edge k runs from vertex k to vertex (k+1) mod 3.
// A segment's first two words travel with its endpoints (0 and 1 at creation,
// kSceneEdgeHidden at an endpoint made by a split).
constexpr int32_t kSceneEdgeOutlined = 2;
constexpr int32_t kSceneEdgeHidden = 3;

struct ScenePrimitive {
    int32_t kind;
    int32_t vertexCount;  // 1, 2 or 3
    float x[3];
    float y[3];
    float depth[3];  // larger = nearer
    int32_t edge[3];
    float xMin, xMax, yMin, yMax;
    int32_t moved;   // yielded its place once since its range was last sorted
    int32_t source;  // display-list word index of the record it comes from
    int32_t extraA;  // renderer values passed through to the drawing
    int32_t extraB;
};
static_assert(sizeof(ScenePrimitive) == 88, "ScenePrimitive layout");

// The header at the start of the area; items, order and aux follow it.
struct SceneList {
    ScenePrimitive* items;
    int32_t* order;  // drawing order: position 0 nearest, drawn last
    int32_t* aux;    // reserved
    int32_t capacity;
    int32_t count;
    int32_t orderLength;
    int32_t mirrored;  // flips the winding rule of triangles
};
static_assert(sizeof(SceneList) == 40, "SceneList header layout");

// Bytes of one slot: a primitive, an order entry and a reserved entry.
constexpr size_t kSceneSlotBytes = sizeof(ScenePrimitive) + 2 * sizeof(int32_t);

// An empty list over bytes of memory at area (8-byte aligned): capacity =
// (bytes - header) / kSceneSlotBytes whole slots. nullptr when the header does
// not fit (then the subplot has no scene list).
SceneList* createSceneList(void* area, size_t bytes, bool mirrored);

// The add operations answer one of these.
enum SceneAddResult : int {
    kSceneAdded = 0,  // added, or skipped (NaN coordinate, face not shown)
    kSceneNoList = 1,
    kSceneFull = 2,
};

int addScenePoint(SceneList* list, int32_t source, int32_t extraA, int32_t extraB, float x, float y, float depth);
int addSceneSegment(SceneList* list, int32_t source, int32_t extraA, int32_t extraB, float x0, float y0,
                    float depth0, float x1, float y1, float depth1);
// A front face ((w >= 0) != mirrored, w the screen winding) is kept with
// showFront as kind 3, any other with showBack as kind 4; edge k is outlined
// when bit k of edgeBits is set.
int addSceneTriangle(SceneList* list, int32_t source, int32_t extraA, int32_t extraB, float x0, float y0,
                     float depth0, float x1, float y1, float depth1, float x2, float y2, float depth2,
                     bool showFront, bool showBack, uint32_t edgeBits);

// The drawing operations the sorted scene is handed to, one call per
// primitive, farthest first.
struct SceneDrawer {
    virtual ~SceneDrawer() = default;
    virtual void drawScenePoint(int32_t source, int32_t extraA, int32_t extraB, float x, float y,
                                float depth) = 0;
    virtual void drawSceneSegment(int32_t source, int32_t extraA, int32_t extraB, const float x[3],
                                  const float y[3], const float depth[3], const int32_t edge[3]) = 0;
    virtual void drawSceneTriangle(int32_t source, int32_t extraA, int32_t extraB, const float x[3],
                                   const float y[3], const float depth[3], const int32_t edge[3],
                                   bool frontFace) = 0;
    // Asked once per step of the sort; true stops the drawing where it is.
    virtual bool stopRequested() { return false; }
};

// Bounding box of item i from its vertices.
void updatePrimitiveBounds(SceneList& list, int32_t i);
// Vertices of item i reordered so that depth[0] >= depth[1] >= depth[2],
// the edge words carried along; points are left alone.
void orderPrimitiveVertices(SceneList& list, int32_t i);
void orderAllPrimitiveVertices(SceneList& list);
// Positions from..orderLength-1 of order sorted by decreasing depth[0]
// (Shell sort, gaps 1, 4, 13, ...); clears `moved` of the items there.
void sortSceneOrder(SceneList& list, int32_t from);

// The sort's work budget: the steps (grid entries read, pair tests, split
// attempts, places shifted, entries re-sorted) allowed for a list of n
// primitives (the count as it grows by splits) are 64 n log2 n, or, when
// more, 64 n^2 up to the floor (so that the cycle searches of a small scene
// with many cuts may run); past it the rest is drawn in its current order,
// farthest nearest vertex first.
constexpr int64_t kSceneWorkFloor = int64_t{1} << 26;
constexpr int64_t kSceneWorkPerItemLog = 64;
// Lists of at most this many primitives compare each candidate with every
// position below it, without the overlap grid.
constexpr int32_t kScenePlainScan = 1024;

// Sorts the list (splitting where needed) and draws every primitive. A null
// list draws nothing. A primitive is compared only with those whose boxes
// overlap its own; without memory for that search the list is drawn in
// the order of the nearest vertices. Answers the steps of work the sort
// spent (as counted against the budget).
int64_t drawSceneList(SceneList* list, SceneDrawer& drawer);

}  // namespace kvx
