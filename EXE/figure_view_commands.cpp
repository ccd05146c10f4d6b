/*
 * Provides the figure view's edit, print and font commands as QActions added to the view, with
 * shortcuts that fire only while the view or one of its children has focus. Each command that
 * touches the engine wraps layout work in beginViewDrawing and endViewDrawing. For painting, it
 * installs a QtPainterDriver in the block's hooks for the call and clears it afterwards. Copy lays
 * the figure out at 0.95 of the painted size, renders SVG, PDF and PNG into one QMimeData, then
 * restores the view's layout. The object is a child of the view named figureViewCommands, which
 * figureViewCommands() uses to find it. updateActions must be called for the undo, redo and
 * select-all states to follow the instance.
 */
#include "EXE/figure_view_commands.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontDialog>
#include <QMimeData>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>
#include <QSvgGenerator>

#include <memory>

#include "EXE/figure_view.h"
#include "EXE/hx_document.h"
#include "EXE/shell_settings.h"
#include "EXE/view_painting.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/runtime/mouse_events.h"
#include "app/runtime/redraw.h"
#include "app/runtime/view_settings.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// Example: a view painted at 800 x 600 is laid out at 760 x 570 for a copy.
constexpr double kCopyScale = 0.95;

// Paints the figure into `device` for a copy: the layout at 0.95 of the
// painted size, the selected subplot (or the figure) in w x h.
void paintCopy(AppBlockHeader** holder, int32_t id, QPaintDevice* device, DrawingSurface surface,
               const DriverOptions& options, double w, double h) {
    QPainter painter(device);
    QtPainterDriver driver(painter, surface, options);
    AppBlockHeader* block = *holder;
    // The driver lives only for this call, so the hooks are cleared before it goes out of scope.
    // The reset reads the header through the holder, which the paint received.
    block->hooks->drawingDriver = &driver;
    block->hooks->drawingContext = &driver;
    paintSelectedSubplotInRect(holder, id, 0, w, 0, h);
    (*holder)->hooks->drawingDriver = nullptr;
    (*holder)->hooks->drawingContext = nullptr;
}

}  // namespace

FigureViewCommands::FigureViewCommands(FigureView* view, HxDocument* document)
    : QObject(view), view_(view), document_(document) {
    setObjectName(QStringLiteral("figureViewCommands"));
    // Each action belongs to the view and is added to it, so its shortcut works without a menu;
    // the triggered signal goes to the given slot of this object.
    auto make = [&](const char* text, const QKeySequence& keys, auto slot) {
        auto* action = new QAction(QString::fromUtf8(text), view);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        view->addAction(action);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    undo_ = make("&Undo\tCtrl+Z", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] {
        EngineHost* host = document_->host();
        // Nothing happens without a block or an undo step. Otherwise the undo runs inside a view
        // drawing session, and every changed view of the document repaints.
        if (host->block() == nullptr || !canUndoInstance(host->block(), document_->instanceId())) return;
        beginViewDrawing(host->block(), view_->driverOptions());
        undoInstance(document_->instanceId(), host->holder());
        endViewDrawing(host->block());
        document_->refreshChangedViews();
        view_->update();
    });
    redo_ = make("&Redo\tCtrl+Shift+Z", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] {
        EngineHost* host = document_->host();
        if (host->block() == nullptr || !canRedoInstance(host->block(), document_->instanceId())) return;
        beginViewDrawing(host->block(), view_->driverOptions());
        redoInstance(document_->instanceId(), host->holder());
        endViewDrawing(host->block());
        document_->refreshChangedViews();
        view_->update();
    });
    copy_ = make("&Copy\tCtrl+C", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { copyToClipboard(); });
    selectAll_ = make("Select A&ll\tCtrl+A", QKeySequence(Qt::CTRL | Qt::Key_A), [this] { doSelectAll(); });
    print_ = make("&Print...\tCtrl+P", QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, view_);
        if (dialog.exec() == QDialog::Accepted) printOn(&printer);
    });
    printPreview_ = make("Print Pre&view", QKeySequence(), [this] {
        QPrinter printer;
        QPrintPreviewDialog dialog(&printer, view_);
        // The preview may ask for pages more than once; each request prints afresh onto the
        // printer it is given.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { printOn(p); });
        dialog.exec();
    });
    figureFont_ = make("Figure &Font...", QKeySequence(), [this] { chooseFigureFont(); });
    updateActions();
}

void FigureViewCommands::updateActions() {
    AppBlockHeader* block = document_->block();
    const int32_t id = document_->instanceId();
    undo_->setEnabled(block != nullptr && id >= 0 && canUndoInstance(block, id));
    redo_->setEnabled(block != nullptr && id >= 0 && canRedoInstance(block, id));
    // A pos of -1 starts the record search. Select all is possible when a figure record is found
    // (answer 0) or when the instance is a script instance.
    int32_t pos = -1;
    selectAll_->setEnabled(block != nullptr && id >= 0 &&
                           (findNextRecord(block, id, &pos, kRecFigure) == 0 || isScriptInstance(block, id)));
}

void FigureViewCommands::doSelectAll() {
    AppBlockHeader* block = document_->block();
    // Nothing happens unless the instance has a record.
    if (block == nullptr || findInstanceRecord(document_->instanceId(), block) == nullptr) return;
    selectAllSubplots(document_->instanceId(), block, true);
    view_->update();
}

QMimeData* FigureViewCommands::figureMimeData() {
    auto* data = new QMimeData;
    EngineHost* host = document_->host();
    const int32_t id = document_->instanceId();
    if (host == nullptr || host->block() == nullptr || id < 0) return data;
    // The 0..100 defaults stand when getFigureExtent leaves them unchanged. The absolute
    // difference and the floor of 1 keep the size positive, so a reversed or empty extent still
    // gives at least 1 x 1.
    double x0 = 0, x1 = 100, y0 = 0, y1 = 100;
    getFigureExtent(id, host->block(), &x0, &x1, &y0, &y1);
    const double w = std::max(1.0, std::fabs(x1 - x0)), h = std::max(1.0, std::fabs(y1 - y0));
    const PaintedSize& painted = view_->paintedSize();
    const double pw = painted.width > 0 ? painted.width : view_->width();
    const double ph = painted.height > 0 ? painted.height : view_->height();
    AppBlockHeader** holder = host->holder();
    // The layout of the copy, then each format, then the window's again.
    beginViewDrawing(host->block(), view_->driverOptions());
    resizeFigureArea(id, host->block(), 0, kCopyScale * pw, 0, kCopyScale * ph);
    redrawInstance(holder, id);
    endViewDrawing(host->block());
    // One unit rule for the three formats: a layout pixel is a pixel of the
    // view, and point sizes are taken at the view's resolution on each.
    DriverOptions options = view_->driverOptions();
    options.dpiY = viewDpiY();
    // Sides are rounded up: an extent of 759.3 gives a 760-pixel side.
    const QSize size(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
    {
        QBuffer svg;
        svg.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&svg);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setDescription(QStringLiteral("Halvexon"));
        paintCopy(holder, id, &generator, DrawingSurface::VectorCopy, options, w, h);
        data->setData(QStringLiteral("image/svg+xml"), svg.data());
    }
    {
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        writer.setResolution(72);
        // At 72 dpi a point is one unit, so the page is exactly w x h layout pixels with no
        // margins.
        writer.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        paintCopy(holder, id, &writer, DrawingSurface::VectorCopy, options, w, h);
        data->setData(QStringLiteral("application/pdf"), pdf.data());
    }
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // The PNG copy starts from an opaque white image.
        image.fill(Qt::white);
        paintCopy(holder, id, &image, DrawingSurface::Screen, options, w, h);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
        data->setData(QStringLiteral("image/png"), png.data());
    }
    beginViewDrawing(host->block(), view_->driverOptions());
    // The layout goes back to the view's own size, so later paints and mouse hits use the window's
    // layout.
    resizeFigureArea(id, host->block(), 0, pw, 0, ph);
    redrawInstance(holder, id);
    endViewDrawing(host->block());
    view_->update();
    // The object is returned even when it holds nothing; setMimeData in copyToClipboard hands it
    // to the clipboard.
    return data;
}

void FigureViewCommands::copyToClipboard() { QApplication::clipboard()->setMimeData(figureMimeData()); }

void FigureViewCommands::printOn(QPrinter* printer) {
    QPainter painter;
    if (!painter.begin(printer)) return;
    // The painter's origin is the printable area's top left.
    paintPage(painter, QRectF(QPointF(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size()));
    painter.end();
}

void FigureViewCommands::paintPage(QPainter& painter, const QRectF& page) {
    EngineHost* host = document_->host();
    const int32_t id = document_->instanceId();
    if (host == nullptr || host->block() == nullptr || id < 0) return;
    AppBlockHeader** holder = host->holder();
    // The figure as the view laid it out; a view not painted yet lays it out
    // at its size first.
    const PaintedSize& painted = view_->paintedSize();
    // Each side is at least 1, so the scale below never divides by zero.
    const double pw = std::max(1, painted.width > 0 ? painted.width : view_->width());
    const double ph = std::max(1, painted.height > 0 ? painted.height : view_->height());
    if (painted.width <= 0 || painted.height <= 0) {
        beginViewDrawing(host->block(), view_->driverOptions());
        resizeFigureArea(id, host->block(), 0, pw, 0, ph);
        redrawInstance(holder, id);
        endViewDrawing(host->block());
    }
    // Fitted to the page, the view's proportions kept; fonts at the view's
    // resolution, so the page shows what the view shows, on the paper's own
    // colour: the window's background is not printed.
    painter.save();
    painter.translate(page.topLeft());
    // Example: an 800 x 600 layout on a 4800 x 6400 page scales by min(6, 10.67) = 6 and fills
    // 4800 x 3600 from the top left.
    const double scale = std::min(page.width() / pw, page.height() / ph);
    painter.scale(scale, scale);
    // The clip is in layout units, so nothing drawn outside the figure area reaches the page.
    painter.setClipRect(QRectF(0, 0, pw, ph));
    DriverOptions options = view_->driverOptions();
    options.dpiY = viewDpiY();
    {
        QtPainterDriver driver(painter, DrawingSurface::Print, options);
        (*holder)->hooks->drawingDriver = &driver;
        (*holder)->hooks->drawingContext = &driver;
        paintInstance(*holder, id, false);
        (*holder)->hooks->drawingDriver = nullptr;
        (*holder)->hooks->drawingContext = nullptr;
    }
    painter.restore();
    view_->update();
}

void FigureViewCommands::selectForContextMenu(double x, double y) {
    EngineHost* host = document_->host();
    const int32_t id = document_->instanceId();
    if (host == nullptr || host->block() == nullptr || id < 0) return;
    InstanceRecord* inst = findInstanceRecord(id, host->block());
    // "noplotchoice" and "nofigoptions" together: no figure menu at all.
    if (inst == nullptr || (inst->uiOptions & 0x11) == 0x11) return;
    // Either option alone still lets the subplot under the pointer be selected.
    beginViewDrawing(host->block(), view_->driverOptions());
    selectSubplotForContextMenu(x, y, host->holder(), id);
    endViewDrawing(host->block());
    view_->update();
}

void FigureViewCommands::chooseFigureFont() {
    const FigureFont& current = view_->driverOptions().figureFont;
    QFont initial(QString::fromStdString(current.face));
    // Stored heights are negative pixel heights, so the magnitude is used, with a minimum of 1.
    initial.setPixelSize(std::max(1, std::abs(current.height)));
    bool ok = false;
    // The non-native dialog is used. A cancelled dialog leaves both the settings and the view
    // unchanged.
    const QFont chosen = QFontDialog::getFont(&ok, initial, view_, QString(), QFontDialog::DontUseNativeDialog);
    if (!ok) return;
    // Stored as the shell stores it: the face and a negative pixel height.
    const std::unique_ptr<QSettings> settings = openShellSettings();
    settings->beginGroup(QLatin1String(kSettingsGroup));
    // The family is cut to 31 characters both in the settings and in the view's font, so the two
    // stay equal.
    settings->setValue(QStringLiteral("FigFontName"), chosen.family().left(31));
    // A font chosen by point size has no pixel size, so QFontInfo resolves the pixels it would
    // use.
    const int pixels = chosen.pixelSize() > 0 ? chosen.pixelSize() : QFontInfo(chosen).pixelSize();
    settings->setValue(QStringLiteral("FigFontSize"), -pixels);
    settings->endGroup();
    FigureFont font = current;
    font.face = chosen.family().left(31).toStdString();
    font.height = -pixels;
    view_->setFigureFont(font);
}

FigureViewCommands* figureViewCommands(FigureView* view) {
    // Only direct children are searched; the result is null when the view has no commands object.
    return view->findChild<FigureViewCommands*>(QStringLiteral("figureViewCommands"), Qt::FindDirectChildrenOnly);
}

}  // namespace kvx
