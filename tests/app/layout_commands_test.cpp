// The layout commands of an application: a new grid and the plot choice are
// drawn at once, the free layout waits for the next redraw; each leaves the
// figure state in _pl behind an undo level, so that undo brings the old
// layout back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/runtime/layout_commands.h"
#include "app/runtime/redraw.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/subplot_model.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

class LayoutCommands : public testing::HandlerFixture {
protected:
    void SetUp() override {
        HandlerFixture::SetUp();
        declare("k");
        functions("function drawIt(k)\n  plot(1:3);\n");
        beginSection();
        wave = static_cast<int32_t>(rb.words.size()) - section;
        rb.text(kRecFigure, "Wave");
        handler(kRecDraw, {}, "drawIt(k)");
        plain = static_cast<int32_t>(rb.words.size()) - section;
        rb.text(kRecFigure, "Plain");
        install();
        instance()->initialised = 1;
        ASSERT_EQ(setSubplotFigure(block(), id, 0, 0, wave, true), 0);
        ASSERT_EQ(redrawInstance(host.holder(), id), 0) << host.errorOutput;
    }
    // The subplot selectors and plotted lines of the display list.
    int32_t countInList(const std::string& line) {
        double* data = nullptr;
        int32_t cells = 0;
        if (findDisplayList(displayListHeapOf(block()), id, &data, &cells) != 0) return -1;
        const std::string dump = "\n" + dumpDisplayList(data, cells);
        int32_t n = 0;
        for (size_t at = dump.find("\n" + line); at != std::string::npos; at = dump.find("\n" + line, at + 1)) ++n;
        return n;
    }
    // _pl at the current level: rows, columns and each subplot's figure.
    std::vector<int32_t> savedLayout() {
        const std::vector<double> pl = row(kVarLayout);
        if (pl.size() < 2) return {};
        const size_t count = static_cast<size_t>(pl[0] * pl[1]);
        const size_t width = count > 0 ? (pl.size() - 2) / count : 0;
        std::vector<int32_t> out;
        for (size_t i = 0; i < 2 + count; ++i) out.push_back(static_cast<int32_t>(pl[i < 2 ? i : 2 + (i - 2) * width]));
        return out;
    }
    int32_t wave = 0, plain = 0;
};

TEST_F(LayoutCommands, ANewGridIsDrawnAndSavedAtOnce) {
    ASSERT_EQ(changeSubplotLayout(id, host.holder(), 1, 2), 0) << host.errorOutput;
    EXPECT_EQ(instance()->flags & kInstanceRedraw, 0);
    EXPECT_EQ(countInList("82 -1 -1 1 | "), 2);
    EXPECT_EQ(countInList("1 -1 1 "), 1);  // the line of the Wave cell
    EXPECT_EQ(savedLayout(), (std::vector<int32_t>{1, 2, wave, kNoFigure}));
    ASSERT_EQ(undoInstance(id, host.holder()), 0);
    EXPECT_EQ(instance()->columns, 1);
    EXPECT_EQ(savedLayout(), (std::vector<int32_t>{1, 1, wave}));
}

TEST_F(LayoutCommands, TheFreeLayoutIsSavedAndDrawnLater) {
    ASSERT_EQ(changeSubplotLayout(id, host.holder(), 2, 1), 0);
    setFreeSubplotLayout(block(), id, true);
    EXPECT_NE(instance()->flags & kInstanceRedraw, 0);
    // Two subplots of 6 values and the 4 of a free rectangle.
    EXPECT_EQ(row(kVarLayout).size(), 2u + 2 * 10);
    EXPECT_EQ(savedLayout(), (std::vector<int32_t>{2, 1, wave, kNoFigure}));
    ASSERT_EQ(undoInstance(id, host.holder()), 0);
    EXPECT_EQ(instance()->freeLayout, 0);
    EXPECT_EQ(row(kVarLayout).size(), 2u + 2 * 6);
}

TEST_F(LayoutCommands, APlotChosenIsDrawnAndSavedAtOnce) {
    ASSERT_EQ(changeSubplotLayout(id, host.holder(), 1, 2), 0);
    instance()->selectedMask = 0x2;
    ASSERT_EQ(choosePlotForSelection(host.holder(), id, wave), 0) << host.errorOutput;
    EXPECT_EQ(instance()->flags & kInstanceRedraw, 0);
    EXPECT_EQ(countInList("1 -1 1 "), 2);  // both cells drew their line
    EXPECT_EQ(savedLayout(), (std::vector<int32_t>{1, 2, wave, wave}));
    // The plain figure has no draw handler: its cell draws nothing.
    ASSERT_EQ(choosePlotForSelection(host.holder(), id, plain), 0);
    EXPECT_EQ(countInList("1 -1 1 "), 1);
    EXPECT_EQ(savedLayout(), (std::vector<int32_t>{1, 2, wave, plain}));
    ASSERT_EQ(undoInstance(id, host.holder()), 0);
    EXPECT_EQ(instance()->subplots[1].figure, wave);
    // In free layout without a selection a new subplot comes; removing the
    // selection takes it away again, each drawn at once.
    setFreeSubplotLayout(block(), id, false);
    instance()->selectedMask = 0;
    ASSERT_EQ(choosePlotForSelection(host.holder(), id, wave), 0);
    EXPECT_EQ(countInList("1 -1 1 "), 3);
    EXPECT_EQ(savedLayout(), (std::vector<int32_t>{3, 1, wave, wave, wave}));
    ASSERT_EQ(choosePlotForSelection(host.holder(), id, -1), 0);
    EXPECT_EQ(countInList("1 -1 1 "), 2);
    EXPECT_EQ(savedLayout(), (std::vector<int32_t>{2, 1, wave, wave}));
}

}  // namespace
}  // namespace kvx
