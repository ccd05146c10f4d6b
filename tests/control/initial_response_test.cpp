// initial and dinitial: the free response against closed forms, the
// initial-condition record and the refusals of the call's shapes.
#include <string>

#include "control_fixture.h"
#include "lib/control/control_records.h"

namespace kvx::testing {
namespace {

class InitialResponse : public ControlTest {};

const char* const kNear = "near = @(a, b, tol) isequal(size(a), size(b)) && max(abs(a(:) - b(:))) <= tol;";

TEST_F(InitialResponse, FreeResponsesAndShapes) {
    const Case cases[] = {
        // The horizon 10/1 + 10/2 from the eigenvalues; C e^(At) x0 per output.
        {"A = [-1 0; 0 -2]; [y, t] = initial(A, eye(2), [1; 2]); assert(near(t(end), 15, 1e-12));"
         "assert(near(y(3:end, :), [exp(-t(3:end)), 2 * exp(-2 * t(3:end))], 1e-12));"
         "[y, t] = initial(A, [1; 1], [1 1], 0, [1; 2], Range=[0 1]);"
         "assert(near(y(3:end), exp(-t(3:end)) + 2 * exp(-2 * t(3:end)), 1e-12));",
         0, nullptr},
        // A coupled model: the exponential, not the diagonal, carries the state.
        {"[y, t] = initial([0 1; -2 -3], [1 0], [1; 0], Range=[0 2]); tt = t(3:end);"
         "assert(near(y(3:end), 2 * exp(-tt) - exp(-2 * tt), 1e-12));",
         0, nullptr},
        // Discrete: C A^k x0 from k = 0, in both forms.
        {"[y, t] = dinitial(0.5, 1, 1, 0, 1, 2, Range=[0 3]); assert(near(t, [0; 0; 1; 2; 3], 0));"
         "assert(near(y, [0; 2; 1; 0.5; 0.25], 0));"
         "[y2, t2] = dinitial(0.5, 1, 1, 2, Range=[0 3]); assert(near(y2, y, 0));",
         0, nullptr},
        {"initial([-1 0; 0 -2], eye(2), [1 2]);", kNonColumnVector, nullptr},
        {"initial([-1 0; 0 -2], eye(3), [1; 2]);", kIncompSize, nullptr},
        {"initial([-1 0; 0 -2], [1; 1], [1 1], [0; 0], [1; 2]);", kIncompSize, nullptr},
        {"initial(-1, 1, 1, foo=1);", kUnknownNamedArg, nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        EXPECT_EQ(run(std::string(kNear) + c.call), c.status) << c.call << "\n" << errorOutput();
    }
}

TEST_F(InitialResponse, DrawsTheConditionRecordThenOneCurvePerOutput) {
    const Case cases[] = {
        {"dinitial(0.5, [1; 2], 1, 3, 'o', 4, Range=[0 1]);", 0,
         "44 4 1 7 | 1 1 2 0.5 1 2 3\n"
         "1 4 1 13 | S8 2 0 1 3 1.5\n"
         "1 4 1 13 | S8 2 0 1 6 3\n"},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// The condition record is written only with n (n + p + 1) + 9 cells free
// past the write index: one cell short, nothing is written; with that room
// the record goes in and the curves, which do not fit, fail next.
TEST_F(InitialResponse, ConditionRecordRoom) {
    const int64_t room = 2 * (2 + 2 + 1) + 9, record = 6 + 2 * (2 + 2 + 1);
    for (int64_t spare : {-1, 0}) {
        fresh();
        ASSERT_EQ(run("plot(0, 0);"), 0);
        DisplayRecording& recording = host.block()->recording;
        const int32_t used = recording.used;
        recording.capacity = static_cast<int32_t>(used + room + spare);
        EXPECT_EQ(run("initial([-1 0; 0 -2], eye(2), [1; 2]);"), kControlPlotOverflow) << spare;
        EXPECT_EQ(recording.used, spare < 0 ? used : used + record) << spare;
    }
    fresh();
    ASSERT_EQ(run("plot(0, 0);"), 0);
    ASSERT_EQ(run("initial([-1 0; 0 -2], eye(2), [1; 2]);"), 0);
}

}  // namespace
}  // namespace kvx::testing
