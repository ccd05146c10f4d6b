// Sequences the loop runs as one step (a variable or constant feeding
// scalar arithmetic, arithmetic feeding a store, a loop's next value
// feeding its variable) count as the dispatches they replace: the cancel
// test is still polled on exactly every 503rd one, also when the poll
// point falls inside such a sequence.
#include "vm_fixture.h"

namespace kvx::testing {
namespace {

constexpr uint16_t w(int32_t v) { return static_cast<uint16_t>(v); }

int32_t gPolls = 0;
bool countPoll(void*) {
    ++gPolls;
    return false;
}

// A fresh engine that counts its cancel polls, and the start of a fragment:
// `lead` times a counted pushrealint (popped by a chaining pop), then ans = 1
// (lead + 2 dispatches).
class FusedSteps : public VmTest {
protected:
    Code freshRunWithLead(int32_t lead) {
        SetUp();
        ctx->cancelTest = countPoll;
        gPolls = 0;
        Code code;
        for (int32_t i = 0; i < lead; ++i) code.insert(code.end(), {kOpPushrealint, 1, kOpPop});
        code.insert(code.end(), {kOpPushrealint, 1, kOpSetvar, 0});
        return code;
    }
};

TEST_F(FusedSteps, KeepThePollingPoints) {
    // `lead` times a counted pushrealint (popped by a chaining pop), ans = 1,
    // then `groups` times ans = ans + 1 (getvar, pushrealint, plus, setvar:
    // four dispatches), then ans is returned: lead + 2 + 4 x groups + 2
    // dispatches. The leads move the poll point through every place of a group.
    for (int32_t groups : {124, 125, 250, 251, 377}) {
        for (int32_t lead = 0; lead < 4; ++lead) {
            Code code = freshRunWithLead(lead);
            for (int32_t i = 0; i < groups; ++i)
                code.insert(code.end(), {kOpGetvar, 0, kOpPushrealint, 1, kOpPlus, kOpSetvar, 0});
            code.insert(code.end(), {kOpGetvar, 0, kOpRetexpr});
            ASSERT_EQ(runFragment(code, 1), kOk) << groups;
            EXPECT_EQ(topScalar(), 1.0 + groups);
            EXPECT_EQ(gPolls, (lead + 4 * groups + 4) / 503) << groups << " groups, lead " << lead;
            popValue(ctx);
        }
    }
}

TEST_F(VmTest, FusedLoopStepsKeepThePollingPoints) {
    // ans = 0; for k = 1:n, ans = ans + k; end: the loop's next value goes
    // straight into k, and ans + k straight into ans.
    for (int16_t n : {100, 167, 168, 300}) {
        SetUp();
        ctx->cancelTest = countPoll;
        gPolls = 0;
        nameBaseVariable(1, "k");
        const Code code = {kOpPush0,    kOpSetvar, 0,    kOpPush1,  kOpPushrealint, w(n), kOpMakevec, 2,
                           kOpGetcount, 11,        kOpSetvar, 1,    kOpGetvar, 0,     kOpGetvar, 1,
                           kOpPlus,     kOpSetvar, 0,    kOpJump,   w(-13),         kOpPop, kOpGetvar, 0,
                           kOpRetexpr};
        ASSERT_EQ(runFragment(code, 1), kOk) << n;
        EXPECT_EQ(topScalar(), n * (n + 1) / 2.0);
        // Dispatches: push0 chains into setvar (1), push1 chains into
        // pushrealint (1), makevec (1); per pass getcount, setvar, getvar,
        // getvar, plus, setvar, jump (7); the last getcount, pop chaining
        // into getvar, retexpr (3).
        const int32_t dispatches = 3 + 7 * n + 3;
        EXPECT_EQ(gPolls, dispatches / 503) << n;
        popValue(ctx);
    }
}


TEST_F(FusedSteps, WholeScalarStatementsKeepThePollingPoints) {
    // Statements behind their stmtinfo (a chaining instruction), each run as
    // one step, count the dispatches of their instructions: ans = ans + 1
    // (getvar, pushrealint, plus, setvar: 4); b = ans + 1 / (ans * 3)
    // (getvar, push1 chaining, getvar, pushrealint, times, rdivide, plus,
    // setvar: 7); a jump on ans < 0 (getvar, pushrealint, lt, jumpiffalse: 4);
    // a jump on ans > 0 && 1 <= 0 (getvar, pushrealint, gt, jumpand, push1
    // and push0 chaining, le, jumpiffalse: 6); b = ans (getvar, setvar: 2);
    // v(i) = v(i) + ans (the read and the store four each, getvar, plus: 10).
    constexpr int32_t kPerGroup = 4 + 7 + 4 + 6 + 2 + 10;
    for (int32_t groups : {20, 21, 22, 23, 44, 45}) {
        for (int32_t lead = 0; lead < 23; lead += 2) {
            Code code = freshRunWithLead(lead);
            // v = zeros(1, 3) (push1 chaining, pushrealint, zeros, setvar: 3); i = 2 (2).
            code.insert(code.end(), {kOpPush1, kOpPushrealint, 3, kOpZeros, 2, kOpSetvar, 2, kOpPushrealint, 2, kOpSetvar, 3});
            for (int32_t i = 0; i < groups; ++i) {
                code.insert(code.end(), {kOpStmtinfo, w(-1), 1, kOpGetvar, 0, kOpPushrealint, 1, kOpPlus, kOpSetvar, 0});
                code.insert(code.end(), {kOpStmtinfo, w(-1), 2, kOpGetvar, 0, kOpPush1, kOpGetvar, 0, kOpPushrealint, 3,
                                         kOpTimes, kOpRdivide, kOpPlus, kOpSetvar, 1});
                code.insert(code.end(), {kOpStmtinfo, w(-1), 3, kOpGetvar, 0, kOpPushrealint, 0, kOpLt, kOpJumpiffalse, 0});
                code.insert(code.end(), {kOpStmtinfo, w(-1), 4, kOpGetvar, 0, kOpPushrealint, 0, kOpGt, kOpJumpand, 3,
                                         kOpPush1, kOpPush0, kOpLe, kOpJumpiffalse, 0});
                code.insert(code.end(), {kOpStmtinfo, w(-1), 5, kOpGetvar, 0, kOpSetvar, 1});
                code.insert(code.end(), {kOpStmtinfo, w(-1), 6, kOpPushvarrefget, 2, kOpGetvar, 3, kOpGetvarindfromref, 1, 0, 1,
                                         kOpGetvarfromref, kOpGetvar, 0, kOpPlus, kOpPushvarrefset, 2, kOpGetvar, 3,
                                         kOpSetvarindfromref, 1, 0, kOpSetvarfromref});
            }
            // ans = v(2) returned: the read (4) and retexpr (1).
            code.insert(code.end(), {kOpPushvarrefget, 2, kOpGetvar, 3, kOpGetvarindfromref, 1, 0, 1, kOpGetvarfromref,
                                     kOpRetexpr});
            ASSERT_EQ(runFragment(code, 1), kOk) << groups;
            EXPECT_EQ(topScalar(), (groups + 1.0) * (groups + 2.0) / 2 - 1);  // v(2) summed ans = 2 .. groups + 1
            EXPECT_EQ(gPolls, (lead + 2 + 5 + kPerGroup * groups + 5) / 503) << groups << " groups, lead " << lead;
            popValue(ctx);
        }
    }
}


// The fused steps give what the separate instructions give: operand order
// of the divisions, NaN in comparisons, indexed reads and stores, stores
// into variables of any kind.
TEST_F(VmTest, FusedStepsGiveWhatTheSeparateInstructionsGive) {
    struct Case {
        const char* program;
        const char* out;
    } cases[] = {
        {"a = 2; b = 8; for k = 1:2, c = a \\ b; d = b / a; e = a \\ 1; f = a \\ 8; end; disp([c d e f])",
         "         4         4       0.5         4\n"},
        {"x = NaN; n = 0; for k = 1:3, if x < 1, n = n + 1; end, if ~(x >= 1), n = n + 10; end, end; disp(n)",
         "        30\n"},
        {"v = [5 6 7]; s = 0; for i = 1:3, s = s + v(i); v(i) = -v(i); end; disp(s); disp(v)",
         "        18\n        -5        -6        -7\n"},
        {"v = [5 6 7]; i = 4; try, w = v(i); catch e, disp(e.message); end",
         "Index out of range for variable 'v'\n"},
        {"t = 'abc'; for k = 1:2, t = k + 1; end; disp(t)", "         3\n"},
        {"z = [1 2]; for k = 1:2, z = z + k; end; disp(z)", "         4         5\n"},
        {"for k = 1:3, m(k) = k; end; for k = 1:2, q = m; end; disp(q)", "         1         2         3\n"},
        // Whole statements of scalar arithmetic.
        {"s = 0; for k = 1:4, s = s + 1 / (k * k) - -k ^ 1 + 2.5 * k - k \\ 1; end; disp(s)", "   34.3403\n"},
        {"x = NaN; n = 0; for k = 1:2, if x < 1 || k > 1, n = n + 1; end, if k > 0 && x ~= x, n = n + 10; end, end; "
         "disp(n)",
         "        21\n"},
        {"n = 0; for k = -2:2, if k >= 0 && k <= 1 || k == -2, n = n + 1; end, end; disp(n)", "         3\n"},
        {"for k = 1:2, b = k < 2; c = k + 1 > 2; end; disp(class(b)); disp([b c])", "logical\n F T\n"},
        {"x = int8(100); for k = 1:2, x = x + 20; end; disp(x); disp(class(x))", "       140\ndouble\n"},
        {"global g; g = 1; for k = 1:3, g = g + k; h = g * 2; end; disp([g h])", "         7        14\n"},
        {"a = 1; for k = 1:3, if k == 2, a = [1 2]; end; a = a + 1; end; disp(a)", "         3         4\n"},
        {"y = 0; for k = 1:2, eval('y = k + 1;'); eval('y = [k k] - 1;'); end; disp(y)", "         1         1\n"},
        {"for k = 1:2, try, z = k + nothere; catch e, disp(e.message); end, end",
         "Undefined function or variable 'nothere'\nUndefined function or variable 'nothere'\n"},
        {"u = 3; for k = 1:2, u = -u; v = u * -1e300 * 1e300; end; disp([u v])", "         3      -inf\n"},
        {"v = zeros(1, 3); for k = 1:3, v(k) = k * 2; end; s = 0; for k = 1:3, s = s + v(k) * v(4 - k); end; disp(s)",
         "        40\n"},
        {"v = [1 2]; for k = 2:3, try, s = v(k) + 1; disp(s); catch e, disp(e.message); end, end",
         "         3\nIndex out of range for variable 'v'\n"},
        {"v = [1 2]; for k = 1:4, v(k) = k + 0.5; end; disp(v)", "       1.5       2.5       3.5       4.5\n"},
        {"v = [1 2]; k = 1.5; try, v(k) = 3; catch e, disp(e.message); end; m = [1 2; 3 4]; "
         "for k = 1:4, m(k) = m(k) * 10; end; disp(m)",
         "Non-integer index\n        10        20\n        30        40\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runCommandLine(c.program), kOk) << c.program << capturedErr();
        EXPECT_EQ(capturedOut(), c.out) << c.program;
    }
}

}  // namespace
}  // namespace kvx::testing
