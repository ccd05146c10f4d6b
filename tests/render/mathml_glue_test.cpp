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

}  // namespace
}  // namespace kvx
