#include "graphics/render/decor/ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kvx {
namespace {

TEST(TickSteps, WorkedExamples) {
    struct Case {
        const char* what;
        double lo, hi, labelLimit, minTick, minLabel;
        double firstMinor, minorStep, firstMajor, majorStep, firstLabel, labelStep;
    };
    const Case cases[] = {
        {"0..1: major 1 from 0, minor 0.05, labels 0.1 from 0", 0, 1, 1, 0.02, 0.1, 0, 0.05, 0, 1, 0, 0.1},
        // The minimum tick step above p: 10 p, the first major still a multiple of p.
        {"minTick above p", 0.3, 1.3, 1.3, 2, 5, 5, 5, 1, 10, 5, 5},
        {"reversed range", 1, 0, 1, 0.02, 0.1, 0, 0.05, 0, 1, 0, 0.1},
        {"labels every minor step", 0, 10, 9, 0.5, 1, 0, 1, 0, 10, 0, 1},
    };
    for (const Case& c : cases) {
        TickSteps t;
        EXPECT_TRUE(computeLinearTickSteps(c.lo, c.hi, c.labelLimit, c.minTick, c.minLabel, true, &t)) << c.what;
        EXPECT_TRUE(t.ok) << c.what;
        EXPECT_NEAR(t.firstMinor, c.firstMinor, 1e-12) << c.what;
        EXPECT_NEAR(t.minorStep, c.minorStep, 1e-12) << c.what;
        EXPECT_NEAR(t.firstMajor, c.firstMajor, 1e-12) << c.what;
        EXPECT_NEAR(t.majorStep, c.majorStep, 1e-12) << c.what;
        EXPECT_NEAR(t.firstLabel, c.firstLabel, 1e-12) << c.what;
        EXPECT_NEAR(t.labelStep, c.labelStep, 1e-12) << c.what;
    }
}

TEST(TickSteps, NoMultipleOfTheDecadeFallsBackToATenth) {
    // The decade is formed by repeated products (0.010000000000000002 here),
    // so its first multiple rounds to just below lo: the major step is p/10.
    const double lo = 2.9600000000000009, hi = 2.9718000000000009;
    TickSteps t;
    ASSERT_TRUE(computeLinearTickSteps(lo, hi, hi, 1e-4, 1e-3, false, &t));
    EXPECT_NEAR(t.majorStep, 0.001, 1e-15);
    EXPECT_GE(t.firstMajor, lo);
    EXPECT_LT(t.firstMajor, lo + t.majorStep);
    // A range of one decade with a multiple inside keeps p itself.
    ASSERT_TRUE(computeLinearTickSteps(0.95, 1.05, 1.05, 0.001, 0.01, false, &t));
    EXPECT_NEAR(t.majorStep, 0.1, 1e-15);
    EXPECT_NEAR(t.firstMajor, 1, 1e-15);
}

TEST(TickSteps, DegenerateRangesFailWithStepsOfOne) {
    TickSteps t;
    EXPECT_FALSE(computeLinearTickSteps(NAN, 1, 1, 0.1, 0.1, true, &t));
    EXPECT_FALSE(t.ok);
    for (double v : {t.firstMinor, t.minorStep, t.firstMajor, t.majorStep, t.firstLabel, t.labelStep}) {
        EXPECT_EQ(v, 1);
    }
    EXPECT_FALSE(computeLinearTickSteps(5, 5 + 1e-9, 6, 0.1, 0.1, true, &t));
    EXPECT_DOUBLE_EQ(t.firstMajor, 5 + 0.5e-9);
    EXPECT_DOUBLE_EQ(t.firstLabel, 5 + 0.5e-9);
    EXPECT_EQ(t.majorStep, 1);
    EXPECT_EQ(t.labelStep, 1);
    EXPECT_FALSE(computeLinearTickSteps(0, 1e19, 1e19, 1, 1, true, &t));
    // Without labels the label outputs stay as they were.
    TickSteps u;
    u.firstLabel = 42, u.labelStep = 7;
    EXPECT_TRUE(computeLinearTickSteps(0, 1, 1, 0.02, 0.1, false, &u));
    EXPECT_EQ(u.firstLabel, 42);
    EXPECT_EQ(u.labelStep, 7);
}

TEST(TickSteps, LinearWalksStopBelowTheUpperEnd) {
    std::vector<double> seen;
    walkLinear(0, 0.25, 1, [&](double v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<double>{0, 0.25, 0.5, 0.75}));
    seen.clear();
    walkLinear(0, 0, 1, [&](double v) { seen.push_back(v); });
    walkLinear(0, NAN, 1, [&](double v) { seen.push_back(v); });
    EXPECT_TRUE(seen.empty());
}

TEST(LogTickLevels, TablesHoldTheirLevels) {
    // Level 11 of the label table and the closing entries.
    const std::vector<double> level11 = {1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3,
                                         3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 8, 9, -10};
    const double* e = logLabelLevel(11).entries;
    for (double v : level11) EXPECT_EQ(*e++, v);
    EXPECT_EQ(logTickLevel(12).entries[0], 0.0);
    EXPECT_EQ(logLabelLevel(14).entries[0], 0.0);
    EXPECT_EQ(logTickLevel(0).entries[1], -1000000);
    EXPECT_EQ(oncePerDecadeList().entries[1], -10);
    EXPECT_EQ(nineIntegersList().entries[8], 9);
    EXPECT_EQ(nineIntegersList().entries[9], -10);
}

TEST(LogTickLevels, FinestAcceptedLevelWins) {
    struct Case {
        double tickRatio, labelRatio;
        int tickLevel;
        MantissaList major;
        int labelLevel;
    };
    const Case cases[] = {
        // Every five decades allowed, every four not: level 1, majors once a decade.
        {5e4, 5e4, 1, oncePerDecadeList(), 1},
        {2, 2, 6, oncePerDecadeList(), 6},
        {1.3, 1.3, 6, oncePerDecadeList(), 6},
        {1.2, 1.2, 7, oncePerDecadeList(), 8},
        {1.11, 1.11, 9, nineIntegersList(), 10},
        // A very small zoom reaches the finest levels of both tables.
        {1.01, 1.01, 11, nineIntegersList(), 13},
        {2e6, 2e6, 0, logTickLevel(0), 0},
    };
    for (const Case& c : cases) {
        LogTickLevels l;
        EXPECT_TRUE(chooseLogTickLevels(3, 3e12, c.tickRatio, c.labelRatio, &l));
        EXPECT_EQ(l.tickList.entries, logTickLevel(c.tickLevel).entries) << c.tickRatio;
        EXPECT_EQ(l.majorList.entries, c.major.entries) << c.tickRatio;
        EXPECT_EQ(l.labelList.entries, logLabelLevel(c.labelLevel).entries) << c.labelRatio;
        EXPECT_EQ(l.firstDecade, 1);
    }
}

TEST(LogTickLevels, DecadesAndWalks) {
    LogTickLevels l;
    ASSERT_TRUE(chooseLogTickLevels(0.03, 20, 2, 2, &l));
    EXPECT_DOUBLE_EQ(l.firstDecade, 0.01);
    std::vector<double> seen;
    walkMantissas(l.tickList, 1, 100, [&](double v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 5, 10, 20, 50}));
    // A narrow range fails with the once-a-decade lists from lo.
    EXPECT_FALSE(chooseLogTickLevels(5, 5, 2, 2, &l));
    EXPECT_EQ(l.firstDecade, 5);
    EXPECT_EQ(l.tickList.entries, oncePerDecadeList().entries);
    EXPECT_EQ(l.labelList.entries, oncePerDecadeList().entries);
    // Ranges that are not positive end at once and walk nothing.
    for (double lo : {-5.0, 0.0}) {
        chooseLogTickLevels(lo, 10, 2, 2, &l);
        seen.clear();
        walkMantissas(l.tickList, l.firstDecade, 10, [&](double v) { seen.push_back(v); });
        EXPECT_TRUE(seen.empty()) << lo;
    }
}

std::string tickLabel(double v, double step, bool snap, int32_t precision, const char* format = nullptr) {
    char buffer[kTickLabelBytes];
    TickFormat f;
    if (format) f = {format, static_cast<int32_t>(std::string(format).size())};
    return std::string(buffer, static_cast<size_t>(formatTickLabel(buffer, v, step, snap, precision, f)));
}

TEST(TickLabels, CompactFormAndSnapping) {
    struct Case {
        double v, step;
        bool snap;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {1e-17, 0.1, true, 3, "0"},     {1e-17, 0.1, false, 3, "1e-17"}, {-2e-4, 0.1, true, 1, "0"},
        {0.5, 0.1, true, 3, "0.5"},     {0.001, 0.001, true, 3, "0.001"}, {0.0025, 0.0005, true, 3, "0.0025"},
        {1000, 100, true, 3, "1000"},   {10000, 1000, true, 3, "1e4"},   {123456, 1, true, 3, "123456"},
        {3.14159, 1, true, 3, "3.142"}, {-0.02, 0.01, true, 3, "-0.02"}, {1.5e-7, 1e-8, true, 3, "15e-8"},
        {0.25, 0.05, true, 1, "0.25"},
    };
    for (const Case& c : cases) EXPECT_EQ(tickLabel(c.v, c.step, c.snap, c.precision), c.text) << c.v;
}

// Zoomed in, the label step reaches below the default precision: the labels
// take digits down to the step's leading digit, so neighbours differ; where
// the default suffices it stays (3 on x, 1 on y).
TEST(TickLabels, DigitsFollowTheLabelStep) {
    struct Case {
        double v, step;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {0.24001, 2e-6, 1, "0.24001"}, {0.240012, 2e-6, 1, "0.240012"}, {0.2400099999999, 1e-5, 1, "0.24001"},
        {1000.0002, 2e-4, 3, "1000.0002"}, {1000.0005, 5e-4, 3, "1000.0005"}, {1000, 2e-4, 3, "1000"},
        {-1000.0004, 2e-4, 3, "-1000.0004"}, {1020, 20, 1, "1020"}, {125, 5, 1, "125"},
        {0.25, 0.05, 1, "0.25"}, {1000, 100, 3, "1000"}, {10000, 1000, 3, "1e4"}, {0.0025, 0.0005, 3, "0.0025"},
        {-20.5, 0.1, 1, "-20.5"}, {1.5e-7, 1e-8, 3, "15e-8"}, {123456.3, 0.1, 3, "123456.3"},
    };
    for (const Case& c : cases) EXPECT_EQ(tickLabel(c.v, c.step, true, c.precision), c.text) << c.v;
    // Every label of a step fits the buffer, however far the zoom goes.
    for (const double v : {-1.234567890123456e17, 9.87654321e9, -1.2345e-9}) {
        const std::string t = tickLabel(v, 1e-9, true, 3);
        EXPECT_LE(t.size(), static_cast<size_t>(kTickLabelBytes)) << t;
        EXPECT_FALSE(t.empty());
    }
    // A tick format still writes the label as it says.
    EXPECT_EQ(tickLabel(1000.0002, 2e-4, true, 3, "%g"), "1000");
}

// The same templates and values as tests/kvx/tick_label_formats.kvx, whose
// expected output is the engine's sprintf of them.
TEST(TickLabels, TemplatesWriteAsSprintf) {
    struct Case {
        const char* format;
        double v;
        const char* text;
    };
    const Case cases[] = {
        {"%5.1f", 0.25, "  0.3"}, {"%.2e", 1234.5, "1.23e3"}, {"%d Hz", 12.4, "12 Hz"},
        {"%g%%", 0.5, "0.5%"},    {"%.1K", 0.001, "1E-3"},      {"%+.0f", 7, "+7"},
    };
    for (const Case& c : cases) EXPECT_EQ(tickLabel(c.v, 1, false, 3, c.format), c.text) << c.format;
    // A template sees the snapped value too.
    EXPECT_EQ(tickLabel(1e-17, 0.1, true, 3, "%g"), "0");
}

}  // namespace
}  // namespace kvx
