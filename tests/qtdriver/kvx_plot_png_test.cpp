// KVX plot commands drawn end to end: the built-ins write the display list,
// the renderer draws it through the painter back end, against PNG goldens.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>

#include "app/model/display_list_heap.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/render_standins.h"
#include "graphics/render/renderer.h"
#include "qtdriver/qt_test_support.h"

namespace kvx::test {
namespace {

constexpr int kSize = 240;

class KvxPlotPng : public kvx::testing::FigureTest {
protected:
    void SetUp() override {
        ensureGuiApplication();
        FigureTest::SetUp();
    }

    // Lays the figure's subplot out over the image and draws its list.
    QImage paintFigure() {
        AppBlockHeader* block = host.block();
        const DisplayRecording& r = block->recording;
        EXPECT_GE(r.owner, 0);
        double* data = displayListHeapOf(block)->cells() + 1 + r.start;
        AxesState& a = axes();
        a.optionFlags |= kOptionFrame | kOptionMargin;
        QImage image = newScreenImage(kSize, kSize);
        {
            QPainter painter(&image);
            QtPainterDriver driver(painter, DrawingSurface::Screen);
            setAxesPixelRect(&a, 0, kSize, 0, kSize);
            setUpLabelMetrics(a, builtinDefaultFigureStyle(), driver);
            computeAxesTransform(&a, kAutoLimitMargin, false);
            StandInServices standIns;
            int32_t position = 0;
            drawDisplayList({data, r.used}, position, {data + r.used, r.capacity - r.used}, a, nullptr, false,
                            EditState{}, driver, standIns.services);
        }
        return image;
    }
};

TEST_F(KvxPlotPng, PlotAndBar) {
    ASSERT_EQ(run("plot(0:0.25:10, sin(0:0.25:10), 'r')"), kOk);
    expectImageMatchesGolden(paintFigure(), "kvx_plot.png", "kvx-plot", 0.001, true);
    fresh();
    ASSERT_EQ(run("bar([3 1 4 1 5])"), kOk);
    expectImageMatchesGolden(paintFigure(), "kvx_bar.png", "kvx-bar", 0.001, true);
}

TEST_F(KvxPlotPng, ImageAndPcolor) {
    // A colour image from three planes over a data rectangle, and a grey
    // image through a colour map.
    ASSERT_EQ(run("image([1 0 0.5; 0 1 0.25], [0 1 0.5; 0 0 1], [0 0 0.5; 1 1 1], [0 3 0 2])"), kOk);
    expectImageMatchesGolden(paintFigure(), "kvx_image.png", "kvx-image", 0.001, true);
    fresh();
    ASSERT_EQ(run("colormap([0 0 1; 0 1 0; 1 0 0]); image(uint8([0 64 128 255; 255 128 64 0]), '1')"), kOk);
    expectImageMatchesGolden(paintFigure(), "kvx_image_map.png", "kvx-image-map", 0.001, true);
    fresh();
    ASSERT_EQ(run("colormap([0 0 0.5; 0 0.6 0.6; 1 0.8 0]); pcolor([1 2 4], [0 1 3], [0 0.5 1; 0.25 0.75 0; 1 0 0.5], 'k')"),
              kOk);
    expectImageMatchesGolden(paintFigure(), "kvx_pcolor.png", "kvx-pcolor", 0.001, true);
}

}  // namespace
}  // namespace kvx::test
