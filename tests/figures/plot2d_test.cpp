// The 2-D plot built-ins, run as KVX text outside applications: each call
// draws into a plain figure whose display list is compared as a dump.
#include <cmath>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "figures/figure_fixture.h"

namespace kvx {
namespace {

using Plot2d = testing::FigureTest;
using testing::Case;

TEST_F(Plot2d, Plot) {
    const Case cases[] = {
        {"plot([1 2 3])", kOk, "1 -1 1 15 | S8 3 1 2 3 1 2 3\n"},
        {"plot([1 2 3; 4 5 6])", kOk, "1 -1 1 15 | S8 3 1 2 3 1 2 3\n1 -1 2 15 | S8 3 1 2 3 4 5 6\n"},
        {"plot([0 1], [5 6; 7 8], 'r', 7)", kOk, "1 7 1 13 | S8 2 0 1 5 6\n1 7 2 13 | S8 2 0 1 7 8\n"},
        {"plot([0 1], [5 6], id=4)", kOk, "1 4 1 13 | S8 2 0 1 5 6\n"},
        {"plot([1 2 3], [4 5 6], 's')", kOk, "1 -1 1 19 | S8 5 1 2 2 3 3 4 4 5 5 6\n"},
        {"plot(2, [1 2])", kOk, "1 -1 1 13 | S8 2 2 2 1 2\n"},
        {"plot([1 2 3], [4 5 6], 7, 'r')", kWrongType, nullptr},
        {"plot([1 2], [1 2 3])", kIncompSize, nullptr},
        {"plot('r')", kWrongType, nullptr},
        {"plot([1 2], Colour='r')", kUnknownNamedArg, nullptr},
        {"plot(zeros(0, 3))", kOk, nullptr},
    };
    runCases(cases, std::size(cases));
    EXPECT_EQ(host.block()->recording.used, 0);  // the last case wrote nothing
}

// A colour letter is no colour name: the error the shell shows is the
// colour error's message, not the bare code of its identifier.
TEST_F(Plot2d, UnknownColourNamesReachTheShellWithTheirMessage) {
    struct TextCase {
        const char* call;
        const char* text;
    } cases[] = {
        {"plot(1:3, Color='r')", "Unknown color name"},
        {"plot(1:3, plotset(Color='bogus'))", "Unknown color name"},
        {"plot(1:3, 'r'); plot(1:3, MarkerFaceColor='k')", "Unknown color name"},
        {"error('app:broken', 'Widget missing')", "Widget missing"},
    };
    for (const TextCase& c : cases) {
        fresh();
        const int32_t status = run(c.call);
        EXPECT_LT(status, 0) << c.call;
        EXPECT_STREQ(getErrorText(status, host.block()), c.text) << c.call;
    }
}

TEST_F(Plot2d, PlotStylesAndLimits) {
    // A style text and named options make two style arguments.
    EXPECT_EQ(run("plot([1 2], [3 4], 'rg', LineWidth=2)"), kWrongType);
    ASSERT_EQ(run("plot([1 2], [3 4], LineWidth=2)"), kOk);
    EXPECT_EQ(dump(true),
              "82 -1 -1 1 | 0\n"
              "1 -1 1 13 | S8{w=2 ls='_' fl=0x81 c=#FF000000 fill=#FF000000 mk=0 ms=0 edge=#FF000000 "
              "face=#FFFFFFFF} 2 1 2 3 4\n");
    EXPECT_EQ(axes().xMin, 1.0);
    EXPECT_EQ(axes().yMax, 4.0);
    // Stems include 0 in y; the second call appends to the same section.
    ASSERT_EQ(run("plot([1 2], [3 4], 't')"), kOk);
    EXPECT_EQ(axes().yMin, 0.0);
    EXPECT_EQ(host.block()->recording.used, 5 + 2 * 17);
}

TEST_F(Plot2d, Area) {
    const Case cases[] = {
        // The second area first, stacked: ordinates 3 and 7, then 1 and 3.
        {"area([1 2; 3 4])", kOk, "4 -1 2 17 | S8 4 1 2 2 1 3 7 0 0\n4 -1 1 17 | S8 4 1 2 2 1 1 3 0 0\n"},
        {"area([10; 20], [1; 2], -1)", kOk, "4 -1 1 17 | S8 4 10 20 20 10 1 2 -1 -1\n"},
        {"area([1 2; 3 4], [1 2; 3 4])", kOk,
         "4 -1 2 17 | S8 4 2 4 4 2 2 4 0 0\n4 -1 1 17 | S8 4 1 3 3 1 1 3 0 0\n"},
        {"area([1 2 3], [1; 2])", kIncompSize, nullptr},
        {"area(1, 2, 3, 4)", kBadArg, nullptr},
    };
    runCases(cases, std::size(cases));
    // A colour alone colours the fill; a line style with it only the line.
    fresh();
    ASSERT_EQ(run("area([1; 2], 'r')"), kOk);
    EXPECT_NE(dump(true).find("ls='_' fl=0x04 c=#FF0000FF fill=#FF0000FF"), std::string::npos) << dump(true);
    fresh();
    ASSERT_EQ(run("area([1; 2], 'r-')"), kOk);
    EXPECT_NE(dump(true).find("ls='-' fl=0x04 c=#FF0000FF fill=#FF000000"), std::string::npos) << dump(true);
}

TEST_F(Plot2d, AreasWithoutAStyleTakeTheColourCycle) {
    // Eight areas, written from the last: area j is filled with cycle colour
    // (j - 1) mod 7, with no line, so that the eighth is blue again.
    ASSERT_EQ(run("area(ones(2, 8))"), kOk);
    const std::string list = dump(true);
    const char* fills[] = {"#FFFF0000", "#FF0000FF", "#FF008000", "#FF00FFFF",
                           "#FF000000", "#FFFFFF00", "#FFFF00FF", "#FFFF0000"};
    for (int j = 1; j <= 8; ++j) {
        const std::string head = "\n4 -1 " + std::to_string(j) + " 17 \\| S8\\{";
        const std::string style = "ls=0 fl=0x04 c=#FF000000 fill=" + std::string(fills[j - 1]);
        EXPECT_TRUE(std::regex_search(list, std::regex(head + "[^}]*" + style))) << "area " << j << "\n" << list;
    }
}

TEST_F(Plot2d, PolarLinesCirclesRegions) {
    const Case cases[] = {
        {"polar([0 0], [1 2])", kOk, "1 -1 1 13 | S8 2 1 2 0 0\n"},
        {"polar([0 0], [1 2 3])", kIncompSize, nullptr},
        {"line([1 0], 2)", kOk, "5 -1 1 7 | S4 1 0 2\n"},
        {"line([1 1; 0 1], [2 3])", kOk, "5 -1 1 7 | S4 1 -1 -1\n5 -1 2 7 | S4 1 -0 2\n"},
        {"line([1 0 0], 2)", kBadSize, nullptr},
        {"circle(0, 0, [1 2])", kOk, "6 -1 -1 11 | S4 2 0 0 0 0 1 2\n"},
        {"circle([1 2], [3 4], 1, 'rg')", kOk, "6 -1 1 8 | S4 1 1 3 1\n6 -1 2 8 | S4 1 2 4 1\n"},
        {"circle([1 2], [3 4 5], 1)", kIncompSize, nullptr},
        {"activeregion(0, 1, 0, 1, 5)", kOk, "14 5 -1 9 | 4 0 1 1 0 0 0 1 1\n"},
        {"activeregion([0 1 0], [0 0 1], id=3)", kOk, "14 3 -1 7 | 3 0 1 0 0 0 1\n"},
        {"activeregion(0, 1, 0, 5)", kTooFewArgin, nullptr},
        {"activeregion([0 1], [0 0 1], 2)", kIncompSize, nullptr},
    };
    runCases(cases, std::size(cases));
    // The polar subplot takes equal scaling.
    fresh();
    ASSERT_EQ(run("polar([0 1.5708], [1 1])"), kOk);
    EXPECT_EQ(axes().polarPlot, 1);
    EXPECT_EQ(axes().scaleFlags & kScaleEqual, kScaleEqual);
}

TEST_F(Plot2d, LineLimitsOnAnEmptyList) {
    ASSERT_EQ(run("line([1 0], 2)"), kOk);  // x = 2: the x limits include 0 and 2
    EXPECT_EQ(axes().xMin, 0.0);
    EXPECT_EQ(axes().xMax, 2.0);
    ASSERT_EQ(run("line([0 1], 50)"), kOk);  // the list was not empty: unchanged
    EXPECT_EQ(axes().yMax, 1.0);
    fresh();
    ASSERT_EQ(run("line([1 1], [3 4])"), kOk);  // through a point: the square about it
    EXPECT_EQ(axes().xMin, 2.0);
    EXPECT_EQ(axes().yMax, 5.0);
    fresh();
    ASSERT_EQ(run("circle(1, 2, 3)"), kOk);
    EXPECT_EQ(axes().xMin, -2.0);
    EXPECT_EQ(axes().yMax, 5.0);
}

TEST_F(Plot2d, Bars) {
    const Case cases[] = {
        {"bar([1 2 3])", kOk, "8 -1 1 13 | S4 0 0.8 3 1 2 3 1 2 3\n"},
        {"barh([1 2 3])", kOk, "8 -1 1 13 | S4 1 0.8 3 1 2 3 1 2 3\n"},
        {"bar([1 2; 3 4], 'stacked')", kOk, "8 -1 2 11 | S4 0 0.8 2 1 2 4 6\n8 -1 1 11 | S4 0 0.8 2 1 2 1 2\n"},
        {"bar([1 2; 3 4], 'interval')", kOk, "8 -1 1 13 | S4 2 0.8 2 1 2 3 4 1 2\n"},
        {"bar([1 2], [1 2; 3 4], [0.5 1])", kOk, nullptr},
        {"bar([1 2 3], 'x')", kUnknownOpt, nullptr},
        {"bar([1 2 3], 'r')", kUnknownOpt, nullptr},
        {"bar([1 2 3], 'interval')", kBadSize, nullptr},
        {"bar([1 2 3], [1 2])", kIncompSize, nullptr},
        {"bar([1 2 3], [1 2 3], [1 2 3])", kBadSize, nullptr},
        {"bar(1, 2, 3, 4, 5)", kBadArg, nullptr},
    };
    runCases(cases, std::size(cases));
    // Two series of a group: width g S, offsets first and first + S.
    fresh();
    ASSERT_EQ(run("bar([1 2], [1 2; 3 4], [0.5 1])"), kOk);
    AppBlockHeader* block = host.block();
    const double* d = displayListHeapOf(block)->cells() + 1 + block->recording.start;
    const double S = 1 / 1.5;
    EXPECT_DOUBLE_EQ(d[5 + 9], 0.5 * S);
    EXPECT_DOUBLE_EQ(d[5 + 11], 1 + 0.5 * S / 2 - 0.5);
    EXPECT_DOUBLE_EQ(d[5 + 15 + 11], 1 + 0.5 * S / 2 - 0.5 + S);
    fresh();
    ASSERT_EQ(run("bar([1 2 3])"), kOk);
    EXPECT_EQ(axes().yMin, 0.0);
    EXPECT_DOUBLE_EQ(axes().xMin, 0.6);
    EXPECT_DOUBLE_EQ(axes().xMax, 3.4);
    // Without a style the series take the colour cycle, filled.
    EXPECT_NE(dump(true).find("S4{w=0 ls=0 fl=0x04 c=#FFFF0000 fill=#FFFF0000}"), std::string::npos);
}

TEST_F(Plot2d, Quiver) {
    // Scale 0: arrows at their own length; a 1 x 2 grid takes du for dv.
    ASSERT_EQ(run("quiver([1 0], [0 1], 0)"), kOk);
    EXPECT_EQ(dump(),
              "82 -1 -1 1 | 0\n"
              "1 -1 -1 13 | S8 2 1 2 1 1\n"
              "1 -1 -1 15 | S8 3 1.7 2 1.7 1.15 1 0.85\n"
              "1 -1 -1 13 | S8 2 2 2 1 2\n"
              "1 -1 -1 15 | S8 3 1.85 2 2.15 1.7 2 1.7\n");
    EXPECT_EQ(axes().yMin, 0.0);  // 1 - dv with dv = du = 1
    EXPECT_EQ(axes().yMax, 2.0);
    // One column: both spacings from the other, limits stay finite.
    fresh();
    ASSERT_EQ(run("quiver(5, [7; 8], [1; 2], [0; 0])"), kOk);
    EXPECT_EQ(axes().xMin, 4.0);
    EXPECT_EQ(axes().xMax, 6.0);
    EXPECT_TRUE(std::isfinite(axes().xScale));
    fresh();
    EXPECT_EQ(run("quiver([1 2], [1 2 3])"), kIncompSize);
}

TEST_F(Plot2d, CommittedFigureListIsReopened) {
    ASSERT_EQ(run("plot(1)"), kOk);
    commitOpenDisplayList(host.block());
    ASSERT_EQ(run("plot(2)"), kOk);
    EXPECT_EQ(dump(), "82 -1 -1 1 | 0\n1 -1 1 11 | S8 1 1 1\n1 -1 1 11 | S8 1 1 2\n");
}

TEST_F(Plot2d, FullListLeavesItUnchanged) {
    ASSERT_EQ(run("plot(1:10)"), kOk);
    const std::string before = dump();
    host.block()->recording.capacity = host.block()->recording.used + 20;
    EXPECT_EQ(run("plot(1:10)"), kHxPlotOverflow);
    EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace kvx
