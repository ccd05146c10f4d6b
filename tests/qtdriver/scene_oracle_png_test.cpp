// The 3-D scene's depth sort judged on pixels: random triangles go through
// the record scene and the painter back end (antialiasing off) into an image,
// and every interior pixel must show the flat colour of the triangle a
// z-buffer finds nearest there.
#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/camera.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/scene/record_scene.h"
#include "qtdriver/qt_test_support.h"
#include "render/zbuffer_oracle.h"
#include "support/display_list_builder.h"

namespace kvx::test {
namespace {

constexpr int kSize = 160;
constexpr double kLo = 0, kHi = 10;

// A 3-D subplot filling a kSize x kSize image, seen orthographically from
// `view` (a direction toward the viewer), no box decorations.
AxesState sceneAxes(const double view[3]) {
    AxesState s;
    initAxesState(&s);
    s.optionFlags &= ~kOptionMargin;
    setAxesPixelRect(&s, 0, kSize, 0, kSize);
    s.is3D = 1;
    const double v[] = {kLo, kHi};
    extendAutoLimits(&s, v, v, v, 2);
    s.cameraAutoFlags &= ~kCameraAutoViewpoint;
    std::memcpy(s.viewpoint, view, 3 * sizeof(double));
    updateCameraProjection(&s);
    s.optionFlags = 0;
    return s;
}

// The flat colour of triangle i: channels in steps of 85, so that any two
// differ by at least 85 in some channel.
double channel(int i, int which) { return ((i >> (2 * which)) & 3) / 3.0; }

// Kind 17: one triangle per polygon, each with its own three vertices and
// one RGB colour, both faces shown, no edges.
int64_t triangles(DisplayListBuilder& list, const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<double>& z) {
    const size_t v = x.size(), n = v / 3;
    const uint32_t flags = 0x01 | 0x02 | 0x40 | 0x400;
    std::vector<double> rest{static_cast<double>(flags), 3, static_cast<double>(v)};
    rest.insert(rest.end(), x.begin(), x.end());
    rest.insert(rest.end(), y.begin(), y.end());
    rest.insert(rest.end(), z.begin(), z.end());
    for (int c = 0; c < 3; ++c) {
        for (size_t j = 0; j < v; ++j) rest.push_back(channel(static_cast<int>(j / 3), c));
    }
    rest.push_back(static_cast<double>(n));
    for (size_t i = 0; i < v; i += 2) {
        int32_t pair[2] = {static_cast<int32_t>(i), i + 1 < v ? static_cast<int32_t>(i + 1) : 0};
        double w = 0;
        std::memcpy(&w, pair, sizeof w);
        rest.push_back(w);
    }
    return list.styled(kRecordPolygons, lineStyle('_', 0, 0xFF000000u), false, rest);
}

// The record scene, keeping the pieces it hands to the driver.
class KeepingScene : public RecordScene {
public:
    std::vector<Drawn> pieces;
    void drawSceneTriangle(int32_t source, int32_t extraA, int32_t extraB, const float x[3], const float y[3],
                           const float depth[3], const int32_t edge[3], bool frontFace) override {
        pieces.push_back({3, extraB, RecordingDrawer::make(3, x, y, depth, edge)});
        RecordScene::drawSceneTriangle(source, extraA, extraB, x, y, depth, edge, frontFace);
    }
};

struct Outcome {
    int judged = 0;
    int wrong = 0;
    std::string first;  // the first wrong pixel
};

// Draws the triangles (vertex triples of x, y, z) seen from `view` and
// compares each pixel with the z-buffer. Pixels within 1.5 px of an edge of a
// triangle or of a drawn piece, or where the two nearest planes are closer
// than a thousandth of the depth range, are not judged.
Outcome paintAndJudge(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                      const double view[3]) {
    DisplayListBuilder list;
    list.subplot(0);
    const int64_t at = triangles(list, x, y, z);
    AxesState axes = sceneAxes(view);
    std::vector<double> sceneWords(16384), work(4096);
    KeepingScene scene;
    QImage image = newScreenImage(kSize, kSize);
    image.fill(Qt::white);
    std::vector<Tri> tris;
    {
        QPainter painter(&image);
        std::optional<QtPainterDriver> driver(std::in_place, painter, DrawingSurface::Screen, DriverOptions{});
        painter.setRenderHint(QPainter::Antialiasing, false);
        EXPECT_TRUE(scene.begin(axes, {sceneWords.data(), static_cast<int64_t>(sceneWords.size())}));
        const RecordRef r{list.data() + at, at, kRecordPolygons, static_cast<int64_t>(list.data()[at + 3])};
        scene.addRecord(axes, r, PlotStyle{}, -1, {work.data(), static_cast<int64_t>(work.size())}, *driver);
        // The triangles as the scene took them, in polygon order.
        const auto* sl = reinterpret_cast<const SceneList*>(sceneWords.data());
        tris.resize(x.size() / 3);
        for (int32_t i = 0; i < sl->count; ++i) {
            const ScenePrimitive& p = sl->items[i];
            Tri& t = tris.at(static_cast<size_t>(p.extraB));
            std::memcpy(t.x, p.x, sizeof t.x);
            std::memcpy(t.y, p.y, sizeof t.y);
            std::memcpy(t.depth, p.depth, sizeof t.depth);
        }
        const ColourMap map;
        scene.draw(axes, nullptr, map, *driver);
        driver.reset();
    }
    float lo = 1e30f, hi = -1e30f;
    for (const auto& t : tris) {
        for (float d : t.depth) lo = std::fmin(lo, d), hi = std::fmax(hi, d);
    }
    const double depthMargin = 1e-3 * std::fmax(hi - lo, 1e-6), margin = 1.5;
    Outcome out;
    for (int iy = 0; iy < kSize; ++iy) {
        for (int ix = 0; ix < kSize; ++ix) {
            const double px = ix + 0.5, py = iy + 0.5;
            bool judged = true;
            int top = -1;
            double topDepth = -1e30, second = -1e30;
            for (size_t i = 0; i < tris.size() && judged; ++i) {
                const double in = insideBy(tris[i].x, tris[i].y, px, py);
                if (std::fabs(in) < margin) judged = false;
                if (in <= 0) continue;
                const double d = planeDepthAt(tris[i].x, tris[i].y, tris[i].depth, px, py);
                if (d > topDepth) {
                    second = topDepth, topDepth = d, top = static_cast<int>(i);
                } else if (d > second) {
                    second = d;
                }
            }
            int lastPiece = -1;
            for (const auto& piece : scene.pieces) {
                const auto [xa, xb] = std::minmax({piece.p.x[0], piece.p.x[1], piece.p.x[2]});
                const auto [ya, yb] = std::minmax({piece.p.y[0], piece.p.y[1], piece.p.y[2]});
                if (px < xa - margin || px > xb + margin || py < ya - margin || py > yb + margin) continue;
                const double in = insideBy(piece.p.x, piece.p.y, px, py);
                if (std::fabs(in) < margin) judged = false;
                if (in > 0) lastPiece = piece.id;
            }
            if (!judged || (top >= 0 && topDepth - second < depthMargin)) continue;
            const QRgb want = top < 0 ? qRgb(255, 255, 255)
                                      : qRgb(int(255 * channel(top, 0)), int(255 * channel(top, 1)),
                                             int(255 * channel(top, 2)));
            const QRgb got = image.pixel(ix, iy);
            ++out.judged;
            if (std::abs(qRed(got) - qRed(want)) > 8 || std::abs(qGreen(got) - qGreen(want)) > 8 ||
                std::abs(qBlue(got) - qBlue(want)) > 8) {
                if (out.wrong++ == 0) {
                    out.first = "pixel (" + std::to_string(ix) + ", " + std::to_string(iy) + ") wants triangle " +
                                std::to_string(top) + ", last piece of " + std::to_string(lastPiece) + " of " + std::to_string(scene.pieces.size()) + ", shows " +
                                (qRed(got) == 255 && qGreen(got) == 255 && qBlue(got) == 255
                                     ? std::string("the background")
                                     : "triangle " + std::to_string((qRed(got) + 40) / 85 + 4 * ((qGreen(got) + 40) / 85) +
                                                                    16 * ((qBlue(got) + 40) / 85)));
                }
            }
        }
    }
    return out;
}

class SceneOracle : public ::testing::Test {
protected:
    void SetUp() override { ensureGuiApplication(); }
};

// Seeded scene: 3 to 30 random triangles in the box, one of four views.
Outcome randomScene(uint32_t seed, int* count) {
    const double views[][3] = {{-37.5, -30, 40}, {1, 2, 0.5}, {0, 0, 1}, {-1, 0.3, -0.7}};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(kLo, kHi);
    std::uniform_int_distribution<int> triangleCount(3, 30);
    const int n = triangleCount(random);
    std::vector<double> x, y, z;
    for (int i = 0; i < 3 * n; ++i) {
        x.push_back(coordinate(random));
        y.push_back(coordinate(random));
        z.push_back(coordinate(random));
    }
    *count = n;
    return paintAndJudge(x, y, z, views[seed % 4]);
}

// Seeds first..200 in steps of `stride`, every interior pixel judged.
void sweepSeeds(uint32_t first, uint32_t stride) {
    int judged = 0, scenes = 0;
    for (uint32_t seed = first; seed <= 200; seed += stride, ++scenes) {
        int n = 0;
        const auto out = randomScene(seed, &n);
        judged += out.judged;
        EXPECT_EQ(out.wrong, 0) << "seed " << seed << " (" << n << " triangles): " << out.first;
    }
    EXPECT_GT(judged, scenes * kSize * kSize / 10) << "the margins leave too little to judge";
}

// Every tenth seed in the suite; the full sweep of 200 takes about three and
// a half minutes in the unoptimised test build, so it is run by hand
// (--gtest_also_run_disabled_tests). Failing seeds become fixed cases below.
TEST_F(SceneOracle, RandomTrianglesShowTheNearestFaceAtEveryInteriorPixel) { sweepSeeds(1, 10); }
TEST_F(SceneOracle, DISABLED_AllTwoHundredSeeds) { sweepSeeds(1, 1); }

// 13 triangles cut into 181 pieces: with the sort's work budget taken from
// the count before splitting, pixel (70, 54) showed a farther triangle.
TEST_F(SceneOracle, FixedCaseSeed42) {
    int n = 0;
    const auto out = randomScene(42, &n);
    EXPECT_EQ(out.wrong, 0) << out.first;
}

}  // namespace
}  // namespace kvx::test
