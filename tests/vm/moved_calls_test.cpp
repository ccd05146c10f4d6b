// Arrays moved into calls and back (v = f(v, ...)) while the run pauses in
// yield mode: the engine refuses a snapshot at every pause, a block that
// grows and moves under the paused calls keeps every array, and the results
// are those of a run straight through.
#include <string>

#include "vm_fixture.h"

namespace kvx::testing {
namespace {

const std::string kSortProgram =
    "function v = rqsort(v, lo, hi)\n"
    "  if lo < hi\n"
    "    p = v(floor((lo + hi) / 2));\n"
    "    i = lo; j = hi;\n"
    "    while i <= j\n"
    "      while v(i) < p, i = i + 1; end\n"
    "      while v(j) > p, j = j - 1; end\n"
    "      if i <= j, t = v(i); v(i) = v(j); v(j) = t; i = i + 1; j = j - 1; end\n"
    "    end\n"
    "    v = rqsort(v, lo, j);\n"
    "    v = rqsort(v, i, hi);\n"
    "  end\n"
    "endfunction\n"
    "function r = sorted(n)\n"
    "  v = mod((1:n) * 7919, 1009);\n"
    "  w = v;\n"
    "  v = rqsort(v, 1, n);\n"
    "  r = [v; w];\n"
    "endfunction\n"
    "x = sorted(400);\n"
    "fprintf('%d %d %d %d %g\\n', all(diff(x(1, :)) >= 0), x(1, 1), x(1, end), isequal(sort(x(2, :)), x(1, :)), "
    "x(2, 1));\n";

class MovedCalls : public VmTest {};

TEST_F(MovedCalls, SnapshotIsRefusedAtEveryPauseInsideTheCalls) {
    ASSERT_EQ(runCommandLine(kSortProgram), kOk) << capturedErr();
    const std::string straight = capturedOut();
    EXPECT_EQ(straight, "1 1 1006 1 856\n");

    EXPECT_GT(runRefusingSnapshots(ctx, kSortProgram), 100);
    EXPECT_EQ(capturedOut(), straight);
    CountingWriter idle;
    EXPECT_EQ(writeEngineSnapshot(idle, ctx), kOk);
    EXPECT_GT(idle.pieces, 0);
}

TEST(MovedCallsInAGrowingBlock, ArraysSurviveTheBlockMovingUnderThePausedCalls) {
    EXPECT_EQ(runGrowing(kSortProgram, 1 << 20, 0), "1 1 1006 1 856\ngrown 0");
    for (const int every : {1, 7, 40}) EXPECT_EQ(runGrowing(kSortProgram, 1 << 20, every), "1 1 1006 1 856\ngrown 1");
}

}  // namespace
}  // namespace kvx::testing
