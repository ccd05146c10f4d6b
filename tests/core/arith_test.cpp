/*
 * Checks the engine's element-wise arithmetic builtins against expected values: integer
 * wrap-around, the class chosen for mixed operands, division and remainder by zero, when power
 * turns complex, complex elements, scalar expansion, errors, and where results land on the value
 * stacks. Most tests pass a table of rows to check, which runs each builtin on two operands
 * through runsTo. The last tests drive ctx directly and read descTop and dataTop, zeroing both to
 * empty the stacks between sub-cases.
 */
#include "engine/core/arith.h"

#include <cmath>
#include <limits>

#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// One row: a label shown on failure, the builtin, its two operands and the value it must produce.
struct ArithCase {
    const char* what;
    Builtin op;
    V a, b;
    V want;
};

class Arith : public OperatorTest {
protected:
    // EXPECT_TRUE lets the loop finish after a failing row, and the label names which row failed.
    void check(const std::vector<ArithCase>& cases) {
        for (const ArithCase& c : cases) EXPECT_TRUE(runsTo(ctx, c.op, {c.a, c.b}, c.want)) << c.what;
    }
};

// Results reduce modulo 2^width into the class range: int8 100 + 100 = 200, less 256, gives -56,
// and int16 300 * 300 = 90000, less 65536, gives 24464. The vector row wraps per element, so 64 *
// 2 = 128 becomes -128.
TEST_F(Arith, IntegerClassesWrapInTheirWidth) {
    check({
        {"int8 100 + 100", plus, S(100, "int8"), S(100, "int8"), S(-56, "int8")},
        {"int8 -100 - 100", minus, S(-100, "int8"), S(100, "int8"), S(56, "int8")},
        {"uint8 3 - 5", minus, S(3, "uint8"), S(5, "uint8"), S(254, "uint8")},
        {"int16 300 * 300", times, S(300, "int16"), S(300, "int16"), S(24464, "int16")},
        {"uint16 65535 + 1", plus, S(65535, "uint16"), S(1, "uint16"), S(0, "uint16")},
        {"int32 max + 1", plus, S(2147483647, "int32"), S(1, "int32"), S(-2147483648.0, "int32")},
        {"uint32 0 - 1", minus, S(0, "uint32"), S(1, "uint32"), S(4294967295.0, "uint32")},
        {"int64 2^62 * 4", times, S(4611686018427387904.0, "int64"), S(4, "int64"), S(0, "int64")},
        {"int64 -2^62 * 2", times, S(-4611686018427387904.0, "int64"), S(2, "int64"),
         S(-9223372036854775808.0, "int64")},
        {"uint64 0 - 1", minus, S(0, "uint64"), S(1, "uint64"), S(18446744073709551615.0, "uint64")},
        {"int8 vector * scalar", times, Row({100, -3, 64}, "int8"), S(2, "int8"), Row({-56, -6, -128}, "int8")},
    });
}

// A double beside int8 gives a double here, while single beside int32 gives single. int8 and uint8
// give uint8 in either order, but uint8 with int16 gives int16, so 200 + -300 = -100 fits. Chars
// add as codes, 'a' + 'b' = 97 + 98 = 195.
TEST_F(Arith, MixedClassesTakeTheCommonClass) {
    check({
        {"5 - int8(3) is double", minus, D(5), S(3, "int8"), D(2)},
        {"int8 + 2.5 is double", plus, S(1, "int8"), D(2.5), D(3.5)},
        {"single + int32 is single", plus, S(1.5, "single"), S(2, "int32"), S(3.5, "single")},
        {"uint8 + int16 is int16", plus, S(200, "uint8"), S(-300, "int16"), S(-100, "int16")},
        {"int8 + uint8 is uint8", plus, S(-1, "int8"), S(1, "uint8"), S(0, "uint8")},
        {"uint8(1) + int8(-1)", plus, S(1, "uint8"), S(-1, "int8"), S(0, "uint8")},
        {"'a' + 'b' is uint16", plus, Str("a"), Str("b"), S(195, "uint16")},
        {"true + true is uint8", plus, Lg({1}), Lg({1}), S(2, "uint8")},
        {"'a' + 1 is double", plus, Str("a"), D(1), D(98)},
        {"single .\\ single", ldivide, Row({1, 2, 3}, "single"), S(6, "single"), Row({6, 3, 2}, "single")},
        {"double .* single is double", times, D(0.1), S(3, "single"), D(0.1 * 3.0)},
    });
}

// Quotients truncate toward zero, so -7 ./ 2 = -3.5 gives -3, and a zero divisor gives 0. For min
// ./ -1 the quotient 128 wraps back to -128. rem by zero gives 0, mod by zero returns the
// dividend, and mod takes the divisor's sign: -7 mod 3 = 2, 7 mod -3 = -2.
TEST_F(Arith, IntegerDivisionTruncatesAndZeroDivisorGivesZero) {
    check({
        {"int32 7 ./ 0", rdivide, S(7, "int32"), S(0, "int32"), S(0, "int32")},
        {"int8 -7 ./ 2", rdivide, S(-7, "int8"), S(2, "int8"), S(-3, "int8")},
        {"int8 2 .\\ -7", ldivide, S(2, "int8"), S(-7, "int8"), S(-3, "int8")},
        {"int32 min ./ -1", rdivide, S(-2147483648.0, "int32"), S(-1, "int32"), S(-2147483648.0, "int32")},
        {"int8 min ./ -1", rdivide, S(-128, "int8"), S(-1, "int8"), S(-128, "int8")},
        {"uint8 255 ./ 2", rdivide, S(255, "uint8"), S(2, "uint8"), S(127, "uint8")},
        {"rem int8 7, 0", rem, S(7, "int8"), S(0, "int8"), S(0, "int8")},
        {"rem int32 min, -1", rem, S(-2147483648.0, "int32"), S(-1, "int32"), S(0, "int32")},
        {"rem int8 -7, 3", rem, S(-7, "int8"), S(3, "int8"), S(-1, "int8")},
        {"mod uint16 7, 0", mod, S(7, "uint16"), S(0, "uint16"), S(0, "uint16")},
        {"mod int8 -7, 0", mod, S(-7, "int8"), S(0, "int8"), S(-7, "int8")},
        {"mod int8 -7, 3", mod, S(-7, "int8"), S(3, "int8"), S(2, "int8")},
        {"mod int8 7, -3", mod, S(7, "int8"), S(-3, "int8"), S(-2, "int8")},
        {"mod int8 min, -1", mod, S(-128, "int8"), S(-1, "int8"), S(0, "int8")},
        {"mod int32 -1, min", mod, S(-1, "int32"), S(-2147483648.0, "int32"), S(-1, "int32")},
        {"mod int64 5, -3", mod, S(5, "int64"), S(-3, "int64"), S(-1, "int64")},
        {"mod uint8 7, 3", mod, S(7, "uint8"), S(3, "uint8"), S(1, "uint8")},
    });
}

// mod(x, 0) returns x while rem(x, 0) is NaN. mod follows the divisor's sign and rem the
// dividend's: mod(-1, 3) = 2, rem(-1, 3) = -1.
TEST_F(Arith, RealFloatingPointRules) {
    check({
        {"mod(5, 0)", mod, D(5), D(0), D(5)},
        {"rem(5, 0)", rem, D(5), D(0), D(kNaN)},
        {"mod(-1, 3)", mod, D(-1), D(3), D(2)},
        {"rem(-1, 3)", rem, D(-1), D(3), D(-1)},
        {"mod(5, NaN)", mod, D(5), D(kNaN), D(kNaN)},
        {"1 ./ 0", rdivide, D(1), D(0), D(kInf)},
        {"-1 ./ 0", rdivide, D(-1), D(0), D(-kInf)},
        {"0 ./ 0", rdivide, D(0), D(0), D(kNaN)},
        {"2 .\\ 6", ldivide, D(2), D(6), D(3)},
        {"mod vector", mod, Row({-5, 5, 7.5}), D(3), Row({1, 2, 1.5})},
        {"rem vector", rem, Row({-5, 5, 7.5}), D(3), Row({-2, 2, 1.5})},
        {"mod single", mod, S(-1, "single"), S(3, "single"), S(2, "single")},
    });
}

TEST_F(Arith, PowerTurnsComplexOnlyWhereItMust) {
    check({
        {"0 .^ 0", power, D(0), D(0), D(1)},
        {"(-2) .^ 3", power, D(-2), D(3), D(-8)},
        {"(-2) .^ 2", power, D(-2), D(2), D(4)},
        {"(-8) .^ (1/3)", power, D(-8), D(1.0 / 3), Z(1.0, 1.732050807568877)},
        {"(-2) .^ [2 0.5]", power, D(-2), Row({2, 0.5}), Cx(Row({4, 8.659560562354932e-17}), {0, 1.414213562373095})},
        {"[4 -4] .^ 0.5 turns complex at the second", power, Row({4, -4}), D(0.5),
         Cx(Row({2, 1.2246467991473532e-16}), {0, 2})},
        {"realpow(-8, 1/3)", realpow, D(-8), D(1.0 / 3), D(kNaN)},
        {"realpow drops imaginary parts", realpow, Z(2, 5), D(2), D(4)},
        {"'a' .^ 2 is double", power, Str("a"), D(2), D(9409)},
        {"single power", power, S(-8, "single"), S(2, "single"), S(64, "single")},
        {"0 .^ -1", power, D(0), D(-1), D(kInf)},
    });
}

// Exponent 2 squares exactly, (1+2i)^2 = 1 + 4i - 4 = -3 + 4i. The complex base 2 to the third
// gives 7.999999999999998, so that case does not square exactly.
TEST_F(Arith, ComplexPowerRules) {
    const V complexZero = Z(0, 0);  // pushed as a complex value with zero parts
    check({
        {"[0 1i] .^ -1 starts with Inf", power, Cx(Row({0, 0}), {0, 1}), D(-1),
         Cx(Row({kInf, 6.123233995736766e-17}), {0, -1})},
        {"complex zero .^ 2", power, complexZero, Z(2, 1), Z(0, 0)},
        {"NaN base .^ 0 is 1", power, Z(kNaN, 1), D(0), Z(1, 0)},
        {"(1+2i) .^ 2 squares", power, Z(1, 2), D(2), Z(-3, 4)},
        {"(1+1i) .^ 2 squares exactly", power, Z(1, 1), D(2), Z(0, 2)},
        {"(1+2i) .^ (0.5+1i)", power, Z(1, 2), Z(0.5, 1), Z(0.1042330549168707, 0.48309593926990946)},
        {"2 .^ complex 3 uses the complex power", power, Z(2, 0), D(3), Z(7.999999999999998, 0)},
    });
}

// (1+2i)/(3+4i) = (1+2i)(3-4i)/25 = (11+2i)/25 = 0.44 + 0.08i. A real zero divisor splits over the
// parts, giving Inf + Inf i. A complex zero divisor gives NaN in both parts for a complex
// dividend, but Inf + 0i for a real one.
TEST_F(Arith, ComplexElements) {
    const V complexZero = Z(0, 0);
    check({
        {"sum stays complex", plus, Z(1, 2), Z(1, -2), Z(2, 0)},
        {"real minus complex", minus, D(1), Z(2, 3), Z(-1, -3)},
        {"product", times, Z(1, 2), Z(3, 4), Z(-5, 10)},
        {"quotient by Smith", rdivide, Z(1, 2), Z(3, 4), Z(0.44, 0.08)},
        {"quotient by a real divisor", rdivide, Z(1, 1), D(0), Z(kInf, kInf)},
        {"complex by complex zero", rdivide, Z(1, 1), complexZero, Z(kNaN, kNaN)},
        {"real by complex zero", rdivide, D(3), complexZero, Z(kInf, 0)},
        {"ldivide", ldivide, Z(3, 4), Z(1, 2), Z(0.44, 0.08)},
        {"vector plus scalar", plus, Cx(Row({1, 2}), {1, -1}), D(1), Cx(Row({2, 3}), {1, -1})},
        {"real vector minus complex vector", minus, Row({1, 2}), Cx(Row({1, 1}), {1, 2}), Cx(Row({0, 1}), {-1, -2})},
        {"single complex", times, Cx(S(1, "single"), {1}), S(2, "single"), Cx(S(2, "single"), {2})},
    });
}

// An empty operand against a scalar yields an empty double, even when the empty is int8.
TEST_F(Arith, ScalarExpansionAndShapes) {
    check({
        {"row plus scalar", plus, Row({1, 2, 3}), D(10), Row({11, 12, 13})},
        {"scalar minus row", minus, D(10), Row({1, 2, 3}), Row({9, 8, 7})},
        {"matrix times matrix", times, M(2, 2, {1, 2, 3, 4}), M(2, 2, {5, 6, 7, 8}), M(2, 2, {5, 12, 21, 32})},
        {"[] + 1", plus, Empty(), D(1), Empty()},
        {"1 + []", plus, D(1), Empty(), Empty()},
        {"int8([]) + 1 is double", plus, Empty("int8"), D(1), Empty()},
        {"int8 scalar - int8 row", minus, S(10, "int8"), Row({1, 2, 3}, "int8"), Row({9, 8, 7}, "int8")},
        {"N-D plus scalar", plus, Nd({2, 1, 2}, {1, 2, 3, 4}), D(1), Nd({2, 1, 2}, {2, 3, 4, 5})},
        {"N-D single", times, Nd({1, 2, 2}, {1, 2, 3, 4}, "single"), S(2, "single"),
         Nd({1, 2, 2}, {2, 4, 6, 8}, "single")},
    });
}

// A row is not broadcast against a column. Complex operands are refused by rem and mod, and power
// refuses these integer, char and logical pairs.
TEST_F(Arith, Errors) {
    EXPECT_TRUE(failsWith(ctx, plus, {Row({1, 2}), Col({1, 2})}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, plus, {Row({1, 2}), Row({1, 2, 3})}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, rem, {Z(1, 2), D(2)}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, mod, {D(1), Cx(S(2, "single"), {1})}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, power, {S(2, "int8"), S(2, "int8")}, kBadArg));
    EXPECT_TRUE(failsWith(ctx, power, {Str("a"), Str("b")}, kBadArg));
    EXPECT_TRUE(failsWith(ctx, power, {Lg({1}), Lg({1})}, kBadArg));
    EXPECT_TRUE(failsWith(ctx, realpow, {S(2, "uint8"), S(2, "int8")}, kBadArg));
}

// A list or null operand makes the builtin return kWrongType47 in either position rather than
// compute.
TEST_F(Arith, NonNumericOperandsAreLeftToObjectMethods) {
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    push(D(1));
    EXPECT_EQ(plus(ctx, 2, 1), kWrongType47);
    ctx->descTop = 0;
    ctx->dataTop = 0;
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushNull(ctx), kOk);
    EXPECT_EQ(times(ctx, 2, 1), kWrongType47);
}

// The two operands must collapse into one result cell, 7 - 2 = 5, which leaves descTop at 3 and
// dataTop at 1.
TEST_F(Arith, ScalarFastPathLeavesOneCell) {
    ASSERT_EQ(pushDouble(ctx, 7), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    ASSERT_EQ(arithmeticKernel(ctx, kArithMinus), kOk);
    EXPECT_EQ(ctx->descTop, 3);
    EXPECT_EQ(ctx->dataTop, 1);
    EXPECT_TRUE(sameValue(readV(ctx), D(5)));
}

TEST_F(Arith, ResultReplacesBothOperandsBelowOtherValues) {
    // A value beneath the operands stays intact whichever operand holds the result.
    for (bool scalarFirst : {false, true}) {
        ctx->descTop = 0;
        ctx->dataTop = 0;
        push(Row({100, 200}));
        push(scalarFirst ? D(1) : Row({1, 2, 3}));
        // When the scalar comes first, the other operand is complex, so the result must be complex
        // too.
        push(scalarFirst ? Cx(Row({1, 2, 3}), {1, 1, 1}) : D(1));
        ASSERT_EQ(plus(ctx, 2, 1), kOk);
        // descTop 6 is two values' worth, as in ScalarFastPathLeavesOneCell: the value beneath
        // plus the result.
        ASSERT_EQ(ctx->descTop, 6);
        // Index 1 reads the value under the result, which must still be [100 200].
        EXPECT_TRUE(sameValue(readV(ctx, 1), Row({100, 200})));
        const V want = scalarFirst ? Cx(Row({2, 3, 4}), {1, 1, 1}) : Row({2, 3, 4});
        EXPECT_TRUE(sameValue(readV(ctx, 0), want)) << readV(ctx, 0);
    }
}

}  // namespace
}  // namespace kvx::testing
