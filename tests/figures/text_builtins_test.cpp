// text and math, run as KVX text outside applications: the records they
// write into a plain figure's display list, compared as a dump.
#include <string>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/text_builtins.h"

namespace kvx {
namespace {

using TextBuiltins = testing::FigureTest;
using testing::Case;

TEST(TextAlignment, LettersGiveFlagsAndAnythingElseIsRefused) {
    struct Row {
        const char* text;
        bool ok;
        int32_t flags;
    };
    for (const Row r : {Row{"", true, 0}, Row{"c", true, 0}, Row{"lt", true, 0x05}, Row{"RB", true, 0x0A},
                        Row{"Cb", true, 0x08}, Row{"ltr", false, 0}, Row{"x", false, 0}, Row{"l ", false, 0}}) {
        int32_t flags = -1;
        // Each flags variable starts at -1, so a parse that reports success without writing its
        // flags fails the rows that expect 0.
        EXPECT_EQ(parseTextAlignment(r.text, static_cast<int32_t>(std::string(r.text).size()), &flags), r.ok)
            << r.text;
        // On a refused row the flags are not compared, since nothing says what a refusal leaves in
        // them.
        if (r.ok) {
            EXPECT_EQ(flags, r.flags) << r.text;
        }
    }
}

// Each case gives the source, the expected code and the expected dump, or nullptr when the call
// must fail and write nothing. The alignment field in each record matches the flags from
// parseTextAlignment: 'lt' gives 5 and 'Rb' gives 10.
TEST_F(TextBuiltins, TextRecords) {
    const Case cases[] = {
        {"text('abc')", kOk, "60 -1 -1 2 | \"abc\"\n"},
        {"text(1, 2, 'abc', 'lt')", kOk, "61 -1 -1 6 | 1 2 0 5 \"abc\"\n"},
        {"text(1, 2, 'abc', 'Rb', id=7)", kOk, "61 7 -1 6 | 1 2 0 10 \"abc\"\n"},
        {"text(1, 2, 3, 'abc')", kOk, "63 -1 -1 6 | 1 2 3 0 \"abc\"\n"},
        {"text(1, 2, 3, 'abc', 'b')", kOk, "63 -1 -1 6 | 1 2 3 8 \"abc\"\n"},
        // A font wraps the text in font-begin and font-end records.
        {"text(1, 2, 'abc', fontset(Font='Arial', Bold=true))", kOk,
         "79 -1 -1 4 | 0 65 4278190080 \"Arial\"\n61 -1 -1 6 | 1 2 0 0 \"abc\"\n80 -1 -1 0 |\n"},
        {"text('abc', Size=3)", kOk, "79 -1 -1 4 | 3 64 4278190080 \"\"\n60 -1 -1 2 | \"abc\"\n80 -1 -1 0 |\n"},
        {"text(1, 2, 'abc', 'l', Italic=true, Color='red')", kOk,
         "79 -1 -1 4 | 0 2 4278190335 \"\"\n61 -1 -1 6 | 1 2 0 1 \"abc\"\n80 -1 -1 0 |\n"},
        {"text(1, 2, 'abc', [])", kOk, "79 -1 -1 4 | 0 64 4278190080 \"\"\n61 -1 -1 6 | 1 2 0 0 \"abc\"\n80 -1 -1 0 |\n"},
        // Failures write nothing.
        {"text(1, 2)", kWrongType, nullptr},
        {"text(1, 2, fontset(Size=3))", kWrongType, nullptr},
        {"text('abc', 'lt')", kTooManyArgin, nullptr},
        {"text(1, 2, 'abc', 'ltr')", kWrongType, nullptr},
        {"text(1, 2, 'abc', 'lx')", kWrongType, nullptr},
        {"text(1, 2, 'abc', 5)", kWrongType, nullptr},
        {"text(1, 2, 'abc', 'l', 'r')", kTooManyArgin, nullptr},
        {"text(1, 2, 3, 'abc', 'l', 'r')", kTooManyArgin, nullptr},
        {"text(1, 2, 'abc', Colour=3)", kUnknownNamedArg, nullptr},
        {"text(1, 2, 'abc', debug=true)", kUnknownNamedArg, nullptr},
        {"text([1 2], 2, 'abc')", kNonScalarArg, nullptr},
    };
    runCases(cases, std::size(cases));
    // The cases above left their own limits behind, so a fresh figure is needed before is3D can be
    // checked. A 2-D call must leave it at 0, and a call with z must set it.
    fresh();
    EXPECT_EQ(run("text(1, 2, 'abc')"), kOk);
    EXPECT_EQ(axes().is3D, 0);
    EXPECT_EQ(run("text(1, 2, 3, 'abc')"), kOk);
    EXPECT_EQ(axes().is3D, 1);
}

// Only text that becomes $...$ once leading blanks, including the newline and tab from sprintf,
// are skipped is converted to MathML. 'x^2' and '<mi>$</mi>' pass through unchanged.
TEST_F(TextBuiltins, MathRecordsConvertTexOnly) {
    const Case cases[] = {
        {"math(0, 0, '  $x^2$')", kOk,
         "62 -1 -1 13 | 0 0 0 0 0 4278190080 0 \"<msup><mi>x</mi><mn>2</mn></msup>\"\n"},
        {"math(0, 0, 'x^2')", kOk, "62 -1 -1 9 | 0 0 0 0 0 4278190080 0 \"x^2\"\n"},
        {"math(0, 0, '<mi>$</mi>')", kOk, "62 -1 -1 10 | 0 0 0 0 0 4278190080 0 \"<mi>$</mi>\"\n"},
        {"math(1, 2, 3, sprintf('\\n\\t$a$'), 'lt')", kOk, "64 -1 -1 10 | 1 2 3 5 0 4278190080 0 \"<mi>a</mi>\"\n"},
        // The font's size and colour go into the record; no font records.
        {"math(1, 2, '$\\\\frac{a}{b}$', Size=14, Color='red', debug=true, id=4)", kOk,
         "62 4 -1 13 | 1 2 0 0 14 4278190335 1 \"<mfrac><mi>a</mi><mi>b</mi></mfrac>\"\n"},
        {"math(1, 2, 'x', fontset(Size=9))", kOk, "62 -1 -1 9 | 1 2 0 0 9 4278190080 0 \"x\"\n"},
        {"math('abc', 'lt', [])", kWrongType, nullptr},
        {"math(1, 2, 'x', debug=2i)", kWrongType, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(TextBuiltins, FailedTexConversionRaisesItsIdentifierAndWritesNothing) {
    ASSERT_EQ(run("text('before')"), kOk);
    const std::string before = dump();
    // The script raises 'wrong' unless both the identifier and the message match, so kOk means the
    // expected error was raised and caught.
    EXPECT_EQ(run("try, math(0, 0, '$x^$'), catch e, if ~strcmp(e.identifier, 'tex:mathml') || "
                  "~strcmp(e.message, 'Cannot convert from TeX to MathML'), error('wrong'); end, end"),
              kOk);
    // An unchanged dump shows the failed conversion added no record beside the earlier text.
    EXPECT_EQ(dump(), before);
}

TEST_F(TextBuiltins, PositionsWidenTheAutomaticLimits) {
    // The call with no position must not move the limits. Only the points (1,2) and (3,-1) set
    // them.
    ASSERT_EQ(run("text(1, 2, 'a'); math(3, -1, 'b'); text('no position')"), kOk);
    EXPECT_EQ(axes().xMin, 1.0);
    EXPECT_EQ(axes().xMax, 3.0);
    EXPECT_EQ(axes().yMin, -1.0);
    EXPECT_EQ(axes().yMax, 2.0);
    EXPECT_EQ(axes().is3D, 0);
    // A 3-D call turns the axes 3-D and also widens x and y with its 0, 0, as the xMin check
    // shows.
    ASSERT_EQ(run("math(0, 0, 5, 'c')"), kOk);
    EXPECT_EQ(axes().is3D, 1);
    EXPECT_EQ(axes().zMax, 5.0);
    EXPECT_EQ(axes().xMin, 0.0);
}

TEST_F(TextBuiltins, FullListLeavesItUnchanged) {
    ASSERT_EQ(run("text('a')"), kOk);
    const std::string before = dump();
    // Room for the text record but not for the font records around it.
    host.block()->recording.capacity = host.block()->recording.used + 10;
    // The call fails as a whole, so the text record is not written alone either.
    EXPECT_EQ(run("text(1, 2, 'abc', fontset(Font='Arial'))"), kHxPlotOverflow);
    EXPECT_EQ(dump(), before);
    // The math record holds its converted MathML, which is longer than the room left, so it
    // overflows too.
    EXPECT_EQ(run("math(1, 2, '$x$')"), kHxPlotOverflow);
    EXPECT_EQ(dump(), before);
    // The plain text record still fits, so the failed calls took none of the room.
    EXPECT_EQ(run("text(1, 2, 'abc')"), kOk);
}

}  // namespace
}  // namespace kvx
