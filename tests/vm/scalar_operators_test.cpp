// Operators on scalars of every class give exactly what the functions they
// stand for give when called by name: the products and divisions (*, / and
// the left division) whether they reach the core kernels (main table only)
// or the linear-algebra rows of the host table that shadow them (whose
// scalar cases the interpreter runs itself), and the element-wise operators
// on complex scalars, which the interpreter computes in its loop.
#include <string>
#include <utility>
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
            ";\nfprintf('%s', class(x)); fprintf(' %d', size(x)); fprintf(' %.17g', double(real(x(:)')));\n"
            "fprintf(' |'); fprintf(' %.17g', double(imag(x(:)'))); fprintf('\\n');\n";
        const int32_t status = runCommandLine(text);
        return std::to_string(status) + " " + capturedOut() + capturedErr();
    }
    // Every pair of scalars under the operators, and the scalar with each
    // array where the product or division works element by element: a*B,
    // A*b, A/b and a\B; each beside the same operation called by name.
    std::vector<std::pair<std::string, std::string>> expressions() const {
        static const std::pair<const char*, const char*> kProducts[] = {{"*", "mtimes"}, {"/", "mrdivide"},
                                                                        {"\\", "mldivide"}};
        static const std::pair<const char*, const char*> kElementwise[] = {
            {"+", "plus"}, {"-", "minus"}, {".*", "times"}, {"./", "rdivide"}, {".\\", "ldivide"}};
        std::vector<std::pair<std::string, std::string>> all;
        auto add = [&](const char* a, const std::pair<const char*, const char*>& op, const char* b) {
            all.emplace_back(std::string("(") + a + ") " + op.first + " (" + b + ")",
                             std::string("feval('") + op.second + "', " + a + ", " + b + ")");
        };
        auto isScalar = [](const std::string& e) { return e.find_first_of("[{z") == std::string::npos; };
        auto isComplex = [](const std::string& e) { return e.find_first_of("ic") != std::string::npos; };
        for (const char* a : kOperands)
            for (const char* b : kOperands) {
                if (isScalar(a) && isScalar(b)) {
                    for (const auto& op : kProducts) add(a, op, b);
                    if (isComplex(a) || isComplex(b))
                        for (const auto& op : kElementwise) add(a, op, b);
                } else if (isScalar(a) != isScalar(b)) {
                    add(a, kProducts[0], b);
                    add(a, isScalar(b) ? kProducts[1] : kProducts[2], b);
                }
            }
        return all;
    }
};

TEST_F(ScalarOperators, OperatorsGiveWhatTheirFunctionsGiveWithAndWithoutTheHostTable) {
    const auto cases = expressions();
    for (const bool table : {false, true}) {
        if (table) {
            ASSERT_EQ(registerFunctionTable(ctx, hostBuiltinTable()), kOk);
        }
        for (const auto& [op, call] : cases)
            EXPECT_EQ(outcome(op), outcome(call)) << op << (table ? " (host table)" : " (core only)");
    }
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

// Complex scalars under + - .* ./ .\ / and \ (and * where both are complex)
// and abs give what the same operation gives on the first elements of
// arrays, which the element loops compute: values, signed zeros, Inf and
// NaN parts, and whether the result is complex, with and without the host
// table.
TEST_F(ScalarOperators, ComplexScalarsComputeAsTheArrayLoopsDo) {
    const char* const scalars[] = {"2 + 3i", "-1i", "complex(0, Inf)", "complex(NaN, 1)", "complex(-0, 0)",
                                   "complex(1e308, -1e308)", "3", "-0.5", "Inf", "0"};
    auto shown = [&](const std::string& text) {
        const int32_t status =
            runCommandLine(text + "\nfprintf('%.17g %.17g\\n', real(x), imag(x));\n");
        return std::to_string(status) + " " + capturedOut() + capturedErr();
    };
    for (const bool table : {false, true}) {
        if (table) {
            ASSERT_EQ(registerFunctionTable(ctx, hostBuiltinTable()), kOk);
        }
        for (const char* a : scalars) {
            for (const char* b : scalars) {
                const bool aComplex = std::string(a).find_first_of("ic") != std::string::npos;
                const bool bComplex = std::string(b).find_first_of("ic") != std::string::npos;
                if (!aComplex && !bComplex) continue;
                const bool bothComplex = aComplex && bComplex;
                std::vector<std::pair<std::string, std::string>> ops = {
                    {"+", "+"}, {"-", "-"}, {".*", ".*"}, {"./", "./"}, {".\\", ".\\"}};
                ops.insert(ops.end(), {{"/", "./"}, {"\\", ".\\"}});
                if (bothComplex) ops.emplace_back("*", ".*");
                for (const auto& [op, elementwise] : ops) {
                    const std::string scalar = std::string("x = (") + a + ") " + op + " (" + b + ")";
                    const std::string array = std::string("x = [") + a + ", " + a + "] " + elementwise + " [" + b +
                                              ", " + b + "]; x = x(1)";
                    EXPECT_EQ(shown(scalar), shown(array)) << scalar << (table ? " (host table)" : "");
                }
            }
            EXPECT_EQ(shown(std::string("x = abs(") + a + ")"), shown(std::string("x = abs([") + a + ", 1]); x = x(1)"))
                << a;
        }
    }
}

}  // namespace
}  // namespace kvx::testing
