#include "graphics/render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/figures/axes_transform.h"
#include "graphics/render/paint_control.h"
#include "graphics/render/plot_style.h"
#include "render/decor_support.h"
#include "render/render_test_support.h"

namespace kvx {
namespace {

using test::DisplayListBuilder;
using test::joined;
using test::lineStyle;
using test::paintSection;
using test::operator+;

// The layers of a framed 2-D subplot behind its records.
constexpr const char* kFramedBackground =
    "clipBegin l=0.00 r=100.00 t=0.00 b=100.00 depth=1\n"
    "polyline n=5 (0.00,0.00) (100.00,0.00) (100.00,100.00) (0.00,100.00) (0.00,0.00) "
    "[w=0.00 ls=none mk=none fl=0x04 pen=0x01 c=#ffffffff f=#ffffffff]\n";

// The title "T" of a subplot with the default fonts.
constexpr const char* kTitleT =
    "setFont none size=0.00 style=0x41 colour=none\n"
    "setFont none size=0.00 style=0x41 colour=none\n"
    "drawText (0.00,-5.00) align=left,middle colour=#000000ff \"T\"\n"
    "setFont none size=0.00 style=0x00 colour=none\n"
    "setFont none size=0.00 style=0x40 colour=none\n";

TEST(Renderer, FramedSubplotLayers) {
    DisplayListBuilder list;
    list.subplot(0);
    list.plot(lineStyle('_', 0, 0xFF0000FF), {1, 2}, {3, 4});
    AxesState axes = test::framedAxes();
    axes.optionFlags |= kOptionLabel | kOptionMargin | 0x1 | 0x20;  // with the frame lines
    setAxesTitle(&axes, "T", 1);
    for (bool highlighted : {false, true}) {
        AxesState before = axes;
        const auto r = paintSection(list, axes, 0, 4096, highlighted);
        EXPECT_EQ(joined(r.lines),
                  std::string(kFramedBackground) +
                      "polyline n=2 (10.00,70.00) (20.00,60.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#ff0000ff "
                  "f=#ff0000ff]\n"
                  "clipEnd depth=0\n"
                  "clipBegin l=-10.00 r=110.00 t=-10.00 b=110.00 depth=1\n"
                  "polyline n=5 (0.00,100.00) (100.00,100.00) (100.00,0.00) (0.00,0.00) (0.00,100.00) [w=0.00 "
                  "ls='_' mk=none fl=0x01 pen=0x00 c=" +
                      std::string(highlighted ? "#ff0000ff" : "#000000ff") + " f=#000000ff]\n" + kTitleT +
                      "clipEnd depth=0\n");
        EXPECT_FALSE(r.more);
        EXPECT_EQ(r.position, list.length());
        // A paint leaves the axes as it found them.
        EXPECT_EQ(std::memcmp(&before, &axes, sizeof axes), 0);
    }
}


TEST(Renderer, SectionsEndAtTheNextSelector) {
    DisplayListBuilder list;
    list.subplot(0);
    const int64_t second = list.length();
    list.subplot(1);
    list.plot(lineStyle('_', 0, 0xFF0000FF), {1, 2}, {3, 4});
    const int64_t third = list.length();
    list.subplot(2);
    AxesState axes = test::framedAxes();
    auto r = paintSection(list, axes, 0);
    EXPECT_TRUE(r.more);
    EXPECT_EQ(r.position, second);
    r = paintSection(list, axes, r.position);
    EXPECT_TRUE(r.more);
    EXPECT_EQ(r.position, third);
    EXPECT_NE(joined(r.lines).find("polyline n=2 (10.00,70.00)"), std::string::npos);
    r = paintSection(list, axes, r.position);
    EXPECT_FALSE(r.more);
    EXPECT_EQ(r.position, list.length());
}

TEST(Renderer, LastStyleRecordWinsForTheWholeSection) {
    FigureStyle first = builtinDefaultFigureStyle();
    FigureStyle last = first;
    first.styles[kStylePlotBg].fillColour = 0xFF111111;
    last.styles[kStylePlotBg].fillColour = 0xFF222222;
    DisplayListBuilder list;
    list.subplot(0);
    list.figureStyle(first);
    list.figureStyle(last);
    list.subplot(1);
    list.figureStyle(first);
    AxesState axes = test::framedAxes();
    const auto r = paintSection(list, axes);
    EXPECT_NE(joined(r.lines).find("f=#222222ff"), std::string::npos);
    EXPECT_EQ(joined(r.lines).find("f=#111111ff"), std::string::npos);
}

TEST(Renderer, AltScaleDoesNotLeakIntoTheNextSection) {
    DisplayListBuilder list;
    list.subplot(0);
    list.record(kRecordAltScale, {1});
    list.subplot(1);
    AxesState axes = test::framedAxes();
    paintSection(list, axes);
    EXPECT_EQ(axes.altYActive, 0);
}

TEST(Renderer, LoneSelectorDrawsTheDecorationsOnly) {
    DisplayListBuilder list;
    list.subplot(0);
    AxesState axes = test::framedAxes();
    const auto r = paintSection(list, axes);
    EXPECT_FALSE(r.more);
    EXPECT_EQ(joined(r.lines),
              std::string(kFramedBackground) +
                  "clipEnd depth=0\n"
              "clipBegin l=-10.00 r=110.00 t=-10.00 b=110.00 depth=1\n"
              "clipEnd depth=0\n");
}

TEST(Renderer, TitleOnlySectionDrawsTheTitleAndLaysOutSliders) {
    DisplayListBuilder list;
    list.subplot(0);
    list.plot(lineStyle('_', 0, 0xFF0000FF), {1, 2}, {3, 4});
    const int64_t slider = list.record(kRecordSlider, std::vector<double>(12, 0.0));
    list.record(kRecordButton, std::vector<double>(10, 0.0));
    AxesState axes = test::framedAxes();
    axes.optionFlags |= kOptionLabel | kOptionMargin;
    axes.layoutStatus = kLayoutPlotEmpty;
    setAxesTitle(&axes, "T", 1);
    const auto r = paintSection(list, axes);
    EXPECT_EQ(joined(r.lines), "clipBegin l=-10.00 r=110.00 t=-10.00 b=110.00 depth=1\n" + std::string(kTitleT) +
                               "clipEnd depth=0\n"
                               "setFont none size=0.00 style=0x40 colour=none\n"
                               "measureText \"M\" -> 7.00 14.00 -3.00 4.00\n"
                               "setFont none size=0.00 style=0x40 colour=none\n"
                               "[flow startLayout]\n"
                               "[flow drawControl kind=69 at=" + std::to_string(slider) + " measure-only]\n");
}

TEST(Renderer, ControlPanelBackgroundAndScrollMarks) {
    DisplayListBuilder list;
    list.subplot(0);
    list.record(kRecordButton, std::vector<double>(10, 0.0));
    list.record(kRecordButton, std::vector<double>(10, 0.0));
    AxesState axes = test::framedAxes();
    axes.transformValid = 0;  // a panel of controls: 40 pixels of rows in a 100-pixel rectangle
    axes.yLimitMode = 1;
    axes.yOffset = 5;
    axes.yMax = 10;
    const auto r = paintSection(list, axes);
    const std::string t = joined(r.lines);
    EXPECT_NE(t.find("polyline n=5 (0.00,30.00) (100.00,30.00) (100.00,70.00) (0.00,70.00) (0.00,30.00)"),
              std::string::npos) << t;
    EXPECT_NE(t.find("drawText (100.00,-5.00) align=right,middle colour=#000000ff \"...\""), std::string::npos) << t;
    EXPECT_NE(t.find("drawText (100.00,100.00) align=right,top colour=#000000ff \"...\""), std::string::npos) << t;
}

// Corrupt lists: every walk stops at a bad header, records whose counts pass
// their n are skipped whole, and nothing outside the list or the scratch
// area is read or written (run under the sanitizers).
TEST(Renderer, CorruptListsAreWalkedSafely) {
    const double nan = std::nan("");
    const std::vector<std::vector<double>> bad = {
        {82, -1, 0, 1, 0, 1, -1, 0, -3},                    // negative n
        {82, -1, 0, 1, 0, 1, -1, 0, nan},                   // NaN n
        {82, -1, 0, 1, 0, 1, -1, 0, 1e300, 0},              // huge n
        {82, -1, 0, 1, 0, 1, -1, 0, 2.5, 0, 0, 0},          // n not whole
        {82, -1, 0, 1, 0, 1, -1, 0, 20, 0, 0},              // truncated last record
        {82, -1, 0, 1},                                      // truncated selector
        {82, -1, 0, 1, 0, 1000, -1, 0, 0, 0.5, -1, 0, 0},   // kinds outside 1..82 skipped
    };
    for (const auto& words : bad) {
        DisplayListBuilder list;
        list.words = words;
        AxesState axes = test::framedAxes();
        const auto r = paintSection(list, axes);
        EXPECT_LE(r.position, list.length());
        EXPECT_FALSE(r.more);
    }
    // Counts beyond n, for every kind that has one, at every scratch size.
    for (int32_t kind : {1, 2, 4, 15, 5, 6, 7, 8, 9, 10, 11, 12, 13, 48, 61, 62, 65, 66, 67, 77, 79}) {
        for (double count : {3.0, 1e9, -1.0, nan}) {
            for (int64_t scratch : {0, 3, 11, 12, 1000}) {
                DisplayListBuilder list;
                list.subplot(0);
                std::vector<double> payload(12, count);
                list.record(kind, payload);
                AxesState axes = test::framedAxes();
                paintSection(list, axes, 0, scratch);
            }
        }
    }
}

TEST(Renderer, ScratchTooSmallBorrowsForTheRecordOrNamesTheLoss) {
    // A record that needs more than the scratch area is drawn with memory
    // the paint's control lends; where the control may lend nothing the
    // record is skipped whole and the plot says so.
    for (bool lending : {true, false}) {
        for (int64_t scratch : {0, 3, 11, 12, 1000}) {
            DisplayListBuilder list;
            list.subplot(0);
            list.plot(lineStyle('_', 0, 0xFF0000FF), {1, 2, 3, 4}, {1, 2, 3, 4});
            AxesState axes = test::framedAxes();
            PaintControl control;
            if (!lending) control.setLimit(0);
            std::vector<double> words(static_cast<size_t>(scratch) + 1);
            TraceDriver driver{TraceOptions{}};
            RenderServiceSet serviceSet;
            int32_t position = 0;
            drawDisplayList({list.data(), list.length()}, position, {words.data(), scratch, &control}, axes, nullptr,
                            false, EditState{}, driver, serviceSet.services);
            const std::string text = joined(driver.lines());
            const bool drawn = text.find("polyline n=4") != std::string::npos;
            EXPECT_EQ(drawn, lending || scratch >= 12) << lending << " " << scratch;
            EXPECT_EQ(control.outOfMemory(), !drawn) << lending << " " << scratch;
            EXPECT_EQ(text.find("Not enough memory") != std::string::npos, !drawn) << lending << " " << scratch;
        }
    }
}


// A scene that logs the renderer's calls (the real scene has its own tests).
class LoggingScene : public Scene {
public:
    bool begin(const AxesState&, ScratchArea area) override { return area.count >= 12; }
    void addRecord(const AxesState&, const RecordRef& r, const PlotStyle&, int64_t materialWord, ScratchArea,
                   DrawingDriver& driver) override {
        note(driver, "[scene addRecord kind=" + std::to_string(r.kind) + " at=" + std::to_string(r.start) +
                         " material=" + std::to_string(materialWord) + "]");
    }
    void draw(const AxesState&, const RecordRef*, const ColourMap&, DrawingDriver& driver) override {
        note(driver, "[scene draw]");
    }

private:
    static void note(DrawingDriver& driver, const std::string& line) {
        if (auto* trace = dynamic_cast<TraceDriver*>(&driver)) trace->note(line);
    }
};

TEST(Renderer, ThreeDRecordsGoToTheSceneWithTheMaterialSoFar) {
    test::DisplayListBuilder list;
    list.subplot(0);
    list.plot(test::lineStyle('_', 0, 0xFF0000FF), {1}, {1});
    const int64_t material = list.record(kRecordMaterial, {0.3, 0.6, 0.9, 10, 1});
    list.plot(test::lineStyle('_', 0, 0xFF0000FF), {1}, {1});
    AxesState axes = test::framedAxes();
    axes.is3D = 1;
    RenderServiceSet services;
    LoggingScene logging;
    services.services.scene = &logging;
    for (int64_t scratch : {22, 24}) {
        const auto r = test::paintSection(list, axes, 0, scratch, false, false, kAllDriverOps, &services.services);
        std::vector<std::string> scene;
        for (const auto& l : r.lines) {
            if (l.rfind("[scene", 0) == 0) scene.push_back(l);
        }
        if (scratch == 22) {
            // The upper half (11 words) is too small for a scene list: no 3-D primitives.
            EXPECT_TRUE(scene.empty());
            continue;
        }
        EXPECT_EQ(test::joined(scene), "[scene addRecord kind=1 at=5 material=-1]\n"
                                       "[scene addRecord kind=1 at=" + std::to_string(material + 9) +
                                           " material=" + std::to_string(material + 4) + "]\n"
                                       "[scene draw]\n");
    }
}

TEST(Renderer, StaleMarginsAreMeasuredAgainBeforeTheWalk) {
    FigureStyle style = builtinDefaultFigureStyle();
    style.fonts[kFontTitle].size = 24;  // the trace driver's metrics scale with the size
    style.plotMargin = {4, 1, 2, 3, 0, 0, 0, {}};
    AxesState axes = test::framedAxes();
    axes.optionFlags |= kOptionMargin;
    axes.marginsStale = 1;
    DisplayListBuilder list;
    list.subplot(0);
    paintSection(list, axes, 0, 16, false, false, kAllDriverOps, nullptr, &style);
    EXPECT_EQ(axes.marginsStale, 0);
    EXPECT_EQ(axes.tickUnitX, 7);
    EXPECT_EQ(axes.tickUnitY, 14);
    EXPECT_EQ(axes.titleUnitY, 28);
    EXPECT_EQ(axes.marginLeft, 4);
    EXPECT_EQ(axes.marginBottom, 3);
    // The plot rectangle is laid out again inside the outer one.
    EXPECT_EQ(axes.plotLeft, -10 + 4 * 7);
    // Without text measuring: fixed units.
    axes.marginsStale = 1;
    paintSection(list, axes, 0, 16, false, false, kAllDriverOps & ~kOpMeasureText, nullptr, &style);
    EXPECT_EQ(axes.tickUnitX, 10);
    EXPECT_EQ(axes.titleUnitY, 12);
}

TEST(Renderer, TabStopsWithoutMeasuringCountTenPerByte) {
    DisplayListBuilder list;
    list.subplot(0);
    list.record(kRecordTabs, std::vector<double>{3, 0, 0, 0} + test::textWordsOf("abc\t\bde"));
    AxesState axes = test::framedAxes();
    paintSection(list, axes, 0, 16, false, false, kAllDriverOps & ~kOpMeasureText);
    EXPECT_EQ(list.words[10], 30);
    EXPECT_EQ(list.words[11], 30);  // not cumulated
    EXPECT_EQ(list.words[12], 0);   // no third field: untouched
}

TEST(Renderer, ControlBackgroundPlacement) {
    struct Case {
        int buttons;
        uint8_t fixedTop;
        const char* band;
    } cases[] = {
        {2, 0, "(0.00,30.00) (100.00,30.00) (100.00,70.00)"},    // centred
        {2, 1, "(0.00,0.00) (100.00,0.00) (100.00,40.00)"},      // at the top
        {6, 0, "(0.00,0.00) (100.00,0.00) (100.00,100.00)"},     // taller than the plot: all of it
    };
    for (const auto& c : cases) {
        DisplayListBuilder list;
        list.subplot(0);
        for (int i = 0; i < c.buttons; ++i) list.record(kRecordButton, std::vector<double>(10, 0.0));
        FigureStyle style = builtinDefaultFigureStyle();
        style.plotMargin.fixedControlVPos = c.fixedTop;
        AxesState axes = test::framedAxes();
        axes.transformValid = 0;
        const auto r = paintSection(list, axes, 0, 16, false, false, kAllDriverOps, nullptr, &style);
        EXPECT_NE(joined(r.lines).find(std::string("polyline n=5 ") + c.band), std::string::npos)
            << c.buttons << " " << int(c.fixedTop) << "\n" << joined(r.lines);
    }
}


// A subplot of 300 x 200 pixels laid out with the default margins, showing
// y = y0 + dy t over x = x0 + dx t, t = 0 .. 10 (y on the alternative y
// scale when alt).
AxesState laidOutAxes(double x0, double dx, double y0, double dy, bool alt) {
    AxesState axes;
    initAxesState(&axes);
    setAxesPixelRect(&axes, 0, 300, 0, 200);
    TraceDriver fonts;
    setUpLabelMetrics(axes, builtinDefaultFigureStyle(), fonts);
    const double x[] = {x0, x0 + 10 * dx}, y[] = {y0, y0 + 10 * dy}, main[] = {0, 10};
    if (alt) {
        axes.altScalePresent = axes.altYRightAxis = 1;
        setAxesPixelRect(&axes, 0, 300, 0, 200);
        extendAutoLimits(&axes, x, main, nullptr, 2);
        axes.altYTarget = 1;
    }
    extendAutoLimits(&axes, x, y, nullptr, 2);
    computeAxesTransform(&axes, kAutoLimitMargin, true);
    axes.altYTarget = 0;
    return axes;
}

// Tick labels wider than the margins (many digits of a zoomed axis: y
// labels on the left or on an alternative axis on the right, x labels
// centred at the ends of the axis) stay whole inside the subplot, clear of
// its edges (where a window's edge would cut their outer strokes): the
// plot rectangle gives way, and the rectangle the frame is drawn with is
// the one left in the axes state, which maps the drawn data back to their
// values. Labels that fit leave the margins' rectangle.
TEST(Renderer, TickLabelsStayInsideTheSubplot) {
    struct Case {
        double x0, dx, y0, dy;
        bool alt, widened;
    };
    const Case cases[] = {
        {0, 1, 0.24, 1e-5, false, true},         {0, 1, -123456, 1, false, true},
        {0, 1, 123456, 1e-3, true, true},         {1000.000005, 1e-6, 0, 1, false, true},
        {999.99995, 1e-5, 0, 1, false, true},     {0, 1, 0, 1, false, false},
        {0, 1, 0, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x0 " << c.x0 << " y0 " << c.y0);
        AxesState axes = laidOutAxes(c.x0, c.dx, c.y0, c.dy, c.alt);
        const AxesState margins = axes;
        DisplayListBuilder list;
        list.subplot(0);
        if (c.alt) list.record(68, {1});
        std::vector<double> x, y;
        for (int i = 0; i <= 10; ++i) x.push_back(c.x0 + c.dx * i), y.push_back(c.y0 + c.dy * i);
        list.plot(lineStyle('_', 0, 0xFF0000FF), x, y);
        const auto lines = paintSection(list, axes).lines;

        TraceDriver measure;
        setFontWithFallback(measure, builtinDefaultFigureStyle().fonts[kFontTick],
                            builtinDefaultFigureStyle().fonts[kFontTick]);
        size_t longest = 0;
        int labels = 0;
        for (const auto& t : test::textsOf(lines)) {
            double w = 0;
            measure.measureText(t.text.data(), static_cast<int32_t>(t.text.size()), &w, nullptr, nullptr, nullptr);
            const bool right = t.align.rfind("right,", 0) == 0, left = t.align.rfind("left,", 0) == 0;
            const double from = right ? t.x - w : left ? t.x : t.x - w / 2;
            EXPECT_GE(from, axes.outerLeft + 1) << t.text;
            EXPECT_LE(from + w, axes.outerRight - 1) << t.text;
            longest = std::max(longest, t.text.size());
            ++labels;
        }
        EXPECT_GE(labels, 4);
        EXPECT_GE(longest, c.widened ? 7u : 1u);
        EXPECT_EQ(axes.plotLeft != margins.plotLeft || axes.plotRight != margins.plotRight, c.widened);
        EXPECT_EQ(axes.plotTop, margins.plotTop);
        EXPECT_EQ(axes.plotBottom, margins.plotBottom);

        // The frame is drawn on the rectangle the axes state keeps.
        double fx[5] = {}, fy[5] = {};
        int frames = 0;
        for (const auto& l : lines) {
            if (std::sscanf(l.c_str(), "polyline n=5 (%lf,%lf) (%lf,%lf) (%lf,%lf) (%lf,%lf) (%lf,%lf) [w=0.00 ls='_'",
                            &fx[0], &fy[0], &fx[1], &fy[1], &fx[2], &fy[2], &fx[3], &fy[3], &fx[4], &fy[4]) == 10 &&
                l.find("ls='_'") != std::string::npos) {
                ++frames;
                EXPECT_NEAR(std::min(fx[0], fx[1]), axes.plotLeft, 0.005);
                EXPECT_NEAR(std::max(fx[0], fx[1]), axes.plotRight, 0.005);
            }
        }
        EXPECT_EQ(frames, 1);
        // A point drawn on the data line maps back to its data through the
        // axes state, as a pointer over it would.
        double px0 = 0, py0 = 0;
        const auto data = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("polyline n=11 ", 0) == 0; });
        ASSERT_NE(data, lines.end());
        ASSERT_EQ(std::sscanf(data->c_str(), "polyline n=11 (%lf,%lf)", &px0, &py0), 2) << *data;
        axes.altYActive = c.alt ? 1 : 0;
        double dxData = 1, dyData = 1;
        pixelToData(&axes, px0, py0, &dxData, &dyData);
        EXPECT_NEAR(dxData, c.x0, 0.01 / std::fabs(axes.xScale));
        EXPECT_NEAR(dyData, c.y0, 0.01 / std::fabs(c.alt ? axes.altYScale : axes.yScale));
        EXPECT_GE(px0, axes.plotLeft);
    }
}

}  // namespace
}  // namespace kvx
