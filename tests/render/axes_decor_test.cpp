// Frame, automatic ticks, tick labels and axis labels through the trace driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/render/decor/decor.h"
#include "render/decor_support.h"
#include "render/trace_support.h"

namespace kvx {
namespace {

using test::decorAxes;
using test::labelTexts;
using test::segmentsOf;
using test::textsOf;
using test::traceOf;

const FigureStyle& figure() { return builtinDefaultFigureStyle(); }

// Every drawing in this file uses the built-in default figure style, taking its frame line style
// and its tick and label fonts.
std::vector<std::string> drawAxes(const AxesState& a, uint32_t capabilities = kAllDriverOps,
                                  AxisTickFormats formats = {}) {
    // Collects the driver calls of drawAxesAndTickLabels as trace lines; clearing bits of
    // capabilities hides driver operations, and empty formats leave every axis on the default
    // label form.
    return traceOf(
        [&](DrawingDriver& d) {
            drawAxesAndTickLabels(a, figure().styles[kStyleFrame], &figure().fonts[kFontTick],
                                  &figure().fonts[kFontLabel], formats, d);
        },
        capabilities);
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(AxesDecor, DefaultOptionsDrawOneClosedFrameTicksAndLabels) {
    // The trace shows a 200 x 200 px plot; -0.5 .. 10.5 keeps 0, 5 and 10 strictly inside both
    // ranges.
    const AxesState a = decorAxes(-0.5, 10.5, -0.5, 10.5);
    const auto lines = drawAxes(a);
    ASSERT_FALSE(lines.empty());
    // rfind at position 0 tests for a prefix: the frame is drawn first, as five points back to the
    // bottom-left corner (0,200), with pixel y growing downward.
    EXPECT_EQ(lines[0].rfind("polyline n=5 (0.00,200.00) (200.00,200.00) (200.00,0.00) (0.00,0.00) (0.00,200.00)", 0),
              0u);
    int xTicks = 0, yTicks = 0;
    // A vertical segment counts as an x tick and a horizontal one as a y tick.
    for (const auto& s : segmentsOf(lines)) {
        if (s.x0 == s.x1) ++xTicks;
        if (s.y0 == s.y1) ++yTicks;
    }
    EXPECT_GT(xTicks, 10);
    EXPECT_GT(yTicks, 10);
    const auto texts = labelTexts(lines);
    for (const char* l : {"0", "5", "10"}) EXPECT_TRUE(has(texts, l)) << l;
    // The tick labels of x are centred below the axis, those of y right-aligned left of it.
    for (const auto& t : textsOf(lines)) {
        EXPECT_TRUE(t.align == "centre,top" || t.align == "right,middle") << t.align;
    }
}

TEST(AxesDecor, WithoutMarginOrTextOnlyTicksAreDrawn) {
    const AxesState on = decorAxes(0, 10, 0, 10);
    const auto full = drawAxes(on);
    std::vector<std::string> ticksOnly;
    for (const auto& l : full) {
        // The reference keeps only the line-drawing part of the full trace.
        if (l.rfind("polyline", 0) == 0) ticksOnly.push_back(l);
    }
    // Clearing kOptionMargin drops the labels but must leave the ticks exactly as before; clearing
    // the text operation must do the same.
    const AxesState off = decorAxes(0, 10, 0, 10, 0, kDefaultAxesOptions & ~kOptionMargin);
    EXPECT_EQ(drawAxes(off), ticksOnly);
    EXPECT_EQ(drawAxes(on, kAllDriverOps & ~kOpDrawText), ticksOnly);
    // Without polylines nothing is drawn, so the labels go too.
    EXPECT_TRUE(drawAxes(on, kAllDriverOps & ~kOpPolyline).empty());
}

TEST(AxesDecor, LabelsOfASymmetricRangeIncludeZero) {
    const auto texts = labelTexts(drawAxes(decorAxes(-1, 1, -1, 1)));
    EXPECT_TRUE(has(texts, "0"));
    // Labels of -1 .. 1 use plain decimals, never exponent form.
    for (const auto& t : texts) EXPECT_EQ(t.find('e'), std::string::npos) << t;
}

// Zoomed in far (y = 0.24 + 1e-5 x, x over 1000 .. 1000.001), every
// label still differs from its neighbours and reads its value; long x
// labels stand at least their width and one digit apart.
TEST(AxesDecor, ZoomedInLabelsDiffer) {
    struct Case {
        double lo, hi;
        bool x;
    } cases[] = {{1000, 1000.001, true}, {0.24, 0.24001, false}, {0.24, 0.2401, false}, {-3e-4, -2.99e-4, true}};
    for (const Case& c : cases) {
        AxesState a = c.x ? decorAxes(c.lo, c.hi, 0, 1) : decorAxes(0, 1, c.lo, c.hi);
        // xScale is 800 px per data span, so 1000 .. 1000.001 gives 8e5 px per unit; xOffset = -lo
        // * xScale puts lo at pixel 0.
        if (c.x) {  // 800 pixels wide: room for several long labels
            a.plotRight = 800, a.outerRight = 840;
            a.xScale = 800 / (c.hi - c.lo);
            a.xOffset = -c.lo * a.xScale;
        }
        std::vector<double> values;
        for (const auto& t : textsOf(drawAxes(a))) {
            // "centre,top" marks x tick labels, so each case reads only the labels of its own
            // axis.
            if ((t.align == "centre,top") != c.x) continue;
            char* end = nullptr;
            values.push_back(std::strtod(t.text.c_str(), &end));
            // strtod must consume the whole text, so a label holds nothing but its number.
            EXPECT_EQ(*end, '\0') << t.text;
        }
        ASSERT_GE(values.size(), 2u) << c.lo;
        const double step = values[1] - values[0];
        EXPECT_GT(std::fabs(step), 0) << c.lo;
        for (size_t k = 1; k < values.size(); ++k) {
            // Every step between neighbours must equal the first step to within 0.1 % of it.
            EXPECT_NEAR(values[k] - values[k - 1], step, 1e-3 * std::fabs(step)) << c.lo << " label " << k;
        }
        // The 1e-12 slack allows for rounding at the range ends.
        for (const double v : values) EXPECT_TRUE(v >= c.lo - 1e-12 && v <= c.hi + 1e-12) << v;
        if (c.x) {
            const auto texts = labelTexts(drawAxes(a));
            size_t widest = 0;
            for (const auto& t : texts) widest = std::max(widest, t.size());
            // The pixel gap between neighbours, step * xScale, must cover the widest label plus
            // one character of tickUnitX.
            EXPECT_GE(std::fabs(step * a.xScale), (widest + 1) * a.tickUnitX) << c.lo;
        }
    }
}

TEST(AxesDecor, XTickLabelsStopBeforeTheAxisLabel) {
    AxesState a = decorAxes(0, 10.5, 0, 10);
    auto lastX = [](const std::vector<std::string>& lines) {
        double last = -1;
        for (const auto& t : textsOf(lines)) {
            if (t.align == "centre,top") last = std::max(last, t.x);
        }
        return last;
    };
    // With x over 0 .. 10.5 on 200 px, the label "10" stands at 10 * 200 / 10.5 ≈ 190.48.
    EXPECT_NEAR(lastX(drawAxes(a)), 2000 / 10.5, 0.01);  // "10" near the right end
    // Sets only the x label, with length 8; y and z get null and 0.
    setAxisLabels(&a, "time [s]", 8, nullptr, 0, nullptr, 0);
    const auto lines = drawAxes(a);
    // "time [s]" is 8 x 7 px wide plus a character of spacing: no tick label beyond 200 - 68.
    EXPECT_LT(lastX(lines), 200 - 68);
    const auto texts = textsOf(lines);
    const auto label = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "time [s]"; });
    ASSERT_NE(label, texts.end());
    // The axis label is right-aligned on the plot's right edge, x = 200.
    EXPECT_EQ(label->align, "right,top");
    EXPECT_DOUBLE_EQ(label->x, 200);
}

TEST(AxesDecor, AlternativeScaleTicksOnTheRightWithLeftAlignedLabels) {
    AxesState a = decorAxes(0, 10, 0, 10);
    a.altScalePresent = 1;
    // The scale -200/105 with offset 200 maps 0 to pixel 200 and 105 to pixel 0.
    a.altYScale = -200 / 105.0, a.altYOffset = 200;  // 0..105 on the alternative axis
    a.altYMin = 0, a.altYMax = 105;
    const auto lines = drawAxes(a);
    for (const auto& s : segmentsOf(lines)) {
        if (s.y0 != s.y1) continue;
        // Main ticks start on the left edge, alternative ones on the right; none crosses.
        EXPECT_TRUE((s.x0 == 0 && s.x1 > 0) || (s.x0 == 200 && s.x1 < 200)) << s.x0 << " " << s.x1;
    }
    bool altLabel = false;
    for (const auto& t : textsOf(lines)) {
        if (t.text == "100") {
            altLabel = true;
            EXPECT_EQ(t.align, "left,middle");
            EXPECT_DOUBLE_EQ(t.x, 206);  // right + half a tick-font character (12)
            // The label 100 lies at 200 - 100 * 200 / 105 ≈ 9.52.
            EXPECT_NEAR(t.y, 200 - 100 * 200 / 105.0, 0.01);
        }
    }
    EXPECT_TRUE(altLabel);
    // Drawing with an alternative scale present leaves altYActive at 0.
    EXPECT_EQ(a.altYActive, 0);
}

TEST(AxesDecor, DbAxisLabelAndUnit) {
    struct Case {
        const char* label;
        bool label_drawn, unit;
        double unitY;
    };
    // The trace font's label is 14 px high: "[dB]" below it by 14 + 10.
    const Case cases[] = {{"Gain", true, true, 24}, {" ", true, true, 0}, {"", false, false, 0}};
    for (const Case& c : cases) {
        // The y range 0.01 .. 100 on the decibel scale.
        AxesState a = decorAxes(0, 10, 0.01, 100, kScaleYDb);
        setAxisLabels(&a, nullptr, 0, c.label, static_cast<int32_t>(std::strlen(c.label)), nullptr, 0);
        const auto texts = textsOf(drawAxes(a));
        bool unit = false;
        for (const auto& t : texts) {
            if (t.text != "[dB]") continue;
            unit = true;
            EXPECT_DOUBLE_EQ(t.y, c.unitY) << c.label;
            // The unit stands left of the plot at -6, half a tick-font character of 12.
            EXPECT_DOUBLE_EQ(t.x, -6) << c.label;
            EXPECT_EQ(t.align, "right,top");
        }
        EXPECT_EQ(unit, c.unit) << c.label;
        const bool labelled = std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.text == c.label; });
        EXPECT_EQ(labelled, c.label_drawn) << c.label;
        // Decibel tick labels: 20 log10 of 0.01 .. 100.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.text == "-20"; }));
    }
    // A top that is not positive draws no decibel ticks at all.
    AxesState dead = decorAxes(0, 10, -10, -1, kScaleYDb);
    // A horizontal segment would be a y tick, so none may appear.
    for (const auto& s : segmentsOf(drawAxes(dead))) EXPECT_NE(s.y0, s.y1);
}

TEST(AxesDecor, LogarithmicAxesWalkTheirLevels) {
    // Both axes are logarithmic over 1 .. 2000, reaching four decades.
    const AxesState a = decorAxes(1, 2000, 1, 2000, kScaleXLog | kScaleYLog);
    const auto lines = drawAxes(a);
    const auto texts = labelTexts(lines);
    for (const char* l : {"1", "10", "100", "1000"}) EXPECT_TRUE(has(texts, l)) << l;
    // Minor ticks at 2..9 of each decade inside the range, both edges, both axes.
    int minorX = 0;
    for (const auto& s : segmentsOf(lines)) {
        // Vertical segments 2 px long are counted as minor x ticks.
        if (s.x0 == s.x1 && std::fabs(s.y1 - s.y0) == 2) ++minorX;
    }
    EXPECT_GT(minorX, 0);
}

TEST(AxesDecor, TickFormatTemplatesWriteTheLabels) {
    AxisTickFormats f;
    // Axis 0 takes the template "%.1f s" of length 6, so the value 5 reads "5.0 s".
    f.axis[0] = {"%.1f s", 6};
    const auto texts = labelTexts(drawAxes(decorAxes(0, 10, 0, 10), kAllDriverOps, f));
    EXPECT_TRUE(has(texts, "5.0 s"));
    EXPECT_TRUE(has(texts, "0"));  // y labels keep the default form
}

TEST(AxesDecor, PolarPlotsGetRadialLabelsOnly) {
    AxesState a = decorAxes(-2, 2, -1, 1);
    // A polar plot keeps the five-point frame, draws no two-point tick lines, and puts only
    // centre-top labels at or right of x = 100, the pixel of x = 0 on -2 .. 2.
    a.polarPlot = 1;
    const auto lines = drawAxes(a);
    EXPECT_EQ(test::countPrefix(lines, "polyline n=5"), 1);
    EXPECT_EQ(test::countPrefix(lines, "polyline n=2"), 0);
    const auto texts = textsOf(lines);
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) {
        EXPECT_EQ(t.align, "centre,top");
        EXPECT_GE(t.x, 100);  // from the origin outwards
    }
}

TEST(AxesDecor, LabelsInTheMargins) {
    AxesState a = decorAxes(0, 10, 0, 10);
    a.altScalePresent = 1;
    a.altYScale = -2, a.altYOffset = 200;
    // Label margins are given in characters: 3 on the left and 2 below.
    a.labelMarginLeft = 3, a.labelMarginBottom = 2;
    setAxisLabels(&a, "x", 1, "y", 1, "z", 1);
    const auto texts = textsOf(drawAxes(a));
    auto find = [&](const std::string& s) {
        return *std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.text == s; });
    };
    // The x axis label is centred on the plot, at 100.
    EXPECT_DOUBLE_EQ(find("x").x, 100);
    EXPECT_DOUBLE_EQ(find("x").y, 200 + 2.15 * 20);
    // The y label stands 3.5 tick-font characters of 12 left of the plot; z mirrors it right of x
    // = 200 for the alternative axis.
    EXPECT_DOUBLE_EQ(find("y").x, -3.5 * 12);
    EXPECT_EQ(find("y").align, "right,middle");
    EXPECT_DOUBLE_EQ(find("z").x, 200 + 3.5 * 12);
    EXPECT_EQ(find("z").align, "left,middle");
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Every scale kind, also with ranges that reach 0 on a logarithmic
// transform, draws only finite pixels.
TEST(AxesDecor, OnlyFinitePixels) {
    struct Case {
        uint32_t flags;
        double x0, x1, y0, y1;
    };
    // The cases cover decibel and logarithmic ranges down to 0 or tiny values, a span of 1e-9
    // around 5, and a span of 64 at 1e17.
    const Case cases[] = {
        {kScaleXDb, 0.1, 100, 0, 10},         {kScaleXLog | kScaleYDb, 0.01, 10, 1e-3, 1},
        {kScaleYLog, 0, 10, 1e-300, 1e300},   {kScaleYDb, 0, 10, 1e-6, 1e-5},
        {0, -1e-12, 1e-12, 5, 5 + 1e-9},      {0, 1e17, 1e17 + 64, 0, 1},
    };
    for (const Case& c : cases) {
        // Both grid options are switched on so that the grid drawn below has lines to check.
        AxesState a = decorAxes(c.x0, c.x1, c.y0, c.y1, c.flags, kDefaultAxesOptions | kOptionXGrid | kOptionYGrid);
        a.altScalePresent = 1;
        // The alternative axis copies the main y transform, and is made decibel too when y is.
        a.altYScale = a.yScale, a.altYOffset = a.yOffset;
        if (c.flags & kScaleYDb) a.scaleFlags |= kScaleAltYDb;
        const auto lines = drawAxes(a);
        // The background grid is traced separately with the XY grid style.
        const auto grid = traceOf([&](DrawingDriver& d) { drawBackgroundGrid(a, figure().styles[kStyleXyGrid], d); });
        for (const auto* set : {&lines, &grid}) {
            for (const auto& l : *set) {
                // Any inf or nan in a trace line, from either the axes or the grid, fails the
                // case.
                EXPECT_EQ(l.find("inf"), std::string::npos) << c.flags << ": " << l;
                EXPECT_EQ(l.find("nan"), std::string::npos) << c.flags << ": " << l;
            }
        }
    }
}

}  // namespace
}  // namespace kvx
