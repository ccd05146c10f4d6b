/*
 * Unit tests for the record scene under the flat `framedAxes` subplot, covering how polygon
 * records are cut into triangles, what happens when the work buffer runs short, how single
 * triangles are coloured and outlined, how faces are lit, and where stem markers land. Each test
 * builds a display list and sets up a `RecordScene` over caller-owned word arrays with `begin`. It
 * then feeds records through `addRecord` and checks either the `SceneList` left in those words or
 * the text that `TraceDriver` records from `draw` or `drawSceneTriangle`.
 */
#include "graphics/render/scene/record_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/render/plot_style.h"
#include "graphics/render/trace_driver.h"
#include "render/render_test_support.h"

namespace kvx {
namespace {

// Kind 17 with the vertices (x, y, z = 0) and polygons of q vertex numbers.
int64_t polygons(test::DisplayListBuilder& list, uint32_t flags, int32_t q, const std::vector<double>& x,
                 const std::vector<double>& y, const std::vector<int32_t>& indices,
                 const std::vector<double>& colours = {}) {
    const size_t v = x.size();
    std::vector<double> rest{static_cast<double>(flags), static_cast<double>(q), static_cast<double>(v)};
    rest.insert(rest.end(), x.begin(), x.end());
    rest.insert(rest.end(), y.begin(), y.end());
    // Every vertex gets z = 0, which places the polygons flat in the data plane.
    rest.insert(rest.end(), v, 0.0);
    rest.insert(rest.end(), colours.begin(), colours.end());
    // The polygon count is `indices.size() / q`, so a trailing partial polygon is dropped; a
    // non-positive `q` writes zero polygons rather than dividing by zero.
    rest.push_back(q > 0 ? static_cast<double>(indices.size() / q) : 0);
    // Vertex numbers are packed two `int32` per double word, and an odd last number is padded with
    // 0. For example, indices {0,1,2} become the words (0,1) and (2,0).
    for (size_t i = 0; i < indices.size(); i += 2) {
        int32_t pair[2] = {indices[i], i + 1 < indices.size() ? indices[i + 1] : 0};
        double w = 0;
        std::memcpy(&w, pair, sizeof w);
        rest.push_back(w);
    }
    return list.styled(kRecordPolygons, test::lineStyle('_', 0, 0xFF000000u), false, rest);
}

// One scene triangle as the test sees it. `bits` has bit k set when edge k (vertex k to vertex
// k+1, wrapping) is outlined.
struct Triangle {
    std::vector<int> vertices;
    uint32_t bits;
    bool operator==(const Triangle& o) const { return vertices == o.vertices && bits == o.bits; }
};

// The triangles the scene holds after one kind-17 record, as vertex numbers
// (found back from the pixel positions) and edge bits.
std::vector<Triangle> triangulate(uint32_t flags, int32_t q, const std::vector<double>& x,
                                  const std::vector<double>& y, const std::vector<int32_t>& indices,
                                  int64_t workWords = 4096) {
    test::DisplayListBuilder list;
    list.subplot(0);
    const int64_t at = polygons(list, flags, q, x, y, indices);
    AxesState axes = test::framedAxes();
    // The work vector has one word more than the size passed to `addRecord`, so any write past the
    // stated size stays inside this vector.
    std::vector<double> sceneWords(4096), work(static_cast<size_t>(workWords) + 1);
    RecordScene scene;
    TraceDriver driver{TraceOptions{}};
    EXPECT_TRUE(scene.begin(axes, {sceneWords.data(), static_cast<int64_t>(sceneWords.size())}));
    const RecordRef r{list.data() + at, at, kRecordPolygons, static_cast<int64_t>(list.data()[at + 3])};
    scene.addRecord(axes, r, PlotStyle{}, -1, {work.data(), workWords}, driver);
    // The scene keeps its primitives as a `SceneList` laid over the start of the same words that
    // were handed to `begin`.
    const auto* sl = reinterpret_cast<const SceneList*>(sceneWords.data());
    std::vector<Triangle> out;
    for (int32_t i = 0; i < sl->count; ++i) {
        const ScenePrimitive& p = sl->items[i];
        Triangle t{{}, 0};
        for (int k = 0; k < 3; ++k) {
            for (size_t j = 0; j < x.size(); ++j) {
                // `framedAxes` maps data (x, y) to pixels (10x, 100 - 10y), so a pixel corner is
                // turned back into its vertex number by exact float comparison. A corner that
                // matches no vertex adds nothing to `vertices`, and the triangle then fails to
                // compare equal.
                if (p.x[k] == static_cast<float>(10 * x[j]) && p.y[k] == static_cast<float>(100 - 10 * y[j])) {
                    t.vertices.push_back(static_cast<int>(j));
                    break;
                }
            }
            if (p.edge[k] == kSceneEdgeOutlined) t.bits |= 1u << k;
        }
        out.push_back(t);
    }
    return out;
}

constexpr uint32_t kBothFaces = 0x03, kConcave = 0x04;

TEST(RecordScene, PolygonsAreCutIntoTrianglesThatOutlineOnlyTheirOwnSides) {
    const std::vector<double> sqX{0, 1, 1, 0}, sqY{0, 0, 1, 1};
    // L-shaped hexagon: convex corners except vertex 3.
    const std::vector<double> lX{0, 2, 2, 1, 1, 0}, lY{0, 0, 1, 1, 2, 2};
    // Vertex numbers in `expected` follow the scene's own corner order. The fan keeps the first
    // vertex, and the diagonal 0-2 is never outlined: the bits 3 and 6 mark the square's sides
    // 0-1, 1-2 and 2-3, 3-0.
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t q;
        std::vector<double> x, y;
        std::vector<int32_t> indices;
        std::vector<Triangle> expected;
    } cases[] = {
        {"quadrilateral fan", kBothFaces, 4, sqX, sqY, {0, 1, 2, 3}, {{{0, 1, 2}, 3}, {{0, 2, 3}, 6}}},
        {"square by ears", kBothFaces | kConcave, 4, sqX, sqY, {0, 1, 2, 3}, {{{3, 0, 1}, 3}, {{1, 2, 3}, 3}}},
        {"triangle", kBothFaces, 3, sqX, sqY, {0, 1, 2}, {{{0, 1, 2}, 7}}},
        {"triangle marked concave", kBothFaces | kConcave, 3, sqX, sqY, {0, 1, 2}, {{{0, 1, 2}, 7}}},
        {"L-shaped hexagon by ears", kBothFaces | kConcave, 6, lX, lY, {0, 1, 2, 3, 4, 5},
         {{{5, 0, 1}, 3}, {{5, 1, 2}, 2}, {{4, 5, 2}, 1}, {{2, 3, 4}, 3}}},
        {"fewer than three vertices", kBothFaces, 2, sqX, sqY, {0, 1}, {}},
        {"a bad vertex number skips its polygon only", kBothFaces, 3, sqX, sqY, {0, 1, 7, 0, 2, 3},
         {{{0, 2, 3}, 7}}},
        {"a negative vertex number", kBothFaces, 3, sqX, sqY, {0, -1, 2}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(triangulate(c.flags, c.q, c.x, c.y, c.indices), c.expected) << c.name;
    }
}

TEST(RecordScene, EarArraysThatDoNotFitEndTheRecord) {
    const std::vector<double> x{0, 1, 1, 0}, y{0, 0, 1, 1};
    // 3 (v + 2q) = 36 words are needed beyond nothing else; 36 is not enough.
    EXPECT_TRUE(triangulate(kBothFaces | kConcave, 4, x, y, {0, 1, 2, 3, 0, 1, 2, 3}, 36).empty());
    // The same two squares with one word more than the 36 counted above: each square gives two
    // triangles.
    EXPECT_EQ(triangulate(kBothFaces | kConcave, 4, x, y, {0, 1, 2, 3, 0, 1, 2, 3}, 37).size(), 4u);
    // The fan needs only the transformed vertices.
    EXPECT_EQ(triangulate(kBothFaces, 4, x, y, {0, 1, 2, 3}, 12).size(), 2u);
}

// `framedAxes` is 2-D, and a full `paintSection` of a polygon record must emit no triangle
// polyline.
TEST(RecordScene, PolygonsInATwoDSubplotDrawNothing) {
    test::DisplayListBuilder list;
    list.subplot(0);
    polygons(list, kBothFaces | 0x800, 3, {0, 1, 0}, {0, 0, 1}, {0, 1, 2});
    AxesState axes = test::framedAxes();
    const auto r = test::paintSection(list, axes);
    EXPECT_EQ(test::joined(r.lines).find("polyline n=3"), std::string::npos);
}

// The drawing of the triangle (0, 0), (1, 0), (0, 1) at z = 0 with the
// given edge words.
std::string drawTriangle(uint32_t flags, const std::vector<double>& colours, const int32_t edge[3],
                         const RecordRef* lights = nullptr, bool front = true) {
    test::DisplayListBuilder list;
    list.subplot(0);
    // The triangle's pixel corners under `framedAxes` are (0,100), (10,100) and (0,90); these are
    // the same values passed to `drawSceneTriangle` below.
    const int64_t at = polygons(list, flags, 3, {0, 1, 0}, {0, 0, 1}, {0, 1, 2}, colours);
    AxesState axes = test::framedAxes();
    std::vector<double> sceneWords(512), work(64);
    RecordScene scene;
    TraceDriver driver{TraceOptions{}};
    scene.begin(axes, {sceneWords.data(), 512});
    const RecordRef r{list.data() + at, at, kRecordPolygons, static_cast<int64_t>(list.data()[at + 3])};
    scene.addRecord(axes, r, PlotStyle{}, -1, {work.data(), 64}, driver);
    const ColourMap map;
    scene.draw(axes, lights, map, driver);  // the scene's own drawing of the triangle
    // The scene's own drawing runs first, with the lights and the map. Its output is then cleared,
    // so the returned text holds only what the direct `drawSceneTriangle` call drew.
    driver.clear();
    const float px[3] = {0, 10, 0}, py[3] = {100, 100, 90}, pd[3] = {0, 0, 0};
    scene.drawSceneTriangle(static_cast<int32_t>(at), -1, 0, px, py, pd, edge, front);
    return driver.text();
}

TEST(RecordScene, TriangleColoursAndEdgePolylines) {
    // In these cases an edge word of 2 outlines that edge and 3 leaves it bare, as the expected
    // polylines show.
    const int32_t all[3] = {2, 2, 2}, wrap[3] = {2, 3, 2}, middle[3] = {3, 2, 3}, none[3] = {3, 3, 3};
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<double> colours;
        const int32_t* edge;
        const char* expected;
    } cases[] = {
        {"RGB mean of the vertices", 0x400 | 0x40, {0, 0.5, 1, 1, 1, 1, 0, 0, 0}, none,
         "polyline n=3 (0.00,100.00) (10.00,100.00) (0.00,90.00) [w=0.00 ls=none mk=none fl=0x04 pen=0x00 "
         "c=#000000ff f=#7fff00ff]\n"},
        {"one value, grey without a map", 0x400 | 0x20 | 0x80, {0.5}, none,
         "polyline n=3 (0.00,100.00) (10.00,100.00) (0.00,90.00) [w=0.00 ls=none mk=none fl=0x04 pen=0x00 "
         "c=#000000ff f=#7f7f7fff]\n"},
        {"edges wrap from edge 2 to edge 0", 0x200, {}, wrap,
         "polyline n=3 (0.00,90.00) (0.00,100.00) (10.00,100.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 "
         "c=#000000ff f=#000000ff]\n"},
        {"one edge", 0x200, {}, middle,
         "polyline n=2 (10.00,100.00) (0.00,90.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#000000ff "
         "f=#000000ff]\n"},
        {"all edges closed", 0x200, {}, all,
         "polyline n=4 (0.00,100.00) (10.00,100.00) (0.00,90.00) (0.00,100.00) [w=0.00 ls='_' mk=none "
         "fl=0x00 pen=0x00 c=#000000ff f=#000000ff]\n"},
        {"no edge outlined", 0x200, {}, none, ""},
    };
    // In the RGB case the colours are laid out as all reds, then all greens, then all blues. The
    // mean red of {0, 0.5, 1} is 0.5, which shows as 7f, green is ff and blue is 00, giving
    // #7fff00. With `wrap`, edges 2 and 0 join into one run from vertex 2 through vertex 0 to
    // vertex 1.
    for (const auto& c : cases) {
        EXPECT_EQ(drawTriangle(c.flags | kBothFaces, c.colours, c.edge), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(RecordScene, FacesAreLitByAmbientPlusDiffuseTowardTheLight) {
    // The face's data normal is +z when it faces the viewer; a white face
    // (value 1, no colour map) shows the brightness.
    struct Case {
        const char* name;
        double dx, dy, dz;
        bool front;
        const char* fill;
    } cases[] = {
        {"light along the normal", 0, 0, 1, true, "f=#ffffffff"},
        {"back face: the normal turns away", 0, 0, 1, false, "f=#333333ff"},
        {"light across the face", 1, 0, 0, true, "f=#333333ff"},
        {"light half-way", 0, 0.6, 0.8, true, "f=#d6d6d6ff"},
    };
    const int32_t none[3] = {3, 3, 3};
    for (const auto& c : cases) {
        // A lights record has a four-word header whose word 3 is the payload length 6, followed by
        // a direction and an RGB colour of 1, 1, 1.
        std::vector<double> words{kRecordLights, -1, 0, 6, c.dx, c.dy, c.dz, 1, 1, 1};
        const RecordRef lights{words.data(), 0, kRecordLights, 6};
        // The expected fills fit ambient 0.2 plus 0.8 times the cosine between the light and the
        // normal. Along the normal this gives 1.0 (ff), across the face or from the back 0.2
        // (0x33), and for (0, 0.6, 0.8) it gives 0.2 + 0.64 = 0.84, so 214 (d6).
        const std::string drawn = drawTriangle(0x400 | 0x20 | 0x80 | kBothFaces, {1}, none, &lights, c.front);
        EXPECT_NE(drawn.find(c.fill), std::string::npos) << c.name << ": " << drawn;
    }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(RecordScene, StemsCarryTheMarkerAtBothEnds) {
    test::DisplayListBuilder list;
    list.subplot(0);
    const int64_t at = list.plot(test::lineStyle('_', 'o', 0xFF000000u, kStyleStems), {1, 3}, {2, 4});
    AxesState axes = test::framedAxes();
    std::vector<double> sceneWords(1024), work(64);
    RecordScene scene;
    TraceDriver driver{TraceOptions{}};
    ASSERT_TRUE(scene.begin(axes, {sceneWords.data(), 1024}));
    // A 2-D plot record: `framedAxes` maps the points (1,2) and (3,4) to the pixels (10,80) and
    // (30,60) that the markers are checked against.
    const RecordRef r{list.data() + at, at, kRecordPlot, static_cast<int64_t>(list.data()[at + 3])};
    scene.addRecord(axes, r, unpackPlotStyle(nullptr, r.w, 0, false), -1, {work.data(), 64}, driver);
    const ColourMap map;
    scene.draw(axes, nullptr, map, driver);
    std::vector<std::string> markers;
    for (const auto& line : driver.lines()) {
        // Only each marker's centre is kept, dropping the radius and style text, and the list is
        // sorted so that drawing order does not matter.
        if (line.rfind("ellipse", 0) == 0) markers.push_back(line.substr(0, line.find(" rx")));
    }
    std::sort(markers.begin(), markers.end());
    // Stems run along z, which this flat view does not show: each stem's base
    // and top marker and the run's own marker all land on the point.
    const std::vector<std::string> want{"ellipse (10.00,80.00)", "ellipse (10.00,80.00)", "ellipse (10.00,80.00)",
                                        "ellipse (30.00,60.00)", "ellipse (30.00,60.00)", "ellipse (30.00,60.00)"};
    EXPECT_EQ(markers, want);
}

}  // namespace
}  // namespace kvx
