#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/render_test_support.h"

namespace kvx {
namespace {

using test::DisplayListBuilder;
using test::operator+;

// |s|^2, or NaN on the point 3 + i (where the weighting would say nothing).
struct SquaredModulus : ErlocusDistance {
    double distance(const double*, const double*, int32_t degree, double x, double y, double* work) override {
        EXPECT_EQ(degree, 1);
        work[0] = work[1] = 0;  // its 2f words are there to use
        if (x == 3 && y == 1) return std::numeric_limits<double>::quiet_NaN();
        return x * x + y * y;
    }
};

struct Row {
    double y;
    std::vector<uint8_t> red, green, blue;
};

class RowCapture : public TraceDriver {
public:
    void drawImage(double x, double y, int32_t columns, int32_t rows, int32_t h, int32_t v, const uint8_t* p1,
                   const uint8_t* p2, const uint8_t* p3) override {
        TraceDriver::drawImage(x, y, columns, rows, h, v, p1, p2, p3);
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(x, 0);
        drawn.push_back({y, {p1, p1 + columns}, {p2, p2 + columns}, {p3, p3 + columns}});
    }
    std::vector<Row> drawn;
};

// Plot 4 x 4 pixels over x 0..4, y 0..4 (pixel y 4 is the real axis); a
// degree-1 polynomial with a 1 x 1 weighting and the given bands.
std::vector<Row> paintErlocus(const std::vector<double>& bands, int64_t scratchWords = 64, double yLow = 0) {
    DisplayListBuilder l;
    l.subplot(0);
    l.record(kRecordErlocus, std::vector<double>{1, 1, 0, 1} + bands);
    AxesState axes = test::framedAxes();
    axes.optionFlags = 0;
    axes.plotRight = 4, axes.plotBottom = 4;
    axes.xScale = 1, axes.yScale = -1, axes.yOffset = 4 + yLow;
    RowCapture driver;
    RenderServiceSet serviceSet;
    SquaredModulus distance;
    serviceSet.services.erlocus = &distance;
    std::vector<double> scratch(static_cast<size_t>(scratchWords));
    int32_t position = 0;
    drawDisplayList({l.data(), l.length()}, position, {scratch.data(), scratchWords}, axes, nullptr, false,
                    EditState{}, driver, serviceSet.services);
    return driver.drawn;
}

TEST(Erlocus, DefaultBandsAndMirroredRows) {
    const auto rows = paintErlocus({0});
    // Row y = 0 falls on the plot edge; rows y = 1, 2, 3 are drawn once each
    // (their mirror images lie below the plot).
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].y, 3);
    EXPECT_EQ(rows[1].y, 2);
    EXPECT_EQ(rows[2].y, 1);
    // y = 1: |s|^2 = 1, 2, 5 and NaN (white).
    EXPECT_EQ(rows[0].red, (std::vector<uint8_t>{102, 204, 255, 255}));
    EXPECT_EQ(rows[0].blue, (std::vector<uint8_t>{255, 204, 255, 255}));
}

TEST(Erlocus, ThresholdColoursAndWhiteBeyondTheLast) {
    // Two bands: below 1.5 red, below 4.5 green; the colour bytes packed.
    const auto rows = paintErlocus(std::vector<double>{2, 1.5, 4.5} + test::bytesAsWords({255, 0, 0, 0, 255, 0}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].red, (std::vector<uint8_t>{255, 0, 255, 255}));
    EXPECT_EQ(rows[0].green, (std::vector<uint8_t>{0, 255, 255, 255}));
}

TEST(Erlocus, RowsAreMirroredAboutTheRealAxis) {
    // The plot shows y -2..2: rows y = 0, 1 and their mirror images.
    const auto rows = paintErlocus({0}, 64, -2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].y, 2);
    EXPECT_EQ(rows[1].y, 3);
    EXPECT_EQ(rows[2].y, 1);
    EXPECT_EQ(rows[1].red, rows[2].red);
}

TEST(Erlocus, TooWideForTheScratchAreaDrawsNothing) {
    // A row of 4 takes (3 * 4 + 8) / 8 = 2 words, plus 2f = 2.
    EXPECT_TRUE(paintErlocus({0}, 3).empty());
    EXPECT_FALSE(paintErlocus({0}, 4).empty());
}

}  // namespace
}  // namespace kvx
