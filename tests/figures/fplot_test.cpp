// fplot: sampling a function argument through the virtual machine's
// re-entry, the step following the curve's bend in vertical pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "app/model/hx_errors.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/axes_transform.h"

namespace kvx::testing {
namespace {

class FplotTest : public FigureTest {
protected:
    // The points of the list's one curve record (kind 1).
    struct Curve {
        double id = 0;
        std::vector<double> x, y;
    };
    Curve curve() {
        Curve c;
        std::istringstream lines(dump());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream in(line);
            double kind = 0, id = 0, index = 0, n = 0;
            std::string bar, style;
            in >> kind >> id >> index >> n >> bar >> style;
            if (kind != 1) continue;
            double m = 0;
            in >> m;
            c.id = id;
            c.x.resize(static_cast<size_t>(m));
            c.y.resize(static_cast<size_t>(m));
            for (double& v : c.x) in >> v;
            for (double& v : c.y) in >> v;
        }
        return c;
    }
};

TEST_F(FplotTest, ArgumentsAndFunctionResultsAreChecked) {
    const Case cases[] = {
        {"fplot('abs', [1 2 3])", kBadSize, nullptr},
        {"fplot(3)", kWrongType, nullptr},
        {"fplot('ones', [1 2])", kNonScalarArg, nullptr},   // ones(1.01) is 1-by-1, ones(2) is not
        {"fplot('sqrt', [-2 -1])", kWrongType, nullptr},    // complex values
        {"fplot('abs', [1 2], 5)", kWrongType, nullptr},     // no style where the style goes
        {"fplot('no_such_function_here')", 1, nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        const int32_t status = run(c.call);
        if (c.status == 1) {
            EXPECT_NE(status, kOk) << c.call;
        } else {
            EXPECT_EQ(status, c.status) << c.call;
        }
        // The failed call left nothing behind: the engine goes on.
        EXPECT_EQ(run("x = 1 + 1;"), kOk) << c.call;
    }
}

TEST_F(FplotTest, AStraightLineKeepsTheLargestStepAndEndsAtTheUpperLimit) {
    ASSERT_EQ(run("fplot('abs', [1 2])"), kOk);
    const Curve c = curve();
    ASSERT_EQ(c.x.size(), 101u);
    EXPECT_EQ(c.id, -1);
    EXPECT_EQ(c.x.front(), 1);
    EXPECT_EQ(c.x.back(), 2);  // exactly the end, not a step short or past it
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_EQ(c.y[i], c.x[i]);
}

TEST_F(FplotTest, ABentCurveRefinesItsStepWhereThePredictionMisses) {
    // A steep vertical scale: some 8000 pixels per unit of y.
    ASSERT_EQ(run("plot(0, 0)"), kOk);
    AxesState& a = axes();
    a.yLimitMode = 2;
    a.yMin = 0;
    a.yMax = 0.05;
    a.xLimitMode = 2;
    a.xMin = -1;
    a.xMax = 1;
    setAxesPixelRect(&a, 0, 400, 0, 400);
    computeAxesTransform(&a, kAutoLimitMargin, false);
    ASSERT_LT(a.yScale, -6000) << a.yScale;
    ASSERT_EQ(run("fplot(inline('x^2'), [-1 1])"), kOk);
    const Curve c = curve();
    ASSERT_GT(c.x.size(), 101u);
    double smallest = 1, largest = 0;
    for (size_t i = 1; i < c.x.size(); ++i) {
        const double step = c.x[i] - c.x[i - 1];
        ASSERT_GT(step, 0);
        smallest = std::min(smallest, step);
        largest = std::max(largest, step);
        EXPECT_DOUBLE_EQ(c.y[i], c.x[i] * c.x[i]);
    }
    EXPECT_GE(smallest, 0.002 - 1e-12);  // never below a tenth of the first step
    EXPECT_LE(largest, 0.02 + 1e-12);    // never above it
    EXPECT_LT(smallest, 0.02 / 4);
    EXPECT_EQ(c.x.back(), 1);
}

TEST_F(FplotTest, IdStyleAndExtraArguments) {
    // Extra arguments from the fifth on reach the function: power(x, 3).
    ASSERT_EQ(run("fplot('power', [1 2], 'r', 7, 3)"), kOk);
    Curve c = curve();
    ASSERT_FALSE(c.x.empty());
    EXPECT_EQ(c.id, 7);
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_DOUBLE_EQ(c.y[i], std::pow(c.x[i], 3));
    // The named id; with named arguments extras are not passed.
    fresh();
    ASSERT_EQ(run("fplot('abs', [1 2], id=4)"), kOk);
    c = curve();
    EXPECT_EQ(c.id, 4);
    EXPECT_EQ(c.y.back(), 2);
}

TEST_F(FplotTest, FixedXLimitsBoundTheIntervalAndAnEmptyIntersectionDrawsNothing) {
    ASSERT_EQ(run("plot(0, 0)"), kOk);
    AxesState& a = axes();
    a.xLimitMode = 2;
    a.xMin = 0;
    a.xMax = 3;
    setAxesPixelRect(&a, 0, 300, 0, 300);
    computeAxesTransform(&a, kAutoLimitMargin, false);
    ASSERT_EQ(run("fplot('abs', [-1 2])"), kOk);
    Curve c = curve();
    ASSERT_FALSE(c.x.empty());
    double left = 0, right = 0;
    getVisibleXRange(&a, &left, &right);
    ASSERT_GT(left, -1);
    ASSERT_LT(left, 0);
    EXPECT_EQ(c.x.front(), left);
    EXPECT_EQ(c.x.back(), 2);
    const std::string before = dump();
    ASSERT_EQ(run("fplot('abs', [5 6])"), kOk);
    EXPECT_EQ(dump(), before);
}

TEST_F(FplotTest, SamplesThatNoLongerFitTheListEndTheCallWithNothingWritten) {
    ASSERT_EQ(run("plot(0, 0)"), kOk);
    const DisplayRecording& r = host.block()->recording;
    // Fillers leave 100 words: room for 43 samples, not for the 101 of a line.
    while (r.capacity - r.used > 30000) ASSERT_EQ(run("plot(1:10000)"), kOk);
    const int64_t m = (r.capacity - r.used - 13 - 100) / 2;
    ASSERT_GT(m, 0);
    ASSERT_EQ(run("plot(1:" + std::to_string(m) + ")"), kOk);
    ASSERT_LE(r.capacity - r.used, 101);
    const std::string before = dump();
    EXPECT_EQ(run("fplot('abs', [1 2])"), kHxPlotOverflow);
    EXPECT_EQ(dump(), before);
}

TEST_F(FplotTest, WithoutLimitsTheIntervalIsMinusFiveToFive) {
    ASSERT_EQ(run("fplot('sin')"), kOk);
    const Curve c = curve();
    ASSERT_FALSE(c.x.empty());
    EXPECT_EQ(c.x.front(), -5);
    EXPECT_EQ(c.x.back(), 5);
}

}  // namespace
}  // namespace kvx::testing
