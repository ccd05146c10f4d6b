/*
 * A widget bound to one HxDocument. It registers itself as the document's view and repaints by
 * copying the buffer from paintFigureView. It lays the instance out again on resize and, every 20
 * ms, runs the instance's idle handler and refreshes the document's changed views. Engine calls
 * are skipped when there is no block, when the instance id is negative, or when a handler is
 * already running.
 */
#include "EXE/figure_view.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include "EXE/figure_view_input.h"
#include "EXE/hx_document.h"
#include "app/model/instances.h"
#include "app/runtime/redraw.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

FigureView::FigureView(HxDocument* document, const DriverOptions& options, QWidget* parent)
    : QWidget(parent), document_(document), options_(options) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // every paint covers the whole view
    setFocusPolicy(Qt::StrongFocus);
    document_->setView(this);
    connect(&idleTimer_, &QTimer::timeout, this, &FigureView::idleTick);
    idleTimer_.start(20);
    installFigureViewInput(this, document_);
}

FigureView::~FigureView() {
    // Another view may have replaced this one in the document, so only this view's own
    // registration is cleared.
    if (document_->view() == this) document_->setView(nullptr);
}

void FigureView::setFigureFont(const FigureFont& font) {
    options_.figureFont = font;
    update();
}

void FigureView::setThickLines(bool on) { options_.thickLines = on; }

QColor FigureView::windowColour() const { return palette().color(QPalette::Window); }

void FigureView::showChangedFigure() {
    update();
    QWidget* frame = window();
    // window() is the view itself when it has no frame. A minimised frame is restored so that the
    // change is seen.
    if (frame != this && frame->isMinimized()) frame->showNormal();
}

void FigureView::idleTick() {
    EngineHost* host = document_->host();
    // The idle handler is not entered while a top-level handler runs, but changed views are
    // refreshed on every tick regardless.
    if (host != nullptr && host->block() != nullptr && !host->handlerRunning() && document_->instanceId() >= 0)
        runIdleHandler(document_->instanceId(), host->holder(), true);
    document_->refreshChangedViews();
}

void FigureView::paintEvent(QPaintEvent*) {
    EngineHost* host = document_->host();
    // A null holder is passed when there is no block or no instance to paint from.
    AppBlockHeader** holder = host != nullptr && host->block() != nullptr && document_->instanceId() >= 0
                                  ? host->holder()
                                  : nullptr;
    const QImage buffer = paintFigureView(holder, document_->instanceId(), width(), height(), &painted_, options_,
                                          windowColour(), host != nullptr && host->handlerRunning(),
                                          recordingMetrics_ ? &metrics_ : nullptr);
    QPainter painter(this);
    painter.drawImage(0, 0, buffer);
    painter.end();
    // For the start-up benchmark: the first paint of a figure is announced
    // on standard output, and the program ends.
    static const bool quitAfterPaint = qEnvironmentVariableIsSet("HX_QUIT_AFTER_FIRST_PAINT");
    if (quitAfterPaint && holder != nullptr) {
        static bool announced = false;
        if (!announced && ::write(1, "painted\n", 8) == 8) announced = true;
        QCoreApplication::exit(0);
    }
}

void FigureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    EngineHost* host = document_->host();
    const int32_t id = document_->instanceId();
    if (host == nullptr || host->block() == nullptr || id < 0 || host->handlerRunning()) return;
    beginViewDrawing(host->block(), options_);  // layout measures text
    resizeFigureArea(id, host->block(), 0, event->size().width(), 0, event->size().height());
    processInstanceFlags(host->holder());
    endViewDrawing(host->block());
    // A paint is scheduled only when the layout marked the instance as needing one.
    if (instanceNeedsRepaint(id, host->block())) update();
}

}  // namespace kvx
