#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/render/paint_control.h"
#include "render/render_test_support.h"

namespace kvx {
namespace {

using test::DisplayListBuilder;
using test::joined;
using test::lineStyle;
using test::paintSection;
using test::operator+;

std::vector<std::string> drawn(DisplayListBuilder& list, AxesState axes, int64_t scratch = 1 << 16) {
    axes.optionFlags &= ~kOptionFrame;
    std::vector<std::string> out;
    for (const auto& l : paintSection(list, axes, 0, scratch).lines) {
        if (l.rfind("clip", 0) != 0) out.push_back(l);
    }
    return out;
}

// A kind-10/11 record: flags, m rows, n columns, the rectangle, samples.
void addImage(DisplayListBuilder& l, int32_t kind, uint32_t flags, int m, int n, std::vector<double> rect,
              const std::vector<uint8_t>& bytes) {
    l.record(kind, std::vector<double>{static_cast<double>(flags), static_cast<double>(m), static_cast<double>(n)} +
                       rect + test::bytesAsWords(bytes));
}

// Keeps the planes of the last drawImage.
class ImageCapture : public TraceDriver {
public:
    void drawImage(double x, double y, int32_t columns, int32_t rows, int32_t h, int32_t v, const uint8_t* p1,
                   const uint8_t* p2, const uint8_t* p3) override {
        TraceDriver::drawImage(x, y, columns, rows, h, v, p1, p2, p3);
        const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        red.assign(p1, p1 + n);
        green.clear();
        blue.clear();
        if (p2) green.assign(p2, p2 + n);
        if (p3) blue.assign(p3, p3 + n);
    }
    std::vector<uint8_t> red, green, blue;
};

// Plot 0..200 pixels showing data 0..20.
AxesState imageAxes() {
    AxesState axes = test::framedAxes();
    axes.plotRight = 200, axes.plotBottom = 200, axes.yOffset = 200;
    axes.optionFlags = 0;
    return axes;
}

ImageCapture& paintImage(ImageCapture& driver, DisplayListBuilder& l, int64_t scratchWords = 1 << 17) {
    AxesState axes = imageAxes();
    RenderServiceSet serviceSet;
    std::vector<double> scratch(static_cast<size_t>(scratchWords));
    int32_t position = 0;
    drawDisplayList({l.data(), l.length()}, position, {scratch.data(), scratchWords}, axes, nullptr, false,
                    EditState{}, driver, serviceSet.services);
    return driver;
}

std::string imageLine(const TraceDriver& d) {
    for (const auto& line : d.lines()) {
        if (line.rfind("drawImage", 0) == 0) return line.substr(0, line.find(" rep="));
    }
    return "";
}

TEST(Images, PlacementZoomAndCut) {
    struct Case {
        const char* name;
        uint32_t flags;
        int m, n;
        std::vector<double> rect;
        const char* expected;
    } cases[] = {
        // 95 x 95 device pixels, exact zoom: 90 x 90, 2.5 pixels in from each edge (the top rounded).
        {"exact zoom", 0x02, 10, 10, {1, 10.5, 9.5, -9.5}, "drawImage (12.50,98.00) 90x90"},
        {"no exact zoom", 0x00, 10, 10, {1, 10.5, 9.5, -9.5}, "drawImage (10.00,95.00) 95x95"},
        // Half left of the plot: the visible half is cut, not scaled.
        {"half outside", 0x00, 2, 2, {-1, 2, 2, -2}, "drawImage (0.00,180.00) 10x20"},
        {"all outside", 0x00, 2, 2, {-5, 2, 2, -2}, ""},
    };
    for (const auto& c : cases) {
        DisplayListBuilder l;
        l.subplot(0);
        addImage(l, kRecordImage8, c.flags, c.m, c.n, c.rect, std::vector<uint8_t>(c.m * c.n, 7));
        ImageCapture d;
        EXPECT_EQ(imageLine(paintImage(d, l)), c.expected) << c.name;
    }
}

TEST(Images, SampleValues) {
    struct Case {
        const char* name;
        int32_t kind;
        uint32_t flags;
        int m, n;
        std::vector<double> rect;
        std::vector<uint8_t> samples;
        bool map;
        std::vector<uint8_t> red, green, blue;
    } cases[] = {
        // 16-bit grey without a map: divided by 257.
        {"16-bit grey", kRecordImage16, 0, 1, 2, {0, 0.1, 0.2, -0.1}, {0x01, 0x01, 0xff, 0xff}, false, {1, 255}, {}, {}},
        // Interpolation needs two rows: with one source row and H = 1 the nearest sample is taken.
        {"bilinear, one row", kRecordImage8, 0x04, 1, 3, {0, 0.1, 0.4, -0.1}, {0, 100, 200}, false, {0, 0, 100, 200}, {}, {}},
        {"bicubic, one row", kRecordImage8, 0x0C, 1, 3, {0, 0.1, 0.4, -0.1}, {0, 100, 200}, false, {0, 0, 100, 200}, {}, {}},
        // Bilinear across two rows and two columns: the corners and the blend between them.
        {"bilinear 2x2 to 3x1", kRecordImage8, 0x04, 2, 2, {0, 0.2, 0.3, -0.2}, {0, 100, 100, 200}, false,
         {0, 50, 100, 100, 150, 200}, {}, {}},
        // An indexed image through the map: 0 the first entry (red), 255 the last (blue).
        {"colour map", kRecordImage8, 0, 1, 2, {0, 0.1, 0.2, -0.1}, {0, 255}, true, {255, 0}, {0, 0}, {0, 255}},
        // A colour image: three planes.
        {"colour", kRecordImage8, 0x01, 1, 1, {0, 0.1, 0.1, -0.1}, {10, 20, 30}, false, {10}, {20}, {30}},
    };
    for (const auto& c : cases) {
        DisplayListBuilder l;
        l.subplot(0);
        if (c.map) l.record(kRecordColormap, {2, 1, 0, 0, 0, 0, 1});
        addImage(l, c.kind, c.flags, c.m, c.n, c.rect, c.samples);
        ImageCapture d;
        paintImage(d, l);
        EXPECT_EQ(d.red, c.red) << c.name;
        EXPECT_EQ(d.green, c.green) << c.name;
        EXPECT_EQ(d.blue, c.blue) << c.name;
    }
}

TEST(Images, TooLargeForTheScratchAreaIsDrawnAllTheSame) {
    // One word short of the three planes: the paint lends the room, and the
    // picture equals the one drawn in the scratch area.
    DisplayListBuilder l;
    l.subplot(0);
    addImage(l, kRecordImage8, 0, 2, 2, {0, 10, 10, -10}, {1, 2, 3, 4});  // 100 x 100 pixels
    ImageCapture small, enough;
    EXPECT_EQ(imageLine(paintImage(small, l, 3 * 100 * 100 / 8 - 1)), "drawImage (0.00,100.00) 100x100");
    EXPECT_EQ(imageLine(paintImage(enough, l, 3 * 100 * 100 / 8)), "drawImage (0.00,100.00) 100x100");
    EXPECT_EQ(small.red, enough.red);
}

TEST(Images, RecordsLargerThanTheScratchBorrowOrNameTheLoss) {
    // An image and a pcolor that need more than the scratch area are drawn
    // with memory the paint's control lends; where it may lend nothing they
    // are left out and the control learns of it.
    struct Case {
        const char* name;
        bool image;
        const char* drawnLine;
    } cases[] = {
        {"image", true, "drawImage (0.00,100.00) 100x100"},
        {"pcolor", false, "polyline n=4"},
    };
    for (const auto& c : cases) {
        for (bool lending : {true, false}) {
            DisplayListBuilder l;
            l.subplot(0);
            if (c.image) {
                addImage(l, kRecordImage8, 0, 100, 100, {0, 10, 10, -10}, std::vector<uint8_t>(100 * 100, 7));
            } else {
                std::vector<double> words{0, 3, 3};
                words.resize(words.size() + 9, 0.5);
                l.styled(kRecordPcolor, lineStyle(0, 0, 0xFF000000), true, words);
            }
            AxesState axes = imageAxes();
            axes.optionFlags &= ~kOptionFrame;
            PaintControl control;
            if (!lending) control.setLimit(0);
            std::vector<double> scratch(2);
            TraceDriver driver{TraceOptions{}};
            RenderServiceSet serviceSet;
            int32_t position = 0;
            drawDisplayList({l.data(), l.length()}, position, {scratch.data(), 1, &control}, axes, nullptr, false,
                            EditState{}, driver, serviceSet.services);
            const bool drawn = joined(driver.lines()).find(c.drawnLine) != std::string::npos;
            EXPECT_EQ(drawn, lending) << c.name << " " << lending;
            EXPECT_EQ(control.outOfMemory(), !lending) << c.name << " " << lending;
        }
    }
}

TEST(Pcolor, CellsAndMesh) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        char line;
        std::vector<double> words;  // grid flags, m, n, then x, y and values
        const char* expected;
    } cases[] = {
        {"2x2 without a map: grey 127", 0, {0, 2, 2, 0, 0, 1, 1},
         "polyline n=4 (10.00,190.00) (20.00,190.00) (20.00,180.00) (10.00,180.00) [w=0.00 ls=none mk=none fl=0x04 "
         "pen=0x00 c=#000000ff f=#7f7f7fff]\n"},
        {"one row: the mesh only", '_', {0, 1, 3, 0, 0, 0},
         "polyline n=2 (10.00,190.00) (30.00,190.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#000000ff f=#000000ff]\n"
         "polyline n=2 (10.00,190.00) (10.00,190.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#000000ff f=#000000ff]\n"
         "polyline n=2 (20.00,190.00) (20.00,190.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#000000ff f=#000000ff]\n"
         "polyline n=2 (30.00,190.00) (30.00,190.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#000000ff f=#000000ff]\n"},
        {"2.0 gives the low byte of 510; NaN gives 0", 0, {0, 2, 3, 2, 2, nan, 2, 2, 1},
         "polyline n=4 (10.00,190.00) (20.00,190.00) (20.00,180.00) (10.00,180.00) [w=0.00 ls=none mk=none fl=0x04 "
         "pen=0x00 c=#000000ff f=#fefefeff]\n"
         "polyline n=4 (20.00,190.00) (30.00,190.00) (30.00,180.00) (20.00,180.00) [w=0.00 ls=none mk=none fl=0x04 "
         "pen=0x00 c=#000000ff f=#000000ff]\n"},
        {"values beyond the record", 0, {0, 2, 2, 0, 0, 1}, ""},
    };
    for (const auto& c : cases) {
        DisplayListBuilder l;
        l.subplot(0);
        l.styled(kRecordPcolor, lineStyle(c.line, 0, 0xFF000000), true, c.words);
        EXPECT_EQ(joined(drawn(l, imageAxes())), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kvx
