// Element-wise math built-ins: domain changes, accuracy at ordinary and
// extreme arguments, the rounding and sign conventions, reciprocals,
// roundn and atan2, and the class errors.
#include <cmath>
#include <complex>
#include <limits>

#include "engine/core/elementwise_math.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

// pi rounded to the nearest double, so results derived from it can differ from the exact value in
// the last bit.
constexpr double kPi = 3.141592653589793;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Fixture that adds run, a helper for comparing one call's result with another call's result bit
// for bit.
class ElementwiseMathTest : public OperatorTest {
protected:
    // f of one argument; the stacks are left as they were.
    V run(Builtin f, const V& arg) {
        // Stays an empty V when the push or the call fails.
        V got;
        // Saves both stack tops, so the restore below drops whatever pushV and f left and repeated
        // calls in a loop do not grow the stacks.
        const int32_t base = ctx->descTop, baseData = ctx->dataTop;
        if (pushV(ctx, arg) == kOk && f(ctx, 1, 1) == kOk) got = readV(ctx, 0);
        ctx->descTop = base;
        ctx->dataTop = baseData;
        return got;
    }
};

// A real argument outside the real domain makes the array complex; the
// elements before keep an imaginary part of 0.
TEST_F(ElementwiseMathTest, DomainChangesMakeTheArrayComplex) {
    // sqrt(-4) is 2i, and log(-1) is i pi. log10(-10) is 1 + i pi / ln 10, and log2(-2) is 1 + i
    // pi / ln 2. asin(2) and acos(-2) take the side of the cut below the real axis, while
    // acosh(-2) keeps a real part that is not negative.
    const Case cases[] = {
        {"sqrt([4 -4])", builtinSqrt, {Row({4, -4})}, Cx(Row({2, 0}), {0, 2})},
        {"sqrt([-9 16 -1])", builtinSqrt, {Row({-9, 16, -1})}, Cx(Row({0, 4, 0}), {3, 0, 1})},
        {"log(-1)", builtinLog, {D(-1)}, Z(0, kPi)},
        {"log10(-10)", builtinLog10, {D(-10)}, Z(1, 1.3643763538418414)},
        {"log2(-2)", builtinLog2, {D(-2)}, Z(1, 4.532360141827194)},
        {"log1p(-2)", builtinLog1p, {D(-2)}, Z(0, kPi)},
        {"asin(2)", builtinAsin, {D(2)}, Z(kPi / 2, -1.3169578969248166)},
        {"asin(-2)", builtinAsin, {D(-2)}, Z(-kPi / 2, 1.3169578969248166)},
        {"acos(2)", builtinAcos, {D(2)}, Z(0, 1.3169578969248166)},
        {"acos(-2)", builtinAcos, {D(-2)}, Z(kPi, -1.3169578969248166)},
        {"atanh(2)", builtinAtanh, {D(2)}, Z(0.5493061443340549, kPi / 2)},
        {"atanh(-2)", builtinAtanh, {D(-2)}, Z(-0.5493061443340549, kPi / 2)},
        {"acosh(0.5)", builtinAcosh, {D(0.5)}, Z(0, 1.0471975511965979)},
        {"acosh(-2), the principal value (real part not negative)", builtinAcosh, {D(-2)},
         Z(1.3169578969248166, kPi)},
        {"log of a 2x1x2 array keeps the dims", builtinLog, {Nd({2, 1, 2}, {1, -1, 1, 1})},
         Cx(Nd({2, 1, 2}, {0, 0, 0, 0}), {0, kPi, 0, 0})},
    };
    // runsNear is given no tolerance here, so it uses its own default.
    for (const Case& c : cases) EXPECT_TRUE(runsNear(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(ElementwiseMathTest, NaNStaysReal) {
    // NaN does not leave any of these domains, so the result stays a real NaN and the array does
    // not turn complex.
    for (Builtin f : {builtinSqrt, builtinLog, builtinLog10, builtinLog2, builtinLog1p, builtinAsin, builtinAcos,
                      builtinAcosh, builtinAtanh})
        EXPECT_TRUE(runsNear(ctx, f, {D(kNaN)}, D(kNaN)));
}

// Arguments where the textbook formulas fail: overflow to Inf/Inf,
// cancellation near 0, inexact constants at exact powers.
TEST_F(ElementwiseMathTest, ExtremeArgumentsGiveTheCorrectValue) {
    // The formula (e^x - e^-x) / (e^x + e^-x) for tanh(1000) overflows to Inf / Inf, yet the
    // expected value is 1. expm1(1e-20) and log1p(1e-20) must give 1e-20, where exp(x) - 1 and
    // log(1 + x) would give 0 because 1 + 1e-20 rounds to 1. abs(1e300 + 1e300i) must be sqrt(2) *
    // 1e300 although the squares overflow. exp(Inf + 0i) must keep a zero imaginary part instead
    // of Inf * 0.
    const Case cases[] = {
        {"tanh(1000)", builtinTanh, {D(1000)}, D(1)},
        {"tanh(-1000)", builtinTanh, {D(-1000)}, D(-1)},
        {"expm1(1000)", builtinExpm1, {D(1000)}, D(kInf)},
        {"expm1(-Inf)", builtinExpm1, {D(-kInf)}, D(-1)},
        {"expm1(1e-20)", builtinExpm1, {D(1e-20)}, D(1e-20)},
        {"log1p(Inf)", builtinLog1p, {D(kInf)}, D(kInf)},
        {"log1p(1e-20)", builtinLog1p, {D(1e-20)}, D(1e-20)},
        {"log1p(-1)", builtinLog1p, {D(-1)}, D(-kInf)},
        {"sinh(1e-10)", builtinSinh, {D(1e-10)}, D(1e-10)},
        {"asinh(1e-10)", builtinAsinh, {D(1e-10)}, D(1e-10)},
        {"asinh(-1e300)", builtinAsinh, {D(-1e300)}, D(-691.4686750787736)},
        {"log2(8)", builtinLog2, {D(8)}, D(3)},
        {"log10(1000)", builtinLog10, {D(1000)}, D(3)},
        {"asin(-1e9) keeps a finite imaginary part", builtinAsin, {D(-1e9)}, Z(-kPi / 2, 21.416413017506354)},
        {"acos(1e200)", builtinAcos, {D(1e200)}, Z(0, 461.2101657793691)},
        {"abs(1e300+1e300i)", builtinAbs, {Z(1e300, 1e300)}, D(1.4142135623730951e300)},
        {"abs(Inf+NaNi)", builtinAbs, {Z(kInf, kNaN)}, D(kInf)},
        {"sign(1e300+1e300i)", builtinSign, {Z(1e300, 1e300)}, Z(0.7071067811865475, 0.7071067811865475)},
        {"exp(Inf+0i) as complex", builtinExp, {Cx(Row({kInf, 0}), {0, 1})},
         Cx(Row({kInf, 0.5403023058681398}), {0, 0.8414709848078965})},
        {"tan(1+1000i)", builtinTan, {Z(1, 1000)}, Z(0, 1)},
        {"asin(1e200+1e200i)", builtinAsin, {Z(1e200, 1e200)}, Z(0.7853981633974483, 461.55673936964905)},
        {"asin(-3e200+1e199i)", builtinAsin, {Z(-3e200, 1e199)}, Z(-1.5374753309166493, 462.30933331517923)},
        {"acos(1e200-5i)", builtinAcos, {Z(1e200, -5)}, Z(5e-200, 461.2101657793691)},
        {"acos(-3e200+1e199i)", builtinAcos, {Z(-3e200, 1e199)}, Z(3.108271657711546, -462.30933331517923)},
        {"asin(1e200+0i) on the axis", builtinAsin, {Z(1e200, 0)}, Z(kPi / 2, -461.2101657793691)},
        {"asinh(-3e200+1e199i)", builtinAsinh, {Z(-3e200, 1e199)}, Z(-462.30933331517923, 0.0333209958782472)},
        {"acosh(1e200+1e200i)", builtinAcosh, {Z(1e200, 1e200)}, Z(461.55673936964905, 0.7853981633974484)},
        {"acosh(-3e200+1e199i), the principal value", builtinAcosh, {Z(-3e200, 1e199)},
         Z(462.30933331517923, 3.108271657711546)},
        {"tanh(1000+1i)", builtinTanh, {Z(1000, 1)}, Z(1, 0)},
    };
    // All these cases share the tolerance 1e-15.
    for (const Case& c : cases) EXPECT_TRUE(runsNear(ctx, c.f, c.args, c.want, 1e-15)) << c.what;
}

TEST_F(ElementwiseMathTest, RoundingConventions) {
    // round takes ties upward, so -2.5 gives -2, -0.5 gives 0 and 2.5 gives 3, as floor(x + 0.5)
    // would. For 0.49999999999999994, x + 0.5 rounds to 1.0 in double, yet the expected result is
    // 0. 2^52 + 1 is already an integer and must come back unchanged. fix keeps -0.0.
    const Case cases[] = {
        {"round", builtinRound, {Row({-2.5, 2.5, -0.5, 0.49999999999999994, 4503599627370497.0, 1.5})},
         Row({-2, 3, 0, 0, 4503599627370497.0, 2})},
        {"round(-0.4) is floor(0.1)", builtinRound, {D(-0.4)}, D(0.0)},
        {"fix", builtinFix, {Row({-2.7, 2.7, -0.0})}, Row({-2, 2, -0.0})},
        {"floor", builtinFloor, {Row({-2.5, 2.5})}, Row({-3, 2})},
        {"ceil", builtinCeil, {Row({-2.5, 2.5})}, Row({-2, 3})},
        {"floor of both parts", builtinFloor, {Z(1.5, -1.5)}, Z(1, -2)},
        {"round keeps Inf and NaN", builtinRound, {Row({kInf, kNaN})}, Row({kInf, kNaN})},
    };
    // Compared exactly with runsTo, since rounded values carry no rounding error.
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(ElementwiseMathTest, AbsAngleSign) {
    // abs of a complex value is real. angle(NaN) is expected to be pi, and sign(NaN) to be 0. A
    // complex row keeps its class even when an element is 0: sign(0) stays 0 + 0i, and sign(2)
    // becomes 1 + 0i.
    const Case cases[] = {
        {"abs(3+4i) is real", builtinAbs, {Z(3, 4)}, D(5)},
        {"abs real", builtinAbs, {Row({-2, 0, 3})}, Row({2, 0, 3})},
        {"angle(-3)", builtinAngle, {D(-3)}, D(kPi)},
        {"angle(NaN)", builtinAngle, {D(kNaN)}, D(kPi)},
        {"angle([2 0])", builtinAngle, {Row({2, 0})}, Row({0, 0})},
        {"angle(1i)", builtinAngle, {Z(0, 1)}, D(kPi / 2)},
        {"sign real", builtinSign, {Row({-3, 0, 5, kNaN})}, Row({-1, 0, 1, 0})},
        {"sign(3+4i)", builtinSign, {Z(3, 4)}, Z(0.6, 0.8)},
        {"sign of complex 0 stays complex", builtinSign, {Cx(Row({0, 2}), {0, 0})}, Cx(Row({0, 1}), {0, 0})},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsNear(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(ElementwiseMathTest, ReciprocalFunctions) {
    const Case cases[] = {
        {"sec(0)", builtinSec, {D(0)}, D(1)},
        {"csc(0)", builtinCsc, {D(0)}, D(kInf)},
        {"cot(pi/4)", builtinCot, {D(kPi / 4)}, D(1.0000000000000002)},
        {"asec(2)", builtinAsec, {D(2)}, D(1.0471975511965979)},
        {"acsc(2)", builtinAcsc, {D(2)}, D(0.5235987755982989)},
        {"acsc(0.5) leaves the domain", builtinAcsc, {D(0.5)}, Z(kPi / 2, -1.3169578969248166)},
        {"acot(0)", builtinAcot, {D(0)}, D(kPi / 2)},
        {"sech(0)", builtinSech, {D(0)}, D(1)},
        {"csch(1)", builtinCsch, {D(1)}, D(0.8509181282393216)},
        {"coth(1)", builtinCoth, {D(1)}, D(1.3130352854993312)},
        {"asech(0.5)", builtinAsech, {D(0.5)}, D(1.3169578969248166)},
        {"acsch(1)", builtinAcsch, {D(1)}, D(0.881373587019543)},
        {"acoth(2)", builtinAcoth, {D(2)}, D(0.5493061443340549)},
        {"sec(0i) complex", builtinSec, {Z(0, 1)}, Z(0.6480542736638853, 0)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsNear(ctx, c.f, c.args, c.want, 1e-15)) << c.what;
}

// Complex arguments against the principal values.
TEST_F(ElementwiseMathTest, ComplexArguments) {
    const Case cases[] = {
        {"exp(1+2i)", builtinExp, {Z(1, 2)}, Z(-1.1312043837568135, 2.4717266720048188)},
        {"expm1(1+2i)", builtinExpm1, {Z(1, 2)}, Z(-2.1312043837568133, 2.4717266720048188)},
        {"log(3+4i)", builtinLog, {Z(3, 4)}, Z(1.6094379124341003, 0.9272952180016122)},
        {"log10(3+4i)", builtinLog10, {Z(3, 4)}, Z(0.6989700043360187, 0.4027191962733731)},
        {"log1p(0.5+0.5i)", builtinLog1p, {Z(0.5, 0.5)}, Z(0.45814536593707755, 0.3217505543966422)},
        {"sqrt(-3+4i)", builtinSqrt, {Z(-3, 4)}, Z(1, 2)},
        {"sqrt(-4-0i) sign of b", builtinSqrt, {Z(-4, -1e-300)}, Z(0, -2)},
        {"sin(1+1i)", builtinSin, {Z(1, 1)}, Z(1.2984575814159773, 0.6349639147847361)},
        {"cos(1+1i)", builtinCos, {Z(1, 1)}, Z(0.8337300251311491, -0.9888977057628651)},
        {"tan(1+1i)", builtinTan, {Z(1, 1)}, Z(0.2717525853195118, 1.0839233273386946)},
        {"asin(0.5+0.5i)", builtinAsin, {Z(0.5, 0.5)}, Z(0.45227844715119064, 0.5306375309525178)},
        {"acos(0.5+0.5i)", builtinAcos, {Z(0.5, 0.5)}, Z(1.1185178796437059, -0.5306375309525178)},
        {"atan(0.5+0.5i)", builtinAtan, {Z(0.5, 0.5)}, Z(0.5535743588970452, 0.40235947810852507)},
        {"atan(1i), a pole", builtinAtan, {Z(0, 1)}, Z(0, kInf)},
        {"atan(-1i), the other pole", builtinAtan, {Z(0, -1)}, Z(0, -kInf)},
        {"sinh(1+1i)", builtinSinh, {Z(1, 1)}, Z(0.6349639147847361, 1.2984575814159773)},
        {"cosh(1+1i)", builtinCosh, {Z(1, 1)}, Z(0.8337300251311491, 0.9888977057628651)},
        {"tanh(1+1i)", builtinTanh, {Z(1, 1)}, Z(1.0839233273386946, 0.2717525853195118)},
        {"asinh(1+2i)", builtinAsinh, {Z(1, 2)}, Z(1.4693517443681852, 1.063440023577752)},
        {"acosh(2+1i)", builtinAcosh, {Z(2, 1)}, Z(1.4693517443681852, 0.5073563032171445)},
        {"acosh(-2+1i), the principal value", builtinAcosh, {Z(-2, 1)}, Z(1.4693517443681852, 2.6342363503726487)},
        {"atanh(0.5+0.5i)", builtinAtanh, {Z(0.5, 0.5)}, Z(0.40235947810852507, 0.5535743588970452)},
        {"sinc(0.5)", builtinSinc, {Row({0, 0.5})}, Row({1, 0.6366197723675814})},
        {"sinc(0.5i)", builtinSinc, {Z(0, 0.5)}, Z(1.465052383336635, 0)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsNear(ctx, c.f, c.args, c.want, 2e-15)) << c.what;
}

// The inverse hyperbolic functions on their principal branches, as the C
// library's complex functions give them: the real part of acosh is never
// negative, and the values keep their digits near 0.
TEST_F(ElementwiseMathTest, InverseHyperbolicPrincipalValues) {
    const double kHalf = kPi / 2;
    // acosh(-3) and acosh(-1 + 2i) keep a real part that is not negative, and conjugate arguments
    // give conjugate results, as in the pair with -1 + 2i and -1 - 2i.
    const Case cases[] = {
        {"acosh(-3)", builtinAcosh, {D(-3)}, Z(1.762747174039086, kPi)},
        {"acosh(-1+2i)", builtinAcosh, {Z(-1, 2)}, Z(1.5285709194809982, 1.9978749131873728)},
        {"acosh(-1-2i)", builtinAcosh, {Z(-1, -2)}, Z(1.5285709194809982, -1.9978749131873728)},
        {"acosh(1-2i)", builtinAcosh, {Z(1, -2)}, Z(1.5285709194809982, -1.1437177404024204)},
        {"acosh(-1e200-1e200i)", builtinAcosh, {Z(-1e200, -1e200)}, Z(461.55673936964905, -2.356194490192345)},
        {"asech(-0.5)", builtinAsech, {D(-0.5)}, Z(1.3169578969248166, kPi)},
        {"asech(-0.5+0i) typed complex", builtinAsech, {Z(-0.5, 0)}, Z(1.3169578969248166, kPi)},
        {"asech(-2+1i)", builtinAsech, {Z(-2, 1)}, Z(0.21561241855582966, -1.9723827184627027)},
        {"atanh(2+0i) typed complex", builtinAtanh, {Z(2, 0)}, Z(0.5493061443340549, kHalf)},
        {"atanh(2-0i), the other side of the cut", builtinAtanh, {Z(2, -0.0)}, Z(0.5493061443340549, -kHalf)},
        {"atanh(-2+0i) typed complex", builtinAtanh, {Z(-2, 0)}, Z(-0.5493061443340549, kHalf)},
        {"atanh(2-1i)", builtinAtanh, {Z(2, -1)}, Z(0.4023594781085251, -1.3389725222944935)},
        {"atanh(-2+1i)", builtinAtanh, {Z(-2, 1)}, Z(-0.4023594781085251, 1.3389725222944935)},
        {"acoth(0.5+0i) typed complex", builtinAcoth, {Z(0.5, 0)}, Z(0.5493061443340549, kHalf)},
        {"acsch(0.5i)", builtinAcsch, {Z(0, 0.5)}, Z(1.3169578969248166, -kHalf)},
        {"asinh(-3+4i)", builtinAsinh, {Z(-3, 4)}, Z(-2.2999140408792695, 0.9176168533514787)},
        {"asinh(1e-20+1e-20i)", builtinAsinh, {Z(1e-20, 1e-20)}, Z(1e-20, 1e-20)},
        {"atanh(1e-20+1e-20i)", builtinAtanh, {Z(1e-20, 1e-20)}, Z(1e-20, 1e-20)},
        {"acosh(1+1e-20i)", builtinAcosh, {Z(1, 1e-20)}, Z(1e-10, 9.999999999999999e-11)},
        {"atanh(-1e-300+1i)", builtinAtanh, {Z(-1e-300, 1)}, Z(-5e-301, kPi / 4)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsNear(ctx, c.f, c.args, c.want, 2e-15)) << c.what;
}

// Signed zeros choose the side of a branch cut as the C library does
// (f(conj z) = conj f(z)); infinities and NaN give its special values.
TEST_F(ElementwiseMathTest, InverseHyperbolicSignedZerosAndSpecialValues) {
    const double kHalf = kPi / 2;
    // The expected values here are exact, down to signed zeros and NaN placement, so the loop
    // below compares them with runsTo rather than within a tolerance.
    const Case cases[] = {
        {"acosh(-3-0i)", builtinAcosh, {Z(-3, -0.0)}, Z(1.762747174039086, -kPi)},
        {"acosh(0.5-0i)", builtinAcosh, {Z(0.5, -0.0)}, Z(0, -1.0471975511965979)},
        {"acosh(2-0i)", builtinAcosh, {Z(2, -0.0)}, Z(1.3169578969248166, -0.0)},
        {"atanh(-0+0i)", builtinAtanh, {Z(-0.0, 0)}, Z(-0.0, 0)},
        {"asinh(-0+2i)", builtinAsinh, {Z(-0.0, 2)}, Z(-1.3169578969248166, kHalf)},
        {"asinh(0-2i)", builtinAsinh, {Z(0, -2)}, Z(1.3169578969248166, -kHalf)},
        {"asinh(0.5-0i)", builtinAsinh, {Z(0.5, -0.0)}, Z(0.48121182505960347, -0.0)},
        {"acosh(-Inf+0i)", builtinAcosh, {Z(-kInf, 0)}, Z(kInf, kPi)},
        {"acosh(0+Inf i)", builtinAcosh, {Z(0, kInf)}, Z(kInf, kHalf)},
        {"atanh(Inf+1i)", builtinAtanh, {Z(kInf, 1)}, Z(0, kHalf)},
        {"atanh(-Inf+0i)", builtinAtanh, {Z(-kInf, 0)}, Z(-0.0, kHalf)},
        {"atanh(1+0i)", builtinAtanh, {Z(1, 0)}, Z(kInf, 0)},
        {"asinh(-Inf-1i)", builtinAsinh, {Z(-kInf, -1)}, Z(-kInf, -0.0)},
        {"acosh(NaN+0i)", builtinAcosh, {Z(kNaN, 0)}, Z(kNaN, kNaN)},
        {"asinh(NaN+0i)", builtinAsinh, {Z(kNaN, 0)}, Z(kNaN, 0)},
        {"acosh(Inf+NaN i)", builtinAcosh, {Z(kInf, kNaN)}, Z(kInf, kNaN)},
        {"atanh(NaN+Inf i)", builtinAtanh, {Z(kNaN, kInf)}, Z(0, kHalf)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

// A real argument and the same value typed complex (imaginary part +0) give
// one answer, to the last bit; -0 gives its conjugate.
TEST_F(ElementwiseMathTest, InverseHyperbolicRealAndComplexTypedAgree) {
    // The six inverse hyperbolic built-ins whose real and complex-typed calls are compared.
    const Builtin functions[] = {builtinAsinh, builtinAcosh, builtinAtanh, builtinAsech, builtinAcsch, builtinAcoth};
    // Covers both infinities, huge and tiny values, both signed zeros, the branch points at -1 and
    // 1, and points on either side of them.
    const double xs[] = {-kInf, -1e300, -3, -2, -1, -0.75, -0.5, -1e-20, -0.0, 0.0, 1e-20, 0.5, 0.75, 1, 2, 3, 1e300,
                         kInf};
    for (Builtin f : functions) {
        for (double x : xs) {
            V real = run(f, D(x));
            // A real result gets an imaginary part of +0 so it can be compared with the call on
            // the complex-typed argument.
            if (!real.isComplex) real = Cx(real, {0.0});
            EXPECT_TRUE(sameValue(run(f, Z(x, 0.0)), real)) << x;
            V conjugate = real;
            // The conjugate flips the imaginary sign, so a +0 from a real result becomes -0, and
            // the call with -0i must match that too.
            conjugate.im[0] = -conjugate.im[0];
            EXPECT_TRUE(sameValue(run(f, Z(x, -0.0)), conjugate)) << x;
        }
    }
}

// The inverse trigonometric functions of a complex argument on their
// principal branches, as the C library's complex functions give them: the
// real part of acos in [0, pi], defined values at the poles of the
// reciprocals and at huge or infinite arguments, and the digits near 0 and
// near the branch points.
TEST_F(ElementwiseMathTest, InverseTrigonometricPrincipalValues) {
    const double kHalf = kPi / 2;
    const Case cases[] = {
        {"acos(-2-0i), below the cut", builtinAcos, {Z(-2, -0.0)}, Z(kPi, 1.3169578969248166)},
        {"acos(-1e300-0i)", builtinAcos, {Z(-1e300, -0.0)}, Z(kPi, 691.4686750787736)},
        {"acos(1e8+0i)", builtinAcos, {Z(1e8, 0)}, Z(0, 19.11382792451231)},
        {"asin(-1e8+0i)", builtinAsin, {Z(-1e8, 0)}, Z(-kHalf, 19.11382792451231)},
        {"asin(-2-0i), below the cut", builtinAsin, {Z(-2, -0.0)}, Z(-kHalf, -1.3169578969248166)},
        {"asec(-0.5+0i)", builtinAsec, {Z(-0.5, 0)}, Z(kPi, -1.3169578969248166)},
        {"asec(-1e-20+0i)", builtinAsec, {Z(-1e-20, 0)}, Z(kPi, -46.74484904044086)},
        {"acsc(-1e-8+0i)", builtinAcsc, {Z(-1e-8, 0)}, Z(-kHalf, 19.11382792451231)},
        {"acot(0+0i)", builtinAcot, {Z(0, 0)}, Z(kHalf, 0)},
        {"acot(-0+0i)", builtinAcot, {Z(-0.0, 0)}, Z(-kHalf, 0)},
        {"atan(1e300+0i)", builtinAtan, {Z(1e300, 0)}, Z(kHalf, 0)},
        {"atan(1e200-1e200i)", builtinAtan, {Z(1e200, -1e200)}, Z(kHalf, -5e-201)},
        {"atan(-3+1e200i)", builtinAtan, {Z(-3, 1e200)}, Z(-kHalf, 1e-200)},
        {"asin(1e-20+1e-20i)", builtinAsin, {Z(1e-20, 1e-20)}, Z(1e-20, 1e-20)},
        {"acos(-1e-20+1e-20i)", builtinAcos, {Z(-1e-20, 1e-20)}, Z(kHalf, -1e-20)},
        {"atan(1e-20+1e-20i)", builtinAtan, {Z(1e-20, 1e-20)}, Z(1e-20, 1e-20)},
        {"acot(1e-20+1e-20i)", builtinAcot, {Z(1e-20, 1e-20)}, Z(kHalf, -1e-20)},
        {"asin(0.5+1e-9i)", builtinAsin, {Z(0.5, 1e-9)}, Z(0.5235987755982989, 1.1547005383792515e-09)},
        {"acos(1-1e-9i)", builtinAcos, {Z(1, -1e-9)}, Z(3.162277659904856e-05, 3.162277660431903e-05)},
        {"atan(1e-9+1i)", builtinAtan, {Z(1e-9, 1)}, Z(0.7853981636474483, 10.708206508753179)},
        {"asec(1e-9+1e-9i)", builtinAsec, {Z(1e-9, 1e-9)}, Z(0.7853981633974483, 21.06983942722638)},
        {"acsc(3-1e200i)", builtinAcsc, {Z(3, -1e200)}, Z(0, 1e-200)},
        {"asin(Inf+1i)", builtinAsin, {Z(kInf, 1)}, Z(kHalf, kInf)},
        {"asin(1+Inf i)", builtinAsin, {Z(1, kInf)}, Z(0, kInf)},
        {"acos(Inf+Inf i)", builtinAcos, {Z(kInf, kInf)}, Z(kPi / 4, -kInf)},
        {"atan(Inf+1i)", builtinAtan, {Z(kInf, 1)}, Z(kHalf, 0)},
        {"atan(1+Inf i)", builtinAtan, {Z(1, kInf)}, Z(kHalf, 0)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsNear(ctx, c.f, c.args, c.want, 2e-15)) << c.what;
}

// A real argument and the same value typed complex (imaginary part +0) give
// one answer, to the last bit, also on the cuts, where a real argument takes
// the side below the axis beyond 1 and the side above beyond -1. A -0
// imaginary part takes the side below, as the C library does.
TEST_F(ElementwiseMathTest, InverseTrigonometricRealAndComplexTypedAgree) {
    // One function under test: the built-in, whether it is the reciprocal form, and the std
    // complex function that gives the reference value below the cut.
    struct Function {
        Builtin f;
        bool reciprocal;
        std::complex<double> (*below)(const std::complex<double>&);
    };
    // The reciprocal forms are checked through the std function at 1/x, since acsc(x) = asin(1/x),
    // asec(x) = acos(1/x) and acot(x) = atan(1/x).
    const Function functions[] = {
        {builtinAsin, false, std::asin}, {builtinAcos, false, std::acos}, {builtinAtan, false, std::atan},
        {builtinAcsc, true, std::asin},  {builtinAsec, true, std::acos},  {builtinAcot, true, std::atan},
    };
    const double xs[] = {-kInf, -1e300, -1e8, -3, -2, -1, -0.75, -0.5, -1e-8, -1e-20, -0.0, 0.0, 1e-20, 1e-8,
                         0.5,   0.75,   1,    2,  3,  1e8, 1e300, kInf};
    // Checks equality first, so infinities and exact zeros pass, since Inf - Inf would be NaN and
    // fail the relative bound.
    auto close = [](double got, double want) {
        return got == want || std::fabs(got - want) <= 2e-15 * std::fabs(want);
    };
    for (const Function& fn : functions) {
        for (double x : xs) {
            V real = run(fn.f, D(x));
            if (!real.isComplex) real = Cx(real, {0.0});
            EXPECT_TRUE(sameValue(run(fn.f, Z(x, 0.0)), real)) << x;
            const V got = run(fn.f, Z(x, -0.0));
            // For x = -0.0 the reciprocal is -Inf, and for kInf it is 0, so both ends of the range
            // are also reached through 1/x.
            const double y = fn.reciprocal ? 1 / x : x;
            // The -0.0 imaginary part makes the std function take the side below the cut.
            const std::complex<double> want = fn.below(std::complex<double>(y, -0.0));
            // A -0i argument must always give a complex result, since the im field is read next.
            ASSERT_TRUE(got.isComplex) << x;
            EXPECT_TRUE(close(got.re[0], want.real()) && close(got.im[0], want.imag()))
                << x << ": got " << got << ", wanted " << want;
        }
    }
}

TEST_F(ElementwiseMathTest, RealOnlyFunctions) {
    // The real-only forms give NaN where log and sqrt would turn complex. A complex input to
    // realsqrt uses its real part, so 9 + 5i gives 3. reallog refuses single with kWrongType,
    // while realsqrt refuses int8 with kWrongType47.
    EXPECT_TRUE(runsNear(ctx, builtinReallog, {Row({1, -1})}, Row({0, kNaN})));
    EXPECT_TRUE(runsNear(ctx, builtinRealsqrt, {Row({4, -4})}, Row({2, kNaN})));
    EXPECT_TRUE(runsNear(ctx, builtinRealsqrt, {Z(9, 5)}, D(3)));
    EXPECT_TRUE(failsWith(ctx, builtinReallog, {As("single", D(1))}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, builtinRealsqrt, {S(4, "int8")}, kWrongType47));
}

TEST_F(ElementwiseMathTest, Roundn) {
    // roundn(x, n) rounds x to a multiple of 10^n, so 1234.567 with n = 2 gives 1200 and with n =
    // 0 gives 1235, and the tie 1250 goes up to 1300. With n = 311, 10^311 overflows in double and
    // the expected result is 0. With n = -311, x comes back unchanged. A row of n is applied per
    // element, so 1234 becomes 1230 and 1200.
    const Case cases[] = {
        {"roundn(1234.567, 2)", builtinRoundn, {D(1234.567), D(2)}, D(1200)},
        {"roundn(-1234.567, 2)", builtinRoundn, {D(-1234.567), D(2)}, D(-1200)},
        {"roundn(1234.567, 0)", builtinRoundn, {D(1234.567), D(0)}, D(1235)},
        {"roundn(1250, 2) ties up", builtinRoundn, {D(1250), D(2)}, D(1300)},
        {"roundn(x, 311)", builtinRoundn, {Row({5, 6}), D(311)}, Row({0, 0})},
        {"roundn(complex, 311) drops the imaginary part", builtinRoundn, {Z(5, 6), D(311)}, D(0)},
        {"roundn(x, -311)", builtinRoundn, {D(1.23456), D(-311)}, D(1.23456)},
        {"roundn with n per element", builtinRoundn, {Row({1234, 1234}), Row({1, 2})}, Row({1230, 1200})},
        {"roundn of a scalar by an array", builtinRoundn, {D(1234), Row({1, 3})}, Row({1230, 1000})},
        {"roundn of both parts", builtinRoundn, {Z(1234, -5678), D(2)}, Z(1200, -5700)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsNear(ctx, c.f, c.args, c.want)) << c.what;
    // n must hold integers; a fraction or a complex value gets kNonIntArg.
    EXPECT_TRUE(failsWith(ctx, builtinRoundn, {D(1), D(1.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, builtinRoundn, {D(1), Z(1, 1)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, builtinRoundn, {Row({1, 2}), Row({1, 2, 3})}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, builtinRoundn, {S(1, "int8"), D(1)}, kWrongType47));
}

TEST_F(ElementwiseMathTest, Atan2) {
    // atan2(y, x) picks the quadrant from both signs: (1, 1) gives pi/4, (1, -1) gives 3pi/4, (0,
    // -1) gives pi and (-1, 0) gives -pi/2.
    EXPECT_TRUE(runsNear(ctx, builtinAtan2, {Row({1, 1, 0, -1}), Row({1, -1, -1, 0})},
                         Row({kPi / 4, 3 * kPi / 4, kPi, -kPi / 2})));
    // A scalar x is paired with every element of y.
    EXPECT_TRUE(runsNear(ctx, builtinAtan2, {Row({1, -1}), D(0)}, Row({kPi / 2, -kPi / 2})));
    EXPECT_TRUE(runsNear(ctx, builtinAtan2, {Z(1, 5), Z(1, 7)}, D(kPi / 4)));  // real parts only
    EXPECT_TRUE(failsWith(ctx, builtinAtan2, {Row({1, 2}), Row({1, 2, 3})}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, builtinAtan2, {S(1, "int8"), D(1)}, kWrongType47));
}

TEST_F(ElementwiseMathTest, OnlyDoubleArraysAreAccepted) {
    // Single, integer, char and logical inputs are all refused with kWrongType47.
    for (Builtin f : {builtinSin, builtinSqrt, builtinAbs, builtinRound, builtinSinh, builtinAsin, builtinSign}) {
        EXPECT_TRUE(failsWith(ctx, f, {As("single", D(1))}, kWrongType47));
        EXPECT_TRUE(failsWith(ctx, f, {S(4, "int8")}, kWrongType47));
        EXPECT_TRUE(failsWith(ctx, f, {Str("a")}, kWrongType47));
        EXPECT_TRUE(failsWith(ctx, f, {Lg({1})}, kWrongType47));
    }
    // An empty list is refused with the same code.
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(builtinExp(ctx, 1, 1), kWrongType47);
}

TEST_F(ElementwiseMathTest, UnknownSelectorIsRefused) {
    // Gives the dispatchers one argument, so the unknown selector is what makes them fail.
    push(D(1));
    EXPECT_EQ(elementwiseRounding(ctx, 1, 1, 'x'), kIllegal);
    EXPECT_EQ(elementwiseExponential(ctx, 1, 1, 'x'), kIllegal);
    EXPECT_EQ(elementwiseTrigonometric(ctx, 1, 1, 'x', false), kIllegal);
    EXPECT_EQ(elementwiseHyperbolic(ctx, 1, 1, 'x', false), kIllegal);
}

// Without room for the imaginary block the call fails with the stack's code.
TEST_F(ElementwiseMathTest, NoRoomToTurnComplex) {
    push(Row({4, -4, 9}));
    // Caps the data stack two units above the pushed row of three, which the test expects to be
    // too little for the imaginary parts sqrt needs after -4.
    ctx->dataCapacity = ctx->dataTop + 2;
    EXPECT_EQ(builtinSqrt(ctx, 1, 1), kDataOverflow);
}

}  // namespace
}  // namespace kvx::testing
