#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "mathml_support.h"

namespace kvx {
namespace {

using test::FakeMath;

// Lays out and draws `markup` with node 0 at (x, y); answers the status.
int drawAt(FakeMath& m, const std::string& markup, double x = 0, double y = 0) {
    MathmlBox* box = nullptr;
    const int status = mathmlLayout(&m.ctx, markup.data(), static_cast<int32_t>(markup.size()), &box);
    if (status != 0) {
        mathmlRelease(&m.ctx);
        return status;
    }
    box->x = x;
    box->y = y;
    return mathmlDraw(&m.ctx, markup.data(), static_cast<int32_t>(markup.size()));
}

std::pair<double, double> yRange(const FakeMath::Call& c) {
    const auto [lo, hi] = std::minmax_element(c.ys.begin(), c.ys.end());
    return {*lo, *hi};
}

const char* const kNested =
    "<math><mrow><mi>a</mi><mo>=</mo><mfrac><mrow><mo>-</mo><mi>b</mi></mrow>"
    "<msqrt><msup><mi>x</mi><mn>2</mn></msup></msqrt></mfrac>"
    "<mfenced open='[' close='}'><munderover><mo>&sum;</mo><mi>i</mi><mi>n</mi></munderover>"
    "<mover><mi>v</mi><mo>&RightArrow;</mo></mover></mfenced>"
    "<mroot><mi>y</mi><mn>3</mn></mroot><mo>&oint;</mo><mover><mi>z</mi><mo>~</mo></mover></mrow></math>";

// The same formula drawn at another origin is the same drawing moved.
TEST(MathmlDraw, OffsetOriginMovesEverything) {
    FakeMath at0, moved;
    ASSERT_EQ(drawAt(at0, kNested), 0);
    ASSERT_EQ(drawAt(moved, kNested, 37.5, -11.25), 0);
    ASSERT_EQ(at0.calls.size(), moved.calls.size());
    ASSERT_GT(at0.calls.size(), 10u);
    for (size_t i = 0; i < at0.calls.size(); ++i) {
        const auto& a = at0.calls[i];
        const auto& b = moved.calls[i];
        EXPECT_EQ(a.text, b.text) << i;
        ASSERT_EQ(a.xs.size(), b.xs.size()) << i;
        for (size_t k = 0; k < a.xs.size(); ++k) {
            EXPECT_NEAR(b.xs[k] - a.xs[k], 37.5, 1e-9) << i;
            EXPECT_NEAR(b.ys[k] - a.ys[k], -11.25, 1e-9) << i;
        }
    }
    EXPECT_TRUE(at0.live.empty() || at0.live.size() == 0);
}

// Texts: minus and prime replaced, one-letter identifiers italic, colours
// inherited, merror red, nothing drawn inside a phantom (which keeps its room).
TEST(MathmlDraw, TokenTexts) {
    FakeMath m;
    ASSERT_EQ(drawAt(m, "<math><mphantom><mi>q</mi></mphantom><mi>x</mi><mo>-</mo>"
                        "<mrow mathcolor='#00f'><mi mathvariant='bold'>y</mi><mi>sin</mi></mrow>"
                        "<merror><mn>1</mn></merror><mo>&it;</mo></math>"),
              0);
    ASSERT_EQ(m.calls.size(), 5u);
    EXPECT_EQ(m.calls[0].text, "x");
    EXPECT_TRUE(m.calls[0].italic);
    EXPECT_NEAR(m.calls[0].xs[0], 10.5, 1e-9);  // after the phantom and a gap
    EXPECT_EQ(m.calls[1].text, "\xe2\x88\x92");
    EXPECT_NEAR(m.calls[1].xs[0], 10.5 + 10 + 0.5 + 3, 1e-9);
    EXPECT_TRUE(m.calls[2].bold && !m.calls[2].italic);
    ASSERT_TRUE(m.calls[2].colour.has_value());
    EXPECT_EQ(m.calls[2].colour->b, 255);
    EXPECT_FALSE(m.calls[3].italic);
    ASSERT_TRUE(m.calls[3].colour.has_value());
    ASSERT_TRUE(m.calls[4].colour.has_value());
    EXPECT_EQ(m.calls[4].colour->r, 255);
    EXPECT_FALSE(m.calls[0].colour.has_value());
}

// Fences span the row they stand in, or +-0.5 em when not stretchy; each
// cubic segment becomes 15 points after the start point.
TEST(MathmlDraw, Fences) {
    const std::string tall = "<mrow><mi>a</mi><mspace height='12pt' depth='12pt'/></mrow>";
    struct FenceCase {
        std::string markup;
        size_t points;
        bool filled;
        double low, high;
    } cases[] = {
        {"<math><mo>(</mo>" + tall + "<mo>)</mo></math>", 1 + 3 * 15, true, -12, 12},
        {"<math><mo stretchy='false'>(</mo>" + tall + "</math>", 1 + 3 * 15, true, -5, 5},
        {"<math><mo>{</mo>" + tall + "</math>", 1 + 5 * 15, true, -12, 12},
        {"<math><mo>[</mo>" + tall + "</math>", 4, false, -12, 12},
        {"<math><mo>&lang;</mo>" + tall + "</math>", 3, false, -12, 12},
        {"<math><mo>&lceil;</mo>" + tall + "</math>", 3, false, -12, 12},
        {"<math><mfenced>" + tall + "</mfenced></math>", 1 + 3 * 15, true, -12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        FakeMath m;
        ASSERT_EQ(drawAt(m, c.markup), 0);
        // The first shape (an mfenced draws its fences after its content).
        const auto shape = std::find_if(m.calls.begin(), m.calls.end(),
                                        [](const FakeMath::Call& call) { return call.text == "fill" || call.text == "poly"; });
        ASSERT_NE(shape, m.calls.end());
        const auto& fence = *shape;
        EXPECT_EQ(fence.xs.size(), c.points);
        EXPECT_EQ(fence.text, c.filled ? "fill" : "poly");
        const auto [lo, hi] = yRange(fence);
        EXPECT_NEAR(lo, c.low, 1e-9);
        EXPECT_NEAR(hi, c.high, 1e-9);
    }
    // With a curve callback the control points go out as they are.
    FakeMath curves;
    curves.ctx.drawMathCurve = curves.ctx.drawMathPolyline;
    ASSERT_EQ(drawAt(curves, "<math><mfenced><mi>x</mi></mfenced></math>"), 0);
    ASSERT_EQ(curves.calls.size(), 3u);  // "(", "x", ")" in node order: fences at the end
    EXPECT_EQ(curves.calls[1].xs.size(), 10u);
    EXPECT_EQ(curves.calls[2].xs.size(), 10u);
}

// Radicals: one filled 8-point outline; the fraction bar; large operators
// as outlines; the contour integral's open circle of radius w/3.
TEST(MathmlDraw, Shapes) {
    FakeMath sqrt;
    ASSERT_EQ(drawAt(sqrt, "<math><msqrt><mi>x</mi></msqrt></math>"), 0);
    ASSERT_EQ(sqrt.calls.size(), 2u);
    EXPECT_EQ(sqrt.calls[1].text, "fill");
    ASSERT_EQ(sqrt.calls[1].xs.size(), 8u);
    // The base x (h = 10) starts at 5: the sign's foot lies 0.3 h before it, its bar 0.2 em above.
    EXPECT_NEAR(sqrt.calls[1].xs[1], 5 - 3, 1e-9);
    EXPECT_NEAR(sqrt.calls[1].ys[2], 7 + 2, 1e-9);
    EXPECT_NEAR(sqrt.calls[1].xs[3], 15, 1e-9);

    FakeMath frac;
    ASSERT_EQ(drawAt(frac, "<math><mfrac><mi>ab</mi><mi>c</mi></mfrac></math>", 3, 4), 0);
    ASSERT_EQ(frac.calls.size(), 3u);
    EXPECT_EQ(frac.calls[2].xs, (std::vector<double>{3, 23}));
    EXPECT_EQ(frac.calls[2].ys, (std::vector<double>{4, 4}));

    FakeMath oint;
    ASSERT_EQ(drawAt(oint, "<math><mo>&oint;</mo></math>"), 0);
    ASSERT_EQ(oint.calls.size(), 5u);
    EXPECT_EQ(oint.calls[0].xs.size(), 1u + 7 * 15);
    EXPECT_EQ(oint.calls[0].text, "fill");
    const double w = 18, cx = 1 + w / 2;  // after the 0.1 em left space
    for (int q = 1; q <= 4; ++q) {
        const auto& arc = oint.calls[q];
        EXPECT_EQ(arc.text, "poly");
        ASSERT_EQ(arc.xs.size(), 16u);
        EXPECT_NEAR(std::hypot(arc.xs[0] - cx, arc.ys[0]), w / 3, 1e-9);
        EXPECT_NEAR(std::hypot(arc.xs[15] - cx, arc.ys[15]), w / 3, 1e-9);
    }

    struct OpCase {
        const char* entity;
        std::vector<std::pair<size_t, bool>> shapes;  // points, filled
    } ops[] = {
        {"&sum;", {{10, true}}},
        {"&prod;", {{8, true}}},
        {"&coprod;", {{4, false}}},
        {"&iiint;", {{106, true}, {106, true}, {106, true}}},
        {"&bigcup;", {{46, false}}},
        {"&biguplus;", {{46, false}, {2, false}, {2, false}}},
        {"&bigwedge;", {{3, false}}},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.entity);
        FakeMath m;
        ASSERT_EQ(drawAt(m, std::string("<math><mo>") + op.entity + "</mo></math>"), 0);
        ASSERT_EQ(m.calls.size(), op.shapes.size());
        for (size_t i = 0; i < op.shapes.size(); ++i) {
            EXPECT_EQ(m.calls[i].xs.size(), op.shapes[i].first);
            EXPECT_EQ(m.calls[i].text == "fill", op.shapes[i].second);
        }
    }
}

TEST(MathmlDraw, Accents) {
    struct AccentCase {
        const char* accent;
        std::vector<size_t> points;  // per drawing call, after the base letter
    } cases[] = {
        {"&RightArrow;", {2, 3}},
        {"&LeftRightArrow;", {2, 3, 3}},
        {"&OverBracket;", {4}},
        {"&OverBrace;", {1 + 5 * 15}},
        {"&OverParenthesis;", {1 + 3 * 15}},
        {"~", {1 + 3 * 15}},
        {"^", {4}},
        {"&TripleDot;", {1, 1, 1}},
        {"_", {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accent);
        FakeMath m;
        ASSERT_EQ(drawAt(m, std::string("<math><mover><mi>abc</mi><mo>") + c.accent + "</mo></mover></math>"), 0);
        ASSERT_EQ(m.calls.size(), 1 + c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(m.calls[1 + i].xs.size(), c.points[i]);
    }
    // The three dots are centred over the base and 0.25 em apart.
    FakeMath dots;
    ASSERT_EQ(drawAt(dots, "<math><mover><mi>abc</mi><mo>&TripleDot;</mo></mover></math>"), 0);
    ASSERT_EQ(dots.calls.size(), 4u);
    EXPECT_NEAR(dots.calls[1].xs[0], 15 - 2.5, 1e-9);
    EXPECT_NEAR(dots.calls[3].xs[0], 15 + 2.5, 1e-9);
}

// Debug drawing and refusing callbacks.
TEST(MathmlDraw, DebugAndRefusal) {
    FakeMath m;
    m.ctx.showBoxes = true;
    m.ctx.showOrigins = true;
    ASSERT_EQ(drawAt(m, "<math><mi>x</mi></math>"), 0);
    // Text, red cross (2 lines), box and baseline of mi, box and baseline of math.
    ASSERT_EQ(m.calls.size(), 7u);
    EXPECT_EQ(m.calls[1].code, 1000);
    EXPECT_EQ(m.calls[1].colour->r, 255);
    EXPECT_EQ(m.calls[3].xs.size(), 5u);
    EXPECT_EQ(m.calls[3].colour->r, 170);

    FakeMath refuse;
    refuse.ctx.drawMathText = [](const void*, int32_t, int32_t, bool, bool, std::optional<MathmlColour>, double,
                                 double, void*) { return false; };
    EXPECT_EQ(drawAt(refuse, "<math><mi>x</mi></math>"), kXmlTextInterrupted);
    EXPECT_TRUE(refuse.live.empty());
    FakeMath refuseShape;
    refuseShape.ctx.drawMathPolyline = [](const double*, const double*, int32_t, int32_t,
                                          std::optional<MathmlColour>, bool, void*) { return false; };
    EXPECT_EQ(drawAt(refuseShape, "<math><mfrac><mi>a</mi><mi>b</mi></mfrac></math>"), kXmlElementEndInterrupted);
    EXPECT_TRUE(refuseShape.live.empty());
    // Drawing without a layout does nothing.
    FakeMath none;
    EXPECT_EQ(mathmlDraw(&none.ctx, "<math/>", 7), kXmlNoData);
}

}  // namespace
}  // namespace kvx
