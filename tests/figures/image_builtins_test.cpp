// image, pcolor and colormap, run as KVX text outside applications: each
// call draws into a plain figure whose display list is compared as a dump
// (image samples as the bytes of each word, in hexadecimal).
#include <string>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/image_builtins.h"

namespace kvx {
namespace {

using ImageBuiltins = testing::FigureTest;
using testing::Case;

// The cases fix imageSampleByte for in-range, out-of-range, huge and NaN input; in range the value
// is scaled by 255 and its fraction dropped, so 0.5 gives 127 and 0.25 gives 63.
TEST(ImageSamples, RealSamplesKeepTheLowByteOfTheScaledValue) {
    struct Sample {
        double v;
        uint8_t byte;
    };
    for (const Sample s : {Sample{0, 0}, Sample{1, 255}, Sample{0.5, 127}, Sample{0.25, 63}, Sample{2, 255},
                           Sample{-0.001, 255}, Sample{-1, 0}, Sample{1e300, 0}, Sample{0.0 / 0.0, 0}})
        EXPECT_EQ(imageSampleByte(s.v), s.byte) << s.v;
}

TEST_F(ImageBuiltins, Images) {
    // In each dump the second field is the id (-1 without one) and the fourth counts the words
    // after the bar: a mode word, rows, columns, corner x and y, width, height, then samples eight
    // bytes to a word, row by row and plane after plane, so zeros(2, 3) takes 7 + 1 = 8; uint16
    // samples take two bytes, low first (258 is 02 01).
    const Case cases[] = {
        {"image(zeros(2, 3))", kOk, "10 -1 0 8 | 0 2 3 0 0 3 2 x0000000000000000\n"},
        {"image(cat(3, [0 1; 0.5 0.25], zeros(2), ones(2)))", kOk,
         "10 -1 0 9 | 1 2 2 0 0 2 2 x00FF7F3F00000000 xFFFFFFFF00000000\n"},
        {"image(uint16([1 258]))", kOk, "11 -1 0 8 | 0 1 2 0 0 2 1 x0100020100000000\n"},
        {"image(uint8([7 200]))", kOk, "10 -1 0 8 | 0 1 2 0 0 2 1 x07C8000000000000\n"},
        {"image(logical([1 0]), single([0 1]), [2 3 4 5], 'e', 6)", kWrongType, nullptr},
        {"image([1 0] > 0.5, [1 0] > 2, [0 1] > 0.5)", kOk, "10 -1 0 8 | 1 1 2 0 0 2 1 xFF00000000FF0000\n"},
        {"image([1 2], [10 20 5 6])", kOk, "10 -1 0 8 | 0 1 2 10 5 10 1 xFFFF000000000000\n"},
        {"image(zeros(1, 1), 'e')", kOk, "10 -1 0 8 | 2 1 1 0 0 1 1 x0000000000000000\n"},
        {"image(zeros(1, 1), 'e3')", kOk, "10 -1 0 8 | 2 1 1 0 0 1 1 x0000000000000000\n"},
        {"image(zeros(1, 1), '3')", kOk, "10 -1 0 8 | 12 1 1 0 0 1 1 x0000000000000000\n"},
        {"image(zeros(1, 1), '1', 7)", kOk, "10 7 0 8 | 4 1 1 0 0 1 1 x0000000000000000\n"},
        {"image(zeros(1, 1), 'x', id=8)", kOk, "10 8 0 8 | 0 1 1 0 0 1 1 x0000000000000000\n"},
        {"image(int8([1 2]))", kWrongType, nullptr},
        {"image('e')", kTooFewArgin, nullptr},
        {"image(zeros(2, 2, 2))", kBadSize, nullptr},
        {"image(zeros(2), zeros(2), uint8(zeros(2)))", kWrongType, nullptr},
        {"image(zeros(2), zeros(2), zeros(2, 3))", kIncompSize, nullptr},
        {"image(zeros(2), zeros(2), zeros(2, 2, 3))", kBadSize, nullptr},
        {"image(zeros(2), [1 2 3])", kBadSize, nullptr},
        {"image(zeros(2), Colour=2)", kUnknownNamedArg, nullptr},
        {"image(1, 2, 3, [0 1 0 1], 5, 6)", kTooManyArgin, nullptr},
    };
    runCases(cases, std::size(cases));
}

// zeros(2, 3) spans its 3 columns in x and 2 rows in y.
TEST_F(ImageBuiltins, ImageCornersWidenTheLimits) {
    ASSERT_EQ(run("image(zeros(2, 3))"), kOk);
    EXPECT_EQ(axes().xMin, 0.0);
    EXPECT_EQ(axes().xMax, 3.0);
    EXPECT_EQ(axes().yMin, 0.0);
    EXPECT_EQ(axes().yMax, 2.0);
    // Reversed corners widen the same way.
    ASSERT_EQ(run("image(1, [5 -4 7 -1])"), kOk);
    // The second image joins the same figure; its corners 5 to -4 and 7 to -1 already cover 0..3
    // and 0..2, so the limits are those corners sorted.
    EXPECT_EQ(axes().xMin, -4.0);
    EXPECT_EQ(axes().xMax, 5.0);
    EXPECT_EQ(axes().yMin, -1.0);
    EXPECT_EQ(axes().yMax, 7.0);
}

TEST_F(ImageBuiltins, Pcolor) {
    // S4 marks a four-word style, so the plain 2 x 2 case has 4 + 7 = 11 words; the next word is 0
    // with z alone, 5 with vector x and y, 10 with matrix x and y, then rows, columns, x, y and z;
    // x must match the columns and y the rows.
    const Case cases[] = {
        {"pcolor([1 2; 3 4])", kOk, "12 -1 0 11 | S4 0 2 2 1 2 3 4\n"},
        {"pcolor([1 2 3], [5 6], [1 2 3; 4 5 6])", kOk, "12 -1 0 18 | S4 5 2 3 1 2 3 5 6 1 2 3 4 5 6\n"},
        {"pcolor([1 2; 3 4], [5 6; 7 8], [0 1; 1 0], 'r', 9)", kOk,
         "12 9 0 19 | S4 10 2 2 1 2 3 4 5 6 7 8 0 1 1 0\n"},
        {"pcolor([1 2; 3 4], 'k', 3)", kOk, "12 3 0 11 | S4 0 2 2 1 2 3 4\n"},
        {"pcolor([1 2; 3 4], id=4)", kOk, "12 4 0 11 | S4 0 2 2 1 2 3 4\n"},
        {"pcolor([1 2], [1 2], [1 2 3; 4 5 6])", kIncompSize, nullptr},
        {"pcolor([1 2 3], [1 2 3], [1 2 3; 4 5 6])", kIncompSize, nullptr},
        {"pcolor([1 2], [3 4])", kTooFewArgin, nullptr},
        {"pcolor([1 2], 'r', 3, 4)", kTooManyArgin, nullptr},
        {"pcolor([1 2], 5, [1 2], 'r', 1, 2)", kTooManyArgin, nullptr},
        {"pcolor([1 2; 3 4] * 1i)", kWrongType, nullptr},
    };
    runCases(cases, std::size(cases));
}

// Without x and y the limits are the column and row indices, 1..3 and 1..2; dump(true) spells the
// style out.
TEST_F(ImageBuiltins, PcolorStyleAndLimits) {
    // Without a style the cells have no mesh lines; a style gives them.
    ASSERT_EQ(run("pcolor([1 2 3; 4 5 6])"), kOk);
    EXPECT_NE(dump(true).find("S4{w=0 ls=0 "), std::string::npos) << dump(true);
    EXPECT_EQ(axes().xMin, 1.0);
    EXPECT_EQ(axes().xMax, 3.0);
    EXPECT_EQ(axes().yMin, 1.0);
    EXPECT_EQ(axes().yMax, 2.0);
    fresh();
    ASSERT_EQ(run("pcolor([1 2; 3 4], 'r')"), kOk);
    EXPECT_EQ(dump(true).find("ls=0 "), std::string::npos) << dump(true);
    fresh();
    // A row x and a column y both serve as axis vectors, the limits being their end values.
    ASSERT_EQ(run("pcolor([-1 2], [5; 9], [1 2; 3 4])"), kOk);
    EXPECT_EQ(axes().xMin, -1.0);
    EXPECT_EQ(axes().xMax, 2.0);
    EXPECT_EQ(axes().yMin, 5.0);
    EXPECT_EQ(axes().yMax, 9.0);
}

TEST_F(ImageBuiltins, Colormap) {
    // A map is one record of kind 13: the row count, then the entries column by column, so [0 0 0;
    // 1 1 1] gives 2 0 1 0 1 0 1; only the later map remains, placed after the plot.
    const Case cases[] = {
        // A second map in the same section replaces the first.
        {"colormap([1 0 0]); plot(1); colormap([0 0 0; 1 1 1])", kOk,
         "1 -1 1 11 | S8 1 1 1\n13 -1 -1 7 | 2 0 1 0 1 0 1\n"},
        {"colormap([0 0.5 1])", kOk, "13 -1 -1 4 | 1 0 0.5 1\n"},
        {"colormap([2 0 0])", kOutOfRangeArg, nullptr},
        {"colormap([0 NaN 0])", kOutOfRangeArg, nullptr},
        {"colormap([1 0])", kBadSize, nullptr},
        {"colormap({1, 0, 0})", kWrongType47, nullptr},
        {"colormap([1 0 0] * 1i)", kWrongType47, nullptr},
    };
    runCases(cases, std::size(cases));
}

// colormap() answers the map in force, empty before any is set, and a call setting a map returns
// it too.
TEST_F(ImageBuiltins, ColormapAnswersTheMapInForce) {
    ASSERT_EQ(run("m = colormap(); if ~isempty(m), error('not empty'); end"), kOk);
    ASSERT_EQ(run("r = colormap([0 0.5 1; 1 1 0]); if ~isequal(r, [0 0.5 1; 1 1 0]), error('result'); end"), kOk);
    ASSERT_EQ(run("m = colormap(); if ~isequal(m, [0 0.5 1; 1 1 0]), error('in force'); end"), kOk) << dump();
    // Without a map and without an output nothing is written.
    fresh();
    // After fresh() there is no map, so colormap() without an output writes no list.
    ASSERT_EQ(run("colormap()"), kOk);
    EXPECT_EQ(dump(), "<no list>");
}

}  // namespace
}  // namespace kvx
