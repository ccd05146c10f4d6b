// The primitive sheet through every driver and surface.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/trace_driver.h"
#include "qtdriver/primitive_sheet.h"
#include "qtdriver/qt_test_support.h"
#include "render/trace_support.h"
#include "source_paths.h"

namespace kvx::test {
namespace {

// The screen image is the golden itself. A PDF or SVG picture is drawn by
// another rasteriser: its edges may lie a pixel off, and its text is laid out
// again; a missing or misplaced shape still fails.
constexpr double kScreenTolerance = 0.001;
// Twice the screen tolerance; the looseness raises the channel threshold from 8 to 64 and allows a
// one-pixel radius.
constexpr double kVectorTolerance = 0.002;
constexpr Looseness kVectorLooseness{64, 1};

// Each test needs the offscreen application before it paints.
class Sheet : public ::testing::Test {
protected:
    void SetUp() override { ensureGuiApplication(); }
};

// Both drivers share one painter; the second draws thick lines, and the sheet chooses which driver
// each shape uses.
void drawSheetOn(QPainter& painter, DrawingSurface surface) {
    QtPainterDriver driver(painter, surface);
    DriverOptions thick;
    thick.thickLines = true;
    QtPainterDriver thickDriver(painter, surface, thick);
    drawPrimitiveSheet(driver, thickDriver);
}

// Ending the painter finishes the drawing before the image is returned.
QImage screenSheet() {
    QImage image = newScreenImage(kSheetWidth, kSheetHeight);
    QPainter painter(&image);
    drawSheetOn(painter, DrawingSurface::Screen);
    painter.end();
    return image;
}

// One trace driver serves as both the normal and the thick driver, so the golden records every
// call in order.
TEST_F(Sheet, TraceGolden) {
    TraceDriver driver;
    drawPrimitiveSheet(driver, driver);
    expectTextMatchesGolden(driver.text(), "sheet.trace");
}

// The full trace with the lines of `op` left out and some lines replaced.
std::vector<std::string> without(const std::vector<std::string>& full, const std::string& prefix,
                                 const std::map<std::string, std::string>& replaced = {}) {
    // A line found in `replaced` is swapped for its value, or dropped when that value is empty,
    // even if it starts with the prefix. Any other line is dropped only when it starts with the
    // prefix.
    std::vector<std::string> out;
    for (const auto& l : full) {
        if (auto it = replaced.find(l); it != replaced.end()) {
            if (!it->second.empty()) out.push_back(it->second);
        } else if (l.rfind(prefix, 0) != 0) {
            out.push_back(l);
        }
    }
    return out;
}

TEST_F(Sheet, TraceWithEachOperationDropped) {
    TraceDriver full;
    drawPrimitiveSheet(full, full);
    const auto& lines = full.lines();
    const std::string markerStyle = " [w=0.00 ls='_' mk='o' fl=0x04 pen=0x03 c=#0000ffff f=#ffff00ff]";
    const std::string dotStyle = " [w=0.00 ls='_' mk='.' fl=0x04 pen=0x03 c=#0000ffff f=#0000ffff]";
    // The measured box around "Box  " and its centre line need measureText.
    std::map<std::string, std::string> measuredBox;
    // The two lines after each measureText call depend on its result, so they are dropped along
    // with it; the assertion guarantees both lines exist.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("measureText ", 0) == 0) {
            ASSERT_LT(i + 2, lines.size());
            measuredBox[lines[i + 1]] = "";
            measuredBox[lines[i + 2]] = "";
        }
    }
    // The expected trace for each dropped operation, keyed by operation. For example, dropping
    // ellipses keeps the two marker ellipses, redrawn as five-point diamond polylines.
    const std::map<uint32_t, std::vector<std::string>> replacements = {
        // Circle and dot markers become diamonds; the sheet's ellipses go.
        {kOpEllipse,
         without(lines, "ellipse ",
                 {{"ellipse (15.00,180.00) rx=4.00 ry=4.00" + markerStyle,
                   "polyline n=5 (19.00,180.00) (15.00,184.00) (11.00,180.00) (15.00,176.00) (19.00,180.00)" +
                       markerStyle},
                  {"ellipse (125.00,180.00) rx=0.80 ry=0.80" + dotStyle,
                   "polyline n=5 (125.80,180.00) (125.00,180.80) (124.20,180.00) (125.00,179.20) (125.80,180.00)" +
                       dotStyle}})},
        {kOpMeasureText, without(lines, "measureText ", measuredBox)},
        // Without setFont the text keeps the default colour.
        {kOpSetFont, without(lines, "setFont ",
                             {{"drawText (230.00,205.00) align=left,top colour=#ff0000ff \"LR\"",
                               "drawText (230.00,205.00) align=left,top colour=#000000ff \"LR\""}})},
    };
    expectTraceWithEachOpDropped([](DrawingDriver& d) { drawPrimitiveSheet(d, d); }, lines, replacements);
}

TEST_F(Sheet, ScreenImageGolden) {
    expectImageMatchesGolden(screenSheet(), "sheet.png", "sheet-screen", kScreenTolerance, true);
}

TEST_F(Sheet, PdfMatchesTheScreenGolden) {
    // An empty path means the converter was not found at configure time.
    const char* pdftoppm = HX_PDFTOPPM;
    if (std::string(pdftoppm).empty()) GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("sheet.pdf");
    {
        QPdfWriter writer(pdf);
        // At 96 dpi, one device pixel matches one screen pixel.
        writer.setResolution(96);
        // 0.75 is 72/96 points per pixel, so a sheet 800 px wide gives a 600 pt page; the
        // assertion below confirms the device width matches.
        writer.setPageSize(QPageSize(QSizeF(kSheetWidth * 0.75, kSheetHeight * 0.75), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        ASSERT_EQ(painter.device()->width(), kSheetWidth);
        drawSheetOn(painter, DrawingSurface::Print);
    }
    const QString prefix = dir.filePath("page");
    // `-singlefile` writes PREFIX.png with no page suffix; the paths are quoted for the shell.
    const std::string command = std::string(pdftoppm) + " -r 96 -png -singlefile '" + pdf.toStdString() + "' '" +
                                prefix.toStdString() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    QImage page;
    ASSERT_TRUE(page.load(prefix + ".png"));
    // With mayUpdate false, the PDF never rewrites the golden.
    expectImageMatchesGolden(page, "sheet.png", "sheet-pdf", kVectorTolerance, false, kVectorLooseness);
}

TEST_F(Sheet, SvgMatchesTheScreenGolden) {
    QByteArray svg;
    {
        QBuffer buffer(&svg);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(kSheetWidth, kSheetHeight));
        // With the view box equal to the size, one SVG unit is one pixel.
        generator.setViewBox(QRect(0, 0, kSheetWidth, kSheetHeight));
        generator.setResolution(96);
        QPainter painter(&generator);
        drawSheetOn(painter, DrawingSurface::VectorCopy);
    }
    // The SVG is rasterised back into a screen-format image so it can be compared with the screen
    // golden.
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    QImage image = newScreenImage(kSheetWidth, kSheetHeight);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    expectImageMatchesGolden(image, "sheet.png", "sheet-svg", kVectorTolerance, false, kVectorLooseness);
}

TEST_F(Sheet, PrinterUsesThePrintConstantsAndTheDeviceResolution) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // High resolution gives the printer's own device DPI, which the text check below depends on.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    QPainter painter(&printer);
    ASSERT_TRUE(painter.isActive());
    QtPainterDriver driver(painter, DrawingSurface::Print);
    EXPECT_EQ(driver.constants().layoutStepX, 24.0);
    EXPECT_EQ(driver.constants().layoutStepY, 24.0);
    // 12 points are 12 x dpi / 72 device pixels.
    driver.setFont("Arial", 12, 0, std::nullopt);
    double width = 0;
    driver.measureText("0000000000", 10, &width, nullptr, nullptr, nullptr);
    // 12 points cover 12 × dpi / 72 device pixels; at 1200 dpi, one em is 200 px.
    const double em = 12.0 * printer.logicalDpiY() / 72.0;
    // Ten digits are expected to be ten times a fixed fraction of the em, within 2%.
    EXPECT_NEAR(width, 10 * em * 1139.0 / 2048.0, 0.02 * width);
    // The whole sheet is drawn on the printer with no output check; the test only needs it to
    // finish.
    drawPrimitiveSheet(driver, driver);
}

}  // namespace
}  // namespace kvx::test
