// The figure view and its frame in process: layout and draw handlers only
// on a size change, the window colour without a package, no driver left
// behind, the guards while a handler runs, window requests, the options an
// application sets, Reset Data and package loading.
#include <QImage>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <fstream>

#include "EXE/package_loading.h"
#include "EXE/shell_settings.h"
#include "EXE/view_painting.h"
#include "app/model/hx_errors.h"
#include "app/runtime/package_write.h"
#include "shell/shell_fixture.h"

namespace kvx::testing {
namespace {

// The opaque window colour is passed to every paint, so painted pixels can be compared with it.
constexpr QRgb kWindow = 0xFFE5E5E5;

QImage paint(EngineHost& host, int32_t id, int w, int h, PaintedSize* painted, bool handlerRunning = false) {
    // The default driver options are used with kWindow as the background. handlerRunning says
    // whether to paint as if an engine handler were running.
    return paintFigureView(host.holder(), id, w, h, painted, DriverOptions{}, QColor::fromRgb(kWindow),
                           handlerRunning);
}

// painted records the size that was last laid out. Only a change from it, even by one pixel in
// either direction, runs the layout and the draw handler again.
TEST_F(ShellTest, DrawHandlersRunOnlyWhenTheSizeChanges) {
    loadApplication();
    const int32_t id = document->instanceId();
    PaintedSize painted;
    const struct {
        int width, height, runs;
    } steps[] = {
        {400, 300, 1},  // the first paint lays out
        {400, 300, 1},  // the same size: the lists as they are
        {401, 300, 2},  // one pixel wider: once more
        {401, 300, 2},
        {401, 299, 3},
    };
    for (const auto& s : steps) {
        const QImage image = paint(host, id, s.width, s.height, &painted);
        EXPECT_EQ(drawRuns(), s.runs) << s.width << "x" << s.height;
        EXPECT_EQ(image.size(), QSize(s.width, s.height));
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(painted.width, s.width);
        // After each paint, neither the drawing driver nor its context may stay in the hooks.
        EXPECT_EQ(host.block()->hooks->drawingDriver, nullptr);  // none left after a paint
        EXPECT_EQ(host.block()->hooks->drawingContext, nullptr);
    }
}

TEST_F(ShellTest, TheFigureIsPaintedOverTheWindowColour) {
    loadApplication();
    PaintedSize painted;
    const QImage image = paint(host, document->instanceId(), 400, 300, &painted);
    // Something of the figure differs from the window colour.
    int other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) other += image.pixel(x, y) != kWindow;
    // More than 1000 pixels differing from the window colour shows the figure itself was drawn,
    // not only the background.
    EXPECT_GT(other, 1000);
}

TEST_F(ShellTest, WithoutAPackageTheViewShowsTheWindowColour) {
    PaintedSize painted;
    // A null holder and id -1 mean no application, so every pixel must be the window colour.
    const QImage image = paintFigureView(nullptr, -1, 50, 40, &painted, DriverOptions{}, QColor::fromRgb(kWindow), false);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), kWindow) << x << "," << y;
    // The view itself, with no instance.
    view->resize(60, 30);
    const QImage grabbed = view->grab().toImage();
    // The grabbed widget is compared with its own windowColour, not with kWindow.
    const QRgb colour = view->windowColour().rgb();
    for (int y = 0; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x) ASSERT_EQ(grabbed.pixel(x, y), colour);
}

TEST_F(ShellTest, APaintWhileAHandlerRunsRerunsNoHandler) {
    loadApplication();
    const int32_t id = document->instanceId();
    PaintedSize painted;
    paint(host, id, 400, 300, &painted);
    ASSERT_EQ(drawRuns(), 1);
    // A new size while a handler runs: the current lists, laid out later.
    paint(host, id, 500, 300, &painted, true);
    EXPECT_EQ(drawRuns(), 1);
    EXPECT_EQ(painted.width, 400);
    paint(host, id, 500, 300, &painted);
    EXPECT_EQ(drawRuns(), 2);
    EXPECT_EQ(painted.width, 500);
}

TEST_F(ShellTest, RedrawNowFromAHandlerRepaintsWithoutRerunningHandlers) {
    loadApplication();
    frame->show();
    QApplication::processEvents();
    // The repaint lays the figure out at its shown size before counting starts.
    view->repaint();
    const int before = drawRuns();
    host.block()->handlerRunning = 1;  // as while a handler asks for drawnow
    // The width grows by 7 so a size change is pending. Redraw-now must still not run the handlers
    // while one is running.
    view->resize(view->width() + 7, view->height());
    int32_t size[2] = {0, 0};
    EXPECT_TRUE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), kWindowRedrawNow, nullptr,
                                                size, 1, &host));
    EXPECT_EQ(drawRuns(), before);
    // The 10 ms and 20 ms timers leave the engine alone meanwhile.
    InstanceRecord* inst = findInstanceRecord(document->instanceId(), host.block());
    // The redraw flag gives the frame's engine tick work to do. The tick holds that work back
    // while handlerRunning is set and does it once it is cleared.
    inst->flags |= kInstanceRedraw;
    frame->engineTick();
    view->idleTick();
    EXPECT_EQ(drawRuns(), before);
    host.block()->handlerRunning = 0;
    frame->engineTick();  // the stale list is redrawn now
    EXPECT_EQ(drawRuns(), before + 1);
}

TEST_F(ShellTest, EventTimeDrawingInstallsAndRemovesItsDriver) {
    // Ending with no begin must leave the hooks empty.
    endViewDrawing(host.block());  // without a begin: nothing
    EXPECT_EQ(host.block()->hooks->drawingDriver, nullptr);
    DrawingDriver* driver = beginViewDrawing(host.block(), DriverOptions{});
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(host.block()->hooks->drawingDriver, driver);
    EXPECT_EQ(driver->constants().layoutStepX, 8.0);
    double width = 0;
    // Only the width is asked for; the other outputs are passed null.
    driver->measureText("Wave", 4, &width, nullptr, nullptr, nullptr);
    EXPECT_GT(width, 0);
    endViewDrawing(host.block());
    EXPECT_EQ(host.block()->hooks->drawingDriver, nullptr);
    EXPECT_EQ(host.block()->hooks->drawingContext, nullptr);
}

TEST_F(ShellTest, SetFigureSizeGivesTheViewThatSize) {
    loadApplication();
    frame->show();
    QApplication::processEvents();
    for (const QSize wanted : {QSize(640, 480), QSize(500, 350)}) {
        // kWindowResize reads the wanted size from this array. kWindowReportSize fills the array
        // with the view's current size.
        int32_t size[2] = {wanted.width(), wanted.height()};
        ASSERT_TRUE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), kWindowResize, nullptr,
                                                    size, 1, &host));
        QApplication::processEvents();
        EXPECT_EQ(view->size(), wanted);
        int32_t reported[2] = {0, 0};
        ASSERT_TRUE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), kWindowReportSize,
                                                    nullptr, reported, 1, &host));
        EXPECT_EQ(reported[0], wanted.width());
        EXPECT_EQ(reported[1], wanted.height());
    }
    EXPECT_TRUE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), kWindowSetTitle, "Neu \xC3\xA9",
                                                nullptr, 1, &host));
    // The UTF-8 title is decoded and " - Halvexon Runtime" is added to it.
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("Neu \xC3\xA9 - Halvexon Runtime"));
    // A resize with no size array, and the unknown request 'x', both return false.
    EXPECT_FALSE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), kWindowResize, nullptr,
                                                 nullptr, 1, &host));
    EXPECT_FALSE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), 'x', nullptr, nullptr, 1,
                                                 &host));
}

TEST_F(ShellTest, TheFrameNeverGetsSmallerThan320By240) {
    frame->show();
    // The frame is asked for 100 x 50, but its minimum keeps it at 320 x 240 at least.
    frame->resize(100, 50);
    QApplication::processEvents();
    EXPECT_GE(frame->width(), 320);
    EXPECT_GE(frame->height(), 240);
}

TEST_F(ShellTest, ResetDataRestoresTheInitialValues) {
    // There is nothing to reset before an application is loaded.
    EXPECT_FALSE(document->canResetData());
    loadApplication();
    EXPECT_TRUE(document->canResetData());
    // The idle handler counts a up; the 20 ms tick runs it when due.
    for (int i = 0; i < 200 && lastDrawn() < 3; ++i) {
        view->idleTick();
        redrawInstance(host.holder(), document->instanceId());
        QThread::msleep(2);
    }
    ASSERT_GE(lastDrawn(), 3);
    EXPECT_EQ(document->resetData(), kOk);
    // lastDrawn returns to 1, so the reset both restored a = 1 and ran the draw handler with it.
    EXPECT_EQ(lastDrawn(), 1);
}

TEST_F(ShellTest, TheAboutTextHasTheTitle) {
    loadApplication();
    host.packageInfo = "Packed for tests";
    // The title and the package's info text are joined by CRLF.
    EXPECT_EQ(document->composeAboutText(), "Counting\r\nPacked for tests");
    EXPECT_EQ(document->titleText(), QStringLiteral("Counting"));
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

TEST_F(ShellTest, QuitWaitsForTheRunningHandler) {
    loadApplication();
    frame->show();
    QApplication::processEvents();
    host.block()->handlerRunning = 1;
    // A quit request while a handler runs must not close the frame yet. The host goes in as the
    // user data, with no engine context.
    EngineHost::quitApplication(nullptr, 0, 0, reinterpret_cast<intptr_t>(&host));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());  // not closed inside the handler
    EXPECT_GE(document->instanceId(), 0);
    host.block()->handlerRunning = 0;
    // Once handlerRunning is cleared, a few event rounds close the frame. The instance is then
    // detached, and its id becomes -1.
    for (int i = 0; i < 5 && frame->isVisible(); ++i) QApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(document->instanceId(), -1);  // closed: terminate handlers ran
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

// notoolbar and noresize are the options the next test expects the frame to take after
// applyApplicationOptions.
const char* const kFixedApp = R"(title "Fixed"
userinterface notoolbar noresize
variable a = 1
figure "Wave"
draw drawWave(a)
functions
{@
function drawWave(a)
  countdraw(a);
  plot(0:0.5:6, a * sin(0:0.5:6), 'b');
@}
)";

TEST_F(ShellTest, AfterALoadTheFrameTakesTheApplicationsOptions) {
    loadApplication(kFixedApp);
    frame->show();
    frame->applyApplicationOptions();
    QApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Fixed - Halvexon Runtime"));
    EXPECT_FALSE(frame->toolBar()->isVisible());
    // Equal minimum and maximum sizes fix the frame's size.
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());  // no resizing
    EXPECT_FALSE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(ShellTest, AResizableApplicationKeepsItsToolBar) {
    loadApplication();
    frame->show();
    frame->applyApplicationOptions();
    QApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Counting - Halvexon Runtime"));
    EXPECT_TRUE(frame->toolBar()->isVisible());
    // The counting application sets neither option, so its frame stays resizable.
    EXPECT_NE(frame->minimumSize(), frame->maximumSize());
}

}  // namespace
}  // namespace kvx::testing


namespace kvx::testing {
namespace {

// Writes the block's application as a bare package (trailer S = 0).
void writePackage(EngineHost& from, const std::string& extensions, const std::string& path) {
    PackageWriteOptions options;
    options.extensionList = extensions;
    options.infoText = "made by the shell tests";
    PackageImages images;
    // The package images come from the block of the host given as from, with the chosen extension
    // list and info text.
    ASSERT_EQ(buildPackageImages(from.block(), options, &images), kOk);
    std::string bytes;
    ASSERT_TRUE(serializePackage(images, static_cast<uint32_t>(from.blockBytes()), &bytes, nullptr));
    bytes.append(4, '\0');
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any load reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(ShellTest, PackagesLoadAndAMissingExtensionIsAnExtensionError) {
    loadApplication();
    const QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const std::string folder = temporary.path().toStdString();
    // There are two packages of the same application: one with no extensions, and one that lists
    // "missing" as an extension.
    writePackage(host, "", folder + "/plain.hxp");
    writePackage(host, "missing", folder + "/with_extension.hxp");

    // A new host started with only memMin, and with the counting table registered, so countdraw
    // resolves when a package is loaded.
    EngineHost fresh;
    HostSettings settings;
    settings.memMin = 8388608;
    ASSERT_EQ(fresh.startUp(settings), kOk);
    ASSERT_EQ(registerFunctionTable(blockEngine(fresh.block()), countingTable()), kOk);
    int32_t code = -1;
    // The package that lists "missing" is refused with kExt, whose text is "Extension error".
    EXPECT_EQ(loadPackageFile(fresh, folder + "/with_extension.hxp", &code), PackageLoad::Failed);
    EXPECT_EQ(code, kExt);
    EXPECT_STREQ(getErrorText(code, fresh.block()), "Extension error");
    // A path with no file gives NoPackage and kEof, not Failed.
    EXPECT_EQ(loadPackageFile(fresh, folder + "/nothing-here.hxp", &code), PackageLoad::NoPackage);
    EXPECT_EQ(code, kEof);

    EngineHost other;
    ASSERT_EQ(other.startUp(settings), kOk);
    ASSERT_EQ(registerFunctionTable(blockEngine(other.block()), countingTable()), kOk);
    // The plain package is loaded into a separate third host. On failure, the code goes into the
    // message.
    EXPECT_EQ(loadPackageFile(other, folder + "/plain.hxp", &code), PackageLoad::Loaded) << code;
    EXPECT_EQ(other.packageInfo, "made by the shell tests");
    // A package file loaded by name becomes the running file.
    EXPECT_EQ(other.core().tables().runningPath, folder + "/plain.hxp");
    HxDocument loaded(&other);
    loaded.attachFirstInstance();
    EXPECT_GE(loaded.instanceId(), 0);
    EXPECT_EQ(loaded.titleText(), QStringLiteral("Counting"));
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

TEST_F(ShellTest, StatusTextsShowInTheFirstPane) {
    HostHooks* hooks = host.block()->hooks;
    ASSERT_NE(hooks->statusText, nullptr);
    // The 0xFF byte after the valid two-byte letter is invalid and is dropped from the shown text.
    // -1 goes in as the instance id.
    hooks->statusText(host.block(), -1, "Rechne \xC3\xBC" "ber\xFF", hooks->statusData);
    EXPECT_EQ(frame->statusPane()->text(), QString::fromUtf8("Rechne \xC3\xBC" "ber"));
    EXPECT_EQ(frame->busyPane()->width(), 64);
    EXPECT_FALSE(frame->statusBar()->isSizeGripEnabled());
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

// The application has no title line, and its init handler asks for a 420 x 260 window.
const char* const kSizedApp = R"(variable a = 1
init hxwindowsize([420, 260])
figure "F"
draw drawWave(a)
functions
{@
function drawWave(a)
  countdraw(a);
  plot(1:3);
@}
)";

TEST_F(ShellTest, TheApplicationsWindowSizeIsTheViewsBeforeTheFirstShow) {
    loadApplication(kSizedApp);
    // Because the options are applied before the first show, the view opens at the size the
    // application asked for.
    frame->applyApplicationOptions();  // as after a load, before the window shows
    frame->show();
    QApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(420, 260));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Untitled - Halvexon Runtime"));  // no title
}

// A first window (no saved placement, no size of the application's own)
// shows a 640 x 480 figure; a saved placement wins over it.
TEST_F(ShellTest, AFirstWindowShowsA640By480Figure) {
    // The fixture's settings hold no placement, and the counting application asks for no size, so
    // the view gets 640 x 480.
    loadApplication();
    frame->applyApplicationOptions();
    frame->show();
    QApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(640, 480));
    EXPECT_GT(frame->height(), 480);  // the bars besides
    // Resetting the frame also deletes the view it owns, so a new view is made for the second
    // frame.
    frame.reset();
    {
        const auto store = openShellSettings();
        store->beginGroup(QLatin1String(kSettingsGroup));
        store->setValue(QStringLiteral("WindowLeft"), 20);
        store->setValue(QStringLiteral("WindowRight"), 520);
        store->setValue(QStringLiteral("WindowTop"), 30);
        store->setValue(QStringLiteral("WindowBottom"), 430);
        store->endGroup();
    }
    view = new FigureView(document.get(), DriverOptions{});
    frame = std::make_unique<MainFrame>(document.get(), view);
    // The saved edges give the rectangle (20, 30) with size 520 - 20 = 500 by 430 - 30 = 400.
    EXPECT_EQ(frame->geometry(), QRect(20, 30, 500, 400));
    const auto store = openShellSettings();
    // Removing the group keeps the placement from reaching later tests.
    store->remove(QLatin1String(kSettingsGroup));
}

}  // namespace
}  // namespace kvx::testing
