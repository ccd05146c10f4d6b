// The box of 3-D subplots through the trace driver: silhouette, back walls,
// wall grids and ticks, tick and axis labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/camera.h"
#include "graphics/render/decor/axes_decorations.h"
#include "graphics/render/decor/decor.h"
#include "render/decor_support.h"
#include "render/trace_support.h"

namespace kvx {
namespace {

using test::segmentsOf;
using test::textsOf;
using test::traceOf;

// Line styles told apart by colour in the trace.
PlotStyle colouredStyle(uint32_t colour) {
    PlotStyle s = builtinDefaultFigureStyle().styles[kStyleFrame];
    s.colour = colour;
    return s;
}
const PlotStyle kTick = colouredStyle(0xff000011);  // "#110000ff"
const PlotStyle kOutline = colouredStyle(0xff000022);
const PlotStyle kGrid = colouredStyle(0xff000033);
const char* const kTickTag = "c=#110000ff";
const char* const kOutlineTag = "c=#220000ff";
const char* const kGridTag = "c=#330000ff";

constexpr uint32_t kAllBoxBits = 0x2 | 0x4 | 0x8 | 0x40 | 0x80 | 0x100 | 0x800 | 0x1000 | 0x2000;

// A 3-D subplot over an 800 x 600 plot showing kLo..kHi on every axis (so
// that there are two major values, 10 and 20), seen orthographically from
// `view` (a direction toward the viewer).
constexpr double kLo = 1, kHi = 29;

AxesState cube(const double view[3], uint32_t options = kAllBoxBits) {
    AxesState s;
    initAxesState(&s);
    s.optionFlags &= ~kOptionMargin;
    setAxesPixelRect(&s, 0, 800, 0, 600);
    s.is3D = 1;
    const double v[] = {kLo, kHi};
    extendAutoLimits(&s, v, v, v, 2);
    s.cameraAutoFlags &= ~kCameraAutoViewpoint;
    std::memcpy(s.viewpoint, view, 3 * sizeof(double));
    updateCameraProjection(&s);
    s.optionFlags = options;
    setAxisLabels(&s, "Ex", 2, "Why", 3, "Zed", 3);
    return s;
}

std::vector<std::string> boxTrace(const AxesState& a, uint32_t capabilities = kAllDriverOps) {
    return traceOf([&](DrawingDriver& d) { draw3DBox(a, kTick, kOutline, kGrid, d); }, capabilities);
}

std::vector<std::string> labelTrace(const AxesState& a, uint32_t capabilities = kAllDriverOps) {
    return traceOf([&](DrawingDriver& d) { draw3DAxisLabels(a, kTick, d); }, capabilities);
}

std::vector<std::string> withTag(const std::vector<std::string>& lines, const char* tag) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (l.find(tag) != std::string::npos) out.push_back(l);
    }
    return out;
}

void pixelOf(const AxesState& a, double x, double y, double z, double* px, double* py) {
    dataToPixels(&a, &x, &y, &z, 1, px, py, nullptr);
}

bool isNumber(const std::string& s) {
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

// Turning the camera to the other side of the box moves the back corner,
// with the walls' grid lines, and the tick labels to the opposite limits.
TEST(Box3D, CameraAcrossTheBoxMovesWallsAndLabels) {
    struct Case {
        double view[3];
        double back[3];
    };
    const Case cases[] = {
        {{-3, -2, 1}, {kHi, kHi, kLo}},
        {{3, 2, 1}, {kLo, kLo, kLo}},
        {{3, -2, -1}, {kLo, kHi, kHi}},
        {{-1, 2, 3}, {kHi, kLo, kLo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view[0] << " " << c.view[1] << " " << c.view[2]);
        const AxesState a = cube(c.view);
        Box3DCorners corners;
        compute3DBoxCorners(a, &corners);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(corners.back[k], c.back[k]);
            EXPECT_EQ(corners.front[k], kLo + kHi - c.back[k]);
        }

        // Every grid line ends on a back edge: two of its coordinates are
        // those of the back corner.
        const auto lines = boxTrace(a);
        double bx, by;
        pixelOf(a, c.back[0], c.back[1], c.back[2], &bx, &by);
        int fromBack = 0, gridLines = 0;
        for (const auto& s : segmentsOf(withTag(lines, kGridTag))) {
            ++gridLines;
            if (std::fabs(s.x0 - bx) < 0.01 && std::fabs(s.y0 - by) < 0.01) ++fromBack;
        }
        EXPECT_EQ(fromBack, 3);  // the three back edges
        EXPECT_GT(gridLines, 3);
        // The x grid lines come in pairs meeting on the back edge of x, at
        // (x, back y, back z).
        int meetings = 0;
        for (int v = 2; v < 29; ++v) {
            double ex, ey;
            pixelOf(a, v, c.back[1], c.back[2], &ex, &ey);
            int meet = 0;
            for (const auto& s : segmentsOf(withTag(boxTrace(cube(c.view, 0x4)), kGridTag))) {
                if (std::fabs(s.x1 - ex) < 0.01 && std::fabs(s.y1 - ey) < 0.01) ++meet;
            }
            EXPECT_TRUE(meet == 0 || meet == 2) << "x = " << v << ": " << meet;
            meetings += meet;
        }
        EXPECT_GE(meetings, 4);

        // The x tick labels stand beside the edge at (front y, back z), just
        // outside the box, and not beside the back edge of x.
        int xLabels = 0;
        for (const auto& t : textsOf(labelTrace(cube(c.view, 0x8)))) {
            if (!isNumber(t.text)) continue;
            const double v = std::strtod(t.text.c_str(), nullptr);
            double nx, ny, fx, fy;
            pixelOf(a, v, kLo + kHi - c.back[1], c.back[2], &nx, &ny);
            pixelOf(a, v, c.back[1], c.back[2], &fx, &fy);
            const double dNear = std::hypot(t.x - nx, t.y - ny), dFar = std::hypot(t.x - fx, t.y - fy);
            EXPECT_GT(dNear, 0.5) << t.text;  // moved off the edge
            EXPECT_LT(dNear, 20) << t.text;
            EXPECT_LT(dNear, dFar) << t.text;
            ++xLabels;
        }
        EXPECT_GE(xLabels, 2);
    }
}

// The tick labels lie on the outer side of their edge: the label point and
// the box's centre are on opposite sides of it, and the alignment keeps the
// text there.
TEST(Box3D, LabelsAreAlignedAwayFromTheBox) {
    const double views[][3] = {{-3, -2, 1}, {3, 2, 1}, {3, -2, -1}, {-1, 2, 3}};
    for (const auto& view : views) {
        SCOPED_TRACE(testing::Message() << "view " << view[0] << " " << view[1] << " " << view[2]);
        const AxesState a = cube(view);
        double cx, cy;
        pixelOf(a, 15, 15, 15, &cx, &cy);
        for (const auto& t : textsOf(labelTrace(a))) {
            // The text's far end points away from the centre of the box.
            if (t.align == "left,middle") {
                EXPECT_GT(t.x, cx) << t.text;
            }
            if (t.align == "right,middle") {
                EXPECT_LT(t.x, cx) << t.text;
            }
            if (t.align == "centre,top") {
                EXPECT_GT(t.y, cy) << t.text;
            }
            if (t.align == "centre,bottom") {
                EXPECT_LT(t.y, cy) << t.text;
            }
        }
    }
}

// A perspective camera beside a corner of the box: corners behind it have
// no pixels; the silhouette repeats their neighbours and nothing drawn
// carries a coordinate that is not a number.
TEST(Box3D, CameraBehindACorner) {
    const double view[3] = {-3, -2, 1};
    AxesState a = cube(view);
    setCameraViewAngle(60, &a);
    a.cameraAutoFlags &= ~(kCameraAutoViewpoint | kCameraAutoTarget);
    // Unit aspect: camera units are data units. Looking along -x, +y from
    // just inside the edge at x = 29, y = 1, which is behind the camera.
    const double eye[3] = {28.5, 1.5, 15}, target[3] = {20, 10, 15};
    std::memcpy(a.viewpoint, eye, sizeof eye);
    std::memcpy(a.target, target, sizeof target);
    updateCameraProjection(&a);
    a.optionFlags = kAllBoxBits;

    double px, py;
    pixelOf(a, kHi, kLo, kLo, &px, &py);
    ASSERT_FALSE(std::isfinite(px)) << "the fixture's corner must be behind the camera";

    Box3DCorners c;
    compute3DBoxCorners(a, &c);
    int repeated = 0;
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(std::isfinite(c.outlineX[i]) && std::isfinite(c.outlineY[i])) << i;
        if (i > 0 && c.outlineX[i] == c.outlineX[i - 1] && c.outlineY[i] == c.outlineY[i - 1]) ++repeated;
    }
    EXPECT_GE(repeated, 1);
    EXPECT_EQ(c.outlineX[6], c.outlineX[0]);

    for (const auto& trace : {boxTrace(a), labelTrace(a)}) {
        ASSERT_FALSE(trace.empty());
        for (const auto& l : trace) EXPECT_EQ(l.find("nan"), std::string::npos) << l;
        for (const auto& l : trace) EXPECT_EQ(l.find("inf"), std::string::npos) << l;
    }
}

// An axis whose limits collapse to one value, or are not numbers, gets no
// grid, ticks or labels; the box is still outlined.
TEST(Box3D, CollapsedAxisGetsNoGridTicksOrLabels) {
    const double view[3] = {-3, -2, 1};
    const uint32_t zOnly = 0x800 | 0x1000 | 0x2000;
    struct Case {
        const char* name;
        double zMin, zMax;
        bool drawn;
    };
    const Case cases[] = {
        {"whole", kLo, kHi, true},
        {"collapsed", 4, 4, false},
        {"not a number", NAN, NAN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxesState a = cube(view, zOnly);
        a.zMin = c.zMin, a.zMax = c.zMax;
        const auto box = boxTrace(a);
        const auto labels = labelTrace(a);
        EXPECT_EQ(withTag(box, kOutlineTag).size(), 1u);
        EXPECT_EQ(withTag(labels, kTickTag).size(), 1u);  // the silhouette in the frame style
        EXPECT_EQ(withTag(box, kTickTag).empty(), !c.drawn);
        EXPECT_EQ(segmentsOf(withTag(box, kGridTag)).size() > 3, c.drawn);
        EXPECT_EQ(textsOf(labels).empty(), !c.drawn);
        for (const auto& l : box) EXPECT_EQ(l.find("nan"), std::string::npos) << l;
    }
}

// z tick labels count in label units (data times the z scale factor), at the
// same places as without the factor.
TEST(Box3D, ZLabelsUseTheZScaleFactor) {
    const double view[3] = {-3, -2, 1};
    AxesState plain = cube(view, 0x2000);
    setAxisLabels(&plain, "", 0, "", 0, "", 0);
    AxesState scaled = plain;
    scaled.tickScaleFactor[2] = 1000;
    std::map<double, std::pair<double, double>> at;
    for (const auto& t : textsOf(labelTrace(plain))) at[std::strtod(t.text.c_str(), nullptr)] = {t.x, t.y};
    const auto texts = textsOf(labelTrace(scaled));
    ASSERT_EQ(texts.size(), at.size());
    ASSERT_GE(texts.size(), 2u);
    for (const auto& t : texts) {
        ASSERT_TRUE(isNumber(t.text)) << t.text;
        const double v = std::strtod(t.text.c_str(), nullptr) / 1000;
        ASSERT_EQ(at.count(v), 1u) << t.text;
        EXPECT_NEAR(at[v].first, t.x, 1e-9) << t.text;
        EXPECT_NEAR(at[v].second, t.y, 1e-9) << t.text;
    }
}

// A 3-D axis zoomed to 1000 .. 1000.001 labels each tick with its own value.
TEST(Box3D, ZoomedInLabelsDiffer) {
    const double view[3] = {-3, -2, 1};
    AxesState a = cube(view, 0x2000);
    setAxisLabels(&a, "", 0, "", 0, "", 0);
    lockAxesLimits3D(&a, kLo, kHi, kLo, kHi, 1000, 1000.001);
    std::vector<std::string> seen;
    for (const auto& t : textsOf(labelTrace(a))) {
        const double v = std::strtod(t.text.c_str(), nullptr);
        if (v < 999) continue;  // the x and y labels
        EXPECT_TRUE(isNumber(t.text)) << t.text;
        seen.push_back(t.text);
    }
    ASSERT_GE(seen.size(), 3u);
    for (size_t k = 1; k < seen.size(); ++k) EXPECT_NE(seen[k], seen[k - 1]);
}

// Without a text operation only the silhouette is drawn; without a polyline
// operation nothing.
TEST(Box3D, MissingOperations) {
    const double view[3] = {-3, -2, 1};
    const AxesState a = cube(view);
    const auto noText = labelTrace(a, kAllDriverOps & ~kOpDrawText);
    ASSERT_EQ(noText.size(), 1u);
    EXPECT_EQ(noText[0].rfind("polyline n=7 ", 0), 0u);
    EXPECT_TRUE(boxTrace(a, kAllDriverOps & ~kOpPolyline).empty());
    EXPECT_TRUE(labelTrace(a, kAllDriverOps & ~kOpPolyline).empty());
}

// The renderer's decorations hand the frame style to the labels' silhouette.
TEST(Box3D, DecorationsDrawLabelsWithTheGivenFrameStyle) {
    const double view[3] = {-3, -2, 1};
    const AxesState a = cube(view);
    AxesDecorations decorations;
    const auto lines = traceOf([&](DrawingDriver& d) {
        decorations.draw3DAxisLabels(a, kGrid, builtinDefaultFigureStyle(), d);
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("polyline n=7 ", 0), 0u);
    EXPECT_NE(lines[0].find(kGridTag), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kvx
