// What the figure benchmarks share: the first subplot of the current figure
// drawn by drawDisplayList through the painter back end, timed beside the
// same polylines (caught from one draw) replayed through the same back end
// without the scene's sort.
#pragma once
#include <chrono>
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

// After the engine headers: Qt's keyword macros clash with their names.
#include <QImage>
#include <QPainter>

namespace kvx::bench {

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

// Draws the first subplot of the block's current figure (its open list),
// framed, into a width x height picture through `driver`.
inline void drawFirstSubplot(AppBlockHeader* block, int width, int height, DrawingDriver& driver,
                             RenderServiceSet& serviceSet) {
    const DisplayRecording& r = block->recording;
    double* data = displayListHeapOf(block)->cells() + 1 + r.start;
    AxesState& axes = findInstanceRecord(block->currentInstanceId, block)->subplots[0].axes;
    axes.optionFlags |= kOptionFrame | kOptionMargin;
    setAxesPixelRect(&axes, 0, width, 0, height);
    setUpLabelMetrics(axes, builtinDefaultFigureStyle(), driver);
    computeAxesTransform(&axes, kAutoLimitMargin, false);
    int32_t position = 0;
    drawDisplayList({data, r.used}, position, {data + r.used, r.capacity - r.used}, axes, nullptr, false, EditState{},
                    driver, serviceSet.services);
}

struct SceneTiming {
    double sortedMs;  // median of drawDisplayList
    double replayMs;  // median of the replay
    size_t polylines;
};

// Times the first subplot of the block's current figure (its open list),
// framed, at the image's size, `repeats` times each way.
inline SceneTiming timeSceneDrawing(AppBlockHeader* block, QImage& image, int repeats) {
    RenderServiceSet serviceSet;
    const int width = image.width(), height = image.height();
    auto draw = [&](DrawingDriver& driver) { drawFirstSubplot(block, width, height, driver, serviceSet); };
    auto millisecondsSince = [](Clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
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
                qt.clipBegin(0, width, 0, height);
                for (const PolylineCatcher::Line& l : lines)
                    qt.polyline(l.x.data(), l.y.data(), static_cast<int32_t>(l.x.size()), l.style);
                qt.clipEnd();
            }
            painter.end();
            replay.push_back(millisecondsSince(t0));
        }
    }
    return {median(sorted), median(replay), lines.size()};
}

}  // namespace kvx::bench
