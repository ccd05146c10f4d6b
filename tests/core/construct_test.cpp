/*
 * Checks the array constructors against expected values and error codes: fills of fixed values,
 * identity matrices, logical fills, the special floating constants, eps, magic squares, complex
 * and imag, and the cell constructor. Most cases go through the OperatorTest table helper check,
 * where each row names the call, the built-in, its arguments and the wanted value. failsWith runs
 * a built-in on the given arguments and expects one error code. Expected matrices list their
 * elements row by row, so eye(2,3) is written {1, 0, 0, 0, 1, 0}.
 */
#include "engine/core/construct.h"

#include <cmath>
#include <limits>

#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

class Construct : public OperatorTest {};

// Returns n copies of v, so filled(9, 0) gives the nine zeros of a 3-by-3 result.
std::vector<double> filled(size_t n, double v) { return std::vector<double>(n, v); }

TEST_F(Construct, SizesAndClasses) {
    // The cases pin the size rules. One scalar gives a square, a size row gives its dims, and a
    // trailing class name sets the class. Any size of 0 or below gives a 0-by-0 rather than, say,
    // a 2-by-0, an empty size gives a scalar, and trailing sizes of 1 are dropped, so [2 3 1 1] is
    // a plain 2-by-3.
    check({
        {"zeros(3)", zeros, {D(3)}, M(3, 3, filled(9, 0))},
        {"zeros([2 3 4])", zeros, {Row({2, 3, 4})}, Nd({2, 3, 4}, filled(24, 0))},
        {"zeros(2,3,'int16')", zeros, {D(2), D(3), Str("int16")}, M(2, 3, filled(6, 0), "int16")},
        {"zeros('uint8')", zeros, {Str("uint8")}, S(0, "uint8")},
        {"zeros(2,0) is 0-by-0", zeros, {D(2), D(0)}, Empty()},
        {"ones(0)", ones, {D(0)}, Empty()},
        {"zeros(-1)", zeros, {D(-1)}, Empty()},
        {"zeros([]) is 1-by-1", zeros, {Empty()}, D(0)},
        {"zeros([2 3 1 1])", zeros, {Row({2, 3, 1, 1})}, M(2, 3, filled(6, 0))},
        {"zeros(3,0,'int8') is 0-by-0", zeros, {D(3), D(0), Str("int8")}, Empty("int8")},
        {"ones(2,2,'single')", ones, {D(2), D(2), Str("single")}, M(2, 2, filled(4, 1), "single")},
        {"ones(1,2,'uint64')", ones, {D(1), D(2), Str("uint64")}, Row({1, 1}, "uint64")},
        {"ones(2,1,'int32')", ones, {D(2), D(1), Str("int32")}, Col({1, 1}, "int32")},
        {"eye(3)", eye, {D(3)}, M(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1})},
        {"eye(2,3)", eye, {D(2), D(3)}, M(2, 3, {1, 0, 0, 0, 1, 0})},
        {"eye(3,2)", eye, {D(3), D(2)}, M(3, 2, {1, 0, 0, 1, 0, 0})},
        {"eye(2,'int16')", eye, {D(2), Str("int16")}, M(2, 2, {1, 0, 0, 1}, "int16")},
        {"true(2)", true_, {D(2)}, M(2, 2, filled(4, 1), "logical")},
        {"false", false_, {}, S(0, "logical")},
        {"false(1,3)", false_, {D(1), D(3)}, Lg({0, 0, 0})},
    });
}

TEST_F(Construct, SizeErrors) {
    // A fractional size is refused here rather than truncated, unlike the sizes of nan and magic
    // below.
    EXPECT_TRUE(failsWith(ctx, zeros, {D(2.5), D(3)}, kNonIntArg));
    // A single size of 16384 asks for a 16384-by-16384 array and gets the too-large code; a NaN
    // size gets the same code.
    EXPECT_TRUE(failsWith(ctx, zeros, {D(16384)}, kObjTooLarge));
    EXPECT_TRUE(failsWith(ctx, zeros, {D(kNaN)}, kObjTooLarge));
    // Class names are matched with their case, so 'Int8' is an unknown option.
    EXPECT_TRUE(failsWith(ctx, zeros, {D(1), D(2), Str("Int8")}, kUnknownOpt));
    // A size of integer class gets kWrongType47 instead of being read as a number.
    EXPECT_TRUE(failsWith(ctx, zeros, {S(3, "int8")}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, zeros, {D(65536), D(65536)}, kObjTooLarge));
    // eye takes at most two sizes.
    EXPECT_TRUE(failsWith(ctx, eye, {D(2), D(2), D(2)}, kBadSize));
    // true_ accepts no class name.
    EXPECT_TRUE(failsWith(ctx, true_, {Str("int8")}, kWrongType47));
    // A size row of 17 entries also gets the too-large code.
    EXPECT_TRUE(failsWith(ctx, zeros, {Row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})}, kObjTooLarge));
}

TEST_F(Construct, CellOfEmptyMatrices) {
    // The two sizes go on the stack as separate arguments, and cell is called with two inputs and
    // one output.
    push({D(2), D(3)});
    ASSERT_EQ(cell(ctx, 2, 1), kOk);
    ASSERT_EQ(depth(), 1);
    // dims has kMaxDims slots, since getCellArgument writes one entry per dimension.
    int32_t nd = 0, dims[kMaxDims], numel = 0;
    ElementRecord* first = nullptr;
    // Reads the cell at stack position 0, the top, giving its dims, its element count and the
    // record of its first element.
    ASSERT_EQ(getCellArgument(ctx, 0, &nd, dims, &numel, &first), kOk);
    EXPECT_EQ(nd, 2);
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(dims[1], 3);
    EXPECT_EQ(numel, 6);
    // Walks the six element records through next(); each must be an empty matrix with no flags and
    // a size of 0.
    for (int32_t i = 0; i < numel; ++i, first = first->next()) {
        EXPECT_EQ(first->flags, 0);
        EXPECT_EQ(first->size, 0);
    }
}

TEST_F(Construct, SpecialConstants) {
    // The largest finite single, (2 - 2^-23) * 2^127, is built from exact powers of two so the
    // expected value carries no rounding.
    const double realmaxSingle = (2 - std::ldexp(1.0, -23)) * std::ldexp(1.0, 127);
    // The first size of nan(2.7,2) is truncated to 2, giving a 2-by-2. A class name with no size
    // gives a scalar, and zero or negative sizes give a 0-by-0 as they do for zeros.
    check({
        {"Inf", inf, {}, D(kInf)},
        {"inf(2,3)", inf, {D(2), D(3)}, M(2, 3, filled(6, kInf))},
        {"nan(2.7,2) truncates", nan, {D(2.7), D(2)}, M(2, 2, filled(4, kNaN))},
        {"nan(3,'single')", nan, {D(3), Str("single")}, M(3, 3, filled(9, kNaN), "single")},
        {"realmax", realmax, {}, D(std::numeric_limits<double>::max())},
        {"realmax('single')", realmax, {Str("single")}, S(realmaxSingle, "single")},
        {"realmin", realmin, {}, D(std::ldexp(1.0, -1022))},
        {"realmin('single')", realmin, {Str("single")}, S(std::ldexp(1.0, -126), "single")},
        {"flintmax", flintmax, {}, D(9007199254740992.0)},
        {"flintmax('single')", flintmax, {Str("single")}, S(16777216.0, "single")},
        {"inf([2 3])", inf, {Row({2, 3})}, M(2, 3, filled(6, kInf))},
        {"inf(0)", inf, {D(0)}, Empty()},
        {"inf(2,-1)", inf, {D(2), D(-1)}, Empty()},
        {"inf('double')", inf, {Str("double")}, D(kInf)},
    });
    // flintmax takes only a class name, so a numeric argument gets kWrongType47.
    EXPECT_TRUE(failsWith(ctx, flintmax, {D(2)}, kWrongType47));
    // inf accepts only the floating classes, so 'int8' is an unknown option here although zeros
    // accepts it.
    EXPECT_TRUE(failsWith(ctx, inf, {Str("int8")}, kUnknownOpt));
    EXPECT_TRUE(failsWith(ctx, inf, {D(16384)}, kObjTooLarge));
    // An integer-class size gets plain kWrongType here, where zeros gives kWrongType47.
    EXPECT_TRUE(failsWith(ctx, nan, {S(2, "int8")}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, inf, {D(2), Z(1, 1)}, kWrongType));
    // Each size after the first must be a scalar, so [1 2] gets kNonScalarArg.
    EXPECT_TRUE(failsWith(ctx, inf, {D(2), Row({1, 2})}, kNonScalarArg));
}

TEST_F(Construct, NanHasTheEngineBits) {
    ASSERT_EQ(nan(ctx, 0, 1), kOk);
    uint64_t bits = 0;
    // NaN compares unequal to itself, so the eight bytes of the result are copied out and compared
    // as an integer with kNaNBits.
    std::memcpy(&bits, valueData(ctx, 0), 8);
    EXPECT_EQ(bits, kNaNBits);
}

TEST_F(Construct, EpsIsTheSpacing) {
    // eps(x) is 2^(e-52) for 2^e <= |x| < 2^(e+1). For 1000, e is 9 because 512 <= 1000 < 1024,
    // which gives 2^-43. The sign of x is kept, eps(0) is the smallest subnormal 2^-1074 and
    // eps(Inf) is NaN. The complex row uses its real parts 1 and 2, which give 2^-52 and 2^-51.
    check({
        {"eps", eps, {}, D(std::ldexp(1.0, -52))},
        {"eps(1)", eps, {D(1)}, D(std::ldexp(1.0, -52))},
        {"eps(1000)", eps, {D(1000)}, D(std::ldexp(1.0, -43))},
        {"eps(-1)", eps, {D(-1)}, D(-std::ldexp(1.0, -52))},
        {"eps(0)", eps, {D(0)}, D(std::ldexp(1.0, -1074))},
        {"eps(Inf)", eps, {D(kInf)}, D(kNaN)},
        {"eps(single(1))", eps, {S(1, "single")}, S(std::ldexp(1.0, -23), "single")},
        {"eps('single')", eps, {Str("single")}, S(std::ldexp(1.0, -23), "single")},
        {"eps('double')", eps, {Str("double")}, D(std::ldexp(1.0, -52))},
        {"eps of complex drops the imaginary part", eps, {Cx(Row({1, 2}), {5, 5})},
         Row({std::ldexp(1.0, -52), std::ldexp(1.0, -51)})},
    });
    // Integer input gets kWrongType here, not kWrongType47.
    EXPECT_TRUE(failsWith(ctx, eps, {S(1, "int8")}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, eps, {Str("half")}, kUnknownOpt));
}

TEST_F(Construct, Magic) {
    // magic(2) is [1 3; 4 2]. A fractional order is truncated, so 3.9 gives magic(3) and 0.5 gives
    // an empty result, and a complex order uses its real part.
    check({
        {"magic(1)", magic, {D(1)}, D(1)},
        {"magic(2)", magic, {D(2)}, M(2, 2, {1, 3, 4, 2})},
        {"magic(3)", magic, {D(3)}, M(3, 3, {8, 1, 6, 3, 5, 7, 4, 9, 2})},
        {"magic(3.9)", magic, {D(3.9)}, M(3, 3, {8, 1, 6, 3, 5, 7, 4, 9, 2})},
        {"magic(4)", magic, {D(4)}, M(4, 4, {16, 2, 3, 13, 5, 11, 10, 8, 9, 7, 6, 12, 4, 14, 15, 1})},
        {"magic(0)", magic, {D(0)}, Empty()},
        {"magic(0.5)", magic, {D(0.5)}, Empty()},
        {"magic of complex uses the real part", magic, {Z(1, 3)}, D(1)},
    });
    EXPECT_TRUE(failsWith(ctx, magic, {Str("a")}, kWrongType47));
    // Order 16384 asks for a 16384-by-16384 square and gets the too-large code.
    EXPECT_TRUE(failsWith(ctx, magic, {D(16384)}, kObjTooLarge));
}

TEST_F(Construct, ComplexAndImag) {
    // complex keeps the complex flag even with a zero imaginary part, and expands a scalar
    // imaginary part to the size of the real part, so 3 becomes {3, 3}. It takes only the real
    // parts of complex inputs, and imag of a real value is 0.
    check({
        {"complex(1,0) stays complex", complex, {D(1), D(0)}, Z(1, 0)},
        {"complex([1 2],3)", complex, {Row({1, 2}), D(3)}, Cx(Row({1, 2}), {3, 3})},
        {"complex of complex uses real parts", complex, {Z(1, 5), Z(2, 7)}, Z(1, 2)},
        {"imag(3)", imag, {D(3)}, D(0)},
        {"imag([1+2i 3])", imag, {Cx(Row({1, 3}), {2, 0})}, Row({2, 0})},
        {"imag N-D", imag, {Cx(Nd({1, 1, 2}, {1, 2}), {3, 4})}, Nd({1, 1, 2}, {3, 4})},
    });
    // Lengths 2 and 3 neither match nor include a scalar.
    EXPECT_TRUE(failsWith(ctx, complex, {Row({1, 2}), Row({1, 2, 3})}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, complex, {S(1, "int8"), D(1)}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, imag, {S(1, "single")}, kWrongType47));
}

}  // namespace
}  // namespace kvx::testing
