#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/render/math_glue.h"
#include "graphics/render/trace_driver.h"

namespace kvx {
namespace {

int countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

// Markup reaches the driver as typeset boxes: a fraction is taller than a
// letter and draws both letters and its bar; a failing layout draws nothing.
TEST(MathmlGlue, MarkupIsTypesetThroughTheDriver) {
    std::vector<double> work(4096);
    const ScratchArea area{work.data(), static_cast<int64_t>(work.size())};
    const std::string letter = "<math><mi>a</mi></math>";
    const std::string fraction = "<math><mfrac><mi>a</mi><mi>b</mi></mfrac></math>";
    TraceDriver d;
    double w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(measureMathText(letter.data(), static_cast<int32_t>(letter.size()), false, 12, d, area, &w1, &h1));
    ASSERT_TRUE(measureMathText(fraction.data(), static_cast<int32_t>(fraction.size()), false, 12, d, area, &w2,
                                &h2));
    EXPECT_GT(h2, 1.5 * h1);
    EXPECT_GT(w1, 0);

    TraceDriver draw;
    drawMathText(kAlignLeft, fraction.data(), static_cast<int32_t>(fraction.size()), std::nullopt, false, false, area,
                 draw, 10, 20, 12);
    const auto lines = draw.lines();
    EXPECT_EQ(countPrefix(lines, "drawText"), 2);
    EXPECT_EQ(countPrefix(lines, "polyline n=2"), 1);

    // A parenthesis reaches the driver as one flattened outline.
    const std::string fenced = "<math><mfenced><mi>x</mi></mfenced></math>";
    TraceDriver fence;
    drawMathText(kAlignLeft, fenced.data(), static_cast<int32_t>(fenced.size()), std::nullopt, false, false, area,
                 fence, 0, 0, 12);
    EXPECT_EQ(countPrefix(fence.lines(), "polyline n=46"), 2);

    const std::string bad = "<math><mfrac><mi>a</mi></mfrac></math>";
    EXPECT_FALSE(measureMathText(bad.data(), static_cast<int32_t>(bad.size()), false, 12, d, area, &w1, &h1));
    TraceDriver none;
    drawMathText(kAlignLeft, bad.data(), static_cast<int32_t>(bad.size()), std::nullopt, false, false, area, none, 0,
                 0, 12);
    EXPECT_EQ(countPrefix(none.lines(), "drawText"), 0);
    EXPECT_EQ(countPrefix(none.lines(), "polyline"), 0);
    // Too little work memory: nothing, no crash.
    TraceDriver small;
    drawMathText(kAlignLeft, fraction.data(), static_cast<int32_t>(fraction.size()), std::nullopt, false, false,
                 {work.data(), 100}, small, 0, 0, 12);
    EXPECT_EQ(countPrefix(small.lines(), "drawText"), 0);
}

// "$" text is converted from TeX before the layout: the markup sits at the
// start of the work area, the renderer gets the rest, and a TeX fraction
// measures taller than a TeX letter.
TEST(MathmlGlue, TexTextIsConvertedBeforeLayout) {
    std::vector<double> work(4096);
    const ScratchArea area{work.data(), static_cast<int64_t>(work.size())};
    const std::string fraction = "$\\frac{a}{b}$";
    TypesetText t{};
    ASSERT_TRUE(prepareTypesetText(fraction.data(), static_cast<int32_t>(fraction.size()), area, &t));
    const std::string markup = "<mfrac><mi>a</mi><mi>b</mi></mfrac>";
    EXPECT_EQ(std::string(t.text, static_cast<size_t>(t.length)), markup);
    EXPECT_FALSE(t.plain);
    EXPECT_EQ(t.text, reinterpret_cast<const char*>(work.data()));
    const int64_t used = (static_cast<int64_t>(markup.size()) + 8) / 8;
    EXPECT_EQ(t.work.words, work.data() + used);
    EXPECT_EQ(t.work.count, area.count - used);

    TraceDriver d;
    double wa = 0, ha = 0, wf = 0, hf = 0;
    TypesetText letter{};
    ASSERT_TRUE(prepareTypesetText("$a$", 3, area, &letter));
    ASSERT_TRUE(measureMathText(letter.text, letter.length, letter.plain, 12, d, letter.work, &wa, &ha));
    ASSERT_TRUE(prepareTypesetText(fraction.data(), static_cast<int32_t>(fraction.size()), area, &t));
    ASSERT_TRUE(measureMathText(t.text, t.length, t.plain, 12, d, t.work, &wf, &hf));
    EXPECT_GT(hf, 1.5 * ha);

    // The converter's workspace is at least 256 words, 4-byte aligned.
    char* bytes = reinterpret_cast<char*>(work.data());
    EXPECT_EQ(convertTexToMarkup("$a$", 3, bytes, 1023), -1);
    ASSERT_EQ(convertTexToMarkup("$a$", 3, bytes, 1024), 10);
    EXPECT_EQ(std::string(bytes, 10), "<mi>a</mi>");
    EXPECT_EQ(convertTexToMarkup("$a$", 3, bytes + 2, 2048), -1);
    EXPECT_EQ(convertTexToMarkup("$a$ b", 5, bytes, 2048), -1);
}

}  // namespace
}  // namespace kvx
