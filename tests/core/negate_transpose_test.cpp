/*
 * Tests unary minus, conj and the transpose kernel on the engine stacks: unary minus in each
 * class's own width, conj on imaginary parts only, and transposeMatrix on 2-D arrays of every
 * class. N-D arrays and non-arrays must be refused, and a refused N-D value must stay on the stack
 * unchanged. transposeMatrix takes only the context, so transposeBuiltin adapts it to the Builtin
 * signature the helpers call. One test checks that a vector is transposed by rewriting its
 * descriptor while its data cells stay where they were.
 */
#include "engine/core/negate_transpose.h"

#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

int32_t transposeBuiltin(EngineContext* ctx, int32_t, int32_t) { return transposeMatrix(ctx); }

class NegateTranspose : public OperatorTest {};

TEST_F(NegateTranspose, UminusNegatesInTheValuesOwnWidth) {
    // Unsigned and char values wrap in their width: uint8 3 becomes 256 - 3 = 253, and char 'a'
    // (97) becomes 65536 - 97 = 65439 as uint16. int8 -128 has no positive counterpart in int8 and
    // stays -128, and logical 1 becomes 255 as uint8.
    struct Case {
        const char* what;
        V in, want;
    } cases[] = {
        {"double row", Row({1, -2}), Row({-1, 2})},
        {"complex scalar", Z(1, 2), Z(-1, -2)},
        {"int8 -128 stays", S(-128, "int8"), S(-128, "int8")},
        {"uint8 3 wraps", S(3, "uint8"), S(253, "uint8")},
        {"uint16 0 stays", S(0, "uint16"), S(0, "uint16")},
        {"int64", Row({5, -7}, "int64"), Row({-5, 7}, "int64")},
        {"char becomes uint16", Str("a"), S(65439, "uint16")},
        {"logical becomes uint8", Lg({1, 0}), Row({255, 0}, "uint8")},
        {"single complex N-D", Cx(Nd({1, 1, 2}, {1, 2}, "single"), {3, 4}), Cx(Nd({1, 1, 2}, {-1, -2}, "single"), {-3, -4})},
        {"double N-D", Nd({1, 2, 2}, {1, 2, 3, 4}), Nd({1, 2, 2}, {-1, -2, -3, -4})},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, uminus, {c.in}, c.want)) << c.what;
}

// char stays char under conj, whereas unary minus turns it into uint16.
TEST_F(NegateTranspose, ConjNegatesOnlyImaginaryParts) {
    struct Case {
        const char* what;
        V in, want;
    } cases[] = {
        {"complex", Z(1, 2), Z(1, -2)},
        {"real", Row({1, 2}), Row({1, 2})},
        {"int8", S(5, "int8"), S(5, "int8")},
        {"char stays char", Str("a"), Str("a")},
        {"single complex", Cx(S(1, "single"), {1}), Cx(S(1, "single"), {-1})},
        {"complex matrix", Cx(M(2, 1, {1, 2}), {3, -4}), Cx(M(2, 1, {1, 2}), {-3, 4})},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, conj, {c.in}, c.want)) << c.what;
}

TEST_F(NegateTranspose, NonArraysAreRefused) {
    for (Builtin f : {uminus, conj}) {
        ASSERT_EQ(pushEmptyList(ctx), kOk);
        EXPECT_EQ(f(ctx, 1, 1), kWrongType47);
        ASSERT_EQ(pushNull(ctx), kOk);
        EXPECT_EQ(f(ctx, 1, 1), kWrongType47);
    }
}

// Storage is row by row: 2-by-3 {1..6} is [1 2 3; 4 5 6], whose transpose [1 4; 2 5; 3 6] is
// stored {1, 4, 2, 5, 3, 6}; imaginary parts move with their real parts and keep their sign.
TEST_F(NegateTranspose, TransposeMatrixKernel) {
    struct Case {
        const char* what;
        V in, want;
    } cases[] = {
        {"row to column", Row({1, 2, 3}), Col({1, 2, 3})},
        {"matrix", M(2, 2, {1, 2, 3, 4}), M(2, 2, {1, 3, 2, 4})},
        {"2x3", M(2, 3, {1, 2, 3, 4, 5, 6}), M(3, 2, {1, 4, 2, 5, 3, 6})},
        {"complex row, never conjugated", Cx(Row({1, 3}), {2, 0}), Cx(Col({1, 3}), {2, 0})},
        {"complex matrix", Cx(M(2, 2, {1, 2, 3, 4}), {5, 6, 7, 8}), Cx(M(2, 2, {1, 3, 2, 4}), {5, 7, 6, 8})},
        {"empty", Empty(), Empty()},
        {"int16 matrix", M(2, 2, {1, 2, 3, 4}, "int16"), M(2, 2, {1, 3, 2, 4}, "int16")},
        {"char matrix", M(2, 2, {'a', 'b', 'c', 'd'}, "char"), M(2, 2, {'a', 'c', 'b', 'd'}, "char")},
        {"logical row", Lg({1, 0, 1}), Col({1, 0, 1}, "logical")},
        {"single complex 2x3", Cx(M(2, 3, {1, 2, 3, 4, 5, 6}, "single"), {6, 5, 4, 3, 2, 1}),
         Cx(M(3, 2, {1, 4, 2, 5, 3, 6}, "single"), {6, 3, 5, 2, 4, 1})},
        {"int64 3x2", M(3, 2, {1, 2, 3, 4, 5, 6}, "int64"), M(2, 3, {1, 3, 5, 2, 4, 6}, "int64")},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, transposeBuiltin, {c.in}, c.want)) << c.what;
}

TEST_F(NegateTranspose, VectorTransposeKeepsItsCells) {
    push(Row({1, 2, 3}));
    const uint64_t* before = valueData(ctx, 0);
    ASSERT_EQ(transposeMatrix(ctx), kOk);
    // Same data address, descriptor third field 1 and dataTop still 3, one cell per element, show
    // the row became a column without a copy.
    EXPECT_EQ(valueData(ctx, 0), before);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, 1);
    EXPECT_EQ(ctx->dataTop, 3);
}

TEST_F(NegateTranspose, TransposeRefusesNdAndNonArraysUnchanged) {
    EXPECT_TRUE(failsWith(ctx, transposeBuiltin, {Nd({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, "single")}, kNonMatrix));
    EXPECT_TRUE(failsWith(ctx, transposeBuiltin, {Nd({2, 1, 2}, {1, 2, 3, 4})}, kNonMatrix));
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(transposeMatrix(ctx), kWrongType);
    // The refused empty list is still on the stack; zeroing both tops clears it before the next
    // push.
    ctx->descTop = ctx->dataTop = 0;
    push(Nd({2, 1, 2}, {1, 2, 3, 4}, "int8"));
    ASSERT_EQ(transposeMatrix(ctx), kNonMatrix);
    // After kNonMatrix the int8 value must still be on top with its class, dims and elements
    // unchanged.
    EXPECT_TRUE(sameValue(readV(ctx), Nd({2, 1, 2}, {1, 2, 3, 4}, "int8")));
}

}  // namespace
}  // namespace kvx::testing
