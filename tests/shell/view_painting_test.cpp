// Painting the figure view: layout and draw handlers only on a size
// change, the window colour without a package, no driver left behind, and
// the guards while a handler runs.
#include <QImage>

#include "EXE/view_painting.h"
#include "shell/shell_fixture.h"

namespace kvx::testing {
namespace {

constexpr QRgb kWindow = 0xFFE5E5E5;

QImage paint(EngineHost& host, int32_t id, int w, int h, PaintedSize* painted, bool handlerRunning = false) {
    return paintFigureView(host.holder(), id, w, h, painted, DriverOptions{}, QColor::fromRgb(kWindow),
                           handlerRunning);
}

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
    EXPECT_GT(other, 1000);
}

TEST_F(ShellTest, WithoutAPackageTheViewShowsTheWindowColour) {
    PaintedSize painted;
    const QImage image = paintFigureView(nullptr, -1, 50, 40, &painted, DriverOptions{}, QColor::fromRgb(kWindow), false);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), kWindow) << x << "," << y;
    // The view itself, with no instance.
    view->resize(60, 30);
    const QImage grabbed = view->grab().toImage();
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
    view->repaint();
    const int before = drawRuns();
    host.block()->handlerRunning = 1;  // as while a handler asks for drawnow
    view->resize(view->width() + 7, view->height());
    int32_t size[2] = {0, 0};
    EXPECT_TRUE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), kWindowRedrawNow, nullptr,
                                                size, 1, &host));
    EXPECT_EQ(drawRuns(), before);
    // The 10 ms and 20 ms timers leave the engine alone meanwhile.
    InstanceRecord* inst = findInstanceRecord(document->instanceId(), host.block());
    inst->flags |= kInstanceRedraw;
    frame->engineTick();
    view->idleTick();
    EXPECT_EQ(drawRuns(), before);
    host.block()->handlerRunning = 0;
    frame->engineTick();  // the stale list is redrawn now
    EXPECT_EQ(drawRuns(), before + 1);
}

TEST_F(ShellTest, EventTimeDrawingInstallsAndRemovesItsDriver) {
    endViewDrawing(host.block());  // without a begin: nothing
    EXPECT_EQ(host.block()->hooks->drawingDriver, nullptr);
    DrawingDriver* driver = beginViewDrawing(host.block(), DriverOptions{});
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(host.block()->hooks->drawingDriver, driver);
    EXPECT_EQ(driver->constants().layoutStepX, 8.0);
    double width = 0;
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
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("Neu \xC3\xA9 - Halvexon Runtime"));
    EXPECT_FALSE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), kWindowResize, nullptr,
                                                 nullptr, 1, &host));
    EXPECT_FALSE(EngineHost::handleWindowRequest(host.block(), document->instanceId(), 'x', nullptr, nullptr, 1,
                                                 &host));
}

TEST_F(ShellTest, TheFrameNeverGetsSmallerThan320By240) {
    frame->show();
    frame->resize(100, 50);
    QApplication::processEvents();
    EXPECT_GE(frame->width(), 320);
    EXPECT_GE(frame->height(), 240);
}

TEST_F(ShellTest, ResetDataRedrawsTheInitialState) {
    EXPECT_FALSE(document->canResetData());
    loadApplication();
    EXPECT_TRUE(document->canResetData());
    EXPECT_EQ(document->resetData(), kOk);
    EXPECT_GE(drawRuns(), 1);
}

TEST_F(ShellTest, TheAboutTextHasTheTitle) {
    loadApplication();
    host.packageInfo = "Packed for tests";
    EXPECT_EQ(document->composeAboutText(), "Counting\r\nPacked for tests");
    EXPECT_EQ(document->titleText(), QStringLiteral("Counting"));
}

}  // namespace
}  // namespace kvx::testing
