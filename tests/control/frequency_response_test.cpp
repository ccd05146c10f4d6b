// bodemag, bodephase, sigma and their discrete twins: values against the
// oracle table (which also holds Nyquist and Nichols points at given
// frequencies), the generated grids, the phase, the options, the records
// and the limits they widen.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/figure_style.h"
#include "control_fixture.h"
#include "engine/context/status.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/frequency_response.h"
#include "lib/control/control_records.h"
#include "source_paths.h"

namespace kvx::testing {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> numbers(const std::string& text, char separator) {
    std::vector<double> v;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, separator))
        if (!item.empty()) v.push_back(std::stod(item));
    return v;
}

class FrequencyResponse : public ControlTest {
protected:
    // Runs the statements and returns the printed numbers of `expression`.
    std::vector<double> values(const std::string& statements, const std::string& expression) {
        standardOutput().clear();
        EXPECT_EQ(run(statements + " disp(sprintf('%.16e\\n', " + expression + "));"), kOk) << statements;
        return numbers(standardOutput(), '\n');
    }
};

TEST_F(FrequencyResponse, AgainstOracle) {
    std::ifstream in(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/control_freq.tsv");
    ASSERT_TRUE(in) << "oracle table missing";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        const std::string kind = line.substr(0, a), call = line.substr(a + 1, b - a - 1);
        const std::vector<double> expected = numbers(line.substr(b + 1), ',');
        // Nyquist and Nichols rows hold both outputs, one after the other.
        const bool pair = kind == "n" || kind == "c";
        // The table holds the curves one after the other: v' lists them so.
        const std::vector<double> got = values("[v, w] = " + call + ";", pair ? "[v; w]" : "v'");
        ASSERT_EQ(got.size(), expected.size()) << call;
        for (size_t k = 0; k < got.size(); ++k) {
            if (kind == "p" || (kind == "c" && k >= got.size() / 2)) {
                // Unwrapping may choose another turn than the oracle.
                const double turns = std::round((got[k] - expected[k]) / (2 * kPi));
                EXPECT_NEAR(got[k] - 2 * kPi * turns, expected[k], 1e-10) << call << " point " << k;
            } else {
                EXPECT_NEAR(got[k], expected[k], 1e-10 * std::max(1.0, std::abs(expected[k]))) << call << " point "
                                                                                              << k;
            }
        }
    }
}

struct GridCase {
    const char* statements;
    const char* expression;
    std::vector<double> expected;
};

TEST_F(FrequencyResponse, GridsOptionsAndOutputs) {
    const double step = 10.0 / 199;
    const GridCase cases[] = {
        // Default linear grid from the poles; sizes of both outputs.
        {"[m, w] = bodemag(1, [1 1]);", "[size(m), size(w), w(1), w(200), m(1)]", {200, 1, 200, 1, 0, 10, 1}},
        {"m = bodemag(1, [1 1]);", "size(m)", {200, 1}},
        // Infinite at 0: the first points are evaluated (and stored) at a
        // tenth of the step; the last point is still the top of the range.
        {"[m, w] = bodemag(1, [1 0]);", "[m(1), w(2), w(11), w(200), m(2) * w(2)]", {INFINITY, step / 10, step, 10, 1}},
        // The phase of an integrator with a pole: -pi/2 towards -pi, no turn.
        {"p = bodephase(1, [1 1 0]);", "[p(1), max(abs(diff(p))) < 0.5, p(200) < -3 * pi / 4, p(200) > -pi]",
         {-kPi / 2, 1, 1, 1}},
        // Delay subtracts w.
        {"p = bodephase(1, [1 1], [0 1 3], responseset('Delay', 1));", "p", {0, -kPi / 4 - 1, -std::atan(3.0) - 3}},
        {"p = dbodephase(1, [1 -0.5], 0.1, [0 1], responseset('Delay', 1)); q = dbodephase(1, [1 -0.5], 0.1, [0 1]);",
         "p - q", {0, 0}},
        // Discrete range up to pi/Ts.
        {"[m, w] = dbodemag(1, [1 -0.5], 0.1);", "[w(1), w(200), m(1)]", {0, 10 * kPi, 2}},
        // Range, and a Range whose high is not above its low.
        {"[m, w] = bodemag(1, [1 1], responseset('Range', [2 4]));", "[w(1), w(200)]", {2, 4}},
        {"[m, w] = bodemag(1, [1 1], responseset('Range', [10 1]));", "[w(1), w(200)]", {0, 10}},
        // Two inputs: two singular values, the larger first.
        {"s = sigma([-1 0; 0 -2], [1 0; 0 3], eye(2), zeros(2));", "[size(s), all(s(:, 1) >= s(:, 2))]", {200, 2, 1}},
    };
    for (const GridCase& c : cases) {
        const std::vector<double> got = values(c.statements, c.expression);
        ASSERT_EQ(got.size(), c.expected.size()) << c.statements;
        for (size_t k = 0; k < got.size(); ++k) {
            if (std::isinf(c.expected[k]))
                EXPECT_EQ(got[k], c.expected[k]) << c.statements << k;
            else
                EXPECT_NEAR(got[k], c.expected[k], 1e-8 * std::max(1.0, std::abs(c.expected[k]))) << c.statements << k;
        }
    }
    errorOutput().clear();
    EXPECT_EQ(run("p = dbodephase(1, [1 -0.5], 0.1, [0 1], responseset('Delay', 1));"), kOk);
    EXPECT_NE(errorOutput().find("Delay option is ignored"), std::string::npos);
    EXPECT_EQ(run("m = bodemag(1, [1 1], responseset('Range', [1 2 3]));"), kBadSize);
}

TEST_F(FrequencyResponse, RecordsAndLimits) {
    // One curve after the system record: header, style, N, w, values.
    EXPECT_EQ(run("bodemag(2, [1 1], [0 1]);"), kOk);
    EXPECT_EQ(dump(), "82 -1 -1 1 | 0\n21 -1 1 5 | 0 1 2 1 1\n1 -1 1 13 | S8 2 0 1 2 1.4142135623730951\n");
    // The infinite first value stays out of the y limits.
    fresh();
    EXPECT_EQ(run("bodemag(1, [1 0]);"), kOk);
    EXPECT_EQ(axes().xMin, 0);
    EXPECT_EQ(axes().xMax, 10);
    EXPECT_TRUE(std::isfinite(axes().yMax));
    EXPECT_NEAR(axes().yMax, 10 / (10.0 / 199), 1e-9);
    // One curve per output of a state-space model.
    fresh();
    EXPECT_EQ(run("bodephase([-1 0; 0 -2], [1; 1], eye(2), [0; 0], [1 2]);"), kOk);
    const std::string d = dump();
    size_t curves = 0;
    for (size_t at = d.find("\n1 -1 1 13 |"); at != std::string::npos; at = d.find("\n1 -1 1 13 |", at + 1)) ++curves;
    EXPECT_EQ(curves, 2u) << d;
    // Stems widen the y limits to the base line.
    fresh();
    EXPECT_EQ(run("bodemag(1, [1 1], [1 2], Stems=true);"), kOk);
    EXPECT_EQ(axes().yMin, 0);
}

// What the subplot's axes decide: the grid of a logarithmic x axis, the
// range of fixed x limits and the base line of stems on a dB axis.
TEST_F(FrequencyResponse, SubplotAxes) {
    ASSERT_EQ(run("bodemag(1, [1 1]); clf;"), kOk);
    axes().scaleFlags |= kScaleXLog;
    std::vector<double> v = values("[m, w] = dbodemag(1, [1 -0.5], 0.1);", "[w(1), w(200), w(2) / w(1), w(200) / w(199)]");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0], kPi / 100, 1e-15);
    EXPECT_NEAR(v[1], 10 * kPi, 1e-12);
    EXPECT_NEAR(v[2], std::pow(1000, 1.0 / 199), 1e-12);
    EXPECT_NEAR(v[3], v[2], 1e-9);
    // Fixed x limits give the range of a generated grid.
    axes().scaleFlags &= ~kScaleXLog;
    lockAxesLimits2D(&axes(), 2, 4, 0, 0);
    v = values("[m, w] = bodemag(1, [1 1]);", "[w(1), w(200)]");
    double lo = 0, hi = 0;
    getVisibleXRange(&axes(), &lo, &hi);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], lo);
    EXPECT_EQ(v[1], hi);
    EXPECT_NEAR(lo, 2, 0.5);
    EXPECT_NEAR(hi, 4, 0.5);
    // Stems on a dB axis widen the y limits to 1, not 0.
    ASSERT_EQ(run("clf;"), kOk);
    axes().xLimitMode = axes().yLimitMode = kLimitNone;
    axes().scaleFlags |= kScaleYDb;
    ASSERT_EQ(run("bodemag(1, [1 1], [1 2], Stems=true);"), kOk);
    EXPECT_EQ(axes().yMax, 1);
    EXPECT_NEAR(axes().yMin, 1 / std::sqrt(5.0), 1e-15);
    // Two inputs: two singular values, each falling with the frequency.
    v = values("s = sigma([-1 0; 0 -2], [1 0; 0 3], eye(2), zeros(2));", "[all(diff(s(:, 1)) < 0), all(diff(s(:, 2)) < 0)]");
    EXPECT_EQ(v, (std::vector<double>{1, 1}));
}

TEST_F(FrequencyResponse, RoomForTheRecord) {
    // Two points: a record of 17 cells, which the free cells must exceed.
    const double num[] = {1}, den[] = {1, 1}, w[] = {0, 1};
    LtiSystem system;
    system.num = num;
    system.den = den;
    system.denDegree = 1;
    const PlotStyle style{};
    for (int64_t capacity : {20, 21, 22}) {
        std::vector<double> data(static_cast<size_t>(capacity), -7);
        int64_t writeIndex = 3;
        const int32_t status = evaluateBodeMagnitude(ctx(), 0, data.data(), capacity, &writeIndex, system, false, 1,
                                                     -1, w, 2, &style, -1, 1, nullptr);
        if (capacity - 3 > 17) {
            EXPECT_EQ(status, kOk);
            EXPECT_EQ(writeIndex, 20);
            EXPECT_EQ(data[19], std::sqrt(0.5));
        } else {
            EXPECT_EQ(status, kControlPlotOverflow) << capacity;
            EXPECT_EQ(writeIndex, 3);
            EXPECT_EQ(std::count(data.begin(), data.end(), -7.0), capacity) << capacity;
        }
    }
}

}  // namespace
}  // namespace kvx::testing
