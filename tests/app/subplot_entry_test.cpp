// The paint entry of figures: subplots drawn from the committed display list
// or, during a draw handler, from the list being recorded; zoom feedback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/display_list_heap.h"
#include "app/model/instances.h"
#include "app/runtime/core_bindings.h"
#include "app/runtime/redraw.h"
#include "app/test_host.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/subplot_entry.h"
#include "graphics/render/trace_driver.h"

namespace kvx {
namespace {

// Fixture with one instance whose single subplot has hand-set axes, drawn through a TraceDriver
// that records each drawing call as a line of text, so tests can compare the calls as strings.
class SubplotEntry : public ::testing::Test {
protected:
    void SetUp() override {
        bindKvxCoreFunctions();
        // A 4 MiB block; the instance and its display-list heap are created inside it.
        ASSERT_EQ(host.create(int64_t{4} << 20), kOk);
        ASSERT_EQ(createInstance(block(), &id), kOk);
        // Every paint in these tests goes to this driver, whose lines() and text() expose what was
        // drawn.
        host.hooks.drawingDriver = &driver;
        setSubplotLayout(id, block(), 1, 1);
        AxesState& a = inst()->subplots[0].axes;
        setAxesPixelRect(&a, 0, 100, 0, 100);
        a.optionFlags = 0;
        // The transform fields are set by hand and marked valid with margins current, so the
        // expected pixels depend only on these numbers: with xScale 10, a data x of 1 lands at
        // pixel 10, and with yOffset 100 and yScale -10, a data y of 3 lands at 100 - 30 = 70.
        a.transformValid = 1;
        a.marginsStale = 0;
        a.plotLeft = 0, a.plotRight = 100, a.plotTop = 0, a.plotBottom = 100;
        a.xOffset = 0, a.xScale = 10, a.yOffset = 100, a.yScale = -10;
    }
    AppBlockHeader* block() { return host.block(); }
    // The record is looked up on each call rather than kept, because the host's grow hook moves
    // the block to new memory.
    InstanceRecord* inst() { return findInstanceRecord(id, block()); }

    // A committed list: one section with a two-point line.
    void commitList() {
        // The record is copied word for word into the heap, so its length, 22 words, is also the
        // first position past its end.
        std::vector<double> words = {82, -1, -1, 1, 0, 1, -1, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 3, 4};
        PlotStyle style{};
        style.lineStyle = '_';
        style.colour = kColourBlack;
        packStyleIntoRecord(style, words.data(), 5, false);
        DisplayListHeap* heap = displayListHeapOf(block());
        double* data = nullptr;
        int32_t cells = 0, total = 0;
        // Takes the largest free block of the display-list heap; its cell count must hold the
        // whole record, or the copy below would run past it.
        findLargestFreeDisplayBlock(heap, &data, &cells, true, &total);
        ASSERT_GE(cells, static_cast<int32_t>(words.size()));
        std::copy(words.begin(), words.end(), data);
        // Only after the commit does the record become the instance's list that paint reads.
        ASSERT_EQ(commitDisplayList(data, heap, id, static_cast<int32_t>(words.size())), kOk);
    }

    testing::TestHost host;
    TraceDriver driver;
    int32_t id = 0;
};

TEST_F(SubplotEntry, PaintDrawsTheCommittedList) {
    commitList();
    ASSERT_EQ(paintInstance(block(), id, false), kOk);
    bool line = false;
    // rfind with position 0 is a starts-with test, so the trace line may carry more text after the
    // two points.
    for (const auto& l : driver.lines()) line |= l.rfind("polyline n=2 (10.00,70.00) (20.00,60.00)", 0) == 0;
    EXPECT_TRUE(line) << driver.text();
}

TEST_F(SubplotEntry, RejectsPositionsThatAreNoSelector) {
    commitList();
    // None of these starts a selector in the committed record: -1 is below it, 1 and 5 fall inside
    // the first section, 22 is its length and 1000 is far past it.
    for (int32_t start : {-1, 1, 5, 22, 1000}) {
        int32_t position = start;
        EXPECT_FALSE(drawSubplotFromList(block(), id, position, &driver, applicationRenderServices())) << start;
        // A rejected call leaves the caller's position as it was.
        EXPECT_EQ(position, start);
    }
    int32_t position = 0;
    // A null driver and an unknown instance id are refused as well, even at position 0.
    EXPECT_FALSE(drawSubplotFromList(block(), id, position, nullptr, applicationRenderServices()));
    EXPECT_FALSE(drawSubplotFromList(block(), id + 99, position, &driver, applicationRenderServices()));
}

TEST_F(SubplotEntry, XOnlyZoomDrawsABandOfThePlotHeight) {
    commitList();
    AppEventState& e = block()->event;
    // A drag in subplot 0, from pixel x 10 to 30, with selection marks on and no peer subplots.
    e.selectionMarks = 1;
    e.eventSubplot = 0;
    e.peerMask = 0;
    e.zoomXOnly = 1;
    e.dragAnchor[0] = 10, e.dragAnchor[1] = 0;
    e.dragCurrent[0] = 30, e.dragCurrent[1] = 0;
    int32_t position = 0;
    EXPECT_FALSE(drawSubplotFromList(block(), id, position, &driver, applicationRenderServices()));
    // The zoom frame is the last call; in x-only mode its height is the full plot, rows 0 to 100,
    // whatever the drag's y values.
    EXPECT_EQ(driver.lines().back(), "frameRect (10.00,0.00) (30.00,100.00)");
    // A rectangle zoom whose corners lie on pixel row 0 stays a rectangle.
    e.zoomXOnly = 0;
    position = 0;
    drawSubplotFromList(block(), id, position, &driver, applicationRenderServices());
    // Both corners lie on row 0, so the frame has zero height; it is still drawn as given and not
    // widened into a band.
    EXPECT_EQ(driver.lines().back(), "frameRect (10.00,0.00) (30.00,0.00)");
    e.dragAnchor[1] = 20, e.dragCurrent[1] = 40;
    position = 0;
    drawSubplotFromList(block(), id, position, &driver, applicationRenderServices());
    EXPECT_EQ(driver.lines().back(), "frameRect (10.00,20.00) (30.00,40.00)");
}

}  // namespace
}  // namespace kvx
