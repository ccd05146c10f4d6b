// KVX plot commands drawn end to end: the built-ins write the display list,
// the renderer draws it through the painter back end, against PNG goldens.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

#include "app/model/display_list_heap.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/metrics_recorder.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "qtdriver/qt_test_support.h"

namespace kvx::test {
namespace {

constexpr int kSize = 240;

// Forwards every call and keeps the texts drawn.
class TextCatcher : public MetricsRecorder {
public:
    TextCatcher(DrawingDriver& inner, std::vector<std::string>* texts) : MetricsRecorder(inner), texts_(texts) {}
    void drawText(double x, double y, const char* utf8, int32_t length, uint32_t align,
                  std::optional<uint32_t> colour) override {
        if (texts_ != nullptr) texts_->emplace_back(utf8, static_cast<size_t>(length));
        MetricsRecorder::drawText(x, y, utf8, length, align, colour);
    }

private:
    std::vector<std::string>* texts_;
};

class KvxPlotPng : public kvx::testing::FigureTest {
protected:
    void SetUp() override {
        ensureGuiApplication();
        FigureTest::SetUp();
    }

    // Lays the figure's subplot out over the image and draws its list; with
    // `texts`, every text drawn is kept there too.
    QImage paintFigure(std::vector<std::string>* texts = nullptr) {
        AppBlockHeader* block = host.block();
        const DisplayRecording& r = block->recording;
        EXPECT_GE(r.owner, 0);
        double* data = displayListHeapOf(block)->cells() + 1 + r.start;
        AxesState& a = axes();
        a.optionFlags |= kOptionFrame | kOptionMargin;
        QImage image = newScreenImage(kSize, kSize);
        {
            QPainter painter(&image);
            QtPainterDriver qt(painter, DrawingSurface::Screen);
            TextCatcher catcher(qt, texts);
            DrawingDriver& driver = catcher;
            setAxesPixelRect(&a, 0, kSize, 0, kSize);
            setUpLabelMetrics(a, builtinDefaultFigureStyle(), driver);
            computeAxesTransform(&a, kAutoLimitMargin, false);
            RenderServiceSet serviceSet;
            int32_t position = 0;
            drawDisplayList({data, r.used}, position, {data + r.used, r.capacity - r.used}, a, nullptr, false,
                            EditState{}, driver, serviceSet.services);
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

// A lit surface seen from three cameras, each orthographic and in
// perspective: the faces in front hide the ones behind, the box's far walls
// carry the grids and the labels sit on the near edges.
TEST_F(KvxPlotPng, SurfaceAtThreeCameras) {
    const char* const cameras[] = {"campos([-5 -7 4])", "campos([6 -2.5 2])", "campos([1.5 4.5 7])"};
    for (int c = 0; c < 3; ++c) {
        for (const char* projection : {"o", "p"}) {
            fresh();
            ASSERT_EQ(run(std::string("[x, y] = meshgrid(-2:0.4:2); surf(x, y, sin(x) .* cos(y)); ") + cameras[c] +
                          "; camproj('" + projection + "')"),
                      kOk);
            const std::string name = "kvx_surf_" + std::to_string(c + 1) + projection;
            expectImageMatchesGolden(paintFigure(), name + ".png", name, 0.001, true);
        }
    }
}

// A closed pop-up shows its whole selected item: the box is as wide as the
// widest item, measured in the font its text is drawn in.
TEST_F(KvxPlotPng, ClosedPopupsShowTheirWholeItem) {
    ASSERT_EQ(run("popupmenu('Colour', {'red', 'green', 'blue'}, 3); "
                  "popupmenu('Unit', {'metres', 'feet', 'inches'}, 1); "
                  "popupmenu('Size', {'large', 'small'}, 2)"),
              kOk);
    std::vector<std::string> texts;
    paintFigure(&texts);
    for (const char* item : {"blue", "metres", "small"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), item), texts.end()) << item;
}

}  // namespace
}  // namespace kvx::test
