/*
 * Paints an instance off-screen. writeFigurePng uses the view's painter path into an image on the
 * palette's window colour. traceFigure puts the trace driver into the block's hooks for one
 * layout, redraw and paint, then removes it so that no hook still points at the local driver after
 * return.
 */
#include "EXE/figure_snapshot.h"

#include <QGuiApplication>
#include <QPalette>

#include "EXE/view_painting.h"
#include "app/model/host_hooks.h"
#include "app/runtime/redraw.h"
#include "engine/context/status.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/trace_driver.h"

namespace kvx {

bool writeFigurePng(AppBlockHeader** holder, int32_t id, int width, int height, const std::string& path,
                    int32_t* paintStatus) {
    PaintedSize painted;
    int32_t status = kOk;
    const QImage image = paintFigureView(holder, id, width, height, &painted, DriverOptions{},
                                         QGuiApplication::palette().color(QPalette::Window), false, nullptr, &status);
    // A draw handler stopped by a cancel request leaves a partial list.
    const HostHooks* hooks = (*holder)->hooks;
    // The cancel test is asked after the paint, so a request made during it turns the result into
    // halted, and no file is written.
    if (hooks->cancelTest != nullptr && hooks->cancelTest(hooks->cancelData)) status = kHalted;
    if (paintStatus != nullptr) *paintStatus = status;
    if (status == kHalted) return false;
    return image.save(QString::fromStdString(path), "PNG");
}

std::string traceFigure(AppBlockHeader** holder, int32_t id, int width, int height) {
    TraceDriver driver;
    HostHooks* hooks = (*holder)->hooks;
    hooks->drawingDriver = &driver;
    hooks->drawingContext = &driver;
    resizeFigureArea(id, *holder, 0, width, 0, height);
    redrawInstance(holder, id);
    paintInstance(*holder, id, true, true);
    // The header is read again through the holder after the calls that received it, so the hooks
    // being cleared are the current ones.
    hooks = (*holder)->hooks;
    hooks->drawingDriver = nullptr;
    hooks->drawingContext = nullptr;
    return driver.text();
}

}  // namespace kvx
