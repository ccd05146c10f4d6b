// Models at complex points against tables written by GNU Octave with
// octave-control, and the default ranges and horizons from the poles. Every
// routine runs in a scratch array of exactly its stated size followed by
// guard cells that must stay untouched.
#include "lib/control/lti_eval.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oracle_rows.h"
#include "source_paths.h"

namespace kvx {
namespace {

using testing::GuardedScratch;
using testing::oracleNumbers;

// Each row evaluates num/den at s = sRe + i sIm. Infinities must match exactly with their sign,
// NaN is matched by isnan, and other values must be within 1e-15. For example 1/(s + 1) at s = i
// is (1 - i)/2, that is 0.5 and -0.5.
TEST(LtiEval, TransferFunctionAtPointsAndPoles) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::vector<double> num, den;
        double sRe, sIm, re, im;
    } rows[] = {
        {{1}, {1, 0}, 0, 0, inf, 0},          // integrator at its pole
        {{1, 1}, {1, 0}, 0, 0, inf, 0},       // (s+1)/s at 0
        {{-2}, {1, 0}, 0, 0, -inf, 0},        // the infinity takes num's sign
        {{0}, {1, 0}, 0, 0, NAN, 0},          // 0/0
        {{1, 0}, {1, 0, 1}, 0, 1, NAN, NAN},  // den(i) = 0, num(i) = i
        {{1}, {1, 1}, 0, 1, 0.5, -0.5},       // |Re den| = |Im den|
        {{1, 2}, {1, 0, 1}, 0, 0.5, 8.0 / 3, 2.0 / 3},
        // (3 - 4i) / (2(3 - 4i) + 3) = (3 - 4i) / (9 - 8i)
        {{1, 0}, {2, 3}, 3, -4, (3.0 * 9 + 4.0 * 8) / 145, (-4.0 * 9 + 3.0 * 8) / 145},
    };
    for (const Row& r : rows) {
        double re = 0, im = 0;
        evaluateTransferFunction(r.num.data(), static_cast<int32_t>(r.num.size()) - 1, r.den.data(),
                                 static_cast<int32_t>(r.den.size()) - 1, r.sRe, r.sIm, &re, &im);
        // The label carries only num[0] and the imaginary part of s, enough to tell the rows
        // apart.
        const std::string where = "num[0]=" + std::to_string(r.num[0]) + " s=" + std::to_string(r.sIm);
        if (std::isnan(r.re)) {
            EXPECT_TRUE(std::isnan(re)) << where;
        } else if (std::isinf(r.re)) {
            EXPECT_EQ(re, r.re) << where;
        } else {
            EXPECT_NEAR(re, r.re, 1e-15) << where;
        }
        // No row expects an infinite imaginary part, so there is no exact-match branch here.
        if (std::isnan(r.im)) {
            EXPECT_TRUE(std::isnan(im)) << where;
        } else {
            EXPECT_NEAR(im, r.im, 1e-15) << where;
        }
    }
}

// Reads the oracle table's 11 tab-separated fields: a kind, n, m, p, A, B, C, D, the point's real
// and imaginary parts, and the expected values. Rows of kind "o" give p outputs as re, im pairs.
// Any other kind gives m singular values, checked within 1e-12 times (1 + the first expected one).
TEST(LtiEval, StateSpaceAgainstOracle) {
    std::ifstream in(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/lti_eval.tsv");
    ASSERT_TRUE(in) << "oracle table missing";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ls(line);
        std::string item;
        while (std::getline(ls, item, '\t')) f.push_back(item);
        ASSERT_EQ(f.size(), 11u) << line;
        const int32_t n = std::stoi(f[1]), m = std::stoi(f[2]), p = std::stoi(f[3]);
        const std::vector<double> a = oracleNumbers(f[4]), b = oracleNumbers(f[5]);
        const std::vector<double> c = oracleNumbers(f[6]), d = oracleNumbers(f[7]);
        const double sRe = std::stod(f[8]), sIm = std::stod(f[9]);
        const std::vector<double> expected = oracleNumbers(f[10]);
        bool zeroD = true;
        for (double v : d) zeroD = zeroD && v == 0;
        ++rows;
        if (f[0] == "o") {
            // With a zero D the model is evaluated again without one.
            for (int pass = 0; pass < (zeroD ? 2 : 1); ++pass) {
                // The scratch is exactly the stated size plus guard cells, and guardsIntact fails
                // if the routine wrote past that size.
                GuardedScratch work(stateSpaceOutputsWorkCells(n, p));
                std::vector<double> re(p), im(p);
                evaluateStateSpaceOutputs(a.data(), b.data(), c.data(), pass ? nullptr : d.data(), n, p, sRe, sIm,
                                          re.data(), im.data(), work.get());
                EXPECT_TRUE(work.guardsIntact()) << line;
                for (int32_t j = 0; j < p; ++j) {
                    EXPECT_NEAR(re[j], expected[2 * j], 1e-12) << line;
                    EXPECT_NEAR(im[j], expected[2 * j + 1], 1e-12) << line;
                }
            }
        } else {
            GuardedScratch work(stateSpaceSingularValuesWorkCells(n, m, p));
            std::vector<double> sv(m);
            evaluateStateSpaceSingularValues(a.data(), b.data(), c.data(), zeroD ? nullptr : d.data(), n, m, p, sRe,
                                             sIm, sv.data(), work.get());
            EXPECT_TRUE(work.guardsIntact()) << line;
            for (int32_t j = 0; j < m; ++j) EXPECT_NEAR(sv[j], expected[j], 1e-12 * (1 + expected[0])) << line;
        }
    }
    // Comment and empty lines are skipped, so this makes sure the table held at least one row.
    EXPECT_GT(rows, 0);
}

// Multiplies by (s + 1) six times by adding each coefficient into places i and i + 1. The first
// step turns {1, 2e6} into {1, 2e6 + 1, 2e6}.
TEST(LtiEval, DefaultFrequencyRanges) {
    // A degree-7 denominator with a root of modulus 2e6: (s + 2e6)(s + 1)^6.
    std::vector<double> big = {1, 2e6};
    for (int k = 0; k < 6; ++k) {
        std::vector<double> next(big.size() + 1, 0);
        for (size_t i = 0; i < big.size(); ++i) {
            next[i] += big[i];
            next[i + 1] += big[i];
        }
        big = next;
    }
    struct Row {
        std::vector<double> den;
        bool log;
        double wMin, wMax;
    } rows[] = {
        {{1, 1}, false, 0, 10},     {{1, 1}, true, 0.1, 10},       {{1, 0, 0}, false, 0, 10},
        {{1, 0, 0}, true, 1e-3, 10}, {big, false, 0, 1e6},          {big, true, 100, 1e6},
        {{4}, false, 1, 10},         {{1, 0.02, 1e4}, true, 10, 1000},
    };
    for (const Row& r : rows) {
        const int32_t degree = static_cast<int32_t>(r.den.size()) - 1;
        GuardedScratch work(3 * degree + 1);
        double wMin = -1, wMax = -1;
        defaultFrequencyRangeFromPolynomial(degree, r.den.data(), r.log, work.get(), &wMin, &wMax);
        EXPECT_TRUE(work.guardsIntact());
        // The tolerance scales with wMax, so the row whose range reaches 1e6 is allowed 1e-3.
        EXPECT_NEAR(wMin, r.wMin, 1e-9 * r.wMax) << "degree " << degree << " log " << r.log;
        EXPECT_NEAR(wMax, r.wMax, 1e-9 * r.wMax) << "degree " << degree << " log " << r.log;
    }
    // The same ranges from the eigenvalues of a state matrix.
    const double a[] = {0, 1, -2, -3};  // poles -1, -2
    // The state-matrix routine takes 2n + 3n cells, here 4 + 6.
    GuardedScratch work(2 * 2 + 3 * 2);
    double wMin = 0, wMax = 0;
    defaultFrequencyRangeFromStateMatrix(2, a, true, work.get(), &wMin, &wMax);
    EXPECT_TRUE(work.guardsIntact());
    EXPECT_NEAR(wMin, 0.1, 1e-12);
    EXPECT_NEAR(wMax, 20, 1e-12);
    // With no states the range is 1 to 10.
    defaultFrequencyRangeFromStateMatrix(0, a, true, work.get(), &wMin, &wMax);
    EXPECT_EQ(wMin, 1);
    EXPECT_EQ(wMax, 10);
}

// A ts of 0 selects the continuous routine. In the rows, {1, 3, 2} with poles -1 and -2 gives 10/1
// + 10/2 = 15, and the discrete pole 0.5 at Ts 0.1 gives 0.1 × 10 / ln 2, about 1.443.
TEST(LtiEval, DefaultTimeHorizons) {
    struct Row {
        std::vector<double> den;
        double ts;  // 0: continuous
        double horizon;
    } rows[] = {
        {{1, 3, 2}, 0, 15}, {{1, 1}, 0, 10},   {{1, 0}, 0, 10},           {{7}, 0, 10},
        {{1, -0.5}, 0.1, 0.1 / std::log(2.0) * 10}, {{1, -1}, 0.5, 10},   {{1, 2e-6}, 0, 1e6},
    };
    for (const Row& r : rows) {
        const int32_t degree = static_cast<int32_t>(r.den.size()) - 1;
        GuardedScratch work(3 * degree + 1);
        double h = -1;
        if (r.ts > 0)
            defaultTimeHorizonFromPolynomialDiscrete(degree, r.den.data(), work.get(), &h, r.ts);
        else
            defaultTimeHorizonFromPolynomial(degree, r.den.data(), work.get(), &h);
        EXPECT_TRUE(work.guardsIntact());
        EXPECT_NEAR(h, r.horizon, 1e-9 * r.horizon) << "den[last]=" << r.den.back() << " ts=" << r.ts;
    }
    const double a[] = {0, 1, -2, -3};     // poles -1, -2
    const double ad[] = {0.5, 0, 0, 0.25};  // poles 0.5, 0.25
    GuardedScratch work(2 * 2 + 3 * 2);
    double h = 0;
    defaultTimeHorizonFromStateMatrix(2, a, work.get(), &h);
    EXPECT_NEAR(h, 15, 1e-12);
    // Poles 0.5 and 0.25 at Ts 0.1 add 0.1 × 10 / ln 2 and 0.1 × 10 / ln 4, about 1.443 + 0.721.
    defaultTimeHorizonFromStateMatrixDiscrete(2, ad, work.get(), &h, 0.1);
    EXPECT_NEAR(h, 1.0 / std::log(2.0) + 1.0 / std::log(4.0), 1e-12);
    // One guard check covers both calls, since they share the scratch.
    EXPECT_TRUE(work.guardsIntact());
}

}  // namespace
}  // namespace kvx
