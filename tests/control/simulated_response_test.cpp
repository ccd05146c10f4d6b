// lsim and dlsim: values against closed forms, the grids, the shapes of
// the arguments and the curves drawn.
#include <string>

#include "control_fixture.h"
#include "lib/control/control_records.h"

namespace kvx::testing {
namespace {

class SimulatedResponse : public ControlTest {};

const char* const kNear = "near = @(a, b, tol) isequal(size(a), size(b)) && max(abs(a(:) - b(:))) <= tol;";

TEST_F(SimulatedResponse, ValuesGridsAndShapes) {
    const Case cases[] = {
        // The recursion from k = 0: relative degree 1 gives a leading 0.
        {"[y, t] = dlsim(1, [1 -0.5], ones(10, 1), 1); assert(near(t, (0:9)', 0));"
         "assert(near(y(1:5), [0; 1; 1.5; 1.75; 1.875], 1e-15));",
         0, nullptr},
        {"[y, t] = dlsim(1, [1 -0.5], ones(10, 1), 0); assert(isempty(y) && isempty(t));", 0, nullptr},
        // One output per input sample, whatever the rounding of (N - 1) Ts / Ts;
        // a range that ends or starts on a sample keeps it as its end or start.
        {"for n = [3 7 13 29 41], for ts = [0.1 0.3 0.7 1e-3], [y, t] = dlsim(1, [1 -0.5], ones(n, 1), ts);"
         "assert(numel(y) == n && numel(t) == n); end, end;"
         "[y, t] = dlsim(1, [1 -0.5], ones(13, 1), 0.1, Range=[0.3 1.1]); assert(near(t, (3:11)' * 0.1, 1e-12));",
         0, nullptr},
        {"[y, t] = dlsim(1, [1 -0.5], ones(3, 1), 1, Offset=1); assert(near(y, [1; 2; 2.5], 1e-15));", 0, nullptr},
        // State space with an initial state and two inputs.
        {"[y, t] = dlsim(0.5, [1 2], 1, [0 0], [1 0; 0 1; 0 0], 1, 4); assert(near(y, [4; 3; 3.5], 1e-15));", 0,
         nullptr},
        // Fewer than 200 times: a grid of 201 points over their range;
        // with tOnly the response at those times.
        {"t = linspace(0, 5, 50)'; [y, tg] = lsim(1, [1 1], ones(50, 1), t); assert(near(size(tg), [201 1], 0));"
         "assert(near(y, 1 - exp(-tg), 1e-12));"
         "[y, t2] = lsim(1, [1 1], ones(50, 1), t, tOnly=true); assert(near(t2, t, 0));"
         "assert(near(y, 1 - exp(-t), 1e-4));",
         0, nullptr},
        // 400 even times from 0: the grid is t; a sine through the hold.
        {"t = linspace(0, 5, 400)'; [y, tg] = lsim(1, [1 1], sin(t), t); assert(near(tg, t, 0));"
         "assert(near(y, (sin(t) - cos(t) + exp(-t)) / 2, 2e-5));",
         0, nullptr},
        {"t = linspace(0, 5, 400)'; [y, tg] = lsim(-1, 1, 1, 0, ones(400, 1), t, 2);"
         "assert(near(y, 1 + exp(-t), 1e-12));",
         0, nullptr},
        // Times that start after 0: the input applies at its own times.
        {"t = (5:0.05:10)'; [y, tg] = lsim(1, [1 1], ones(101, 1), t); assert(tg(1) >= 5 && abs(tg(end) - 10) < 1e-12);"
         "assert(near(y, 1 - exp(-(tg - 5)), 0.02));",
         0, nullptr},
        // A state space follows the finest step of t, within 1000 points; a
        // transfer function keeps 201 points unless t is 200 or more even times from 0.
        {"t = linspace(0, 5, 400)'; [y, tg] = lsim(-1, 1, 1, 0, ones(400, 1), t); assert(near(tg, t, 1e-12));"
         "assert(near(y, 1 - exp(-t), 1e-12));"
         "t = sort([linspace(0, 5, 60), 2.0349])'; [y, tg] = lsim(-1, 1, 1, 0, ones(61, 1), t);"
         "assert(numel(tg) == 1000 && near(tg(end), 5, 1e-12)); [y, tg] = lsim(1, [1 1], ones(61, 1), t); assert(numel(tg) == 201);"
         "t = linspace(0, 5, 3000)'; [y, tg] = lsim(-1, 1, 1, 0, ones(3000, 1), t); assert(numel(tg) == 1000);"
         "[y, tg] = lsim(1, [1 1], ones(3000, 1), t); assert(near(tg, t, 0));",
         0, nullptr},
        // A held step from rest: 0 at t = 0 for a strictly proper model.
        {"t = linspace(0, 5, 400)'; [y, tg] = lsim([1 2], [1 3 2], ones(400, 1), t);"
         "assert(y(1) == 0); assert(near(y, 1 - exp(-t), 1e-12));",
         0, nullptr},
        // A dead time shifts the response once: a ramp into 1/(s + 2)
        // behind 0.5 s gives y(t) = r(t - 0.5), r(t) = t/2 - 1/4 + e^(-2t)/4,
        // on the grid's own times from the first time of t.
        {"r = @(t) (t > 0) .* (t / 2 - 1 / 4 + exp(-2 * t) / 4); t = 0:0.1:5;"
         "[y, tg] = lsim(1, [1 2], t, t, Delay=0.5); assert(near(tg, (0:200)' / 40, 1e-12));"
         "assert(near(y, r(tg - 0.5), 1e-12));"
         "[y, tg] = lsim(-2, 1, 1, 0, t, t, Delay=0.5); assert(tg(1) == 0 && abs(tg(end) - 5) < 1e-12);"
         "assert(near(y, r(tg - 0.5), 1e-12));"
         "[y, t2] = lsim(1, [1 2], t, t, Delay=0.5, tOnly=true); assert(near(t2, t', 0));"
         "assert(near(y([7 51]), [0.004682688269495; 2.000030852451], 1e-12));",
         0, nullptr},
        {"lsim(-1, 1, 1, 0, ones(400, 1), linspace(0, 5, 400), [1; 2]);", kIncompSize, nullptr},
        {"lsim(1, [1 1], ones(10, 1), 1:9);", kIncompSize, nullptr},
        {"lsim([1 1 1], [1 1], ones(10, 1), 1:10);", kIncompSize, nullptr},
        {"y = lsim([1; 2], [1 1; 1 2], ones(10, 1), 1:10);", kBadSize, nullptr},
        {"lsim(1, [1 1], ones(10, 1), 1:10, foo=3);", kUnknownNamedArg, nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        EXPECT_EQ(run(std::string(kNear) + c.call), c.status) << c.call << "\n" << errorOutput();
    }
}

TEST_F(SimulatedResponse, DrawnCurves) {
    const Case cases[] = {
        {"dlsim(1, [1 -0.5], ones(3, 1), 1, Stairs=true, id=2);", 0,
         "1 2 1 21 | S8 6 0 1 1 2 2 3 0 0 1 1 1.5 1.5\n"},
        {"dlsim(0, 1, [1; 2], [0; 0], [1; 1], 1, 'o');", 0,
         "1 -1 1 13 | S8 2 0 1 0 1\n"
         "1 -1 2 13 | S8 2 0 1 0 2\n"},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// The curve is built in the list's free cells (two a point) before its
// record (13 + 2 a point) is written below them: 10 points need 53 cells.
TEST_F(SimulatedResponse, CurvesAreBuiltInTheListsFreeCells) {
    for (int64_t spare : {-1, 0}) {
        fresh();
        ASSERT_EQ(run("plot(0, 0);"), 0);
        DisplayRecording& recording = host.block()->recording;
        const int32_t used = recording.used;
        recording.capacity = static_cast<int32_t>(used + 53 + spare);
        EXPECT_EQ(run("dlsim(1, [1 -0.5], ones(10, 1), 1);"), spare < 0 ? kControlPlotOverflow : 0) << spare;
        EXPECT_EQ(recording.used, spare < 0 ? used : used + 33) << spare;
    }
}

}  // namespace
}  // namespace kvx::testing
