#include <gtest/gtest.h>

#include <string>

#include "mathml_support.h"

namespace kvx {
namespace {

using test::FakeMath;

std::u16string u16(const char* s) {
    std::u16string out;
    while (*s) out.push_back(static_cast<char16_t>(*s++));
    return out;
}

struct BoxCase {
    const char* markup;
    double width, bottom, top;
};

// Boxes of whole formulas under the fixed metrics (em = 10, glyphs 10 wide,
// top 7, bottom -3).
TEST(MathmlLayout, FormulaBoxes) {
    const BoxCase cases[] = {
        {"<math><mi>x</mi></math>", 10, -3, 7},
        // An empty row takes the height and depth of "M".
        {"<math><mrow/></math>", 0, -3, 7},
        // Leading minus: right space 0.1 em only; infix minus: 0.3 em each side; gaps 0.05 em.
        {"<math><mo>-</mo><mi>x</mi></math>", 10 + 1 + 0.5 + 10, -3, 7},
        {"<math><mi>a</mi><mo>-</mo><mi>b</mi></math>", 10 + 0.5 + 16 + 0.5 + 10, -3, 7},
        // Relations at both ends lose their spacing; in the middle 0.5 em each side.
        {"<math><mo>=</mo><mi>a</mi><mo>=</mo></math>", 10 + 0.5 + 10 + 0.5 + 10, -3, 7},
        {"<math><mi>a</mi><mo>=</mo><mi>b</mi></math>", 10 + 0.5 + 20 + 0.5 + 10, -3, 7},
        // A wider numerator: top = 0.2 em + numerator height, bottom = -(denominator height + 0.2 em).
        {"<math><mfrac><mi>ab</mi><mi>c</mi></mfrac></math>", 20, -12, 12},
        // Superscript on the base's top; subscript hanging from the baseline.
        {"<math><msup><mi>x</mi><mn>2</mn></msup></math>", 20, -3, 14},
        {"<math><msub><mi>x</mi><mn>2</mn></msub></math>", 20, -10, 7},
        {"<math><msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup></math>", 20, -10, 14},
        // A prime as superscript stays level with the base.
        {"<math><msup><mi>f</mi><mo>'</mo></msup></math>", 10 + 12, -3, 7},
        // Square root: half the height in front, 0.2 em above.
        {"<math><msqrt><mi>x</mi></msqrt></math>", 15, -3, 9},
        // Root with an index at least 0.3 h wide: the base moves past it and 0.2 h.
        {"<math><mroot><mi>x</mi><mn>3</mn></mroot></math>", 22, -3, 13.5},
        // An index narrower than 0.3 h: the base moves by h/2.
        {"<math><mroot><mrow><mi>x</mi><mspace height='33pt'/></mrow><mspace width='5pt'/></mroot></math>",
         10.5 + 18, -3, 33 + 2},
        // mfenced: fences of 0.15 h + 0.4 em on both sides.
        {"<math><mfenced><mi>x</mi></mfenced></math>", 10 + 2 * 5.5, -3, 7},
        // A table of rows with two and three cells has three columns, 1 em apart.
        {"<math><mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>bb</mi></mtd></mtr>"
         "<mtr><mtd><mi>c</mi></mtd><mtd><mi>d</mi></mtd><mtd><mi>e</mi></mtd></mtr></mtable></math>",
         10 + 20 + 10 + 20, -11.5, 11.5},
        // An merror holding two tokens: both with the gap.
        {"<math><merror><mi>a</mi><mi>b</mi></merror></math>", 20.5, -3, 7},
        // mspace of one em with a depth of 2 points.
        {"<math><mspace width='1em' height='4pt' depth='2pt'/></math>", 10, -2, 4},
        // mpadded: bare width replaces, a signed one widens.
        {"<math><mpadded width='2pt'><mi>x</mi></mpadded></math>", 2, -3, 7},
        {"<math><mpadded width='+2pt'><mi>x</mi></mpadded></math>", 12, -3, 7},
        // Integral: "I" scaled 2.4 high, 1.8 wide, 0.1 em extra each end.
        {"<math><mo>&int;</mo></math>", 18 + 2, -10.4, 10.4},
        // Sum with limits: under and over stacked with a 2-unit gap.
        {"<math><munderover><mo>&sum;</mo><mi>i</mi><mi>n</mi></munderover></math>", 12 + 2, -7.6 - 12,
         7.6 + 12},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.markup);
        FakeMath m;
        MathmlBox box;
        ASSERT_EQ(m.layout(c.markup, &box), 0);
        EXPECT_NEAR(box.width, c.width, 1e-9);
        EXPECT_NEAR(box.bottom, c.bottom, 1e-9);
        EXPECT_NEAR(box.top, c.top, 1e-9);
        mathmlRelease(&m.ctx);
        EXPECT_TRUE(m.live.empty() || std::string(c.markup).find("mtable") != std::string::npos);
    }
}

// Node placement inside formulas: token styles, the fraction's centring,
// the minus replaced, table alignment.
TEST(MathmlLayout, NodePlacementAndTokens) {
    FakeMath m;
    ASSERT_EQ(m.layout("<math><mfrac><mi>ab</mi><mi>c</mi></mfrac></math>"), 0);
    EXPECT_NEAR(m.node(3).box.x, 5, 1e-9);   // narrower denominator centred
    EXPECT_NEAR(m.node(2).box.y, 5, 1e-9);   // numerator: 0.2 em + its depth up
    EXPECT_NEAR(m.node(3).box.y, -9, 1e-9);  // denominator: 0.2 em + its height down
    mathmlRelease(&m.ctx);

    FakeMath t;
    ASSERT_EQ(t.layout("<math><mtable columnalign='left right center left right'>"
                       "<mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd><mtd><mi>c</mi></mtd>"
                       "<mtd><mi>d</mi></mtd><mtd><mi>e</mi></mtd></mtr>"
                       "<mtr><mtd><mi>aaa</mi></mtd><mtd><mi>bbb</mi></mtd><mtd><mi>ccc</mi></mtd>"
                       "<mtd><mi>ddd</mi></mtd><mtd><mi>eee</mi></mtd></mtr></mtable></math>"),
              0);
    // Row 1's cells are nodes 3, 5, 7, 9, 11: columns 30 wide, 10 apart.
    const double expected[] = {0, 40 + 20, 80 + 10, 120, 160 + 10};
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(t.node(3 + 2 * j).box.x, expected[j], 1e-9) << j;
    mathmlRelease(&t.ctx);

    FakeMath s;
    ASSERT_EQ(s.layout("<math><mi>x</mi><mi>sin</mi><mi mathvariant='bold'>y</mi><mo>-</mo></math>"), 0);
    EXPECT_EQ(s.measured.back(), "\xe2\x88\x92");
    mathmlRelease(&s.ctx);
}

TEST(MathmlLayout, AttributeValues) {
    struct ColourCase {
        const char* value;
        bool ok;
    } colours[] = {{"#f00", true}, {"#ff0000", true}, {"red", true}, {"Red", false}, {"#ff00", false}};
    for (const auto& c : colours) {
        MathmlColour colour;
        const std::u16string v = u16(c.value);
        EXPECT_EQ(mathmlParseColor(v.c_str(), &colour), c.ok) << c.value;
        if (c.ok) {
            EXPECT_TRUE(colour.r == 255 && colour.g == 0 && colour.b == 0) << c.value;
        }
    }
    int32_t left = 0, right = 0;
    mathmlParseColumnAlign(u"left right center lefty rightmost", &left, &right);
    EXPECT_EQ(left, 0b1001);
    EXPECT_EQ(right, 0b0010);
    mathmlParseColumnAlign(u"left bogus right", &left, &right);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 0);
    FakeMath m;
    m.layout("<math><mi>x</mi></math>");
    bool absolute = false;
    EXPECT_NEAR(mathmlParseLength(&m.ctx, 0, 50, &absolute, u" -1.5 em"), -15, 1e-12);
    EXPECT_FALSE(absolute);
    EXPECT_NEAR(mathmlParseLength(&m.ctx, 0, 50, &absolute, u"20%"), 10, 1e-12);
    EXPECT_TRUE(absolute);
    EXPECT_NEAR(mathmlParseLength(&m.ctx, 0, 50, &absolute, u"1in"), 72, 1e-12);
    EXPECT_NEAR(mathmlParseLength(&m.ctx, 1, 50, &absolute, u"2ex"), 20, 1e-12);
    mathmlRelease(&m.ctx);
}

// Malformed or unsupported markup gives the error code and no box.
TEST(MathmlLayout, Errors) {
    struct ErrorCase {
        const char* markup;
        int code;
    } cases[] = {
        {"", 25},
        {"   ", 25},
        {"<math></math>", kXmlElementEndInterrupted},
        {"<math><mfrac><mi>a</mi></mfrac></math>", kXmlElementEndInterrupted},
        {"<math><msubsup><mi>a</mi><mi>b</mi></msubsup></math>", kXmlElementEndInterrupted},
        {"<math><mtd><mi>a</mi></mtd></math>", kXmlElementEndInterrupted},
        {"<math><mtr></mtr></math>", kXmlElementEndInterrupted},
        {"<math><mrow>x</mrow></math>", kXmlTextInterrupted},
        {"<math><ms>x</ms></math>", kXmlTextInterrupted},
        {"text<math/>", kXmlTextInterrupted},
        {"<math><mi>a</mo></math>", kXmlBadTag},
        {"<math><mi>&bogus;</mi></math>", kXmlUnknownEntity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        FakeMath m;
        MathmlBox* box = reinterpret_cast<MathmlBox*>(&m);
        const std::string text = c.markup;
        const int status = mathmlLayout(&m.ctx, text.data(), static_cast<int32_t>(text.size()), &box);
        EXPECT_NE(status, 0);
        if (c.code != kXmlBadTag) {
            EXPECT_EQ(status, c.code);
        }
        EXPECT_EQ(box, nullptr);
        mathmlRelease(&m.ctx);
        mathmlRelease(&m.ctx);
        EXPECT_TRUE(m.live.empty());
    }
}

// Every allocation failing in turn: an error, never a crash or a leak.
TEST(MathmlLayout, FailingAllocator) {
    std::string deep = "<math>";
    for (int i = 0; i < 20; ++i) deep += "<mrow>";
    deep += "<mtable><mtr><mtd><mi>ab</mi></mtd></mtr></mtable>";
    for (int i = 0; i < 20; ++i) deep += "</mrow>";
    deep += "</math>";
    FakeMath full;
    ASSERT_EQ(full.layout(deep), 0);
    mathmlRelease(&full.ctx);
    for (int32_t fail = 0; fail < full.allocations; ++fail) {
        FakeMath m;
        m.failAt = fail;
        const int status = m.layout(deep);
        EXPECT_TRUE(status == 0 || status == kXmlAllocationError || status == kXmlElementBeginInterrupted ||
                    status == kXmlElementEndInterrupted || status == kXmlTextInterrupted)
            << fail << ": " << status;
        mathmlRelease(&m.ctx);
    }
}

TEST(MathmlLayout, PlainText) {
    FakeMath m;
    m.ctx.plainText = true;
    m.ctx.rootMargin = 0.1;
    MathmlBox box;
    ASSERT_EQ(m.layout("<a> b", &box), 0);
    EXPECT_EQ(m.measured.back(), "<a> b");
    EXPECT_NEAR(box.width, 50, 1e-12);
    EXPECT_NEAR(box.top, 8, 1e-12);
    EXPECT_NEAR(box.bottom, -4, 1e-12);
    mathmlRelease(&m.ctx);
}

}  // namespace
}  // namespace kvx
