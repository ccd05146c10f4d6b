#include "graphics/render/labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphics/render/trace_driver.h"

namespace kvx {
namespace {

TEST(TabStops, ColumnsStopsAndRepeatedSpacing) {
    const double two[2] = {50, 120};
    const double one[1] = {30};
    struct Case {
        int32_t n, index;
        double start, end;
        int32_t m;
        const double* stops;
        double expected;
    } cases[] = {
        {3, 0, 10, 210, 0, nullptr, 10},     // index 0 is the start
        {3, 1, 10, 210, 0, nullptr, 90},     // 200 px < 3 x 80: 80 px apart
        {3, 2, 10, 210, 0, nullptr, 170},
        {3, 1, 0, 300, 0, nullptr, 100},     // 300 px > 240: evenly shared
        {3, 2, 0, 300, 0, nullptr, 200},
        {3, 2, 300, 0, 0, nullptr, 100},     // right to left, evenly
        {3, 2, 200, 0, 0, nullptr, 40},      // right to left, 80 px apart
        {3, 1, 0, 300, -2, two, 100},        // m <= 0: no explicit stops
        {3, 2, 0, 300, 2, two, 120},         // explicit stop
        {3, 3, 0, 300, 2, two, 190},         // the 70 px spacing repeated
        {3, 5, 0, 300, 2, two, 330},
        {3, 3, 0, 300, 1, one, 90},          // a single stop is a uniform spacing
        {3, 2, 100, 0, 2, two, -20},         // stops run with the direction
        {0, 2, 0, 100, 0, nullptr, 160},     // no column count: 80 px apart
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(tabStopPosition(c.n, c.index, c.start, c.end, c.m, c.stops), c.expected)
            << c.n << " " << c.index << " " << c.start << ".." << c.end << " m=" << c.m;
    }
}

TEST(ColormapColour, IndexClampingAndGreyWithoutMap) {
    // Four entries: red ramps 0, 0.25, 0.5, 1; green constant 1; blue 0.
    const double map[12] = {0, 0.25, 0.5, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    auto rgba = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int32_t n;
        double value;
        uint32_t expected;
    } cases[] = {
        {4, -3, rgba(0, 255, 0)},     // below 0: entry 0
        {4, 1, rgba(255, 255, 0)},    // exactly 1: last entry
        {4, 0.999, rgba(255, 255, 0)},  // floor(0.999 x 4) = 3
        {4, 0.5, rgba(127, 255, 0)},  // floor(0.5 x 255.9999)
        {4, 0.26, rgba(63, 255, 0)},  // entry 1
        {4, nan, rgba(0, 255, 0)},    // NaN: the first entry
        {0, -1, rgba(0, 0, 0)},
        {0, 0.5, rgba(127, 127, 127)},
        {0, 2, rgba(255, 255, 255)},
        {0, nan, rgba(0, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(colormapColour(map, c.n, c.value), c.expected) << c.n << " " << c.value;
}

TEST(PlainLabel, FontFallbackPaddingAndDim) {
    TraceDriver d;
    FontSpec font{};
    font.size = 24;
    font.style = kFontNoColour;
    const LabelPadding padding;
    const double w = drawPlainLabel(padding, 2, "ab", 2, kColourBlack, true, d, 10, 20, &font);
    EXPECT_DOUBLE_EQ(w, 28);  // 7 x 2 per byte at 24 points
    const std::vector<std::string> expected = {
        "setFont none size=24.00 style=0x40 colour=#000000ff",
        "measureText \"ab\" -> 28.00 28.00 -6.00 8.00",
        "drawText (11.00,20.00) align=left,middle colour=#0000007f \"ab\"",
    };
    EXPECT_EQ(d.lines(), expected);

    TraceOptions bare;
    bare.capabilities = kAllDriverOps & ~(kOpMeasureText | kOpSetFont);
    TraceDriver b(bare);
    EXPECT_DOUBLE_EQ(drawPlainLabel(padding, 1, "abc", 3, kColourBlack, false, b, 0, 0, nullptr), 24);
    ASSERT_EQ(b.lines().size(), 1u);
    EXPECT_EQ(b.lines()[0], "drawText (2.00,0.00) align=left,middle colour=#000000ff \"abc\"");
}

TEST(RichLabel, PlainPathUsesTheFontColourAndResetsTheFont) {
    TraceDriver d;
    FontSpec font{};
    font.size = 10;
    font.colour = 0xFF0000FFu;
    drawRichLabel(kAlignLeft | kAlignTop, &font, false, true, "$x$", 3, d, 5, 6);
    const std::vector<std::string> expected = {
        "setFont none size=10.00 style=0x00 colour=#ff00007f",
        "drawText (5.00,6.00) align=left,top colour=#ff00007f \"$x$\"",  // dollars drawn as they stand
        "setFont none size=0.00 style=0x00 colour=none",
    };
    EXPECT_EQ(d.lines(), expected);

    TraceOptions noText;
    noText.capabilities = kAllDriverOps & ~kOpDrawText;
    TraceDriver n(noText);
    drawRichLabel(kAlignLeft, &font, false, false, "x", 1, n, 0, 0);
    EXPECT_TRUE(n.lines().empty());
}

// "$ab$" is converted to MathML (a row of two identifiers with an invisible
// times between them) and typeset: each letter is its own italic run in
// black, the second right of the first.
TEST(RichLabel, TexIsConvertedAndTypesetInBlack) {
    TraceDriver d;
    std::vector<double> work(4096);
    drawRichLabel(kAlignLeft, nullptr, true, false, "$ab$", 4, d, 10, 50, {work.data(), 4096});
    const std::string text = d.text();
    EXPECT_NE(text.find("setFont \"Times\" size=11.20 style=0x02 colour=#000000ff"), std::string::npos) << text;
    const size_t a = text.find("drawText (10.00,56.53) align=left,bottom colour=#000000ff \"a\"");
    const size_t b = text.find("drawText (17.51,56.53) align=left,bottom colour=#000000ff \"b\"");
    EXPECT_NE(a, std::string::npos) << text;
    EXPECT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_EQ(text.find("\"ab\""), std::string::npos) << text;
    EXPECT_EQ(text.find("$"), std::string::npos) << text;
    EXPECT_EQ(text.find("&it;"), std::string::npos) << text;
}

// TeX that does not convert, or a work area too small for the converter,
// draws nothing (and the label is not drawn as raw TeX either).
TEST(RichLabel, TexThatCannotBeConvertedDrawsNothing) {
    struct Case {
        const char* tex;
        size_t words;
    };
    const Case cases[] = {{"$\\foo$", 4096}, {"${x$", 4096}, {"$ab$", 64}, {"$ab$", 0}};
    for (const Case& c : cases) {
        TraceDriver d;
        std::vector<double> work(c.words + 1);
        drawRichLabel(kAlignLeft, nullptr, true, false, c.tex, static_cast<int32_t>(std::strlen(c.tex)), d, 10, 50,
                      {c.words ? work.data() : nullptr, static_cast<int64_t>(c.words)});
        EXPECT_EQ(d.text().find("drawText"), std::string::npos) << c.tex << "\n" << d.text();
    }
}

TEST(MeasureLabel, PlainRichAndWithoutMeasuring) {
    AxesState a;
    initAxesState(&a);
    a.labelUnitX = 9;
    a.labelUnitY = -15;
    a.optionFlags = 0;
    FontSpec font{};
    font.size = 24;
    TraceDriver d;
    EXPECT_DOUBLE_EQ(measureLabelText(a, &font, true, "abc", 3, d), 42 + 9);  // width + spacing
    EXPECT_DOUBLE_EQ(measureLabelText(a, &font, false, "abc", 3, d), 28);
    EXPECT_EQ(d.lines().back(), "setFont none size=0.00 style=0x00 colour=none");
    EXPECT_DOUBLE_EQ(measureLabelText(a, &font, true, "", 0, d), 0);

    TraceOptions bare;
    bare.capabilities = kAllDriverOps & ~kOpMeasureText;
    TraceDriver b(bare);
    EXPECT_DOUBLE_EQ(measureLabelText(a, &font, true, "abc", 3, b), 36);
    EXPECT_DOUBLE_EQ(measureLabelText(a, &font, false, "abc", 3, b), 15);

    // Rich: typeset at 12 points in "Times": "ab" is 14 wide; the height is
    // 2 x max(ascent, -depth) plus half the height of a typeset "0".
    a.optionFlags = kOptionMath;
    font.size = 12;
    std::vector<double> work(64);
    EXPECT_DOUBLE_EQ(measureLabelText(a, &font, true, "ab", 2, d, {work.data(), 64}), 14);
    // "ab": depth (-3 - 4) / 2 = -3.5, ascent 0.8 x 14 - 7 = 4.2 -> 8.4;
    // "0": the same classes -> 8.4 / 2.
    EXPECT_NEAR(measureLabelText(a, &font, false, "ab", 2, d, {work.data(), 64}), 8.4 + 4.2, 1e-9);
}

TEST(MathServices, MeasuringClassesOfAscendersAndDescenders) {
    TraceDriver d;
    MathTextContext ctx = makeMathTextContext(d, 12, kColourBlack, {nullptr, 0});
    struct Case {
        const char* text;
        double ascent, depth;
    } cases[] = {
        {"ace", 0.6 * 14 - 7, -3.5},  // no ascenders, no descenders
        {"Tg", 0.8 * 14 - 7, -7},     // full depth
        {"Tab", 0.8 * 14 - 7, -3.5},  // depth halved
    };
    for (const auto& c : cases) {
        MathBox box;
        mathMeasureText(ctx, c.text, static_cast<int32_t>(std::string(c.text).size()), false, false, false, &box);
        EXPECT_NEAR(box.ascent, c.ascent, 1e-12) << c.text;
        EXPECT_NEAR(box.depth, c.depth, 1e-12) << c.text;
    }
    MathBox script;
    mathMeasureText(ctx, "ab", 2, true, true, true, &script);
    EXPECT_DOUBLE_EQ(script.width, 14 * 0.75);
    EXPECT_NE(d.text().find("setFont \"Times\" size=9.00 style=0x03"), std::string::npos) << d.text();

    TraceOptions bare;
    bare.capabilities = kAllDriverOps & ~kOpMeasureText;
    TraceDriver b(bare);
    MathTextContext fixed = makeMathTextContext(b, 12, kColourBlack, {nullptr, 0});
    MathBox box;
    mathMeasureText(fixed, "abcd", 4, false, false, false, &box);
    EXPECT_EQ(box.width, 40);
    EXPECT_EQ(box.ascent, 20);
    EXPECT_EQ(box.depth, -5);
}

TEST(MathServices, ShapesKeepEveryPointWhenFlipped) {
    TraceDriver d;
    std::vector<double> work(400);
    MathTextContext ctx = makeMathTextContext(d, 16, 0x80000000u, {work.data(), 400});
    std::vector<double> xs(100), ys(100);
    for (int i = 0; i < 100; ++i) xs[i] = i, ys[i] = i;
    mathDrawShape(ctx, xs.data(), ys.data(), 100, 0, 0x0000FFu, false);
    ASSERT_EQ(d.lines().size(), 1u);
    EXPECT_EQ(d.lines()[0].rfind("polyline n=100 (0.00,0.00) (1.00,-1.00)", 0), 0u) << d.lines()[0];
    EXPECT_NE(d.lines()[0].find("(99.00,-99.00) [w=1.00 ls='_'"), std::string::npos);  // 16 x 0.0625
    EXPECT_NE(d.lines()[0].find("pen=0x03 c=#ff000080"), std::string::npos) << d.lines()[0];

    // The work area too small: nothing is drawn.
    MathTextContext small = makeMathTextContext(d, 16, kColourBlack, {work.data(), 199});
    d.clear();
    mathDrawShape(small, xs.data(), ys.data(), 100, 1000, std::nullopt, true);
    EXPECT_TRUE(d.lines().empty());

    // One point with an ellipse operation: a dot of the line width.
    mathDrawShape(ctx, xs.data() + 2, ys.data() + 2, 1, 1000, std::nullopt, false);
    ASSERT_EQ(d.lines().size(), 1u);
    EXPECT_EQ(d.lines()[0].rfind("ellipse (2.00,-2.00) rx=0.50 ry=0.50", 0), 0u) << d.lines()[0];
}

TEST(MathServices, AllocationStaysInsideTheWorkArea) {
    TraceDriver d;
    std::vector<double> work(4);
    MathTextContext ctx = makeMathTextContext(d, 12, kColourBlack, {work.data(), 4});
    void* a = mathAllocate(ctx, 5);
    void* b = mathAllocate(ctx, 16);
    EXPECT_EQ(a, work.data());
    EXPECT_EQ(b, work.data() + 1);  // 8-byte aligned
    EXPECT_EQ(mathAllocate(ctx, 9), nullptr);
    EXPECT_NE(mathAllocate(ctx, 8), nullptr);
    EXPECT_EQ(mathAllocate(ctx, 1), nullptr);
}

TEST(MathText, AlignmentAndYFlip) {
    // "ab" at 12 points: width 14, ascent 4.2, depth -3.5. Right and top
    // alignment on a y-down page: x - 14, reference 4.2 below y.
    TraceDriver d;
    drawMathText(kAlignRight | kAlignTop, "ab", 2, 0xFF00FF00u, true, true, {nullptr, 0}, d, 100, 50, 12);
    const std::string text = d.text();
    // bottom of the text = reference + (centre - bottom) = 54.2 + 7.
    EXPECT_NE(text.find("drawText (86.00,61.20) align=left,bottom colour=#00ff007f \"ab\""), std::string::npos) << text;
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Records what the typesetter is asked to do.
class RecordingRenderer : public MathRenderer {
public:
    struct Call {
        std::string text;
        bool plain, boxes, origins;
        double size, x, y;
        uint32_t colour;
    };
    std::vector<Call> calls;
    int32_t layout(MathTextContext& ctx, const char* text, int32_t length, MathBox* box) override {
        calls.push_back({std::string(text, length), ctx.plainText, ctx.showBoxes, ctx.showOrigins, ctx.size, 0, 0,
                         ctx.colour});
        *box = MathBox{20, 6, -2};
        return 0;
    }
    int32_t draw(MathTextContext& ctx, const char*, int32_t) override {
        calls.back().x = ctx.x;
        calls.back().y = ctx.y;
        return 0;
    }
    void release(MathTextContext&) override {}
};

TEST(MathRecords, FlagsTexAndPlacement) {
    RecordingRenderer recording;
    MathRenderer* previous = installMathRenderer(&recording);
    struct Case {
        std::string text;
        double debug;
        std::string typeset;
        bool plain, debugOn;
    } cases[] = {
        {"<mi>x</mi>", 0, "<mi>x</mi>", false, false},
        // TeX is converted; any non-zero debug word turns both drawings on.
        {"$x^2$", 3, "<msup><mi>x</mi><mn>2</mn></msup>", false, true},
        {"plain", 0, "plain", true, false},
    };
    for (const auto& c : cases) {
        recording.calls.clear();
        // Kind 62: x, y, z, alignment (left | top), size, colour, debug, text.
        std::vector<double> w{62, 1, 0, 0, 1, 2, 0, kAlignLeft | kAlignTop, 16, static_cast<double>(0xFF0000FFu),
                              c.debug, static_cast<double>(c.text.size())};
        w.resize(12 + (c.text.size() + 7) / 8, 0.0);
        std::memcpy(w.data() + 12, c.text.data(), c.text.size());
        w[3] = static_cast<double>(w.size() - 4);
        RecordRef r{w.data(), 0, 62, static_cast<int64_t>(w.size() - 4)};
        std::vector<double> work(4096);
        TraceDriver d;
        RecordMathText math;
        math.drawMathText(30, 40, r, {work.data(), 4096}, d);
        ASSERT_EQ(recording.calls.size(), 1u) << c.text;
        const auto& call = recording.calls[0];
        EXPECT_EQ(call.text, c.typeset);
        EXPECT_EQ(call.plain, c.plain) << c.text;
        EXPECT_EQ(call.boxes, c.debugOn) << c.text;
        EXPECT_EQ(call.origins, c.debugOn) << c.text;
        EXPECT_EQ(call.size, 16);
        EXPECT_EQ(call.colour, 0xFF0000FFu);
        // Left edge at x; the top at y on a y-down page: reference y = -40 - 6.
        EXPECT_EQ(call.x, 30);
        EXPECT_EQ(call.y, -46);
    }
    installMathRenderer(previous);
}

}  // namespace
}  // namespace kvx
