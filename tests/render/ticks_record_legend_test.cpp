// Ticks records, the subplot title and legends through the trace driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/figures/display_list.h"
#include "graphics/render/decor/decor.h"
#include "graphics/render/plot_style.h"
#include "render/decor_support.h"
#include "render/render_test_support.h"
#include "render/trace_support.h"

namespace kvx {
namespace {

using test::countPrefix;
using test::decorAxes;
using test::labelTexts;
using test::legendPayload;
using test::segmentsOf;
using test::textsOf;
using test::traceOf;

const FigureStyle& figure() { return builtinDefaultFigureStyle(); }

std::vector<std::string> ticks(const AxesState& a, int axis, const std::vector<double>& majors,
                               const std::vector<double>& minors, const std::string& text,
                               uint32_t caps = kAllDriverOps) {
    return traceOf(
        [&](DrawingDriver& d) {
            drawCustomTicks(a, axis, majors.data(), static_cast<int64_t>(majors.size()), minors.data(),
                            static_cast<int64_t>(minors.size()), text.data(), static_cast<int32_t>(text.size()),
                            &figure().fonts[kFontTick], &figure().fonts[kFontLabel], figure().styles[kStyleFrame], d);
        },
        caps);
}

TEST(TicksRecord, LabelsAreUsedInTurn) {
    const AxesState a = decorAxes(0, 10, 0, 10);
    EXPECT_EQ(labelTexts(ticks(a, 0, {1, 3, 5, 7, 9}, {}, "a\nb")),
              (std::vector<std::string>{"a", "b", "a", "b", "a"}));
    // A major at the end of the range is not drawn but takes its label.
    EXPECT_EQ(labelTexts(ticks(a, 1, {10, 2, 4}, {}, "a\nb\nc")), (std::vector<std::string>{"b", "c"}));
    const auto lines = ticks(a, 0, {10, 2}, {1, 10.5}, "x\ny");
    // One minor tick and one major tick, each on the bottom and top edges.
    const auto segments = segmentsOf(lines);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].x0, 20);
    EXPECT_EQ(segments[0].y1, 198);
    EXPECT_EQ(segments[1].y1, 2);
    EXPECT_EQ(segments[2].x0, 40);
    EXPECT_EQ(segments[2].y1, 196);
    EXPECT_EQ(labelTexts(lines), (std::vector<std::string>{"y"}));
}

// One label line without line feeds serves every major tick. Measured once,
// each tick draws only the part of it that reaches into the outer
// rectangle, where the whole line would have stood.
TEST(TicksRecord, ALongLabelLineIsMeasuredOnceAndDrawnWhereItShows) {
    const AxesState a = decorAxes(0, 10, 0, 10);  // plot 0 .. 200, outer -40 .. 240
    std::vector<double> majors;
    std::string line;
    for (int k = 1; k < 200; ++k) {
        majors.push_back(k * 0.05);
        line += "t" + std::to_string(k) + " ";
    }
    std::vector<double> scratch(4096);
    const auto lines = traceOf([&](DrawingDriver& d) {
        drawCustomTicks(a, 0, majors.data(), static_cast<int64_t>(majors.size()), nullptr, 0, line.data(),
                        static_cast<int32_t>(line.size()), &figure().fonts[kFontTick], &figure().fonts[kFontLabel],
                        figure().styles[kStyleFrame], d, {scratch.data(), static_cast<int64_t>(scratch.size())});
    });
    // The whole line is measured once (then its runs).
    const std::string whole = "measureText \"" + line + "\"";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(whole, 0) == 0; }),
              1);
    double width = 0;
    for (const auto& l : lines)
        if (l.rfind(whole, 0) == 0) width = std::stod(l.substr(l.find("-> ") + 3));
    ASSERT_GT(width, 1000);
    const double perByte = width / static_cast<double>(line.size());
    const auto texts = textsOf(lines);
    ASSERT_EQ(texts.size(), majors.size());
    for (size_t k = 0; k < texts.size(); ++k) {
        const test::TextCall& t = texts[k];
        EXPECT_LT(t.text.size(), line.size() / 2) << k;
        const size_t from = line.find(t.text);
        ASSERT_NE(from, std::string::npos) << k;
        // Where this part stands in the whole line centred on the tick.
        EXPECT_NEAR(t.x, 20 * majors[k] - width / 2 + perByte * static_cast<double>(from), 1e-6) << k;
        EXPECT_TRUE(from == 0 || t.x <= -40) << k;
        EXPECT_TRUE(from + t.text.size() == line.size() || t.x + perByte * t.text.size() >= 240) << k;
    }
}

TEST(TicksRecord, WithoutMarginOrTextOnlyTicks) {
    const AxesState off = decorAxes(0, 10, 0, 10, 0, kDefaultAxesOptions & ~kOptionMargin);
    const auto lines = ticks(off, 0, {1, 2}, {}, "a");
    EXPECT_EQ(countPrefix(lines, "polyline n=2"), 4);
    EXPECT_EQ(countPrefix(lines, "drawText"), 0);
    const auto noText = ticks(decorAxes(0, 10, 0, 10), 0, {1, 2}, {}, "a", kAllDriverOps & ~kOpDrawText);
    EXPECT_EQ(countPrefix(noText, "polyline n=2"), 4);
    EXPECT_EQ(countPrefix(noText, "UNSUPPORTED"), 0);
}

TEST(TicksRecord, DbUnitBelowTheLabelEvenInTheMargin) {
    AxesState a = decorAxes(0, 10, 0.01, 100, kScaleYDb);
    a.labelMarginLeft = 3;
    setAxisLabels(&a, nullptr, 0, "Gain", 4, nullptr, 0);
    const auto texts = textsOf(ticks(a, 1, {1}, {}, "one"));
    ASSERT_EQ(texts.size(), 2u);  // "Gain" itself goes into the margin
    EXPECT_EQ(texts[0].text, "one");
    EXPECT_EQ(texts[1].text, "[dB]");
    EXPECT_DOUBLE_EQ(texts[1].y, 14 + 10);
    EXPECT_DOUBLE_EQ(texts[1].x, -6);
}

TEST(TicksRecord, YLabelsStayClearOfTheAxisLabel) {
    AxesState a = decorAxes(0, 10, 0, 10);
    setAxisLabels(&a, nullptr, 0, "y", 1, nullptr, 0);
    // Room: 14 (label) + 10; labels above y = 24 + 10 pixels are left out.
    const auto texts = labelTexts(ticks(a, 1, {9.5, 8, 2}, {}, "top\nhigh\nlow"));
    EXPECT_EQ(texts, (std::vector<std::string>{"high", "low", "y"}));
}

TEST(TicksRecord, AlternativeScaleTicksOnItsOwnSide) {
    AxesState a = decorAxes(0, 10, 0, 10);
    a.altScalePresent = 1;
    a.altYActive = 1;
    a.altYScale = -2, a.altYOffset = 200, a.altYMin = 0, a.altYMax = 100;
    setAxisLabels(&a, nullptr, 0, "main", 4, "alt", 3);
    const auto lines = ticks(a, 1, {50}, {}, "half");
    const auto segments = segmentsOf(lines);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].x0, 200);
    EXPECT_EQ(segments[0].y0, 100);
    const auto texts = textsOf(lines);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].align, "left,middle");
    EXPECT_EQ(texts[1].text, "alt");
    EXPECT_EQ(texts[1].align, "left,top");
}

TEST(TicksRecord, RendererReadsTheRecord) {
    test::DisplayListBuilder list;
    list.subplot(0);
    // axis 0, majors {2, 5}, minors {1}, labels "p\nq".
    std::vector<double> payload = {0, 2, 2, 5, 1, 1};
    const std::string text = "p\nq";
    std::vector<double> t = test::textWordsOf(text);
    payload.insert(payload.end(), t.begin(), t.end());
    list.record(kRecordTicks, payload);
    AxesState a = test::framedAxes();
    a.optionFlags |= kOptionMargin | kOptionXCustomTicks;
    const auto r = test::paintSection(list, a);
    EXPECT_EQ(labelTexts(r.lines), (std::vector<std::string>{"p", "q"}));
    // A record whose counts run past its end draws nothing.
    test::DisplayListBuilder bad;
    bad.subplot(0);
    bad.record(kRecordTicks, {0, 9, 2, 5});
    EXPECT_EQ(countPrefix(test::paintSection(bad, a).lines, "polyline n=2"), 0);
}

// --- title ---

TEST(Title, LeftAlignedHalfwayIntoTheTopMargin) {
    AxesState a = decorAxes(0, 10, 0, 10);
    setAxesTitle(&a, "Response", -1);
    const auto texts = textsOf(traceOf([&](DrawingDriver& d) { drawSubplotTitle(a, &figure(), d); }));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Response");
    EXPECT_EQ(texts[0].align, "left,middle");
    EXPECT_DOUBLE_EQ(texts[0].x, 0);
    EXPECT_DOUBLE_EQ(texts[0].y, -20);
}

// --- legend ---

PlotStyle entryStyle(char line, char marker, bool fill = false) {
    PlotStyle s{};
    s.lineStyle = line;
    s.marker = marker;
    s.flags = fill ? kStyleFill : 0;
    s.colour = s.fillColour = s.markerEdgeColour = s.markerFaceColour = 0xFF0000FFu;
    return s;
}

std::vector<std::string> legend(const AxesState& a, std::vector<double>& payload, bool spaced = true) {
    return traceOf([&](DrawingDriver& d) {
        drawLegend(a, payload.data(), static_cast<int64_t>(payload.size()), spaced, &figure(), d);
    });
}

struct Box {
    double x0, y0, x1, y1;
};

Box outlineOf(const std::vector<std::string>& lines, int which = 0) {
    for (const auto& l : lines) {
        Box b{};
        double x2, y2;
        if (std::sscanf(l.c_str(), "polyline n=5 (%lf,%lf) (%lf,%lf) (%lf,%lf)", &b.x0, &b.y0, &b.x1, &y2, &x2,
                        &b.y1) == 6 && which-- == 0) {
            return b;
        }
    }
    ADD_FAILURE() << "no box";
    return {};
}

TEST(Legend, FourEntriesInTheCornersWriteTheirPlacement) {
    const std::vector<PlotStyle> styles = {entryStyle('_', 0), entryStyle(0, 'o'), entryStyle('-', 'x'),
                                           entryStyle(0, 0, true)};
    struct Case {
        uint32_t corner;
        bool left, bottom;
    };
    for (const Case c : {Case{0, false, false}, Case{kOptionLegendLeft, true, false},
                         Case{kOptionLegendBottom, false, true}, Case{kOptionLegendCorner, true, true}}) {
        AxesState a = decorAxes(0, 10, 0, 10, 0, kDefaultAxesOptions | c.corner);
        auto payload = legendPayload(styles, "sin\ncos\ntan\narea");
        const auto lines = legend(a, payload);
        const Box b = outlineOf(lines);
        // Spacing 8: margins of 8 px, and one more spacing below a bottom legend.
        if (c.left) EXPECT_DOUBLE_EQ(b.x0, 8);
        else EXPECT_DOUBLE_EQ(b.x1, 192);
        if (c.bottom) EXPECT_DOUBLE_EQ(b.y1, 200 - 16);
        else EXPECT_DOUBLE_EQ(b.y0, 8);
        // Words 6 to 9: centre and half sizes of the drawn box.
        EXPECT_DOUBLE_EQ(payload[2], (b.x0 + b.x1) / 2);
        EXPECT_DOUBLE_EQ(payload[3], (b.y0 + b.y1) / 2);
        EXPECT_DOUBLE_EQ(payload[4], (b.x1 - b.x0) / 2);
        EXPECT_DOUBLE_EQ(payload[5], (b.y1 - b.y0) / 2);
        EXPECT_EQ(labelTexts(lines), (std::vector<std::string>{"sin", "cos", "tan", "area"}));
    }
}

TEST(Legend, EntrySymbols) {
    AxesState a = decorAxes(0, 10, 0, 10);
    auto payload = legendPayload({entryStyle('_', 0), entryStyle(0, 'o'), entryStyle(0, 0, true)}, "a\nb\nc");
    const auto lines = legend(a, payload);
    // Row height 14 + 4: a line segment of 7 px, a marker, a filled square.
    EXPECT_EQ(countPrefix(lines, "polyline n=2"), 1);
    EXPECT_EQ(countPrefix(lines, "ellipse"), 1);
    EXPECT_EQ(countPrefix(lines, "polyline n=5"), 2);  // outline and square
    const auto texts = textsOf(lines);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_DOUBLE_EQ(texts[1].y - texts[0].y, 18);
    EXPECT_EQ(texts[0].align, "left,middle");
}

TEST(Legend, TooWideIsNotDrawnAndLeavesTheWords) {
    AxesState a = decorAxes(0, 10, 0, 10);
    auto payload = legendPayload({entryStyle('_', 0)}, std::string(40, 'w'));
    payload[2] = payload[3] = payload[4] = payload[5] = -7;
    const auto lines = legend(a, payload);
    EXPECT_EQ(countPrefix(lines, "polyline"), 0);
    EXPECT_EQ(countPrefix(lines, "drawText"), 0);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(payload[i], -7);
}

TEST(Legend, FewerTextLinesThanEntries) {
    AxesState a = decorAxes(0, 10, 0, 10);
    auto payload = legendPayload({entryStyle('_', 0), entryStyle('-', 0), entryStyle(':', 0)}, "only");
    const auto lines = legend(a, payload);
    EXPECT_EQ(labelTexts(lines), (std::vector<std::string>{"only"}));
    EXPECT_EQ(countPrefix(lines, "polyline n=2"), 3);
}

TEST(Legend, DraggedLegendFollowsTheStoredCornerOverAPlaceholder) {
    AxesState a = decorAxes(0, 10, 0, 10);
    auto fixedPayload = legendPayload({entryStyle('_', 0)}, "sin");
    const Box home = outlineOf(legend(a, fixedPayload));
    a.legendX = 20, a.legendY = 30;
    auto payload = legendPayload({entryStyle('_', 0)}, "sin");
    const auto lines = legend(a, payload);
    const Box placeholder = outlineOf(lines, 0);
    const Box moved = outlineOf(lines, 1);
    EXPECT_DOUBLE_EQ(placeholder.x0, home.x0);
    EXPECT_DOUBLE_EQ(placeholder.y0, home.y0);
    EXPECT_DOUBLE_EQ(moved.x0, 20);
    EXPECT_DOUBLE_EQ(moved.y0, 30);
    EXPECT_DOUBLE_EQ(moved.x1 - moved.x0, home.x1 - home.x0);
    // The words keep the placement before the move.
    EXPECT_DOUBLE_EQ(payload[2], (home.x0 + home.x1) / 2);
    // Placeholder colour: 3/4 of the legend style's second colour plus 1/4 of its first.
    const PlotStyle& s = figure().styles[kStyleLegend];
    uint32_t expected = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        expected |= ((3 * ((s.fillColour >> shift) & 0xFF) + ((s.colour >> shift) & 0xFF)) / 4) << shift;
    }
    char colour[16];
    std::snprintf(colour, sizeof colour, "f=#%02x%02x%02x%02x]", expected & 0xFF, (expected >> 8) & 0xFF,
                  (expected >> 16) & 0xFF, expected >> 24);
    const auto fill = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("polyline n=5", 0) == 0; });
    ASSERT_NE(fill, lines.end());
    EXPECT_NE(fill->find(colour), std::string::npos) << *fill;
    const auto texts = textsOf(lines);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_GT(texts[0].x, 20);
    EXPECT_LT(texts[0].x, moved.x1);
}

TEST(Legend, ShortRecordsAreIgnored) {
    AxesState a = decorAxes(0, 10, 0, 10);
    std::vector<double> payload = {3, 2, 0, 0, 0, 0, 0, 0};  // three entries announced, none there
    EXPECT_TRUE(legend(a, payload).empty());
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// With the "math" option the title and axis labels are typeset, in the
// working memory of the paint: a TeX title needs it to be converted.
TEST(Title, TypesetTitleUsesThePaintsWorkingMemory) {
    test::DisplayListBuilder list;
    list.subplot(0);
    for (int64_t words : {int64_t{0}, int64_t{4096}}) {
        AxesState a = test::framedAxes();
        a.optionFlags |= kOptionLabel | kOptionMargin | kOptionMath;
        setAxesTitle(&a, "$x^2$", -1);
        const auto r = test::paintSection(list, a, 0, words);
        EXPECT_EQ(countPrefix(r.lines, "drawText") > 0, words > 0) << words;
    }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Records whose counts do not fit are drawn without reading past their end
// (the sanitizer build checks the reads); sound ones that fill exactly are drawn.
TEST(TicksRecord, CountsAreCheckedAgainstTheRecord) {
    struct Case {
        std::vector<double> payload;
        int ticks;  // tick segments drawn
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{0, 1, 5, 0, 0}, 2},           // one major, no minors, empty text: fills exactly
        {{0, 1, 5, 1, 3, 0}, 4},        // one major and one minor
        {{0, 2, 5}, 0},                 // majors past the end
        {{0, 1, 5, 3, 1, 0}, 0},        // minors past the end
        {{0, 1, 5, 0, 9}, 0},           // text past the end
        {{0, 1, 5, 0, 8, 0}, 2},        // eight bytes of text in one word
        {{2, 1, 5, 0, 0}, 0},           // no such axis
        {{0, -1, 5, 0, 0}, 0},          {{0, nan, 5, 0, 0}, 0}, {{0, 1.5, 5, 0, 0}, 0},
        {{0, 1, 5, 1e300, 0}, 0},       {{0}, 0}, {{}, 0},
    };
    for (const Case& c : cases) {
        test::DisplayListBuilder list;
        list.subplot(0);
        list.record(kRecordTicks, c.payload);
        AxesState a = test::framedAxes();
        a.optionFlags |= kOptionMargin | kOptionXCustomTicks | kOptionXGrid;
        const auto r = test::paintSection(list, a);
        // The grid line at each major comes with the ticks.
        EXPECT_EQ(countPrefix(r.lines, "polyline n=2"), c.ticks + (c.ticks > 0 ? 1 : 0)) << c.payload.size();
    }
}

TEST(Legend, CountsAreCheckedAgainstTheRecord) {
    const double nan = std::nan("");
    for (const auto& head : std::vector<std::vector<double>>{{1, 9}, {2, 0}, {-1, 0}, {nan, 0}, {1, nan}, {1e300, 0}}) {
        test::DisplayListBuilder list;
        list.subplot(0);
        std::vector<double> payload = legendPayload({entryStyle('_', 0)}, "abcdefgh");
        payload[0] = head[0];
        payload[1] = head[1];
        list.record(kRecordLegend, payload);
        AxesState a = test::framedAxes();
        a.optionFlags |= kOptionLegend;
        const auto r = test::paintSection(list, a);
        EXPECT_EQ(countPrefix(r.lines, "drawText"), 0) << head[0] << " " << head[1];
    }
}

}  // namespace
}  // namespace kvx
