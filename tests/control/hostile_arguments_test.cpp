// Non-finite and huge numbers where a control built-in derives an integer
// (an input's number, a sample count, a grid, a point count) from a user's
// double: each call ends with its built-in's error or a sound result, never
// a conversion out of range (the sanitizer build runs this table too).
#include <string>

#include "control_fixture.h"

namespace kvx::testing {
namespace {

class HostileArguments : public ControlTest {};

TEST_F(HostileArguments, NonFiniteAndHugeValues) {
    // "X" stands for the value; the statuses for NaN, Inf, -Inf and 1e300.
    struct Row {
        const char* call;
        int32_t status[4];
    } rows[] = {
        // The number of the input.
        {"[n, d] = ss2tf([-1 0; 0 -2], eye(2), [1 1], [0 0], X);",
         {kIndexOutOfRange, kIndexOutOfRange, kTooFewArgin, kIndexOutOfRange}},
        {"[n, d] = ss2tf(-1, 1, 1, 0, X);", {kIndexOutOfRange, kIndexOutOfRange, 0, kIndexOutOfRange}},
        // Sampling periods, which set the number of samples.
        {"[n, d] = c2dm(1, [1 1], X);", {kBadArg, kBadArg, kBadArg, 0}},
        {"[a, b, c, d] = c2dm(-1, 1, 1, 0, X);", {kBadArg, kBadArg, kBadArg, 0}},
        {"[y, t] = dstep(1, [1 -0.5], X);", {kBadArg, kBadArg, kBadArg, 0}},
        {"[y, t] = dimpulse(1, [1 -0.5], X);", {kBadArg, kBadArg, kBadArg, 0}},
        {"[y, t] = dlsim(1, [1 -0.5], ones(5, 1), X);", {0, 0, 0, 0}},
        {"[y, t] = dinitial(0.5, 1, X, 1);", {kBadArg, kBadArg, kBadArg, 0}},
        {"hstep(0.5, [1 -0.5], X, 1, [1 1]);", {kBadArg, kBadArg, kBadArg, 0}},
        {"scale([-X 5 -1 1]); hstep(0.5, [1 -0.5], 1, 1, [1 1]);", {0, 0, 0, kObjTooLarge}},
        // Ranges, which set the first sample and the grids.
        {"[y, t] = dstep(1, [1 -0.5], 1, '*', Range=[X 5]);", {0, 0, kObjTooLarge, 0}},
        {"[y, t] = dstep(1, [1 -0.5], 1, '*', Range=[-X 5]);", {0, kObjTooLarge, 0, kObjTooLarge}},
        {"[y, t] = dstep(1, [1 -0.5], 1, Range=[0 X]);", {0, kObjTooLarge, 0, kObjTooLarge}},
        {"[y, t] = step(1, [1 1], Range=[-X 5]);", {0, 0, 0, 0}},
        {"[y, t] = step(1, [1 1], Range=[0 X]);", {0, 0, 0, 0}},
        {"[y, t] = impulse(1, [1 1], Range=[X 5]);", {0, 0, 0, 0}},
        {"[y, t] = dlsim(1, [1 -0.5], ones(5, 1), 1, Range=[-X 5]);", {0, kObjTooLarge, 0, kObjTooLarge}},
        {"[y, t] = lsim(1, [1 1], ones(3, 1), [0 1 2], Range=[-X 5]);", {0, kObjTooLarge, 0, 0}},
        {"[y, t] = lsim(-1, 1, 1, 0, ones(3, 1), [0 1 2], 1, Range=[0 X]);", {0, kObjTooLarge, 0, 0}},
        {"[m, w] = bodemag(1, [1 1], Range=[1 X]);", {0, 0, 0, 0}},
        {"[re, im, w] = nyquist(1, [1 1], Range=[1 X]);", {0, 0, 0, 0}},
        // Sample times, which set the grid of a continuous simulation.
        {"[y, t] = lsim(1, [1 1], ones(3, 1), [0 1 X]);", {0, kObjTooLarge, 0, 0}},
        {"[y, t] = lsim(-1, 1, 1, 0, ones(3, 1), [0 X 2], 1);", {0, 0, 0, 0}},
        {"[y, t] = lsim(1, [1 1], ones(3, 1), [-X 1 2]);", {0, kObjTooLarge, 0, 0}},
    };
    const char* values[4] = {"NaN", "Inf", "-Inf", "1e300"};
    for (const Row& r : rows) {
        for (int32_t v = 0; v < 4; ++v) {
            std::string call = r.call;
            for (size_t at = call.find('X'); at != std::string::npos; at = call.find('X'))
                call.replace(at, 1, std::string("(") + values[v] + ")");
            fresh();
            EXPECT_EQ(run(call), r.status[v]) << call << "\n" << errorOutput();
        }
    }
}

}  // namespace
}  // namespace kvx::testing
