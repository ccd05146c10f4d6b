// any, all, nnz and find: truth of elements (NaN true), reductions along a
// dimension, storage order of find, subscripts and values, and errors.
#include <cmath>

#include "engine/core/find_logical.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

// The cases rely on NaN counting as true (nonzero) in any, all, nnz and find, even though NaN
// compares unequal to everything.
const double kNaN = std::nan("");

class FindLogicalTest : public OperatorTest {
protected:
    ::testing::AssertionResult outputs(Builtin f, std::vector<V> args, std::vector<V> want) {
        // Compares the results of f on args against want, one expected value per output, in order,
        // so subscripts and values of find can be checked together.
        return runsToOutputs(ctx, f, std::move(args), std::move(want));
    }
};

// Empty input gives any false and all true, also along dimension 2. M takes its values row after
// row, so {0, 1, 0, 0} is [0 1; 0 0], and any reduces each column to give [0 1]; all along 2
// reduces each row of [1 1; 0 1] to the column [1; 0]. A complex element counts when only its
// imaginary part is nonzero, and the space in "a b" is a nonzero char.
TEST_F(FindLogicalTest, AnyAll) {
    const Case cases[] = {
        {"any([0 0 1])", builtinAny, {Row({0, 0, 1})}, Lg({1})},
        {"all([1 NaN 2])", builtinAll, {Row({1, kNaN, 2})}, Lg({1})},
        {"all([1 0])", builtinAll, {Row({1, 0})}, Lg({0})},
        {"any([])", builtinAny, {Empty()}, Lg({0})},
        {"all([])", builtinAll, {Empty()}, Lg({1})},
        {"all([], 2)", builtinAll, {Empty(), D(2)}, Lg({1})},
        {"any([0 1; 0 0])", builtinAny, {M(2, 2, {0, 1, 0, 0})}, Lg({0, 1})},
        {"all([1 1; 0 1], 2)", builtinAll, {M(2, 2, {1, 1, 0, 1}), D(2)}, M(2, 1, {1, 0}, "logical")},
        {"any of complex", builtinAny, {Cx(Row({0, 0}), {0, 1})}, Lg({1})},
        {"any of int16", builtinAny, {Row({0, -3}, "int16")}, Lg({1})},
        {"all of char", builtinAll, {Str("a b")}, Lg({1})},
        {"any of logical along 1", builtinAny, {M(2, 2, {0, 0, 1, 0}, "logical")}, Lg({1, 0})},
        {"any along 3 of a 1x2x2", builtinAny, {Nd({1, 2, 2}, {0, 1, 0, 0}), D(3)}, Lg({0, 1})},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
    // Single input is refused as a wrong type. A dimension of 0 is a bad dimension, 1.5 is a
    // non-integer argument and a vector is a non-scalar argument.
    EXPECT_TRUE(failsWith(ctx, builtinAny, {As("single", D(1))}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, builtinAll, {Row({1, 2}), D(0)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, builtinAll, {Row({1, 2}), D(1.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, builtinAll, {Row({1, 2}), Row({1, 2})}, kNonScalarArg));
}

TEST_F(FindLogicalTest, Nnz) {
    // NaN counts as nonzero, so [1 0 NaN 0] gives 2; all three chars of "a b", the space included,
    // give 3.
    EXPECT_TRUE(runsTo(ctx, builtinNnz, {Row({1, 0, kNaN, 0})}, D(2)));
    EXPECT_TRUE(runsTo(ctx, builtinNnz, {Str("a b")}, D(3)));
    EXPECT_TRUE(runsTo(ctx, builtinNnz, {As("single", Row({1, 0}))}, D(1)));
    EXPECT_TRUE(runsTo(ctx, builtinNnz, {Row({0, 7, 0}, "uint64")}, D(1)));
    EXPECT_TRUE(runsTo(ctx, builtinNnz, {Empty()}, D(0)));
    // The structure is pushed straight onto the stack and the builtin is called on it directly
    // rather than through runsTo.
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    EXPECT_EQ(builtinNnz(ctx, 1, 1), kWrongType47);
}

// find visits elements in storage order, row after row: [0 1; 1 0] has its ones at positions 2 and
// 3. A matrix gives a column, a row gives a row, and one hit gives a scalar. A negative count
// finds all, 0 finds none, and an empty option acts as no option. With 'last', [1 0 1 1] limited
// to 2 hits gives 3 and 4. The zero byte in "a\0b" is false, giving 1 and 3.
TEST_F(FindLogicalTest, FindLinearIndices) {
    const Case cases[] = {
        {"find([0 1; 1 0]) row after row", builtinFind, {M(2, 2, {0, 1, 1, 0})}, Col({2, 3})},
        {"find([0 3 0 4]) is a row", builtinFind, {Row({0, 3, 0, 4})}, Row({2, 4})},
        {"find([0; 3]) is a column", builtinFind, {Col({0, 3})}, D(2)},
        {"find(zeros(2)) is []", builtinFind, {M(2, 2, {0, 0, 0, 0})}, Empty()},
        {"find([1 1 1 1], 2)", builtinFind, {Row({1, 1, 1, 1}), D(2)}, Row({1, 2})},
        {"find([1 1 1 1], 2, 'last')", builtinFind, {Row({1, 1, 1, 1}), D(2), Str("last")}, Row({3, 4})},
        {"find([1 0 1 1], 2, 'last')", builtinFind, {Row({1, 0, 1, 1}), D(2), Str("last")}, Row({3, 4})},
        {"find(x, -1) finds all", builtinFind, {Row({1, 0, 1}), D(-1)}, Row({1, 3})},
        {"find(x, 0)", builtinFind, {Row({1, 0, 1}), D(0)}, Empty()},
        {"find(x, 5, '') ", builtinFind, {Row({0, 1}), D(5), Str("")}, D(2)},
        {"find([1i 0])", builtinFind, {Cx(Row({0, 0}), {1, 0})}, D(1)},
        {"find of NaN", builtinFind, {Row({0, kNaN})}, D(2)},
        {"find(ones(2,2,2)) gives all 8", builtinFind, {Nd({2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1})},
         Col({1, 2, 3, 4, 5, 6, 7, 8})},
        {"find of single", builtinFind, {As("single", Row({0, 2}))}, D(2)},
        {"find of char", builtinFind, {Str(std::string("a\0b", 3))}, Row({1, 3})},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(FindLogicalTest, FindSubscriptsAndValues) {
    // For [0 5; 7 0], the row-after-row order reports 5 at row 1, column 2 before 7 at row 2,
    // column 1. Values keep the input's class: a logical stays logical, int8 stays int8, and
    // all-zero logical input gives an empty logical third output.
    EXPECT_TRUE(outputs(builtinFind, {M(2, 2, {0, 1, 1, 0})}, {Col({1, 2}), Col({2, 1})}));
    EXPECT_TRUE(outputs(builtinFind, {M(2, 2, {0, 5, 7, 0})}, {Col({1, 2}), Col({2, 1}), Col({5, 7})}));
    EXPECT_TRUE(outputs(builtinFind, {M(2, 3, {0, 0, 4, 9, 0, 0})}, {Col({1, 2}), Col({3, 1}), Col({4, 9})}));
    EXPECT_TRUE(outputs(builtinFind, {Row({0, 2, 3})}, {Row({1, 1}), Row({2, 3}), Row({2, 3})}));
    EXPECT_TRUE(outputs(builtinFind, {Cx(Row({0, 2}), {1, 0})}, {Row({1, 1}), Row({1, 2}), Cx(Row({0, 2}), {1, 0})}));
    EXPECT_TRUE(outputs(builtinFind, {Str("ab")}, {Row({1, 1}), Row({1, 2}), Str("ab")}));
    EXPECT_TRUE(outputs(builtinFind, {Lg({0, 1})}, {D(1), D(2), Lg({1})}));
    EXPECT_TRUE(outputs(builtinFind, {Row({0, -3}, "int8")}, {D(1), D(2), S(-3, "int8")}));
    EXPECT_TRUE(outputs(builtinFind, {Row({0, 0})}, {Empty(), Empty(), Empty()}));
    EXPECT_TRUE(outputs(builtinFind, {Lg({0, 0})}, {Empty(), Empty(), Empty("logical")}));
    // The abbreviation 'l' is taken as 'last': the last two of [1 1 1] sit in columns 2 and 3.
    EXPECT_TRUE(outputs(builtinFind, {Row({1, 1, 1}), D(2), Str("l")}, {Row({1, 1}), Row({2, 3})}));
}

TEST_F(FindLogicalTest, FindErrors) {
    // With the extra argument 2, the 2x2x2 array fails with kBadSize, though the linear-index case
    // above finds all 8 of its elements.
    EXPECT_TRUE(failsWith(ctx, builtinFind, {Nd({2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1})}, kBadSize, 2));
    EXPECT_TRUE(failsWith(ctx, builtinFind, {Row({1, 0}), D(1), Str("x")}, kUnknownOpt));
    // An unknown option string gives kUnknownOpt, while a number in the option place gives
    // kWrongType.
    EXPECT_TRUE(failsWith(ctx, builtinFind, {Row({1, 0}), D(1), D(2)}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, builtinFind, {Row({1, 0}), D(1.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, builtinFind, {Row({1, 0}), Row({1, 2})}, kNonScalarArg));
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(builtinFind(ctx, 1, 1), kWrongType47);
}

}  // namespace
}  // namespace kvx::testing
