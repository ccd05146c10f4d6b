/*
 * Checks that each kind of 2D record is painted as the expected driver calls. Each case's build
 * lambda adds records after subplot 0, and scaleFlags selects linear, log or polar axes in the
 * loop. recordLines paints the list and keeps only the record lines, which are joined and compared
 * with the expected text. In framedAxes a data unit is 10 pixels: x pixel = 10x and y pixel = 100
 * − 10y, so (1,1) → (10,90). The tabs case also reads words of the list after painting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>

#include "render/render_test_support.h"

namespace kvx {
namespace {

using test::DisplayListBuilder;
using test::joined;
using test::lineStyle;
using test::paintSection;
using test::operator+;
// Used as a gap in coordinates: a NaN splits a plot into separate runs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The lines of the records alone: between the background decorations and
// the clip end of the plot rectangle.
std::vector<std::string> recordLines(DisplayListBuilder& list, AxesState axes, int64_t scratch = 4096) {
    // Turning the frame option off keeps its lines out of the compared text.
    axes.optionFlags &= ~kOptionFrame;
    const auto r = paintSection(list, axes, 0, scratch);
    std::vector<std::string> out;
    for (const auto& l : r.lines) {
        // rfind with position 0 is a starts-with test, so clip lines and "[decor" lines are
        // dropped and only the records' own lines remain.
        if (l.rfind("clip", 0) == 0 || l.rfind("[decor", 0) == 0) continue;
        out.push_back(l);
    }
    return out;
}

// An empty expected string means the records draw nothing. scaleFlags is 0 for linear axes, log
// flags for log axes, or 0x8000'0000, which the loop reads as a polar plot rather than as scale
// flags.
struct Case {
    const char* name;
    const char* expected;
    std::function<void(DisplayListBuilder&)> build;
    uint32_t scaleFlags;
};

TEST(Kinds2D, RecordsDrawnAsTheirKindSays) {
    const Case cases[] = {
        {"nan in the middle: two polylines, markers on both",
             "polyline n=2 (10.00,90.00) (20.00,80.00) [w=0.00 ls='_' mk='o' fl=0x00 pen=0x00 c=#ff0000ff f=#ff0000ff]\n"
             "ellipse (10.00,90.00) rx=4.00 ry=4.00 [w=0.00 ls='_' mk='o' fl=0x04 pen=0x03 c=#ff0000ff f=#ffffffff]\n"
             "ellipse (20.00,80.00) rx=4.00 ry=4.00 [w=0.00 ls='_' mk='o' fl=0x04 pen=0x03 c=#ff0000ff f=#ffffffff]\n"
             "polyline n=2 (40.00,60.00) (50.00,50.00) [w=0.00 ls='_' mk='o' fl=0x00 pen=0x00 c=#ff0000ff f=#ff0000ff]\n"
             "ellipse (40.00,60.00) rx=4.00 ry=4.00 [w=0.00 ls='_' mk='o' fl=0x04 pen=0x03 c=#ff0000ff f=#ffffffff]\n"
             "ellipse (50.00,50.00) rx=4.00 ry=4.00 [w=0.00 ls='_' mk='o' fl=0x04 pen=0x03 c=#ff0000ff f=#ffffffff]\n",
             [](DisplayListBuilder& l) { l.plot(lineStyle('_', 'o', 0xFF0000FF), {1, 2, kNaN, 4, 5}, {1, 2, 3, 4, 5}); },
             0},
        {"stems on both sides of a gap, the runs without their line",
             "polyline n=2 (10.00,100.00) (10.00,90.00) [w=0.00 ls='_' mk=none fl=0x20 pen=0x00 c=#ff0000ff f=#ff0000ff]\n"
             "polyline n=2 (20.00,100.00) (20.00,80.00) [w=0.00 ls='_' mk=none fl=0x20 pen=0x00 c=#ff0000ff f=#ff0000ff]\n"
             "polyline n=2 (10.00,90.00) (20.00,80.00) [w=0.00 ls=none mk='o' fl=0x20 pen=0x00 c=#ff0000ff f=#ff0000ff]\n"
             "ellipse (10.00,90.00) rx=4.00 ry=4.00 [w=0.00 ls='_' mk='o' fl=0x24 pen=0x03 c=#ff0000ff f=#ffffffff]\n"
             "ellipse (20.00,80.00) rx=4.00 ry=4.00 [w=0.00 ls='_' mk='o' fl=0x24 pen=0x03 c=#ff0000ff f=#ffffffff]\n"
             "polyline n=2 (40.00,100.00) (40.00,60.00) [w=0.00 ls='_' mk=none fl=0x20 pen=0x00 c=#ff0000ff f=#ff0000ff]\n"
             "ellipse (40.00,60.00) rx=4.00 ry=4.00 [w=0.00 ls='_' mk='o' fl=0x24 pen=0x03 c=#ff0000ff f=#ffffffff]\n",
             [](DisplayListBuilder& l) {
                 // Points 1 and 2, before the NaN, get a stem each down to y pixel 100 and a line
                 // between them with ls=none. Point 4 stands alone, so it gets only a stem and a
                 // marker.
                 l.plot(lineStyle('_', 'o', 0xFF0000FF, kStyleStems), {1, 2, kNaN, 4}, {1, 2, 3, 4});
             },
             0},
        {"first point NaN: no start arrow; 1e300 brought to the limit",
             "polyline n=3 (20.00,80.00) (30.00,70.00) (20000.00,0.00) [w=0.00 ls='_' mk=none fl=0x18 pen=0x00 c=#ff0000ff f=#ff0000ff]\n"
             "polyline n=4 (19988.02,6.04) (20000.00,0.00) (19987.98,-5.96) (19988.02,6.04) [w=0.00 ls='_' mk=none fl=0x1c pen=0x03 c=#ff0000ff f=#ffffffff]\n",
             [](DisplayListBuilder& l) {
                 // The run starts at the second point, so no start arrow is drawn. The x of 1e300
                 // comes out at 20000 pixels, and the end arrow is a closed four-point polyline at
                 // that point.
                 l.plot(lineStyle('_', 0, 0xFF0000FF, kStyleArrowStart | kStyleArrowEnd), {kNaN, 2, 3, 1e300},
                        {1, 2, 3, 4});
             },
             0},
        {"line fill a>0",
             "polyline n=4 (25.00,100.00) (-25.00,0.00) (0.00,0.00) (0.00,100.00) [w=0.00 ls='_' mk=none fl=0x04 pen=0x00 c=#00ff00ff f=#00ff00ff]\n",
             [](DisplayListBuilder& l) {
             // Words a, b, c describe the line ax + by = c. Every expected vertex on the line
             // satisfies 2x + y = 5: pixel (25,100) is data (2.5,0) and (−25,0) is data (−2.5,10).
             // The fill closes toward x = 0.
             l.styled(kRecordLine, lineStyle('_', 0, 0xFF00FF00, kStyleFill), true, {2, 1, 5});
         }, 0},
        {"line fill b>0",
             "polyline n=4 (0.00,75.00) (100.00,125.00) (100.00,100.00) (0.00,100.00) [w=0.00 ls='_' mk=none fl=0x04 pen=0x00 c=#00ff00ff f=#00ff00ff]\n",
             [](DisplayListBuilder& l) {
             // With x + 2y = 5, pixel (0,75) is data (0,2.5) and (100,125) is data (10,−2.5). The
             // fill closes toward y = 0, pixel 100.
             l.styled(kRecordLine, lineStyle('_', 0, 0xFF00FF00, kStyleFill), true, {1, 2, 5});
         }, 0},
        {"line log nonpositive",
             "",
             [](DisplayListBuilder& l) {
             // The line meets the axes only where x ≤ 0, so on a log x axis nothing is drawn.
             l.styled(kRecordLine, lineStyle('_', 0, 0xFF00FF00), true, {1, 0, -1});
         }, kScaleXLog},
        {"line of two planes along y, then along x",
             "polyline n=2 (0.00,100.00) (100.00,0.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#00ff00ff f=#00ff00ff]\n"
             "polyline n=2 (0.00,80.00) (100.00,80.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#00ff00ff f=#00ff00ff]\n",
             [](DisplayListBuilder& l) {
             // The planes x − y = 0 and z = 3 meet in the line x = y, drawn from data (0,0) to
             // (10,10).
             l.styled(kRecordLine3, lineStyle('_', 0, 0xFF00FF00), true, {1, -1, 0, 0, 0, 0, 1, 3});
             // The planes y = 2 and z = 1 give a horizontal line at pixel y 80.
             l.styled(kRecordLine3, lineStyle('_', 0, 0xFF00FF00), true, {0, 1, 0, 2, 0, 0, 1, 1});
         }, 0},
        {"line of two planes along z: one point; parallel planes: nothing",
             "polyline n=2 (10.00,80.00) (10.00,80.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#00ff00ff f=#00ff00ff]\n",
             [](DisplayListBuilder& l) {
             // The planes x = 1 and y = 2 meet in a line along z, which projects to the single
             // pixel (10,80).
             l.styled(kRecordLine3, lineStyle('_', 0, 0xFF00FF00), true, {1, 0, 0, 1, 0, 1, 0, 2});
             // The normals (1,1,0) and (2,2,0) are parallel, so the planes do not meet in a line
             // and nothing is drawn.
             l.styled(kRecordLine3, lineStyle('_', 0, 0xFF00FF00), true, {1, 1, 0, 1, 2, 2, 0, 5});
         }, 0},
        {"bars far",
             "polyline n=5 (10.00,100.00) (30.00,100.00) (30.00,-100.00) (10.00,-100.00) (10.00,100.00) [w=0.00 ls='_' mk=none fl=0x04 pen=0x00 c=#00ff00ff f=#00ff00ff]\n"
             "polyline n=5 (40.00,100.00) (60.00,100.00) (60.00,50.00) (40.00,50.00) (40.00,100.00) [w=0.00 ls='_' mk=none fl=0x04 pen=0x00 c=#00ff00ff f=#00ff00ff]\n",
             [](DisplayListBuilder& l) {
             // The expected bars are centred at x = 2 and x = 5 and are two units wide. The height
             // 5 ends at pixel 50, and the height 1e6 stops at pixel −100.
             l.styled(kRecordBar, lineStyle('_', 0, 0xFF00FF00, kStyleFill), true, {0, 2, 2, 2, 5, 1e6, 5});
         }, 0},
        {"locus zero branch",
             "polyline n=2 (10.00,90.00) (20.00,80.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#00ff00ff f=#00ff00ff]\n"
             "polyline n=1 (50.00,50.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#00ff00ff f=#00ff00ff]\n",
             [](DisplayListBuilder& l) {
             // The expected output is a two-point polyline from data (1,1) to (2,2), then a
             // one-point polyline at (5,5).
             l.styled(kRecordRootLocus, lineStyle('_', 0, 0xFF00FF00), true, {2, 1, 2, 1, 2, 0, 1, 5, 5, -1, 7});
         }, 0},
        {"circles",
             "ellipse (50.00,50.00) rx=20.00 ry=20.00 [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#00ff00ff f=#00ff00ff]\n"
             "ellipse (50.00,50.00) rx=20.00 ry=10.00 [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#00ff00ff f=#00ff00ff]\n",
             [](DisplayListBuilder& l) {
             // Centre (5,5) and radius 2 give a circle at pixel (50,50) with a radius of 20
             // pixels.
             l.styled(kRecordCircle, lineStyle('_', 0, 0xFF00FF00), true, {1, 5, 5, 2});
             // The ellipse takes radii 2 and 1, giving rx = 20 and ry = 10 pixels.
             l.styled(kRecordEllipse, lineStyle('_', 0, 0xFF00FF00), true, {1, 5, 5, 2, 1});
         }, 0},
        {"circles log",
             "",
             [](DisplayListBuilder& l) {
             // With a log y axis the circle is dropped entirely.
             l.styled(kRecordCircle, lineStyle('_', 0, 0xFF00FF00), true, {1, 5, 5, 2});
         }, kScaleYLog},
        {"polar stems",
             "polyline n=2 (0.00,100.00) (20.00,60.00) [w=0.00 ls='_' mk=none fl=0x20 pen=0x00 c=#00ff00ff f=#00ff00ff]\n"
             "polyline n=2 (0.00,100.00) (30.00,90.00) [w=0.00 ls='_' mk=none fl=0x20 pen=0x00 c=#00ff00ff f=#00ff00ff]\n"
             "polyline n=2 (20.00,60.00) (30.00,90.00) [w=0.00 ls=none mk=none fl=0x20 pen=0x00 c=#00ff00ff f=#00ff00ff]\n",
             [](DisplayListBuilder& l) {
             // In polar mode each stem starts at the origin pixel (0,100) rather than dropping to
             // the x axis.
             l.plot(lineStyle('_', 0, 0xFF00FF00, kStyleStems), {2, 3}, {4, 1});
         }, 0x8000'0000},
        {"one point",
             "polyline n=2 (16.00,60.00) (24.00,60.00) [w=0.00 ls='_' mk='+' fl=0x14 pen=0x03 c=#00ff00ff f=#ffffffff]\n"
             "polyline n=2 (20.00,56.00) (20.00,64.00) [w=0.00 ls='_' mk='+' fl=0x14 pen=0x03 c=#00ff00ff f=#ffffffff]\n",
             [](DisplayListBuilder& l) {
             // A single point draws only the '+' marker: two 8-pixel strokes crossing at (20,60),
             // with no line and no arrow.
             l.plot(lineStyle('_', '+', 0xFF00FF00, kStyleArrowEnd), {2}, {4});
         }, 0},
        {"text",
             "drawText (10.00,80.00) align=left,middle colour=#000000ff \"hi\"\n"
             "setFont \"Mono\" size=0.00 style=0x00 colour=#ff0000ff\n"
             "drawText (10.00,80.00) align=left,middle colour=#ff0000ff \"red\"\n"
             "setFont none size=0.00 style=0x40 colour=none\n",
             [](DisplayListBuilder& l) {
             // The text sits at data (1,2), which is pixel (10,80), and uses the default black.
             l.record(kRecordText2D, std::vector<double>{1, 2, 0, kAlignLeft} + test::textWordsOf("hi"));
             // The words are flags, size and colour, then a zero-terminated font name. Text inside
             // the font block takes the block's colour.
             l.record(kRecordFontBegin, std::vector<double>{0, 0, 0xFF0000FF} + test::bytesAsWords({'M', 'o', 'n', 'o', 0}));
             l.record(kRecordText2D, std::vector<double>{1, 2, 0, kAlignLeft} + test::textWordsOf("red"));
             // Ending the block emits the setFont reset seen last in the expected output.
             l.record(kRecordFontEnd, {});
         }, 0},
        {"tabs",
             "setFont none size=0.00 style=0x40 colour=none\n"
             "measureText \"abc\" -> 21.00 14.00 -3.00 4.00\n"
             "measureText \"de\" -> 14.00 14.00 -3.00 4.00\n",
             [](DisplayListBuilder& l) {
             // The tab splits the string into two runs, "abc" and "de", each of which is measured.
             l.record(kRecordTabs, std::vector<double>{3, 0, 0, 0} + test::textWordsOf("abc\t\bde"));
         }, 0},
    };
    for (const auto& c : cases) {
        AxesState axes = test::framedAxes();
        if (c.scaleFlags == 0x8000'0000) {
            axes.polarPlot = 1;
        } else {
            axes.scaleFlags = c.scaleFlags;
            // Log axes replace the framed scale and offset. The y scale is negative because pixel
            // y grows downward.
            if (c.scaleFlags & kScaleXLog) axes.xScale = 10, axes.xOffset = 50;
            if (c.scaleFlags & kScaleYLog) axes.yScale = -10, axes.yOffset = 50;
        }
        DisplayListBuilder list;
        list.subplot(0);
        c.build(list);
        EXPECT_EQ(joined(recordLines(list, axes)), c.expected) << c.name;
        if (std::string(c.name) == "tabs") {
            // w(abc), then w(abc) + w(de) + 30 font units (1.4 pixels: "M" is 14 high); no third field.
            EXPECT_EQ(list.words[10], 21);
            // 21 + 14 + 42 = 77 pixels.
            EXPECT_EQ(list.words[11], 21 + 14 + 30 * 1.4);
            EXPECT_EQ(list.words[12], 0);
        }
    }
}

}  // namespace
}  // namespace kvx
