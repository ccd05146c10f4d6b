/*
 * Tests readResponseOptions against options structures built on the context's value stack: each
 * option read, every output cleared when depth is -1, a Range of other than 0 or 2 elements
 * refused, and a warning for Delay on a discrete model. The fixture's build pushes a name and a
 * value for each pair and hands the count to buildOptions; read sets every output to a sentinel
 * before calling the reader, so each check shows what the reader wrote.
 */
#include "lib/control/response_options.h"

#include "control_fixture.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx::testing {
namespace {

class ResponseOptions : public ControlTest {
protected:
    // Builds an options structure from (name, value) pairs; values are rows.
    void build(std::initializer_list<std::pair<const char*, std::vector<double>>> pairs) {
        int32_t n = 0;
        for (const auto& [name, value] : pairs) {
            ASSERT_EQ(pushString(ctx(), -1, name), kOk);
            if (value.empty()) {
                ASSERT_EQ(pushEmpty(ctx()), kOk);
            } else {
                double* re = nullptr;
                ASSERT_EQ(pushMatrix(ctx(), 1, static_cast<int32_t>(value.size()), &re, nullptr), kOk);
                for (size_t k = 0; k < value.size(); ++k) re[k] = value[k];
            }
            // Two stack values per pair, the name string and its value, so three pairs give n = 6
            // for buildOptions.
            n += 2;
        }
        ASSERT_EQ(buildOptions(ctx(), n, kResponseOptions), kOk);
    }

    int32_t read(int32_t depth, bool discrete) {
        // -7 and 9 match no expected value, so an output the reader forgets to write or clear
        // fails its check.
        delay = offset = -7;
        negFreq = tOnly = 9;
        range[0] = range[1] = -7;
        return readResponseOptions(ctx(), depth, discrete, &delay, &offset, &negFreq, &tOnly, range);
    }

    double delay = 0, offset = 0, range[2] = {0, 0};
    uint8_t negFreq = 0, tOnly = 0;
};

TEST_F(ResponseOptions, ReadsEveryOptionAndClearsWithoutAStructure) {
    build({{"Delay", {0.25}}, {"Offset", {2}}, {"NegFreq", {1}}, {"Range", {3, 8}}, {"tOnly", {1}}});
    ASSERT_EQ(read(0, false), kOk);
    EXPECT_EQ(delay, 0.25);
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(negFreq, 1);
    EXPECT_EQ(tOnly, 1);
    EXPECT_EQ(range[0], 3);
    EXPECT_EQ(range[1], 8);
    EXPECT_EQ(errorOutput(), "");
    // No structure: everything cleared, nothing read.
    ASSERT_EQ(read(-1, true), kOk);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(negFreq, 0);
    EXPECT_EQ(tOnly, 0);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 0);
    // Defaults: Range stays [0 0].
    build({});
    ASSERT_EQ(read(0, false), kOk);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 0);
    EXPECT_EQ(negFreq, 0);
}

TEST_F(ResponseOptions, RangeOfAnyOtherSizeIsRefused) {
    // The builder takes any Range; the reader wants 0 or 2 elements.
    for (const std::vector<double>& r : {std::vector<double>{1}, std::vector<double>{1, 2, 3}}) {
        build({{"Range", r}});
        // A refused read must leave the descriptor stack at this depth.
        const auto topBefore = ctx()->descTop;
        EXPECT_EQ(read(0, false), kBadSize) << r.size();
        EXPECT_EQ(ctx()->descTop, topBefore);
        dropValues(ctx(), 0, 1);
    }
    // Through the responseset built-in a three-element Range is accepted too; only the reader
    // refuses it.
    EXPECT_EQ(run("o = responseset('Range', [1 2 3]);"), kOk);
}

TEST_F(ResponseOptions, DelayOnADiscreteModelWarnsAndKeepsItsValue) {
    build({{"Delay", {0.5}}});
    ASSERT_EQ(read(0, true), kOk);
    EXPECT_EQ(delay, 0.5);
    EXPECT_EQ(errorOutput(), "Delay option is ignored for discrete-time responses.\n");
    // Cleared so the next check sees only what the continuous read prints.
    errorOutput().clear();
    ASSERT_EQ(read(0, false), kOk);  // continuous: no warning
    EXPECT_EQ(errorOutput(), "");
    // Only the options asked for are read.
    ASSERT_EQ(readResponseOptions(ctx(), 0, true, nullptr, &offset, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(errorOutput(), "");
}

}  // namespace
}  // namespace kvx::testing
