/*
 * Checks the class-conversion built-ins (double, single, the integer classes, logical and real)
 * and the two transpose built-ins. A local Case table holds the single input and the expected
 * output of each call, and check runs every case through runsTo, labelling a failure with its
 * text. Integer conversion is shown to truncate toward zero and then wrap into the class range,
 * with NaN and Inf becoming 0. Other tests check that a refused value stays on the stack, that
 * argument counts are enforced, and that a conversion touches only the top value.
 */
#include "engine/core/conversion_builtins.h"

#include <cmath>

#include "engine/core/transpose_builtins.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

// One conversion case: a label for the failure message, the built-in, its single input and the
// wanted value.
struct Case {
    const char* what;
    Builtin f;
    V in;
    V want;
};

class ConversionBuiltins : public OperatorTest {
protected:
    void check(const std::vector<Case>& cases) {
        // Each case passes its input as the only argument, and the label is streamed into the
        // failure message.
        for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, {c.in}, c.want)) << c.what;
    }
    // A native-class object: a block value of the first native subtype.
    void pushObject() {
        void* data = nullptr;
        // The returned data pointer is not used; the pushed block serves only as a value of native
        // class.
        ASSERT_EQ(pushBlockValue(ctx, 8, kBlockFirstNativeClass, &data), kOk);
    }
};

// The twelve conversion built-ins that the refusal test loops over.
const Builtin kAllConversions[] = {double_, single, int8,   int16,  int32,   int64,
                                   uint8,   uint16, uint32, uint64, logical, real};

TEST_F(ConversionBuiltins, DoubleAndSingle) {
    // Chars convert to their codes, so 'A' is 65, and logical true converts to 1. A double input,
    // complex included, comes back unchanged, and single(1/3) equals the float rounding of the
    // double 1/3.
    check({
        {"double(int8(-5))", double_, S(-5, "int8"), D(-5)},
        {"double('AB')", double_, Str("AB"), Row({65, 66})},
        {"double(true)", double_, Lg({1}), D(1)},
        {"double(uint64) row", double_, Row({0, 7}, "uint64"), Row({0, 7})},
        {"double of a double is unchanged", double_, Cx(Row({1, 2}), {3, 4}), Cx(Row({1, 2}), {3, 4})},
        {"double of a single N-D array", double_, Nd({1, 2, 2}, {1, 2, 3, 4}, "single"), Nd({1, 2, 2}, {1, 2, 3, 4})},
        {"double(single complex)", double_, Cx(S(0.5, "single"), {-2}), Z(0.5, -2)},
        {"single(2.5)", single, D(2.5), S(2.5, "single")},
        {"single(1/3) rounds", single, D(1.0 / 3), S(static_cast<float>(1.0 / 3), "single")},
        {"single(int16 row)", single, Row({1, 2, 3}, "int16"), Row({1, 2, 3}, "single")},
        {"single(complex)", single, Z(1, -1), Cx(S(1, "single"), {-1})},
        {"single('a')", single, Str("a"), S(97, "single")},
    });
}

TEST_F(ConversionBuiltins, IntegerConversionsWrapAndTruncate) {
    // Values are truncated toward zero and then wrapped into the class range. In int8, 200 becomes
    // 200 - 256 = -56, 300 becomes 44 and -129 becomes 127; in int32, -3e9 becomes -3e9 + 2^32 =
    // 1294967296. NaN and Inf give 0, a complex input keeps only its real part, and an empty
    // double becomes an empty int16.
    check({
        {"int8(200)", int8, D(200), S(-56, "int8")},
        {"int8(-129)", int8, D(-129), S(127, "int8")},
        {"int8 truncates toward zero", int8, Row({2.5, -2.7, 100, 300}), Row({2, -2, 100, 44}, "int8")},
        {"int8(NaN)", int8, D(NAN), S(0, "int8")},
        {"uint8(-1)", uint8, D(-1), S(255, "uint8")},
        {"uint8(256)", uint8, D(256), S(0, "uint8")},
        {"uint8(Inf)", uint8, D(INFINITY), S(0, "uint8")},
        {"int16(40000)", int16, D(40000), S(-25536, "int16")},
        {"uint16('a') is no longer char", uint16, Str("a"), S(97, "uint16")},
        {"int32(-3e9)", int32, D(-3e9), S(1294967296, "int32")},
        {"uint32(2^32 + 1)", uint32, D(4294967297.0), S(1, "uint32")},
        {"int64(-7)", int64, D(-7), S(-7, "int64")},
        {"uint64(3.9)", uint64, D(3.9), S(3, "uint64")},
        {"int16(uint8(200))", int16, S(200, "uint8"), S(200, "int16")},
        {"uint8(int8(-1))", uint8, S(-1, "int8"), S(255, "uint8")},
        {"int8(uint16(300))", int8, S(300, "uint16"), S(44, "int8")},
        {"uint8(true) is no longer logical", uint8, Lg({1}), S(1, "uint8")},
        {"int8 of a complex value takes the real part", int8, Z(3, 4), S(3, "int8")},
        {"int32 of a single N-D array", int32, Nd({1, 1, 2}, {-1.5, 2.5}, "single"), Nd({1, 1, 2}, {-1, 2}, "int32")},
        {"int16 of an empty double", int16, Empty(), Empty("int16")},
    });
}

TEST_F(ConversionBuiltins, LogicalAndReal) {
    // Any nonzero value is true, NaN included, while -0 is false; 2i counts as nonzero through its
    // imaginary part. real drops the imaginary part of complex values and returns integer and char
    // values with their class kept.
    check({
        {"logical([1 0 2])", logical, Row({1, 0, 2}), Lg({1, 0, 1})},
        {"logical(NaN)", logical, D(NAN), Lg({1})},
        {"logical(-0)", logical, D(-0.0), Lg({0})},
        {"logical of an imaginary value", logical, Z(0, 2), Lg({1})},
        {"logical(int8)", logical, Row({0, -3}, "int8"), Lg({0, 1})},
        {"logical(int32)", logical, Col({7, 0}, "int32"), Col({1, 0}, "logical")},
        {"logical(single)", logical, Row({0, 0.25}, "single"), Lg({0, 1})},
        {"logical of a logical", logical, Lg({1, 0}), Lg({1, 0})},
        {"real(3+4i)", real, Z(3, 4), D(3)},
        {"real of a complex row", real, Cx(Row({1, 3}), {2, -1}), Row({1, 3})},
        {"real keeps integers", real, S(5, "int8"), S(5, "int8")},
        {"real keeps chars", real, Str("ab"), Str("ab")},
        {"real of single complex", real, Cx(Row({2.5, 1, -1}, "single"), {1, 2, 3}), Row({2.5, 1, -1}, "single")},
        {"real of complex N-D", real, Cx(Nd({1, 1, 2}, {1, 2}), {3, 4}), Nd({1, 1, 2}, {1, 2})},
    });
}

TEST_F(ConversionBuiltins, ConvertedValueKeepsItsPlaceAboveOthers) {
    // The 7 sits below the row that gets converted.
    push(D(7));
    push(Row({200, -1}));
    // Converts only the top value, with one input and one output.
    ASSERT_EQ(uint8(ctx, 1, 1), kOk);
    ASSERT_EQ(depth(), 2);
    // Position 0 is the top of the stack; 200 fits in uint8 and -1 wraps to 255.
    EXPECT_TRUE(sameValue(readV(ctx, 0), Row({200, 255}, "uint8")));
    EXPECT_TRUE(sameValue(readV(ctx, 1), D(7)));
}

TEST_F(ConversionBuiltins, ValuesWithoutNumericClassAreRefused) {
    for (Builtin f : kAllConversions) {
        // An empty list has no numeric class, so the call gets kWrongType and leaves the value on
        // the stack.
        ASSERT_EQ(pushEmptyList(ctx), kOk);
        EXPECT_EQ(f(ctx, 1, 1), kWrongType);
        EXPECT_EQ(depth(), 1) << "a refused value stays";
        popValue(ctx);
        // A null value gets the same code and is popped before the next case.
        ASSERT_EQ(pushNull(ctx), kOk);
        EXPECT_EQ(f(ctx, 1, 1), kWrongType);
        popValue(ctx);
        // Objects get 47, on which the interpreter calls their own method.
        pushObject();
        EXPECT_EQ(f(ctx, 1, 1), kWrongType47);
        popValue(ctx);
        // With nothing on the stack, zero inputs give kTooFewArgin.
        EXPECT_EQ(f(ctx, 0, 1), kTooFewArgin);
        // Two inputs exceed the one input each conversion takes.
        push({D(1), D(2)});
        EXPECT_EQ(f(ctx, 2, 1), kTooManyArgin);
        // Both values are popped, so every built-in in the loop starts from an empty stack.
        popValue(ctx);
        popValue(ctx);
        ASSERT_EQ(depth(), 0);
    }
}

TEST_F(ConversionBuiltins, Transpose) {
    std::vector<double> pages(12);
    // pages holds 1 to 12 in order.
    for (int k = 0; k < 12; ++k) pages[k] = k + 1;
    check({
        {"row to column", transpose, Row({1, 2, 3}), Col({1, 2, 3})},
        {"matrix", transpose, M(2, 3, {1, 2, 3, 4, 5, 6}), M(3, 2, {1, 4, 2, 5, 3, 6})},
        {"empty", transpose, Empty(), Empty()},
        {"complex is not conjugated", transpose, Cx(Row({1, 3}), {2, 0}), Cx(Col({1, 3}), {2, 0})},
        {"int16 matrix", transpose, M(2, 2, {1, 2, 3, 4}, "int16"), M(2, 2, {1, 3, 2, 4}, "int16")},
        {"char matrix", transpose, M(2, 2, {'a', 'b', 'c', 'd'}, "char"), M(2, 2, {'a', 'c', 'b', 'd'}, "char")},
        {"logical row", transpose, Lg({1, 0}), Col({1, 0}, "logical")},
        // 2x3x2 holding 1..12 page by page, each page row by row.
        {"N-D double by permutation", transpose, Nd({2, 3, 2}, pages),
         Nd({3, 2, 2}, {1, 4, 2, 5, 3, 6, 7, 10, 8, 11, 9, 12})},
        {"N-D int8 by permutation", transpose, Nd({1, 2, 2}, {1, 2, 3, 4}, "int8"), Nd({2, 1, 2}, {1, 2, 3, 4}, "int8")},
    });
}

TEST_F(ConversionBuiltins, CtransposeConjugatesNumericResultsOnly) {
    // ctranspose negates every imaginary part, zeros included, so the 0 in the first case becomes
    // -0.0. Real, integer and char inputs are only transposed.
    check({
        {"complex row", ctranspose, Cx(Row({1, 3}), {2, 0}), Cx(Col({1, 3}), {-2, -0.0})},
        {"complex matrix", ctranspose, Cx(M(2, 2, {1, 2, 3, 4}), {1, 2, 3, 4}),
         Cx(M(2, 2, {1, 3, 2, 4}), {-1, -3, -2, -4})},
        {"real matrix", ctranspose, M(2, 2, {1, 2, 3, 4}), M(2, 2, {1, 3, 2, 4})},
        {"single complex", ctranspose, Cx(Row({1, 2}, "single"), {1, -3}), Cx(Col({1, 2}, "single"), {-1, 3})},
        {"single complex N-D", ctranspose, Cx(Nd({1, 2, 2}, {1, 2, 3, 4}, "single"), {1, 1, 1, 1}),
         Cx(Nd({2, 1, 2}, {1, 2, 3, 4}, "single"), {-1, -1, -1, -1})},
        {"int8 column", ctranspose, Row({1, -2}, "int8"), Col({1, -2}, "int8")},
        {"char", ctranspose, Str("ab"), Col({'a', 'b'}, "char")},
    });
}

TEST_F(ConversionBuiltins, TransposeRefusals) {
    // Both built-ins are checked for the same refusals.
    for (Builtin f : {transpose, ctranspose}) {
        // No shape: permute refuses, and the order it was given is gone again.
        ASSERT_EQ(pushNull(ctx), kOk);
        EXPECT_EQ(f(ctx, 1, 1), kWrongType47);
        ASSERT_EQ(depth(), 1);
        // The value left on the stack is still the null block.
        EXPECT_EQ(descriptorAt(ctx, 0)->third, kBlockNull);
        popValue(ctx);
        pushObject();
        EXPECT_EQ(f(ctx, 1, 1), kWrongType47);
        ASSERT_EQ(depth(), 1);
        popValue(ctx);
        // With no argument at all the code is kTooFewArgin.
        EXPECT_EQ(f(ctx, 0, 1), kTooFewArgin);
    }
}

}  // namespace
}  // namespace kvx::testing
