// Step and impulse responses through the real entries: the values at the
// grid times against closed forms, the point layouts of the curves and the
// limits. Each KVX case fails with error() when a value is off.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "graphics/figures/axes_transform.h"

namespace kvx::testing {
namespace {

class TimeResponse : public ControlTest {};

// near(a, b, tol): equal sizes and the largest difference within tol.
const char* const kNear = "near = @(a, b, tol) isequal(size(a), size(b)) && max(abs(a(:) - b(:))) <= tol;";

TEST_F(TimeResponse, ValuesAndLayoutsOfTheOutputs) {
    const Case cases[] = {
        // The default horizon 10/|p|: two prefix points, then 201 samples.
        {"[y, t] = step(1, [1 1]); assert(near(t(1:3), [0; 0; 0], 0)); assert(near(t(end), 10, 1e-12));"
         "assert(near(y, [0; 1 - exp(-t(2:end))], 1e-12));",
         0, nullptr},
        {"[y, t] = step(1, [1 1], Range=[2 4]); assert(near(t, linspace(2, 4, 201)', 1e-12)); assert(near(y, 1 - exp(-t), 1e-12));",
         0, nullptr},
        // Poles at the origin: the horizon of 10, a ramp.
        {"[y, t] = step(1, [1 0]); assert(near(t(end), 10, 1e-12)); assert(near(y, [0; t(2:end)], 1e-11));", 0, nullptr},
        // The impulse of 1/s is the step of 1/1 (after the two prefix points).
        {"[y, t] = impulse(1, [1 0], Range=[0 5]); assert(near(y, [0; 0; ones(201, 1)], 1e-12)); assert(near(t(end), 5, 1e-12));", 0,
         nullptr},
        {"[y, t] = impulse([1 0], [1 3 2]); assert(near(y(3:end), 2 * exp(-2 * t(3:end)) - exp(-t(3:end)), 1e-12));", 0,
         nullptr},
        // Second order, underdamped, against the closed form.
        {"[y, t] = step(4, [1 0.8 4]); w = sqrt(4 - 0.16); s = exp(-0.4 * t) .* (cos(w * t) + 0.4 / w * sin(w * t));"
         "assert(near(y(3:end), 1 - s(3:end), 1e-11));",
         0, nullptr},
        // State space: one column per output; the impulse through C A and C B.
        {"A = [-1 0; 0 -2]; [y, t] = step(A, [1; 1], eye(2), [0; 1]);"
         "assert(near(y(3:end, :), [1 - exp(-t(3:end)), 1 + (1 - exp(-2 * t(3:end))) / 2], 1e-12));"
         "[y, t] = impulse(A, [1; 1], [1 1], 0); assert(near(y(3:end), exp(-t(3:end)) + exp(-2 * t(3:end)), 1e-12));",
         0, nullptr},
        // Offset on every point; Delay shifts the curve and its prefix.
        {"[y, t] = step(1, [1 1], Offset=2, Delay=1); assert(near(t(1:3), [0; 1; 1], 0)); assert(near(t(end), 11, 1e-12));"
         "assert(near(y, [2; 2; 3 - exp(-(t(3:end) - 1))], 1e-12));",
         0, nullptr},
        // Discrete: a line prefixed with (t0, Offset); the plain pulse response.
        {"[y, t] = dstep(1, [1 -0.5], 1); assert(near(t, [0; (0:15)'], 0)); assert(near(y(1:6), [0; 0; 1; 1.5; 1.75; 1.875], 1e-15));",
         0, nullptr},
        {"[y, t] = dimpulse(1, [1 -0.5], 1, Range=[-3 4]); assert(near(t, [-3; -1; (0:4)'], 0));"
         "assert(near(y, [0; 0; 0; 1; 0.5; 0.25; 0.125], 1e-15));",
         0, nullptr},
        {"[y, t] = dstep([-0.5 0; 0 0.5], [1; 1], [1 0; 0 1], [0; 0], 1, Range=[0 3]);"
         "assert(near(y, [0 0; 0 0; 1 1; 0.5 1.5; 0.75 1.75], 1e-15));",
         0, nullptr},
        {"[y, t] = dstep(1, [1 -0.5], 1, 'o', Range=[-2 2]); assert(near(t, (-2:2)', 0)); assert(near(y, [0; 0; 0; 1; 1.5], 0));",
         0, nullptr},
        {"[y, t] = dstep(1, [1 -0.5], 1, Stairs=true, Offset=1, Range=[0 2]);"
         "assert(near(t, [0; 0; 0; 1; 1; 2; 2], 0)); assert(near(y, [1; 1; 1; 1; 2; 2; 2.5], 0));",
         0, nullptr},
        {"y = dstep(1, [1 -0.5], 1e-6, Range=[0 1.5]);", kObjTooLarge, nullptr},
        // A range that ends or starts on a sample ends or starts there.
        {"[y, t] = dstep(1, [1 -0.5], 0.1, Range=[0 3 * 0.1]); assert(near(t, [0; (0:3)' * 0.1], 1e-15));"
         "[y, t] = dimpulse(1, [1 -0.5], 0.1, 'o', Range=[-3 * 0.1 1.1]); assert(near(t, (-3:11)' * 0.1, 1e-15));",
         0, nullptr},
        // The held model runs from t = 0: a range far from it is refused.
        {"y = step(1, [1 1], Range=[1e5 1e5 + 1]);", kObjTooLarge, nullptr},
        {"[y, t] = step(1, [1 1], Range=[1000 1001]); assert(near(y, 1 + 0 * t, 1e-12));", 0, nullptr},
        // A model and its multiples have the same response.
        {"[y1, t1] = step([1 2], [1 0.8 4]); [y2, t2] = step([1 2] * 1e-9, [1 0.8 4] * 1e-9);"
         "[y3, t3] = step([1 2] * 1e9, [1 0.8 4] * 1e9); assert(near(t1, t2, 0) && near(t1, t3, 0));"
         "assert(near(y1, y2, 1e-12) && near(y1, y3, 1e-12));",
         0, nullptr},
        // Leading zeros leave a numerator above the denominator: refused.
        {"y = step([1 1 1], [0 1 1]);", kIncompSize, nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        EXPECT_EQ(run(std::string(kNear) + c.call), c.status) << c.call << "\n" << errorOutput();
    }
}

TEST_F(TimeResponse, DiscreteDelayWarnsAndIsIgnored) {
    ASSERT_EQ(run(std::string(kNear) + "[y, t] = dstep(1, [1 -0.5], 1, Delay=0.5, Range=[0 2]);"
                                       "assert(near(t, [0; 0; 1; 2], 0)); assert(near(y, [0; 0; 1; 1.5], 0));"),
              0)
        << errorOutput();
    EXPECT_NE(errorOutput().find("Delay"), std::string::npos) << errorOutput();
}

TEST_F(TimeResponse, DrawnCurvesFollowTheModelRecord) {
    const Case cases[] = {
        {"dstep(1, [1 -0.5], 1, Stairs=true, Range=[0 2]);",
         0,
         "38 -1 1 6 | 1 0 1 1 1 -0.5\n"
         "1 -1 1 23 | S8 7 0 0 0 1 1 2 2 0 0 0 0 1 1 1.5\n"},
        {"dimpulse([0.5 0; 0 -0.5], [1; 1], [1 0; 0 1], [0; 0], 1, 'o', Range=[0 1]);",
         0,
         "41 -1 1 15 | 1 2 2 0.5 0 0 -0.5 1 1 1 0 0 1 0 0\n"
         "1 -1 1 13 | S8 2 0 1 0 1\n"
         "1 -1 1 13 | S8 2 0 1 0 1\n"},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
    // Stems widen the y limits to the base line.
    fresh();
    ASSERT_EQ(run("dstep(1, [1 -0.5], 1, Stems=true, Offset=5, Range=[0 2]);"), 0);
    EXPECT_LE(axes().yMin, 0);
}

// A style text followed by named plot options: the text's style with the
// options laid over it, wherever the response options are given.
TEST_F(TimeResponse, StyleTextWithNamedOptions) {
    struct StyleCase {
        const char* call;
        const char* style;  // the first curve's style in the dump
    } cases[] = {
        {"step(1, [1 1], 'r', LineWidth=2, Range=[0 1]);",
         "w=2 ls='_' fl=0x00 c=#FF0000FF fill=#FF000000 mk=0 ms=0 edge=#FFFFFFFF face=#FFFFFFFF"},
        {"step(1, [1 1], 'r', Range=[0 1], LineWidth=2);",
         "w=2 ls='_' fl=0x00 c=#FF0000FF fill=#FF000000 mk=0 ms=0 edge=#FFFFFFFF face=#FFFFFFFF"},
        {"dstep(1, [1 -0.5], 1, 'r', Stairs=true, Range=[0 2]);",
         "w=0 ls='_' fl=0x40 c=#FF0000FF fill=#FF000000 mk=0 ms=0 edge=#FFFFFFFF face=#FFFFFFFF"},
        // A colour alone keeps the text's stairs and colours the edges.
        {"dstep(1, [1 -0.5], 1, 's', Color='blue', Range=[0 2]);",
         "w=0 ls='_' fl=0x40 c=#FFFF0000 fill=#FF000000 mk=0 ms=0 edge=#FFFF0000 face=#FFFFFFFF"},
        {"impulse(1, [1 1], 'go', MarkerFaceColor='red', Size=3, Range=[0 1]);",
         "w=0 ls=0 fl=0x00 c=#FF000000 fill=#FF000000 mk='o' ms=3 edge=#FF008000 face=#FF0000FF"},
    };
    for (const StyleCase& c : cases) {
        fresh();
        EXPECT_EQ(run(c.call), kOk) << c.call;
        const std::string text = dump(true);
        const size_t at = text.find("\n1 -1 1 ");
        ASSERT_NE(at, std::string::npos) << c.call;
        EXPECT_EQ(text.substr(text.find('{', at) + 1, std::strlen(c.style)), c.style) << c.call;
    }
    // Two style texts are still one too many.
    EXPECT_EQ(run("step(1, [1 1], 'r', 'g', LineWidth=2);"), kBadArg);
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

class HybridStep : public ControlTest {
protected:
    struct Curve {
        double id = 0, index = 0;
        std::vector<double> x, y;
    };
    // The kind-1 records of the open list, in order.
    std::vector<Curve> curves() {
        AppBlockHeader* block = host.block();
        const DisplayRecording& r = block->recording;
        const double* d = displayListHeapOf(block)->cells() + 1 + r.start;
        std::vector<Curve> out;
        for (int64_t at = 0; at < r.used;) {
            const int64_t words = static_cast<int64_t>(d[at + 3]) + 4;
            if (d[at] == 1) {
                const auto count = static_cast<int64_t>(d[at + 12]);
                const double* x = d + at + 13;
                out.push_back({d[at + 1], d[at + 2], {x, x + count}, {x + count, x + 2 * count}});
            }
            at += words;
        }
        return out;
    }
};

TEST_F(HybridStep, HeldControllerOutputDrivesThePlant) {
    // A static controller: t1 = 10 + 10, 200 periods, so 6 fine steps each.
    ASSERT_EQ(run("hstep(1, 1, 0.1, 1, [1 1]);"), 0);
    std::vector<Curve> c = curves();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].x.size(), 1203u);
    EXPECT_EQ(c[0].x[0], 0);
    EXPECT_EQ(c[0].y[1], 0);
    EXPECT_NEAR(c[0].x.back(), 20, 1e-12);
    for (size_t k = 2; k < c[0].x.size(); ++k) EXPECT_NEAR(c[0].y[k], 1 - std::exp(-c[0].x[k]), 1e-12) << k;

    // A controller with memory: its output 0, 0.5, 0.75, ... held for a
    // period, the plant's state carried across the periods.
    fresh();
    ASSERT_EQ(run("hstep(0.5, [1 -0.5], 1, 1, [1 1]);"), 0);
    c = curves();
    ASSERT_EQ(c.size(), 1u);
    double held = 0, state = 0, prev = 0;
    for (size_t k = 2; k < c[0].x.size(); ++k) {
        const double t = c[0].x[k];
        const auto period = static_cast<int64_t>(std::floor(t + 1e-9));
        while (prev < period) {  // to the end of the period
            state = held + (state - held) * std::exp(-1.0);
            held = 0.5 * held + 0.5;
            ++prev;
        }
        const double inside = t - static_cast<double>(period);
        EXPECT_NEAR(c[0].y[k], held + (state - held) * std::exp(-inside), 1e-12) << t;
    }
}

// Fixed x limits give the range: within one sampling period the period
// takes 200 fine steps; an empty range draws without dividing by zero.
TEST_F(HybridStep, FixedLimitsWithinOnePeriod) {
    for (const double right : {0.18, 0.1}) {
        fresh();
        ASSERT_EQ(run("plot(0, 0);"), 0);
        AxesState& a = axes();
        a.xLimitMode = 2;
        a.xMin = right == 0.1 ? 0.1 : 0.12;
        a.xMax = right;
        a.yLimitMode = 2;
        a.yMin = 0;
        a.yMax = 1;
        setAxesPixelRect(&a, 0, 400, 0, 400);
        computeAxesTransform(&a, kAutoLimitMargin, false);
        ASSERT_EQ(run("hstep(1, 1, 0.1, 1, [1 1]);"), 0) << right;
        const std::vector<Curve> c = curves();
        ASSERT_EQ(c.size(), 2u);  // the plot, then the response
        const Curve& r = c[1];
        for (size_t k = 0; k < r.x.size(); ++k)
            EXPECT_NEAR(r.y[k], r.x[k] > 0 ? 1 - std::exp(-r.x[k]) : 0, 1e-12) << k;
        if (right == 0.18) {
            // The visible range (the limits and their margin) lies within
            // the period from 0.1 to 0.2.
            ASSERT_GT(r.x.size(), 100u);
            EXPECT_GT(r.x[0], 0.1);
            EXPECT_LT(r.x.back(), 0.2);
            EXPECT_NEAR(r.x[1] - r.x[0], 0.1 / 200, 1e-15);
        }
    }
}

TEST_F(HybridStep, RowsIdsAndRefusals) {
    ASSERT_EQ(run("hstep([1; 2], [1; 1], 0.1, 1, [1 1], 'r', 5);"), 0);
    const std::vector<Curve> c = curves();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].id, 5);
    EXPECT_EQ(c[1].id, 6);
    EXPECT_EQ(c[1].index, 2);
    EXPECT_NEAR(c[1].y.back(), 2, 1e-6);
    const Case refused[] = {
        {"hstep(1, 1, 0, 1, [1 1]);", kBadArg, nullptr},
        {"hstep(1, 1, Inf, 1, [1 1]);", kBadArg, nullptr},
        {"hstep(1, 1, 0.1, [1 0 0], [1 1]);", kIncompSize, nullptr},
        {"hstep([1; 2], [1; 1; 1], 0.1, 1, [1 1]);", kIncompSize, nullptr},
        {"hstep([1; 2], [1; 1], 0.1, [1; 1; 1], [1 1; 1 2; 1 3]);", kIncompSize, nullptr},
        {"hstep(1, 1, 1e-4, 1, [1 1]);", kObjTooLarge, nullptr},
        {"hstep(1, 1, 0.1, 1, [1 1], foo=2);", kUnknownNamedArg, nullptr},
    };
    runCases(refused, sizeof refused / sizeof refused[0]);
}

TEST_F(HybridStep, ImproperPlantIsNamed) {
    ASSERT_EQ(run("try, hstep(1, 1, 0.1, [1 0 0], [1 1]), catch e, disp(e.message), end"), 0);
    EXPECT_NE(standardOutput().find("Noncausal transfer function"), std::string::npos) << standardOutput();
}

}  // namespace
}  // namespace kvx::testing
