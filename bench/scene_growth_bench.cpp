// How the 3-D scene's painting grows with the scene: `surf` of 100 x 100,
// 200 x 200 and 250 x 250 and `contour3` of a 1000 x 1000 grid at 20 levels, each drawn
// by drawDisplayList through the painter back end into a 640 x 480 image,
// beside the same drawing calls (caught from one draw) replayed through the
// same back end without the scene's sort, in the same run. Prints the
// medians, their ratio and the primitives per millisecond of the sort.
//
//   scene_growth_bench [REPEATS]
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

// Forwards every call and keeps the polylines for the replay.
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

double millisecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    kvx::testing::TestHost host;
    if (!kvx::bench::createFigureHost(host, int64_t{512} << 20)) return 1;
    EngineContext* ctx = host.engine();

    struct Case {
        const char* name;
        std::string text;
    };
    auto surf = [](int n) {
        return "[x, y] = meshgrid(linspace(-2, 2, " + std::to_string(n) + ")); surf(x, y, sin(x) .* cos(y));";
    };
    const Case cases[] = {
        {"surf 100x100", surf(100)},
        {"surf 200x200", surf(200)},
        {"surf 250x250", surf(250)},
        {"contour3 1000x1000",
         "x = linspace(-3, 3, 1000); contour3(exp(-x'.^2) * cos(2 * x) + 0.05 * (x' * x), [], 20);"},
    };
    QImage image = newScreenImage(kWidth, kHeight);
    RenderServiceSet serviceSet;
    for (const Case& c : cases) {
        bench::runTimedText(ctx, "clf");  // fails harmlessly before the first figure
        const std::string text = c.text + " campos([-10 -14 8]);";
        int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
        while (status == kSuspended) status = runInterpreter(ctx, 0);
        if (status != kOk) {
            std::fprintf(stderr, "%s failed with %d\n", text.c_str(), status);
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
                sorted.push_back(millisecondsSince(t0));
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
                replay.push_back(millisecondsSince(t0));
            }
        }
        const double s = median(sorted), u = median(replay);
        std::printf("scene_growth_bench: %s at %dx%d: drawDisplayList %.1f ms, the same %zu polylines unsorted "
                    "%.1f ms, ratio %.2f\n",
                    c.name, kWidth, kHeight, s, lines.size(), u, s / u);
        std::fflush(stdout);
    }
    return 0;
}
