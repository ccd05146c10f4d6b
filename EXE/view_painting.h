// Painting an instance's figure: a premultiplied-ARGB back buffer of the
// client size, drawn through the painter driver with the screen constants,
// then copied to the window in one operation. A change of the client size
// lays the figure out again and reruns its draw handlers first. Event-time
// work (hit tests, feedback) gets a driver of its own over a 1 x 1 image:
// the window system paints only in paint events, so feedback shows at the
// next synchronous repaint.
#pragma once
#include <QColor>
#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/model/block.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/trace_driver.h"

namespace kvx {

// The view's last painted client size; a change triggers a re-layout.
struct PaintedSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Paints instance `id` into a fresh back buffer of width x height cleared to
// `window`; without a block only the window colour. While a handler runs
// (`handlerRunning`) no draw handler is rerun: the current display lists are
// painted and the new size is laid out at a later paint. Leaves the block
// without a current driver. With `metrics` the paint goes through a
// MetricsRecorder and *metrics gains the text metrics it measured that it
// does not hold yet, for a trace-driver replay of this layout. With
// `paintStatus` (a paint without a window) the paint polls the host's cancel
// test and *paintStatus gets its status (paintInstance).
QImage paintFigureView(AppBlockHeader** holder, int32_t id, int width, int height, PaintedSize* painted,
                       const DriverOptions& options, QColor window, bool handlerRunning,
                       std::vector<TraceMetrics>* metrics = nullptr, int32_t* paintStatus = nullptr);

// The vertical resolution of the images the view paints into and lays the
// figure out on: point sizes become that many 72ths of a layout pixel on
// every other surface too (copies, printing), so each shows the same layout.
double viewDpiY();

// Installs an event-time driver in the block and answers it; endViewDrawing
// removes and releases it (and does nothing without one).
DrawingDriver* beginViewDrawing(AppBlockHeader* block, const DriverOptions& options);
void endViewDrawing(AppBlockHeader* block);

}  // namespace kvx
