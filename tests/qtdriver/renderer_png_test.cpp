// Display lists drawn by the renderer through the painter back end, against
// PNG goldens: a line with markers and stems, bars, an image through a
// colour map and pcolor cells with their mesh.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "qtdriver/qt_test_support.h"
#include "support/display_list_builder.h"

namespace kvx::test {
namespace {

constexpr int kSize = 200;

class RendererPng : public ::testing::Test {
protected:
    void SetUp() override { ensureGuiApplication(); }
};

// A 200 x 200 image; the plot 10..190 shows data 0..10 on both axes.
QImage paint(DisplayListBuilder& list) {
    AxesState axes;
    initAxesState(&axes);
    axes.transformValid = 1;
    axes.marginsStale = 0;
    axes.optionFlags = kOptionFrame;
    axes.plotLeft = 10, axes.plotRight = 190, axes.plotTop = 10, axes.plotBottom = 190;
    axes.outerLeft = 0, axes.outerRight = kSize, axes.outerTop = 0, axes.outerBottom = kSize;
    axes.xOffset = 10, axes.xScale = 18, axes.yOffset = 190, axes.yScale = -18;
    FigureStyle style = builtinDefaultFigureStyle();
    style.styles[kStylePlotBg].fillColour = 0xFFF0F0F0;
    QImage image = newScreenImage(kSize, kSize);
    std::vector<double> scratch(1 << 18);
    {
        QPainter painter(&image);
        QtPainterDriver driver(painter, DrawingSurface::Screen);
        RenderServiceSet serviceSet;
        int32_t position = 0;
        drawDisplayList({list.data(), list.length()}, position, {scratch.data(), static_cast<int64_t>(scratch.size())},
                        axes, &style, false, EditState{}, driver, serviceSet.services);
    }
    return image;
}

TEST_F(RendererPng, LinesStemsAndBars) {
    DisplayListBuilder list;
    list.subplot(0);
    list.styled(kRecordBar, lineStyle('_', 0, 0xFFE0A040, kStyleFill), true, {0, 0.8, 3, 2, 5, 8, 3, 6, 4});
    std::vector<double> x, y;
    for (int i = 0; i <= 20; ++i) {
        x.push_back(i * 0.5);
        y.push_back(i == 10 ? std::nan("") : 5 + 4 * std::sin(i * 0.4));
    }
    list.plot(lineStyle('_', 'o', 0xFFC03020), x, y);
    list.plot(lineStyle('_', '+', 0xFF208020, kStyleStems), {1, 4, 9}, {9, 7, 8});
    list.styled(kRecordLine, lineStyle('-', 0, 0xFF000000), true, {1, -1, 0});
    expectImageMatchesGolden(paint(list), "renderer_lines.png", "renderer-lines", 0.001, true);
}

TEST_F(RendererPng, ImageAndPcolor) {
    DisplayListBuilder list;
    list.subplot(0);
    // A colour map from blue to red of 8 entries.
    std::vector<double> map = {8};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 8; ++i) map.push_back(c == 0 ? i / 7.0 : c == 2 ? 1 - i / 7.0 : 0.2);
    }
    list.record(kRecordColormap, map);
    std::vector<uint8_t> samples;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) samples.push_back(static_cast<uint8_t>((r + c) * 18));
    }
    list.record(kRecordImage8, std::vector<double>{0, 8, 8, 0.5, 9.5, 4, -4} + bytesAsWords(samples));
    std::vector<double> pc = {0, 4, 4};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) pc.push_back(((r * c) % 5) / 4.0);
    }
    // pcolor over x 1..4, y 1..4 shifted by the grid flags: given vectors.
    std::vector<double> words = {0x01 | 0x04, 4, 4, 5.5, 6.5, 7.5, 8.5, 1.5, 2.5, 3.5, 4.5};
    words.insert(words.end(), pc.begin() + 3, pc.end());
    list.styled(kRecordPcolor, lineStyle('_', 0, 0xFF404040), true, words);
    expectImageMatchesGolden(paint(list), "renderer_image_pcolor.png", "renderer-image-pcolor", 0.001, true);
}

}  // namespace
}  // namespace kvx::test
