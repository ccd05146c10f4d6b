// defaultstyle, figurestyle and subplotstyle, run as KVX text outside
// applications: the FigureStyle each edits is read back from the block, the
// plain figure's instance record or its display list.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "app/model/persisted_layouts.h"
#include "figures/figure_fixture.h"

namespace kvx {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kYellow = 0xFF00FFFFu;

class StyleBuiltins : public testing::FigureTest {
protected:
    InstanceRecord* figure() {
        AppBlockHeader* block = host.block();
        return findInstanceRecord(block->currentInstanceId, block);
    }
    // The kind-81 records of the open list.
    int32_t styleRecords() {
        const std::string text = dump();
        int32_t count = 0;
        for (size_t at = 0; (at = text.find("81 -1 -1 78 |", at)) != std::string::npos; ++at)
            if (at == 0 || text[at - 1] == '\n') ++count;
        return count;
    }
    FigureStyle lastStyleRecord() {
        const DisplayRecording& r = host.block()->recording;
        const double* data = displayListHeapOf(host.block())->cells() + 1 + r.start;
        FigureStyle style{};
        const int64_t at = findSectionRecord(data, r.used, kRecordSubplotStyle);
        EXPECT_GE(at, 0);
        if (at >= 0) loadRecordFigureStyle(data, at, &style);
        return style;
    }
};

TEST_F(StyleBuiltins, MarginTakesTheTemplateDefaultsNotTheCurrentValues) {
    ASSERT_EQ(run("figurestyle('plotmargin', Left=2)"), kOk);
    const PlotMargin& m = figure()->figureStyle.plotMargin;
    EXPECT_EQ(m.left, 2.0);
    EXPECT_EQ(m.right, 1.0);  // the built-in default is 3
    EXPECT_EQ(m.top, 1.5);
    EXPECT_EQ(m.bottom, 1.5);
    EXPECT_EQ(m.fixedControlVPos, 0);
    EXPECT_TRUE(figure()->flags & kInstanceRepaint);
    EXPECT_EQ(figure()->subplots[0].axes.marginsStale, 1);
    // The block's default is untouched.
    EXPECT_EQ(host.block()->defaultFigureStyle.plotMargin.right, 3.0);
}

TEST_F(StyleBuiltins, ArgumentErrors) {
    const testing::Case cases[] = {
        {"figurestyle('background', 'r')", kUnknownOpt, nullptr},
        {"figurestyle('Draw', 'r')", kUnknownOpt, nullptr},  // keys are case-sensitive
        {"figurestyle(3, 'r')", kWrongType47, nullptr},
        {"defaultstyle('titlefont', Colour='r')", kUnknownNamedArg, nullptr},
        {"figurestyle('draw', 'r', 'b')", kTooManyArgin, nullptr},
        {"figurestyle('draw', 'r?')", kUnknownOpt, nullptr},
        {"figurestyle('titlefont', 'Arial')", kWrongType47, nullptr},
        {"figurestyle('plotmargin', Left='wide')", kUnknownOpt, nullptr},
    };
    for (const testing::Case& c : cases) {
        fresh();
        const FigureStyle before = host.block()->defaultFigureStyle;
        EXPECT_EQ(run(c.call), c.status) << c.call;
        EXPECT_EQ(std::memcmp(&before, &host.block()->defaultFigureStyle, sizeof before), 0) << c.call;
        if (figure() != nullptr) {
            EXPECT_EQ(std::memcmp(&before, &figure()->figureStyle, sizeof before), 0) << c.call;
        }
    }
}

TEST_F(StyleBuiltins, ValuesReplaceTheirMember) {
    ASSERT_EQ(run("figurestyle('draw', 'r,b')"), kOk);  // only the first alternative is kept
    EXPECT_EQ(figure()->figureStyle.styles[kStyleDraw].colour, kRed);
    ASSERT_EQ(run("figurestyle('grid', LineWidth=3)"), kOk);
    const PlotStyle& grid = figure()->figureStyle.styles[kStyleGrid];
    EXPECT_EQ(grid.lineWidth, 3000000);
    EXPECT_EQ(grid.lineStyle, 'n');  // the rest of the member stays
    ASSERT_EQ(run("figurestyle('tickfont', fontset('Size', 9), Italic=true)"), kOk);
    const FontSpec& tick = figure()->figureStyle.fonts[kFontTick];
    EXPECT_EQ(tick.size, 9.0);
    EXPECT_EQ(tick.style, kFontItalic | kFontNoColour);
    // A key alone reads and changes nothing, and asks for no repaint.
    fresh();
    ASSERT_EQ(run("s = figurestyle('hilight'); if ~isequal(s.Color, 'red'), error('colour'); end"), kOk);
    EXPECT_FALSE(figure()->flags & kInstanceRepaint);
}

TEST_F(StyleBuiltins, DefaultStyleNeedsNoFigure) {
    ASSERT_EQ(run("x = defaultstyle('titlefont'); if ~x.Bold || isfield(x, 'Color'), error('font'); end"), kOk);
    ASSERT_EQ(run("defaultstyle('draw', 'r')"), kOk);
    EXPECT_EQ(host.block()->currentInstanceId, -1);
    EXPECT_EQ(host.block()->defaultFigureStyle.styles[kStyleDraw].colour, kRed);
    // A figure made afterwards copies the edited default.
    ASSERT_EQ(run("plot(1:2)"), kOk);
    EXPECT_EQ(figure()->figureStyle.styles[kStyleDraw].colour, kRed);
}

TEST_F(StyleBuiltins, SubplotStyleEditsOneRecordPerSection) {
    ASSERT_EQ(run("subplotstyle('plotbg', 'y'); plot(1:2); subplotstyle('frame', 'r')"), kOk);
    EXPECT_EQ(styleRecords(), 1);
    const FigureStyle s = lastStyleRecord();
    EXPECT_EQ(s.styles[kStylePlotBg].colour, kYellow);
    EXPECT_EQ(s.styles[kStyleFrame].colour, kRed);
    // The figure's own style is not what changed.
    EXPECT_NE(figure()->figureStyle.styles[kStylePlotBg].colour, kYellow);
    EXPECT_EQ(figure()->subplots[0].axes.marginsStale, 1);

    // A value that cannot be read writes no record.
    fresh();
    EXPECT_EQ(run("subplotstyle('plotbg', 'r?')"), kUnknownOpt);
    EXPECT_EQ(styleRecords(), 0);
    // A reader returns the record's member.
    ASSERT_EQ(run("subplotstyle('plotbg', 'y'); s = subplotstyle('plotbg'); "
                  "if ~isequal(s.FillColor, 'yellow'), error('fill'); end"),
              kOk);
}

TEST_F(StyleBuiltins, SubplotStyleOnAFullListFails) {
    ASSERT_EQ(run("plot(1:2)"), kOk);
    DisplayRecording& r = host.block()->recording;
    r.capacity = r.used + 81;  // one word short of a style record
    const int32_t used = r.used;
    EXPECT_EQ(run("subplotstyle('plotbg', 'y')"), kHxPlotOverflow);
    EXPECT_EQ(r.used, used);
    r.capacity = r.used + 82;
    EXPECT_EQ(run("subplotstyle('plotbg', 'y')"), kOk);
    EXPECT_EQ(styleRecords(), 1);
}

}  // namespace
}  // namespace kvx
