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
        // |G(0)| = 1: a gain crossover at w = 0.
        {"[g, p, wg, wp] = margin(1, [1 3 3 1]);", 0, "-1 8 3.14159 0 1.73205 -7.49014e-9 \n"},
        // Discrete: angles over Ts; |G(1)| = 1 is a gain crossover at 0.
        {"[g, p, wg, wp] = dmargin(0.5, [1 -0.5]);", 0, "-1 3 3.14159 0 3.14159 -1.49803e-8 \n"},
        {"[g, p, wg, wp] = dmargin(0.5, [1 -0.5], 0.1);", 0, "-1 3 3.14159 0 31.41593 -1.49803e-7 \n"},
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
        std::vector<double> p = r.poly;
        EXPECT_EQ(isDiscreteStable(static_cast<int32_t>(p.size()) - 1, p.data()), r.stable) << r.poly[1];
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

}  // namespace
}  // namespace kvx::testing
