// The contract of the painter back end, checked on screen images.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/qtdriver/qt_painter_driver.h"
#include "qtdriver/qt_test_support.h"

namespace kvx::test {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kBlue = 0xFFFF0000u;

// Advance widths of "0" per em (font units of 2048 per em), one for each of
// the test faces.
constexpr double kLiberationZero = 1139.0 / 2048.0;
constexpr double kSerifZero = 1024.0 / 2048.0;
constexpr double kDejaVuZero = 1303.0 / 2048.0;

class QtDriver : public ::testing::Test {
protected:
    void SetUp() override { ensureGuiApplication(); }
};

// A screen image with a driver on it.
struct Canvas {
    explicit Canvas(int w = 200, int h = 100, DriverOptions options = {})
        : image(newScreenImage(w, h)), painter(&image), driver(std::in_place, painter, DrawingSurface::Screen, options) {}
    QImage& finish() {
        driver.reset();
        painter.end();
        return image;
    }
    QImage image;
    QPainter painter;
    std::optional<QtPainterDriver> driver;
};

double zeroWidth(QtPainterDriver& d) {
    double w = 0;
    d.measureText("0000000000", 10, &w, nullptr, nullptr, nullptr);
    return w / 10;
}

PlotStyle lineStyle(char ls, uint8_t flags = 0, int32_t width = 0) {
    return PlotStyle{width, 0, ls, 0, flags, 0, kColourBlack, kColourWhite, kColourBlack, kColourWhite};
}

// How dark column x is, summed over rows: the width of a horizontal stroke.
double columnCoverage(const QImage& image, int x) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) sum += (255 - qGray(image.pixel(x, y))) / 255.0;
    return sum;
}

TEST_F(QtDriver, FontSizesArePointsAndMissingPartsAreTheFigureFonts) {
    // The figure font here: "Times", height -9 taken as 9 points (12 px).
    DriverOptions options;
    options.figureFont.face = "Times";
    options.figureFont.height = -9;
    struct Case {
        const char* name;
        double size;
        std::optional<uint32_t> colour;
        double emPixels;
        double zero;  // advance of "0" per em
    } cases[] = {
        {"Arial", 12, std::nullopt, 16, kLiberationZero},   // 12 pt at 96 dpi: em 16 px
        {"NoSuchFace", 12, std::nullopt, 16, kDejaVuZero},  // unknown: sans
        {"", 24, std::nullopt, 32, kSerifZero},             // empty name: the figure font's face
        {nullptr, 6, std::nullopt, 8, kSerifZero},          // no name, a size
        {"Arial", 0, std::nullopt, 12, kLiberationZero},    // size 0: the figure font's size
        {"Arial", -3, std::nullopt, 12, kLiberationZero},
        {nullptr, 0, kRed, 12, kSerifZero},                 // only a colour: the figure font
    };
    for (const auto& c : cases) {
        Canvas canvas(200, 100, options);
        canvas.driver->setFont(c.name, c.size, 0, c.colour);
        EXPECT_NEAR(zeroWidth(*canvas.driver), c.emPixels * c.zero, 0.01 * c.emPixels) << (c.name ? c.name : "none");
    }
}

// A face that the font configuration only knows as an alias ("Times"
// accepting Liberation Serif in the test configuration, as distributions
// have it) is drawn in the face it stands for, not in the generic
// sans-serif face; a face it has no rule for still falls back to that.
TEST_F(QtDriver, AliasedFacesResolveToTheFaceTheConfigurationAccepts) {
    struct Case {
        const char* name;
        uint32_t style;
        const char* family;
        double zero;  // advance of "0" per em
    } cases[] = {
        {"Times", 0, "Liberation Serif", kSerifZero},
        {"Times", 2, "Liberation Serif", kSerifZero},  // the italic of formulas
        {"Arial", 0, "Liberation Sans", kLiberationZero},
        {"NoSuchFace", 0, "DejaVu Sans", kDejaVuZero},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.driver->setFont(c.name, 12, c.style, std::nullopt);
        EXPECT_EQ(QFontInfo(canvas.driver->currentFont()).family().toStdString(), c.family) << c.name;
        EXPECT_NEAR(zeroWidth(*canvas.driver), 16 * c.zero, 0.16) << c.name;
    }
}

TEST_F(QtDriver, MetricsFollowTheFont) {
    Canvas canvas;
    canvas.driver->setFont("Arial", 12, 0, std::nullopt);
    TextMetrics m{-1, -1, -1, -1};
    canvas.driver->measureText("Ag ", 3, &m.width, &m.lineHeight, &m.bottom, &m.centreOffset);
    double noSpace = 0;
    canvas.driver->measureText("Ag", 2, &noSpace, nullptr, nullptr, nullptr);
    // Liberation Sans at 16 px: ascent 0.905 em, descent 0.212 em, line gap 0.033 em.
    EXPECT_NEAR(m.lineHeight, 16 * (0.905 + 0.212 + 0.033), 0.6);
    EXPECT_NEAR(m.bottom, -16 * 0.212, 0.3);
    EXPECT_NEAR(m.centreOffset, 0.4 * 16 * 0.905, 0.3);
    EXPECT_NEAR(m.width - noSpace, 16 * 569.0 / 2048.0, 0.2);  // the trailing space counts
    // Length 0: zeros.
    canvas.driver->measureText("Ag", 0, &m.width, &m.lineHeight, &m.bottom, &m.centreOffset);
    EXPECT_EQ(m.width, 0.0);
    EXPECT_EQ(m.lineHeight, 0.0);
    EXPECT_EQ(m.bottom, 0.0);
    EXPECT_EQ(m.centreOffset, 0.0);
}

TEST_F(QtDriver, NoFontGivenMeansTheFigureFontWithItsStyleAndTheAskedOne) {
    struct Case {
        int32_t weight;
        bool pixelsAsPoints;
        uint32_t styleAsked;
        bool bold;
        double emPixels;
    } cases[] = {
        // Height -11 taken as 11 points: 14.67 px, which the toolkit rounds
        // to whole pixels as it does for every font.
        {400, true, 1, true, 15},   // a title's bold bit
        {400, true, 0, false, 15},
        {700, true, 0, true, 15},
        {400, false, 0, false, 11},             // or as 11 pixels
    };
    for (const auto& c : cases) {
        DriverOptions options;
        options.figureFont.weight = c.weight;
        options.figureFontPixelsAsPoints = c.pixelsAsPoints;
        Canvas canvas(200, 100, options);
        canvas.driver->setFont("Arial", 30, 2, kRed);
        canvas.driver->setFont(nullptr, 0, c.styleAsked, std::nullopt);
        EXPECT_EQ(canvas.driver->currentFont().bold(), c.bold);
        EXPECT_FALSE(canvas.driver->currentFont().italic());
        EXPECT_NEAR(zeroWidth(*canvas.driver), c.emPixels * kLiberationZero, 0.01 * c.emPixels);
    }
}

TEST_F(QtDriver, TextColourIsArgumentThenFontColourThenBlack) {
    struct Case {
        std::optional<uint32_t> fontColour;
        std::optional<uint32_t> argument;
        QRgb expected;
    } cases[] = {
        {std::nullopt, std::nullopt, qRgb(0, 0, 0)},
        {kRed, std::nullopt, qRgb(255, 0, 0)},
        {kRed, kBlue, qRgb(0, 0, 255)},
        {std::nullopt, kBlue, qRgb(0, 0, 255)},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.driver->setFont("Arial", 36, 1, c.fontColour);
        canvas.driver->drawText(100, 50, "H", 1, 0, c.argument);
        const QRgb p = darkestPixel(canvas.finish(), 0, 0, 200, 100);
        EXPECT_NEAR(qRed(p), qRed(c.expected), 8);
        EXPECT_NEAR(qGreen(p), qGreen(c.expected), 8);
        EXPECT_NEAR(qBlue(p), qBlue(c.expected), 8);
    }
}

TEST_F(QtDriver, PenWidthsFromTheStyleAndThickLines) {
    struct Case {
        uint8_t flags;
        int32_t width;
        bool thickLines;
        double pixels;
    } cases[] = {
        {0, 0, false, 1},          {kStyleThick, 0, false, 2},         {0, 0, true, 2},
        {kStyleThick, 0, true, 4}, {kStyleThick, 1500000, true, 1.5}, {0, 3000000, false, 3},
    };
    for (const auto& c : cases) {
        DriverOptions options;
        options.thickLines = c.thickLines;
        Canvas canvas(100, 40, options);
        const double x[2] = {10, 90};
        const double y[2] = {20, 20};
        canvas.driver->polyline(x, y, 2, lineStyle('_', c.flags, c.width));
        EXPECT_NEAR(columnCoverage(canvas.finish(), 50), c.pixels, 0.15) << int(c.flags) << " " << c.width;
    }
}

TEST_F(QtDriver, DashPatternsAreInPenWidths) {
    // A 2 px pen: dashes of 8 and gaps of 4 pen widths, and so on.
    struct Case {
        char ls;
        int period;    // pixels
        double inked;  // fraction of the line's length
    } cases[] = {
        {'_', 1, 1.0},
        {'n', 1, 1.0},
        {'-', 24, 16.0 / 24},
        {':', 10, (2 + 2 * 0.957) / 10},  // a 2 px dot and two round caps (their middle row)
        {'!', 34, 18.0 / 34},
    };
    for (const auto& c : cases) {
        Canvas canvas(520, 20);
        const double x[2] = {0, 520};
        const double y[2] = {10, 10};
        canvas.driver->polyline(x, y, 2, lineStyle(c.ls, 0, 2000000));
        const QImage& image = canvas.finish();
        const int length = 480 / c.period * c.period;  // whole periods
        double inked = 0;
        for (int i = 20; i < 20 + length; ++i) inked += (255 - qGray(image.pixel(i, 10))) / 255.0;
        EXPECT_NEAR(inked / length, c.inked, 0.02) << c.ls;
    }
}

TEST_F(QtDriver, BlankLineStyleStrokesOnlyWithAFillOrAMarker) {
    const double x[4] = {10, 60, 60, 10};
    const double y[4] = {10, 10, 40, 40};
    struct Case {
        char ls;
        uint8_t flags;
        char marker;
        bool stroked;
    } cases[] = {{' ', 0, 0, false}, {' ', kStyleFill, 0, true}, {' ', 0, 'o', true}, {0, 0, 'o', false},
                 {'\x80', 0, 'o', false}};
    for (const auto& c : cases) {
        Canvas canvas(80, 50);
        PlotStyle s = lineStyle(c.ls, c.flags);
        s.marker = c.marker;
        s.fillColour = 0xFFFFFFFFu;  // a white fill leaves only the stroke visible
        canvas.driver->polyline(x, y, 4, s);
        const QRgb p = darkestPixel(canvas.finish(), 0, 0, 80, 50);
        EXPECT_EQ(qGray(p) < 128, c.stroked) << int(static_cast<uint8_t>(c.ls)) << " " << int(c.flags);
    }
}

TEST_F(QtDriver, ImagesAreDrawnOneToOneWithRepeats) {
    const uint8_t r[2] = {200, 10};
    const uint8_t g[2] = {100, 20};
    const uint8_t b[2] = {50, 30};
    Canvas canvas(40, 20);
    canvas.driver->drawImage(2, 3, 2, 1, 2, 3, r, g, b);        // rgb, 4 x 3 pixels
    canvas.driver->drawImage(20, 3, 2, 1, 2, 2, r, g, nullptr);  // no blue plane: grey
    canvas.driver->drawImage(30, 3, 2, 1, 0, 2, r, g, b);        // no repeat: nothing
    canvas.driver->drawImage(30, 3, 1 << 20, 1 << 20, 1 << 20, 1, r, g, b);  // too large: nothing
    const QImage& image = canvas.finish();
    EXPECT_EQ(image.pixel(2, 3), qRgb(200, 100, 50));
    EXPECT_EQ(image.pixel(3, 5), qRgb(200, 100, 50));
    EXPECT_EQ(image.pixel(4, 3), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(5, 5), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(6, 3), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(2, 6), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(21, 4), qRgb(200, 200, 200));
    EXPECT_EQ(image.pixel(22, 4), qRgb(10, 10, 10));
    EXPECT_EQ(image.pixel(30, 3), qRgb(255, 255, 255));
}

TEST_F(QtDriver, FrameRectCullsAgainstTheSurfaceAndHugeCirclesDraw) {
    Canvas canvas(2400, 60);
    canvas.driver->frameRect(2100, 10, 2300, 50);   // right of x = 2000
    canvas.driver->frameRect(2500, 10, 2600, 50);   // beyond the surface
    canvas.driver->frameRect(-5, 10, -1, 20);       // left of it
    canvas.driver->frameRect(-5, 30, 5, 40);        // crosses its edge
    canvas.driver->ellipse(1200, 6030, 6000, 6000, lineStyle('_', 0, 2000000));
    const QImage& image = canvas.finish();
    EXPECT_LT(qGray(darkestPixel(image, 2095, 25, 2105, 35)), 200);
    EXPECT_LT(qGray(darkestPixel(image, 0, 25, 10, 45)), 200);
    EXPECT_EQ(qGray(darkestPixel(image, 0, 0, 10, 25)), 255);
    EXPECT_LT(qGray(darkestPixel(image, 1195, 25, 1205, 35)), 128);  // the circle's top
}

// On a scaled painter (a printed page) the surface is culled in drawing
// units: a frame beyond the device's pixel width but inside its scaled
// area still draws.
TEST_F(QtDriver, FrameRectCullsAgainstTheScaledSurface) {
    QImage image = newScreenImage(200, 100);
    QPainter painter(&image);
    painter.scale(0.5, 0.5);
    {
        QtPainterDriver d(painter, DrawingSurface::Print);
        d.frameRect(250, 20, 350, 120);  // device pixels 125 to 175
    }
    painter.end();
    EXPECT_LT(qGray(darkestPixel(image, 120, 20, 130, 40)), 250);  // a grey line half a pixel wide
}

TEST_F(QtDriver, ClipsNestAndUnmatchedEndsAreHarmless) {
    QImage image = newScreenImage(100, 100);
    QPainter painter(&image);
    {
        QtPainterDriver d(painter, DrawingSurface::Screen);
        const double x[5] = {0, 100, 100, 0, 0};
        const double y[5] = {0, 0, 100, 100, 0};
        PlotStyle fill = lineStyle(0, kStyleFill);
        fill.fillColour = kRed;
        d.clipBegin(10, 90, 10, 90);
        d.clipBegin(40, 60, 40, 60);
        d.clipEnd();
        d.clipEnd();
        d.clipEnd();                  // unmatched: nothing
        d.clipBegin(20, 80, 80, 20);  // sides in either order
        d.polyline(x, y, 5, fill);
        // Left open: the driver restores the painter when it goes.
    }
    EXPECT_FALSE(painter.hasClipping());
    painter.end();
    EXPECT_EQ(image.pixel(50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(25, 75), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(15, 15), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(85, 50), qRgb(255, 255, 255));
}

TEST_F(QtDriver, NonFiniteCoordinatesDrawNothing) {
    const double nan = std::nan("");
    Canvas canvas(50, 50);
    const double x[3] = {10, nan, 40};
    const double y[3] = {10, 20, 40};
    const double big[2] = {-1e300, 1e300};
    const double mid[2] = {25, 25};
    canvas.driver->polyline(x, y, 3, lineStyle('_', kStyleFill));
    canvas.driver->ellipse(nan, 25, 5, 5, lineStyle('_'));
    canvas.driver->frameRect(5, 5, HUGE_VAL, 20);
    canvas.driver->drawText(nan, 10, "x", 1, 0, std::nullopt);
    canvas.driver->drawImage(nan, 0, 1, 1, 1, 1, reinterpret_cast<const uint8_t*>("a"), nullptr, nullptr);
    EXPECT_EQ(qGray(darkestPixel(canvas.image, 0, 0, 50, 50)), 255);
    canvas.driver->polyline(big, mid, 2, lineStyle('_'));  // huge but finite: the visible part
    EXPECT_LT(qGray(darkestPixel(canvas.finish(), 0, 20, 50, 30)), 128);
}

TEST_F(QtDriver, SurfacesOwnTheirConstants) {
    QImage image = newScreenImage(10, 10);
    QPainter painter(&image);
    QtPainterDriver screen(painter, DrawingSurface::Screen);
    QtPainterDriver print(painter, DrawingSurface::Print);
    QtPainterDriver copy(painter, DrawingSurface::VectorCopy);
    EXPECT_EQ(screen.constants().layoutStepX, 8.0);
    EXPECT_EQ(print.constants().layoutStepX, 24.0);
    // Arial 11 pt at 96 dpi: the "0" cell is about 16.4 px high, half is 8.
    EXPECT_EQ(copy.constants().layoutStepX, 8.0);
    EXPECT_EQ(copy.constants().layoutStepY, 8.0);
    double sx = 0, sy = 0;
    screen.getPixelScale(&sx, &sy);
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);
    EXPECT_TRUE(screen.has(kAllDriverOps));
}

}  // namespace
}  // namespace kvx::test
