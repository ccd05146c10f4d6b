// Typeset texts (kind 62) drawn by the renderer through the painter back
// end, against PNG goldens: TeX converted to MathML and laid out with
// scripts, large operators, fractions, radicals, fences and a table.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "qtdriver/qt_test_support.h"
#include "support/display_list_builder.h"

namespace kvx::test {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 110;

class MathPng : public ::testing::Test {
protected:
    void SetUp() override { ensureGuiApplication(); }
};

// One kind-62 record centred on its baseline at (120, 62); data coordinates
// are pixels.
QImage paintFormula(const std::string& tex, uint32_t colour) {
    DisplayListBuilder list;
    list.subplot(0);
    list.record(kRecordMath2D,
                std::vector<double>{kWidth / 2.0, 62, 0, 0, 16, static_cast<double>(colour), 0} + textWordsOf(tex));
    AxesState axes;
    initAxesState(&axes);
    axes.transformValid = 1;
    axes.marginsStale = 0;
    axes.optionFlags = 0;
    axes.plotLeft = 0, axes.plotRight = kWidth, axes.plotTop = 0, axes.plotBottom = kHeight;
    axes.outerLeft = 0, axes.outerRight = kWidth, axes.outerTop = 0, axes.outerBottom = kHeight;
    axes.xOffset = 0, axes.xScale = 1, axes.yOffset = 0, axes.yScale = 1;
    FigureStyle style = builtinDefaultFigureStyle();
    QImage image = newScreenImage(kWidth, kHeight);
    image.fill(Qt::white);
    std::vector<double> scratch(1 << 16);
    {
        QPainter painter(&image);
        QtPainterDriver driver(painter, DrawingSurface::Screen);
        RenderServiceSet serviceSet;
        int32_t position = 0;
        drawDisplayList({list.data(), list.length()}, position, {scratch.data(), static_cast<int64_t>(scratch.size())},
                        axes, &style, false, EditState{}, driver, serviceSet.services);
    }
    return image;
}

TEST_F(MathPng, TexFormulas) {
    struct Case {
        const char* tex;
        uint32_t colour;  // RGBA, red in the low byte
        const char* golden;
    };
    const Case cases[] = {
        {"$\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}$", 0xFF000000u, "math_sum.png"},
        {"$\\int_0^\\infty e^{-x^2} dx = {\\sqrt{\\pi} \\over 2}$", 0xFFA02020u, "math_integral.png"},
        {"$A = \\left[ \\matrix{a & b \\cr c & d} \\right], \\; A' = \\pmatrix{x_1 \\cr x_2}$", 0xFF000000u,
         "math_matrix.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tex);
        const std::string name(c.golden);
        expectImageMatchesGolden(paintFormula(c.tex, c.colour), name, name.substr(0, name.size() - 4), 0.001, true);
    }
}

// The bar of a radical stands clear above its argument: in the columns of
// the letter, between the bar's rows and the letter's top, lies at least
// one blank row. (In a face whose letters are taller than the radical sign
// expects, the bar runs through the top of the letter.)
TEST_F(MathPng, RadicalBarClearsItsArgument) {
    const QImage image = paintFormula("$\\sqrt{x}$", 0xFF000000u);
    expectImageMatchesGolden(image, "math_sqrt.png", "math_sqrt", 0.001, true);
    auto inked = [&](int x, int y) { return qGray(image.pixel(x, y)) < 192; };
    // The bar: the longest run of ink on the topmost inked row.
    int top = -1;
    for (int y = 0; y < kHeight && top < 0; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (inked(x, y)) top = y;
        }
    }
    ASSERT_GE(top, 0);
    int barLeft = 0, barRight = -1;
    for (int x = 0; x < kWidth;) {
        int end = x;
        while (end < kWidth && inked(end, top)) ++end;
        if (end - x > barRight - barLeft + 1) barLeft = x, barRight = end - 1;
        x = end + 1;
    }
    ASSERT_GT(barRight - barLeft, 6) << "no bar on row " << top;
    // The letter lies under the bar's right half.
    const int left = (barLeft + barRight) / 2;
    auto rowInked = [&](int y) {
        for (int x = left; x <= barRight; ++x) {
            if (inked(x, y)) return true;
        }
        return false;
    };
    int y = top;
    while (y < kHeight && rowInked(y)) ++y;  // the bar's rows
    const int gapStart = y;
    while (y < kHeight && !rowInked(y)) ++y;  // the blank rows
    ASSERT_LT(y, kHeight) << "no letter under the bar";
    EXPECT_GE(y - gapStart, 1) << "the bar (row " << top << ") touches the letter (row " << y << ")";
    EXPECT_LE(gapStart - top, 3) << "the bar is " << gapStart - top << " rows thick";
}

}  // namespace
}  // namespace kvx::test
