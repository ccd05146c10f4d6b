// nyquist, nichols and their discrete twins: the adaptive tracers against
// the model they trace, the records and limits of the drawn curves (with
// their dumps in golden/loop_curves.txt), the room the routines need and
// their outputs.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/figure_style.h"
#include "control_fixture.h"
#include "engine/context/status.h"
#include "graphics/figures/nyquist_nichols_response.h"
#include "lib/control/control_records.h"
#include "lib/control/nyquist_nichols.h"
#include "source_paths.h"

namespace kvx::testing {
namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;

std::vector<double> numbers(const std::string& text) {
    std::vector<double> v;
    std::stringstream s(text);
    std::string item;
    while (s >> item) v.push_back(std::stod(item));
    return v;
}

Complex polynomial(const std::vector<double>& c, Complex s) {
    Complex v = 0;
    for (double k : c) v = v * s + k;
    return v;
}

struct Model {
    const char* name;
    std::vector<double> num, den;
    bool discrete;
    double delay;
    // G at the stored frequency w: s = jw, or z = e^(jw); the delay turns
    // it by -w delay.
    Complex at(double w) const {
        const Complex s = discrete ? std::polar(1.0, w) : Complex(0, w);
        const Complex g = polynomial(num, s) / polynomial(den, s);
        return delay != 0 ? g * std::polar(1.0, -w * delay) : g;
    }
    TraceModel trace() const {
        TraceModel m;
        m.num = num.data();
        m.numDegree = static_cast<int32_t>(num.size()) - 1;
        m.den = den.data();
        m.denDegree = static_cast<int32_t>(den.size()) - 1;
        return m;
    }
};

bool near(Complex got, Complex want, double tolerance) {
    return std::abs(got - want) <= tolerance * std::max(1.0, std::abs(want));
}

// The curve a tracer wrote: n points of x, y and w.
struct Curve {
    std::vector<double> x, y, w;
};

Curve readPayload(const double* payload, int64_t length) {
    const auto n = static_cast<size_t>(payload[0]);
    EXPECT_EQ(length, 1 + 3 * static_cast<int64_t>(n));
    Curve c;
    c.x.assign(payload + 1, payload + 1 + n);
    c.y.assign(payload + 1 + n, payload + 1 + 2 * n);
    c.w.assign(payload + 1 + 2 * n, payload + 1 + 3 * n);
    return c;
}

TEST(LoopCurveTracers, TracePropertiesOverModelsAndViews) {
    const Model models[] = {
        {"1/(s+1)", {1}, {1, 1}, false, 0},
        {"integrator 1/(s(s+1))", {1}, {1, 1, 0}, false, 0},
        {"lightly damped 4/(s^2+0.1s+4)", {4}, {1, 0.1, 4}, false, 0},
        {"(s-1)/(s+1)^3 delayed 0.5", {1, -1}, {1, 3, 3, 1}, false, 0.5},
        {"pole at s = 1: (s+2)/(s-1)", {1, 2}, {1, -1}, false, 0},
        {"proper (2s^2+1)/(s^2+s+1)", {2, 0, 1}, {1, 1, 1}, false, 0},
        {"discrete 1/(z-0.5)", {1}, {1, -0.5}, true, 0},
        {"discrete (z+0.5)/(z^2-z+0.5)", {1, 0.5}, {1, -1, 0.5}, true, 0},
        {"discrete integrator 0.1/(z-1)", {0.1}, {1, -1}, true, 0},
    };
    struct View {
        double xMin, xMax, yMin, yMax, tolX, tolY;
        bool dB;
    };
    const View nyquistViews[] = {{-50, 50, -50, 50, 0.05, 0.05, false}, {-1.5, 1.5, -1, 1, 0.006, 0.006, false}};
    const View nicholsViews[] = {{-1e18, 1e18, -1e18, 1e18, 0.05, 0.05, false}, {-4, 0, 0.1, 3, 0.01, 0.02, true}};
    for (const Model& model : models) {
        for (bool nichols : {false, true}) {
            for (const View& v : nichols ? nicholsViews : nyquistViews) {
                for (bool negFreq : {false, true}) {
                    const int32_t degree = static_cast<int32_t>(model.den.size()) - 1;
                    TraceSettings s;
                    s.negFreq = negFreq;
                    s.dB = v.dB;
                    s.maxPoints = (nichols ? 100 : 400) * degree;
                    s.lo = 0;
                    s.hi = model.discrete ? kPi : 0;
                    s.delay = model.delay;
                    s.tolX = v.tolX;
                    s.tolY = v.tolY;
                    s.xMin = v.xMin;
                    s.xMax = v.xMax;
                    s.yMin = v.yMin;
                    s.yMax = v.yMax;
                    const int64_t space = 800 * degree + 10;
                    std::vector<double> out(static_cast<size_t>(space), NAN);
                    const TraceModel m = model.trace();
                    const int64_t length =
                        model.discrete ? (nichols ? traceNicholsDiscrete(m, s, out.data(), space)
                                                  : traceNyquistDiscrete(m, s, out.data(), space))
                                       : (nichols ? traceNicholsContinuous(m, s, out.data(), space)
                                                  : traceNyquistContinuous(m, s, out.data(), space));
                    const std::string what = std::string(model.name) + (nichols ? " nichols" : " nyquist") +
                                             (negFreq ? " negfreq" : "") + " view " + std::to_string(v.xMax);
                    const Curve c = readPayload(out.data(), length);
                    const size_t n = c.x.size();
                    ASSERT_GE(n, 3u) << what;
                    EXPECT_LE(static_cast<int64_t>(n), s.maxPoints) << what;
                    for (size_t k = 1; k < n; ++k)
                        EXPECT_GE(std::fabs(c.w[k]), std::fabs(c.w[k - 1])) << what << " point " << k;
                    // Every point but the first and the last is the model at
                    // its stored frequency.
                    for (size_t k = 1; k + 1 < n; ++k) {
                        const Complex g = model.at(c.w[k]);
                        if (!nichols) {
                            EXPECT_TRUE(near(Complex(c.x[k], c.y[k]), g, 1e-8))
                                << what << " point " << k << " w " << c.w[k] << ": " << c.x[k] << " " << c.y[k]
                                << " against " << g;
                            continue;
                        }
                        EXPECT_NEAR(c.y[k], std::abs(g), 1e-8 * std::max(1.0, std::abs(g))) << what << " point " << k;
                        if (c.y[k] <= 1e-9) continue;
                        const double turns = (c.x[k] - std::arg(g)) / (2 * kPi);
                        EXPECT_NEAR(turns, std::round(turns), 1e-8) << what << " point " << k;
                    }
                    // The last point at hi, not mirrored.
                    if (model.discrete) {
                        EXPECT_EQ(c.w[n - 1], kPi) << what;
                        const Complex g = model.at(kPi);
                        if (nichols)
                            EXPECT_NEAR(c.y[n - 1], std::abs(g), 1e-12) << what;
                        else
                            EXPECT_TRUE(near(Complex(c.x[n - 1], c.y[n - 1]), g, 1e-12)) << what;
                    } else {
                        EXPECT_EQ(c.w[n - 1], INFINITY) << what;
                    }
                }
            }
        }
    }
}

TEST(LoopCurveTracers, RangesAndTinySpaces) {
    const Model m{"1/(s+1)", {1}, {1, 1}, false, 0};
    TraceSettings s;
    s.maxPoints = 400;
    s.tolX = s.tolY = 0.05;
    s.xMin = s.yMin = -50;
    s.xMax = s.yMax = 50;
    // A frequency range: the first point at lo, the last at hi.
    s.lo = 1;
    s.hi = 3;
    std::vector<double> out(1000);
    Curve c = readPayload(out.data(), traceNyquistContinuous(m.trace(), s, out.data(), 1000));
    ASSERT_GE(c.w.size(), 3u);
    EXPECT_NEAR(c.w.front(), 1, 1e-15);
    EXPECT_NEAR(c.w.back(), 3, 1e-15);
    EXPECT_TRUE(near(Complex(c.x.back(), c.y.back()), m.at(3), 1e-12));
    // No room for five points: an empty curve, nothing but cell 0 written.
    for (int64_t space : {1, 31, 32 + 14, 32 + 6 + 14}) {
        std::vector<double> small(static_cast<size_t>(space), -7);
        s.lo = s.hi = 0;
        EXPECT_EQ(traceNyquistContinuous(m.trace(), s, small.data(), space), 1) << space;
        EXPECT_EQ(small[0], 0);
        EXPECT_EQ(std::count(small.begin(), small.end(), -7.0), space - 1) << space;
    }
    // A constant model gets no points (maxPoints 400 x degree 0).
    const Model constant{"2/3", {2}, {3}, false, 0};
    s.maxPoints = 0;
    EXPECT_EQ(traceNicholsContinuous(constant.trace(), s, out.data(), 1000), 1);
    EXPECT_EQ(out[0], 0);
}

class LoopCurves : public ControlTest {
protected:
    // Runs the statements and returns the printed numbers of `expression`.
    std::vector<double> values(const std::string& statements, const std::string& expression) {
        standardOutput().clear();
        EXPECT_EQ(run(statements + " disp(sprintf('%.17g ', " + expression + "));"), kOk) << statements;
        return numbers(standardOutput());
    }

    // The curve of the record after the system record of a drawn call.
    Curve curveRecord(const std::string& call) {
        fresh();
        EXPECT_EQ(run(call), kOk) << call;
        const std::string d = dump();
        const size_t at = d.find("\n2 -1 1 ");
        if (at == std::string::npos) {
            ADD_FAILURE() << call << ": no curve in\n" << d;
            return {};
        }
        const std::string line = d.substr(at + 1, d.find('\n', at + 1) - at - 1);
        const std::vector<double> payload = numbers(line.substr(line.find(" | S8 ") + 6));
        return readPayload(payload.data(), static_cast<int64_t>(payload.size()));
    }
};

// The whole dumps: a change in the trace shows here.
TEST_F(LoopCurves, DumpsAgainstGolden) {
    const char* calls[] = {
        "nyquist(1, [1 1]);",
        "nyquist(1, [1 0]);",
        "nyquist(1, [1 1], responseset('NegFreq', true));",
        "nichols(1, [1 1 0]);",
        "nyquist(2, 3); nichols(2, 3);",
        "dnyquist([1 0.5], [1 -1 0.5]); dnichols(1, [1 -0.5]);",
    };
    std::string all;
    for (const char* call : calls) {
        fresh();
        EXPECT_EQ(run(call), kOk) << call;
        all += std::string("> ") + call + "\n" + dump();
    }
    const std::string path = std::string(HX_SOURCE_DIR) + "/tests/control/golden/loop_curves.txt";
    if (std::getenv("HX_UPDATE_GOLDENS") != nullptr) {
        std::ofstream(path) << all;
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << "golden missing: " << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(all, want.str());
}

TEST_F(LoopCurves, DrawnCurvesAndLimits) {
    // 1/(s+1): from G(0) = 1 inside the view to G(inf) = 0, the last two
    // points at theta = pi (tan(pi/2) in double precision, then +inf).
    Curve c = curveRecord("nyquist(1, [1 1]);");
    size_t n = c.x.size();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(c.x[0], 1);
    EXPECT_EQ(c.y[0], 0);
    EXPECT_EQ(c.w[0], 0);
    EXPECT_EQ(c.w[n - 2], std::tan(kPi / 2));
    EXPECT_EQ(c.w[n - 1], INFINITY);
    EXPECT_NEAR(c.x[n - 1], 0, 1e-15);
    EXPECT_LE(axes().xMin, -5);
    EXPECT_GE(axes().xMax, 5);
    EXPECT_LE(axes().yMin, -5);
    EXPECT_GE(axes().yMax, 5);

    // The integrator starts far outside: the first point is just below
    // the view, at the frequency it was found at; frequencies increase.
    c = curveRecord("nyquist(1, [1 0]);");
    n = c.x.size();
    ASSERT_GE(n, 3u);
    EXPECT_LT(c.y[0], -50);
    EXPECT_GT(c.y[0], -50.5);
    EXPECT_NEAR(c.y[0], -1 / c.w[0], 1e-9);
    EXPECT_GE(c.y[1], -50);
    for (size_t k = 1; k < n; ++k) EXPECT_GT(c.w[k], c.w[k - 1]) << k;

    // NegFreq: the mirror image at negative frequencies, the first and
    // last points as they are.
    c = curveRecord("nyquist(1, [1 1], responseset('NegFreq', true));");
    n = c.x.size();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(c.w[0], 0);
    EXPECT_EQ(c.w[n - 1], INFINITY);
    for (size_t k = 1; k + 1 < n; ++k) {
        EXPECT_LT(c.w[k], 0) << k;
        EXPECT_GT(c.y[k], 0) << k;
        EXPECT_NEAR(c.x[k], 1 / (1 + c.w[k] * c.w[k]), 1e-12) << k;
    }

    // Nichols of a model with an integrator: the y limits reach the gain
    // 5, not the huge gains near 0.
    c = curveRecord("nichols(1, [1 1 0]);");
    EXPECT_GE(c.x.size(), 3u);
    EXPECT_EQ(axes().yMax, 5);
    EXPECT_LT(axes().xMin, -kPi + 0.1);

    // Discrete Nichols: the integrator at z = 1 is judged from the
    // polynomial, so a model scaled down or a slow pole sampled fast keeps
    // the limits of its curve, and a true integrator stays one.
    struct DiscreteNichols {
        const char* call;
        const char* twin;  // the same curve, or NULL for an integrator
    } discreteCases[] = {
        {"dnichols(1e-10, [1e-10 -0.5e-10]);", "dnichols(1, [1 -0.5]);"},
        {"dnichols(1e-10, [1e-10 -1e-10]);", nullptr},
        {"dnichols(1, [1 -1]);", nullptr},
    };
    for (const auto& t : discreteCases) {
        curveRecord(t.call);
        const AxesState scaled = axes();
        if (t.twin != nullptr) {
            curveRecord(t.twin);
            EXPECT_NEAR(scaled.yMin, axes().yMin, 1e-9) << t.call;
            EXPECT_NEAR(scaled.yMax, axes().yMax, 1e-9) << t.call;
        } else {
            EXPECT_EQ(scaled.yMax, 5) << t.call;
        }
    }
    // A slow pole sampled fast is no integrator: its gain near w = 0 (0 dB
    // at DC) sets the top of the view.
    curveRecord("dnichols(1e-3, [1 -0.999]);");
    EXPECT_LT(axes().yMax, 5);

    // A constant model: an empty curve.
    for (const char* call : {"nyquist(2, 3);", "nichols(2, 3);"}) EXPECT_TRUE(curveRecord(call).x.empty()) << call;

    // Stems widen the y limits to 0.
    fresh();
    ASSERT_EQ(run("nichols(1, [1 1], [1 2], Stems=true);"), kOk);
    EXPECT_EQ(axes().yMin, 0);
}

TEST_F(LoopCurves, OutputsAndFrequencyVectors) {
    const std::string w50 = "w = linspace(0.1, 10, 50);";
    // Three outputs: re, im and the given frequencies, 50-by-1 each.
    std::vector<double> v = values(w50 + " [re, im, f] = nyquist(1, [1 1], w);",
                                   "[size(re), size(im), size(f), max(abs(f - w')), "
                                   "max(abs(re + 1i * im - 1 ./ (1i * w' + 1)))]");
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 7), (std::vector<double>{50, 1, 50, 1, 50, 1, 0}));
    EXPECT_LT(v[7], 1e-15);
    // One output: the frequencies; two: re and im.
    v = values(w50 + " f = nyquist(1, [1 1], w); [re, im] = nyquist(1, [1 1], w);",
               "[size(f), max(abs(f - w')), max(abs(re + 1i * im - 1 ./ (1i * w' + 1)))]");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 3), (std::vector<double>{50, 1, 0}));
    EXPECT_LT(v[3], 1e-15);
    // [gain, phase, w] of nichols, traced; the phase kept where the gain
    // vanishes at infinity.
    v = values("[g, p, f] = nichols(1, [1 1]); n = numel(f);",
               "[size(g), size(p), size(f), max(abs(g - abs(1 ./ (1i * f + 1)))), "
               "max(abs(p(1:n-2) + atan(f(1:n-2)))), f(1), f(n), p(n) == p(n - 2)]");
    ASSERT_EQ(v.size(), 11u);
    EXPECT_EQ(v[0], v[2]);
    EXPECT_EQ(v[2], v[4]);
    EXPECT_EQ((std::vector<double>{v[1], v[3], v[5]}), (std::vector<double>{1, 1, 1}));
    EXPECT_LT(v[6], 1e-12);
    EXPECT_LT(v[7], 1e-12);
    EXPECT_EQ(v[8], 0);
    EXPECT_EQ(v[9], INFINITY);
    EXPECT_EQ(v[10], 1);
    // A delay turns every value by -w Delay; the Nichols phase follows.
    v = values("[re, im] = nyquist(1, [1 1], [0.5 2], responseset('Delay', 0.3)); "
               "[g, p] = nichols(1, [1 1], [0.5 2], responseset('Delay', 0.3));",
               "[re + 1i * im - exp(-0.3i * [0.5; 2]) ./ (1i * [0.5; 2] + 1); p + atan([0.5; 2]) + 0.3 * [0.5; 2]]");
    ASSERT_EQ(v.size(), 4u);
    for (double d : v) EXPECT_NEAR(d, 0, 1e-15);
    // Discrete: the angles 0..pi by default; a Range of angles.
    v = values("[re, im, f] = dnyquist(1, [1 -0.5]); [g, p, h] = dnichols(1, [1 -0.5], responseset('Range', [0.5 1]));",
               "[f(1), f(end), h(1), h(end), re(1), g(end) - abs(1 / (exp(1i) - 0.5))]");
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], kPi);
    EXPECT_EQ(v[2], 0.5);
    EXPECT_EQ(v[3], 1);
    EXPECT_EQ(v[4], 2);
    EXPECT_NEAR(v[5], 0, 1e-15);
    // An endless range of angles ends at pi, also for a curve that stays
    // right of the view (its points replace each other).
    v = values("[re, im, f] = dnyquist([1000 -499], [1 -0.5], responseset('Range', [0 Inf]));", "[f(end), re(end)]");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], kPi);
    EXPECT_NEAR(v[1], 1499 / 1.5, 1e-12);
    // A delay on a discrete model warns and is ignored.
    errorOutput().clear();
    v = values("[re, im] = dnyquist(1, [1 -0.5], [0.5 1], responseset('Delay', 2)); [a, b] = dnyquist(1, [1 -0.5], [0.5 1]);",
               "[re - a; im - b]");
    EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_NE(errorOutput().find("Delay option is ignored"), std::string::npos);
    EXPECT_EQ(run("w = nyquist(1, [1 1], responseset('Range', [1 2 3]));"), kBadSize);
}

// An evaluator called on a list whose free cells are counted.
class LoopCurveRoom : public ControlTest {
protected:
    int32_t call(bool nichols, int32_t nargout, int64_t freeCells, const double* vector, int32_t count,
                 int64_t* writeIndex, std::vector<double>* data) {
        static const double num[] = {1}, den[] = {1, 3, 3, 1};
        LtiSystem system;
        system.num = num;
        system.den = den;
        system.denDegree = 3;
        const PlotStyle style{};
        *writeIndex = 3;
        data->assign(static_cast<size_t>(3 + freeCells), -7);
        auto* evaluator = nichols ? evaluateNichols : evaluateNyquist;
        return evaluator(ctx(), nargout, data->data(), 3 + freeCells, writeIndex, system, false, 1, -1, vector, count,
                         &style, -1, 1, nullptr);
    }
};

TEST_F(LoopCurveRoom, RefusedBeforeAnythingIsWritten) {
    std::vector<double> data;
    int64_t writeIndex = 0;
    // The Nyquist tracer needs 800 x degree + 22 free cells.
    EXPECT_EQ(call(false, 0, 800 * 3 + 21, nullptr, 0, &writeIndex, &data), kControlPlotOverflow);
    EXPECT_EQ(writeIndex, 3);
    EXPECT_EQ(std::count(data.begin(), data.end(), -7.0), static_cast<int64_t>(data.size()));
    ASSERT_EQ(call(false, 0, 800 * 3 + 22, nullptr, 0, &writeIndex, &data), kOk);
    EXPECT_EQ(writeIndex, 3 + 12 + 1 + 3 * static_cast<int64_t>(data[15]));
    EXPECT_GT(data[15], 10);
    // Nichols: 13 cells and the mapped model (3 x 4 cells) for a trace,
    // which then finds no room for points.
    EXPECT_EQ(call(true, 0, 13 + 12 - 1, nullptr, 0, &writeIndex, &data), kControlPlotOverflow);
    EXPECT_EQ(std::count(data.begin(), data.end(), -7.0), static_cast<int64_t>(data.size()));
    ASSERT_EQ(call(true, 0, 13 + 12, nullptr, 0, &writeIndex, &data), kOk);
    EXPECT_EQ(writeIndex, 3 + 13);
    EXPECT_EQ(data[15], 0);
    // At given frequencies the record must fit: 12 + 3 h + 1 cells with
    // fewer free cells than that refused.
    const double w[] = {0.5, 1, 2};
    for (bool nichols : {false, true}) {
        EXPECT_EQ(call(nichols, 0, 12 + 10, w, 3, &writeIndex, &data), kControlPlotOverflow) << nichols;
        EXPECT_EQ(writeIndex, 3);
        EXPECT_EQ(std::count(data.begin(), data.end(), -7.0), static_cast<int64_t>(data.size()));
        ASSERT_EQ(call(nichols, 0, 12 + 11, w, 3, &writeIndex, &data), kOk) << nichols;
        EXPECT_EQ(writeIndex, 3 + 12 + 10);
        EXPECT_EQ(data[3 + 12 + 1 + 6 + 2], 2);  // the last frequency
    }
}

}  // namespace
}  // namespace kvx::testing
