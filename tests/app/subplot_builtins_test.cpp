// The subplot built-ins on an application instance: layout text, view
// properties with their 3-D rows, springs, positions, the design size,
// synchronisation, the scale overview and the saved outputs of a data text.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/runtime/app_compiler.h"
#include "engine/services/command_line.h"
#include "engine/vm/vm.h"
#include "graphics/figures/subplot_builtins.h"
#include "graphics/figures/subplot_model.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

class SubplotBuiltins : public testing::HandlerFixture {
protected:
    void SetUp() override {
        HandlerFixture::SetUp();
        beginSection();
        figureA = rb.text(kRecFigure, "a") - section;
        handler(kRecDraw, {}, "1");
        figureB = rb.text(kRecFigure, "b") - section;
        handler(kRecDraw, {}, "1");
        figureC = rb.text(kRecFigure, "c") - section;
        handler(kRecDraw, {}, "1");
        install();
    }

    // Runs KVX text as the instance's code; the result variable `r`, when
    // asked, comes back through standard output as %.17g values, column by
    // column.
    int32_t exec(const std::string& text) {
        block()->runContext.instanceId = id;
        host.standardOutput.clear();
        int32_t status = prepareCommandLine(ctx(), text.data(), static_cast<int32_t>(text.size()));
        while (status == kSuspended) status = runInterpreter(ctx(), 0);
        return status;
    }
    std::string print(const std::string& text) {
        EXPECT_EQ(exec(text + " fprintf('%.17g ', r');"), kOk) << text;
        std::string out = host.standardOutput;
        if (!out.empty()) out.pop_back();
        return out;
    }
    const SubplotRecord& subplot(int32_t i) { return instance()->subplots[i]; }

    int32_t figureA = 0, figureB = 0, figureC = 0;
};

TEST_F(SubplotBuiltins, LayoutTextSetsAndReadsTheGrid) {
    ASSERT_EQ(exec("subplots(sprintf('a\\tz\\nc'));"), kOk);
    EXPECT_EQ(instance()->rows, 2);
    EXPECT_EQ(instance()->columns, 2);
    EXPECT_EQ(subplot(0).figure, figureA);
    EXPECT_EQ(subplot(1).figure, kUnknownFigure);
    EXPECT_STREQ(subplot(1).axes.titleText, "???");
    EXPECT_EQ(subplot(2).figure, figureC);
    EXPECT_EQ(subplot(3).figure, kNoFigure);
    EXPECT_TRUE(instance()->flags & kInstanceRedraw);
    EXPECT_EQ(row(kVarLayout).size(), 2u + 4 * 6);  // the figure state was kept

    // Figures in the first row only: the second row holds two empty names.
    ASSERT_EQ(exec("subplots(sprintf('a\\tb\\n'));"), kOk);
    ASSERT_EQ(exec("t = subplots(); fprintf('%d ', double(t));"), kOk);
    EXPECT_EQ(host.standardOutput, "97 9 98 10 9 ");
    // A carriage return and line feed pair makes an empty row.
    ASSERT_EQ(exec("subplots(sprintf('a\\r\\nc'));"), kOk);
    EXPECT_EQ(instance()->rows, 3);
    EXPECT_EQ(subplot(2).figure, figureC);
}

TEST_F(SubplotBuiltins, LayoutTextIsRefusedInFigureHandlers) {
    block()->event.handlerKind = kRecDraw;
    EXPECT_EQ(exec("subplots('a');"), kBadContext);
    block()->event.handlerKind = 0;
    block()->runContext.instanceId = -1;
    const std::string text = "subplots('a');";
    EXPECT_EQ(prepareCommandLine(ctx(), text.data(), static_cast<int32_t>(text.size())) == kSuspended
                  ? runInterpreter(ctx(), 0)
                  : -1,
              kBadContext);
}

TEST_F(SubplotBuiltins, PropertiesRoundTrip) {
    ASSERT_EQ(exec("subplots(sprintf('a\\tb'));"), kOk);
    resizeFigureArea(id, block(), 0, 640, 0, 480);
    layoutSubplotRects(block(), id);
    // Log x with x grid, full grid, legend at the bottom left, math text and
    // no margin; dB y with y grid and basic grid, no frame, no label.
    const uint32_t first = kPropsXLog | kPropsXGrid | kPropsFullGrid | kPropsLegend | kPropsLegendLeft |
                           kPropsLegendBottom | kPropsMath | kPropsNoMargin;
    const uint32_t second = kPropsYDb | kPropsYGrid | kPropsGrid | kPropsNoFrame | kPropsNoLabel;
    const std::string set = "subplotprops([" + std::to_string(first) + " 1 100 2 5; " + std::to_string(second) +
                            " 3 4 0 0]);";
    ASSERT_EQ(exec(set), kOk);
    EXPECT_FALSE(subplot(0).axes.optionFlags & kOptionMargin);
    EXPECT_TRUE(subplot(1).axes.optionFlags & kOptionMargin);
    EXPECT_EQ(subplot(0).axes.optionFlags & kOptionGridKinds, kOptionFullGrid);
    EXPECT_EQ(subplot(1).axes.optionFlags & kOptionGridKinds, kOptionGrid);
    EXPECT_EQ(subplot(1).axes.scaleFlags & (kScaleYDb | kScaleYLog), kScaleYDb);
    // Subplot 0 locked on x and y, subplot 1 on x only: its y columns read 0 0.
    EXPECT_EQ(print("r = subplotprops();"), std::to_string(first) + " " + std::to_string(second) +
                                                " 1 3 100 4 2 0 5 0");
    // Log y wins over dB y; no grid bit gives no grid.
    ASSERT_EQ(exec("subplotprops([" + std::to_string(kPropsYLog | kPropsYDb) + " 0 0 0 0; 0 0 0 0 0]);"), kOk);
    EXPECT_EQ(subplot(0).axes.scaleFlags & (kScaleYDb | kScaleYLog), kScaleYLog);
    EXPECT_EQ(subplot(1).axes.optionFlags & kOptionGridKinds, kOptionGridNone);
    // Nine columns: the overview rectangle comes back.
    ASSERT_EQ(exec("subplotprops([0 0 0 0 0 1 2 3 4; 0 0 0 0 0 0 0 0 0]);"), kOk);
    EXPECT_TRUE(subplot(0).axes.overviewShown);
    const std::string nine = print("r = subplotprops(); r = r(:, 6:9);");
    EXPECT_EQ(nine, "1 0 2 0 3 0 4 0");
    // Sizes that do not fit the grid change nothing.
    EXPECT_EQ(exec("subplotprops([0 0 0 0 0]);"), kBadSize);
    EXPECT_EQ(exec("subplotprops([0 0 0 0 0 0; 0 0 0 0 0 0]);"), kBadSize);
    EXPECT_EQ(exec("subplotprops([0 0 0 0 0; 0 0 0 0 0], zeros(1, 16));"), kBadSize);
}

TEST_F(SubplotBuiltins, CameraRowsApplyUntilABadIndex) {
    ASSERT_EQ(exec("subplots(sprintf('a\\tb'));"), kOk);
    instance()->subplots[1].axes.is3D = 1;
    const std::string view = "[1 0 1 0 3 4 5 0 0 0 0 0 1 2 1 1 2]";
    // The row for subplot 1 applies; the next row's index 2 is outside the grid.
    EXPECT_EQ(exec("subplotprops([], [" + view + "; 2 zeros(1, 16)]);"), kIndexOutOfRange);
    EXPECT_EQ(subplot(1).axes.orthographic, 1);
    EXPECT_EQ(subplot(1).axes.zoomFactor, 2.0);
    EXPECT_EQ(print("[p, r] = subplotprops();"), "1 0 1 0 3 4 5 0 0 0 0 0 1 2 1 1 2");
}

TEST_F(SubplotBuiltins, SpringsPositionsAndSize) {
    ASSERT_EQ(exec("subplotspring([0 0 0.7 1 1 1]);"), kOk);
    EXPECT_TRUE(instance()->freeLayout);
    EXPECT_EQ(print("r = subplotspring();"), "0.5 0.5 1 1 1 0");
    ASSERT_EQ(exec("subplotspring([NaN 2 -1 0.2 0 0]);"), kOk);
    EXPECT_EQ(print("r = subplotspring();"), "0.5 1 0.5 1 0.5 0.5");
    EXPECT_EQ(exec("subplotspring([1 1 1]);"), kBadSize);

    // Positions in layout units of 8 pixels from the figure's top left.
    resizeFigureArea(id, block(), 10, 650, 20, 500);
    ASSERT_EQ(exec("subplotpos([1 11 2 7]);"), kOk);
    EXPECT_EQ(subplot(0).axes.outerLeft, 18.0);
    EXPECT_EQ(subplot(0).axes.outerRight, 98.0);
    EXPECT_EQ(subplot(0).axes.outerTop, 36.0);
    EXPECT_EQ(subplot(0).axes.outerBottom, 76.0);
    EXPECT_EQ(print("r = subplotpos();"), "1 11 2 7");

    // The same design size in pixels and in layout units.
    ASSERT_EQ(exec("subplotsize(400, 300);"), kOk);
    const double w = instance()->designSize[0], h = instance()->designSize[1];
    EXPECT_EQ(w, 400.0);
    EXPECT_EQ(h, 300.0);
    ASSERT_EQ(exec("subplotsize([10 10]); subplotsize([50 37.5]);"), kOk);
    EXPECT_EQ(instance()->designSize[0], w);
    EXPECT_EQ(instance()->designSize[1], h);
    EXPECT_EQ(exec("subplotsize(0, 300);"), kBadArg);
    EXPECT_EQ(exec("subplotsize([1 2 3]);"), kBadSize);
    EXPECT_EQ(print("[a, b] = subplotsize(); r = [a b];"), "640 480");
    EXPECT_EQ(print("r = subplotsize();"), "80 60");
}

TEST_F(SubplotBuiltins, SynchronisationAndOverview) {
    ASSERT_EQ(exec("subplots(sprintf('a\\tb\\tc'));"), kOk);
    EXPECT_EQ(print("r = size(subplotsync());"), "0 0");
    ASSERT_EQ(exec("scalesync([1 3 7], 'x');"), kOk);
    // Kinds, then groups (the groups counted from 1).
    EXPECT_EQ(print("r = subplotsync();"), "1 0 1 1 0 1");
    EXPECT_EQ(exec("scalesync(1, 'z');"), kUnknownOpt);
    ASSERT_EQ(exec("subplotsync([3 4; 0 0; 3 4]);"), kOk);
    EXPECT_EQ(print("r = subplotsync();"), "3 0 3 4 0 4");
    ASSERT_EQ(exec("subplotsync([]);"), kOk);
    EXPECT_EQ(print("r = size(subplotsync());"), "0 0");

    block()->recording.subplot = 1;
    ASSERT_EQ(exec("scaleoverview([1 2], 'y');"), kOk);
    EXPECT_TRUE(subplot(1).axes.overviewShown);
    EXPECT_EQ(subplot(1).axes.overviewYMax, 2.0);
    EXPECT_EQ(exec("scaleoverview([1 2]);"), kBadSize);
    instance()->subplots[1].axes.is3D = 1;
    EXPECT_EQ(exec("scaleoverview([1 2], 'x');"), kBadContext);
    block()->recording.subplot = -1;
    EXPECT_EQ(exec("scaleoverview([1 2], 'x');"), kBadContext);
}

// The saved outputs of a data text reach the built-ins through _d_.
TEST_F(SubplotBuiltins, SavedOutputsOfTheDataText) {
    const std::string data = "_plots = sprintf('c\\ta'); _plotprops = [1 0 0 0 0; 64 0 0 0 0]; _plotparam = {5, 'p'};";
    ASSERT_EQ(runInputStep(host.holder(), id, data.data(), static_cast<int32_t>(data.size())), kOk)
        << host.errorOutput;
    EXPECT_EQ(instance()->columns, 2);
    EXPECT_EQ(subplot(0).figure, figureC);
    EXPECT_EQ(subplot(1).figure, figureA);
    EXPECT_EQ(subplot(0).axes.scaleFlags & kScaleXLog, kScaleXLog);
    EXPECT_EQ(subplot(1).axes.scaleFlags & kScaleYLog, kScaleYLog);
    EXPECT_EQ(print("p = subplotparam(); r = [p{1} double(p{2})];"), "5 112");
}

}  // namespace
}  // namespace kvx
