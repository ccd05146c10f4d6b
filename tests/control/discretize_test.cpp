// Discretisation through KVX (shapes, methods, refusals) and the
// conversion and discretisation kernels against a table written by GNU
// Octave with octave-control, compared as transfer-function values at
// points of the unit circle. Every kernel runs in a scratch array of its
// stated size followed by guard cells that must stay untouched.
#include "lib/control/discretize.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "lib/control/conversions.h"
#include "lib/control/lti_eval.h"
#include "oracle_rows.h"
#include "source_paths.h"

namespace kvx::testing {
namespace {

// Runs KVX text through the control fixture so that printed text and status codes can be compared.
class Discretize : public ControlTest {};

// call is a std::string because many rows are built by concatenation; a null out checks only the
// status.
struct Row {
    std::string call;
    int32_t status;
    const char* out;
};

// The fixed rows come first, then the loops add refusals, leading-zero checks and scaling checks
// for each method.
TEST_F(Discretize, MethodsShapesAndRefusals) {
    // The exact hold maps the pole s = −1 to z = e^{−0.1}, so 1/(s + 1) at Ts = 0.1 has
    // denominator z − e^{−0.1} and numerator 1 − e^{−0.1} for unit gain at z = 1.
    const std::string pole = "[1 -exp(-0.1)]";
    // For the bilinear rows, s = 20(z − 1)/(z + 1) turns 1/(s + 1) into (z + 1)/(21z − 19), which
    // becomes [1 −1.9/2.1] and 0.1/2.1·[1 1] once made monic.
    std::vector<Row> rows = {
        {"[nd, dd] = c2dm(1, [1 1], 0.1); disp(size(nd)); disp([norm(dd - " + pole +
             ") < 1e-12, abs(nd - (1 - exp(-0.1))) < 1e-12])",
         0, "         1         1\n T T\n"},
        {"dd = c2dm(1, [1 1], 0.1); disp(norm(dd - " + pole + ") < 1e-12)", 0, "true\n"},
        {"[nd, dd] = c2dm(1, [1 1], 0.1, ''); disp(abs(nd - (1 - exp(-0.1))) < 1e-12)", 0, "true\n"},
        // First-order hold: n+1 numerator coefficients, unit gain at z = 1.
        {"[nd, dd] = c2dm(1, [1 1], 0.1, 'f'); disp(size(nd)); disp([norm(dd - " + pole +
             ") < 1e-12, abs(sum(nd) / sum(dd) - 1) < 1e-12])",
         0, "         1         2\n T T\n"},
        {"[nd, dd] = c2dm(1, [1 1], 0.1, 'm'); disp(size(nd)); disp([norm(dd - " + pole +
             ") < 1e-12, abs(nd - (1 - exp(-0.1))) < 1e-12])",
         0, "         1         1\n T T\n"},
        {"[nd, dd] = c2dm(1, [1 1], 0.1, 't'); disp([norm(dd - [1 -1.9/2.1]) < 1e-12, "
         "norm(nd - 0.1/2.1 * [1 1]) < 1e-12])",
         0, " T T\n"},
        {"[nd, dd] = c2dm(1, [1 1], 0.1, 't'); [nc, dc] = d2cm(nd, dd, 0.1); "
         "disp([norm(nc - [0 1]) < 1e-12, norm(dc - [1 1]) < 1e-12])",
         0, " T T\n"},
        // The matched integrator and differentiator: the gain is matched at
        // s = 1 (z = e^0.1), then at s = 2 when a root sits at 1.
        {"[nd, dd] = c2dm(1, [1 0], 0.1, 'm'); disp([abs(nd - (exp(0.1) - 1)) < 1e-12, norm(dd - [1 -1]) < 1e-12])",
         0, " T T\n"},
        {"[nd, dd] = c2dm([1 0], [1 5], 0.1, 'm'); z = exp(0.1); "
         "disp(abs(polyval(nd, z) / polyval(dd, z) - 1 / 6) < 1e-12)",
         0, "true\n"},
        {"[nd, dd] = c2dm(1, [1 -1 0], 0.1, 'm'); z = exp(0.2); "
         "disp(abs(polyval(nd, z) / polyval(dd, z) - 1 / 2) < 1e-12)",
         0, "true\n"},
        {"[nd, dd] = c2dm([0 0], [1 1], 0.1, 'm'); disp(nd)", 0, "         0         0\n"},
        // Rows are separate systems; den(1) normalises.
        {"[nd, dd] = c2dm([2; 1], [2 2; 1 2], 0.1); disp([norm(dd(1, :) - " + pole +
             ") < 1e-12, norm(dd(2, :) - [1 -exp(-0.2)]) < 1e-12, abs(nd(2) - (1 - exp(-0.2)) / 2) < 1e-12])",
         0, " T T T\n"},
        // A sampling period is positive and finite, for every method and
        // form; a zero denominator is no model.
        {"c2dm(1, [1 1], NaN)", kBadArg, nullptr},
        {"c2dm(1, [1 1], 0, 'f')", kBadArg, nullptr},
        {"c2dm(1, [1 1], -0.1, 't')", kBadArg, nullptr},
        {"c2dm(1, [1 1], Inf, 'm')", kBadArg, nullptr},
        {"c2dm([0 1; -2 -3], [0; 1], [1 0], 0, 0)", kBadArg, nullptr},
        {"c2dm([0 1; -2 -3], [0; 1], [1 0], 0, -Inf, 't')", kBadArg, nullptr},
        {"c2dm(1, [0 0], 0.1)", kBadArg, nullptr},
        {"[nd, dd] = c2dm([1; 1], [1 1; 0 0], 0.1, 't')", kBadArg, nullptr},
        {"c2dm(1, [1 1], 0.1, 'x')", kUnknownOpt, nullptr},
        {"d2cm(1, [1 1], 0.1, 'z')", kUnknownOpt, nullptr},
        {"c2dm(1, [1 1], 0.1, 3)", kWrongType, nullptr},
        {"[a, b, c] = c2dm(1, [1 1], 0.1)", kTooManyArgout, nullptr},
        {"[a, b, c] = d2cm(1, [1 1], 0.1)", kTooManyArgout, nullptr},
        {"c2dm([1; 2], [1 1], 0.1)", kIncompSize, nullptr},
        {"c2dm([0 1; -2 -3], [0; 1], [1 0], 0, 0.1, 'm')", kNotSupported, nullptr},
        {"c2dm([0 1; -2 -3], [0; 1; 1], [1 0], 0, 0.1)", kIncompSize, nullptr},
        {"d2cm([0 1; -2 -3], [0; 1], [1 0 0], 0, 0.1)", kIncompSize, nullptr},
        // State space: C and D pass through the hold; the bilinear C and D.
        {"A = [0 1; -2 -3]; B = [0; 1]; C = [1 0]; [ad, bd, cd, dd] = c2dm(A, B, C, 0.5, 0.1); "
         "disp([isequal(cd, C), isequal(dd, 0.5), norm(ad - expm(0.1 * A)) < 1e-12])",
         0, " T T T\n"},
        {"A = [0 1; -2 -3]; B = [0; 1]; C = [1 0]; [ad, bd, cd, dd] = c2dm(A, B, C, 0.5, 0.1, 'f'); "
         "disp([isequal(cd, C), norm(ad - expm(0.1 * A)) < 1e-12, dd ~= 0.5])",
         0, " T T T\n"},
        {"A = [0 1; -2 -3]; B = [0; 1]; C = [1 0]; X = inv(eye(2) - 0.05 * A); "
         "[ad, bd, cd, dd] = c2dm(A, B, C, 0.5, 0.1, 't'); "
         "disp([norm(ad - (eye(2) + 0.05 * A) * X) < 1e-12, norm(bd - X * B) < 1e-12, "
         "norm(cd - 0.1 * C * X) < 1e-12, abs(dd - (0.5 + cd * B / 2)) < 1e-12])",
         0, " T T T T\n"},
        {"A = [0 1; -2 -3]; B = [0; 1]; C = [1 0]; [ad, bd, cd, dd] = c2dm(A, B, C, 0.5, 0.1, 't'); "
         "[a, b, c, d] = d2cm(ad, bd, cd, dd, 0.1); "
         "disp([norm(a - A) < 1e-12, norm(b - B) < 1e-12, norm(c - C) < 1e-12, abs(d - 0.5) < 1e-12])",
         0, " T T T T\n"},
        {"ad = c2dm([0 1; -2 -3], [0; 1], [1 0], 0, 0.1); disp(size(ad))", 0, "         2         2\n"},
    };
    // A numerator of higher degree than the denominator is refused by
    // every method before anything is written.
    for (const char* method : {"'z'", "'t'", "'f'", "'m'"}) {
        // Each refusal is checked twice: first as a status, then under try so the message prints
        // and the status is 0.
        rows.push_back({std::string("c2dm([1 0 0], [1 1], 0.1, ") + method + ")", kIncompSize, nullptr});
        rows.push_back({std::string("try, c2dm([1 0 0], [1 1], 0.1, ") + method +
                            "), catch e, disp(e.message), end",
                        0, "Noncausal transfer function\n"});
    }
    // d2cm also refuses a numerator of higher degree than its denominator.
    rows.push_back({"d2cm([1 0 0], [1 -0.5], 0.1)", kIncompSize, nullptr});
    // d2cm refuses the sampling periods c2dm refuses, in both forms.
    for (const char* ts : {"0", "-0.1", "Inf", "NaN"}) {
        // The first row uses the transfer-function form and the second the five-argument
        // state-space form.
        rows.push_back({std::string("[nc, dc] = d2cm(1, [1 -0.5], ") + ts + ")", kBadArg, nullptr});
        rows.push_back({std::string("[a, b, c, d] = d2cm(0.5, 1, 1, 0, ") + ts + ")", kBadArg, nullptr});
    }
    // Leading zeros: each row at its own order, its results padded back
    // with leading zeros to the widths of the matrices.
    const std::string same = "same = @(a, b) isequal(size(a), size(b)) && max(abs(a(:) - b(:))) <= 1e-14;";
    // Each row compares a model written with leading zeros to the same model without them, and n1
    // must equal n2 left-padded by the difference in widths.
    for (const char* method : {"'z'", "'f'", "'t'", "'m'"}) {
        const std::string m = method;
        rows.push_back({same + "[n1, d1] = c2dm(1, [0 1 1], 0.1, " + m + "); [n2, d2] = c2dm(1, [1 1], 0.1, " + m +
                            "); disp([same(d1, [0 d2]), same(n1, [zeros(1, numel(n1) - numel(n2)), n2])])",
                        0, " T T\n"});
        // Here the numerator also carries a leading zero.
        rows.push_back({same + "[n1, d1] = c2dm([0 1 2], [0 1 3 1], 0.1, " + m + "); [n2, d2] = c2dm([1 2], [1 3 1], 0.1, " +
                            m + "); disp([same(d1, [0 d2]), same(n1, [zeros(1, numel(n1) - numel(n2)), n2])])",
                        0, " T T\n"});
        // After trimming, the rows have orders 2 and 1, so the second row's denominator gains a
        // leading 0 to match the width of the first.
        rows.push_back({same + "[n1, d1] = c2dm([1; 2], [1 3 2; 0 1 1], 0.1, " + m + "); [n2, d2] = c2dm(2, [1 1], 0.1, " +
                            m + "); [n3, d3] = c2dm(1, [1 3 2], 0.1, " + m +
                            "); disp([same(d1, [d3; 0 d2]), same(n1, [n3; zeros(1, size(n1, 2) - numel(n2)), n2])])",
                        0, " T T\n"});
        // A numerator padded beyond the denominator's degree is the same model.
        rows.push_back({same + "[n1, d1] = c2dm([0 0 1], [1 1], 0.1, " + m + "); [n2, d2] = c2dm(1, [1 1], 0.1, " + m +
                            "); disp([same(d1, d2), same(n1, [zeros(1, numel(n1) - numel(n2)), n2])])",
                        0, " T T\n"});
        // A row that stays improper, or one without a denominator, is refused.
        rows.push_back({std::string("c2dm([1 0 1; 0 1 1], [1 1 1; 0 0 1], 0.1, ") + method + ")", kIncompSize, nullptr});
        // An all-zero denominator row is refused even when the other row is valid.
        rows.push_back({std::string("c2dm([1; 1], [1 1; 0 0], 0.1, ") + method + ")", kBadArg, nullptr});
    }
    // The bilinear map keeps the order, so each d2cm result gains exactly one leading zero.
    rows.push_back({same + "[n1, d1] = d2cm([0 1 0.5], [0 1 -0.5], 0.1); [n2, d2] = d2cm([1 0.5], [1 -0.5], 0.1); "
                           "disp([same(d1, [0 d2]), same(n1, [0 n2])])",
                    0, " T T\n"});
    // As with c2dm, a zero second denominator row is refused.
    rows.push_back({"d2cm([1; 1], [1 -0.5; 0 0], 0.1)", kBadArg, nullptr});
    // A model and its multiples give the same holds.
    for (const char* method : {"'z'", "'f'"}) {
        const std::string m = method;
        // Scaling numerator and denominator together by 1e−9 or 1e9 may change the hold by at most
        // 1e−14 times the largest numerator coefficient.
        rows.push_back({"n = [1 2]; d = [1 3 2]; [n1, d1] = c2dm(n, d, 0.1, " + m + "); [n2, d2] = c2dm(n * 1e-9, d * 1e-9, 0.1, " +
                            m + "); [n3, d3] = c2dm(n * 1e9, d * 1e9, 0.1, " + m +
                            "); disp([max(abs([n2 - n1, d2 - d1, n3 - n1, d3 - d1])) < 1e-14 * max(abs(n1))])",
                        0, "true\n"});
    }
    // The output is cleared before each row so that each comparison sees only that call's text.
    for (const Row& r : rows) {
        standardOutput().clear();
        EXPECT_EQ(run(r.call), r.status) << r.call;
        if (r.out != nullptr) {
            EXPECT_EQ(standardOutput(), r.out) << r.call;
        }
    }
}

// The holds of a model whose coefficients span ten decades run in their
// stated work cells and keep the gain at z = 1: num(0)/den(0) = 1.551e-10.
TEST_F(Discretize, BadlyScaledHoldsKeepTheirGainInTheirCells) {
    const std::vector<double> num = {14.44, 13.98, 3.113};
    const std::vector<double> den = {1, 764.2, 1.5989e5, 1.5360e7, 8.0118e8, 2.0072e10};
    // Coefficients are highest first, so num[2]/den[5] is the continuous gain at s = 0; a hold
    // keeps that gain, and sum(numOut)/sum(denOut) is the discrete value at z = 1.
    const double gain = num[2] / den[5];
    for (const char method : {'z', 'f'}) {
        std::vector<double> numOut(6, 0), denOut(6, 0);
        // Each hold gets exactly the cell count its size function states for order 5, so any write
        // past it lands on a guard.
        GuardedScratch work(method == 'z' ? tfZohWorkCells(5) : tfFohWorkCells(5));
        // The two kernels take their arguments in different orders: order and denominator come
        // last for the zero-order hold and first for the first-order hold.
        const bool ok = method == 'z'
                            ? discretizeTfZoh(num.data(), 2, numOut.data(), denOut.data(), work.get(), 0.05, 5, den.data())
                            : discretizeTfFoh(5, den.data(), 2, num.data(), numOut.data(), denOut.data(), work.get(), 0.05);
        ASSERT_TRUE(ok) << method;
        EXPECT_TRUE(work.guardsIntact()) << method;
        double sumNum = 0, sumDen = 0;
        // With numerator degree 2 below order 5, the zero-order hold writes 5 numerator
        // coefficients and the first-order hold writes 6.
        for (int32_t i = 0; i < (method == 'z' ? 5 : 6); ++i) sumNum += numOut[i];
        for (double c : denOut) sumDen += c;
        EXPECT_NEAR(sumNum / sumDen, gain, 1e-9 * gain) << method;
    }
}

// The unit-circle points e^{iθ} where every model is compared. The KVX script built in the oracle
// test repeats these three angles in its own loop, so the two must change together.
const double kAngles[] = {0.3, 1.1, 2.5};

// Values of a single-input model at the unit-circle points: p per point.
std::vector<double> stateSpaceValues(const std::vector<double>& a, const std::vector<double>& b,
                                     const std::vector<double>& c, const std::vector<double>& d, int32_t n,
                                     int32_t m, int32_t p) {
    std::vector<double> out;
    for (double angle : kAngles) {
        // Inputs are evaluated one at a time: column j of the row-major B and D is extracted and
        // passed as a single column.
        std::vector<std::vector<double>> re(p, std::vector<double>(m)), im = re;
        for (int32_t j = 0; j < m; ++j) {
            std::vector<double> bj(n), dj(p), r(p), i(p);
            for (int32_t k = 0; k < n; ++k) bj[k] = b[k * m + j];
            for (int32_t k = 0; k < p; ++k) dj[k] = d[k * m + j];
            std::vector<double> work(stateSpaceOutputsWorkCells(n, p) + 1);
            evaluateStateSpaceOutputs(a.data(), bj.data(), c.data(), dj.data(), n, p, std::cos(angle),
                                      std::sin(angle), r.data(), i.data(), work.data());
            for (int32_t k = 0; k < p; ++k) {
                re[k][j] = r[k];
                im[k][j] = i[k];
            }
        }
        // Values go out per angle, by output row and then input column, real before imaginary,
        // which is the order the KVX script prints.
        for (int32_t k = 0; k < p; ++k)
            for (int32_t j = 0; j < m; ++j) {
                out.push_back(re[k][j]);
                out.push_back(im[k][j]);
            }
    }
    return out;
}

// A KVX matrix literal of a row-major rows-by-cols array.
std::string literal(const std::vector<double>& v, int32_t rows, int32_t cols) {
    std::string s = "[";
    // Forty characters hold any %.17g double, and 17 significant digits let a double round-trip
    // exactly through the text.
    char text[40];
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            std::snprintf(text, sizeof text, "%.17g", v[static_cast<size_t>(i) * cols + j]);
            // Columns are separated by spaces and rows by "; ", so {1, 2, 3, 4} as 2 by 2 gives [1
            // 2; 3 4].
            s += std::string(j ? " " : (i ? "; " : "")) + text;
        }
    return s + "]";
}

std::vector<double> tfValues(const std::vector<double>& num, const std::vector<double>& den) {
    std::vector<double> out;
    for (double angle : kAngles) {
        double re = 0, im = 0;
        // The degrees come from the vector lengths, so an extra trailing cell changes the model;
        // this is why the oracle test drops one.
        evaluateTransferFunction(num.data(), static_cast<int32_t>(num.size()) - 1, den.data(),
                                 static_cast<int32_t>(den.size()) - 1, std::cos(angle), std::sin(angle), &re, &im);
        out.push_back(re);
        out.push_back(im);
    }
    return out;
}

TEST_F(Discretize, ConversionsAndDiscretisationsAgainstOracle) {
    // Each tab-separated row is one call with the values expected from it.
    const auto table =
        oracleTableRows(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/control_conversions.tsv");
    // A missing or empty table fails here instead of passing with no rows.
    ASSERT_FALSE(table.empty()) << "oracle table missing";
    int rows = 0;
    for (const std::vector<std::string>& f : table) {
        std::string line;
        // The row is joined back into text so that it can label every failure.
        for (const std::string& field : f) line += field + "\t";
        // The fields are: call, method or ss2tf code, Ts, four coefficient or matrix arrays, n, m,
        // p, and the expected values.
        ASSERT_EQ(f.size(), 11u) << line;
        const std::string call = f[0];
        // For ss2tf this character is unused, because the same field is parsed as a code below.
        const char method = f[1][0];
        const double ts = std::stod(f[2]);
        const std::vector<double> x1 = oracleNumbers(f[3]), x2 = oracleNumbers(f[4]);
        const std::vector<double> x3 = oracleNumbers(f[5]), x4 = oracleNumbers(f[6]);
        const int32_t n = std::stoi(f[7]), m = std::stoi(f[8]), p = std::stoi(f[9]);
        const std::vector<double> expected = oracleNumbers(f[10]);
        std::vector<double> got;
        ++rows;
        if (call == "tf2ss" || call == "c2dm" || call == "d2cm") {
            // k and order are the numerator and denominator degrees, taken from the vector
            // lengths.
            const int32_t k = static_cast<int32_t>(x1.size()) - 1, order = static_cast<int32_t>(x2.size()) - 1;
            if (call == "tf2ss") {
                std::vector<double> a(order * order), b(order), c(order), d(1);
                computeTfToSs(x1.data(), x2.data(), k, 1, order, a.data(), b.data(), c.data(), d.data());
                got = stateSpaceValues(a, b, c, d, order, 1, 1);
            } else {
                // numOut starts at 0 because the zero-order hold and matched kernels may fill one
                // coefficient fewer.
                std::vector<double> numOut(order + 1, 0), denOut(order + 1);
                // The bilinear maps and d2cm work in order + 1 cells, and the matched method in
                // (order + 4)·order + 1.
                int64_t cells = order + 1;
                if (call == "c2dm" && method == 'z') cells = tfZohWorkCells(order);
                if (call == "c2dm" && method == 'f') cells = tfFohWorkCells(order);
                if (call == "c2dm" && method == 'm') cells = (order + 4) * order + 1;
                GuardedScratch work(cells);
                bool ok = true;
                // The last four arguments fit the substitutions: d2cm's ts, 2, −ts, 2 give z =
                // (ts·s + 2)/(−ts·s + 2), and 't' uses 2/ts, −2/ts, 1, 1 for s = (2/ts)(z − 1)/(z
                // + 1).
                if (call == "d2cm")
                    substituteBilinear(x1.data(), k, x2.data(), order, numOut.data(), denOut.data(), work.get(), ts, 2,
                                       -ts, 2);
                else if (method == 't')
                    substituteBilinear(x1.data(), k, x2.data(), order, numOut.data(), denOut.data(), work.get(),
                                       2 / ts, -2 / ts, 1, 1);
                else if (method == 'z')
                    ok = discretizeTfZoh(x1.data(), k, numOut.data(), denOut.data(), work.get(), ts, order,
                                         x2.data());
                else if (method == 'f')
                    ok = discretizeTfFoh(order, x2.data(), k, x1.data(), numOut.data(), denOut.data(), work.get(), ts);
                else
                    discretizeTfMatched(x1.data(), k, x2.data(), numOut.data(), denOut.data(), order, ts, work.get());
                // Only the hold kernels return a result, so ok stays true for the others.
                EXPECT_TRUE(ok) << line;
                EXPECT_TRUE(work.guardsIntact()) << line;
                // Zero-order hold and matched give n coefficients when k < n.
                if ((method == 'z' || method == 'm') && call == "c2dm" && k < order) numOut.pop_back();
                // For example, order 2 with k = 1 leaves 2 coefficients, and keeping the unused
                // third cell would raise the numerator degree.
                got = tfValues(numOut, denOut);
            }
        } else if (call == "ss2tf") {
            const int32_t code = std::stoi(f[1]);
            // The code's ones digit is the 1-based input and its tens digit the 1-based output row
            // of num, so 21 gives iu = 0 and j = 1.
            const int32_t iu = code % 10 - 1, j = code / 10 - 1;
            GuardedScratch work(ssToTfWorkCells(n));
            // num holds p rows of n + 1 coefficients, one per output, all over the shared den.
            std::vector<double> num(p * (n + 1)), den(n + 1);
            ASSERT_TRUE(computeSsToTf(x1.data(), x2.data(), x3.data(), x4.data(), iu, n, m, p, work.get(),
                                      num.data(), den.data()));
            EXPECT_TRUE(work.guardsIntact()) << line;
            got = tfValues(std::vector<double>(num.begin() + j * (n + 1), num.begin() + (j + 1) * (n + 1)), den);
        } else if (call == "c2dmss" || call == "d2cmss") {
            // c and d are copied as they are, because the zero-order hold leaves C and D
            // unchanged.
            std::vector<double> a(n * n), b(n * m), c = x3, d = x4;
            // The bilinear state-space maps and d2cm are reached only through KVX, so this branch
            // evaluates C(zI − A)⁻¹B + D in a script at the same three points.
            if (call == "d2cmss" || method == 't') {
                // The bilinear maps of state space run through the built-ins.
                const std::string fn = call == "d2cmss" ? "d2cm" : "c2dm";
                standardOutput().clear();
                const std::string text =
                    "[a, b, c, d] = " + fn + "(" + literal(x1, n, n) + ", " + literal(x2, n, m) + ", " +
                    literal(x3, p, n) + ", " + literal(x4, p, m) + ", " + f[2] + ", 't'); v = []; "
                    "for w = [0.3 1.1 2.5], H = c / (exp(1i * w) * eye(" + std::to_string(n) +
                    ") - a) * b + d; for i = 1:size(H, 1), for j = 1:size(H, 2), v = [v, real(H(i, j)), imag(H(i, j))]; end, end, end; "
                    "disp(sprintf('%.17g,', v))";
                ASSERT_EQ(run(text), 0) << text;
                std::string out = standardOutput();
                while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
                got = oracleNumbers(out);
            } else {
                // Every other c2dmss row runs the zero-order hold in 4(n + m)² + n + m cells.
                GuardedScratch work(4 * (n + m) * (n + m) + n + m);
                // At the end m comes before n.
                discretizeSsZoh(x1.data(), x2.data(), a.data(), b.data(), work.get(), ts, m, n);
                EXPECT_TRUE(work.guardsIntact()) << line;
                got = stateSpaceValues(a, b, c, d, n, m, p);
            }
        } else if (call == "zp2ss") {
            // x1 and x2 interleave real and imaginary parts: n zeros and m poles.
            std::vector<double> zr, zi, pr, pi;
            for (int32_t i = 0; i < n; ++i) {
                zr.push_back(x1[2 * i]);
                zi.push_back(x1[2 * i + 1]);
            }
            for (int32_t i = 0; i < m; ++i) {
                pr.push_back(x2[2 * i]);
                pi.push_back(x2[2 * i + 1]);
            }
            // The state count equals the pole count m.
            std::vector<double> a(m * m), b(m), c(m), d(1);
            ASSERT_TRUE(computeZpToSs(zr.data(), n, pr.data(), m, a.data(), b.data(), c.data(), d.data(), ts,
                                      zi.data(), pi.data()));
            got = stateSpaceValues(a, b, c, d, m, 1, 1);
        } else {
            // An unknown call fails only this row, and the remaining rows still run.
            ADD_FAILURE() << "unknown row " << line;
            continue;
        }
        // The sizes are checked first so that the element loop cannot read past either vector.
        ASSERT_EQ(got.size(), expected.size()) << line;
        // The tolerance is 1e−9 absolute near zero and about 1e−9 relative for large values.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-9 * (1 + std::fabs(expected[i]))) << line << " at " << i;
    }
    // Together with the empty-table check, this makes sure at least one row was actually compared.
    EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace kvx::testing
