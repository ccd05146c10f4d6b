// Instance life, figure-state variables, redraw passes, idle timing and
// painting of frames, on blocks made with the test host and hand-written
// record streams (applications without compiled handler calls).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/variable_store.h"
#include "app/record_builder.h"
#include "app/runtime/core_bindings.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/redraw.h"
#include "app/test_host.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/axes_zoom.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/subplot_entry.h"
#include "graphics/render/trace_driver.h"

namespace kvx {
namespace {

using testing::RecordBuilder;

// Each test gets its own host block of int64_t{4} << 20 bytes (4 MiB), one instance with a single
// variable level, and a record stream whose only section, number 0 named "app", belongs to that
// instance and holds a title text. The accessors below reach the block, the instance record and
// the engine through the host.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        bindKvxCoreFunctions();
        // The 4 is widened to 64 bits before the shift, so the size is computed as int64_t.
        ASSERT_EQ(host.create(int64_t{4} << 20), kOk);
        ASSERT_EQ(createInstance(block(), &id), kOk);
        ASSERT_EQ(resetVariableSet(id, variableStoreOf(block())), kOk);  // one level, as init leaves it
        RecordBuilder stream;
        stream.section(id, 0, "app");
        stream.text(kRecTitle, "An application");
        ASSERT_TRUE(host.setRecordStream(stream.words));
    }
    AppBlockHeader* block() { return host.block(); }
    // The record is looked up on every call rather than cached; the tests likewise fetch axes
    // pointers again after a restore.
    InstanceRecord* inst() { return findInstanceRecord(id, block()); }
    EngineContext* ctx() { return host.engine(); }

    // The variable's value at the current level as doubles, with its shape.
    std::vector<double> valueOf(int32_t varId, int32_t* rows = nullptr, int32_t* cols = nullptr) {
        std::vector<double> out;
        // The value is pushed from level 0; on failure the result is empty and the shape outputs
        // are left as the caller set them.
        if (pushVariableValue(varId, 0, block(), id) != kOk) return out;
        int32_t r = 0, c = 0;
        double* re = nullptr;
        double* im = nullptr;
        // Only the real part is copied, and the element count r * c is formed in 64 bits. If
        // getMatrix fails, the result stays empty but rows and cols are still written, as 0.
        if (getMatrix(ctx(), 0, &r, &c, &re, &im) == kOk) out.assign(re, re + int64_t{r} * c);
        if (rows) *rows = r;
        if (cols) *cols = c;
        // The pushed value is dropped whether or not it was read, so the stack is left as it was
        // found.
        dropValues(ctx(), 0, 1);
        return out;
    }
    // The values are copied into a fresh real rows x cols matrix, so the vector must not be longer
    // than rows * cols. A failed ASSERT returns only from this helper, not from the test.
    void store(int32_t varId, int32_t rows, int32_t cols, const std::vector<double>& values) {
        double* re = nullptr;
        ASSERT_EQ(pushMatrix(ctx(), rows, cols, &re, nullptr), kOk);
        std::copy(values.begin(), values.end(), re);
        // The matrix on top of the stack is stored into varId at level 0 and then dropped, leaving
        // the stack balanced.
        ASSERT_EQ(storeVariableFromStack(block(), id, 0, varId, 0), kOk);
        dropValues(ctx(), 0, 1);
    }

    testing::TestHost host;
    // This stays -1 until createInstance in SetUp assigns the instance number.
    int32_t id = -1;
};

TEST_F(Lifecycle, FigureStateOfAGrid) {
    setSubplotLayout(id, block(), 2, 2);
    saveFigureStateVariables(block(), id);
    int32_t rows = 0, cols = 0;
    const std::vector<double> pl = valueOf(kVarLayout, &rows, &cols);
    EXPECT_EQ(rows, 1);
    // The row is two header values (rows, then columns) followed by six values for each grid
    // subplot.
    EXPECT_EQ(cols, 26);  // 2 + 6 x 4
    ASSERT_EQ(pl.size(), 26u);
    EXPECT_EQ(pl[0], 2.0);
    EXPECT_EQ(pl[1], 2.0);
    valueOf(kVarSync, &rows, &cols);
    EXPECT_EQ(rows * cols, 0);  // [] without synchronised subplots
    valueOf(kVar3d, &rows, &cols);
    EXPECT_EQ(rows, 0);
    // In free layout each subplot also keeps its rectangle.
    useFreeLayout(id, block());
    // Free layout lists the four subplots of the 2 x 2 grid as one column of four.
    EXPECT_EQ(inst()->rows, 4);
    EXPECT_EQ(inst()->columns, 1);
    saveFigureStateVariables(block(), id);
    // In free layout each subplot takes ten values, so four subplots give 2 + 40 = 42.
    EXPECT_EQ(valueOf(kVarLayout).size(), 2u + 10 * 4);
}

TEST_F(Lifecycle, PackedSubplotWord) {
    AxesState a;
    initAxesState(&a);
    a.transformValid = 1;
    a.titleText[0] = 'T';
    struct Case {
        uint32_t scale, options;
    };
    const Case cases[] = {{0x01, kDefaultAxesOptions}, {0x02 | 0x40, 0x84 | 0x20000}, {0x10, 0x2000000 | 0xc00000},
                          {0x200, 0}, {0x12, 0x1000000}};
    // These are the only scale and option bits expected to come back from a pack and unpack.
    constexpr uint32_t kScaleMask = 0x01 | 0x02 | 0x10 | 0x40 | 0x200;
    constexpr uint32_t kOptionMask = 0x4 | 0x80 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x1000000 |
                                     0x400000 | 0x800000 | 0x2000000;
    for (const Case& c : cases) {
        a.scaleFlags = c.scale;
        a.optionFlags = c.options;
        const uint32_t word = packSubplotWord(a, true);
        // With a valid transform, a title and true as the second argument, bit 0x20000 is set in
        // every packed word, even for options 0. Unpacking still returns only the case's own
        // option bits.
        EXPECT_EQ(word & 0x20000, 0x20000u);
        uint32_t scale = 0, options = 0;
        unpackSubplotWord(word, &scale, &options);
        // When scale bit 0x02 is present, bit 0x10 is expected to be lost. For example, case 0x12
        // unpacks as 0x02, while case 0x10 alone comes back as 0x10.
        const uint32_t expectedScale = (c.scale & 0x02) ? c.scale & kScaleMask & ~0x10u : c.scale & kScaleMask;
        EXPECT_EQ(scale, expectedScale) << std::hex << c.scale;
        EXPECT_EQ(options, c.options & kOptionMask) << std::hex << c.options;
    }
    // Without a scale the frame counts as off, without a title the label.
    a.transformValid = 0;
    a.titleText[0] = 0;
    a.optionFlags = kDefaultAxesOptions;
    // 0x18000 is bits 0x8000 and 0x10000 together; both must be set.
    EXPECT_EQ(packSubplotWord(a, false) & 0x18000, 0x18000u);
}

TEST_F(Lifecycle, RestoreLocksTheStoredRanges) {
    setSubplotLayout(id, block(), 1, 2);
    AxesState* a = &inst()->subplots[1].axes;
    setAxesPixelRect(a, 0, 400, 0, 300);
    // x is locked at 2 .. 4. The y pair given is 1, 0, and the test expects y to come back
    // unlocked.
    lockAxesLimits2D(a, 2, 4, 1, 0);
    // Mask 2 is bit 1, so subplot 1 alone is selected.
    inst()->selectedMask = 2;
    saveFigureStateVariables(block(), id);
    // Another layout and unlocked axes, then the stored state back.
    setSubplotLayout(id, block(), 2, 2);
    inst()->selectedMask = 0;
    restoreFigureStateVariables(block(), id);
    EXPECT_EQ(inst()->rows, 1);
    EXPECT_EQ(inst()->columns, 2);
    EXPECT_EQ(inst()->selectedMask, 2);
    // The pointer is fetched again after the restore rather than reused from before it.
    a = &inst()->subplots[1].axes;
    EXPECT_EQ(a->xLimitMode, kLimitLocked);
    double left = 0, right = 0;
    getVisibleXRange(a, &left, &right);
    EXPECT_NEAR(left, 2, 1e-9);
    EXPECT_NEAR(right, 4, 1e-9);
    EXPECT_NE(a->yLimitMode, kLimitLocked);
}

// The overview rectangle comes back with the layout, even over a locked
// one; a layout without overview columns hides it.
TEST_F(Lifecycle, RestoreBringsTheOverviewBack) {
    setSubplotLayout(id, block(), 1, 2);
    setAxesPixelRect(&inst()->subplots[0].axes, 0, 400, 0, 300);
    // The overview covers x 1 .. 2 and y 3 .. 4 and is shown.
    setScaleOverviewRect(&inst()->subplots[0].axes, 1, 2, 3, 4, true);
    saveFigureStateVariables(block(), id);
    EXPECT_EQ(valueOf(kVarLayout).size(), 2u + 10 * 2);
    AxesState* a = &inst()->subplots[0].axes;
    setScaleOverviewRect(a, 5, 6, 7, 8, true);
    a->overviewLimitMode = kLimitLocked;  // as after a drag
    restoreFigureStateVariables(block(), id);
    a = &inst()->subplots[0].axes;
    EXPECT_EQ(a->overviewShown, 1);
    EXPECT_EQ(a->overviewXMin, 1);
    EXPECT_EQ(a->overviewYMax, 4);
    EXPECT_EQ(inst()->freeLayout, 0);
    // Subplot 1 had no overview when saved, so it stays hidden.
    EXPECT_EQ(inst()->subplots[1].axes.overviewShown, 0);
    // Saved without any overview: restoring hides the one shown now.
    setScaleOverviewRect(a, 0, 0, 0, 0, true);
    saveFigureStateVariables(block(), id);
    setScaleOverviewRect(&inst()->subplots[0].axes, 5, 6, 7, 8, true);
    restoreFigureStateVariables(block(), id);
    EXPECT_EQ(inst()->subplots[0].axes.overviewShown, 0);
}

// Each case stores one bad variable and restores. The 2 x 2 grid and the exact zoom factor of
// subplot 0 must survive unchanged.
TEST_F(Lifecycle, MalformedStateChangesNothing) {
    setSubplotLayout(id, block(), 2, 2);
    // Subplot 0 is marked 3D before any case runs, so the kVar3d cases restore over a subplot that
    // already has a 3D state.
    inst()->subplots[0].axes.is3D = 1;
    const double zoom = inst()->subplots[0].axes.zoomFactor;
    struct Case {
        int32_t varId, rows, cols;
        std::vector<double> values;
    };
    std::vector<double> big(2 + 6 * 30, 0.0);
    big[0] = 5, big[1] = 6;  // 30 subplots
    // A header of zero rows by one column.
    std::vector<double> zeroRows(2 + 6, 0.0);
    zeroRows[0] = 0, zeroRows[1] = 1;
    // Seven values after the header, which is neither the grid's six per subplot nor the free
    // layout's ten.
    std::vector<double> width7(2 + 7, 0.0);
    width7[0] = 1, width7[1] = 1;
    // A NaN row count, which the restore must reject like the other bad headers.
    std::vector<double> nanGrid(2 + 6, 0.0);
    nanGrid[0] = std::nan(""), nanGrid[1] = 1;
    std::vector<double> badIndex(17, 1.0);
    badIndex[0] = 4;  // beyond the 2 x 2 grid
    const Case cases[] = {
        {kVarLayout, 1, static_cast<int32_t>(big.size()), big},
        {kVarLayout, 1, static_cast<int32_t>(zeroRows.size()), zeroRows},
        {kVarLayout, 1, static_cast<int32_t>(width7.size()), width7},
        {kVarLayout, 1, static_cast<int32_t>(nanGrid.size()), nanGrid},
        {kVar3d, 1, 17, badIndex},
        {kVar3d, 1, 16, std::vector<double>(16, 0.0)},
        {kVarSync, 1, 3, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        store(c.varId, c.rows, c.cols, c.values);
        restoreFigureStateVariables(block(), id);
        EXPECT_EQ(inst()->rows, 2);
        EXPECT_EQ(inst()->columns, 2);
        EXPECT_EQ(inst()->subplots[0].axes.zoomFactor, zoom);
        // Put the sound state back for the next case.
        saveFigureStateVariables(block(), id);
    }
}

TEST_F(Lifecycle, InitWithoutHandlers) {
    EXPECT_EQ(initInstance(host.holder(), id), kOk);
    EXPECT_EQ(inst()->initialised, 1);
    EXPECT_EQ(inst()->idleState, 0);  // no idle handler
    EXPECT_EQ(inst()->kind, kInstanceApplication);
    EXPECT_EQ(inst()->flags & kInstanceViewRefresh, kInstanceViewRefresh);
    // The redraw wrote one selector per subplot and saved the figure state.
    double* data = nullptr;
    int32_t cells = 0;
    ASSERT_EQ(findDisplayList(displayListHeapOf(block()), id, &data, &cells), kOk);
    // Each selector record prints as "82 -1 -1 1 | n", where n is the subplot index; a single
    // subplot gives one line.
    EXPECT_EQ(dumpDisplayList(data, cells), "82 -1 -1 1 | 0\n");
    // Initialisation also saved the layout variable: 2 + 6 * 1 = 8 values for the one subplot.
    EXPECT_EQ(valueOf(kVarLayout).size(), 8u);
    setSubplotLayout(id, block(), 1, 3);
    // The subplots are reset after the layout change, so the redraw writes three selectors,
    // numbered 0 to 2.
    resetAllSubplots(id, block());
    ASSERT_EQ(redrawInstance(host.holder(), id), kOk);
    ASSERT_EQ(findDisplayList(displayListHeapOf(block()), id, &data, &cells), kOk);
    EXPECT_EQ(dumpDisplayList(data, cells), "82 -1 -1 1 | 0\n82 -1 -1 1 | 1\n82 -1 -1 1 | 2\n");
    // Unknown instances.
    EXPECT_EQ(initInstance(host.holder(), 99), kHxNonexistentInstance);
    EXPECT_EQ(redrawInstance(host.holder(), 99), kHxNonexistentInstance);
    // Undo at the first level changes nothing and does not redraw.
    inst()->flags = 0;
    EXPECT_EQ(undoInstance(id, host.holder()), kOk);
    EXPECT_EQ(inst()->flags, 0);
    EXPECT_FALSE(canUndoInstance(block(), id));
}

TEST_F(Lifecycle, RedrawGrowsWhenNoSelectorFits) {
    ASSERT_EQ(initInstance(host.holder(), id), kOk);
    // Another owner's list takes all but a few cells of the heap.
    freeDisplayList(id, displayListHeapOf(block()));
    ASSERT_EQ(openDisplayList(true, 77, block()), kOk);
    // The foreign list, owned by 77, is left with only two free cells in the heap, too few for the
    // selector.
    block()->recording.used = block()->recording.capacity - 2;
    commitOpenDisplayList(block());
    // The grow count is taken before the redraw so that the request the redraw makes can be
    // detected.
    const int32_t grown = host.growCalls;
    ASSERT_EQ(redrawInstance(host.holder(), id), kOk);
    EXPECT_GT(host.growCalls, grown);
    double* data = nullptr;
    int32_t cells = 0;
    ASSERT_EQ(findDisplayList(displayListHeapOf(block()), id, &data, &cells), kOk);
    EXPECT_EQ(dumpDisplayList(data, cells), "82 -1 -1 1 | 0\n");
    // When growth is refused the pass ends without an error and without records.
    freeDisplayList(id, displayListHeapOf(block()));
    ASSERT_EQ(openDisplayList(true, 78, block()), kOk);
    block()->recording.used = block()->recording.capacity - 2;
    commitOpenDisplayList(block());
    // Capping maxBytes at the current size makes the host refuse any further growth.
    host.maxBytes = host.bytes();
    EXPECT_EQ(redrawInstance(host.holder(), id), kOk);
    // With growth refused, no list exists for the instance, so the lookup answers kHxUndefElement.
    EXPECT_EQ(findDisplayList(displayListHeapOf(block()), id, &data, &cells), kHxUndefElement);
}

TEST_F(Lifecycle, ScriptFigureRunsItsText) {
    int32_t script = -1;
    // A second instance is created for the script. Its stream below also repeats the app section
    // exactly as SetUp built it.
    ASSERT_EQ(createInstance(block(), &script), kOk);
    RecordBuilder stream;
    stream.section(id, 0, "app");
    stream.text(kRecTitle, "An application");
    stream.section(script, 0, "script");
    stream.text(kRecScript, "plot([1 2 3]); line([1 0], 2)");
    ASSERT_TRUE(host.setRecordStream(stream.words));
    ASSERT_EQ(initInstance(host.holder(), script), kOk);
    InstanceRecord* figure = findInstanceRecord(script, block());
    EXPECT_EQ(figure->kind, kInstanceScriptFigure);
    EXPECT_EQ(figure->firstRun, 0);
    EXPECT_NE(figure->flags & kInstanceRepaint, 0);
    double* data = nullptr;
    int32_t cells = 0;
    ASSERT_EQ(findDisplayList(displayListHeapOf(block()), script, &data, &cells), kOk);
    const std::string dump = dumpDisplayList(data, cells);
    // rfind with position 0 tests for a prefix: the dump must begin with the selector for subplot
    // 0, followed by a record of kind 1.
    EXPECT_EQ(dump.rfind("82 -1 -1 1 | 0\n1 -1 1 15 | S8{", 0), 0u) << dump;
    // The line call's record, of kind 5, follows the plot record's data, which ends in "3 1 2 3 1
    // 2 3".
    EXPECT_NE(dump.find("} 3 1 2 3 1 2 3\n5 -1 1 7 | S4{"), std::string::npos) << dump;
    // The automatic x range ends at the last plotted x, which is 3.
    EXPECT_EQ(figure->subplots[0].axes.xMax, 3.0);
    // A failing text leaves the figure as the text drew it, and the error.
    RecordBuilder failing;
    failing.section(script, 0, "script");
    // The second plot call gets a char argument, and the redraw reports kWrongType.
    failing.text(kRecScript, "plot([1 2]); plot('r')");
    ASSERT_TRUE(host.setRecordStream(failing.words));
    EXPECT_EQ(redrawInstance(host.holder(), script), kWrongType);
    // After the failure, the running mark on the figure is cleared and the run context points at
    // no instance (-1).
    EXPECT_EQ(findInstanceRecord(script, block())->scriptRunning, 0);
    EXPECT_EQ(block()->runContext.instanceId, -1);
}

TEST_F(Lifecycle, FlagProcessing) {
    // Nothing pending: nothing happens, an open list stays open.
    ASSERT_EQ(openDisplayList(true, 55, block()), kOk);
    EXPECT_EQ(processInstanceFlags(host.holder()), kOk);
    EXPECT_EQ(block()->recording.owner, 55);
    // Init pending: the open list is committed, the instance initialised
    // and drawn; the pending bits end clear.
    inst()->flags = kInstanceInitPending | kInstanceLoading;
    EXPECT_EQ(processInstanceFlags(host.holder()), kOk);
    EXPECT_EQ(block()->recording.owner, -1);
    EXPECT_EQ(inst()->initialised, 1);
    EXPECT_EQ(inst()->flags & (kInstanceInitPending | kInstanceLoading | kInstanceRedraw), 0);
    EXPECT_NE(inst()->flags & kInstanceRepaint, 0);
    // Resize pending turns into a redraw.
    inst()->flags = kInstanceResizePending;
    EXPECT_EQ(processInstanceFlags(host.holder()), kOk);
    EXPECT_EQ(inst()->flags & (kInstanceResizePending | kInstanceRedraw), 0);
    EXPECT_NE(inst()->flags & kInstanceRepaint, 0);
    // A language change ends with the texts to rebuild.
    inst()->flags = kInstanceLanguageChanged;
    EXPECT_EQ(processInstanceFlags(host.holder()), kOk);
    EXPECT_EQ(inst()->flags & kInstanceLanguageChanged, 0);
    EXPECT_NE(inst()->flags & kInstanceTextsChanged, 0);
}

TEST_F(Lifecycle, IdleDelays) {
    struct Case {
        int32_t mode;
        double used, value, expected;
    };
    // The last argument to nextIdleDelay is 0.01. Mode 1 gives 10 for a value of 30 and 0.01 for
    // -1. Mode 2 with value 0 gives 10, and the unknown mode 7 gives 0.1.
    const Case cases[] = {
        {0, 0.045, 0, 0.1}, {0, 0.180, 0, 0.2}, {1, 0, 30, 10}, {2, 0.020, 0.5, 0.04},
        {2, 0.020, 0, 10},  {1, 0, -1, 0.01},   {7, 0.5, 0, 0.1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(nextIdleDelay(c.mode, c.used, c.value, 0.01), c.expected, 1e-12) << c.mode << " " << c.used;
    // Without an idle handler the instance is never due.
    EXPECT_EQ(runIdleHandler(id, host.holder(), false), kIdleNotDue);
}

TEST_F(Lifecycle, PaintFramesThroughTheDriver) {
    TraceDriver driver;
    // The driver is installed in the host hooks and is removed again at the end of the test.
    host.hooks.drawingDriver = &driver;
    setSubplotLayout(id, block(), 1, 2);
    setAxesPixelRect(&inst()->subplots[0].axes, 0, 100, 0, 50);
    setAxesPixelRect(&inst()->subplots[1].axes, 100, 200, 0, 50);
    // Only subplot 1 is selected, so exactly one frame is expected after the data's polyline.
    inst()->selectedMask = 2;
    inst()->flags |= kInstanceRepaint;
    ASSERT_EQ(paintInstance(block(), id, true), kOk);
    ASSERT_EQ(driver.lines().size(), 2u);
    EXPECT_EQ(driver.lines()[0].rfind("polyline n=5", 0), 0u);
    EXPECT_EQ(driver.lines()[1].rfind("frameRect", 0), 0u);
    // Painting clears the repaint request it served.
    EXPECT_EQ(inst()->flags & kInstanceRepaint, 0);
    // In free layout the frame has a square on each corner.
    driver.clear();
    useFreeLayout(id, block());
    ASSERT_EQ(paintInstance(block(), id, false), kOk);
    EXPECT_EQ(driver.lines().size(), 5u);
    const std::string still = driver.lines()[0];
    // While the selection is moved in select mode, the frame follows the drag.
    block()->event.interactionState = 5;
    block()->event.outlineShown = 1;
    block()->event.outlineOffset[0] = 7;
    block()->event.outlineOffset[1] = -2;
    driver.clear();
    ASSERT_EQ(paintInstance(block(), id, false), kOk);
    ASSERT_EQ(driver.lines().size(), 5u);
    // Before the drag, the frame is subplot 1's rectangle, 100 .. 200 by 0 .. 50.
    EXPECT_EQ(still, "frameRect (100.00,0.00) (200.00,50.00)");
    // During the drag, the frame is that rectangle shifted by (7, -2).
    EXPECT_EQ(driver.lines()[0], "frameRect (107.00,-2.00) (207.00,48.00)");
    // The first corner square is 6 pixels wide, centred on the moved corner: 107 ± 3 and -2 ± 3.
    EXPECT_EQ(driver.lines()[1], "frameRect (104.00,-5.00) (110.00,1.00)");
    block()->event.outlineShown = 0;
    // Without the frame operation: a closed polyline.
    TraceOptions options;
    // This driver lacks the frameRect operation, so drawFrameRect must fall back to a closed
    // polyline of five points.
    options.capabilities = kAllDriverOps & ~kOpFrameRect;
    TraceDriver plain(options);
    drawFrameRect(&plain, 1, 2, 3, 4);
    ASSERT_EQ(plain.lines().size(), 1u);
    EXPECT_EQ(plain.lines()[0].rfind("polyline n=5", 0), 0u);
    host.hooks.drawingDriver = nullptr;
}

}  // namespace
}  // namespace kvx
