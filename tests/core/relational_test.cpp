/*
 * These tests check comparisons, logical operators, isinf, isnan, isfinite, same and isequal,
 * mostly through the shared `check` table. `pushStruct` builds a struct field by field in a given
 * order, so tests can set same, which cares about field order, against isequal, which does not.
 * `runLogical` covers operands that cannot be written as a V (null, structs, lists, cells). It
 * runs the builtin on whatever is already pushed, expects one logical result, empties the whole
 * stack and returns whether the first element is nonzero.
 */
#include "engine/core/relational.h"

#include <cmath>
#include <limits>

#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

const double kNaN = std::nan("");
constexpr double kInf = std::numeric_limits<double>::infinity();

class Relational : public OperatorTest {
protected:
    // Pushes a struct with the given fields (name, value) in order.
    void pushStruct(std::vector<std::pair<const char*, double>> fields) {
        ASSERT_EQ(pushEmptyStruct(ctx), kOk);
        for (auto& [name, value] : fields) {
            ASSERT_EQ(pushDouble(ctx, value), kOk);
            ASSERT_EQ(packValues(ctx, 1, 1, name, static_cast<int32_t>(std::strlen(name))), kOk);
        }
    }
    bool runLogical(Builtin f, int32_t nargin) {
        // Every pushed operand must be consumed, leaving only the result.
        EXPECT_EQ(f(ctx, nargin, 1), kOk);
        EXPECT_EQ(depth(), 1);
        V v = readV(ctx);
        // Both tops are reset to 0, so the helper assumes the stack held only this call's
        // operands.
        ctx->descTop = ctx->dataTop = 0;
        EXPECT_EQ(v.cls, "logical");
        // An empty result counts as false.
        return !v.re.empty() && v.re[0] != 0;
    }
};

TEST_F(Relational, ComparisonsWithNaN) {
    // NaN is unequal to everything, including itself, and a scalar operand is compared with each
    // element.
    check({
        {"[1 NaN 3] == [1 NaN 4]", eq, {Row({1, kNaN, 3}), Row({1, kNaN, 4})}, Lg({1, 0, 0})},
        {"[1 NaN] ~= NaN", ne, {Row({1, kNaN}), D(kNaN)}, Lg({1, 1})},
        {"NaN < 1", lt, {D(kNaN), D(1)}, Lg({0})},
        {"NaN >= NaN", ge, {D(kNaN), D(kNaN)}, Lg({0})},
        {"[1 2 3] > 2", gt, {Row({1, 2, 3}), D(2)}, Lg({0, 0, 1})},
        {"2 >= [1 2 3]", ge, {D(2), Row({1, 2, 3})}, Lg({1, 1, 0})},
        {"[1 2 3] <= 2", le, {Row({1, 2, 3}), D(2)}, Lg({1, 1, 0})},
        {"-Inf < Inf", lt, {D(-kInf), D(kInf)}, Lg({1})},
    });
}

TEST_F(Relational, ComplexComparesRealPartsForOrder) {
    // Order uses only real parts, so (1+2i) < (1+5i) is false while <= is true; equality needs
    // both parts to match.
    check({
        {"(1+2i) < (1+5i)", lt, {Z(1, 2), Z(1, 5)}, Lg({0})},
        {"(1+2i) <= (1+5i)", le, {Z(1, 2), Z(1, 5)}, Lg({1})},
        {"(1+2i) == 1", eq, {Z(1, 2), D(1)}, Lg({0})},
        {"(1+2i) == (1+2i)", eq, {Z(1, 2), Z(1, 2)}, Lg({1})},
        {"complex NaN part ~=", ne, {Z(1, kNaN), Z(1, kNaN)}, Lg({1})},
        {"single complex", eq, {Cx(S(1, "single"), {2}), Z(1, 2)}, Lg({1})},
    });
}

TEST_F(Relational, ClassesMeetInTheCommonClass) {
    // Operands are compared in a common class: int8(-1) against uint8(1) is not less, but against
    // int16(1) it is; single 0.1 differs from double 0.1.
    check({
        {"'abc' == 'abd'", eq, {Str("abc"), Str("abd")}, Lg({1, 1, 0})},
        {"'a' == 97", eq, {Str("a"), D(97)}, Lg({1})},
        {"int8(-1) < uint8(1) wraps", lt, {S(-1, "int8"), S(1, "uint8")}, Lg({0})},
        {"int8(-1) < int16(1)", lt, {S(-1, "int8"), S(1, "int16")}, Lg({1})},
        {"int64 order", lt, {S(-4611686018427387904.0, "int64"), S(1, "int64")}, Lg({1})},
        {"uint64 order", gt, {S(9223372036854775808.0, "uint64"), S(1, "uint64")}, Lg({1})},
        {"single vs double", eq, {S(0.1, "single"), D(0.1)}, Lg({0})},
        {"logical vs int8", eq, {Lg({1, 0}), S(1, "int8")}, Lg({1, 0})},
    });
}

TEST_F(Relational, NullEqualityAndSizeErrors) {
    // Two nulls are equal, null differs from [] and from 5, and ordering a null is a type error.
    ASSERT_EQ(pushNull(ctx), kOk);
    ASSERT_EQ(pushNull(ctx), kOk);
    EXPECT_TRUE(runLogical(eq, 2));
    ASSERT_EQ(pushNull(ctx), kOk);
    push(Empty());
    EXPECT_FALSE(runLogical(eq, 2));
    ASSERT_EQ(pushNull(ctx), kOk);
    push(D(5));
    EXPECT_TRUE(runLogical(ne, 2));
    ASSERT_EQ(pushNull(ctx), kOk);
    push(D(5));
    EXPECT_EQ(lt(ctx, 2, 1), kWrongType47);
    // A failing builtin leaves its operands behind, so the stack is emptied by hand.
    ctx->descTop = ctx->dataTop = 0;
    EXPECT_TRUE(failsWith(ctx, eq, {Row({1, 2}), Row({1, 2, 3})}, kIncompSize));
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    push(D(1));
    EXPECT_EQ(eq(ctx, 2, 1), kWrongType47);
}

TEST_F(Relational, LogicalOperators) {
    // Any nonzero is true, including NaN and a purely imaginary value, so ~NaN is 0; ~ keeps dims
    // and gives logical, and ~[] is an empty logical.
    check({
        {"xor([1 0], [1 1])", xor_, {Row({1, 0}), Row({1, 1})}, Lg({0, 1})},
        {"[1 0] & 1", and_, {Row({1, 0}), D(1)}, Lg({1, 0})},
        {"[0 0] | [0 2]", or_, {Row({0, 0}), Row({0, 2})}, Lg({0, 1})},
        {"NaN is true", and_, {D(kNaN), D(1)}, Lg({1})},
        {"complex part counts", and_, {Z(0, 1), D(1)}, Lg({1})},
        {"int8 & char", and_, {Row({0, 5}, "int8"), Str("ab")}, Lg({0, 1})},
        {"~[2 0 NaN]", not_, {Row({2, 0, kNaN})}, Lg({0, 1, 0})},
        {"~ keeps dims", not_, {M(2, 1, {0, 1}, "int16")}, Col({1, 0}, "logical")},
        {"~[]", not_, {Empty()}, Empty("logical")},
    });
    EXPECT_TRUE(failsWith(ctx, and_, {Row({1, 0}), Row({1, 0, 1})}, kIncompSize));
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(not_(ctx, 1, 1), kWrongType47);
}

TEST_F(Relational, FloatClassTests) {
    check({
        {"isinf(1 + Inf i)", isinf, {Z(1, kInf)}, Lg({1})},
        {"isnan(NaN i)", isnan, {Z(0, kNaN)}, Lg({1})},
        {"isfinite", isfinite, {Row({1, kInf, kNaN})}, Lg({1, 0, 0})},
        {"isnan N-D", isnan, {Nd({1, 1, 2}, {kNaN, 0})}, Nd({1, 1, 2}, {1, 0}, "logical")},
    });
    EXPECT_TRUE(failsWith(ctx, isfinite, {S(1, "single")}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, isnan, {S(1, "int8")}, kWrongType47));
}

TEST_F(Relational, SameComparesEncodings) {
    // same compares exact encodings, so NaN matches NaN, 0 differs from -0, and class or dims must
    // agree.
    check({
        {"same(NaN, NaN)", same, {D(kNaN), D(kNaN)}, Lg({1})},
        {"same(0, -0)", same, {D(0), D(-0.0)}, Lg({0})},
        {"same(int8(1), int16(1))", same, {S(1, "int8"), S(1, "int16")}, Lg({0})},
        {"same of equal rows", same, {Row({1, 2}), Row({1, 2})}, Lg({1})},
        {"unsame of a row and a column", unsame, {Row({1, 2}), Col({1, 2})}, Lg({1})},
        {"same('a', 'a')", same, {Str("a"), Str("a")}, Lg({1})},
    });
    pushStruct({{"a", 1}, {"b", 2}});
    pushStruct({{"b", 2}, {"a", 1}});
    // Equal fields in another order are not the same.
    EXPECT_FALSE(runLogical(same, 2));  // the same fields in another order
}

TEST_F(Relational, Isequal) {
    check({
        {"three equal rows", isequal, {Row({1, 2}), Row({1, 2}), Row({1, 2})}, Lg({1})},
        {"NaN", isequal, {D(kNaN), D(kNaN)}, Lg({0})},
        {"'a' and 97", isequal, {Str("a"), D(97)}, Lg({1})},
        {"row and column", isequal, {Row({1, 2}), Col({1, 2})}, Lg({0})},
        {"one argument", isequal, {D(3)}, Lg({1})},
        {"first differs", isequal, {Row({1, 3}), Row({1, 2}), Row({1, 2})}, Lg({0})},
        {"complex and real", isequal, {Z(1, 0), D(1)}, Lg({1})},
        {"int8 and double", isequal, {S(3, "int8"), D(3)}, Lg({1})},
    });
    pushStruct({{"a", 1}, {"b", 2}});
    pushStruct({{"b", 2}, {"a", 1}});
    EXPECT_TRUE(runLogical(isequal, 2));
    pushStruct({{"a", 1}, {"b", 2}});
    pushStruct({{"a", 1}, {"b", 3}});
    EXPECT_FALSE(runLogical(isequal, 2));
    pushStruct({{"a", 1}});
    pushStruct({{"a", 1}, {"b", 3}});
    EXPECT_FALSE(runLogical(isequal, 2));
    // Lists and cells: element by element; a cell's dims must agree.
    for (int i = 0; i < 2; ++i) {
        // Each pass packs a double and a char into a two-element list with no name, building two
        // equal lists.
        ASSERT_EQ(pushDouble(ctx, 1), kOk);
        push(Str("x"));
        ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    }
    EXPECT_TRUE(runLogical(isequal, 2));
    const int32_t rowDims[2] = {1, 2}, colDims[2] = {2, 1};
    // Two-element cells are pushed with row and column dims; only the dims differ between the two.
    ASSERT_EQ(pushCellArray(ctx, 2, rowDims), kOk);
    ASSERT_EQ(pushCellArray(ctx, 2, colDims), kOk);
    EXPECT_FALSE(runLogical(isequal, 2));
    ASSERT_EQ(pushCellArray(ctx, 2, rowDims), kOk);
    ASSERT_EQ(pushCellArray(ctx, 2, rowDims), kOk);
    EXPECT_TRUE(runLogical(isequal, 2));
    // A container against an array is simply different.
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    // A list against an empty array is unequal rather than an error.
    push(Empty());
    EXPECT_FALSE(runLogical(isequal, 2));
}

}  // namespace
}  // namespace kvx::testing
