// Axes decorations drawn by the renderer through the painter back end,
// against PNG goldens: linear axes with an alternative scale, a grid, a
// title and a four-entry legend; logarithmic, dB and polar axes; the
// Nichols and Hall charts.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/figures/axes_transform.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "qtdriver/qt_test_support.h"
#include "render/decor_support.h"
#include "support/display_list_builder.h"

namespace kvx::test {
namespace {

// Every figure is laid over the whole image at this size, so changing it changes every golden.
constexpr int kWidth = 260, kHeight = 220;
constexpr double kPi = 3.14159265358979323846;

// SetUp calls ensureGuiApplication before each test, because every test paints with QPainter.
class DecorationsPng : public ::testing::Test {
protected:
    void SetUp() override { ensureGuiApplication(); }
};

// One axes setup for paint(). The data limits are locked as given, scaleFlags goes to
// setScaleKind, options replaces the axes' option flags, and a null title or label is simply left
// out.
struct Figure {
    double x0, x1, y0, y1;
    uint32_t scaleFlags = 0;
    uint32_t options = kDefaultAxesOptions;
    // With altScale, paint() gives the right margin the left margin's width and sets up a second
    // vertical scale from 0 to 120 over the plot's height.
    bool polar = false, altScale = false;
    const char* title = nullptr;
    const char* labels[3] = {nullptr, nullptr, nullptr};
};

// Builds the axes from s, measures labels with the same driver that draws, lays the axes over the
// image, locks the limits and computes the transform, then renders the list. The right margin is
// copied after setUpLabelMetrics and before setAxesPixelRect, so the copied value is the measured
// left margin and the layout sees it.
QImage paint(DisplayListBuilder& list, const Figure& s) {
    AxesState a;
    initAxesState(&a);
    a.optionFlags = s.options;
    a.polarPlot = s.polar ? 1 : 0;
    if (s.title) setAxesTitle(&a, s.title, -1);
    // A null label goes to setAxisLabels as (nullptr, 0), so strlen is never called on null.
    auto length = [](const char* t) { return t ? static_cast<int32_t>(std::strlen(t)) : 0; };
    setAxisLabels(&a, s.labels[0], length(s.labels[0]), s.labels[1], length(s.labels[1]), s.labels[2],
                  length(s.labels[2]));
    QImage image = newScreenImage(kWidth, kHeight);
    // 65536 doubles of working space for drawDisplayList; nothing here reads them afterwards.
    std::vector<double> scratch(1 << 16);
    {
        // The painter and driver live in this block and are destroyed before the image is
        // returned, which ends the painting on it.
        QPainter painter(&image);
        QtPainterDriver driver(painter, DrawingSurface::Screen);
        const FigureStyle& style = builtinDefaultFigureStyle();
        setUpLabelMetrics(a, style, driver);
        if (s.altScale) a.marginRight = a.marginLeft;
        setAxesPixelRect(&a, 0, kWidth, 0, kHeight);
        setScaleKind(&a, s.scaleFlags, 0);
        lockAxesLimits2D(&a, s.x0, s.x1, s.y0, s.y1);
        computeAxesTransform(&a, 0, false);
        a.transformValid = 1;
        if (s.altScale) {
            a.altScalePresent = 1;
            // Read as offset plus value times scale, 0 lands on plotBottom and 120 on plotTop. For
            // example, with plotTop 20 and plotBottom 180 the scale is -160/120, and 120 maps to
            // 180 − 160 = 20.
            a.altYScale = (a.plotTop - a.plotBottom) / 120, a.altYOffset = a.plotBottom;
            a.altYMin = 0, a.altYMax = 120;
        }
        RenderServiceSet serviceSet;
        // Drawing starts at the list's first record; position is passed by reference.
        int32_t position = 0;
        drawDisplayList({list.data(), list.length()}, position, {scratch.data(), static_cast<int64_t>(scratch.size())},
                        a, &style, false, EditState{}, driver, serviceSet.services);
    }
    return image;
}

void check(DisplayListBuilder& list, const Figure& s, const char* golden) {
    expectImageMatchesGolden(paint(list, s), golden, golden, 0.001, true);
}

TEST_F(DecorationsPng, LinearAxesAlternativeScaleGridTitleAndLegend) {
    DisplayListBuilder list;
    list.subplot(0);
    std::vector<double> x, y;
    // 41 samples, t = 0, 0.25, …, 10, which fill the x limits 0 to 10 exactly.
    for (int i = 0; i <= 40; ++i) {
        x.push_back(i * 0.25);
        y.push_back(std::sin(i * 0.25));
    }
    list.plot(lineStyle('_', 0, 0xFFC03020), x, y);
    // One style per line of the legend text "sin\ncos\nnoise\narea". The last entry has line style
    // 0 with kStyleFill, so it shows as a filled swatch.
    const std::vector<PlotStyle> entries = {lineStyle('_', 0, 0xFFC03020), lineStyle('-', 'o', 0xFF208020),
                                            lineStyle(':', 'x', 0xFF2040C0),
                                            lineStyle(0, 0, 0xFFE0A040, kStyleFill)};
    list.record(kRecordLegend, legendPayload(entries, "sin\ncos\nnoise\narea"));
    // Aggregate order is x0, x1, y0, y1. The y limits ±1.2 leave room above and below the sine's
    // ±1.
    Figure s{0, 10, -1.2, 1.2};
    s.options |= kOptionXGrid | kOptionYGrid | kOptionLabel | kOptionLegend;
    s.altScale = true;
    s.title = "Linear";
    s.labels[0] = "t [s]", s.labels[1] = "y", s.labels[2] = "%";
    check(list, s, "decor_linear.png");
}

TEST_F(DecorationsPng, LogarithmicAxes) {
    DisplayListBuilder list;
    list.subplot(0);
    list.plot(lineStyle('_', 0, 0xFFC03020), {0.1, 1, 10, 100, 1000}, {1000, 100, 10, 3, 1});
    Figure s{0.1, 1000, 1, 1000, kScaleXLog | kScaleYLog};
    s.options |= kOptionXGrid | kOptionYGrid;
    s.labels[0] = "f [Hz]";
    check(list, s, "decor_log.png");
}

TEST_F(DecorationsPng, DecibelAxis) {
    DisplayListBuilder list;
    list.subplot(0);
    list.plot(lineStyle('_', 0, 0xFFC03020), {0.1, 1, 10, 100}, {10, 9, 1, 0.01});
    // The dB y axis spans 0.005 to 20, so every data value from 10 down to 0.01 lies inside it.
    Figure s{0.1, 100, 0.005, 20, kScaleXLog | kScaleYDb};
    s.options |= kOptionYGrid;
    s.labels[1] = "Gain";
    check(list, s, "decor_db.png");
}

TEST_F(DecorationsPng, PolarAxes) {
    DisplayListBuilder list;
    list.subplot(0);
    std::vector<double> x, y;
    for (int i = 0; i <= 60; ++i) {
        // r = 1 + 0.5·cos 3t gives three lobes with radius from 0.5 to 1.5, inside the ±1.8 by
        // ±1.6 limits.
        const double t = i * 2 * kPi / 60, r = 1 + 0.5 * std::cos(3 * t);
        x.push_back(r * std::cos(t));
        y.push_back(r * std::sin(t));
    }
    list.plot(lineStyle('_', 0, 0xFFC03020), x, y);
    Figure s{-1.8, 1.8, -1.6, 1.6};
    // Two bits, 0x21, are cleared from the defaults before the grids are added.
    s.options = (kDefaultAxesOptions & ~0x21u) | kOptionXGrid | kOptionYGrid;
    s.polar = true;
    check(list, s, "decor_polar.png");
}

TEST_F(DecorationsPng, NicholsAndHallCharts) {
    DisplayListBuilder nichols;
    nichols.subplot(0);
    // The list holds only one styled record in the grid style and no data, so whatever appears
    // comes from the renderer drawing that record over the axes.
    nichols.styled(52, builtinDefaultFigureStyle().styles[kStyleGrid], true, {});
    Figure n{-3 * kPi, 0, 0.01, 100, kScaleYLog};
    n.options |= kOptionFullGrid;
    check(nichols, n, "decor_nichols.png");
    DisplayListBuilder hall;
    hall.subplot(0);
    hall.styled(51, builtinDefaultFigureStyle().styles[kStyleGrid], true, {});
    Figure h{-3, 1.5, -2, 2};
    h.options |= kOptionFullGrid;
    check(hall, h, "decor_hall.png");
}

}  // namespace
}  // namespace kvx::test
