// Background and polar grids, grid lines at ticks records, the scale
// overview frame and the control-design charts through the trace driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/render/decor/decor.h"
#include "render/decor_support.h"
#include "render/render_test_support.h"
#include "render/trace_support.h"

namespace kvx {
namespace {

using test::countPrefix;
using test::decorAxes;
using test::segmentsOf;
using test::traceOf;

constexpr double kPi = 3.14159265358979323846;

PlotStyle gridStyle() { return builtinDefaultFigureStyle().styles[kStyleGrid]; }

struct Ellipse {
    double cx, cy, rx, ry;
};

std::vector<Ellipse> ellipsesOf(const std::vector<std::string>& lines) {
    std::vector<Ellipse> out;
    for (const auto& l : lines) {
        Ellipse e{};
        if (std::sscanf(l.c_str(), "ellipse (%lf,%lf) rx=%lf ry=%lf", &e.cx, &e.cy, &e.rx, &e.ry) == 4) out.push_back(e);
    }
    return out;
}

TEST(Grids, LogXGridFollowsTheTickLevelNotTheLabelLevel) {
    // 1..100 over 200 px: ticks may be 1, 2, 5 a decade, labels only 1 a decade.
    const AxesState a = decorAxes(1, 100, 0, 10, kScaleXLog, kOptionXGrid);
    const auto lines = traceOf([&](DrawingDriver& d) { drawBackgroundGrid(a, gridStyle(), d); });
    std::vector<double> xs;
    for (const auto& s : segmentsOf(lines)) {
        EXPECT_EQ(s.x0, s.x1);
        xs.push_back(s.x0);
    }
    ASSERT_EQ(xs.size(), 7u);  // 1 2 5 10 20 50 100
    EXPECT_NEAR(xs[1], 200 * std::log(2) / std::log(100), 0.01);
    EXPECT_NEAR(xs[2], 200 * std::log(5) / std::log(100), 0.01);
}

TEST(Grids, LinearGridsAtEveryMinorTick) {
    const AxesState a = decorAxes(0, 10, 0, 10, 0, kOptionXGrid | kOptionYGrid);
    const auto segments = segmentsOf(traceOf([&](DrawingDriver& d) { drawBackgroundGrid(a, gridStyle(), d); }));
    int vertical = 0, horizontal = 0;
    for (const auto& s : segments) {
        if (s.x0 == s.x1 && s.y0 == 200 && s.y1 == 0) ++vertical;
        if (s.y0 == s.y1 && s.x0 == 0 && s.x1 == 200) ++horizontal;
    }
    EXPECT_EQ(vertical + horizontal, static_cast<int>(segments.size()));
    EXPECT_EQ(vertical, 10);  // every 1 from 0 (a minimum spacing of 10 px is 0.5)
    EXPECT_EQ(horizontal, 10);
    // Ticks records take over: no automatic lines on that axis.
    const AxesState custom = decorAxes(0, 10, 0, 10, 0, kOptionXGrid | kOptionXCustomTicks);
    EXPECT_TRUE(traceOf([&](DrawingDriver& d) { drawBackgroundGrid(custom, gridStyle(), d); }).empty());
}

TEST(Grids, PolarGridCirclesAtEveryMinorStepToTheFarthestCorner) {
    AxesState a = decorAxes(-3, 4, -2, 2, 0, kOptionYGrid | kOptionXGrid);
    a.polarPlot = 1;
    const auto lines = traceOf([&](DrawingDriver& d) { drawBackgroundGrid(a, gridStyle(), d); });
    EXPECT_EQ(countPrefix(lines, "polyline n=2"), 12);  // every 15 degrees
    // Farthest corner sqrt(4^2 + 2^2) = 4.47; minor step 0.5 (10 px is 0.35).
    const auto circles = ellipsesOf(lines);
    ASSERT_EQ(circles.size(), 8u);
    for (size_t i = 0; i < circles.size(); ++i) {
        EXPECT_NEAR(circles[i].rx, (i + 1) * 0.5 * a.xScale, 0.01);
        EXPECT_NEAR(circles[i].cx, 3 * a.xScale, 0.01);
    }
}

TEST(Grids, PolarAxesAndOuterCircle) {
    AxesState a = decorAxes(-2.2, 2.2, -2.2, 2.2, 0, kOptionXTicks | kOptionYTicks);
    a.polarPlot = 1;
    const auto lines = traceOf([&](DrawingDriver& d) { drawPolarAxes(a, gridStyle(), d); });
    const auto segments = segmentsOf(lines);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].y0, 100);
    EXPECT_EQ(segments[1].x0, 100);
    const auto circles = ellipsesOf(lines);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_NEAR(circles[0].rx, 2 * a.xScale, 0.01);  // the last whole label step inside 2.2
}

TEST(Grids, CustomTickGridStrictlyInsideAndNotOnTheAlternativeScale) {
    AxesState a = decorAxes(0, 10, 0, 10, 0, kOptionXGrid | kOptionYGrid);
    const double values[] = {0, 2.5, 10, 12};
    auto draw = [&](int axis) {
        return segmentsOf(traceOf([&](DrawingDriver& d) { drawCustomTickGrid(a, gridStyle(), axis, 4, values, d); }));
    };
    ASSERT_EQ(draw(0).size(), 1u);
    EXPECT_EQ(draw(0)[0].x0, 50);
    ASSERT_EQ(draw(1).size(), 1u);
    EXPECT_EQ(draw(1)[0].y0, 150);
    a.altScalePresent = 1;
    a.altYActive = 1;
    EXPECT_TRUE(draw(0).empty());
    a.altYActive = 0;
    a.optionFlags = kOptionYGrid;
    EXPECT_TRUE(draw(0).empty());
}

TEST(Grids, ScaleOverviewFrame) {
    AxesState a = decorAxes(0, 10, 0, 10);
    a.overviewShown = 1;
    a.overviewXMin = 2, a.overviewXMax = 4, a.overviewYMin = a.overviewYMax = 5;
    const auto lines = traceOf([&](DrawingDriver& d) { drawScaleOverviewFrame(a, gridStyle(), d); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("polyline n=5 (40.00,0.00) (80.00,0.00) (80.00,200.00) (40.00,200.00) (40.00,0.00)", 0),
              0u);
}

// --- charts ---

std::vector<std::string> chart(const AxesState& a, int kind, double v, bool full, uint32_t caps = kAllDriverOps) {
    return traceOf([&](DrawingDriver& d) { drawDesignGridRecord(a, gridStyle(), kind, v, full, d); }, caps);
}

TEST(Charts, ZPlaneGridUnitCircleAndFullGrid) {
    const AxesState a = decorAxes(-1.5, 1.5, -1.5, 1.5);
    const auto plain = chart(a, 49, 0, false);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].rfind("ellipse (100.00,100.00) rx=66.67 ry=66.67", 0), 0u);
    // The full grid: the circle, nine damping spirals, ten frequency curves.
    const auto full = chart(a, 49, 0, true);
    EXPECT_EQ(countPrefix(full, "ellipse"), 1);
    // Nine spirals: each ends with a mirrored pair reaching the negative real axis.
    int spiralEnds = 0;
    for (const auto& l : full) spiralEnds += l.find(",100.00) [") != std::string::npos && l.rfind("polyline n=16", 0) != 0;
    EXPECT_EQ(spiralEnds, 2 * 9);
    // The last 20 polylines are the ten frequency curves and their mirrors.
    std::vector<std::string> curves;
    double w = 0.1 * kPi;
    for (int k = 0; k < 10; ++k, w += 0.1 * kPi) {
        for (const auto& l : chart(a, 53, w, false)) curves.push_back(l);
    }
    ASSERT_GE(full.size(), curves.size());
    EXPECT_EQ(std::vector<std::string>(full.end() - static_cast<long>(curves.size()), full.end()), curves);
}

TEST(Charts, ZPlaneGridNeedsAGridOption) {
    test::DisplayListBuilder list;
    list.subplot(0);
    list.styled(49, gridStyle(), true, {});
    for (uint32_t grid : {0u, static_cast<uint32_t>(kOptionGrid), static_cast<uint32_t>(kOptionFullGrid)}) {
        AxesState a = test::framedAxes();
        a.optionFlags |= grid;
        const auto r = test::paintSection(list, a);
        const int circles = countPrefix(r.lines, "ellipse");
        EXPECT_EQ(circles, grid == 0 ? 0 : 1) << grid;
        EXPECT_EQ(countPrefix(r.lines, "polyline n=16") > 0, grid == kOptionFullGrid) << grid;
    }
}

TEST(Charts, ZPlaneDampingCurves) {
    const AxesState a = decorAxes(-1.5, 1.5, -1.5, 1.5);
    EXPECT_TRUE(chart(a, 54, 1.2, false).empty());
    EXPECT_TRUE(chart(a, 54, -0.1, false).empty());
    EXPECT_TRUE(chart(a, 54, NAN, false).empty());
    const auto one = chart(a, 54, 1, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].rfind("polyline n=2 (100.00,100.00) (166.67,100.00)", 0), 0u);
    // Zero damping runs round the unit circle to -1 on the real axis, in
    // mirrored pieces of at most 16 points.
    const auto circle = chart(a, 54, 0, false);
    ASSERT_FALSE(circle.empty());
    EXPECT_EQ(circle.size() % 2, 0u);
    const std::string& last = circle[circle.size() - 2];
    // The crossing is interpolated on the last chord: just inside -1.
    EXPECT_NE(last.find(" (33.3"), std::string::npos) << last;
    EXPECT_NE(last.find(",100.00) ["), std::string::npos) << last;
}

TEST(Charts, SPlaneLinesAndCircles) {
    const AxesState a = decorAxes(-4, 1, -2.5, 2.5);
    const auto axis = segmentsOf(chart(a, 56, 0, false));
    ASSERT_EQ(axis.size(), 1u);
    EXPECT_EQ(axis[0].x0, 160);
    EXPECT_EQ(axis[0].x1, 160);
    // Damping 1: both rays along the negative real axis.
    const auto rays = chart(a, 56, 1, false);
    ASSERT_EQ(rays.size(), 1u);
    EXPECT_EQ(rays[0].rfind("polyline n=3 (0.00,100.00) (160.00,100.00) (0.00,100.00)", 0), 0u);
    EXPECT_TRUE(chart(a, 56, 1.5, false).empty());
    // Full grid: the axis, nine ray pairs and ten circles up to 10 pi (|x0| = 4).
    const auto full = chart(a, 50, 0, true);
    EXPECT_EQ(countPrefix(full, "polyline n=3"), 9);
    const auto circles = ellipsesOf(full);
    ASSERT_EQ(circles.size(), 10u);
    EXPECT_NEAR(circles[9].rx, 10 * kPi * a.xScale, 0.01);
    EXPECT_NEAR(circles[0].rx, kPi * a.xScale, 0.01);
    const auto small = ellipsesOf(chart(decorAxes(-3, 1, -2, 2), 50, 0, true));
    ASSERT_EQ(small.size(), 10u);
    EXPECT_NEAR(small[9].rx, kPi * 50, 0.01);
}

TEST(Charts, SPlaneWithTheLeftEdgeAtZeroEndsWithoutCircles) {
    for (double x0 : {0.0, static_cast<double>(NAN)}) {
        AxesState a = decorAxes(0, 4, -2, 2);
        if (std::isnan(x0)) a.xScale = NAN, a.xMin = NAN;
        const auto full = chart(a, 50, 0, true);
        EXPECT_EQ(countPrefix(full, "ellipse"), 0) << x0;
    }
}

TEST(Charts, HallChartSkipsPhaseCirclesOutsideTheRange) {
    // Summed ranges 6: circles with radius 0.6 .. 15 only (45, 30, 20 and 10 degrees).
    const AxesState a = decorAxes(-2, 1, -1.5, 1.5);
    const auto plain = chart(a, 51, 0, false);
    EXPECT_EQ(countPrefix(plain, "ellipse"), 1);
    EXPECT_EQ(countPrefix(plain, "polyline n=2"), 1);
    const auto full = chart(a, 51, 0, true);
    // Unit circle, ten magnitude circles, the M = 1 line, the half circle, 4 x 2 phase circles.
    EXPECT_EQ(countPrefix(full, "ellipse"), 1 + 10 + 1 + 8);
    EXPECT_EQ(countPrefix(full, "polyline n=2"), 2);
    EXPECT_TRUE(chart(a, 51, 0, true, kAllDriverOps & ~kOpEllipse).empty());
}

TEST(Charts, NicholsChart) {
    // Phase -400..0 degrees in radians, magnitude 0.1..10 on a logarithmic axis.
    const AxesState a = decorAxes(-2.2 * kPi, 0, 0.1, 10, kScaleYLog);
    const auto plain = chart(a, 52, 0, false);
    EXPECT_EQ(countPrefix(plain, "polyline n=2"), 6);
    const auto full = chart(a, 52, 0, true);
    EXPECT_GT(countPrefix(full, "polyline n=16"), 0);
    for (const auto& l : full) EXPECT_EQ(l.find("nan"), std::string::npos) << l;
    // An empty phase range draws no magnitude curve.
    const AxesState empty = decorAxes(0, 0, 0.1, 10, kScaleYLog);
    EXPECT_TRUE(chart(empty, 59, 2, false).empty());
}

}  // namespace
}  // namespace kvx
