// The products and divisions *, / and \ on scalars of every class give the
// same results, classes and errors whether the operators reach the core
// kernels (main table only) or the linear-algebra rows of the host table
// that shadow them (whose scalar cases the interpreter runs itself).
#include <string>
#include <vector>

#include "vm_fixture.h"

namespace kvx::testing {
namespace {

// Scalars of every class, and a few arrays to pair them with.
const char* const kOperands[] = {
    "3",           "-0.5",          "2 + 3i",         "-1i",           "single(1.5)",   "single(2 - 1i)",
    "int8(-7)",    "uint8(200)",    "int16(5)",       "uint32(9)",     "int64(-3)",     "true",
    "'a'",         "Inf",           "NaN",            "0",             "complex(0, Inf)", "[1 2; 3 4]",
    "[1+1i 2]",    "single([1 2])", "int8([1 2 3])",  "zeros(2, 2, 2)", "[]",           "{1}",
};

class ScalarOperators : public VmTest {
protected:
    // What one expression gives: its status, and the class and the bits of
    // its value, or the error report.
    std::string outcome(const std::string& expression) {
        const std::string text =
            "x = " + expression +
            ";\nfprintf('%s %s\\n', class(x), mat2str(double(real(x(:)')), 17));\n"
            "fprintf('%s %s\\n', mat2str(size(x)), mat2str(double(imag(x(:)')), 17));\n";
        const int32_t status = runCommandLine(text);
        return std::to_string(status) + " " + capturedOut() + capturedErr();
    }
    // Every pair of scalars under the three operators, and the scalar
    // with each array where the operator works element by element: a*B,
    // A*b, A/b and a\B.
    std::vector<std::string> expressions() const {
        std::vector<std::string> all;
        auto isScalar = [](const std::string& e) { return e.find_first_of("[{z") == std::string::npos; };
        for (const char* a : kOperands)
            for (const char* b : kOperands) {
                const std::string x = std::string("(") + a + ") ", y = std::string(" (") + b + ")";
                if (isScalar(a) && isScalar(b)) {
                    for (const char* op : {"*", "/", "\\"}) all.push_back(x + op + y);
                } else if (isScalar(a) != isScalar(b)) {
                    all.push_back(x + "*" + y);
                    all.push_back(x + (isScalar(b) ? "/" : "\\") + y);
                }
            }
        return all;
    }
};

TEST_F(ScalarOperators, HostTableGivesTheCoreResultsAndErrors) {
    const std::vector<std::string> cases = expressions();
    std::vector<std::string> core;
    for (const std::string& e : cases) core.push_back(outcome(e));
    ASSERT_EQ(registerFunctionTable(ctx, hostBuiltinTable()), kOk);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(outcome(cases[i]), core[i]) << cases[i];
}

// A product in a loop takes the same road on every pass, also after the
// loop has run it many times; an integer operand is refused by the table
// row and computed on retry.
TEST_F(ScalarOperators, RepeatedProductsInALoopStayExact) {
    const std::string text =
        "z = 0; c = complex(0.25, 0.5); s = single(0.5) + 1i; k8 = int8(3);\n"
        "for k = 1:2000, z = z*z + c; s = s / (1 + 1i) * (1 + 1i); k8 = k8 * 1; end\n"
        "fprintf('%.17g %.17g %s %.9g %.9g %s %d\\n', real(z), imag(z), class(s), real(s), imag(s), class(k8), k8);\n";
    ASSERT_EQ(runCommandLine(text), kOk) << capturedErr();
    const std::string core = capturedOut();
    ASSERT_EQ(registerFunctionTable(ctx, hostBuiltinTable()), kOk);
    ASSERT_EQ(runCommandLine(text), kOk) << capturedErr();
    EXPECT_EQ(capturedOut(), core);
}

}  // namespace
}  // namespace kvx::testing
