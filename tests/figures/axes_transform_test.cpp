// Axes transforms: layout of the plot rectangle, limits and their modes,
// automatic limits and conversions between data and pixels.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/camera.h"

namespace kvx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 2-D record whose plot rectangle is left..right by top..bottom, without margins.
AxesState plotArea(double left, double right, double top, double bottom) {
    AxesState s;
    std::memset(&s, 0x5a, sizeof s);
    initAxesState(&s);
    s.optionFlags &= ~kOptionMargin;
    setAxesPixelRect(&s, left, right, top, bottom);
    return s;
}

double pixelX(const AxesState& s, double x) {
    double px = kNaN;
    dataToPixels(&s, &x, nullptr, nullptr, 1, &px, nullptr, nullptr);
    return px;
}

double pixelY(const AxesState& s, double y) {
    double py = kNaN;
    dataToPixels(&s, nullptr, &y, nullptr, 1, nullptr, &py, nullptr);
    return py;
}

TEST(AxesTransform, UndefinedXLimitsGiveAHarmlessTransform) {
    AxesState s = plotArea(0, 100, 0, 100);
    computeAxesTransform(&s, kAutoLimitMargin, true);
    EXPECT_EQ(s.transformValid, 0);
    EXPECT_EQ(s.xScale, 1e-9);
    EXPECT_EQ(s.yScale, 1e-9);
    EXPECT_EQ(s.altYScale, 0.0);
}

// The x range shown across the plot for given limits, scale kind and margin.
TEST(AxesTransform, LimitsToVisibleRange) {
    struct Case {
        const char* what;
        double lo, hi;
        uint32_t flags;
        double margin;
        bool coarse;
        double left, right;
    };
    const Case cases[] = {
        {"a single value shows one unit either side", 1, 1, 0, 0, true, 0, 2},
        {"a degenerate logarithmic range widens upward", 5, 5, kScaleXLog, 0, true, 5, 5 * 1.000001},
        {"the coarse minimum ratio on a logarithmic axis", 1e-10, 1, kScaleXLog, 0, true, 1e-6, 1},
        {"the fine minimum keeps the range", 1e-10, 1, kScaleXLog, 0, false, 1e-10, 1},
        {"dB takes the logarithmic transform", 10, 1000, kScaleXDb, 0, true, 10, 1000},
        {"a too small linear range takes the minimum", 3, 3 + 1e-9, 0, 0, true, 3, 3 + 1e-6},
    };
    for (const Case& c : cases) {
        AxesState s = plotArea(0, 100, 0, 100);
        s.scaleFlags = c.flags;
        s.xMin = c.lo;
        s.xMax = c.hi;
        s.xLimitMode = kLimitAutomatic;
        computeAxesTransform(&s, c.margin, c.coarse);
        double left, right;
        getVisibleXRange(&s, &left, &right);
        EXPECT_NEAR(left, c.left, 1e-9 * std::fabs(c.left) + 1e-12) << c.what;
        EXPECT_NEAR(right, c.right, 1e-9 * std::fabs(c.right) + 1e-12) << c.what;
        EXPECT_EQ(s.transformValid, 1) << c.what;
    }
}

TEST(AxesTransform, MarginPlacesTheLimitsInsideThePlot) {
    AxesState s = plotArea(0, 100, 0, 100);
    const double x[] = {0, 10}, y[] = {-1, 1};
    extendAutoLimits(&s, x, y, nullptr, 2);
    EXPECT_DOUBLE_EQ(pixelX(s, 0), 2.0);
    EXPECT_DOUBLE_EQ(pixelX(s, 10), 98.0);
    // y grows upward on a screen whose pixel y grows downward.
    EXPECT_DOUBLE_EQ(pixelY(s, -1), 98.0);
    EXPECT_DOUBLE_EQ(pixelY(s, 1), 2.0);
    // An undefined y range is shown as -1 .. 1.
    AxesState t = plotArea(0, 100, 0, 100);
    extendAutoLimits(&t, x, nullptr, nullptr, 2);
    EXPECT_DOUBLE_EQ(pixelY(t, -1), 98.0);
}

TEST(AxesTransform, HugeScaleFallsBack) {
    AxesState s = plotArea(0, 100, 0, 100);
    s.xMin = 1e-300;
    s.xMax = 1e-300 + 1e-310;
    s.xLimitMode = kLimitGiven;
    computeAxesTransform(&s, 0, false);
    EXPECT_EQ(s.xScale, 1e6);
    EXPECT_EQ(s.xOffset, 0.0);
}

TEST(AxesTransform, ExtendAutoLimits) {
    // y locked to 0 .. 1: only points with y inside count for x.
    AxesState s = plotArea(0, 100, 0, 100);
    lockAxesLimits2D(&s, 1, 0, 0, 1);  // the x pair is empty: only y locks
    EXPECT_EQ(s.yLimitMode, kLimitLocked);
    EXPECT_EQ(s.xLimitMode, kLimitNone);
    const double x[] = {-5, 2, 3, 50, kNaN, 4}, y[] = {2, 0, 1, -1, 0.5, kNaN};
    extendAutoLimits(&s, x, y, nullptr, 6);
    EXPECT_EQ(s.xMin, 2.0);
    EXPECT_EQ(s.xMax, 3.0);
    EXPECT_EQ(s.xLimitMode, kLimitAutomatic);
    EXPECT_EQ(s.yMin, 0.0);  // locked: not widened
    EXPECT_EQ(s.yMax, 1.0);

    // x and y only on a fresh record: z becomes 0 .. 0, automatic.
    AxesState t = plotArea(0, 100, 0, 100);
    const double a[] = {1, 2}, b[] = {3, 4};
    extendAutoLimits(&t, a, b, nullptr, 2);
    EXPECT_EQ(t.zMin, 0.0);
    EXPECT_EQ(t.zMax, 0.0);
    EXPECT_EQ(t.zLimitMode, kLimitAutomatic);
    EXPECT_EQ(t.yMin, 3.0);
    EXPECT_EQ(t.yMax, 4.0);

    // Limits going to the alternative axis.
    AxesState u = plotArea(0, 100, 0, 100);
    u.altYTarget = 1;
    extendAutoLimits(&u, a, b, nullptr, 2);
    EXPECT_EQ(u.altYMin, 3.0);
    EXPECT_EQ(u.altYMax, 4.0);
    EXPECT_EQ(u.yMin, 1e30);
}

TEST(AxesTransform, IncludeZero) {
    struct Case {
        uint32_t flags;
        double lo, hi, wantLo, wantHi;
    };
    const Case cases[] = {
        {kScaleYLog, 10, 100, 1, 100},
        {0, 10, 100, 0, 100},
        {0, -5, -2, -5, 0},
        {kScaleYDb, 0.01, 0.1, 0.01, 1},
    };
    for (const Case& c : cases) {
        AxesState s = plotArea(0, 100, 0, 100);
        s.scaleFlags = c.flags;
        s.xMin = 0;
        s.xMax = 1;
        s.yMin = c.lo;
        s.yMax = c.hi;
        s.yLimitMode = kLimitAutomatic;
        includeZeroInLimits(&s, false, true, false);
        EXPECT_EQ(s.yMin, c.wantLo);
        EXPECT_EQ(s.yMax, c.wantHi);
    }
    AxesState given = plotArea(0, 100, 0, 100);
    setAxesLimits(&given, 0, 1, 10, 100, 1, 0);
    includeZeroInLimits(&given, false, true, false);
    EXPECT_EQ(given.yMin, 10.0);  // given limits are not widened
}

TEST(AxesTransform, PixelRectMargins) {
    AxesState s;
    initAxesState(&s);
    setAxesMargins(&s, 4, 1, 1.5, 1.5, 0, 0);  // lays out 0..1000 again
    // Tick and label units 12 x 20, title 20.
    EXPECT_DOUBLE_EQ(s.plotLeft, 48);
    EXPECT_DOUBLE_EQ(s.plotRight, 988);
    EXPECT_DOUBLE_EQ(s.plotTop, 30);
    EXPECT_DOUBLE_EQ(s.plotBottom, 970);
    EXPECT_EQ(s.layoutStatus, 0u);

    // Label margins count in label units added to the tick margins.
    setMarginUnits(&s, 10, 15, 8, 25, 20);
    setAxesLabelMargins(&s, true);
    EXPECT_DOUBLE_EQ(s.plotLeft, 4 * 10 + 4 * 8);
    EXPECT_DOUBLE_EQ(s.plotBottom, 1000 - 1.5 * 15 - 1.5 * 25);

    // A rectangle smaller than the title margin keeps the whole rectangle.
    setAxesPixelRect(&s, 10, 200, 100, 120);
    EXPECT_EQ(s.layoutStatus, kLayoutMarginsDropped);
    EXPECT_EQ(s.plotLeft, 10.0);
    EXPECT_EQ(s.plotRight, 200.0);
    EXPECT_EQ(s.plotTop, 100.0);
    EXPECT_EQ(s.plotBottom, 120.0);
    EXPECT_EQ(s.outerBottom, 120.0);

    // Margins wider than the rectangle collapse the plot to a point.
    setAxesPixelRect(&s, 0, 50, 0, 500);
    EXPECT_EQ(s.layoutStatus, kLayoutPlotEmpty);
    EXPECT_EQ(s.plotLeft, s.plotRight);
    EXPECT_EQ(s.xScale, 0.0);

    // Turning the margin option off lays out the stored rectangle again.
    setAxesOptionFlags(&s, 0, kOptionMargin);
    EXPECT_EQ(s.layoutStatus, 0u);
    EXPECT_EQ(s.plotRight, 50.0);
}

TEST(AxesTransform, PixelYUpwardNegatesTheLineHeights) {
    AxesState s;
    initAxesState(&s);
    setAxesPixelRect(&s, 0, 500, 700, 0);  // a printed page: y grows upward
    EXPECT_LT(s.tickUnitY, 0);
    EXPECT_LT(s.labelUnitY, 0);
    EXPECT_LT(s.titleUnitY, 0);
    setAxesMargins(&s, 0, 0, 1, 1, 0, 0);
    EXPECT_DOUBLE_EQ(s.plotTop, 680);
    EXPECT_DOUBLE_EQ(s.plotBottom, 20);
}

TEST(AxesTransform, LockedAxisSurvivesAResize) {
    AxesState s = plotArea(0, 400, 0, 300);
    const double x[] = {0, 10}, y[] = {0, 1};
    extendAutoLimits(&s, x, y, nullptr, 2);
    lockAxesLimits2D(&s, 2, 4, 1, 0);  // x locked to 2 .. 4, y left automatic
    EXPECT_EQ(s.xLimitMode, kLimitLocked);
    EXPECT_DOUBLE_EQ(pixelX(s, 2), 0);
    for (double width : {800.0, 100.0, 555.0}) {
        setAxesPixelRect(&s, 20, 20 + width, 0, 300);
        EXPECT_NEAR(pixelX(s, 2), 20, 1e-9);
        EXPECT_NEAR(pixelX(s, 4), 20 + width, 1e-9);
    }
    // Through a collapsed rectangle and back the locked axis is laid out
    // from its limits again instead of keeping a lost scale.
    setAxesPixelRect(&s, 0, 0, 0, 300);
    EXPECT_EQ(s.layoutStatus, kLayoutPlotEmpty);
    setAxesPixelRect(&s, 0, 200, 0, 300);
    EXPECT_NEAR(pixelX(s, 2), 0, 1e-9);
    EXPECT_NEAR(pixelX(s, 4), 200, 1e-9);
    EXPECT_TRUE(std::isfinite(s.yScale));
    EXPECT_NEAR(pixelY(s, 0), 300 - 0.02 * 300, 1e-9);
}

// Tick labels reaching further out than the margins move that side of the
// plot rectangle in by the difference, at most half the plot width in all;
// a locked axis keeps its data between the new edges; labels that fit (or
// fit again) leave the margins' rectangle.
TEST(AxesTransform, PlotRectFitsTickLabels) {
    struct Case {
        double leftReach, rightReach, wantLeft, wantRight;
        bool changed;
    };
    // Outer 0 .. 1000; the margins give 48 .. 988 (4 and 1 units of 12).
    const Case cases[] = {
        {40, 0, 48, 988, false},  {48, 12, 48, 988, false}, {60, 0, 60, 988, true},
        {60, 30, 60, 970, true},  {2000, 0, 518, 988, true}, {500, 500, 274, 744, true},
    };
    for (const Case& c : cases) {
        AxesState s;
        initAxesState(&s);
        setAxesMargins(&s, 4, 1, 1.5, 1.5, 0, 0);
        const double x[] = {0, 10}, y[] = {0, 1};
        extendAutoLimits(&s, x, y, nullptr, 2);
        lockAxesLimits2D(&s, 2, 4, 1, 0);  // x locked, y automatic
        AxesState before = s;
        EXPECT_EQ(fitPlotRectToTickLabels(&s, c.leftReach, c.rightReach), c.changed) << c.leftReach;
        EXPECT_DOUBLE_EQ(s.plotLeft, c.wantLeft) << c.leftReach;
        EXPECT_DOUBLE_EQ(s.plotRight, c.wantRight) << c.leftReach;
        EXPECT_EQ(s.plotTop, 30.0);
        EXPECT_EQ(s.plotBottom, 970.0);
        EXPECT_EQ(s.outerLeft, 0.0);
        EXPECT_EQ(s.layoutStatus, 0u);
        if (!c.changed) {
            EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0) << c.leftReach;
        }
        EXPECT_NEAR(pixelX(s, 2), c.wantLeft, 1e-9);
        EXPECT_NEAR(pixelX(s, 4), c.wantRight, 1e-9);
        // Narrower labels give the room back, down to the margins.
        EXPECT_TRUE(fitPlotRectToTickLabels(&s, 50, 0));
        EXPECT_DOUBLE_EQ(s.plotLeft, 50);
        EXPECT_DOUBLE_EQ(s.plotRight, 988);
        EXPECT_TRUE(fitPlotRectToTickLabels(&s, 10, 0));
        EXPECT_DOUBLE_EQ(s.plotLeft, 48);
        EXPECT_FALSE(fitPlotRectToTickLabels(&s, 10, 0));
        EXPECT_NEAR(pixelX(s, 2), 48, 1e-9);
        // A resize keeps the margins' rectangle until labels ask again.
        setAxesPixelRect(&s, 0, 500, 0, 1000);
        EXPECT_DOUBLE_EQ(s.plotRight, 488);
    }
    // Without margins (subplot too small, or margins off) nothing moves.
    AxesState tiny;
    initAxesState(&tiny);
    setAxesMargins(&tiny, 4, 1, 1.5, 1.5, 0, 0);
    setAxesPixelRect(&tiny, 0, 200, 0, 10);
    EXPECT_FALSE(fitPlotRectToTickLabels(&tiny, 100, 100));
    EXPECT_EQ(tiny.plotLeft, 0.0);
    AxesState bare = plotArea(0, 100, 0, 100);
    EXPECT_FALSE(fitPlotRectToTickLabels(&bare, 10, 10));
}

TEST(AxesTransform, LimitModes) {
    AxesState s = plotArea(0, 100, 0, 100);
    setAxesLimits(&s, 0, 10, 0, 5, 1, 0);
    EXPECT_EQ(s.xLimitMode, kLimitGiven);
    EXPECT_EQ(s.zLimitMode, kLimitNone);
    const double xScale = s.xScale;
    // An empty x pair keeps the x transform although the limits change.
    s.xMax = 20;
    setAxesLimits(&s, 5, 5, 0, 1, 1, 0);
    EXPECT_EQ(s.xScale, xScale);
    EXPECT_EQ(s.xLimitMode, kLimitGiven);
    EXPECT_FALSE(areAxesLimitsLocked(&s));
    lockAxesLimits2D(&s, 0, 10, 0, 5);
    EXPECT_TRUE(areAxesLimitsLocked(&s));
    EXPECT_DOUBLE_EQ(pixelX(s, 10), 100);  // locked without margin
    // Locked axes ignore given limits and data.
    setAxesLimits(&s, 0, 1, 0, 1, 1, 0);
    EXPECT_EQ(s.xMax, 10.0);
    s.cameraAutoFlags = 0;
    unlockAxesLimits(&s);
    EXPECT_EQ(s.xLimitMode, kLimitGiven);
    EXPECT_EQ(s.cameraAutoFlags, kCameraAutoViewAngle);
    // Before a redraw the unlocked axes take their base limits.
    s.xMinBase = -1;
    s.xMaxBase = 1;
    s.altYTarget = 1;
    resetAutoLimits(&s, true);
    EXPECT_EQ(s.xMin, -1.0);
    EXPECT_EQ(s.xLimitMode, kLimitAutomatic);
    EXPECT_EQ(s.altYTarget, 0);
}

TEST(AxesTransform, EqualAndPixelScale) {
    AxesState s = plotArea(0, 400, 0, 200);
    s.scaleFlags = kScaleEqual;
    const double x[] = {0, 10}, y[] = {0, 10};
    extendAutoLimits(&s, x, y, nullptr, 2);
    EXPECT_DOUBLE_EQ(std::fabs(s.xScale), std::fabs(s.yScale));
    EXPECT_LT(s.yScale, 0);
    EXPECT_NEAR(pixelX(s, 5), 200, 1e-9);  // x shrinks about the plot centre

    AxesState p = plotArea(0, 400, 0, 200);
    p.scaleFlags = kScalePixel;
    extendAutoLimits(&p, x, y, nullptr, 2);
    EXPECT_EQ(p.xScale, 1.0);
    EXPECT_EQ(p.yScale, -1.0);

    // Turning equal on over a locked axis equalises and keeps the modes.
    AxesState l = plotArea(0, 400, 0, 200);
    setScaleKind(&l, 0, 0);
    lockAxesLimits2D(&l, 0, 10, 0, 10);
    setScaleKind(&l, kScaleEqual, 0);
    EXPECT_DOUBLE_EQ(l.xScale, -l.yScale);
    EXPECT_EQ(l.xLimitMode, kLimitLocked);
    EXPECT_EQ(l.yLimitMode, kLimitLocked);
}

TEST(AxesTransform, LogarithmicPointsKeepTheLastGoodPosition) {
    AxesState s = plotArea(0, 100, 0, 100);
    s.scaleFlags = kScaleXLog;
    lockAxesLimits2D(&s, 1, 100, 0, 1);
    const double x[] = {10, -1, 0, kNaN, 100};
    double px[5], depth[5] = {7, 7, 7, 7, 7};
    dataToPixels(&s, x, nullptr, nullptr, 5, px, nullptr, depth);
    EXPECT_DOUBLE_EQ(px[0], 50);
    EXPECT_EQ(px[1], px[0]);
    EXPECT_EQ(px[2], px[0]);
    EXPECT_EQ(px[3], px[0]);
    EXPECT_DOUBLE_EQ(px[4], 100);
    EXPECT_EQ(depth[2], 0.0);
    // The first point is transformed whatever its value.
    const double bad = -1;
    EXPECT_TRUE(std::isnan(pixelX(s, bad)));
    // Deltas on a logarithmic axis are factors.
    const double factor = 10;
    double pdx = 0;
    dataToPixelDeltas(&s, &factor, nullptr, 1, &pdx, nullptr);
    EXPECT_DOUBLE_EQ(pdx, 50);
    double back;
    pixelDeltaToData(&s, 50, 0, &back, nullptr);
    EXPECT_DOUBLE_EQ(back, 10);
    double x0;
    pixelToData(&s, 50, 0, &x0, nullptr);
    EXPECT_DOUBLE_EQ(x0, 10);
}

TEST(AxesTransform, AlternativeYAxis) {
    AxesState s = plotArea(0, 100, 0, 100);
    lockAxesLimits2D(&s, 0, 1, 0, 1);
    s.altYTarget = 1;
    lockAxesLimits2D(&s, 0, 1, 0, 10);
    s.altYTarget = 0;
    EXPECT_DOUBLE_EQ(pixelY(s, 1), 0);
    s.altYActive = 1;
    EXPECT_DOUBLE_EQ(pixelY(s, 10), 0);
    double y;
    pixelToData(&s, 0, 50, nullptr, &y);
    EXPECT_DOUBLE_EQ(y, 5);
    // The visible y range follows the target flag, not the active one.
    double bottom, top;
    getVisibleYRange(&s, &bottom, &top);
    EXPECT_DOUBLE_EQ(top, 1);
    s.altYTarget = 1;
    getVisibleYRange(&s, &bottom, &top);
    EXPECT_DOUBLE_EQ(top, 10);
}

TEST(AxesTransform, LinesInPixels) {
    AxesState s = plotArea(0, 100, 0, 100);
    lockAxesLimits2D(&s, 0, 10, 0, 10);
    struct Case {
        double a, b, k;
        double px0, py0, px1, py1;  // two pixel points on the line
    };
    const Case cases[] = {
        {0, 2, 10, 0, 50, 100, 50},   // y = 5
        {4, 0, 8, 20, 0, 20, 100},    // x = 2
        {1, 1, 10, 0, 0, 100, 100},   // x + y = 10
    };
    for (const Case& c : cases) {
        double A, B, K;
        lineToPixelEquation(&s, c.a, c.b, c.k, &A, &B, &K);
        EXPECT_NEAR(A * c.px0 + B * c.py0, K, 1e-9);
        EXPECT_NEAR(A * c.px1 + B * c.py1, K, 1e-9);
    }
}

TEST(AxesTransform, VisibleRangeAndClamping) {
    AxesState s = plotArea(0, 100, 0, 100);
    s.xMin = 3;
    s.xMax = 4;
    s.xScale = 2e9;
    double left, right;
    getVisibleXRange(&s, &left, &right);
    EXPECT_EQ(left, 3.0);
    EXPECT_EQ(right, 4.0);

    struct Case {
        double px, py, wantX, wantY;
        bool moved;
    };
    const Case cases[] = {
        {50, 50, 50, 50, false}, {-5, 50, 0, 50, true}, {150, 120, 100, 100, true}, {50, -1, 50, 0, true}};
    for (const Case& c : cases) {
        double px = c.px, py = c.py;
        EXPECT_EQ(clampToPlotRect(&s, &px, &py), c.moved);
        EXPECT_EQ(px, c.wantX);
        EXPECT_EQ(py, c.wantY);
    }
}

TEST(AxesTransform, PerspectivePointsAtTheCameraAreNaN) {
    AxesState s = plotArea(0, 100, 0, 100);
    s.is3D = 1;
    s.orthographic = 0;
    const double x[] = {0, 1}, y[] = {0, 1}, z[] = {0, 1};
    extendAutoLimits(&s, x, y, z, 2);
    // A point on the camera's depth plane: the viewpoint itself.
    const double vx = s.viewpoint[0] * s.aspect[0], vy = s.viewpoint[1] * s.aspect[1],
                 vz = s.viewpoint[2] * s.aspect[2];
    double px, py, depth;
    dataToPixels(&s, &vx, &vy, &vz, 1, &px, &py, &depth);
    EXPECT_TRUE(std::isnan(px));
    EXPECT_TRUE(std::isnan(py));
    EXPECT_TRUE(std::isnan(depth));
    // The target projects to the pixel centre, in front of the camera.
    const double tx = 0.5, ty = 0.5, tz = 0.5;
    dataToPixels(&s, &tx, &ty, &tz, 1, &px, &py, &depth);
    EXPECT_NEAR(px, 50, 1e-9);
    EXPECT_NEAR(py, 50, 1e-9);
    EXPECT_LT(depth, 0);
}

}  // namespace
}  // namespace kvx
