/*
 * Tests the plot-style helpers: unpacking a style record of doubles into a PlotStyle, drawing
 * styled polylines and their markers, arrow heads, font fallback and rectangle outlines. Records
 * come from styledRecord, which fills every unread byte with junk, so a passing test shows that
 * only the chosen bytes are read. Drawing tests run a scene through traceOf or
 * expectTraceWithEachOpDropped and compare the driver's text lines. The replacements map gives the
 * lines expected when one operation is dropped; for example, a diamond polyline stands in for an
 * ellipse.
 */
#include "graphics/render/plot_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/trace_support.h"

namespace kvx {
namespace {

using test::expectTraceWithEachOpDropped;
using test::traceOf;

// Colours keep red in the lowest byte and alpha in the highest, while the trace prints #rrggbbaa;
// so kBlue, 0xFFFF0000, appears as #0000ffff and kGreen as #008000ff.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF008000u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kYellow = 0xFF00FFFFu;

// memcpy moves the raw bits into a double without a value conversion, so any byte pattern,
// including a NaN or a denormal, survives into the record.
double wordFromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A record with a full packed style in words 4 to 11 (header words 0 to 3).
std::vector<double> styledRecord(double width, char line, uint8_t flags, uint32_t colour, uint32_t fill, double size,
                                 char marker, uint32_t edge, uint32_t face) {
    // The bytes and halves that are not read hold junk.
    const uint64_t junk = 0xA5A5A5A5A5A50000ull;
    const uint64_t junkHigh = 0x7FF1234500000000ull;  // a NaN pattern above the colour
    // Word layout: 4 line width, 5 line style in the low byte and flags in the next, 6 and 7 line
    // and fill colour in the low 32 bits, 8 size, 9 marker in the low byte, 10 and 11 marker edge
    // and face colours.
    return {1, 7, 0, 8,
            width,
            wordFromBits(junk | uint64_t(flags) << 8 | uint8_t(line)),
            wordFromBits(junkHigh | colour),
            wordFromBits(junkHigh | fill),
            size,
            wordFromBits(junk | uint8_t(marker)),
            wordFromBits(junkHigh | edge),
            wordFromBits(junkHigh | face)};
}

TEST(UnpackPlotStyle, ReadsBytesAndColoursByBitPattern) {
    // Width and size are stored as plain numbers and come back as integers: 1.5e6 gives 1500000.
    const auto rec = styledRecord(1.5e6, '-', kStyleThick | kStyleFill, kRed, kGreen, 4e6, '^', kBlue, kYellow);
    // The style words are tiny denormals or NaNs as numbers: only their bit
    // patterns carry the bytes.
    const PlotStyle s = unpackPlotStyle(nullptr, rec.data(), 0, false);
    EXPECT_EQ(s.lineWidth, 1500000);
    EXPECT_EQ(s.lineStyle, '-');
    EXPECT_EQ(s.flags, kStyleThick | kStyleFill);
    EXPECT_EQ(s.colour, kRed);
    EXPECT_EQ(s.fillColour, kGreen);
    EXPECT_EQ(s.size, 4000000);
    EXPECT_EQ(s.marker, '^');
    EXPECT_EQ(s.markerEdgeColour, kBlue);
    EXPECT_EQ(s.markerFaceColour, kYellow);
    // The record carries no pen flags, so without a base they stay zero.
    EXPECT_EQ(s.penFlags, 0);
}

TEST(UnpackPlotStyle, RecordIndexPointsAtTheRecord) {
    auto rec = styledRecord(0, ':', 0, kRed, kGreen, 0, 'o', kBlue, kYellow);
    std::vector<double> list(9, 0.0);
    list.insert(list.end(), rec.begin(), rec.end());
    // Index 9 makes the record start at list[9], so every word offset counts from there and the
    // nine leading zeros are never read.
    const PlotStyle s = unpackPlotStyle(nullptr, list.data(), 9, false);
    EXPECT_EQ(s.lineStyle, ':');
    EXPECT_EQ(s.marker, 'o');
    EXPECT_EQ(s.colour, kRed);
}

TEST(UnpackPlotStyle, AutomaticColourKeepsTheStartColours) {
    const auto rec = styledRecord(0, '_', kStyleAutoColour, kRed, kGreen, 0, 'o', kBlue, kYellow);
    // With automatic colour and no base, the record's four colours are ignored: black for line,
    // fill and marker edge, and white for the face.
    const PlotStyle none = unpackPlotStyle(nullptr, rec.data(), 0, false);
    EXPECT_EQ(none.colour, kColourBlack);
    EXPECT_EQ(none.fillColour, kColourBlack);
    EXPECT_EQ(none.markerEdgeColour, kColourBlack);
    EXPECT_EQ(none.markerFaceColour, kColourWhite);

    // Field order is width, size, line style, marker, flags, pen flags, colour, fill, marker edge,
    // marker face.
    const PlotStyle base{0, 0, '_', 0, kStyleAutoColour, kPenMitredJoins, kGreen, kYellow, kRed, kBlue};
    // Line and fill colours and the pen flags are taken from the base, not from the record.
    const PlotStyle s = unpackPlotStyle(&base, rec.data(), 0, false);
    EXPECT_EQ(s.colour, kGreen);
    EXPECT_EQ(s.fillColour, kYellow);
    EXPECT_EQ(s.penFlags, kPenMitredJoins);
    // A marker of an automatic-colour record: black edge, white face.
    EXPECT_EQ(s.markerEdgeColour, kColourBlack);
    EXPECT_EQ(s.markerFaceColour, kColourWhite);

    // Without a marker the base's marker colours stay.
    const auto plain = styledRecord(0, '_', kStyleAutoColour, kRed, kGreen, 0, 0, kBlue, kYellow);
    // A zero marker byte leaves the base's marker colours untouched instead of forcing black and
    // white.
    const PlotStyle p = unpackPlotStyle(&base, plain.data(), 0, false);
    EXPECT_EQ(p.markerEdgeColour, kRed);
    EXPECT_EQ(p.markerFaceColour, kBlue);
}

TEST(UnpackPlotStyle, LineFormLeavesTheMarkerFieldsOfTheStart) {
    auto rec = styledRecord(2e6, '!', 0, kRed, kGreen, 9e6, 'x', kBlue, kYellow);
    // With only eight words, any read of size, marker or marker colours would run past the vector,
    // so the line form must take them from the base.
    rec.resize(8);  // words 0 to 7 only
    const PlotStyle base{0, 3000000, '_', '+', kStyleAutoColour, 0, 0, 0, kYellow, kGreen};
    const PlotStyle s = unpackPlotStyle(&base, rec.data(), 0, true);
    EXPECT_EQ(s.lineStyle, '!');
    EXPECT_EQ(s.colour, kRed);
    EXPECT_EQ(s.size, 3000000);
    EXPECT_EQ(s.marker, '+');
    EXPECT_EQ(s.markerEdgeColour, kYellow);
    EXPECT_EQ(s.markerFaceColour, kGreen);
}

TEST(UnpackPlotStyle, WidthsOutsideTheIntegerRangeSaturate) {
    struct Case {
        double stored;
        int32_t width;
    } cases[] = {{2.9e6, 2900000}, {-7.5, -7}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        const auto rec = styledRecord(c.stored, '_', 0, kRed, kGreen, c.stored, 0, kBlue, kYellow);
        const PlotStyle s = unpackPlotStyle(nullptr, rec.data(), 0, false);
        EXPECT_EQ(s.lineWidth, c.width) << c.stored;
        EXPECT_EQ(s.size, c.width) << c.stored;
    }
}

// --- markers ---------------------------------------------------------------

PlotStyle markerStyle(char marker) {
    // Line colours red and green, marker colours blue and yellow, so the trace shows which pair a
    // call used.
    return PlotStyle{0, 0, '_', marker, 0, 0, kRed, kGreen, kBlue, kYellow};
}

// Marker calls carry this style: zero width and solid line, with the marker's edge and face as c
// and f; '%' is replaced by the marker character.
const std::string kMarkerStyleText = "[w=0.00 ls='_' mk='%' fl=0x04 pen=0x03 c=#0000ffff f=#ffff00ff]";

std::string withMarker(std::string line, char marker) {
    std::string style = kMarkerStyleText;
    style.replace(style.find('%'), 1, std::string(1, marker));
    return line + " " + style;
}

// Worked example for '^' at (100, 50): the apex is at 50 - h = 46 and the base at 50 + t = 52.67,
// spanning x from 96 to 104.
struct MarkerCase {
    char marker;
    std::vector<std::string> calls;  // without the style text
};

// Markers at (100, 50), default size 8: h = 4, t = 8/3.
const MarkerCase kMarkerTable[] = {
    {'o', {"ellipse (100.00,50.00) rx=4.00 ry=4.00"}},
    {'+', {"polyline n=2 (96.00,50.00) (104.00,50.00)", "polyline n=2 (100.00,46.00) (100.00,54.00)"}},
    {'x', {"polyline n=2 (96.00,46.00) (104.00,54.00)", "polyline n=2 (96.00,54.00) (104.00,46.00)"}},
    {'*',
     {"polyline n=2 (97.33,54.00) (102.67,46.00)", "polyline n=2 (102.67,54.00) (97.33,46.00)",
      "polyline n=2 (96.00,50.00) (104.00,50.00)"}},
    {'[', {"polyline n=5 (96.00,46.00) (96.00,54.00) (104.00,54.00) (104.00,46.00) (96.00,46.00)"}},
    {'d', {"polyline n=5 (104.00,50.00) (100.00,54.00) (96.00,50.00) (100.00,46.00) (104.00,50.00)"}},
    {'^', {"polyline n=4 (100.00,46.00) (96.00,52.67) (104.00,52.67) (100.00,46.00)"}},
    {'v', {"polyline n=4 (100.00,54.00) (96.00,47.33) (104.00,47.33) (100.00,54.00)"}},
    {'<', {"polyline n=4 (96.00,50.00) (102.67,46.00) (102.67,54.00) (96.00,50.00)"}},
    {'>', {"polyline n=4 (104.00,50.00) (97.33,46.00) (97.33,54.00) (104.00,50.00)"}},
    {'s', {}},
};

std::vector<std::string> styled(const std::vector<std::string>& calls, char marker) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(withMarker(c, marker));
    return out;
}

// The 'o' fallback reuses kMarkerTable[5], the 'd' diamond, with its style text rewritten for 'o'.
TEST(StyledPolyline, OnePointDrawsItsMarkerOnly) {
    for (const auto& c : kMarkerTable) {
        const double x = 100, y = 50;
        const auto scene = [&](DrawingDriver& d) { drawStyledPolyline(&x, &y, 1, markerStyle(c.marker), d); };
        std::map<uint32_t, std::vector<std::string>> replacements;
        if (c.marker == 'o') {
            // Without an ellipse operation a circle is a diamond.
            replacements[kOpEllipse] = styled(kMarkerTable[5].calls, 'o');
        }
        expectTraceWithEachOpDropped(scene, styled(c.calls, c.marker), replacements);
    }
}

// With y pointing up, '^' must produce the lines of the screen 'v' and the reverse, so each
// triangle still points the intended way on screen.
TEST(StyledPolyline, YUpwardSwapsUpAndDownTriangles) {
    DriverConstants up = kScreenDriverConstants;
    up.yUpward = 1;
    const double x = 100, y = 50;
    for (char m : {'^', 'v'}) {
        const char other = m == '^' ? 'v' : '^';
        const MarkerCase& drawnAs = other == '^' ? kMarkerTable[6] : kMarkerTable[7];
        expectTraceWithEachOpDropped([&](DrawingDriver& d) { drawStyledPolyline(&x, &y, 1, markerStyle(m), d); },
                                     styled(drawnAs.calls, m), {}, up);
    }
}

// Both colours print as blue, the edge colour, so the dot's face takes the edge colour too; the
// fallback diamond has the same 0.80 radius.
TEST(StyledPolyline, DotIsASmallCircleInTheEdgeColour) {
    const double x = 10, y = 20;
    const std::string style = "[w=0.00 ls='_' mk='.' fl=0x04 pen=0x03 c=#0000ffff f=#0000ffff]";
    const auto scene = [&](DrawingDriver& d) { drawStyledPolyline(&x, &y, 1, markerStyle('.'), d); };
    expectTraceWithEachOpDropped(
        scene, {"ellipse (10.00,20.00) rx=0.80 ry=0.80 " + style},
        {{kOpEllipse, {"polyline n=5 (10.80,20.00) (10.00,20.80) (9.20,20.00) (10.00,19.20) (10.80,20.00) " + style}}});
}

// Line first, in the line colours, then a '+' at each point; for (10, 5) with h = 1 the strokes
// are (9,5)-(11,5) and (10,4)-(10,6).
TEST(StyledPolyline, LineThenMarkersAtEveryPoint) {
    const double x[3] = {0, 10, 20};
    const double y[3] = {0, 5, 0};
    PlotStyle s = markerStyle('+');
    s.size = 2000000;  // 2 px: h = 1
    s.penFlags = kPenMitredJoins;
    const std::string line =
        "polyline n=3 (0.00,0.00) (10.00,5.00) (20.00,0.00) [w=0.00 ls='_' mk='+' fl=0x00 pen=0x01 c=#ff0000ff "
        "f=#008000ff]";
    std::vector<std::string> expected = {line};
    for (int i = 0; i < 3; ++i) {
        for (const auto& c : styled({"polyline n=2 (" + std::to_string(int(x[i]) - 1) + ".00," +
                                         std::to_string(int(y[i])) + ".00) (" + std::to_string(int(x[i]) + 1) +
                                         ".00," + std::to_string(int(y[i])) + ".00)",
                                     "polyline n=2 (" + std::to_string(int(x[i])) + ".00," +
                                         std::to_string(int(y[i]) - 1) + ".00) (" + std::to_string(int(x[i])) +
                                         ".00," + std::to_string(int(y[i]) + 1) + ".00)"},
                                    '+')) {
            expected.push_back(c);
        }
    }
    const auto scene = [&](DrawingDriver& d) { drawStyledPolyline(x, y, 3, s, d); };
    expectTraceWithEachOpDropped(scene, expected);

    // A surface that draws no markers gets the line only.
    DriverConstants bare = kScreenDriverConstants;
    // noMarkers suppresses every marker call while the line is still drawn.
    bare.noMarkers = 1;
    EXPECT_EQ(traceOf(scene, kAllDriverOps, bare), std::vector<std::string>{line});
}

// An automatic-colour record's marker prints c=#000000ff and f=#ffffffff, whatever edge and face
// colours the record held.
TEST(StyledPolyline, AutomaticColourRecordGetsBlackEdgesAndWhiteFaces) {
    const auto rec = styledRecord(0, '_', kStyleAutoColour, kRed, kGreen, 0, 'o', kBlue, kYellow);
    const PlotStyle s = unpackPlotStyle(nullptr, rec.data(), 0, false);
    const double x = 5, y = 6;
    const std::string style = " [w=0.00 ls='_' mk='o' fl=0x05 pen=0x03 c=#000000ff f=#ffffffff]";
    expectTraceWithEachOpDropped(
        [&](DrawingDriver& d) { drawStyledPolyline(&x, &y, 1, s, d); }, {"ellipse (5.00,6.00) rx=4.00 ry=4.00" + style},
        {{kOpEllipse, {"polyline n=5 (9.00,6.00) (5.00,10.00) (1.00,6.00) (5.00,2.00) (9.00,6.00)" + style}}});
}

// Without the polyline operation even the ellipse marker is skipped, and a zero point count draws
// nothing at all.
TEST(StyledPolyline, NothingWithoutPolylineOrPoints) {
    const double x = 1, y = 1;
    EXPECT_TRUE(traceOf([&](DrawingDriver& d) { drawStyledPolyline(&x, &y, 1, markerStyle('o'), d); },
                        kAllDriverOps & ~kOpPolyline)
                    .empty());
    EXPECT_TRUE(traceOf([&](DrawingDriver& d) { drawStyledPolyline(&x, &y, 0, markerStyle('o'), d); }).empty());
}

// --- arrow heads -------------------------------------------------------------

TEST(ArrowHead, ThreeFourFiveDirection) {
    // Tip (30, 40) seen from (0, 0): length 50, s = 6, u = 0.12.
    PlotStyle s{0, 0, ':', 'o', kStyleFill, 0, kRed, kGreen, kBlue, kYellow};
    // Direction (0.6, 0.8), s = 6: the base points lie 2s = 12 back from the tip and s = 6 to each
    // side, (30,40) - 12(0.6,0.8) ± 6(0.8,-0.6) = (27.6,26.8) and (18,34); filled, the outline
    // closes back on its first point.
    const auto filled = [&](DrawingDriver& d) { drawArrowHead(s, 30, 40, 0, 0, d); };
    expectTraceWithEachOpDropped(
        filled, {"polyline n=4 (18.00,34.00) (30.00,40.00) (27.60,26.80) (18.00,34.00) [w=0.00 ls='_' mk=none "
                 "fl=0x04 pen=0x03 c=#0000ffff f=#ffff00ff]"});

    // With kStyleNoMarkerFace the head stays open, three points with no closing one.
    s.flags = kStyleNoMarkerFace | kStyleFill;
    // With size 12 px the offsets double to 24 back and 12 aside, giving (25.2,13.6) and (6,28).
    s.size = 12000000;  // 12 px: twice as far from the tip
    const auto open = [&](DrawingDriver& d) { drawArrowHead(s, 30, 40, 0, 0, d); };
    expectTraceWithEachOpDropped(open, {"polyline n=3 (6.00,28.00) (30.00,40.00) (25.20,13.60) [w=0.00 ls='_' "
                                        "mk=none fl=0x80 pen=0x03 c=#0000ffff f=#008000ff]"});
}

// A start equal to the tip gives zero length; a NaN or infinite start gives no usable direction;
// none of them traces a call.
TEST(ArrowHead, ZeroLengthOrUndefinedDirectionDrawsNothing) {
    const PlotStyle s = markerStyle(0);
    const double nan = std::nan("");
    const std::pair<double, double> froms[] = {{7.0, 8.0}, {nan, 8.0}, {7.0, -HUGE_VAL}};
    for (const auto& from : froms) {
        EXPECT_TRUE(traceOf([&](DrawingDriver& d) { drawArrowHead(s, 7, 8, from.first, from.second, d); }).empty());
    }
}

// --- fonts -------------------------------------------------------------------

FontSpec font(const char* name, double size, uint32_t colour, uint8_t style) {
    // f is zeroed first and strncpy copies at most size - 1 bytes, so the name keeps a terminating
    // zero.
    FontSpec f{};
    std::strncpy(f.name, name, sizeof f.name - 1);
    f.size = size;
    f.colour = colour;
    f.style = style;
    return f;
}

// Name, size and colour fall back separately: an empty name, a zero size or kFontNoColour takes
// the fallback's value, while the style bits are always the font's own.
TEST(FontWithFallback, EachPropertyFallsBackOnItsOwn) {
    struct Case {
        FontSpec font, fallback;
        std::string line;
    } cases[] = {
        {font("Times", 10, kRed, kFontBold), font("Arial", 14, kBlue, 0),
         "setFont \"Times\" size=10.00 style=0x01 colour=#ff0000ff"},
        {font("", 0, kRed, kFontNoColour | kFontItalic), font("Arial", 14, kBlue, 0),
         "setFont \"Arial\" size=14.00 style=0x42 colour=#0000ffff"},
        {font("", 9, kRed, kFontNoColour), font("", 14, kBlue, kFontNoColour),
         "setFont none size=9.00 style=0x40 colour=none"},
        {font("", 0, kRed, 0), font("", 0, kBlue, kFontNoColour), "setFont none size=0.00 style=0x00 colour=#ff0000ff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(traceOf([&](DrawingDriver& d) { setFontWithFallback(d, c.font, c.fallback); }),
                  std::vector<std::string>{c.line});
        // Without the setFont operation nothing at all is traced.
        EXPECT_TRUE(traceOf([&](DrawingDriver& d) { setFontWithFallback(d, c.font, c.fallback); },
                            kAllDriverOps & ~kOpSetFont)
                        .empty());
    }
}

TEST(FontWithFallback, UnterminatedNameIsReadWithinItsBytes) {
    FontSpec f = font("", 12, kRed, 0);
    // The expected line holds exactly 32 'A's, the whole name array, so reading stops at the
    // array's end rather than at a zero byte.
    std::memset(f.name, 'A', sizeof f.name);  // no terminating zero
    const auto lines = traceOf([&](DrawingDriver& d) { setFontWithFallback(d, f, f); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "setFont \"" + std::string(32, 'A') + "\" size=12.00 style=0x00 colour=#ff0000ff");
}

// --- rectangle outline -------------------------------------------------------

TEST(RectangleOutline, ClosedAndClippedToItself) {
    // Outline colour green and fill yellow appear as c and f in the traced polyline.
    const PlotStyle bg{0, 0, 0, 0, kStyleFill, kPenMitredJoins, kGreen, kYellow, kColourBlack, kYellow};
    const auto scene = [&](DrawingDriver& d) { drawRectangleOutline(10, 390, 20, 280, &d, bg); };
    // The clip rectangle is the outline's own, opened at depth 1 and closed back to 0 around the
    // five-point closed polyline.
    expectTraceWithEachOpDropped(
        scene, {"clipBegin l=10.00 r=390.00 t=20.00 b=280.00 depth=1",
                "polyline n=5 (10.00,20.00) (390.00,20.00) (390.00,280.00) (10.00,280.00) (10.00,20.00) [w=0.00 "
                "ls=none mk=none fl=0x04 pen=0x01 c=#008000ff f=#ffff00ff]",
                "clipEnd depth=0"});
    // With only the clip operation available, not even the clip pair is traced.
    EXPECT_TRUE(traceOf([&](DrawingDriver& d) { drawRectangleOutline(0, 1, 0, 1, &d, bg); }, kOpClip).empty());
    // A null driver pointer is accepted and simply draws nothing.
    drawRectangleOutline(0, 1, 0, 1, nullptr, bg);  // no driver: nothing
}

}  // namespace
}  // namespace kvx
