// The core string built-ins called directly (the main table's Unicode
// upper and lower shadow the core ones in KVX), and the status codes of
// refused arguments, which KVX code tells apart only by identifier.
#include <gtest/gtest.h>

#include <string>

#include "core/operator_test_support.h"
#include "engine/core/string_builtins.h"

namespace kvx::testing {
namespace {

V Chars(std::vector<double> units, int32_t rows, int32_t cols) { return M(rows, cols, std::move(units), "char"); }

class StringBuiltins : public OperatorTest {};

TEST_F(StringBuiltins, CoreCaseMappingIsAsciiOnlyAndKeepsDims) {
    check({
        {"upper", core::upper, {Chars({'a', 'b', 'c', 0xE9}, 1, 4)}, Chars({'A', 'B', 'C', 0xE9}, 1, 4)},
        {"upper of a matrix", core::upper, {Chars({'a', 'Z', '{', '`'}, 2, 2)}, Chars({'A', 'Z', '{', '`'}, 2, 2)},
        {"upper of micro and y-umlaut", core::upper, {Chars({0xB5, 0xFF}, 1, 2)}, Chars({0xB5, 0xFF}, 1, 2)},
        {"lower", core::lower, {Chars({'A', '@', '[', 0xC0}, 1, 4)}, Chars({'a', '@', '[', 0xC0}, 1, 4)},
        {"lower of empty", core::lower, {Str("")}, Str("")},
    });
}

TEST_F(StringBuiltins, RefusedArguments) {
    struct Refusal {
        const char* what;
        Builtin f;
        std::vector<V> args;
        int32_t code;
    } refusals[] = {
        {"upper of a number", core::upper, {D(1)}, kWrongType47},
        {"isletter of a number", core::isletter, {D(65)}, kWrongType47},
        {"strcmp with a fractional n", core::strcmp, {Str("a"), Str("a"), D(1.5)}, kWrongType47},
        {"strmatch option", core::strmatch, {Str("a"), Str("a"), Str("x")}, kUnknownOpt},
        {"strmatch of a number", core::strmatch, {Str("a"), D(1)}, kWrongType47},
        {"strtok delimiters", core::strtok, {Str("a"), D(1)}, kWrongType47},
        {"deblank of a number", core::deblank, {D(1)}, kWrongType47},
    };
    for (const Refusal& r : refusals) EXPECT_TRUE(failsWith(ctx, r.f, r.args, r.code)) << r.what;
}

TEST(StringBuiltinsRoom, ReplacementLargerThanTheStackFails) {
    Block block(1 << 20);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    const V s = Str(std::string(2000, 'a'));
    const V to = Str(std::string(1000, 'b'));
    EXPECT_TRUE(failsWith(ctx, core::strrep, {s, Str("a"), to}, kDataOverflow));
    // The same replacement of a short text fits.
    EXPECT_TRUE(runsTo(ctx, core::strrep, {Str("xa"), Str("a"), Str("bc")}, Str("xbc")));
}

}  // namespace
}  // namespace kvx::testing
