/*
 * Paints figure instances into QImage back buffers and keeps one global event-time driver.
 * paintFigureView installs a stack-local driver, or a MetricsRecorder over it, in the block's
 * hooks for one paint and clears them before the driver is destroyed. beginViewDrawing and
 * endViewDrawing install and release a heap EventDrawing held in gEventDrawing; each begin first
 * ends the previous one. The hooks are nulled on both paths so they never point at a destroyed
 * driver.
 */
#include "EXE/view_painting.h"

#include <QPainter>

#include <algorithm>

#include "app/runtime/redraw.h"
#include "graphics/render/metrics_recorder.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// The event-time drawing surface: a 1 x 1 image with its painter and driver.
struct EventDrawing {
    // Members are destroyed in reverse order: the driver goes before the painter it uses, and the
    // painter before the image it paints on.
    QImage image{1, 1, QImage::Format_ARGB32_Premultiplied};
    QPainter painter;
    std::unique_ptr<QtPainterDriver> driver;
};

// Holds at most one event-time surface at a time.
std::unique_ptr<EventDrawing> gEventDrawing;

}  // namespace

QImage paintFigureView(AppBlockHeader** holder, int32_t id, int width, int height, PaintedSize* painted,
                       const DriverOptions& options, QColor window, bool handlerRunning,
                       std::vector<TraceMetrics>* metrics, int32_t* paintStatus) {
    // A zero or negative size still yields a 1 x 1 buffer.
    QImage buffer(width > 0 ? width : 1, height > 0 ? height : 1, QImage::Format_ARGB32_Premultiplied);
    // The alpha is forced opaque so the window colour never fills translucently.
    window.setAlpha(255);
    buffer.fill(window);
    if (holder == nullptr || *holder == nullptr) return buffer;
    QPainter painter(&buffer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    {
        QtPainterDriver driver(painter, DrawingSurface::Screen, options);
        driver.setConstants(kScreenDriverConstants);
        MetricsRecorder recorder(driver);
        HostHooks* hooks = (*holder)->hooks;
        hooks->drawingDriver = metrics != nullptr ? static_cast<DrawingDriver*>(&recorder) : &driver;
        hooks->drawingContext = &driver;
        // The figure is laid out again only when the size changed and no handler runs; recording
        // the size makes the next same-size paint skip this step.
        if ((width != painted->width || height != painted->height) && !handlerRunning) {
            painted->width = width;
            painted->height = height;
            resizeFigureArea(id, *holder, 0, width, 0, height);
            redrawInstance(holder, id);
            // Hooks are read again because redrawInstance may replace the block that *holder
            // points at.
            hooks = (*holder)->hooks;
        }
        const int32_t status = paintInstance(*holder, id, true, paintStatus != nullptr);
        if (paintStatus != nullptr) *paintStatus = status;
        // Cleared while the driver and recorder still exist, so they are never left pointing at
        // destroyed objects.
        hooks->drawingDriver = nullptr;
        hooks->drawingContext = nullptr;
        if (metrics != nullptr) {
            for (const TraceMetrics& m : recorder.table()) {
                // New metrics are compared on size, style, font and text, so each measurement is
                // added only once.
                const bool known = std::any_of(metrics->begin(), metrics->end(), [&](const TraceMetrics& k) {
                    return k.size == m.size && k.style == m.style && k.font == m.font && k.text == m.text;
                });
                if (!known) metrics->push_back(m);
            }
        }
    }
    painter.end();
    return buffer;
}

double viewDpiY() {
    const QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    // A probe that reports no resolution falls back to 96.
    return probe.logicalDpiY() > 0 ? probe.logicalDpiY() : 96.0;
}

DrawingDriver* beginViewDrawing(AppBlockHeader* block, const DriverOptions& options) {
    // Ending first releases any earlier driver, even when the new block is null.
    endViewDrawing(block);
    if (block == nullptr) return nullptr;
    gEventDrawing = std::make_unique<EventDrawing>();
    gEventDrawing->painter.begin(&gEventDrawing->image);
    gEventDrawing->driver = std::make_unique<QtPainterDriver>(gEventDrawing->painter, DrawingSurface::Screen, options);
    gEventDrawing->driver->setConstants(kScreenDriverConstants);
    block->hooks->drawingDriver = gEventDrawing->driver.get();
    block->hooks->drawingContext = gEventDrawing->driver.get();
    return gEventDrawing->driver.get();
}

void endViewDrawing(AppBlockHeader* block) {
    if (gEventDrawing == nullptr) return;
    // Hooks are cleared only while they still hold this driver, so a driver installed elsewhere
    // stays in place.
    if (block != nullptr && block->hooks->drawingDriver == gEventDrawing->driver.get()) {
        block->hooks->drawingDriver = nullptr;
        block->hooks->drawingContext = nullptr;
    }
    gEventDrawing->driver.reset();
    gEventDrawing->painter.end();
    gEventDrawing.reset();
}

}  // namespace kvx
