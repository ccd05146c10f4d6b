#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/figures/extent_words.h"
#include "graphics/render/flow/controls.h"
#include "graphics/render/flow/text_flow.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "graphics/render/trace_driver.h"
#include "support/control_records.h"

namespace kvx {
namespace {

using test::DisplayListBuilder;

// A control panel: plot rectangle x 0..300, y 0 (top) .. 400 (bottom).
AxesState panelAxes() {
    AxesState a;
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
    return a;
}

struct Painted {
    std::string trace;
};

// Trace fonts: "M" is 14 high at the default 12 points, so u = 1.4 and k = 2.
// Without the image operation the controls take their vector forms:
// label row 9 + 9, slider row 11 + 11, button row 21 + 21, check-box row
// 15.4 + 15.4, text-field and pop-up rows 21 + 21.
Painted paint(DisplayListBuilder& list, AxesState& axes, uint32_t capabilities = kAllDriverOps & ~kOpDrawImage,
              EditState edit = {}, int64_t scratchWords = 1 << 16) {
    TraceOptions options;
    options.capabilities = capabilities;
    TraceDriver driver(options);
    RenderServiceSet services;
    std::vector<double> scratch(static_cast<size_t>(scratchWords));
    int32_t position = 0;
    drawDisplayList({list.data(), list.length()}, position, {scratch.data(), scratchWords}, axes, nullptr, false,
                    edit, driver, services.services);
    return Painted{driver.text()};
}

std::vector<double> words(DisplayListBuilder& list, int64_t record, int32_t first, int32_t count) {
    return std::vector<double>(list.data() + record + first, list.data() + record + first + count);
}

TEST(ControlFlow, ExtentWordsOfAPanel) {
    DisplayListBuilder list;
    list.subplot(0);
    const int64_t alone = test::sliderRecord(list, false, 1, 1, 0, 10, -1, {5}, {1}, "S");
    const int64_t left = test::sliderRecord(list, false, 1, 2, 0, 10, 0, {5}, {1}, "A");
    const int64_t right = test::sliderRecord(list, false, 1, 3, 0, 10, 2, {5}, {1}, "B");
    const int64_t row = test::buttonRecord(list, kRecordCheckBox, 2, 1, 1, {}, "Row\tx\ty");
    const int64_t popup = test::popupRecord(list, 3, 1, -1, "P", {"one", "three"});
    const int64_t f0 = test::fieldRecord(list, kRecordNumberField, 4, 1, 0, "F", "12");
    const int64_t f2 = test::fieldRecord(list, kRecordTextField, 4, 2, 2, "G", "ab");
    AxesState axes = panelAxes();
    paint(list, axes);
    // Columns: 4 (the group-2 slider); 300 px < 4 x 80: stops 80 px apart
    // (the last column reaches past the area).
    // Rows: 22 + 22 + 30.8 + 42 + 42 = 158.8, centred: from 120.6.
    const double y0 = 200 - 158.8 / 2;
    EXPECT_EQ(words(list, alone, kSliderExtentFrom, 4), (std::vector<double>{86, 294, y0 + 11, 11}));
    EXPECT_EQ(words(list, left, kSliderExtentFrom, 4), (std::vector<double>{86, 154, y0 + 33, 11}));
    EXPECT_EQ(words(list, right, kSliderExtentFrom, 4), (std::vector<double>{246, 314, y0 + 33, 11}));
    EXPECT_EQ(words(list, row, kButtonRowFrom, 3), (std::vector<double>{y0 + 44, y0 + 74.8, 4}));
    // Pop-up: the box at column 1, "three" 35 px wide plus the 28 px extent.
    EXPECT_EQ(words(list, popup, kPopupClosedExtent, 4), (std::vector<double>{80, 80 + 35 + 28, y0 + 74.8, y0 + 116.8}));
    EXPECT_EQ(words(list, popup, kPopupOpenExtent, 4), (std::vector<double>{0, 0, 0, 0}));
    // Fields: group 0 over column 1..2, group 2 on the same row over 3..4.
    EXPECT_EQ(words(list, f0, kFieldExtentXFrom, 4), (std::vector<double>{80, 160, y0 + 116.8, y0 + 158.8}));
    EXPECT_EQ(words(list, f2, kFieldExtentXFrom, 4), (std::vector<double>{240, 320, y0 + 116.8, y0 + 158.8}));
}

TEST(ControlFlow, MeasuringRowsAndColumns) {
    TraceDriver driver;
    TextFlow flow;
    flow.measureMetrics(builtinDefaultFigureStyle(), 1.4, driver);
    struct Case {
        std::string text;
        double height;
        int32_t columns;
    } cases[] = {
        {"a\n", 18, 1},         // a trailing newline adds no line
        {"a\nb", 36, 1},
        {"", 18, 1},            // an empty paragraph is one line
        {"a\t\tb\nc\td", 36, 3},
        {"\n\n", 36, 1},
    };
    for (const auto& c : cases) {
        DisplayListBuilder list;
        const int64_t at = test::paragraphRecord(list, c.text);
        RecordRef r{list.data() + at, at, kRecordText, static_cast<int64_t>(list.data()[at + 3])};
        double height = 0;
        int32_t columns = 1;
        flow.measureRecord(r, false, &height, &columns);
        EXPECT_DOUBLE_EQ(height, c.height) << c.text;
        EXPECT_EQ(columns, c.columns) << c.text;
        flow.measureRecord(r, true, &height, &columns);  // vertical controls: no paragraphs
        EXPECT_DOUBLE_EQ(height, c.height) << c.text;
    }
    DisplayListBuilder list;
    const int64_t at = test::sliderRecord(list, false, 1, 1, 0, 1, 2, {0.5}, {1}, "s");
    RecordRef r{list.data() + at, at, kRecordSlider, static_cast<int64_t>(list.data()[at + 3])};
    double height = 0;
    int32_t columns = 1;
    flow.measureRecord(r, false, &height, &columns);
    EXPECT_EQ(height, 0);  // column word 2: on the row of the slider before it
    EXPECT_EQ(columns, 4);
}

TEST(ControlFlow, VerticalControlsAfterButtonsDrawOnlySliders) {
    DisplayListBuilder list;
    list.subplot(0);
    test::buttonRecord(list, kRecordButton, 1, 1, 0, {}, "B\tgo");
    test::vertControlsRecord(list, true);
    const int64_t a = test::sliderRecord(list, false, 2, 1, 0, 1, -1, {0.5}, {1}, "a");
    const int64_t b = test::sliderRecord(list, false, 2, 2, 0, 1, -1, {0.5}, {1}, "b");
    AxesState axes = panelAxes();
    const Painted p = paint(list, axes);
    // The button's 42 px were counted before the switch; the sliders stand
    // side by side, the flow centred horizontally: 42 + 22 + 22 = 86 wide.
    // Along y, two columns share 400 px: the track runs up from stop 1 (200)
    // to the top, the active range 6 px inside.
    const double x0 = 150 - 86 / 2.0;
    EXPECT_EQ(words(list, a, kSliderExtentFrom, 4), (std::vector<double>{194, 6, x0 + 11, 11}));
    EXPECT_EQ(words(list, b, kSliderExtentFrom, 4), (std::vector<double>{194, 6, x0 + 33, 11}));
    EXPECT_EQ(p.trace.find("\"go\""), std::string::npos) << p.trace;
    EXPECT_NE(p.trace.find("polyline n=5 (113.80,194.00) (113.80,6.00) (122.20,6.00)"), std::string::npos)
        << p.trace;
}

TEST(ControlFlow, ScrollStateAtThreeOffsets) {
    // 30 check-box rows of 30.8 px = 924 px in a 400-px rectangle.
    struct Case {
        double offset;
        bool top, bottom;
    } cases[] = {{0, false, true}, {100, true, true}, {524, true, false}, {900, true, false}};
    for (const auto& c : cases) {
        DisplayListBuilder list;
        list.subplot(0);
        int64_t first = 0;
        for (int i = 0; i < 30; ++i) {
            const int64_t r = test::buttonRecord(list, kRecordCheckBox, 1, i + 1, 0, {}, "c\tx");
            if (i == 0) first = r;
        }
        AxesState axes = panelAxes();
        axes.yLimitMode = 1;
        axes.yOffset = c.offset;
        const Painted p = paint(list, axes);
        EXPECT_NEAR(axes.yMax, 524, 1e-9);
        const double offset = std::min(c.offset, 524.0);
        EXPECT_NEAR(axes.yOffset, offset, 1e-9);
        EXPECT_NEAR(list.data()[first + kButtonRowFrom], -offset, 1e-9);
        const bool top = p.trace.find("align=right,middle colour=#000000ff \"...\"") != std::string::npos;
        const bool bottom = p.trace.find("align=right,top colour=#000000ff \"...\"") != std::string::npos;
        EXPECT_EQ(top, c.top) << c.offset;
        EXPECT_EQ(bottom, c.bottom) << c.offset;
    }
    // Content that fits clears the scroll state.
    DisplayListBuilder list;
    list.subplot(0);
    test::buttonRecord(list, kRecordCheckBox, 1, 1, 0, {}, "c\tx");
    AxesState axes = panelAxes();
    axes.yLimitMode = 1 | kLimitSliderDrag;
    axes.yOffset = 50;
    paint(list, axes);
    EXPECT_EQ(axes.yLimitMode, kLimitSliderDrag);
    EXPECT_EQ(axes.yOffset, 0);
}

TEST(ControlFlow, DraggedSliderKeepsThePressTimeRange) {
    DisplayListBuilder list;
    list.subplot(0);
    // The handler rewrote the range to 0..100; the drag froze 0..10.
    const int64_t s = test::sliderRecord(list, false, 7, 1, 0, 100, -1, {5}, {1}, "");
    AxesState axes = panelAxes();
    axes.xLimitMode = kLimitSliderDrag;
    axes.dragSliderId = 7;
    axes.dragSliderIndex = 1;
    axes.dragSliderMin = 0;
    axes.dragSliderMax = 10;
    const Painted dragged = paint(list, axes);
    // Track from 156 over 138 px: the thumb of 5 in 0..10 stands at 225.
    EXPECT_NE(dragged.trace.find("polyline n=2 (225.00,"), std::string::npos) << dragged.trace;
    axes.dragSliderIndex = 2;  // another slider is dragged: the record's range
    const Painted other = paint(list, axes);
    EXPECT_NE(other.trace.find("polyline n=2 (162.90,"), std::string::npos) << other.trace;
    EXPECT_EQ(words(list, s, kSliderExtentFrom, 2), (std::vector<double>{156, 294}));
}

std::string thirtyThree() {
    std::string s = "L";
    for (int i = 0; i < 33; ++i) s += "\tx";
    return s;
}

TEST(ControlFlow, ButtonRowItemsAndCheckBoxBits) {
    TraceOptions options;
    options.capabilities = kAllDriverOps & ~kOpDrawImage;
    TraceDriver driver(options);
    const FigureStyle style = builtinDefaultFigureStyle();
    const ControlMetrics metrics = measureControlMetrics(style.fonts[kFontControl], driver, 1.4);
    ControlEnv env{&driver, &metrics, &style, kColourWhite, {nullptr, 0}};
    env.areaStart = 0;
    env.areaEnd = 3000;
    env.columns = 40;
    struct Case {
        std::string text;
        double selected, pressed;
        int32_t boxes, diagonals, thick;
    } cases[] = {
        {"only label", 0, 0, 0, 0, 0},
        {"L\ta\t", 1, 0, 1, 1, 0},  // a trailing tab adds no item
        // Item 33 uses item 1's bit: both checked.
        {thirtyThree(), 1, 2, 33, 2, 1},
    };
    for (const auto& c : cases) {
        driver.clear();
        double y = 0, extent[3] = {};
        drawButtonControls(env, &y, 'c', c.selected, c.pressed, c.text.data(), static_cast<int32_t>(c.text.size()),
                           {}, false, extent);
        int boxes = 0, diagonals = 0, thick = 0;
        for (const auto& l : driver.lines()) {
            if (l.rfind("polyline n=5", 0) == 0 && l.find("fl=0x04") != std::string::npos) ++boxes;
            if (l.rfind("polyline n=2", 0) == 0) ++diagonals;
            if (l.rfind("polyline n=5", 0) == 0 && l.find("fl=0x02") != std::string::npos) ++thick;
        }
        EXPECT_EQ(boxes, c.boxes) << c.text;
        EXPECT_EQ(diagonals / 2, c.diagonals) << c.text;
        EXPECT_EQ(thick, c.thick) << c.text;
        EXPECT_DOUBLE_EQ(y, 30.8) << c.text;
    }
}

TEST(ControlFlow, NarrowFieldsShowTheEndOrTheStart) {
    TraceDriver driver;
    struct Case {
        char align;
        int32_t caret, end;
        const char* shown;
        int32_t caretAfter, endAfter;
    } cases[] = {
        {'r', 9, 9, "56789", 4, 4},   // right: the end, the caret moves down
        {'l', 2, 2, "01234", 2, 2},   // left: the start
        {'l', 7, 7, "01234", -1, -1},  // a caret past the new end is dropped
        {'l', 1, 8, "01234", 1, 5},   // a selection end past it is clipped
    };
    for (const auto& c : cases) {
        BoxText box;
        box.text = "0123456789";
        box.length = 10;
        box.align = c.align;
        box.caret = c.caret;
        box.selectionEnd = c.end;
        fitBoxText(driver, &box, 35);  // 7 px a character
        EXPECT_EQ(std::string(box.text, box.length), c.shown);
        EXPECT_EQ(box.caret, c.caretAfter);
        EXPECT_EQ(box.selectionEnd, c.endAfter);
    }
}

TEST(ControlFlow, VectorSliderTrackLiesOverTheReportedRange) {
    DisplayListBuilder list;
    list.subplot(0);
    const int64_t s = test::sliderRecord(list, false, 1, 1, 1, 100, -1, {1, 10, 100}, {1, 1, 1}, "");
    list.data()[s] = kRecordSliderLine;  // logarithmic
    AxesState axes = panelAxes();
    const Painted p = paint(list, axes);
    // The outline from 156 to 294; thumbs at 0, 1/2 and 1 of it.
    EXPECT_NE(p.trace.find("polyline n=5 (156.00,195.80) (294.00,195.80) (294.00,204.20)"), std::string::npos)
        << p.trace;
    for (const char* at : {"(156.00,", "(225.00,", "(294.00,191.60)"}) {
        EXPECT_NE(p.trace.find(std::string("polyline n=2 ") + at), std::string::npos) << at << "\n" << p.trace;
    }
}

TEST(ControlFlow, OpenPopupIsDrawnLastAndReportsItsList) {
    DisplayListBuilder list;
    list.subplot(0);
    const int64_t popup = test::popupRecord(list, 3, 2, 1, "P", {"one", "two", "three"});
    test::buttonRecord(list, kRecordButton, 4, 1, 0, {}, "after\tgo");
    AxesState axes = panelAxes();
    const Painted p = paint(list, axes);
    // The list's last text is drawn after the later button.
    const size_t three = p.trace.find("colour=#000000ff \"three\"");
    ASSERT_NE(three, std::string::npos) << p.trace;
    EXPECT_LT(p.trace.find("\"go\""), three);
    const std::vector<double> open = words(list, popup, kPopupOpenExtent, 4);
    // 12/k + 8/k right of the box start (column 1 of 2 columns = 150),
    // the widest item + 8/k wide; item 2 on the row.
    EXPECT_EQ(open[0], 160);
    EXPECT_EQ(open[1], 160 + 35 + 4);
    EXPECT_NEAR(open[3] - open[2], 3 * 14 + 2 * 2 + 2, 1e-9);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Skinned controls whose pictures do not fit the scratch area are not drawn;
// their layout and extent words stay those of a full drawing. Corrupt counts
// inside control records skip the record.
TEST(ControlFlow, SmallScratchKeepsLayoutAndBadCountsSkipRecords) {
    auto build = [](DisplayListBuilder& list, std::vector<int64_t>* at) {
        list.subplot(0);
        at->push_back(test::sliderRecord(list, false, 1, 1, 0, 10, -1, {5}, {1}, "S"));
        at->push_back(test::buttonRecord(list, kRecordButton, 2, 1, 0, {}, "B\tgo"));
        at->push_back(test::popupRecord(list, 3, 1, -1, "P", {"one"}));
        at->push_back(test::fieldRecord(list, kRecordTextField, 4, 1, 0, "F", "x"));
    };
    DisplayListBuilder big, small;
    std::vector<int64_t> a, b;
    build(big, &a);
    build(small, &b);
    AxesState axes = panelAxes();
    const Painted full = paint(big, axes, kAllDriverOps);
    axes = panelAxes();
    const Painted tiny = paint(small, axes, kAllDriverOps, {}, 4);
    EXPECT_NE(full.trace.find("drawImage"), std::string::npos);
    EXPECT_EQ(tiny.trace.find("drawImage"), std::string::npos) << tiny.trace;
    EXPECT_NE(tiny.trace.find("\"go\""), std::string::npos);  // the text is still drawn
    for (size_t i = 0; i < a.size(); ++i) {
        // The whole payload, never past the record.
        const auto n = static_cast<int32_t>(big.data()[a[i] + 3]);
        EXPECT_EQ(words(big, a[i], 4, n), words(small, b[i], 4, n)) << i;
    }

    const double huge = 1e12;
    struct Case {
        int32_t kind;
        int32_t word;  // the count word made bad
    } cases[] = {{kRecordSlider, 11}, {kRecordButton, 9}, {kRecordPopupMenu, 8}, {kRecordTextField, 13},
                 {kRecordText, 4}};
    for (const auto& c : cases) {
        for (double bad : {huge, -1.0, 2.5, std::nan("")}) {
            DisplayListBuilder list;
            std::vector<int64_t> at;
            build(list, &at);
            const int64_t p = test::paragraphRecord(list, "text");
            int64_t target = p;
            for (int64_t r : at) {
                if (static_cast<int32_t>(list.data()[r]) == c.kind) target = r;
            }
            list.data()[target + c.word] = bad;
            AxesState bx = panelAxes();
            paint(list, bx, kAllDriverOps);  // must not read outside the list (sanitizers)
        }
    }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(ControlFlow, BlockStartCentresScrollsOrAnchors) {
    struct Case {
        bool horizontal, anchored;
        double size, offsetBefore;
        int32_t modeBefore;
        double start, offsetAfter, limitAfter;
        int32_t modeAfter;
    } cases[] = {
        {false, false, 100, 0, 0, 150, 0, 0, 0},          // centred in 0..400
        {false, false, 500, 30, 0, 0, 0, 100, 1},         // overflow: the offset was off, so 0
        {false, false, 500, 30, 1, -30, 30, 100, 1},      // scrolled by 30
        {false, false, 500, 300, 1, -100, 100, 100, 1},   // clamped to the overflow
        {false, true, 500, 30, 1, 0, 30, 0, 1},           // anchored: the scroll state is left
        {true, false, 100, 0, 0, 100, 0, 0, 0},           // x: centred in 0..300
        {true, false, 400, 20, 1, -20, 20, 100, 1},       // x overflow: (0 - (-50)) x 2
        {true, true, 400, 20, 1, 0, 20, 0, 1},
        {false, false, 100, 7, 1 | kLimitSliderDrag, 150, 0, 0, kLimitSliderDrag},  // the drag bit stays
    };
    for (const auto& c : cases) {
        AxesState a = panelAxes();
        int32_t& mode = c.horizontal ? a.xLimitMode : a.yLimitMode;
        double& offset = c.horizontal ? a.xOffset : a.yOffset;
        double& limit = c.horizontal ? a.xMax : a.yMax;
        mode = c.modeBefore;
        offset = c.offsetBefore;
        EXPECT_DOUBLE_EQ(controlBlockStart(a, c.horizontal, c.anchored, c.size), c.start) << c.size;
        EXPECT_EQ(offset, c.offsetAfter) << c.size;
        EXPECT_EQ(limit, c.limitAfter) << c.size;
        EXPECT_EQ(mode, c.modeAfter) << c.size;
    }
}

// A subplot with axes keeps its limits and transform in those words: its
// controls are centred or start at the top, and nothing of it changes.
TEST(ControlFlow, BlockStartInASubplotWithAxesChangesNoLimits) {
    for (const bool horizontal : {false, true}) {
        for (const double size : {100.0, 500.0}) {
            AxesState a = panelAxes();
            a.transformValid = 1;
            a.xLimitMode = a.yLimitMode = kLimitAutomatic;
            a.xMax = 6.3;
            a.yMax = 1.1;
            a.xOffset = 12.5;
            a.yOffset = 200;
            const AxesState before = a;
            const double start = controlBlockStart(a, horizontal, false, size);
            EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0) << horizontal << ' ' << size;
            const double expected = horizontal ? (size == 100 ? 100 : 0) : (size == 100 ? 150 : 0);
            EXPECT_DOUBLE_EQ(start, expected) << horizontal << ' ' << size;
        }
    }
}

}  // namespace
}  // namespace kvx
