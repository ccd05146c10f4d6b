// Zoom, pan, scale synchronisation and the scale-overview rectangle.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/axes_zoom.h"

namespace kvx {
namespace {

// A 2-D subplot over the pixels 0..100 (x) by 100..0 (y, downward) showing
// the given limits without margins.
AxesState shown(double x0, double x1, double y0, double y1, uint32_t scale = 0, int32_t mode = kLimitGiven) {
    // Filling the record with the non-zero byte 0x5a before initAxesState means any field that
    // init leaves unset holds junk instead of a lucky zero, so the tests would notice it.
    AxesState s;
    std::memset(&s, 0x5a, sizeof s);
    initAxesState(&s);
    // Without the margin the plot area is exactly the 0..100 pixel square, so limits 0..10 give 10
    // pixels per unit on both axes.
    s.optionFlags &= ~kOptionMargin;
    setAxesPixelRect(&s, 0, 100, 0, 100);
    s.scaleFlags = scale;
    s.xMin = x0;
    s.xMax = x1;
    s.yMin = y0;
    s.yMax = y1;
    // The transform is computed under kLimitGiven so the limits are used as written; the requested
    // mode is set only afterwards and affects only the later zoom, pan and sync calls.
    s.xLimitMode = s.yLimitMode = kLimitGiven;
    computeAxesTransform(&s, 0.0, false);
    s.xLimitMode = s.yLimitMode = mode;
    return s;
}

double px(const AxesState& s, double x) {
    double p = 0;
    // Only x is converted: one value, with null y and z inputs and outputs.
    dataToPixels(&s, &x, nullptr, nullptr, 1, &p, nullptr, nullptr);
    return p;
}

TEST(AxesZoom, ClickZoomHalvesTheRangeAboutThePoint) {
    struct Case {
        const char* what;
        uint32_t scale;
        double lo, hi, at;
        double wantLo, wantHi;
    };
    // The zoom keeps the point's relative place in the range: 4 sits at 0.4 of 0..10, so the
    // halved range of 5 runs 4 - 0.4*5 = 2 to 7; on the log axis 10 sits halfway in 1..100, so
    // half the decades gives 10^0.5..10^1.5.
    const Case cases[] = {
        {"linear 0..10 at 4", 0, 0, 10, 4, 2, 7},
        {"log 1..100 at 10", kScaleXLog, 1, 100, 10, std::sqrt(10.0), std::sqrt(1000.0)},
    };
    for (const Case& c : cases) {
        AxesState s = shown(c.lo, c.hi, c.lo, c.hi, c.scale ? kScaleXLog | kScaleYLog : 0u);
        const double p = px(s, c.at);
        // Equal corners make a click at pixel (p, 50) rather than a rectangle.
        zoomInAxes(&s, p, p, 50, 50);
        EXPECT_NEAR(s.xMin, c.wantLo, 1e-9) << c.what;
        EXPECT_NEAR(s.xMax, c.wantHi, 1e-9) << c.what;
        EXPECT_EQ(s.xLimitMode, kLimitLocked) << c.what;
        EXPECT_EQ(s.yLimitMode, kLimitLocked) << c.what;
    }
}

TEST(AxesZoom, RectangleAndNarrowRectangle) {
    AxesState s = shown(0, 10, 0, 10);
    zoomInAxes(&s, 80, 20, 30, 90);  // reversed corners are ordered
    EXPECT_NEAR(s.xMin, 2, 1e-12);
    EXPECT_NEAR(s.xMax, 8, 1e-12);
    EXPECT_NEAR(s.yMin, 1, 1e-12);
    EXPECT_NEAR(s.yMax, 7, 1e-12);
    // Narrower than 1/50 of the width but tall: a click about the centre.
    AxesState t = shown(0, 10, 0, 10);
    // A 1-pixel width is below 100/50 = 2 pixels, so the call acts as a click at (40.5, 50) and
    // halves both ranges.
    zoomInAxes(&t, 40, 41, 0, 100);
    EXPECT_NEAR(t.xMax - t.xMin, 5, 1e-12);
    EXPECT_NEAR(t.yMax - t.yMin, 5, 1e-12);
}

TEST(AxesZoom, ZoomOutKeepsTheClickedPoint) {
    // Each row holds the clicked data x and the expected xMin and xMax: zooming out doubles the
    // range to 20 about that point, so 5 gives -5..15 and 0 gives 0..20.
    const double at[][3] = {{5, -5, 15}, {0, 0, 20}};
    for (const auto& c : at) {
        AxesState s = shown(0, 10, 0, 10);
        zoomOutAxes(&s, px(s, c[0]), 50);
        EXPECT_NEAR(s.xMin, c[1], 1e-9);
        EXPECT_NEAR(s.xMax, c[2], 1e-9);
    }
    AxesState x = shown(0, 10, 0, 10);
    // Only x doubles, about pixel 50 (data 5); y keeps both its limits and its given mode.
    zoomOutAxesX(&x, 50);
    EXPECT_NEAR(x.xMin, -5, 1e-9);
    EXPECT_NEAR(x.yMax, 10, 1e-9);
    EXPECT_EQ(x.yLimitMode, kLimitGiven);
}

TEST(AxesZoom, BoundsRecordedAtTheFirstRequest) {
    AxesState s = shown(0, 10, 0, 10);
    EXPECT_TRUE(canZoom(&s, true));
    // The bounds are 1/20 and 20 times the range of 10 that is shown at the first request.
    EXPECT_EQ(s.zoomMinRangeX, 0.5);
    EXPECT_EQ(s.zoomMaxRangeX, 200);
    s.xMax = 0.51;  // 0.99 * 0.51 = 0.5049 > 0.5
    EXPECT_TRUE(canZoom(&s, true));
    s.xMax = 0.505;  // 0.49995 <= 0.5
    EXPECT_FALSE(canZoom(&s, true));
    // canZoomX checks the same x bound, so it refuses as well.
    EXPECT_FALSE(canZoomX(&s, true));
    s.xMax = 197;  // 198.97 < 200
    EXPECT_TRUE(canZoom(&s, false));
    s.xMax = 198.1;  // 200.081 >= 200
    EXPECT_FALSE(canZoom(&s, false));
    // An axis without limits never records.
    AxesState n = shown(0, 10, 0, 10, 0, kLimitNone);
    EXPECT_TRUE(canZoom(&n, true));
    // zoomRangeXSet still 0 shows that no bound was stored for an axis in kLimitNone mode.
    EXPECT_EQ(n.zoomRangeXSet, 0);
}

TEST(AxesZoom, ThreeDClickDoublesTheCameraZoom) {
    AxesState s = shown(0, 10, 0, 10);
    s.is3D = 1;
    s.zMin = 0;
    s.zMax = 10;
    s.zoomFactor = 1.0;
    // In 3-D a click doubles zoomFactor and clears the automatic view-angle flag instead of
    // changing the limits.
    zoomInAxes(&s, 50, 50, 50, 50);
    EXPECT_EQ(s.zoomFactor, 2.0);
    EXPECT_EQ(s.cameraAutoFlags & kCameraAutoViewAngle, 0u);
    zoomInAxes(&s, 10, 90, 10, 90);  // a rectangle leaves the camera
    EXPECT_EQ(s.zoomFactor, 2.0);
    s.xLimitMode = kLimitAutomatic;
    // Zooming out halves zoomFactor and leaves an automatic limit mode unlocked.
    zoomOutAxes(&s, 50, 50);
    EXPECT_EQ(s.zoomFactor, 1.0);
    EXPECT_EQ(s.xLimitMode, kLimitAutomatic);
}

TEST(AxesZoom, PanShiftsAndLocks) {
    AxesState lin = shown(0, 10, 0, 10, 0, kLimitAutomatic);
    panAxes(&lin, 10, -20);  // 10 px = 1 unit right, 20 px up on a downward axis
    EXPECT_NEAR(lin.xMin, -1, 1e-12);
    EXPECT_NEAR(lin.yMin, -2, 1e-12);
    EXPECT_EQ(lin.xLimitMode, kLimitLocked);
    EXPECT_EQ(lin.yLimitMode, kLimitLocked);
    AxesState lg = shown(1, 100, 0, 10, kScaleXLog);
    // Panning by xScale * ln 2 pixels moves the log axis by ln 2, which divides both limits by 2:
    // 1..100 becomes 0.5..50.
    panAxesX(&lg, lg.xScale * std::log(2.0));
    EXPECT_NEAR(lg.xMin, 0.5, 1e-12);
    EXPECT_NEAR(lg.xMax, 50, 1e-12);
    EXPECT_EQ(lg.yLimitMode, kLimitGiven);
    AxesState invalid = shown(0, 10, 0, 10);
    invalid.transformValid = 0;
    // With transformValid cleared, pixels cannot be mapped back to data, so the pan changes
    // nothing.
    panAxes(&invalid, 10, 10);
    EXPECT_EQ(invalid.xMin, 0);
}

TEST(AxesZoom, SyncCopiesTheVisibleRange) {
    AxesState src = shown(2, 4, 5, 6);
    AxesState dst = shown(0, 10, 0, 10, 0, kLimitAutomatic);
    // Only x is copied from the source and locked; the destination's y keeps 0..10 and its
    // automatic mode.
    syncAxesScale(&src, &dst, true, false);
    EXPECT_NEAR(dst.xMin, 2, 1e-12);
    EXPECT_NEAR(dst.xMax, 4, 1e-12);
    EXPECT_EQ(dst.xLimitMode, kLimitLocked);
    EXPECT_EQ(dst.yMax, 10);
    EXPECT_EQ(dst.yLimitMode, kLimitAutomatic);
    // An automatic source axis is not synchronised.
    AxesState automatic = shown(2, 4, 5, 6, 0, kLimitAutomatic);
    AxesState untouched = shown(0, 10, 0, 10);
    syncAxesScale(&automatic, &untouched, true, true);
    EXPECT_EQ(untouched.xMin, 0);
    EXPECT_EQ(untouched.xLimitMode, kLimitGiven);
    // A destination showing an overview takes the range there.
    AxesState over = shown(0, 10, 0, 10);
    // Once an overview rectangle is set, the sync writes the source range into the overview fields
    // and locks them, leaving the destination's own limits alone.
    setScaleOverviewRect(&over, 1, 2, 3, 4, false);
    syncAxesScale(&src, &over, true, true);
    EXPECT_NEAR(over.overviewXMin, 2, 1e-12);
    EXPECT_NEAR(over.overviewYMax, 6, 1e-12);
    EXPECT_EQ(over.overviewLimitMode, kLimitLocked);
    EXPECT_EQ(over.xMin, 0);
}

TEST(AxesZoom, OverviewRectStoresUnlessLocked) {
    AxesState s = shown(0, 10, 0, 10);
    setScaleOverviewRect(&s, 1, 2, 0, 0, false);
    double a = 0, b = 0;
    EXPECT_TRUE(getScaleOverviewRect(&s, &a, &b, nullptr, nullptr));
    EXPECT_EQ(a, 1);
    s.overviewLimitMode = kLimitLocked;
    // A locked overview ignores a new rectangle unless the last argument forces it.
    setScaleOverviewRect(&s, 3, 4, 0, 0, false);
    EXPECT_EQ(s.overviewXMin, 1);
    setScaleOverviewRect(&s, 3, 4, 0, 0, true);
    EXPECT_EQ(s.overviewXMin, 3);
    // A zero-width x range makes the getter report false and zero its output.
    setScaleOverviewRect(&s, 5, 5, 0, 0, true);
    EXPECT_FALSE(getScaleOverviewRect(&s, &a, nullptr, nullptr, nullptr));
    EXPECT_EQ(a, 0);
}

TEST(AxesZoom, OverviewDragKeepsTheMinimumSize) {
    AxesState s = shown(0, 10, 0, 10);
    setScaleOverviewRect(&s, 0, 10, 2, 8, true);  // 100 px wide
    double lastX = 0, lastY = 50;
    // With a 20-pixel minimum size, the left edge cannot pass 100 - 20 = 80 pixels, so the drag to
    // 95 stops there and lastX records the clamped position.
    dragScaleOverviewRect(&s, &lastX, &lastY, kOverviewLeft, 95, 50, 20);
    EXPECT_NEAR(s.overviewXMin, 8, 1e-12);  // moved 80 px only
    EXPECT_EQ(s.overviewXMax, 10);
    EXPECT_EQ(lastX, 80);
    EXPECT_EQ(s.overviewLimitMode, kLimitLocked);
    // The top edge on a downward axis: y8 is at pixel 20, y2 at 80.
    double ty = 20;
    dragScaleOverviewRect(&s, &lastX, &ty, kOverviewTop, lastX, 90, 20);
    EXPECT_NEAR(s.overviewYMax, 4, 1e-12);  // 60 - 20 = 40 px of 60 moved
    // A move of the whole rectangle has no limits.
    double mx = 50, my = 50;
    // Part 15 moves the whole rectangle: -10 pixels in x is -1 unit, and -10 pixels on the
    // downward y axis is +1 unit.
    dragScaleOverviewRect(&s, &mx, &my, 15, 40, 40, 20);
    EXPECT_NEAR(s.overviewXMin, 7, 1e-12);
    EXPECT_NEAR(s.overviewYMin, 3, 1e-12);
}

TEST(AxesZoom, OverviewDragWithEqualScaleKeepsTheAspect) {
    AxesState s = shown(0, 10, 0, 10, kScaleEqual);
    setScaleOverviewRect(&s, 2, 6, 3, 5, true);  // 40 x 20 px
    double lx = px(s, 6), ly = 50;
    // With equal scale the 2:1 shape is kept: widening to 60 pixels makes the height 30 pixels, or
    // 3 units centred on 4, which gives 2.5..5.5.
    dragScaleOverviewRect(&s, &lx, &ly, kOverviewRight, lx + 20, 50, 10);
    EXPECT_NEAR(s.overviewXMax, 8, 1e-12);
    EXPECT_NEAR(s.overviewYMin, 2.5, 1e-12);
    EXPECT_NEAR(s.overviewYMax, 5.5, 1e-12);
}

TEST(AxesZoom, OverviewParts) {
    AxesState s = shown(0, 10, 0, 10);
    setScaleOverviewRect(&s, 2, 8, 2, 8, true);  // pixels x 20..80, y 80..20
    struct Case {
        double x, y;
        int32_t part;
    };
    const Case cases[] = {
        {50, 50, 15}, {21, 50, 1}, {79, 50, 2}, {50, 79, 4}, {50, 21, 8},
        {21, 79, 5},  {79, 21, 10}, {-5, 50, 0}, {50, 105, 0}, {5, 50, 1},
    };
    // Parts are bit sets (left 1, right 2, bottom 4, top 8, so corners combine to 5 or 10). A
    // point within 20 pixels of an edge, even outside the rectangle as at x = 5, takes that edge;
    // a point farther than 20 pixels from every edge but inside takes 15, and one outside takes 0.
    for (const Case& c : cases) EXPECT_EQ(overviewPartAtPoint(&s, c.x, c.y, 20), c.part) << c.x << "," << c.y;
    setScaleOverviewRect(&s, 2, 8, 0, 0, true);  // an x-only band
    // In an x-only band a point away from both x edges gets 3 rather than 15.
    EXPECT_EQ(overviewPartAtPoint(&s, 50, 5, 20), 3);
    EXPECT_EQ(overviewPartAtPoint(&s, 21, 5, 20), 1);
}

}  // namespace
}  // namespace kvx
