// The figure view's input end to end: the slider of slider_sine dragged
// with mouse events sent to the view at 640 x 480, then undone and redone
// with the keys; the key and wheel mappings and the cursor table.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <bit>
#include <cstdlib>
#include <memory>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "EXE/figure_view.h"
#include "EXE/figure_view_commands.h"
#include "EXE/figure_view_input.h"
#include "app/model/display_list_heap.h"
#include "app/model/variable_names.h"
#include "app/runtime/event_script.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/interaction_modes.h"
#include "app/runtime/redraw.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/extent_words.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/metrics_recorder.h"
#include "graphics/render/trace_driver.h"
#include "shell/shell_fixture.h"
#include "source_paths.h"
#include "tools/pngdiff_compare.h"

namespace kvx::testing {
namespace {

// examples/slider_sine.hx
constexpr const char* kSliderSine = R"(title "Slider and sine"
variable a = 1
figure "Wave"
draw drawWave(a)
mousedrag 1 a = _x1
functions
{@
function drawWave(a)
  slider('amplitude', a, [0, 2], id=1);
  x = 0:0.05:6.3;
  plot(x, a * sin(x), 'b');
@}
)";

class ViewInput : public ShellTest {
protected:
    double value(const char* name) {
        int32_t var = -1;
        if (findVariableId(name, variableNamesOf(host.block()), -1, &var) != 0) return -1;
        if (pushVariableValue(var, 0, host.block(), document->instanceId()) != 0) return -1;
        double v = -1;
        getRealScalar(blockEngine(host.block()), 0, &v);
        dropValues(blockEngine(host.block()), 0, 1);
        return v;
    }
    // The words of the first record of `kind` in the instance's list.
    const double* record(int32_t kind) {
        double* data = nullptr;
        int32_t cells = 0;
        if (findDisplayList(displayListHeapOf(host.block()), document->instanceId(), &data, &cells) != 0)
            return nullptr;
        RecordWalker walker(data, cells);
        RecordView r{};
        while (walker.next(&r))
            if (r.kind == kind) return data + r.start;
        return nullptr;
    }
    void send(QEvent::Type type, double x, double y, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, QPointF(x, y), view->mapToGlobal(QPointF(x, y)), button, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    void keys(int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(view, &event);
    }
};

// Keys over the figure: a keydown handler, a built-in shortcut, and Ctrl
// combinations left to the shell, whose Select All the application refuses.
TEST_F(ViewInput, KeysReachTheApplicationAndTheShortcuts) {
    loadApplication(R"(title "Keys"
userinterface noselectall
variable n = 0
figure "Wave"
draw drawWave(n)
keydown "a" n = n + 1
functions
{@
function drawWave(n)
  plot(1:3);
@}
)");
    view->resize(640, 480);
    view->grab();
    const int32_t id = document->instanceId();
    keys(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(value("n"), 1.0);
    keys(Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    EXPECT_EQ(value("n"), 1.0);
    keys(Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_EQ(findInstanceRecord(id, host.block())->rows, 2) << "one row more";
    FigureViewCommands* commands = figureViewCommands(view);
    ASSERT_NE(commands, nullptr);
    commands->updateActions();
    ASSERT_TRUE(commands->selectAll()->isEnabled());
    commands->selectAll()->trigger();
    EXPECT_EQ(findInstanceRecord(id, host.block())->selectedMask, 0);
}

TEST_F(ViewInput, DraggingTheSliderPastItsEndAndUndo) {
    loadApplication(kSliderSine);
    view->resize(640, 480);
    const QImage before = view->grab().toImage();
    const double* slider = record(kRecordSlider);
    ASSERT_NE(slider, nullptr);
    const double from = slider[kSliderExtentFrom], to = slider[kSliderExtentTo], row = slider[kSliderExtentCentre];
    ASSERT_LT(from, to) << "laid out by the paint";
    send(QEvent::MouseButtonPress, (from + to) / 2, row, Qt::LeftButton, Qt::LeftButton);
    EXPECT_NEAR(value("a"), 1.0, 1e-9);
    send(QEvent::MouseMove, to + 100, row, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to + 100, row, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(value("a"), 2.0) << "clamped at the maximum";
    const double* after = record(kRecordSlider);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after[12], 2.0) << "the slider shows value 2";
    const QImage moved = view->grab().toImage();
    EXPECT_NE(moved, before);
    keys(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(value("a"), 1.0);
    keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(value("a"), 2.0);
}

TEST_F(ViewInput, CopyPutsThreeFormatsAndPrintingKeepsTheLayout) {
    loadApplication(kSliderSine);
    view->resize(640, 480);
    view->grab();
    FigureViewCommands* commands = figureViewCommands(view);
    ASSERT_NE(commands, nullptr);
    const AxesState before = findInstanceRecord(document->instanceId(), host.block())->subplots[0].axes;
    std::unique_ptr<QMimeData> data(commands->figureMimeData());
    for (const char* type : {"image/svg+xml", "application/pdf", "image/png"})
        EXPECT_GT(data->data(QString::fromLatin1(type)).size(), 200) << type;
    EXPECT_TRUE(data->data("image/svg+xml").contains("<svg"));
    EXPECT_TRUE(data->data("application/pdf").startsWith("%PDF"));
    EXPECT_FALSE(QImage::fromData(data->data("image/png")).isNull());
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pdf = folder.filePath("print.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        commands->printOn(&printer);
    }
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    view->grab();  // the next paint measures the window's margins again
    const AxesState& after = findInstanceRecord(document->instanceId(), host.block())->subplots[0].axes;
    EXPECT_EQ(after.outerRight, before.outerRight) << "the window's layout comes back";
    EXPECT_EQ(after.plotLeft, before.plotLeft);
    // Select All takes every subplot; the context click selects the one under it.
    commands->updateActions();
    ASSERT_TRUE(commands->selectAll()->isEnabled());
    commands->selectAll()->trigger();
    EXPECT_EQ(findInstanceRecord(document->instanceId(), host.block())->selectedMask, 1);
}

// In zoom mode a middle-button click is a Shift click: it zooms out.
TEST_F(ViewInput, MiddleButtonIsShiftWithTheLeft) {
    loadApplication(kSliderSine);
    view->resize(640, 480);
    view->grab();
    AxesState* a = &findInstanceRecord(document->instanceId(), host.block())->subplots[0].axes;
    const double x = (a->plotLeft + a->plotRight) / 2, y = (a->plotTop + a->plotBottom) / 2;
    double lo = 0, hi = 0;
    getVisibleXRange(a, &lo, &hi);
    host.block()->mouseMode = kMouseZoom;
    send(QEvent::MouseButtonPress, x, y, Qt::MiddleButton, Qt::MiddleButton);
    send(QEvent::MouseMove, x + 1, y, Qt::NoButton, Qt::MiddleButton);
    send(QEvent::MouseButtonRelease, x + 1, y, Qt::MiddleButton, Qt::NoButton);
    a = &findInstanceRecord(document->instanceId(), host.block())->subplots[0].axes;
    double lo2 = 0, hi2 = 0;
    getVisibleXRange(a, &lo2, &hi2);
    EXPECT_NEAR(hi2 - lo2, 2 * (hi - lo), 1e-6 * (hi - lo)) << "zoomed out by 2";
    // The wheel turns reach the processing (drag mode pans by one unit a notch).
    host.block()->mouseMode = kMouseDrag;
    const double before = a->yMin;
    QWheelEvent wheel(QPointF(x, y), view->mapToGlobal(QPointF(x, y)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    a = &findInstanceRecord(document->instanceId(), host.block())->subplots[0].axes;
    EXPECT_NE(a->yMin, before);
}

// Metrics recorded from the Qt driver let the trace driver lay the figure
// out to the bit: the same slider words, the same values after every step
// of the same event script.
TEST_F(ViewInput, RecordedMetricsReplayTheQtLayout) {
    loadApplication(kSliderSine);
    const int32_t id = document->instanceId();
    auto run = [&](DrawingDriver& driver, std::string* words) {
        host.block()->hooks->drawingDriver = &driver;
        invalidateSubplotMargins(id, host.block());
        resizeFigureArea(id, host.block(), 0, 640, 0, 480);
        redrawInstance(host.holder(), id);
        paintInstance(host.block(), id, true);
        host.block()->hooks->drawingDriver = nullptr;
        const double* slider = record(kRecordSlider);
        *words = "";
        for (int k = kSliderExtentFrom; k <= kSliderExtentHalfWidth; ++k) *words += std::to_string(slider[k]) + " ";
        const std::string mid = std::to_string((slider[kSliderExtentFrom] + slider[kSliderExtentTo]) / 2);
        const std::string row = std::to_string(slider[kSliderExtentCentre]);
        const std::string script = "press " + mid + " " + row + "\ndump a\nmove " + mid + "7 " + row +
                                   "\ndump a\nmove 9000 " + row + "\nrelease\ndump a\n";
        std::string out, error;
        EXPECT_EQ(replayEventScript(host.holder(), id, script, &driver, &out, &error), 0) << error;
        return out;
    };
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QtPainterDriver qt(painter, DrawingSurface::Screen, view->driverOptions());
    qt.setConstants(kScreenDriverConstants);
    MetricsRecorder recorder(qt);
    std::string qtWords;
    const std::string qtOut = run(recorder, &qtWords);
    painter.end();
    ASSERT_FALSE(recorder.table().empty());
    // Through the table's text form, as hxrun --metrics reads it.
    TraceOptions options;
    std::string error;
    ASSERT_TRUE(readMetricsTable(writeMetricsTable(recorder.table()), &options.metrics, &error)) << error;
    ASSERT_EQ(options.metrics.size(), recorder.table().size());
    ASSERT_EQ(document->resetData(), 0);
    TraceDriver trace(options);
    std::string traceWords;
    const std::string traceOut = run(trace, &traceWords);
    EXPECT_EQ(traceWords, qtWords);
    EXPECT_EQ(traceOut, qtOut);
    EXPECT_NE(qtOut.find("a = 2\n"), std::string::npos) << qtOut;
    // Without the table the trace driver's own metrics lay it out otherwise.
    ASSERT_EQ(document->resetData(), 0);
    TraceDriver plain;
    std::string plainWords;
    run(plain, &plainWords);
    EXPECT_NE(plainWords, qtWords);
}

// The first page of a PDF file rendered at `dpi`, or a null image.
QImage renderPdfPage(const QString& pdf, double dpi, const QString& folder) {
    if (QString(HX_PDFTOPPM).isEmpty()) return {};
    const QString out = QDir(folder).filePath("page");
    const QString command = QStringLiteral("'%1' -png -r %2 -singlefile '%3' '%4'")
                                .arg(HX_PDFTOPPM, QString::number(dpi, 'f', 4), pdf, out);
    if (std::system(command.toUtf8().constData()) != 0) return {};
    return QImage(out + ".png").convertToFormat(QImage::Format_ARGB32);
}

// Print to a PDF file shows the figure as the view paints it, fitted to
// the page: the page rendered so that the figure is 640 pixels wide matches
// the view's own picture.
TEST_F(ViewInput, PrintingShowsTheFigureAsTheViewPaintsIt) {
    loadApplication(kSliderSine);
    view->resize(640, 480);
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pdf = folder.filePath("print.pdf");
    QRectF area;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        area = printer.pageLayout().paintRect(QPageLayout::Point);
        figureViewCommands(view)->printOn(&printer);
    }
    ASSERT_GT(area.width(), 0);
    const double dpi = 72.0 * 640 / area.width();  // fitted by width: A4 is taller than 4:3
    const QImage page = renderPdfPage(pdf, dpi, folder.path());
    if (page.isNull()) GTEST_SKIP() << "no PDF rasteriser";
    const QImage printed = page.copy(qRound(area.left() * dpi / 72), qRound(area.top() * dpi / 72), 640, 480);
    const ImageDiff diff = compareImages(printed, shown, 64, 1);
    EXPECT_LT(diff.fraction, 0.002) << diff.differing << " of " << diff.total << " pixels differ";
}

// The printed page shows the figure on the paper's colour: none of the
// window's grey background, which the view paints around the subplots.
TEST_F(ViewInput, PrintingLeavesOutTheWindowBackground) {
    loadApplication();
    view->resize(640, 480);
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb grey = shown.pixel(1, 1);
    ASSERT_NE(grey, qRgb(255, 255, 255)) << "the view's corner shows the window's background";
    QImage page(640, 480, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        figureViewCommands(view)->paintPage(painter, QRectF(0, 0, 640, 480));
    }
    // Where the view shows the background the page is white; elsewhere it is
    // the view's picture (edges blended with white instead of the grey).
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 20 && std::abs(qGreen(a) - qGreen(b)) <= 20 &&
               std::abs(qBlue(a) - qBlue(b)) <= 20;
    };
    int64_t background = 0, greyOnPage = 0, figure = 0, sameFigure = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            if (shown.pixel(x, y) == grey) {
                ++background;
                greyOnPage += page.pixel(x, y) != qRgb(255, 255, 255);
            } else {
                ++figure;
                sameFigure += near(page.pixel(x, y), shown.pixel(x, y));
            }
        }
    EXPECT_GT(background, 10000);
    // (A few edge pixels of tick marks blend to the same grey by chance.)
    EXPECT_LT(greyOnPage, background / 1000) << "of " << background << " background pixels of the view";
    EXPECT_GT(sameFigure, figure * 999 / 1000) << "the figure itself is printed as shown";
}

// Copy's three formats lay the figure out alike: the PDF (at 72 dpi, a
// point a pixel) and the SVG rendered at the copy's size match its PNG.
TEST_F(ViewInput, CopiedFormatsShowTheSameLayout) {
    loadApplication(kSliderSine);
    view->resize(640, 480);
    view->grab();
    std::unique_ptr<QMimeData> data(figureViewCommands(view)->figureMimeData());
    const QImage png = QImage::fromData(data->data("image/png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(png.isNull());
    QImage svg(png.size(), QImage::Format_ARGB32);
    svg.fill(Qt::white);
    {
        QSvgRenderer renderer(data->data("image/svg+xml"));
        ASSERT_TRUE(renderer.isValid());
        QPainter painter(&svg);
        renderer.render(&painter);
    }
    // Text at another size moves and changes thousands of pixels; the same
    // layout drawn by another rasteriser differs in a few dozen.
    EXPECT_LT(compareImages(svg, png, 64, 1).fraction, 0.001) << "SVG";
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("copy.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data->data("application/pdf"));
    file.close();
    const QImage pdf = renderPdfPage(file.fileName(), 72, folder.path());
    if (pdf.isNull()) GTEST_SKIP() << "no PDF rasteriser";
    EXPECT_LT(compareImages(pdf.copy(0, 0, png.width(), png.height()), png, 64, 1).fraction, 0.001) << "PDF";
}

// The view's own paint records its text metrics when asked: given them,
// the trace driver lays the slider out as the window did.
TEST_F(ViewInput, TheViewsPaintRecordsItsMetrics) {
    loadApplication(kSliderSine);
    const int32_t id = document->instanceId();
    view->setRecordingMetrics(true);
    view->resize(640, 480);
    view->grab();
    ASSERT_FALSE(view->recordedMetrics().empty());
    auto sliderWords = [&]() {
        const double* slider = record(kRecordSlider);
        std::string words;
        for (int k = kSliderExtentFrom; k <= kSliderExtentHalfWidth; ++k) words += std::to_string(slider[k]) + " ";
        return words;
    };
    const std::string windowWords = sliderWords();
    auto layOutWith = [&](DrawingDriver& driver) {
        host.block()->hooks->drawingDriver = &driver;
        invalidateSubplotMargins(id, host.block());
        resizeFigureArea(id, host.block(), 0, view->width(), 0, view->height());
        redrawInstance(host.holder(), id);
        paintInstance(host.block(), id, true);
        host.block()->hooks->drawingDriver = nullptr;
        return sliderWords();
    };
    TraceOptions options;
    options.metrics = view->recordedMetrics();
    TraceDriver replay(options);
    EXPECT_EQ(layOutWith(replay), windowWords);
    TraceDriver plain;
    EXPECT_NE(layOutWith(plain), windowWords) << "the trace driver's own metrics differ";
}

// A drag step the application answers redraws the status bar at once; the
// release and a double click set the document's modified flag, Reset Data
// clears it.
TEST_F(ViewInput, ADragRedrawsTheStatusBarAndMarksTheDocument) {
    loadApplication(kSliderSine);
    frame->show();
    view->resize(640, 480);
    QApplication::processEvents();
    view->grab();
    QStatusBar* bar = frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar, nullptr);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    bar->installEventFilter(&counter);
    const double* slider = record(kRecordSlider);
    ASSERT_NE(slider, nullptr);
    const double from = slider[kSliderExtentFrom], to = slider[kSliderExtentTo], row = slider[kSliderExtentCentre];
    EXPECT_FALSE(document->isModified());
    send(QEvent::MouseButtonPress, (from + to) / 2, row, Qt::LeftButton, Qt::LeftButton);
    const int beforeMove = counter.paints;
    send(QEvent::MouseMove, to, row, Qt::NoButton, Qt::LeftButton);
    EXPECT_GT(counter.paints, beforeMove) << "painted before the event loop runs again";
    EXPECT_FALSE(document->isModified()) << "not before the release";
    send(QEvent::MouseButtonRelease, to, row, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(document->isModified());
    ASSERT_EQ(document->resetData(), 0);
    EXPECT_FALSE(document->isModified());
    send(QEvent::MouseButtonDblClick, 5, 5, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(document->isModified());
    bar->removeEventFilter(&counter);
}

// Select mode over a free layout: the press's redraw runs the draw
// handlers, and a quick click's release that comes meanwhile never reaches
// the view (the window drops input while handlers run). A move with no
// button held then ends the click where it was: the subplot stays, and
// later moves do not drag it. A real drag still moves it.
TEST_F(ViewInput, AClickWhoseReleaseWasLostOnlySelects) {
    loadApplication(kLaidOutApp);
    view->resize(640, 480);
    view->grab();
    const int32_t id = document->instanceId();
    host.block()->mouseMode = kMouseSelect;
    // The outer rectangle of the one selected subplot (a press brings the
    // selection to the front, which changes its index), else of the first.
    auto outer = [&] {
        const InstanceRecord* inst = findInstanceRecord(id, host.block());
        const uint32_t mask = static_cast<uint32_t>(inst->selectedMask);
        const AxesState& a = inst->subplots[mask != 0 ? std::countr_zero(mask) : 0].axes;
        return QRectF(QPointF(a.outerLeft, a.outerTop), QPointF(a.outerRight, a.outerBottom));
    };
    const QRectF start = outer();
    ASSERT_TRUE(findInstanceRecord(id, host.block())->freeLayout);
    const QPointF at = start.center();
    send(QEvent::MouseButtonPress, at.x(), at.y(), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(std::popcount(static_cast<uint32_t>(findInstanceRecord(id, host.block())->selectedMask)), 1);
    ASSERT_EQ(outer(), start);
    for (int step = 1; step <= 3; ++step)
        send(QEvent::MouseMove, at.x() + 30 * step, at.y() + 20 * step, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(outer(), start) << "the subplot followed the pointer with no button held";
    EXPECT_NE(findInstanceRecord(id, host.block())->selectedMask, 0) << "the click selects";
    // A drag with the button held moves the selection.
    send(QEvent::MouseButtonPress, at.x(), at.y(), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at.x() + 40, at.y() + 20, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at.x() + 40, at.y() + 20, Qt::LeftButton, Qt::NoButton);
    EXPECT_NE(outer(), start);
}

TEST(ViewInputMaps, KeysWheelAndCursors) {
    struct Key {
        int qt;
        QString text;
        uint32_t code;
    };
    const Key keys[] = {
        {Qt::Key_Up, {}, 0xF700},   {Qt::Key_Down, {}, 0xF701},     {Qt::Key_Left, {}, 0xF702},
        {Qt::Key_Right, {}, 0xF703}, {Qt::Key_Backspace, {}, 8},     {Qt::Key_Tab, {}, 9},
        {Qt::Key_Return, {}, 13},   {Qt::Key_Escape, {}, 27},       {Qt::Key_Delete, {}, 127},
        {Qt::Key_A, "a", 'a'},      {0, QString::fromUtf8("\xF0\x9F\x98\x80"), 0xD83Du | (0xDE00u << 16)},
    };
    for (const Key& k : keys) EXPECT_EQ(hostKeyCode(k.qt, k.text), k.code) << k.qt;
    EXPECT_EQ(wheelStep(120), -1.0);
    EXPECT_EQ(wheelStep(-120), 1.0);
    EXPECT_EQ(wheelStep(60), -0.5);
    EXPECT_EQ(cursorForCode(kCursorMove).shape(), Qt::SizeAllCursor);
    EXPECT_EQ(cursorForCode(kCursorManipulate).shape(), Qt::PointingHandCursor);
    EXPECT_EQ(cursorForCode(kCursorSizeDiagonalA).shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(cursorForCode(kCursorZoomIn).shape(), Qt::BitmapCursor);
    EXPECT_FALSE(cursorForCode(kCursorOrbit).pixmap().isNull());
}

}  // namespace
}  // namespace kvx::testing
