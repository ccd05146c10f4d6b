// Model conversions through KVX: shapes and values of tf2ss, ss2tf and
// zp2ss, and their refusals.
#include <string>

#include "control_fixture.h"

namespace kvx::testing {
namespace {

class Conversions : public ControlTest {};

struct Row {
    const char* call;
    int32_t status;
    const char* out;
};

// Each call prints T (or true) for every check that holds.
TEST_F(Conversions, ValuesShapesAndRefusals) {
    const Row rows[] = {
        {"[A, B, C, D] = tf2ss([1 2], [1 3 2]); disp([isequal(A, [-3 -2; 1 0]), isequal(B, [1; 0]), "
         "isequal(C, [1 2]), isequal(D, 0)])",
         0, " T T T T\n"},
        {"[A, B, C, D] = tf2ss([2 0 0], [1 3 2]); disp([isequal(C, [-6 -4]), isequal(D, 2)])", 0,
         " T T\n"},
        // Normalised by den(1); two numerator rows share A and B.
        {"[A, B, C, D] = tf2ss([0 2 4; 2 2 2], [2 6 4]); disp([isequal(A, [-3 -2; 1 0]), "
         "isequal(C, [1 2; -2 -1]), isequal(D, [0; 1])])",
         0, " T T T\n"},
        {"A = tf2ss(3, 2); disp(size(A))", 0, "         0         0\n"},
        {"[A, B, C, D] = tf2ss(zeros(0, 2), [1 1]); disp([isempty(A), isempty(B), isempty(C), isempty(D)])", 0,
         " T T T T\n"},
        {"tf2ss([1 0 0 0], [1 1])", kIncompSize, nullptr},
        {"try, tf2ss([1 0 0 0], [1 1]), catch e, disp(e.message), end", 0, "Noncausal transfer function\n"},
        {"tf2ss(1, [1 1; 1 2])", kNonRowVector, nullptr},
        // Leading zeros: the model at its own order.
        {"[A, B, C, D] = tf2ss(1, [0 1 1]); disp([isequal(A, -1), isequal(B, 1), isequal(C, 1), isequal(D, 0)])", 0,
         " T T T T\n"},
        {"[A, B, C, D] = tf2ss([0 0 2 4; 0 2 2 2], [0 2 6 4]); disp([isequal(A, [-3 -2; 1 0]), "
         "isequal(C, [1 2; -2 -1]), isequal(D, [0; 1])])",
         0, " T T T\n"},
        {"tf2ss([1 0 1], [0 1 1])", kIncompSize, nullptr},
        {"tf2ss(1, [0 0])", kBadArg, nullptr},
        // ss2tf: den monic; num with D, without D and with leading zeros cut.
        {"[n, d] = ss2tf([0 1; -2 -3], [0; 1], [1 0], 0.5); "
         "disp([norm(d - [1 3 2]) < 1e-12, norm(n - [0.5 1.5 2]) < 1e-12])",
         0, " T T\n"},
        {"[n, d] = ss2tf([0 1; -2 -3], [0; 1], [1 0], 0); disp(size(n)); disp(norm(n - 1) < 1e-12)", 0,
         "         1         1\ntrue\n"},
        {"[n, d] = ss2tf([0 1; -2 -3], [0; 1], [1 0; 3 1], []); disp(size(n)); "
         "disp(norm(n - [0 1; 1 3]) < 1e-12)",
         0, "         2         2\ntrue\n"},
        {"d = ss2tf([-1 0; 0 -2], [1; 1], [1 1], 0); disp(norm(d - [1 3 2]) < 1e-12)", 0, "true\n"},
        // The second input: (s + 3)/((s + 1)(s + 2)) from [1; 1] into x.
        {"[n, d] = ss2tf([-1 0; 0 -2], [0 1; 0 1], [1 1], [0 0], 2); disp(norm(n - [2 3]) < 1e-12)", 0,
         "true\n"},
        {"[n, d] = ss2tf([], [], [], 4); disp([n, d])", 0, "         4         1\n"},
        {"ss2tf([-1 0; 0 -2], [0 1; 0 1], [1 1], [0 0])", kTooFewArgin, nullptr},
        {"ss2tf([-1 0; 0 -2], [0 1; 0 1], [1 1], [0 0], 3)", kIndexOutOfRange, nullptr},
        {"ss2tf([-1 0; 0 -2], [0 1; 0 1], [1 1], [0 0], [1 2])", kNonScalarArg, nullptr},
        {"ss2tf([-1 0 0; 0 -2 0], [1; 1], [1 1], 0)", kIncompSize, nullptr},
        {"ss2tf([-1 0; 0 -2], [1; 1; 1], [1 1], 0)", kIncompSize, nullptr},
        {"ss2tf([-1 0; 0 -2], [1; 1], [1 1 1], 0)", kIncompSize, nullptr},
        {"ss2tf([-1 0; 0 -2], [1; 1], [1 1; 1 1], 0)", kIncompSize, nullptr},
        // B and C are read whole: an empty B with states is refused.
        {"ss2tf([-1 0; 0 -2], [], [1 1], 0)", kIncompSize, nullptr},
        // zp2ss: sections, the gain through the initial D, exact pairing.
        {"[A, B, C, D] = zp2ss([], [-1+2i -1-2i], 5); disp([isequal(A, [-2 -5; 1 0]), isequal(B, [1; 0]), "
         "isequal(C, [0 5]), isequal(D, 0)])",
         0, " T T T T\n"},
        {"[A, B, C, D] = zp2ss(-3, [-1 -2], 2); [n, d] = ss2tf(A, B, C, D); "
         "disp([norm(n - [2 6]) < 1e-12, norm(d - [1 3 2]) < 1e-12])",
         0, " T T\n"},
        {"[A, B, C, D] = zp2ss([-1+1i; -1-1i; -4], [-2 -3 -1+3i -1-3i], 3); [n, d] = ss2tf(A, B, C, D); "
         "disp([norm(n - 3 * conv([1 2 2], [1 4])) < 1e-9, norm(d - conv([1 5 6], [1 2 10])) < 1e-9])",
         0, " T T\n"},
        {"[A, B, C, D] = zp2ss([], [], 7); disp([size(A), size(B), size(C), D])", 0,
         "         0         0         0         0         0         0         7\n"},
        {"A = zp2ss([], -2, 1); disp(A)", 0, "        -2\n"},
        {"zp2ss(1i, [-1 -2], 1)", kBadArg, nullptr},
        {"try, zp2ss(1i, [-1 -2], 1), catch e, disp(e.message), end", 0,
         "Zeros or poles don't make polynomials with real coefficients\n"},
        {"zp2ss([], [-1+2i -1-2.0000000001i], 1)", kBadArg, nullptr},
        {"zp2ss([-1 -2 -3], [-1 -2], 1)", kIncompSize, nullptr},
        {"zp2ss([], [-1 -2], [1 2])", kWrongType47, nullptr},
    };
    for (const Row& r : rows) {
        standardOutput().clear();
        EXPECT_EQ(run(r.call), r.status) << r.call;
        if (r.out != nullptr) {
            EXPECT_EQ(standardOutput(), r.out) << r.call;
        }
    }
}

}  // namespace
}  // namespace kvx::testing
