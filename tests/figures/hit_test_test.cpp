// Hit testing and the event position on builder-made display lists placed
// in a block as an instance's list; control panels are painted by the
// renderer first so that their extent words are the ones it writes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/display_list_heap.h"
#include "app/model/event_state.h"
#include "app/model/instances.h"
#include "app/model/variable_store.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/event_position.h"
#include "graphics/figures/extent_words.h"
#include "graphics/figures/hit_test.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "graphics/render/trace_driver.h"
#include "support/control_records.h"
#include "tests/app/test_host.h"

namespace kvx {
namespace {

using test::DisplayListBuilder;
using test::lineStyle;

class HitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host.create(1 << 20), 0);
        ASSERT_EQ(createInstance(block(), &id), 0);
        ASSERT_EQ(resetVariableSet(id, variableStoreOf(block())), 0);
    }
    AppBlockHeader* block() { return host.block(); }
    InstanceRecord* inst() { return findInstanceRecord(id, block()); }
    AxesState& axes() { return inst()->subplots[0].axes; }
    AppEventState& ev() { return block()->event; }

    // A 2-D subplot: data 0..10 over pixels 0..100, y downward.
    void plotAxes() {
        AxesState& a = axes();
        initAxesState(&a);
        a.optionFlags &= ~kOptionMargin;
        setAxesPixelRect(&a, 0, 100, 0, 100);
        lockAxesLimits2D(&a, 0, 10, 0, 10);
    }
    // A panel of controls: plot rectangle x 0..300, y 0..400, no scale.
    void panelAxes() {
        AxesState& a = axes();
        initAxesState(&a);
        a.transformValid = 0;
        a.marginsStale = 0;
        a.plotLeft = 0, a.plotRight = 300, a.plotTop = 0, a.plotBottom = 400;
        a.outerLeft = 0, a.outerRight = 300, a.outerTop = 0, a.outerBottom = 400;
        a.xLimitMode = a.yLimitMode = 0;
        a.xMax = a.yMax = a.xOffset = a.yOffset = 0;
        a.layoutStatus = 0;
        a.optionFlags = 0;
        a.labelUnitX = 9;
    }
    // The builder's words become the instance's list.
    double* install(const DisplayListBuilder& b) {
        DisplayListHeap* heap = displayListHeapOf(block());
        freeDisplayList(id, heap);
        double* data = nullptr;
        int32_t capacity = 0, total = 0;
        findLargestFreeDisplayBlock(heap, &data, &capacity, false, &total);
        EXPECT_GE(capacity, b.length());
        for (int32_t i = 0; i < b.length(); ++i) data[i] = b.words[static_cast<size_t>(i)];
        EXPECT_EQ(commitDisplayList(data, heap, id, b.length()), 0);
        return list();
    }
    double* list() {
        double* data = nullptr;
        int32_t cells = 0;
        findDisplayList(displayListHeapOf(block()), id, &data, &cells);
        return data;
    }
    // Paints the instance's list through the renderer (fills extent words).
    void paint() {
        double* data = nullptr;
        int32_t cells = 0;
        ASSERT_EQ(findDisplayList(displayListHeapOf(block()), id, &data, &cells), 0);
        TraceOptions options;
        options.capabilities = kAllDriverOps & ~kOpDrawImage;
        TraceDriver driver(options);
        RenderServiceSet services;
        std::vector<double> scratch(1 << 16);
        int32_t position = 0;
        drawDisplayList({data, cells}, position, {scratch.data(), 1 << 16}, axes(), nullptr, false, {}, driver,
                        services.services);
    }
    bool hit(double x, double y, bool down = false, bool shift = false) {
        handled = false;
        return hitTestSubplot(block(), id, 0, shift, down, &handled, &ev(), x, y, 20);
    }

    testing::TestHost host;
    int32_t id = -1;
    bool handled = false;
};

const PlotStyle kBlue = lineStyle('_', 0, 0xFF0000FFu);

TEST_F(HitTest, PointsShapesAndRegions) {
    plotAxes();
    struct Case {
        const char* what;
        double x, y;
        int32_t id, nb, ix;
    };
    DisplayListBuilder b;
    b.subplot(0);
    // id -1: never hit, even under the pointer.
    b.words[b.plot(kBlue, {9}, {1}) + 1] = -1;
    // id 0, point (2, 2) at pixel (20, 80).
    b.words[b.plot(kBlue, {2}, {2}) + 1] = 0;
    // A line x = 3.5 (a shape) and a point 15 px from (60, 50): points win.
    b.words[b.styled(kRecordLine, kBlue, true, {1, 0, 3.5}) + 1] = 7;
    b.words[b.plot(kBlue, {5.2}, {5}) + 1] = 8;
    // Two points equally far from (90, 10): the first stays.
    const int64_t first = b.plot(kBlue, {8.5}, {9});
    b.words[first + 1] = 11;
    b.words[b.plot(kBlue, {9.5}, {9}) + 1] = 12;
    // An area: its base points (the last two) cannot be hit.
    b.words[b.styled(kRecordArea, kBlue, false, {4, 1, 2, 2, 1, 3, 3, 0, 0}) + 1] = 13;
    install(b);
    const Case cases[] = {
        {"id 0 is hit", 21, 79, 0, 0, 1},
        {"a point 15 px away beats a line 2 px away", 37, 50, 8, 0, 1},
        {"ties keep the first", 90, 10, 11, 0, 1},
        {"the curve point of an area", 20, 70, 13, 0, 2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(hit(c.x, c.y)) << c.what;
        EXPECT_EQ(ev().id, c.id) << c.what;
        EXPECT_EQ(ev().nb, c.nb) << c.what;
        EXPECT_EQ(ev().ix, c.ix) << c.what;
        EXPECT_NE(ev().availability & kHaveId, 0) << c.what;
    }
    ASSERT_TRUE(hit(10, 100));  // the area's base point (1, 0): only the line is near
    EXPECT_NE(ev().id, 13);
    ASSERT_TRUE(hit(90, 90));
    EXPECT_EQ(ev().id, -1) << "id -1 is never hit";
    EXPECT_NEAR(ev().x, 9, 1e-12);
    EXPECT_EQ(ev().availability & (kHaveX | kHaveY | kHaveX1 | kHaveY1), kHaveX | kHaveY | kHaveX1 | kHaveY1);
}

TEST_F(HitTest, RegionsYieldOnlyToPointsAndRegions) {
    plotAxes();
    DisplayListBuilder b;
    b.subplot(0);
    // An active region over the whole plot, then a line through it, a bar
    // whose end lies near the pointer, a later region, then a point.
    b.record(kRecordActiveRegion, {4, 0, 10, 10, 0, 0, 0, 10, 10}, 1);
    b.words[b.styled(kRecordLine, kBlue, true, {1, 0, 5}) + 1] = 2;
    b.words[b.styled(kRecordBar, kBlue, true, {0, 1, 1, 5, 5}) + 1] = 3;
    install(b);
    ASSERT_TRUE(hit(50, 51));
    EXPECT_EQ(ev().id, 1) << "neither the line nor the bar end replace the region";
    DisplayListBuilder c = b;
    c.record(kRecordActiveRegion, {4, 0, 10, 10, 0, 0, 0, 10, 10}, 4);
    c.words[c.plot(kBlue, {5.5}, {5}) + 1] = 5;
    install(c);
    ASSERT_TRUE(hit(50, 51));
    EXPECT_EQ(ev().id, 5) << "a later point replaces the regions";
    ASSERT_TRUE(hit(10, 90));
    EXPECT_EQ(ev().id, 4) << "a later region replaces the earlier one";
}

TEST_F(HitTest, BarsAndLegend) {
    plotAxes();
    axes().optionFlags |= kOptionLegend;
    DisplayListBuilder b;
    b.subplot(0);
    // Interval bars at x = 3 and 6 (width 1): upper ends 8 and 9, lower ends 2 and 1.
    b.words[b.styled(kRecordBar, kBlue, true, {2, 1, 2, 3, 6, 8, 9, 2, 1}) + 1] = 3;
    b.words[b.plot(kBlue, {8}, {8}) + 1] = 9;
    // The legend box centred at (80, 20), 15 x 10 half sizes, over the point.
    b.record(kRecordLegend, {1, 0, 80, 20, 15, 10});
    install(b);
    ASSERT_TRUE(hit(31, 78));  // near the lower end 2 of the first bar
    EXPECT_EQ(ev().id, 3);
    EXPECT_EQ(ev().ix, 1);
    EXPECT_EQ(ev().nb, 0);
    EXPECT_EQ(ev().y0, 2);
    ASSERT_TRUE(hit(61, 12));  // the upper end 9 of the second bar
    EXPECT_EQ(ev().nb, 1);
    EXPECT_EQ(ev().ix, 2);
    ASSERT_TRUE(hit(80, 20, false, true));
    EXPECT_NE(ev().availability & kLegendHit, 0) << "the legend ends the walk";
    EXPECT_EQ(ev().id, 9) << "the point met first stays in the record";
    EXPECT_EQ(ev().x0, 65);
    EXPECT_EQ(ev().y0, 10);
    EXPECT_EQ(ev().availability & kHaveModifier, 0) << "no Shift bit after a legend hit";
    axes().optionFlags &= ~kOptionLegend;
    ASSERT_TRUE(hit(80, 20));
    EXPECT_EQ(ev().availability & kLegendHit, 0);
}

TEST_F(HitTest, ControlsBeforeAndAfterThePaint) {
    panelAxes();
    DisplayListBuilder b;
    b.subplot(0);
    const int64_t slider = test::sliderRecord(b, false, 1, 1, 0, 10, -1, {5}, {1}, "S");
    const int64_t boxes = test::buttonRecord(b, kRecordCheckBox, 2, 1, 1, {}, "Row\tx\ty");
    test::buttonRecord(b, kRecordButton, 5, 1, 0, {}, "B\ta\tb\tc");  // four columns, 80 px apart
    const int64_t field = test::fieldRecord(b, kRecordNumberField, 4, 1, 0, "F", "12");
    install(b);
    EXPECT_FALSE(hit(150, 150)) << "not laid out before the first paint";
    paint();
    double* l = list();
    // The slider's value 5 at the middle of its track.
    const double* e = l + slider + kSliderExtentFrom;
    const double mid = (e[0] + e[1]) / 2;
    ASSERT_TRUE(hit(mid + 3, e[2], true));
    EXPECT_EQ(ev().id, 1);
    EXPECT_EQ(ev().ix, 1);
    EXPECT_EQ(ev().x0, 5);
    EXPECT_NEAR(ev().x, 5, 1e-12);
    EXPECT_EQ(axes().dragSliderId, 1);
    // Dragging past the track's end gives exactly the maximum.
    bool left = false;
    computeEventPosition(&left, block(), id, 0, false, &ev(), e[1] + 500, e[2]);
    EXPECT_EQ(ev().x1, 10);
    computeEventPosition(&left, block(), id, 0, false, &ev(), e[0] - 500, e[2]);
    EXPECT_EQ(ev().x1, 0);
    // Check box "y" (item 2) pressed: state 1 with bit 2 flipped gives 3.
    const double rowY = (l[boxes + kButtonRowFrom] + l[boxes + kButtonRowTo]) / 2;
    inst()->idleState = 2;
    ASSERT_TRUE(hit(170, rowY, true));  // columns 80 px apart: item 2 from 160
    EXPECT_EQ(ev().id, 2);
    EXPECT_EQ(ev().x, 3);
    EXPECT_EQ(ev().x0, 1);
    EXPECT_TRUE(handled);
    EXPECT_EQ(inst()->idleState, 1);
    EXPECT_EQ(l[boxes + kButtonPressed], 2);
    // Moving off the item clears _id; back on it sets it again.
    computeEventPosition(&left, block(), id, 0, false, &ev(), 170, rowY + 300);
    EXPECT_EQ(ev().availability & kHaveId, 0);
    EXPECT_EQ(l[boxes + kButtonPressed], 0);
    computeEventPosition(&left, block(), id, 0, false, &ev(), 170, rowY);
    EXPECT_NE(ev().availability & kHaveId, 0);
    EXPECT_NE(ev().availability & kDeferDrag, 0);
    EXPECT_EQ(ev().x1, 3);
    // A press in the empty third column hits nothing.
    ASSERT_TRUE(hit(250, rowY, true));
    EXPECT_EQ(ev().id, -1);
    // The text field takes the focus with all its text selected.
    const double fx = (l[field + kFieldExtentXFrom] + l[field + kFieldExtentXTo]) / 2;
    const double fy = (l[field + kFieldExtentYFrom] + l[field + kFieldExtentYTo]) / 2;
    ASSERT_TRUE(hit(fx, fy, true));
    EXPECT_EQ(ev().id, 4);
    EXPECT_EQ(inst()->focusSubplot, 0);
    EXPECT_EQ(inst()->focusRecord, field);
    EXPECT_EQ(inst()->caretStart, 0);
    EXPECT_EQ(inst()->caretEnd, kFocusSelectAll);
}

// A button row with vertical controls is not drawn, so its empty extent
// words must not make every hit in the subplot fail.
TEST_F(HitTest, KindsNotDrawnInTheLayoutAreSkipped) {
    panelAxes();
    DisplayListBuilder b;
    b.subplot(0);
    test::vertControlsRecord(b, true);
    test::buttonRecord(b, kRecordButton, 2, 1, 0, {}, "B\tgo");
    test::fieldRecord(b, kRecordTextField, 4, 1, 0, "F", "ab");
    install(b);
    EXPECT_TRUE(hit(150, 150));
    EXPECT_EQ(ev().id, -1);
}

TEST_F(HitTest, LogSliderAndPopupTracking) {
    AppEventState e{};
    // A logarithmic slider from 1 to 100 over pixels 0..100: 50 is 10.
    sliderAtPoint(true, &e, 1, 1, nullptr, 0, false, 50, 0, 0, 100, 0, 5, 1, 100);
    EXPECT_NEAR(e.x1, 10, 1e-12);
    // A zero-length track or a log range without a finite ratio: the minimum.
    sliderAtPoint(false, &e, 1, 1, nullptr, 0, false, 50, 0, 30, 30, 0, 5, 2, 4);
    EXPECT_EQ(e.x1, 2);
    sliderAtPoint(true, &e, 1, 1, nullptr, 0, false, 50, 0, 0, 100, 0, 5, 0, 4);
    EXPECT_EQ(e.x1, 0);
    // A pop-up list of 4 from 100 to 180: above 1, below 4, inside by rows.
    const double ys[][2] = {{50, 1}, {500, 4}, {125, 2}, {100, 1}};
    for (const auto& c : ys) {
        trackPopupItem(4, c[0], 100, 180, &e);
        EXPECT_EQ(e.x1, c[1]) << c[0];
    }
    e.x0 = 3;
    trackPopupItem(4, 150, 100, 100, &e);
    EXPECT_EQ(e.x1, 3);
}

TEST_F(HitTest, DraggingBeyondThePlotGivesTheEdge) {
    plotAxes();
    DisplayListBuilder b;
    b.subplot(0);
    install(b);
    bool left = false;
    computeEventPosition(&left, block(), id, 0, false, &ev(), 150, 50);
    EXPECT_TRUE(left);
    EXPECT_EQ(ev().x1, 10);
    EXPECT_EQ(ev().y1, 5);
    computeEventPosition(&left, block(), id, 0, false, &ev(), 30, 50);
    EXPECT_FALSE(left);
    EXPECT_EQ(ev().x1, 3);
}

TEST(HitTestItems, ItemAtPosition) {
    const double one[] = {50};
    const double several[] = {40, 100};
    struct Case {
        int32_t count;
        double start, end, position;
        int32_t widthCount;
        const double* widths;
        int32_t item;
    };
    const Case cases[] = {
        {3, 0, 300, -1, 0, nullptr, -1}, {3, 0, 300, 150, 0, nullptr, 1}, {3, 0, 200, 170, 0, nullptr, 2},
        {3, 0, 200, 250, 0, nullptr, -1}, {3, 0, 300, 120, 1, one, 2},    {4, 0, 300, 130, 2, several, 2},
        {4, 0, 300, 170, 2, several, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemAtPosition(c.count, c.start, c.end, c.position, c.widthCount, c.widths), c.item) << c.position;
}


// An orthographic camera looking down z: pixel (50 + 10 u, 50 - 10 v) is
// the ray through data (u, v) along -z.
AxesState topView() {
    AxesState a;
    initAxesState(&a);
    a.is3D = 1;
    a.orthographic = 1;
    a.transformValid = 0;
    for (double& m : a.viewMatrix) m = 0;
    a.viewMatrix[0] = a.viewMatrix[5] = a.viewMatrix[10] = a.viewMatrix[15] = 1;
    a.aspect[0] = a.aspect[1] = a.aspect[2] = 1;
    a.xOffset = 50, a.xScale = 10, a.yOffset = 50, a.yScale = -10;
    return a;
}

TEST(Sensors, PlaneAndSphere) {
    const AxesState a = topView();
    AppEventState e{};
    e.x0 = 0, e.y0 = 0, e.z0 = 5;
    const double u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    pickPlaneSensor(&a, &e, u, v, 60, 40);
    EXPECT_NEAR(e.x1, 1, 1e-12);
    EXPECT_NEAR(e.y1, 1, 1e-12);
    EXPECT_NEAR(e.z1, 5, 1e-12);
    EXPECT_NEAR(e.q1, 1, 1e-12);
    EXPECT_EQ(e.availability & (kHaveQ | kHaveQPair | kHaveZ1), kHaveQ | kHaveQPair | kHaveZ1);
    // A sphere of radius 2 about the origin: the front point under (1, 1).
    const double c[3] = {0, 0, 0};
    e.x0 = 0, e.y0 = 0, e.z0 = 2;
    pickSphereSensor(&a, &e, c, 60, 40);
    EXPECT_NEAR(e.z1, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(e.q1, M_PI / 4, 1e-12);
    EXPECT_NEAR(e.q2, M_PI / 4, 1e-12);
    // Outside the outline: the nearest point of the sphere.
    pickSphereSensor(&a, &e, c, 80, 50);
    EXPECT_NEAR(e.x1, 2, 1e-12);
    EXPECT_NEAR(e.y1, 0, 1e-12);
    EXPECT_NEAR(e.z1, 0, 1e-12);
}

// A sensor whose drag mask has only bit 1 follows the pointer only with Shift.
TEST_F(HitTest, SensorDragMask) {
    axes() = topView();
    DisplayListBuilder b;
    b.subplot(0);
    b.record(kRecordSensor, {'p', 2, 1, 0, 0, 0, 1, 0}, 5);
    install(b);
    ev().id = 5;
    ev().x0 = ev().y0 = ev().z0 = 0;
    ev().x1 = -7;
    computeEventPosition(nullptr, block(), id, 0, false, &ev(), 60, 40);
    EXPECT_EQ(ev().x1, -7);
    computeEventPosition(nullptr, block(), id, 0, true, &ev(), 60, 40);
    EXPECT_NEAR(ev().x1, 1, 1e-12);
    EXPECT_NE(ev().availability & kHaveModifier, 0);
}


// H(s) = 1 / (s + 1): its magnitude curve is hit at the pointer's
// abscissa; the root-locus gain ratio follows G = den / num.
TEST_F(HitTest, SystemResponsesAndTheRootLocusGain) {
    plotAxes();
    DisplayListBuilder b;
    b.subplot(0);
    b.record(21, {0, 1, 1, 1, 1}, 4, 1);
    install(b);
    ASSERT_TRUE(hit(10, 92));  // omega 1, |H| = 0.7071 at pixel 92.93
    EXPECT_EQ(ev().id, 4);
    EXPECT_EQ(ev().nb, 1);
    EXPECT_EQ(ev().x0, 1);
    EXPECT_NEAR(ev().y0, std::sqrt(0.5), 1e-12);
    ASSERT_TRUE(hit(10, 60));
    EXPECT_EQ(ev().id, -1) << "32 pixels off the curve";
    // G(s) = s^2 + 2 s: Re G(-1 + j) = -2, Re G(-1 + 2j) = -5.
    DisplayListBuilder l;
    l.subplot(0);
    l.record(47, {0, 2, 1, 1, 2, 0}, 6, 1);
    install(l);
    axes().transformValid = 0;
    ev().id = 6;
    ev().x0 = -1, ev().y0 = 1, ev().x1 = -1, ev().y1 = 2;
    computeEventPosition(nullptr, block(), id, 0, false, &ev(), 0, 0);
    EXPECT_NEAR(ev().q1, 2.5, 1e-12);
    EXPECT_NE(ev().availability & kHaveQ, 0);
}

}  // namespace
}  // namespace kvx
