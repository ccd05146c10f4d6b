// Non-finite and huge numbers where the figure built-ins read an integer (an
// index, a count, an id, a width): each call gives the built-in's error and
// draws nothing; the same call with an ordinary number draws. Ids and tab
// widths are later taken as int32 (hit tests, the tab row), so a number
// that cannot be one is refused when it is given.
#include <string>

#include <gtest/gtest.h>

#include "figures/figure_fixture.h"

namespace kvx {
namespace {

using NonFiniteArguments = testing::FigureTest;

struct ArgumentCase {
    const char* call;  // "#" stands for the number
    int32_t status;    // for every value below but the ordinary 2
};

TEST_F(NonFiniteArguments, GiveTheBuiltinsError) {
    const ArgumentCase cases[] = {
        {"subplot(#, 1, 1)", kBadArg},
        {"subplot(2, #, 1)", kBadArg},
        {"subplot(2, 2, #)", kBadArg},
        {"plot(1:3, id = #)", kOutOfRangeArg},
        {"image(ones(2), id = #)", kOutOfRangeArg},
        {"slider('s', 0.5, [0 1], id = #)", kOutOfRangeArg},
        {"button('b', 1, id = #)", kOutOfRangeArg},
        {"pushbutton('p', id = #)", kOutOfRangeArg},
        {"settabs(#)", kOutOfRangeArg},
        {"settabs([1 #])", kOutOfRangeArg},
    };
    const char* const values[] = {"NaN", "Inf", "-Inf", "1e300", "-1e300"};
    for (const ArgumentCase& c : cases) {
        std::string text = c.call;
        const size_t at = text.find('#');
        fresh();
        EXPECT_EQ(run(std::string(text).replace(at, 1, "2") + ";"), kOk) << c.call;
        for (const char* value : values) {
            fresh();
            EXPECT_EQ(run(std::string(text).replace(at, 1, value) + ";"), c.status) << c.call << " " << value;
            EXPECT_EQ(dump(), "<no list>") << c.call << " " << value;
        }
    }
}

// A time range reaching far below 0 is too many samples, not a count made of
// -1e300.
TEST_F(NonFiniteArguments, TimeRangeFarBelowZero) {
    EXPECT_EQ(run("dstep(1, [1 -0.5], 1, 'o', Range=[-1e300 2]);"), kObjTooLarge);
    fresh();
    EXPECT_EQ(run("dstep(1, [1 -0.5], 1, 'o', Range=[-2 2]);"), kOk);
}

}  // namespace
}  // namespace kvx
