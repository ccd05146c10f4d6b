// The record scene under a real 3-D camera: stems, texts among faces, face
// colours through a colour map and the faces shown by winding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/camera.h"
#include "graphics/render/plot_style.h"
#include "graphics/render/scene/record_scene.h"
#include "graphics/render/trace_driver.h"
#include "render/render_test_support.h"

namespace kvx {
namespace {

// A 3-D subplot over a 300 x 300 plot showing 0..30 on every axis, seen
// orthographically from `view` (a direction toward the viewer). With
// `flipped` the pixel rectangle runs bottom to top.
AxesState sceneAxes(const double view[3], bool flipped = false) {
    AxesState s;
    initAxesState(&s);
    s.optionFlags &= ~kOptionMargin;
    setAxesPixelRect(&s, 0, 300, 0, 300);
    s.is3D = 1;
    const double v[] = {0, 30};
    extendAutoLimits(&s, v, v, v, 2);
    s.cameraAutoFlags &= ~kCameraAutoViewpoint;
    std::memcpy(s.viewpoint, view, 3 * sizeof(double));
    updateCameraProjection(&s);
    s.optionFlags = 0;
    if (flipped) {
        // The same picture upside down: y pixels grow upward.
        s.yOffset = 300 - s.yOffset;
        s.yScale = -s.yScale;
        std::swap(s.plotTop, s.plotBottom);
    }
    return s;
}

std::string at(const AxesState& a, double x, double y, double z) {
    double px = 0, py = 0;
    dataToPixels(&a, &x, &y, &z, 1, &px, &py, nullptr);
    char text[64];
    std::snprintf(text, sizeof text, "(%.2f,%.2f)", px, py);
    return text;
}

// Records drawn through the record scene and the trace driver.
std::vector<std::string> drawScene(test::DisplayListBuilder& list, const std::vector<int64_t>& starts,
                                   const AxesState& axes, const ColourMap& map = {}) {
    std::vector<double> sceneWords(4096), work(256);
    RecordScene scene;
    TraceDriver driver{TraceOptions{}};
    EXPECT_TRUE(scene.begin(axes, {sceneWords.data(), static_cast<int64_t>(sceneWords.size())}));
    for (int64_t s : starts) {
        double* w = list.data() + s;
        const RecordRef r{w, s, static_cast<int32_t>(w[0]), static_cast<int64_t>(w[3])};
        const bool lineOnly = r.kind == kRecordLine3 || r.kind == kRecordText2D || r.kind == kRecordText3D;
        const PlotStyle style = lineOnly ? PlotStyle{} : unpackPlotStyle(nullptr, r.w, 0, false);
        scene.addRecord(axes, r, style, -1, {work.data(), static_cast<int64_t>(work.size())}, driver);
    }
    scene.draw(axes, nullptr, map, driver);
    return driver.lines();
}

// Kind 17 with the given vertices and one polygon through all of them.
int64_t polygon(test::DisplayListBuilder& list, uint32_t flags, const std::vector<double>& x,
                const std::vector<double>& y, const std::vector<double>& z, const std::vector<double>& tail = {}) {
    const size_t v = x.size();
    std::vector<double> rest{static_cast<double>(flags), static_cast<double>(v), static_cast<double>(v)};
    rest.insert(rest.end(), x.begin(), x.end());
    rest.insert(rest.end(), y.begin(), y.end());
    rest.insert(rest.end(), z.begin(), z.end());
    rest.insert(rest.end(), tail.begin(), tail.end());
    rest.push_back(1);
    for (size_t i = 0; i < v; i += 2) {
        int32_t pair[2] = {static_cast<int32_t>(i), i + 1 < v ? static_cast<int32_t>(i + 1) : 0};
        double w = 0;
        std::memcpy(&w, pair, sizeof w);
        rest.push_back(w);
    }
    return list.styled(kRecordPolygons, test::lineStyle('_', 0, 0xFF000000u), false, rest);
}

// A text record (kinds 61, 63) at (x, y, z): the z word is read only by 63.
int64_t text(test::DisplayListBuilder& list, int32_t kind, double x, double y, double z, const char* s) {
    const size_t n = std::strlen(s);
    std::vector<double> payload{x, y, z, 0, static_cast<double>(n)};
    std::vector<double> bytes((n + 7) / 8, 0.0);
    std::memcpy(bytes.data(), s, n);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return list.record(kind, payload);
}

TEST(RecordScene3D, StemsCarryTheMarkerAtTheBaseAndTheTop) {
    const double view[] = {1, -2, 1};
    const AxesState axes = sceneAxes(view);
    test::DisplayListBuilder list;
    list.subplot(0);
    const int64_t start = list.styled(kRecordPlot3, test::lineStyle('_', 'o', 0xFF000000u, kStyleStems), false,
                                      {2, 10, 20, 10, 20, 20, 25});
    std::vector<std::string> markers;
    for (const auto& line : drawScene(list, {start}, axes)) {
        if (line.rfind("ellipse", 0) == 0) markers.push_back(line.substr(8, line.find(" rx") - 8));
    }
    std::sort(markers.begin(), markers.end());
    // Each stem's base on z = 0 and its top; the run's own marker on the top.
    std::vector<std::string> want{at(axes, 10, 10, 0), at(axes, 10, 10, 20), at(axes, 10, 10, 20),
                                  at(axes, 20, 20, 0), at(axes, 20, 20, 25), at(axes, 20, 20, 25)};
    std::sort(want.begin(), want.end());
    ASSERT_NE(at(axes, 10, 10, 0), at(axes, 10, 10, 20)) << "the view must tell base from top";
    EXPECT_EQ(markers, want);
}

TEST(RecordScene3D, TextsAreOrderedWithTheFacesByTheirDepth) {
    // Seen from above, a flat face at z = 15 over the text's point; 2-D texts
    // stand at z = 0 whatever their third word holds.
    const double view[] = {0, 0, 1};
    const AxesState axes = sceneAxes(view);
    struct Case {
        const char* name;
        int32_t kind;
        double z;
        bool behind;
    } cases[] = {
        {"3-D text below the face", kRecordText3D, 5, true},
        {"3-D text above the face", kRecordText3D, 25, false},
        {"2-D text at z = 0 under the face", kRecordText2D, 25, true},
    };
    for (const auto& c : cases) {
        test::DisplayListBuilder list;
        list.subplot(0);
        const int64_t face = polygon(list, 0x03 | 0x800, {2, 28, 15}, {2, 2, 28}, {15, 15, 15});
        const int64_t label = text(list, c.kind, 15, 12, c.z, "txt");
        // Both record orders: the scene's depth order decides, not the list's.
        for (const auto& order : {std::vector<int64_t>{face, label}, std::vector<int64_t>{label, face}}) {
            const auto lines = drawScene(list, order, axes);
            const auto textAt = std::find_if(lines.begin(), lines.end(),
                                             [](const std::string& l) { return l.rfind("drawText", 0) == 0; });
            const auto faceAt = std::find_if(lines.begin(), lines.end(),
                                             [](const std::string& l) { return l.rfind("polyline n=3", 0) == 0; });
            ASSERT_TRUE(textAt != lines.end() && faceAt != lines.end()) << c.name;
            EXPECT_EQ(textAt < faceAt, c.behind) << c.name << (order[0] == face ? ", face first" : ", text first");
        }
    }
}

TEST(RecordScene3D, FacesTakeTheColourOfTheirMeanZThroughTheMap) {
    // A four-entry map; the face's mean z is placed in the record's z range.
    const double red[] = {1, 0, 0, 1}, green[] = {0, 1, 0, 1}, blue[] = {0, 0, 1, 0};
    const ColourMap map{4, red, green, blue};
    const double view[] = {0, 0, 1};
    const AxesState axes = sceneAxes(view);
    struct Case {
        const char* name;
        std::vector<double> z;
        std::vector<double> range;
        const char* fill;
    } cases[] = {
        {"mean 5 of 0..20: entry 1", {0, 5, 10}, {0, 20}, "f=#00ff00ff"},
        {"mean 15 of 0..20: entry 3", {10, 15, 20}, {0, 20}, "f=#ffff00ff"},
        {"mean 2 of 0..20: entry 0", {1, 2, 3}, {0, 20}, "f=#ff0000ff"},
        {"mean 11 of 10..11: the last entry from 1 on", {10, 11, 12}, {10, 11}, "f=#ffff00ff"},
        {"mean 11 of 0..20: entry 2", {10, 11, 12}, {0, 20}, "f=#0000ffff"},
    };
    for (const auto& c : cases) {
        test::DisplayListBuilder list;
        list.subplot(0);
        const int64_t face = polygon(list, 0x03 | 0x10 | 0x400, {2, 28, 15}, {2, 2, 28}, c.z, c.range);
        const auto lines = drawScene(list, {face}, axes, map);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(c.fill), std::string::npos) << c.name << ": " << lines[0];
    }
}

TEST(RecordScene3D, OneSidedFacesFollowTheirWindingOnEitherPixelOrientation) {
    // Counter-clockwise seen from the viewer (+z): the front face.
    const std::vector<double> x{2, 28, 15}, y{2, 2, 28}, z{15, 15, 15};
    const std::vector<double> xr{2, 15, 28}, yr{2, 28, 2};
    const double view[] = {0, 0, 1};
    struct Case {
        const char* name;
        uint32_t shown;  // 0x01 front, 0x02 back
        bool reversed;
        bool drawn;
    } cases[] = {
        {"front face, front shown", 0x01, false, true},
        {"front face, only back shown", 0x02, false, false},
        {"back face, front shown", 0x01, true, false},
        {"back face, only back shown", 0x02, true, true},
    };
    for (bool flipped : {false, true}) {
        const AxesState axes = sceneAxes(view, flipped);
        for (const auto& c : cases) {
            test::DisplayListBuilder list;
            list.subplot(0);
            const int64_t face = polygon(list, c.shown | 0x800, c.reversed ? xr : x, c.reversed ? yr : y, z);
            const auto lines = drawScene(list, {face}, axes);
            EXPECT_EQ(!lines.empty(), c.drawn) << c.name << (flipped ? ", pixels upward" : "");
        }
    }
}

}  // namespace
}  // namespace kvx
