// Plain calls and returns taken on the interpreter's short road: a call
// site follows a redefinition of its callee, a snapshot is refused at every
// pause inside a recursion, and a block that grows and moves under paused
// calls changes no result.
#include <string>

#include "vm_fixture.h"

namespace kvx::testing {
namespace {

const std::string kFibProgram =
    "function r = fib(n)\n"
    "  if n < 2\n"
    "    r = n;\n"
    "  else\n"
    "    r = fib(n - 1) + fib(n - 2);\n"
    "  end\n"
    "endfunction\n"
    "function r = scaled(z, k)\n"
    "  r = z * k;\n"
    "endfunction\n"
    "s = 0; for k = 1:40, s = s + scaled(1i, k) * 1i; end\n"
    "fprintf('%d %g %g\\n', fib(18), real(s), imag(s));\n";

class DirectCalls : public VmTest {
protected:
    std::string run(const std::string& text) {
        EXPECT_EQ(runCommandLine(text), kOk) << text << "\n" << capturedErr();
        return capturedOut();
    }
};

// The caller is compiled once; its call instruction must enter whatever
// function the name designates at each call.
TEST_F(DirectCalls, ACallSiteFollowsARedefinitionOfItsCallee) {
    const std::string f1 = "function r = f(x)\n  r = x + 1;\nendfunction\n";
    const std::string f2 = "function r = f(x, y)\n  r = x * 10;\nendfunction\n";
    const std::string caller = "function r = caller(x)\n  r = 0;\n  for k = 1:5, r = r + f(x); end\nendfunction\n";
    EXPECT_EQ(run(f1 + caller + "disp(caller(1))"), "        10\n");
    EXPECT_EQ(run("disp(caller(2))"), "        15\n");
    EXPECT_EQ(run(f2), "");
    EXPECT_EQ(run("disp(caller(2))"), "       100\n");
    run("clear('-f')");
    EXPECT_NE(runCommandLine("caller(2)"), kOk);
    EXPECT_EQ(run(f1 + caller + "disp(caller(3))"), "        20\n");
}

TEST_F(DirectCalls, SnapshotIsRefusedAtEveryPauseInsideARecursion) {
    ASSERT_EQ(runCommandLine(kFibProgram), kOk) << capturedErr();
    const std::string straight = capturedOut();
    EXPECT_EQ(straight, "2584 -820 0\n");

    EXPECT_GT(runRefusingSnapshots(ctx, kFibProgram), 1000);
    EXPECT_EQ(capturedOut(), straight);
}

TEST(DirectCallsInAGrowingBlock, ResultsSurviveTheBlockMovingUnderThePausedCalls) {
    EXPECT_EQ(runGrowing(kFibProgram, 1 << 20, 0), "2584 -820 0\ngrown 0");
    for (const int every : {1, 13, 97}) EXPECT_EQ(runGrowing(kFibProgram, 1 << 20, every), "2584 -820 0\ngrown 1");
}

}  // namespace
}  // namespace kvx::testing
