// The 3-D scene's cost: `surf` of a 40 x 40 grid (3042 triangles) drawn by
// drawDisplayList through the painter back end into a 640 x 480 image at
// three cameras, beside the same drawing calls (the projected, lit
// triangles and the box, caught from one draw) replayed through the same
// back end without the scene's sort, in the same run. Prints the medians
// and their ratio per camera.
//
//   scene_bench [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/model/display_list_heap.h"
#include "app/model/figure_style.h"
#include "app/model/instances.h"
#include "bench_support.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/metrics_recorder.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "figure_host.h"

// After the engine headers: Qt's keyword macros clash with their names.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

using namespace kvx;
namespace {

using bench::Clock;
using bench::median;
constexpr int kWidth = 640, kHeight = 480;

// Forwards every call and keeps the polylines (filled triangles, edges,
// box lines) for the replay.
class PolylineCatcher : public MetricsRecorder {
public:
    struct Line {
        std::vector<double> x, y;
        PlotStyle style;
    };
    explicit PolylineCatcher(DrawingDriver& inner) : MetricsRecorder(inner) {}
    void polyline(const double* x, const double* y, int32_t n, const PlotStyle& style) override {
        lines.push_back({std::vector<double>(x, x + n), std::vector<double>(y, y + n), style});
        MetricsRecorder::polyline(x, y, n, style);
    }
    std::vector<Line> lines;
};

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(5, std::atoi(argv[1])) : 15;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    kvx::testing::TestHost host;
    if (!kvx::bench::createFigureHost(host, int64_t{16} << 20)) return 1;
    EngineContext* ctx = host.engine();

    const char* const cameras[] = {"campos([-10 -14 8])", "campos([12 -5 4]); camproj('p')",
                                   "campos([3 9 14]); camproj('p')"};
    QImage image = newScreenImage(kWidth, kHeight);
    RenderServiceSet serviceSet;
    for (const char* camera : cameras) {
        const std::string text = std::string("[x, y] = meshgrid(linspace(-2, 2, 40)); ") +
                                 "surf(x, y, sin(x) .* cos(y)); " + camera + ";";
        bench::runTimedText(ctx, "clf");  // fails harmlessly before the first figure
        if (bench::runTimedText(ctx, text) < 0) {
            std::fprintf(stderr, "%s failed\n", text.c_str());
            return 1;
        }
        AppBlockHeader* block = host.block();
        const DisplayRecording& r = block->recording;
        double* data = displayListHeapOf(block)->cells() + 1 + r.start;
        AxesState& axes = findInstanceRecord(block->currentInstanceId, block)->subplots[0].axes;
        axes.optionFlags |= kOptionFrame | kOptionMargin;
        auto draw = [&](DrawingDriver& driver) {
            setAxesPixelRect(&axes, 0, kWidth, 0, kHeight);
            setUpLabelMetrics(axes, builtinDefaultFigureStyle(), driver);
            computeAxesTransform(&axes, kAutoLimitMargin, false);
            int32_t position = 0;
            drawDisplayList({data, r.used}, position, {data + r.used, r.capacity - r.used}, axes, nullptr, false,
                            EditState{}, driver, serviceSet.services);
        };
        std::vector<PolylineCatcher::Line> lines;
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            QtPainterDriver qt(painter, DrawingSurface::Screen);
            PolylineCatcher catcher(qt);
            draw(catcher);
            lines = std::move(catcher.lines);
        }
        std::vector<double> sorted, replay;
        for (int run = 0; run < repeats; ++run) {
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                const auto t0 = Clock::now();
                {
                    QtPainterDriver qt(painter, DrawingSurface::Screen);
                    draw(qt);
                }
                painter.end();
                sorted.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                const auto t0 = Clock::now();
                {
                    QtPainterDriver qt(painter, DrawingSurface::Screen);
                    qt.clipBegin(0, kWidth, 0, kHeight);
                    for (const PolylineCatcher::Line& l : lines)
                        qt.polyline(l.x.data(), l.y.data(), static_cast<int32_t>(l.x.size()), l.style);
                    qt.clipEnd();
                }
                painter.end();
                replay.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        }
        const double s = median(sorted), u = median(replay);
        std::printf("scene_bench: surf 40x40 (3042 triangles) at %dx%d, %s: drawDisplayList %.2f ms, "
                    "the same %zu polylines unsorted %.2f ms, ratio %.2f (target 5)\n",
                    kWidth, kHeight, camera, s, lines.size(), u, s / u);
    }
    return 0;
}
