/*
 * These tests check colon, pushRange, linspace and logspace through the shared `check` table
 * (label, builtin, arguments, expected value) and `failsWith` for status codes. Double ranges are
 * built by adding the step repeatedly, so elements carry the rounding of that sum. Integer ranges
 * keep the class of their operands and count elements in wider arithmetic, so limits of a class do
 * not overflow the count. Complex starts keep their imaginary part on every element.
 */
#include "engine/core/ranges.h"

#include <cmath>

#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

// The fixture only uses OperatorTest's helpers.
class Ranges : public OperatorTest {};

// Accumulating 0.1 ten times gives 0.9999999999999999, so 0:0.1:1 still has 11 elements; in
// 0:0.1:0.7 the sum lands exactly on 0.7, which is included.
TEST_F(Ranges, DoubleRangesByRepeatedAddition) {
    check({
        {"1:5", colon, {D(1), D(5)}, Row({1, 2, 3, 4, 5})},
        {"5:-1:1", colon, {D(5), D(-1), D(1)}, Row({5, 4, 3, 2, 1})},
        {"1:0", colon, {D(1), D(0)}, Empty()},
        {"5:1", colon, {D(5), D(1)}, Empty()},
        {"0:0.1:1 ends below 1", colon, {D(0), D(0.1), D(1)},
         Row({0.0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7, 0.7999999999999999, 0.8999999999999999,
              0.9999999999999999})},
        {"0:0.1:0.7 has 8 elements", colon, {D(0), D(0.1), D(0.7)},
         Row({0.0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7})},
        {"1:0.2:2 has 6 elements", colon, {D(1), D(0.2), D(2)},
         Row({1.0, 1.2, 1.4, 1.5999999999999999, 1.7999999999999998, 1.9999999999999998})},
        {"colon(1, 0, 1) is empty", colon, {D(1), D(0), D(1)}, Empty()},
        {"colon(1, NaN) is empty", colon, {D(1), D(std::nan(""))}, Empty()},
        {"colon(single(1), single(3))", colon, {S(1, "single"), S(3, "single")}, Row({1, 2, 3}, "single")},
        {"colon(single(1), 2) is double", colon, {S(1, "single"), D(2)}, Row({1, 2})},
        {"colon(uint8(1), 2, uint8(6)) is a double range", colon, {S(1, "uint8"), D(2), S(6, "uint8")},
         Row({1, 3, 5})},
    });
    // A zero step over a non-empty interval fails with kObjTooLarge, while colon(1, 0, 1) in the
    // table is empty.
    EXPECT_TRUE(failsWith(ctx, colon, {D(1), D(0), D(5)}, kObjTooLarge));
    // A non-scalar double operand is a type error, but a non-scalar single operand reports
    // kNonScalarArg.
    EXPECT_TRUE(failsWith(ctx, colon, {Row({1, 2}), D(5)}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, colon, {Row({1, 2}, "single"), S(5, "single")}, kNonScalarArg));
    // colon is called directly because a list cannot be expressed as a V.
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    push(D(1));
    EXPECT_EQ(colon(ctx, 2, 1), kWrongType47);
}

TEST_F(Ranges, PushIntRangeBuildsDoubles) {
    // The arguments are start, stop, step: from 3 down to -3 by -2 gives four elements.
    ASSERT_EQ(pushRange(ctx, 0, 3, -3, -2), kOk);
    EXPECT_TRUE(sameValue(readV(ctx), Row({3, 1, -1, -3})));
    // A first argument of 1 gives a single range whose elements are rounded to float.
    ASSERT_EQ(pushRange(ctx, 1, 0, 0.1, 0.05), kOk);
    EXPECT_TRUE(sameValue(readV(ctx), Row({0, static_cast<float>(0.05), static_cast<float>(0.1)}, "single")));
    // 2:1:1 is empty, and the result is a double [] even when single was requested.
    ASSERT_EQ(pushRange(ctx, 1, 2, 1, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx), Empty()));  // an empty range is [] also for single
}

// Only real parts decide the count; the start's imaginary part is repeated on every element.
TEST_F(Ranges, ComplexRanges) {
    check({
        {"colon(1, 1+1i) ignores the stop's imaginary part", colon, {D(1), Z(1, 1)}, D(1)},
        {"colon(1i, 1, 3+1i)", colon, {Z(0, 1), D(1), Z(3, 1)}, Cx(Row({0, 1, 2, 3}), {1, 1, 1, 1})},
        {"colon(1i, 1i) is the start", colon, {Z(0, 1), Z(0, 1)}, Z(0, 1)},
        {"complex start going away from stop", colon, {Z(5, 1), Z(1, 0)}, Empty()},
        {"single complex", colon, {Cx(S(0, "single"), {1}), S(1, "single"), S(2, "single")},
         Cx(Row({0, 1, 2}, "single"), {1, 1, 1})},
    });
    // A complex start with a zero step fails with kDataOverflow, not the kObjTooLarge of the real
    // case.
    EXPECT_TRUE(failsWith(ctx, colon, {Z(0, 1), D(0), D(5)}, kDataOverflow));
}

// Integer operands give a range in their class, and a signed step may count an unsigned range
// down; chars give uint16 codes and logicals give uint8.
TEST_F(Ranges, IntegerRangesWrapInTheirClass) {
    check({
        {"int8 5:-2:0", colon, {S(5, "int8"), S(-2, "int8"), S(0, "int8")}, Row({5, 3, 1}, "int8")},
        {"uint8 10:int8(-2):1", colon, {S(10, "uint8"), S(-2, "int8"), S(1, "uint8")},
         Row({10, 8, 6, 4, 2}, "uint8")},
        {"uint8 1:2:6", colon, {S(1, "uint8"), S(2, "uint8"), S(6, "uint8")}, Row({1, 3, 5}, "uint8")},
        {"int16 3:1 is 0-by-0", colon, {S(3, "int16"), S(1, "int16")}, Empty("int16")},
        {"'a':'e' is uint16", colon, {Str("a"), Str("e")}, Row({97, 98, 99, 100, 101}, "uint16")},
        {"uint32 5:1 is empty", colon, {S(5, "uint32"), S(1, "uint32")}, Empty("uint32")},
        {"uint32 5:2:1 is empty", colon, {S(5, "uint32"), S(2, "uint32"), S(1, "uint32")}, Empty("uint32")},
        {"int32 across the whole range", colon, {S(-2147483647.0, "int32"), S(2147483646.0, "int32"), S(2147483647.0, "int32")},
         Row({-2147483647.0, -1, 2147483645.0}, "int32")},
        {"int64", colon, {S(-2, "int64"), S(1, "int64")}, Row({-2, -1, 0, 1}, "int64")},
        {"uint64 descending with a signed step", colon, {S(9, "uint64"), S(-4, "int64"), S(1, "uint64")},
         Row({9, 5, 1}, "uint64")},
        {"logical", colon, {Lg({0}), Lg({1})}, Row({0, 1}, "uint8")},
    });
    // A zero step in int8 reports kDataOverflow.
    EXPECT_TRUE(failsWith(ctx, colon, {S(1, "int8"), S(0, "int8"), S(3, "int8")}, kDataOverflow));
    EXPECT_TRUE(failsWith(ctx, colon, {Row({1, 2}, "int8"), S(3, "int8")}, kNonScalarArg));
    // From -2147483647 to 2147483647 by 1 is too many elements and reports kDataOverflow.
    EXPECT_TRUE(failsWith(ctx, colon, {S(-2147483647.0, "int32"), S(2147483647.0, "int32")}, kDataOverflow));
}

// A stop behind the start in the step's direction gives no element, also
// when it lies less than one step behind (the loop over the same range and
// the double range agree); the count is exact at the classes' limits.
TEST_F(Ranges, IntegerRangesEndingBehindTheStartAreEmpty) {
    constexpr double kMin64 = -9223372036854775808.0;  // -2^63
    constexpr double k62 = 4611686018427387904.0;      // 2^62
    // The count is derived in wider arithmetic: for int8 -128:127:127 it is floor(255/127)+1 = 3,
    // giving -128, -1, 126; for int64 -2^63:2^62:2^62 the span 3·2^62 gives 4 elements.
    check({
        {"int8 10:3:8", colon, {S(10, "int8"), S(3, "int8"), S(8, "int8")}, Empty("int8")},
        {"int32 -5:2:-6", colon, {S(-5, "int32"), S(2, "int32"), S(-6, "int32")}, Empty("int32")},
        {"int16 0:5:-1", colon, {S(0, "int16"), S(5, "int16"), S(-1, "int16")}, Empty("int16")},
        {"int64 -5:2:-6", colon, {S(-5, "int64"), S(2, "int64"), S(-6, "int64")}, Empty("int64")},
        {"int8 8:-3:10, a negative step", colon, {S(8, "int8"), S(-3, "int8"), S(10, "int8")}, Empty("int8")},
        {"int32 -6:-2:-5", colon, {S(-6, "int32"), S(-2, "int32"), S(-5, "int32")}, Empty("int32")},
        {"int8 10:127:9", colon, {S(10, "int8"), S(127, "int8"), S(9, "int8")}, Empty("int8")},
        {"int8 -1:-128:0", colon, {S(-1, "int8"), S(-128, "int8"), S(0, "int8")}, Empty("int8")},
        {"int64 0:-2^63:1", colon, {S(0, "int64"), S(kMin64, "int64"), S(1, "int64")}, Empty("int64")},
        {"uint8 10:3:8", colon, {S(10, "uint8"), S(3, "uint8"), S(8, "uint8")}, Empty("uint8")},
        {"uint8 10:int8(-3):12", colon, {S(10, "uint8"), S(-3, "int8"), S(12, "uint8")}, Empty("uint8")},
        // Ahead of the start by less than a step, or on it: one element.
        {"int8 10:3:12", colon, {S(10, "int8"), S(3, "int8"), S(12, "int8")}, Row({10}, "int8")},
        {"int8 10:3:10", colon, {S(10, "int8"), S(3, "int8"), S(10, "int8")}, Row({10}, "int8")},
        {"int32 -5:-2:-6", colon, {S(-5, "int32"), S(-2, "int32"), S(-6, "int32")}, Row({-5}, "int32")},
        // The class's limits: the count needs more bits than the class.
        {"int8 -128:127:127", colon, {S(-128, "int8"), S(127, "int8"), S(127, "int8")},
         Row({-128, -1, 126}, "int8")},
        {"int8 127:-128:-128", colon, {S(127, "int8"), S(-128, "int8"), S(-128, "int8")}, Row({127, -1}, "int8")},
        {"int64 -2^63:2^62:2^62", colon, {S(kMin64, "int64"), S(k62, "int64"), S(k62, "int64")},
         Row({kMin64, -k62, 0, k62}, "int64")},
        {"int64 2^62:-2^63:-2^63", colon, {S(k62, "int64"), S(kMin64, "int64"), S(kMin64, "int64")},
         Row({k62, -k62}, "int64")},
    });
}

TEST_F(Ranges, LinspaceAndLogspace) {
    // The expected default uses i/49, with the last element set exactly to 1.
    std::vector<double> fifty(50);
    for (int i = 0; i < 49; ++i) fifty[i] = (1.0 * i) / 49;
    fifty[49] = 1;
    // One point gives the start, and zero or negative counts give []. A complex start interpolates
    // both parts, so 2i to 2 has imaginary parts 2, 1, 0.
    check({
        {"linspace(0,1) has 50 and ends at 1", linspace, {D(0), D(1)}, Row(fifty)},
        {"linspace(0,1,5)", linspace, {D(0), D(1), D(5)}, Row({0, 0.25, 0.5, 0.75, 1})},
        {"linspace(2,3,1)", linspace, {D(2), D(3), D(1)}, D(2)},
        {"linspace(0,1,0)", linspace, {D(0), D(1), D(0)}, Empty()},
        {"linspace(0,1,-3)", linspace, {D(0), D(1), D(-3)}, Empty()},
        {"complex linspace", linspace, {Z(0, 2), D(2), D(3)}, Cx(Row({0, 1, 2}), {2, 1, 0})},
        {"logspace(0,2,3)", logspace, {D(0), D(2), D(3)}, Row({1, 10, 100})},
        {"logspace(0,1,3)", logspace, {D(0), D(1), D(3)}, Row({1, std::pow(10.0, 0.5), 10})},
    });
    // A non-integer count is kNonIntArg, a vector endpoint is a type error, and so is a complex
    // count for logspace.
    EXPECT_TRUE(failsWith(ctx, linspace, {D(0), D(1), D(2.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, linspace, {Row({0, 1}), D(1)}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, logspace, {D(0), D(1), Z(2, 1)}, kWrongType47));
}

}  // namespace
}  // namespace kvx::testing
