// The subplot model: grid changes, springs, figure choice, removal and
// reordering in free layout, handler resolution and synchronisation groups.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/instances.h"
#include "app/model/variable_store.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/subplot_model.h"
#include "tests/app/record_builder.h"
#include "tests/app/test_host.h"

namespace kvx {
namespace {

using testing::Descriptor;
using testing::RecordBuilder;
using testing::TestHost;

// Creates one instance in a 1 MiB block with a reset variable set and a 600 x 400 figure area. The
// area is passed as left, right, top, bottom, and rect() returns a slot's outer rectangle in that
// same order.
class SubplotModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host.create(1 << 20), 0);
        ASSERT_EQ(createInstance(block(), &id), 0);
        ASSERT_EQ(resetVariableSet(id, variableStoreOf(block())), 0);
        resizeFigureArea(id, block(), 0, 600, 0, 400);
    }
    AppBlockHeader* block() { return host.block(); }
    // Looks the record up again on each call rather than holding a pointer.
    InstanceRecord* inst() { return findInstanceRecord(id, block()); }
    // Marks each slot by its figure word, so moves can be followed.
    void markSlots() {
        // Writes 100 plus the slot index into each of the kMaxSubplots slots, so after a grid
        // change each figure word shows which slot it came from.
        for (int32_t i = 0; i < kMaxSubplots; ++i) inst()->subplots[i].figure = 100 + i;
    }
    std::vector<int32_t> figures(int32_t n) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < n; ++i) out.push_back(inst()->subplots[i].figure);
        return out;
    }
    std::vector<double> rect(int32_t i) {
        double l = 0, r = 0, t = 0, b = 0;
        getAxesOuterRect(&inst()->subplots[i].axes, &l, &r, &t, &b);
        return {l, r, t, b};
    }

    TestHost host;
    int32_t id = -1;
};

TEST_F(SubplotModelTest, GridsShrinkUntilTheyHoldAtMost25) {
    struct Case {
        int32_t rows, columns, expectRows, expectColumns;
    };
    // Each grid is cut to at most 25 cells: 6x5 becomes 5x5, 2x26 becomes 2x12 and 26x1 becomes
    // 25x1. Zero or negative sizes become 1x1.
    const Case cases[] = {{6, 5, 5, 5}, {2, 26, 2, 12}, {5, 5, 5, 5}, {26, 1, 25, 1}, {0, -3, 1, 1}, {3, 3, 3, 3}};
    for (const Case& c : cases) {
        setSubplotLayout(id, block(), c.rows, c.columns);
        int32_t rows = 0, columns = 0;
        getSubplotGrid(id, block(), &rows, &columns);
        EXPECT_EQ(rows, c.expectRows) << c.rows << "x" << c.columns;
        EXPECT_EQ(columns, c.expectColumns) << c.rows << "x" << c.columns;
    }
    setSubplotLayout(id, block(), 2, 3);
    // Slots are numbered row by row. In a 2x3 grid over 600 x 400, slot 4 is row 1, column 1, so
    // it spans 200..400 across and 200..400 down.
    EXPECT_EQ(rect(4), (std::vector<double>{200, 400, 200, 400}));
    // A layout change asks for a redraw or a view refresh.
    EXPECT_NE(inst()->flags & (kInstanceRedraw | kInstanceViewRefresh), 0);
}

TEST_F(SubplotModelTest, CellsKeepTheirPlaceOrTheSelectionMovesToTheFront) {
    setSubplotLayout(id, block(), 2, 2);
    markSlots();
    setSubplotLayout(id, block(), 2, 3);
    // (0,0) (0,1) (1,0) (1,1) keep their cells; (0,2) and (1,2) are initialised
    // (keeping the figure word of the slot they were made in).
    EXPECT_EQ(inst()->subplots[0].figure, 100);
    EXPECT_EQ(inst()->subplots[1].figure, 101);
    EXPECT_EQ(inst()->subplots[3].figure, 102);
    EXPECT_EQ(inst()->subplots[4].figure, 103);

    // Slot 5 of the 2x3 grid has no place in 2x2, so when it is selected its content moves to slot
    // 0 and the selection is cleared.
    markSlots();
    inst()->selectedMask = 1 << 5;
    setSubplotLayout(id, block(), 2, 2);
    EXPECT_EQ(inst()->subplots[0].figure, 105);
    EXPECT_EQ(inst()->selectedMask, 0);
}

TEST_F(SubplotModelTest, SpringsAlongOneAxis) {
    struct Case {
        const char* name;
        double springs[3];
        double nearEdge, farEdge;  // in an area 0..100 that becomes 0..200
        double expectNear, expectFar;
    };
    // Each span lies in an area 0..100 that grows to 0..200. In the third row the near edge goes
    // from 10 to 110 and the far edge from 50 to 150. The near margin takes the whole growth of
    // 100, while the width of 40 and the far margin of 50 stay.
    const Case cases[] = {
        {"fixed near edge and width", {1, 1, 0}, 10, 50, 10, 50},
        {"proportional", {0.5, 0.5, 0.5}, 10, 50, 20, 100},
        {"rigid far margin moves both edges", {0, 0.5, 0.5}, 10, 50, 110, 150},
        {"zero compliances keep the rectangle", {0.5, 1, 0.5}, 0, 100, 0, 100},
        {"stretching width", {1, 0, 1}, 10, 50, 10, 150},
    };
    for (const Case& c : cases) {
        double nearEdge = c.nearEdge, farEdge = c.farEdge;
        // The arguments are the old area's ends, the new area's ends, the three springs, and the
        // two edges, which are updated in place.
        moveEdgesBySprings(0, 100, 0, 200, c.springs, &nearEdge, &farEdge);
        EXPECT_DOUBLE_EQ(nearEdge, c.expectNear) << c.name;
        EXPECT_DOUBLE_EQ(farEdge, c.expectFar) << c.name;
    }
    // Coordinates growing the other way (a y axis pointing up).
    double nearEdge = -10, farEdge = -50;
    const double proportional[3] = {0.5, 0.5, 0.5};
    // With proportional springs, -10 and -50 in 0..-100 double to -20 and -100, mirroring the
    // second row.
    moveEdgesBySprings(0, -100, 0, -200, proportional, &nearEdge, &farEdge);
    EXPECT_DOUBLE_EQ(nearEdge, -20);
    EXPECT_DOUBLE_EQ(farEdge, -100);
}

TEST_F(SubplotModelTest, FreeLayoutFollowsAResizeByItsSprings) {
    setSubplotLayout(id, block(), 1, 2);
    makeFreeLayout(block(), id, true);
    bool fixed = false, relative = false;
    // makeFreeLayout(true) reports a fixed, non-relative free layout.
    EXPECT_TRUE(getFreeLayoutState(id, block(), &fixed, &relative));
    EXPECT_TRUE(fixed);
    EXPECT_FALSE(relative);
    resizeFigureArea(id, block(), 0, 1200, 0, 800);
    // A fixed layout keeps pixel positions, so slot 1 stays at 300..600 by 0..400 when the area
    // doubles to 1200 x 800.
    EXPECT_EQ(rect(1), (std::vector<double>{300, 600, 0, 400}));

    makeFreeLayout(block(), id, false);
    resizeFigureArea(id, block(), 0, 600, 0, 400);
    // Unfixed, the rectangle scales with the area: halving to 600 x 400 turns 300..600 into
    // 150..300 and 400 into 200, and a resize is left pending.
    EXPECT_EQ(rect(1), (std::vector<double>{150, 300, 0, 200}));
    EXPECT_NE(inst()->flags & kInstanceResizePending, 0);
}

class FigureChoiceTest : public SubplotModelTest {
protected:
    // Builds one section with figure "Wave", followed by a draw handler, a mouse-down for object
    // 3, a mouse-over for object 4 and a mouse-down for any object (-1). Figure "Plain" follows
    // with no handlers. Each expected position is kept relative to the section start.
    void SetUp() override {
        SubplotModelTest::SetUp();
        const int32_t start = rb.section(id, 0, "demo.hx");
        figure = rb.text(kRecFigure, "Wave") - start;
        draw = rb.handler(kRecDraw, Descriptor{}) + 2 - start;
        down = rb.mouse(kRecMouseDown, 3, Descriptor{}) + 3 - start;
        over = rb.mouse(kRecMouseOver, 4, Descriptor{}) + 3 - start;
        anyDown = rb.mouse(kRecMouseDown, -1, Descriptor{}) + 3 - start;
        plain = rb.text(kRecFigure, "Plain") - start;
        ASSERT_TRUE(host.setRecordStream(rb.words));
    }
    RecordBuilder rb;
    int32_t figure = 0, draw = 0, down = 0, over = 0, anyDown = 0, plain = 0;
};

TEST_F(FigureChoiceTest, HandlersOfAFigureForAnObject) {
    int32_t positions[kSubplotHandlerCount];
    bool namesObject = false;
    // For object 3 both mouse-down handlers qualify and the later one wins; the mouse-over names
    // object 4, so none is found.
    ASSERT_EQ(resolveFigureHandlers(figure, block(), id, 3, positions, &namesObject), 0);
    EXPECT_EQ(positions[kHandlerDraw], draw);
    EXPECT_EQ(positions[kHandlerMouseDown], anyDown);  // the last one that qualifies
    EXPECT_EQ(positions[kHandlerMouseOver], kNoHandler);
    ASSERT_EQ(resolveFigureHandlers(figure, block(), id, 4, positions, &namesObject), 0);
    // For object 4 the mouse-over is found and namesObject is set.
    EXPECT_EQ(positions[kHandlerMouseOver], over);
    EXPECT_TRUE(namesObject);
    ASSERT_EQ(resolveFigureHandlers(plain, block(), id, 3, positions, nullptr), 0);
    EXPECT_EQ(positions[kHandlerDraw], kNoHandler);
    EXPECT_TRUE(figureHasMouseHandler(block(), figure, id));
    EXPECT_FALSE(figureHasMouseHandler(block(), plain, id));
    EXPECT_TRUE(isPlotChoiceEnabled(block(), id));
    EXPECT_EQ(resolveFigureHandlers(figure, block(), 99, 3, positions, nullptr), 10043);
}

TEST_F(FigureChoiceTest, AFigureChosenForThreeSelectedSubplotsNamesEach) {
    setSubplotLayout(id, block(), 1, 3);
    inst()->selectedMask = 0x7;
    // With all three slots of a 1x3 grid selected, one placement gives each slot the figure's
    // title, its draw handler and no synchronisation.
    ASSERT_EQ(placePlotInSelection(block(), id, figure), 0);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(inst()->subplots[i].axes.titleText, "Wave") << i;
        EXPECT_EQ(inst()->subplots[i].handlers[kHandlerDraw], draw);
        EXPECT_EQ(inst()->subplots[i].syncFlags, kSyncNone);
    }
    int32_t length = 0;
    inst()->selectedMask = 0x2;
    const char* name = getSubplotFigureName(id, block(), -1, -1, &length);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "Wave");
    // Row 0, column 2 lies in the grid; row 1 does not exist in 1x3, so -1 comes back.
    EXPECT_EQ(getSubplotFigureIndex(id, block(), 0, 2), figure);
    EXPECT_EQ(getSubplotFigureIndex(id, block(), 1, 0), -1);
    // A missing figure shows "???", no figure shows nothing.
    ASSERT_EQ(setSubplotFigure(block(), id, 0, 0, kUnknownFigure, false), 0);
    EXPECT_STREQ(inst()->subplots[0].axes.titleText, "???");
    ASSERT_EQ(setSubplotFigure(block(), id, 0, 1, kNoFigure, false), 0);
    EXPECT_STREQ(inst()->subplots[1].axes.titleText, "");
    EXPECT_EQ(inst()->subplots[1].handlers[kHandlerDraw], kNoHandler);
    // A plot removed by the user (figure -1 on the selection) shows nothing:
    // no handlers and no title, not the "???" of a missing name.
    inst()->selectedMask = 0x4;
    ASSERT_EQ(placePlotInSelection(block(), id, -1), 0);
    EXPECT_EQ(inst()->subplots[2].figure, -1);
    EXPECT_STREQ(inst()->subplots[2].axes.titleText, "");
    EXPECT_EQ(inst()->subplots[2].handlers[kHandlerDraw], kNoHandler);
}

TEST_F(FigureChoiceTest, FreeLayoutAddsRemovesAndReorders) {
    makeFreeLayout(block(), id, true);
    ASSERT_EQ(placePlotInSelection(block(), id, figure), 0);  // a second subplot
    // In a free layout, rows counts the subplots.
    EXPECT_EQ(inst()->rows, 2);
    // The new subplot becomes the selection and sits 8 units right of and below the first.
    EXPECT_EQ(inst()->selectedMask, 0x2);
    EXPECT_EQ(rect(1)[0], rect(0)[0] + 8);
    EXPECT_EQ(rect(1)[2], rect(0)[2] + 8);
    inst()->selectedMask = 0;
    ASSERT_EQ(placePlotInSelection(block(), id, plain), 0);  // a third
    EXPECT_EQ(inst()->rows, 3);

    int32_t current = 0;
    inst()->selectedMask = 0x1;
    // The selected slot 0 goes to the front slot 2, and the selection and current follow it there.
    // Slot 2 now holds that subplot, which has no figure.
    bringSelectedSubplotsToFront(id, block(), &current);
    EXPECT_EQ(inst()->selectedMask, 0x4);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(inst()->subplots[2].figure, kNoFigure);

    inst()->selectedMask = 0x7;
    // Removing every subplot still leaves one subplot, with no figure and an empty selection.
    removeSelectedSubplots(block(), id);
    EXPECT_EQ(inst()->rows, 1);
    EXPECT_EQ(inst()->subplots[0].figure, kNoFigure);
    EXPECT_EQ(inst()->selectedMask, 0);
}

TEST_F(SubplotModelTest, SyncGroupsAndDesignSize) {
    setSubplotLayout(id, block(), 2, 2);
    EXPECT_EQ(nextFreeSyncGroup(id, block()), 1);  // every slot has flags 1, group 0
    setSubplotSync(id, block(), 1, 4, kSyncX);
    setSubplotSync(id, block(), 2, 9, 0);
    setSubplotSync(id, block(), 7, 20, kSyncX);  // outside the grid
    EXPECT_EQ(inst()->subplots[2].syncGroup, 0);
    // Slot 1's group 4 counts, so 5 is next. Slot 2 with flags 0 keeps group 0, and slot 7 lies
    // outside the 2x2 grid, so neither 9 nor 20 counts.
    EXPECT_EQ(nextFreeSyncGroup(id, block()), 5);
    double w = 0, h = 0;
    // With no design size set, the call returns false and w holds 1.
    EXPECT_FALSE(getInstanceWindowSize(id, block(), &w, &h));
    EXPECT_EQ(w, 1);
    // Positions given for a 300 x 200 figure follow their springs to 600 x 400.
    setSubplotLayout(id, block(), 1, 2);
    makeFreeLayout(block(), id, false);
    EXPECT_EQ(rect(1), (std::vector<double>{300, 600, 0, 400}));
    setFigureDesignSize(block(), id, 300, 200);
    // After the design size is set to 300 x 200, positions are read for that size and doubled to
    // fit 600 x 400: 300..600 becomes 600..1200 and 400 becomes 800.
    EXPECT_EQ(rect(1), (std::vector<double>{600, 1200, 0, 800}));
    EXPECT_TRUE(getInstanceWindowSize(id, block(), &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
}

// A synchronised pair copies the locked visible range along the axes its
// flags name; the other axis and an unsynchronised pair stay.
TEST_F(SubplotModelTest, SyncPairCopiesTheRange) {
    setSubplotLayout(id, block(), 1, 3);
    // Each slot starts locked at 0..10 on both axes, then slot 0 is relocked to 2..3 by 4..5.
    for (int32_t i = 0; i < 3; ++i) lockAxesLimits2D(&inst()->subplots[i].axes, 0, 10, 0, 10);
    lockAxesLimits2D(&inst()->subplots[0].axes, 2, 3, 4, 5);
    // kSyncX copies only slot 0's x range into slot 1; kSyncNone copies nothing into slot 2.
    syncSubplotPair(id, block(), 0, 1, kSyncX);
    syncSubplotPair(id, block(), 0, 2, kSyncNone);
    const AxesState& b = inst()->subplots[1].axes;
    EXPECT_NEAR(b.xMin, 2, 1e-9);
    EXPECT_NEAR(b.xMax, 3, 1e-9);
    EXPECT_EQ(b.yMin, 0);
    EXPECT_EQ(b.xLimitMode, kLimitLocked);
    EXPECT_EQ(inst()->subplots[2].axes.xMin, 0);
    // kSyncXY then brings slot 0's y range into slot 2 as well.
    syncSubplotPair(id, block(), 0, 2, kSyncXY);
    EXPECT_NEAR(inst()->subplots[2].axes.yMax, 5, 1e-9);
}

}  // namespace
}  // namespace kvx
