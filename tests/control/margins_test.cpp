#include "lib/control/margins.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "oracle_rows.h"
#include "source_paths.h"

namespace kvx::testing {
namespace {

class Margins : public ControlTest {};

// Each call's outputs printed: the gain pair and its frequencies, then
// pm and wpm (an empty output prints "[]").
TEST_F(Margins, Table) {
    const char* show =
        " v = {g, p, wg, wp}; t = ''; for i = 1:4; if isempty(v{i}); t = [t '[] ']; else; t = [t sprintf('%.5g ', v{i})]; end; end; disp(t)";
    struct Row {
        const char* call;
        int32_t status;
        const char* printed;
    } rows[] = {
        {"[g, p, wg, wp] = margin(0.5, [1 3 3 1]);", 0, "-2 16 [] 0 1.73205 [] \n"},
        // An unstable closed loop: every output is empty.
        {"[g, p, wg, wp] = margin(10, [1 3 3 1]);", 0, "[] [] [] [] \n"},
        // An integrator keeps the infinite pair.
        {"[g, p, wg, wp] = margin(1, [1 1 0]);", 0, "-inf inf 0.90456 0 inf 0.78615 \n"},
        // |G(0)| = 1: a gain crossover at w = 0 itself.
        {"[g, p, wg, wp] = margin(1, [1 3 3 1]);", 0, "-1 8 3.14159 0 1.73205 0 \n"},
        // Discrete: angles over Ts; |G(1)| = 1 is a gain crossover at 0.
        {"[g, p, wg, wp] = dmargin(0.5, [1 -0.5]);", 0, "-1 3 3.14159 0 3.14159 0 \n"},
        {"[g, p, wg, wp] = dmargin(0.5, [1 -0.5], 0.1);", 0, "-1 3 3.14159 0 31.41593 0 \n"},
        // A gain crossover far below the first step of pi/200, at +1.7329e-3.
        {"[g, p, wg, wp] = dmargin(0.002, [1 -0.999], 1);", 0, "-0.5 999.5 2.09353 0 3.14159 1.73292e-3 \n"},
        // Loops sampled fast: every crossing lies below pi/200; a slow pole
        // is no integrator (the gain at w = 0 is 4); a true one stays one.
        {"[nd, dd] = c2dm(4, [1 3 3 1], 0.01, 'zoh'); [g, p, wg, wp] = dmargin(nd, dd, 0.01);", 0,
         "-0.25 1.97054 0.46755 0 1.72064 1.23281 \n"},
        {"[nd, dd] = c2dm(4, [1 3 3 1], 0.001, 'zoh'); [g, p, wg, wp] = dmargin(nd, dd, 0.001);", 0,
         "-0.25 1.99701 0.47309 0 1.7309 1.23282 \n"},
        {"[nd, dd] = c2dm(4, [1 3 3 1], 0.02, 'zoh'); [g, p, wg, wp] = dmargin(nd, dd, 0.02);", 0,
         "-0.25 1.94212 0.4614 0 1.70948 1.2328 \n"},
        {"[nd, dd] = c2dm(2e6, conv([1 10], conv([1 100], [1 1000])), 1e-4, 'zoh'); [g, p, wg, wp] = dmargin(nd, dd, 1e-4);",
         0, "-0.5 57.90188 1.91664 0 324.3614 16.99015 \n"},
        // The lower gain at z = -1: exactly -1.20000084e10.
        {"[nd, dd] = c2dm(2, [1 3 2 0], 0.001, 'zoh'); [g, p, wg, wp] = dmargin(nd, dd, 0.001);", 0,
         "-1.2e10 2.99551 0.56883 3141.59265 1.41315 0.74937 \n"},
        // An integrator with a low gain crosses |G| = 1 at 1e-5 rad/s, a
        // first-order loop with a high gain at 1e6 rad/s.
        {"[g, p, wg, wp] = margin(0.001, [1 100 0]);", 0, "-inf inf 1.5708 0 inf 1e-5 \n"},
        {"[g, p, wg, wp] = margin(1e6, [1 1]);", 0, "-1e-6 inf 1.5708 0 inf 1000000 \n"},
        // Slow poles, no integrator: the gain at w = 0 is 5.
        {"[g, p, wg, wp] = margin(5, conv(conv([1000 1], [500 1]), [1000/3 1]));", 0,
         "-0.2 2 0.44376 0 3.31662e-3 2.34856e-3 \n"},
        // Unstable closed loops with a pole of the loop, or of the closed
        // loop, at s = +1: s - 0.5, 1 +- j, 0.060 +- 1.045j, (s - 1)(s + 3).
        {"[g, p, wg, wp] = margin(0.5, [1 -1]);", 0, "[] [] [] [] \n"},
        {"[g, p, wg, wp] = margin(1, [1 -2 1]);", 0, "[] [] [] [] \n"},
        {"[g, p, wg, wp] = margin([10 10], conv([1 0], conv([1 -1], [1 10])));", 0, "[] [] [] [] \n"},
        {"[g, p, wg, wp] = margin([-2 -8], [1 4 5]);", 0, "[] [] [] [] \n"},
        // Against Octave's margin(tf([1 0.2], [1 -0.9 0.2], 2)): 2.625, 0.658429 rad, 1.5708, 0.700444.
        {"[g, p, wg, wp] = dmargin([1 0.2], [1 -0.9 0.2], 2);", 0, "-0.25 2.625 0.65843 0 1.5708 0.70044 \n"},
        // A phase crossover far above the corners (333 rad/s).
        {"[g, p, wg, wp] = margin(2e6, conv([1 10], conv([1 100], [1 1000])));", 0,
         "-0.5 61.105 1.91749 0 333.16662 16.99015 \n"},
        // Conditionally stable: the one crossing lies below the critical gain 1.
        {"[g, p, wg, wp] = margin([40 40 10], [1 10 0 0 0]);", 0, "6.94444e-2 inf 0.94593 0.52705 inf 3.80334 \n"},
        // G is exactly 0 at infinite frequency (z = -1): no critical gain there.
        {"[g, p, wg, wp] = margin([2 1], conv([1 0], conv([1 1], [0.2 1])));", 0, "-inf inf 1.48836 0 inf 1.70134 \n"},
        {"[g, p, wg, wp] = dmargin([1 1.3 0.3], [4 -2 0]);", 0, "-0.76923 inf 2.36146 0 3.14159 0.51074 \n"},
        // 1 + G(inf) = 0: the closed loop is not proper, so unstable.
        {"[g, p, wg, wp] = dmargin([-1 0], [1 0.5]);", 0, "[] [] [] [] \n"},
        // Rows padded with leading zeros keep their own degrees: 2/(s + 1).
        {"[g, p, wg, wp] = margin(2, [0 1 1]);", 0, "-0.5 inf 2.0944 0 inf 1.73205 \n"},
        {"[g, p, wg, wp] = margin([0 2], [0 0 1 1]);", 0, "-0.5 inf 2.0944 0 inf 1.73205 \n"},
        {"[g, p, wg, wp] = margin([-1 0], [0 1 1]);", 0, "[] [] [] [] \n"},
        {"g = margin(0.5, [1 3 3 1]); p = []; wg = []; wp = [];", 0, "-2 16 [] [] [] \n"},
        {"g = margin(1, [1 2], 2);", kIllegal, nullptr},
        {"g = dmargin(1, [1 2], 2, 3);", kIllegal, nullptr},
        {"g = margin([1 2 3], [1 2]);", kIncompSize, nullptr},
        {"g = margin([1; 2], [1 2]);", kNonRowVector, nullptr},
        {"g = margin(1, [1; 2]);", kNonRowVector, nullptr},
    };
    for (const Row& r : rows) {
        standardOutput().clear();
        EXPECT_EQ(run(std::string(r.call) + (r.printed ? show : "")), r.status) << r.call;
        if (r.printed) {
            EXPECT_EQ(standardOutput(), r.printed) << r.call;
        }
    }
}

TEST(DiscreteStability, SchurCohn) {
    struct Row {
        std::vector<double> poly;
        bool stable;
    } rows[] = {
        {{1, -0.5}, true},   {{-1, 0.5}, true},      {{1, -1}, false},     {{1, 0, 1}, false},
        {{0, 1, -0.5}, true}, {{1, -0.9, 0.2}, true}, {{1, 0, -1.01}, false}, {{1, 1.5, 0.5}, false},
    };
    for (Row& r : rows) {
        GuardedScratch work(2 * static_cast<int64_t>(r.poly.size()));
        EXPECT_EQ(isDiscreteStable(static_cast<int32_t>(r.poly.size()) - 1, r.poly.data(), nullptr, -1, work.get()),
                  r.stable)
            << r.poly[1];
        EXPECT_TRUE(work.guardsIntact());
    }
}

// The closed loop den + num: the sum taken exactly, and a closed loop that
// is not proper (1 + G(inf) = 0) refused, while a den padded with leading
// zeros keeps its own degree.
TEST(DiscreteStability, ClosedLoop) {
    struct Row {
        std::vector<double> den, num;
        bool stable;
    } rows[] = {
        {{1, 0.5}, {-1, 0}, false},         // 1 + G(inf) = 0: den + num = 0.5
        {{1, 0.5}, {-1, 0.25}, false},      // the same, den + num = 0.75
        {{2, -1, 0.1}, {-2, 0.5, 0}, false},
        {{1, 0.25}, {-0.5, 0}, true},       // 0.5 z + 0.25: proper
        {{0, 1, 0.5}, {0.25}, true},        // padded: z + 0.75
        {{0, 1, 0.5}, {1}, false},          // z + 1.5
        {{0, 1, 0.5}, {0, -1, 0}, false},   // padded and not proper: 0.5
        {{1, -1}, {0x1p-60}, true},         // z - 1 + 2^-60: the rounded sum would put the root on the circle
        {{1, -1}, {-0x1p-60}, false},
    };
    for (Row& r : rows) {
        const int32_t n = static_cast<int32_t>(r.den.size()) - 1, k = static_cast<int32_t>(r.num.size()) - 1;
        GuardedScratch work(2 * (n + 1));
        EXPECT_EQ(isDiscreteStable(n, r.den.data(), r.num.data(), k, work.get()), r.stable)
            << r.den[1] << " " << r.num[0];
        EXPECT_TRUE(work.guardsIntact());
    }
}

// Routh's test on the closed loop: roots far apart and lightly damped ones,
// marginal and unstable polynomials, a root at infinity.
TEST(ContinuousStability, Routh) {
    struct Row {
        std::vector<double> poly;
        bool stable;
    } rows[] = {
        {{1, 3, 3, 1}, true},
        {{1, 3, 3, 11}, false},
        {{1, 9, 0, 10}, false},  // 0.060 +- 1.045j
        {{1, -1}, false},
        {{-1, -1}, true},
        {{1, 0, 1}, false},
        {{0, 1, 1}, false},
        {{1, 2, 3, 4, 5}, false},
        {{1, 10, 35, 50, 24}, true},
        {{1e-24, 1e-12 * 3e6, 3e12 * 1e-12 * 0.999, 1e18 * 1e-12 * 0.5}, true},  // roots near -1e6
        // Poles at -415 and -3.7e-14 +- 1.03e-5j.
        {{1, 414.92828944277744, 1.364762096371238e-10, 4.381106443060662e-08}, true},
        {{1, 414.92828944277744, 1.364762096371238e-10, 5.7e-08}, false},
    };
    for (Row& r : rows) {
        std::vector<double> p = r.poly;
        EXPECT_EQ(isContinuousStable(static_cast<int32_t>(p.size()) - 1, p.data()), r.stable) << r.poly[1];
    }
}

// Octave reports the critical gain closest to 1 (the side given in an
// optional seventh field, "upper" when absent) and the phase margin in
// degrees (the table holds radians).
TEST(MarginsOracle, StableLoops) {
    std::ifstream in(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/margins.tsv");
    ASSERT_TRUE(in) << "oracle table missing";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ls(line);
        std::string item;
        while (std::getline(ls, item, '\t')) f.push_back(item);
        ASSERT_TRUE(f.size() == 6u || f.size() == 7u) << line;
        const int32_t side = f.size() == 7u && f[6] == "lower" ? 0 : 1;
        const std::vector<double> num = oracleNumbers(f[0]), den = oracleNumbers(f[1]);
        const int32_t n = static_cast<int32_t>(den.size()) - 1, k = static_cast<int32_t>(num.size()) - 1;
        std::vector<double> work(3 * (n + 1));
        double pm = 0, wpm = 0, gm[2], wgm[2];
        ASSERT_TRUE(computeContinuousMargins(work.data(), num.data(), k, den.data(), n, &pm, &wpm, gm, wgm)) << line;
        const double gain = std::stod(f[2]);
        if (std::isinf(gain)) {
            EXPECT_EQ(gm[side], gain) << line;  // no critical gain: no frequency either
        } else {
            EXPECT_NEAR(gm[side], gain, 1e-6 * gain) << line;
            EXPECT_NEAR(wgm[side], std::stod(f[3]), 1e-6 * std::stod(f[3])) << line;
        }
        EXPECT_NEAR(pm, std::stod(f[4]), 1e-6) << line;
        EXPECT_NEAR(wpm, std::stod(f[5]), 1e-6 * std::stod(f[5])) << line;
    }
}

// Exact margins of the stored coefficients from the crossing equations
// (tools/oracle/control_margins_exact.py): loops sampled fast, slow and fast
// poles under scalings of the coefficients and of the frequency, integrators
// with a low or a high gain, and loops whose denominator, or denominator plus
// numerator, vanishes at s = +1.
TEST(MarginsOracle, ExactCrossings) {
    const auto rows = oracleTableRows(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/margins_exact.tsv");
    ASSERT_GE(rows.size(), 60u) << "oracle table missing";
    const auto close = [](double got, const std::string& field) {
        const double want = std::stod(field);
        if (std::isinf(want)) return got == want;
        return std::fabs(got - want) <= 1e-6 * std::fabs(want) + 1e-300;
    };
    for (const auto& f : rows) {
        ASSERT_TRUE(f.size() == 4u || f.size() == 10u) << f[0];
        const std::vector<double> num = oracleNumbers(f[1]), den = oracleNumbers(f[2]);
        const int32_t n = static_cast<int32_t>(den.size()) - 1, k = static_cast<int32_t>(num.size()) - 1;
        GuardedScratch work(3 * (n + 1));
        double pm = 0, wpm = 0, gm[2] = {0, 0}, wgm[2] = {0, 0};
        const bool stable =
            f[0] == "d" ? computeDiscreteMargins(n, den.data(), num.data(), k, &pm, &wpm, gm, wgm, work.get())
                        : computeContinuousMargins(work.get(), num.data(), k, den.data(), n, &pm, &wpm, gm, wgm);
        EXPECT_TRUE(work.guardsIntact()) << f[1] << " / " << f[2];
        const std::string loop = f[0] + " " + f[1] + " / " + f[2];
        EXPECT_EQ(stable, f[3] == "1") << loop;
        if (!stable || f[3] != "1") continue;
        EXPECT_TRUE(close(gm[0], f[4])) << loop << ": lower " << gm[0] << " for " << f[4];
        EXPECT_TRUE(close(gm[1], f[6])) << loop << ": upper " << gm[1] << " for " << f[6];
        if (!std::isinf(gm[0])) {
            EXPECT_TRUE(close(wgm[0], f[5])) << loop << ": at " << wgm[0] << " for " << f[5];
        }
        if (!std::isinf(gm[1])) {
            EXPECT_TRUE(close(wgm[1], f[7])) << loop << ": at " << wgm[1] << " for " << f[7];
        }
        if (f[8] == "-") {
            EXPECT_GE(pm, 5) << loop << ": a phase margin " << pm << " at " << wpm;
        } else {
            EXPECT_NEAR(pm, std::stod(f[8]), 1e-6) << loop;
            EXPECT_TRUE(close(wpm, f[9])) << loop << ": phase margin at " << wpm << " for " << f[9];
        }
    }
}

// Loops sampled fast (tools/oracle/control_discrete_stability.py): random
// loops of order 2 to 5, the three of issue 82 and loops with an integrator,
// discretised by c2dm at Ts from 1e-2 to 1e-5, every closed-loop root within
// a few percent of the unit circle or much closer, some just outside it. The
// verdict comes from the roots of the stored coefficients at 60 digits; the
// margins, where the stored coefficients decide them, from the crossing
// equations solved exactly (frequencies in rad/s): near z = 1 num and den
// must keep their digits.
TEST(MarginsOracle, FastSampledStability) {
    const auto rows = oracleTableRows(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/discrete_stability.tsv");
    ASSERT_GE(rows.size(), 90u) << "oracle table missing";
    for (const auto& f : rows) {
        ASSERT_EQ(f.size(), 13u) << f[0];
        const double ts = std::stod(f[0]);
        const std::vector<double> num = oracleNumbers(f[3]), den = oracleNumbers(f[4]);
        const int32_t n = static_cast<int32_t>(den.size()) - 1, k = static_cast<int32_t>(num.size()) - 1;
        GuardedScratch work(3 * (n + 1));
        double pm = 0, wpm = 0, gm[2] = {0, 0}, wgm[2] = {0, 0};
        const bool stable = computeDiscreteMargins(n, den.data(), num.data(), k, &pm, &wpm, gm, wgm, work.get());
        EXPECT_TRUE(work.guardsIntact()) << f[3] << " / " << f[4];
        const std::string loop = "Ts " + f[0] + ": " + f[1] + " / " + f[2] + " (max |z| - 1 = " + f[6] + ")";
        EXPECT_EQ(stable, f[5] == "1") << loop;
        if (!stable || f[7] == "-") continue;
        const double want[4] = {std::stod(f[7]), std::stod(f[8]), std::stod(f[9]), std::stod(f[10])};
        const double got[4] = {gm[0], wgm[0] / ts, gm[1], wgm[1] / ts};
        for (int32_t i = 0; i < 4; ++i) {
            // An infinite gain (an integrator's, or none above 1) has no frequency to compare.
            if (std::isinf(want[i]) || (i % 2 == 1 && std::isinf(want[i - 1]))) {
                EXPECT_TRUE(i % 2 == 1 || got[i] == want[i]) << loop << ": output " << i << " is " << got[i];
                continue;
            }
            EXPECT_NEAR(got[i], want[i], 1e-6 * std::fabs(want[i]) + 1e-300) << loop << ": output " << i;
        }
        if (f[11] == "-") {
            EXPECT_GE(pm, 5) << loop << ": a phase margin " << pm;
        } else {
            EXPECT_NEAR(pm, std::stod(f[11]), 1e-6) << loop;
            EXPECT_NEAR(wpm / ts, std::stod(f[12]), 1e-6 * std::stod(f[12])) << loop;
        }
    }
}

}  // namespace
}  // namespace kvx::testing
