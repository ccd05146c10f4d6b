// Step, impulse, simulated and initial-condition responses against GNU
// Octave (tests/control/oracle/control_time.tsv, written by
// tools/oracle/control_time.m), and the holds and step responses of badly
// scaled models against exact sums over their poles
// (tests/control/oracle/control_holds.tsv, written by
// tools/oracle/control_holds.py): each row's KVX statement runs through the
// real entry and its samples from the given row on are compared with the
// table's times and values.
#include <cmath>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "oracle_rows.h"
#include "source_paths.h"

namespace kvx::testing {
namespace {

class TimeOracleTables : public ControlTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TimeOracleTables, ResponsesAgreeWithTheTable) {
    const auto table = oracleTableRows(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/" + GetParam());
    ASSERT_FALSE(table.empty()) << "oracle table missing";
    int rows = 0;
    for (const std::vector<std::string>& f : table) {
        ASSERT_EQ(f.size(), 8u) << f[0];
        ++rows;
        const std::string& name = f[0];
        const double tolerance = std::stod(f[3]);
        const size_t samples = std::stoul(f[4]), outputs = std::stoul(f[5]);
        const std::vector<double> times = oracleNumbers(f[6]), values = oracleNumbers(f[7]);
        ASSERT_EQ(times.size(), samples) << name;
        ASSERT_EQ(values.size(), samples * outputs) << name;

        standardOutput().clear();
        const std::string text = f[1] + " y = y(" + f[2] + ":end, :); t = t(" + f[2] +
                                 ":end); disp(sprintf('%.17e,', [size(y), t(:)', y(:)']))";
        ASSERT_EQ(run(text), 0) << name << "\n" << errorOutput();
        std::string out = standardOutput();
        while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
        const std::vector<double> got = oracleNumbers(out);
        ASSERT_GE(got.size(), 2u) << name << ": " << standardOutput() << errorOutput();
        ASSERT_EQ(got[0], static_cast<double>(samples)) << name;
        ASSERT_EQ(got[1], static_cast<double>(outputs)) << name;
        ASSERT_EQ(got.size(), 2 + samples * (1 + outputs)) << name;
        for (size_t k = 0; k < samples; ++k)
            EXPECT_NEAR(got[2 + k], times[k], 1e-12 * (1 + std::fabs(times[k]))) << name << " time " << k;
        for (size_t k = 0; k < samples * outputs; ++k)
            EXPECT_NEAR(got[2 + samples + k], values[k], tolerance * (1 + std::fabs(values[k])))
                << name << " value " << k;
    }
    EXPECT_GT(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, TimeOracleTables, ::testing::Values("control_time.tsv", "control_holds.tsv"));

}  // namespace
}  // namespace kvx::testing
