// Long kernels inside one instruction poll the cancel test: a request stops
// a product, a solve, a decomposition, a sort or an element-wise loop over a
// large array, long before the interpreter's own polling would see it.
#include <cstring>
#include <string>

#include "engine/vm/kernel_cancel.h"
#include "vm_fixture.h"

namespace kvx {
namespace {

using testing::capturedErr;

int32_t gPolls = 0;
bool cancelAtOnce(void*) {
    ++gPolls;
    return true;
}

class KernelCancelTest : public testing::VmTest {
protected:
    KernelCancelTest() : VmTest(int64_t{160} << 20) {}

    // Runs each statement after the setup with a cancel test that always
    // asks to stop: the statement ends with "Execution halted" and the
    // line after it never runs.
    template <size_t N>
    void expectEachStops(const std::string& setup, const char* const (&statements)[N]) {
        for (const char* statement : statements) {
            ctx->cancelTest = nullptr;
            ASSERT_EQ(runCommandLine(setup), kOk) << capturedErr();
            ctx->cancelTest = cancelAtOnce;
            gPolls = 0;
            EXPECT_EQ(runCommandLine(std::string(statement) + "\ndone = 1;"), kHalted) << statement;
            EXPECT_GE(gPolls, 1) << statement;
            EXPECT_NE(capturedErr().find("Execution halted"), std::string::npos) << statement << capturedErr();
            ctx->cancelTest = nullptr;
            EXPECT_EQ(runCommandLine("exist('done')"), kOk);
            EXPECT_EQ(runCommandLine("clear done"), kOk);
        }
    }
};

// Each statement runs kernels of at least kKernelPollWork units on data
// made beforehand.
TEST_F(KernelCancelTest, LongKernelsStopOnRequest) {
    const std::string setup =
        "x = ones(400) + eye(400); z = complex(x, x); v = mod((1:1100000) * 7919, 10007);";
    const char* const statements[] = {
        "y = x * x;",        "y = z * z;",          "y = inv(x);",          "y = x \\ x;",
        "y = x / x;",        "y = det(x);",         "y = x ^ 3;",           "[l, u] = lu(x);",
        "[q, r] = qr(x);",   "e = schur(x);",       "h = hess(x);",         "y = expm(x / 400);",
        "y = sort(v);",
        "s = svd(x);",       "[u, s, w] = svd(z);", "e = eig(x);",          "y = x; y(1, 2) = 3; e = eig(y);",
        "r = chol(x);",      "y = pinv(z);",        "c = cond(z);",
        // a prime length: one direct transform of 10^10 products
        "y = fft(v(1:100003));",
        // element-wise loops: together at least the work between two polls
        "for k = 1:4, y = v + 1; end",
        "for k = 1:4, y = sqrt(v); end",
        "w = complex(v(1:550000), 1); for k = 1:8, y = w .* w; end",
    };
    expectEachStops(setup, statements);
}

// Convolution, division, filters, polynomial evaluation and roots, the null
// space and joining a long list of values poll too: each row's kernel alone
// does far more than the work between two polls.
TEST_F(KernelCancelTest, SignalKernelsAndLongJoinsStopOnRequest) {
    const std::string setup = "v = mod((1:300000) * 7919, 10007) / 10007; c = num2cell(v); x = ones(300) + eye(300);";
    const char* const statements[] = {
        "y = conv(v(1:20000), v(1:20000));",
        "y = conv(complex(v(1:9000), 1), v(1:9000));",
        "y = filter(v(1:2000), 1, v(1:100000));",
        "y = filter(v(1:500), [1 v(1:500) / 1000], v);",
        "[q, r] = deconv(v(1:40000), [1 v(1:20000)]);",
        "y = polyval(v(1:1000), v(1:100000));",
        "y = polyval(v(1:500), complex(v(1:50000), 1));",
        "y = roots([1 v(1:400)]);",
        "y = null(x(1:200, :));",
        "y = [c{:}];",
        "y = [c{1:150000}; c{150001:end}];",
        "y = rand(1, 300000);",
        "y = randn(600);",
    };
    expectEachStops(setup, statements);
}

// Without a request the kernels finish and give their results; small
// kernels run without polling at all.
TEST_F(KernelCancelTest, KernelsWithoutRequestFinish) {
    gPolls = 0;
    ctx->cancelTest = [](void*) {
        ++gPolls;
        return false;
    };
    ASSERT_EQ(runCommandLine("x = ones(400); y = x * x; s = sort(mod((1:300000) * 7, 101)); r = [y(1), s(1), s(end)];"),
              kOk)
        << capturedErr();
    ASSERT_EQ(runCommandLine("disp(r)"), kOk);
    EXPECT_EQ(testing::capturedOut(), "       400         0       100\n");
    EXPECT_GE(gPolls, 1);
    gPolls = 0;
    ASSERT_EQ(runCommandLine("a = [1 2; 3 4] * [5; 6]; b = sort([3 1 2]);"), kOk);
    EXPECT_EQ(gPolls, 0);
}

int32_t gAborts = 0;
int32_t countAbort(EngineContext*, intptr_t) {
    ++gAborts;
    return kOk;
}

// Outside a scope the work count never polls; a request seen in a nested
// scope stops the enclosing one too and reaches the abort handlers once.
TEST_F(KernelCancelTest, ScopesNest) {
    static FunctionTableEntry hooks[2] = {};
    std::strcpy(hooks[0].name, "+onabort");
    hooks[0].function = asTableFunction(countAbort);
    ASSERT_EQ(registerFunctionTable(ctx, hooks), kOk);
    gAborts = 0;
    ctx->cancelTest = cancelAtOnce;
    gPolls = 0;
    EXPECT_FALSE(kernelWork(kKernelPollWork * 4));
    EXPECT_EQ(gPolls, 0);
    {
        KernelCancelScope outer(ctx);
        {
            KernelCancelScope inner(ctx);
            EXPECT_TRUE(kernelWork(kKernelPollWork));
            EXPECT_EQ(inner.status(), kHalted);
        }
        EXPECT_TRUE(outer.halted());
        EXPECT_TRUE(kernelWork(1));
        EXPECT_EQ(outer.status(), kHalted);
    }
    EXPECT_EQ(gPolls, 1);
    EXPECT_EQ(gAborts, 1);
    // The next scope starts afresh.
    KernelCancelScope next(ctx);
    EXPECT_FALSE(next.halted());
    ctx->cancelTest = nullptr;
}

}  // namespace
}  // namespace kvx
