/*
 * Tests TraceDriver, a drawing driver that writes each call it receives as one text line, read
 * back through lines() or text(). Its text measurement uses fixed per-byte metrics unless
 * TraceOptions supplies a metrics table, and its capability mask decides which operations it
 * claims to support. The file also covers the DriverConstants presets and two helpers from the
 * record-word header.
 */
#include "graphics/render/trace_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/figures/record_words.h"

namespace kvx {
namespace {

// With s = size / 12, width is 7s per byte, line height 14s, bottom -3s and centre offset 4s. For
// example, "ab" at size 24 gives s = 2, so width 2 * 7 * 2 = 28.
TEST(TraceDriver, FixedMetricsScaleWithTheFontSize) {
    struct Case {
        const char* name;
        double size;
        const char* text;
        int32_t length;
        TextMetrics expected;
    } cases[] = {
        {nullptr, 0, "abc", 3, {21, 14, -3, 4}},           // figure font: 12 points
        {"Arial", 24, "ab", 2, {28, 28, -6, 8}},           // s = 2
        {"", -5, "x y ", 4, {28, 14, -3, 4}},              // size <= 0 is 12; trailing space counts
        {"Arial", 6, "\xc3\xa9", 2, {7, 7, -1.5, 2}},      // 7s per byte
        {"Arial", 24, "abc", 0, {0, 0, 0, 0}},             // length 0: zeros
    };
    for (const auto& c : cases) {
        TraceDriver d;
        d.setFont(c.name, c.size, 0, std::nullopt);
        // Each output starts at -1, so every expected value, including the zeros for length 0,
        // must actually be written by measureText.
        TextMetrics m{-1, -1, -1, -1};
        d.measureText(c.text, c.length, &m.width, &m.lineHeight, &m.bottom, &m.centreOffset);
        EXPECT_DOUBLE_EQ(m.width, c.expected.width) << c.text;
        EXPECT_DOUBLE_EQ(m.lineHeight, c.expected.lineHeight) << c.text;
        EXPECT_DOUBLE_EQ(m.bottom, c.expected.bottom) << c.text;
        EXPECT_DOUBLE_EQ(m.centreOffset, c.expected.centreOffset) << c.text;
        d.measureText(c.text, c.length, nullptr, nullptr, nullptr, nullptr);  // outputs are optional
    }
}

// A table entry replaces the fixed metrics only when the font name, size, style and exact text all
// match.
TEST(TraceDriver, MetricsTableReplaysAnotherDriversLayout) {
    TraceOptions options;
    options.metrics.push_back({"Arial", 10, 1, "Hello", {31.5, 11.5, -2.25, 3.5}});
    TraceDriver d(options);
    double w = 0, h = 0;
    // 1 | 0x40 masked with 7 is 1, so this still matches the entry's style.
    d.setFont("Arial", 10, 1 | 0x40, std::nullopt);  // style is taken & 7
    d.measureText("Hello", 5, &w, &h, nullptr, nullptr);
    EXPECT_EQ(w, 31.5);
    EXPECT_EQ(h, 11.5);
    d.measureText("Hell", 4, &w, nullptr, nullptr, nullptr);  // another text: fixed metrics
    EXPECT_NEAR(w, 4 * 7 * 10 / 12.0, 1e-12);
    d.setFont("Arial", 10, 0, std::nullopt);  // another style
    d.measureText("Hello", 5, &w, nullptr, nullptr, nullptr);
    EXPECT_NEAR(w, 5 * 7 * 10 / 12.0, 1e-12);
    // Style 0 misses the table and falls back to fixed metrics at s = 10/12: 35s = 29.17, 14s =
    // 11.67, -3s = -2.50, 4s = 3.33.
    EXPECT_EQ(d.lines().back(), "measureText \"Hello\" -> 29.17 11.67 -2.50 3.33");
}

// Colours print lowest byte first, so 0xFF0000FF becomes #ff0000ff. When both left and right are
// set, left wins; when both top and bottom are set, bottom wins. Quotes and line feeds in the text
// are logged as \x escapes.
TEST(TraceDriver, TextColourIsArgumentThenSetColourThenBlack) {
    TraceDriver d;
    d.drawText(1, 2, "a", 1, 0, std::nullopt);
    d.setFont(nullptr, 0, 0, 0xFF0000FFu);
    d.drawText(1, 2, "b", 1, kAlignLeft | kAlignRight | kAlignTop | kAlignBottom, std::nullopt);
    d.drawText(1, 2, "c", 1, kAlignRight | kAlignTop, 0x80FF0000u);
    d.setFont("Arial", 12, 0, std::nullopt);  // no colour: unset again
    d.drawText(-0.001, 2.005, "\"d\"\n", 4, 0, std::nullopt);
    EXPECT_EQ(d.text(),
              "drawText (1.00,2.00) align=centre,middle colour=#000000ff \"a\"\n"
              "setFont none size=0.00 style=0x00 colour=#ff0000ff\n"
              "drawText (1.00,2.00) align=left,bottom colour=#ff0000ff \"b\"\n"
              "drawText (1.00,2.00) align=right,top colour=#0000ff80 \"c\"\n"
              "setFont \"Arial\" size=12.00 style=0x00 colour=none\n"
              "drawText (0.00,2.00) align=centre,middle colour=#000000ff \"\\x22d\\x22\\x0a\"\n");
}

// The driver keeps a nesting depth. A clipEnd at depth 0 is logged as unmatched without going
// negative, so the next clipBegin starts again at depth 1.
TEST(TraceDriver, ClipsNestAndAnUnmatchedEndIsHarmless) {
    TraceDriver d;
    d.clipBegin(0, 100, 0, 50);
    d.clipBegin(10, 20, 10, 20);
    d.clipEnd();
    d.clipEnd();
    d.clipEnd();
    d.clipBegin(1, 2, 3, 4);
    EXPECT_EQ(d.text(),
              "clipBegin l=0.00 r=100.00 t=0.00 b=50.00 depth=1\n"
              "clipBegin l=10.00 r=20.00 t=10.00 b=20.00 depth=2\n"
              "clipEnd depth=1\n"
              "clipEnd depth=0\n"
              "clipEnd unmatched\n"
              "clipBegin l=1.00 r=2.00 t=3.00 b=4.00 depth=1\n");
}

// Only the red plane is used unless both green and blue are given; then the log carries an rgb
// checksum.
TEST(TraceDriver, ImagesAreGreyUnlessBothColourPlanesAreGiven) {
    const uint8_t r[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t g[6] = {9, 9, 9, 9, 9, 9};
    const uint8_t b[6] = {0, 0, 0, 0, 0, 0};
    TraceDriver d;
    d.drawImage(5, 6, 3, 2, 2, 2, r, nullptr, nullptr);
    d.drawImage(5, 6, 3, 2, 2, 2, r, g, nullptr);
    d.drawImage(5, 6, 3, 2, 1, 1, r, g, b);
    d.drawImage(5, 6, 3, 2, 1, 1, r, b, g);
    const auto& l = d.lines();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].substr(0, 36), "drawImage (5.00,6.00) 3x2 rep=2x2 gr");
    EXPECT_EQ(l[0], l[1]);  // green without blue: grey
    EXPECT_NE(l[2].find(" rgb sum="), std::string::npos);
    EXPECT_NE(l[2], l[3]);  // the checksum sees the planes' order
}

TEST(TraceDriver, DroppedOperationsAreLoggedWhenCalledAnyway) {
    TraceOptions options;
    // Ellipse and clip are removed from the mask. Calling them anyway logs an UNSUPPORTED line and
    // draws nothing.
    options.capabilities = kAllDriverOps & ~(kOpEllipse | kOpClip);
    TraceDriver d(options);
    EXPECT_FALSE(d.has(kOpEllipse));
    EXPECT_TRUE(d.has(kOpPolyline | kOpDrawText));
    d.ellipse(0, 0, 1, 1, PlotStyle{});
    d.clipEnd();
    double x = 0, y = 0;
    // With this driver the pixel scale comes back as 1 on both axes, and the query is itself
    // logged.
    driverPixelScale(d, &x, &y);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(d.text(), "UNSUPPORTED ellipse\nUNSUPPORTED clipEnd\ngetPixelScale -> 1.00 1.00\n");
}

TEST(DriverConstants, SurfacesOwnTheirConstants) {
    EXPECT_EQ(kScreenDriverConstants.layoutStepX, 8.0);
    EXPECT_EQ(kPrintDriverConstants.layoutStepY, 24.0);
    struct Case {
        double zeroHeight, step;
    } cases[] = {{15.0, 7.0}, {16.9, 8.0}, {1.0, 0.0}, {-3.0, -1.0}, {HUGE_VAL, 0.0}};
    for (const auto& c : cases) {
        const DriverConstants v = vectorCopyDriverConstants(c.zeroHeight);
        EXPECT_EQ(v.layoutStepX, c.step) << c.zeroHeight;
        EXPECT_EQ(v.layoutStepY, c.step) << c.zeroHeight;
        EXPECT_EQ(v.unitScaleX, 1.0);
        EXPECT_EQ(v.pickTolerance, 20.0);
    }
    TraceDriver d;
    d.setConstants(vectorCopyDriverConstants(14));
    EXPECT_EQ(d.constants().layoutStepX, 7.0);
}

TEST(RecordWords, OneLinePredicateAndNumericColours) {
    for (int c = 0; c < 256; ++c) {
        // Of all 256 char values, only 0x20 through 0x7F count as having a line.
        EXPECT_EQ(hasLine(static_cast<char>(c)), c >= 0x20 && c <= 0x7F) << c;
    }
    struct Case {
        double value;
        uint32_t colour;
    } cases[] = {{4278190335.0, 0xFF0000FFu}, {4278190335.9, 0xFF0000FFu}, {-1.0, 0xFFFFFFFFu},
                 {4294967296.0 + 5, 5u},       {std::nan(""), 0u},          {1e300, 0u}};
    // A fraction is dropped, so 4278190335.9 gives the same colour as 4278190335. -1 gives all
    // ones and 2^32 + 5 gives 5, while NaN and 1e300 give 0.
    for (const auto& c : cases) EXPECT_EQ(numericColour(c.value), c.colour) << c.value;
}

}  // namespace
}  // namespace kvx
