// Trigonometry in degrees: exact zeros at the special angles, reciprocals,
// inverse functions leaving the real domain, complex arguments, atan2d and
// the class errors.
#include <cmath>
#include <limits>

#include "engine/core/trig_degrees.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

// Infinity serves both as an argument, where the result stops being finite or becomes NaN, and as
// the expected value wherever a reciprocal divides by an exact zero.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Degrees go through a multiplication by pi/180: compared to 1e-15.
::testing::AssertionResult near(EngineContext* ctx, Builtin f, std::vector<V> args, const V& want,
                                double tol = 1e-15) {
    // Forwards to runsNear with the tolerance, so a call can pass a looser bound than the default
    // 1e-15.
    return runsNear(ctx, f, std::move(args), want, tol);
}

class TrigDegreesTest : public OperatorTest {};

TEST_F(TrigDegreesTest, SpecialAnglesAreExact) {
    // Multiples of 180 give an exact 0, while 30 degrees is expected as 0.49999999999999994, not
    // 0.5.
    EXPECT_TRUE(runsTo(ctx, builtinSind, {Row({180, -360, 0, 30})}, Row({0, 0, 0, 0.49999999999999994})));
    EXPECT_TRUE(runsTo(ctx, builtinCosd, {Row({90, -270, 450, 0})}, Row({0, 0, 0, 1})));
    // Unlike sind and cosd, tand(90) is expected finite (1.633123935319537e16), not infinite; only
    // 180 and -180 give an exact zero.
    EXPECT_TRUE(runsTo(ctx, builtinTand, {Row({180, -180, 90})}, Row({0, 0, 1.633123935319537e16})));
    // An infinite angle has no defined sine and yields NaN.
    EXPECT_TRUE(runsTo(ctx, builtinSind, {D(kInf)}, D(std::nan(""))));
}

TEST_F(TrigDegreesTest, Reciprocals) {
    // cscd(0) and cscd(180) both give +Inf, because the sine there is an exact zero, not a tiny
    // residue.
    EXPECT_TRUE(runsTo(ctx, builtinCscd, {Row({0, 180, 30})}, Row({kInf, kInf, 2.0000000000000004})));
    EXPECT_TRUE(runsTo(ctx, builtinSecd, {Row({90, 0})}, Row({kInf, 1})));
    // cotd(90) is the reciprocal of the finite tand(90) value, so it is expected as
    // 1/1.633123935319537e16 rather than 0.
    EXPECT_TRUE(runsTo(ctx, builtinCotd, {Row({45, 90})}, Row({1.0000000000000002, 1 / 1.633123935319537e16})));
}

TEST_F(TrigDegreesTest, InverseFunctions) {
    EXPECT_TRUE(near(ctx, builtinAsind, {Row({1, -1, 0.5})}, Row({90, -90, 30.000000000000004})));
    EXPECT_TRUE(near(ctx, builtinAcosd, {Row({-1, 1, 0.5})}, Row({180, 0, 60.00000000000001})));
    // Infinite arguments map to the limits, +90 and -90.
    EXPECT_TRUE(near(ctx, builtinAtand, {Row({kInf, 1, -kInf})}, Row({90, 45, -90})));
    EXPECT_TRUE(near(ctx, builtinAcotd, {Row({0, 1})}, Row({90, 45})));
    EXPECT_TRUE(near(ctx, builtinAcscd, {D(2)}, D(30.000000000000004)));
    EXPECT_TRUE(near(ctx, builtinAsecd, {D(2)}, D(60.00000000000001)));
}

TEST_F(TrigDegreesTest, InverseOutsideTheDomainTurnsComplex) {
    // Beyond [-1, 1] the result turns complex: 90 plus an imaginary part whose sign is opposite to
    // the argument's sign, as the -2 case shows.
    EXPECT_TRUE(near(ctx, builtinAsind, {D(2)}, Z(90, -75.4561292902169)));
    EXPECT_TRUE(near(ctx, builtinAsind, {D(-2)}, Z(-90, 75.4561292902169)));
    EXPECT_TRUE(near(ctx, builtinAcosd, {D(2)}, Z(0, 75.4561292902169)));
    EXPECT_TRUE(near(ctx, builtinAcosd, {D(-2)}, Z(180, -75.4561292902169)));
    // One element outside the domain makes the whole row complex, and the in-domain element gets
    // an imaginary part of 0.
    EXPECT_TRUE(near(ctx, builtinAsind, {Row({0.5, 2})}, Cx(Row({30.000000000000004, 90}), {0, -75.4561292902169})));
    // acscd(0.5) equals asind(2), so acscd goes through 1/x before the complex branch is chosen.
    EXPECT_TRUE(near(ctx, builtinAcscd, {D(0.5)}, Z(90, -75.4561292902169)));
}

TEST_F(TrigDegreesTest, ComplexArguments) {
    EXPECT_TRUE(near(ctx, builtinSind, {Z(30, 30)}, Z(0.5701191605382142, 0.47445502593859706)));
    EXPECT_TRUE(near(ctx, builtinCosd, {Z(30, 30)}, Z(0.9874753524207046, -0.2739267369440198)));
    EXPECT_TRUE(near(ctx, builtinTand, {Z(30, 30)}, Z(0.412336724675709, 0.5948554341242335)));
    EXPECT_TRUE(near(ctx, builtinAsind, {Z(0.5, 0.5)}, Z(25.913646186493875, 30.403290974821854)));
    EXPECT_TRUE(near(ctx, builtinAcosd, {Z(0.5, 0.5)}, Z(64.08635381350612, -30.403290974821854)));
    EXPECT_TRUE(near(ctx, builtinAtand, {Z(0.5, 0.5)}, Z(31.717474411461005, 23.053499942704928)));
    // 1/(0 + 0i) is Inf + 0i.
    EXPECT_TRUE(near(ctx, builtinCscd, {Cx(D(0), {0})}, Z(kInf, 0)));
}

// A real argument and the same value typed complex (imaginary part +0) give
// one answer, also where 1/x or the argument lies on a cut.
TEST_F(TrigDegreesTest, RealAndComplexTypedAgree) {
    const Builtin functions[] = {builtinAsind, builtinAcosd, builtinAtand, builtinAcscd, builtinAsecd, builtinAcotd};
    for (Builtin f : functions) {
        for (double x : {-2.0, -0.5, -1e-8, 0.0, 0.5, 2.0, 1e8}) {
            // Saves both stack tops so the real-typed call below leaves nothing behind before
            // runsTo pushes its own inputs.
            const int32_t base = ctx->descTop, baseData = ctx->dataTop;
            V real;
            // When the push or the call fails, real keeps its default-constructed value.
            if (pushV(ctx, D(x)) == kOk && f(ctx, 1, 1) == kOk) real = readV(ctx, 0);
            ctx->descTop = base;
            ctx->dataTop = baseData;
            // Lifts a real result to complex with imaginary part +0, so it can be compared by
            // value with the result of the complex-typed call.
            if (!real.isComplex) real = Cx(real, {0.0});
            EXPECT_TRUE(runsTo(ctx, f, {Z(x, 0.0)}, real)) << x;
        }
    }
}

TEST_F(TrigDegreesTest, Atan2d) {
    // The angle is taken in all four quadrants: atan2d(0, -1) is 180, and (1, -1) is 135.
    EXPECT_TRUE(runsTo(ctx, builtinAtan2d, {Row({1, 1, 0}), Row({1, -1, -1})}, Row({45, 135, 180})));
    // A scalar second argument is matched against every element of the first.
    EXPECT_TRUE(runsTo(ctx, builtinAtan2d, {Row({1, 1}), D(0)}, Row({90, 90})));
    EXPECT_TRUE(failsWith(ctx, builtinAtan2d, {S(1, "int8"), D(1)}, kWrongType47));
    // Rows of 2 and 3 elements cannot be paired and give kIncompSize.
    EXPECT_TRUE(failsWith(ctx, builtinAtan2d, {Row({1, 2}), Row({1, 2, 3})}, kIncompSize));
}

TEST_F(TrigDegreesTest, OnlyDoubleArguments) {
    for (Builtin f : {builtinSind, builtinCosd, builtinTand, builtinAsind, builtinAcotd}) {
        // single, integer and logical inputs are all refused with kWrongType47; only double
        // passes.
        EXPECT_TRUE(failsWith(ctx, f, {As("single", D(30))}, kWrongType47));
        EXPECT_TRUE(failsWith(ctx, f, {S(3, "int16")}, kWrongType47));
        EXPECT_TRUE(failsWith(ctx, f, {Lg({1})}, kWrongType47));
    }
    // Pushes a valid input, so the only fault left in the direct calls is the unknown selector
    // 'q'.
    push(D(1));
    EXPECT_EQ(trigDegreesDirect(ctx, 1, 1, 'q'), kIllegal);
    EXPECT_EQ(trigDegreesInverse(ctx, 1, 1, 'q'), kIllegal);
}

}  // namespace
}  // namespace kvx::testing
