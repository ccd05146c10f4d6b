/*
 * Checks the engine's matrix operators mtimes, mrdivide, mldivide, inv, det and mpower by pushing
 * V operands on a fresh OperatorTest context, running the operator and comparing what is left.
 * runsTo needs an exact match of class, dims and elements, failsWith a given status, and
 * givesClose or closeTo are used where rounding is expected. runBuiltin is called directly when a
 * result must be inspected element by element. Matrices are written row by row, so M(2, 2, {1, 2,
 * 3, 4}) is [1 2; 3 4]. One test registers a function named pinv in a table first, since
 * non-square division goes through it.
 */
#include "lib/linalg/matrix_ops.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/services/tables.h"
#include "linalg/stack_values.h"

namespace kvx::testing {
namespace {

using core::det;
using core::inv;
using core::mldivide;
using core::mpower;
using core::mrdivide;
using core::mtimes;

// Adds nothing to OperatorTest; gtest builds a new fixture for each TEST_F, so each test gets its
// own context block and values left by one test never reach the next.
class MatrixOps : public OperatorTest {};

TEST_F(MatrixOps, ProductsTable) {
    // Each row holds a, b and the wanted a*b; the first row is [1 2; 3 4] * [5; 6] = [1*5+2*6;
    // 3*5+4*6] = [17; 39].
    struct Case {
        V a, b, want;
    } cases[] = {
        {M(2, 2, {1, 2, 3, 4}), Col({5, 6}), Col({17, 39})},
        {Row({1, 2, 3}), Col({4, 5, 6}), D(32)},
        {Col({1, 2}), Row({3, 4}), M(2, 2, {3, 4, 6, 8})},
        {M(2, 3, {1, 2, 3, 4, 5, 6}), M(3, 2, {7, 8, 9, 10, 11, 12}), M(2, 2, {58, 64, 139, 154})},
        {Empty(), Empty(), Empty()},
        {Empty(), D(5), Empty()},
        {D(3), D(4), D(12)},
        {D(2), M(2, 2, {1, 2, 3, 4}), M(2, 2, {2, 4, 6, 8})},
        // (1+2i)(3-1i) = 5 + 5i; complex results stay complex
        {Z(1, 2), Z(3, -1), Z(5, 5)},
        {D(2), Z(3, 0), Z(6, 0)},
        // [1 1i] * [1; 1i] = 1 - 1 = 0 (complex)
        {Cx(Row({1, 0}), {0, 1}), Cx(Col({1, 0}), {0, 1}), Z(0, 0)},
        // real times complex: [1 2] * [1i; 2] = 4 + 1i
        {Row({1, 2}), Cx(Col({0, 2}), {1, 0}), Z(4, 1)},
    };
    // The trailing 0 is passed for every case, complex ones included, and the streamed operands
    // label whichever case fails.
    for (auto& c : cases) EXPECT_TRUE(givesClose(ctx, mtimes, {c.a, c.b}, c.want, 0)) << c.a << " * " << c.b;
}

TEST_F(MatrixOps, ProductMatchesReferenceOnLargerMatrices) {
    // Odd, non-square sizes 37-by-53 and 53-by-29, filled with sin and cos, give distinct nonzero
    // entries in every position.
    std::vector<double> a(37 * 53), b(53 * 29);
    for (size_t i = 0; i < a.size(); ++i) a[i] = std::sin(double(i));
    for (size_t i = 0; i < b.size(); ++i) b[i] = std::cos(double(i) * 0.7);
    V va = M(37, 53, a), vb = M(53, 29, b);
    // The real product is compared with the product helper's result, with 0 passed as the bound.
    EXPECT_TRUE(givesClose(ctx, mtimes, {va, vb}, product(va, vb), 0));
    // Here b.size() is 1537 and a.size() is 1961, so the condition is false and a itself becomes
    // the imaginary part of ca.
    V ca = Cx(va, b.size() >= a.size() ? std::vector<double>(b.begin(), b.begin() + a.size()) : a);
    // cb takes the first 1537 entries of a as imaginary parts, which fits since a has 1961; the
    // complex check then allows 1e-14.
    V cb = Cx(vb, std::vector<double>(a.begin(), a.begin() + b.size()));
    EXPECT_TRUE(givesClose(ctx, mtimes, {ca, cb}, product(ca, cb), 1e-14));
}

TEST_F(MatrixOps, ProductClassRulesAndErrors) {
    // A 1-by-2 times a 1-by-2 has inner sizes 2 and 1, so double operands fail with kIncompSize.
    EXPECT_TRUE(failsWith(ctx, mtimes, {Row({1, 2}), Row({3, 4})}, kIncompSize));
    // With single operands the same mismatch reports kBadSize instead, while conforming single
    // vectors are refused as kWrongType47; a single row times a single scalar runs.
    EXPECT_TRUE(failsWith(ctx, mtimes, {Row({1, 2}, "single"), Row({3, 4}, "single")}, kBadSize));
    EXPECT_TRUE(failsWith(ctx, mtimes, {Row({1, 2}, "single"), Col({3, 4}, "single")}, kWrongType47));
    EXPECT_TRUE(runsTo(ctx, mtimes, {Row({1, 2}, "single"), S(2, "single")}, Row({2, 4}, "single")));
    // 3 * 50 = 150 does not fit int8; 150 - 256 gives the wanted -106.
    EXPECT_TRUE(runsTo(ctx, mtimes, {S(3, "int8"), S(50, "int8")}, S(-106, "int8")));  // wraps like times
    // A char row follows the single pattern: a conforming 1-by-2 times 2-by-2 is refused by type,
    // a nonconforming one by size.
    EXPECT_TRUE(failsWith(ctx, mtimes, {Str("ab"), M(2, 2, {1, 2, 3, 4})}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, mtimes, {Str("ab"), M(1, 2, {1, 2})}, kBadSize));
}

TEST_F(MatrixOps, DivisionTable) {
    EXPECT_TRUE(givesClose(ctx, mrdivide, {Row({2, 4}), D(2)}, Row({1, 2})));
    EXPECT_TRUE(givesClose(ctx, mldivide, {D(6), Row({6, 12})}, Row({1, 2})));
    // [1 2] / [1 2; 3 4] solves x B = [1 2]: x = [1 0]
    EXPECT_TRUE(givesClose(ctx, mrdivide, {Row({1, 2}), M(2, 2, {1, 2, 3, 4})}, Row({1, 0})));
    // [4 -2; 1 1] \ [2; 3] = [1.333..; 1.666..]
    EXPECT_TRUE(givesClose(ctx, mldivide, {M(2, 2, {4, -2, 1, 1}), Col({2, 3})}, Col({4.0 / 3, 5.0 / 3})));
    // scalar quotients, complex
    EXPECT_TRUE(givesClose(ctx, mrdivide, {Z(1, 1), Z(0, 1)}, Z(1, -1)));
    // 2 / 2i = 1 / i = -i, so Z(0, -1); the mldivide line below is the same quotient with its
    // operands in the other order.
    EXPECT_TRUE(givesClose(ctx, mrdivide, {D(2), Z(0, 2)}, Z(0, -1)));
    EXPECT_TRUE(givesClose(ctx, mldivide, {Z(0, 2), D(2)}, Z(0, -1)));
    // complex dividend over a real divisor divides both parts
    EXPECT_TRUE(givesClose(ctx, mrdivide, {Cx(Row({0, 0}), {1, 2}), M(2, 2, {1, 0, 0, 2})}, Cx(Row({0, 0}), {1, 1})));
    // complex divisor with a real dividend
    V A = Cx(M(2, 2, {1, 2, 0, 1}), {1, 0, 0, -1});
    V X = Cx(Col({1, 2}), {0, 1});
    V B = product(A, X);
    EXPECT_TRUE(givesClose(ctx, mldivide, {A, B}, X));
    V Y = Row({3, -1});
    // A real row over the complex A must run and give a complex 1-by-2; with zeros wanted and
    // 1e300 as bound the element values are left to the round trip below.
    EXPECT_TRUE(givesClose(ctx, mrdivide, {Y, A}, Cx(Row({0, 0}), {0, 0}), 1e300));  // runs
    std::vector<V> out;
    // (complexOf(Y) * A) / A must return complexOf(Y), checked with closeTo because the solve
    // rounds.
    ASSERT_EQ(runBuiltin(ctx, mrdivide, {product(complexOf(Y), A), A}, 1, &out), kOk);
    EXPECT_TRUE(closeTo(out[0], complexOf(Y)));
    // A real matrix with a complex right side.
    EXPECT_TRUE(givesClose(ctx, mldivide, {M(2, 2, {2, 1, 1, 3}), Cx(Col({3, 4}), {1, 2})}, Cx(Col({1, 1}), {0.2, 0.6})));
}

TEST_F(MatrixOps, DivisionEdgesAndErrors) {
    EXPECT_TRUE(failsWith(ctx, mrdivide, {Row({1, 2, 3}), M(2, 2, {1, 0, 0, 1})}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, mldivide, {M(2, 2, {1, 0, 0, 1}), Col({1, 2, 3})}, kIncompSize));
    // A non-square divisor without any "pinv" entry.
    EXPECT_TRUE(failsWith(ctx, mrdivide, {Row({1, 2, 3}), M(2, 3, {1, 2, 3, 4, 5, 6})}, kNonSquareSize));
    // The non-square divisors are 2-by-3; with no pinv function registered in this context, both
    // directions stop with kNonSquareSize.
    EXPECT_TRUE(failsWith(ctx, mldivide, {M(2, 3, {1, 2, 3, 4, 5, 6}), Col({1, 2})}, kNonSquareSize));
    EXPECT_TRUE(runsTo(ctx, mrdivide, {Empty(), M(2, 2, {1, 0, 0, 1})}, Empty()));
    EXPECT_TRUE(runsTo(ctx, mldivide, {M(2, 2, {1, 0, 0, 1}), Empty()}, Empty()));
    // Singular systems are not reported.
    std::vector<V> out;
    // [1 2; 2 4] has rank 1, its second row twice the first, yet the status is kOk; the check only
    // asks that at least one of the two solution entries is not finite.
    ASSERT_EQ(runBuiltin(ctx, mldivide, {M(2, 2, {1, 2, 2, 4}), Col({1, 1})}, 1, &out), kOk);
    EXPECT_FALSE(std::isfinite(out[0].re[0]) && std::isfinite(out[0].re[1]));
    // Single and int16 division mirror the product rules: a single matrix divisor is refused by
    // type, a single scalar over a single row by size, and int16 division by a scalar keeps its
    // class.
    EXPECT_TRUE(failsWith(ctx, mrdivide, {Row({1, 2}, "single"), M(2, 2, {1, 0, 0, 1}, "single")}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, mrdivide, {S(1, "single"), Row({1, 2}, "single")}, kBadSize));
    EXPECT_TRUE(runsTo(ctx, mrdivide, {Row({2, 4}, "int16"), S(2, "int16")}, Row({1, 2}, "int16")));
}

// A stand-in "pinv" registered in a table: replaces the top matrix by its
// pseudo-inverse for a 1-by-2 or 2-by-1 vector (v' / (v v')).
int32_t fakePinv(EngineContext* c, int32_t, int32_t, intptr_t) {
    int32_t r, k;
    double *re, *im;
    // A value getMatrix cannot read gives kWrongType.
    if (getMatrix(c, 0, &r, &k, &re, &im) != kOk) return kWrongType;
    // Only real parts are used; for [1 2] the sum of squares s is 1 + 4 = 5, so the elements
    // become 0.2 and 0.4.
    double s = 0;
    for (int i = 0; i < r * k; ++i) s += re[i] * re[i];
    for (int i = 0; i < r * k; ++i) re[i] /= s;
    descriptorAt(c, 0)->third = r;  // transpose a vector: swap its shape
    return kOk;
}

TEST_F(MatrixOps, NonSquareDivisorGoesThroughRegisteredPinv) {
    // static gives the table static storage duration, so it outlives this test body; the second
    // entry stays zero-filled.
    static FunctionTableEntry entries[2] = {};
    entries[0].function = fakePinv;
    std::snprintf(entries[0].name, sizeof entries[0].name, "pinv");
    // Exactly one input and one output.
    entries[0].minIn = entries[0].maxIn = entries[0].minOut = entries[0].maxOut = 1;
    ASSERT_EQ(registerFunctionTable(ctx, entries), kOk);
    // [6] / [1 2] = 6 * pinv([1 2]) = [6/5 12/5]... as a 1-by-1 / 1-by-2: a must have 1 row
    EXPECT_TRUE(givesClose(ctx, mrdivide, {D(5), Row({1, 2})}, Col({1, 2})));
    EXPECT_TRUE(givesClose(ctx, mldivide, {Col({1, 2}), D(5)}, Row({1, 2})));
}

TEST_F(MatrixOps, InverseAndDeterminant) {
    // inv of a scalar is its reciprocal: 1/4 = 0.25, and 1/(2i) = -0.5i on the next line.
    EXPECT_TRUE(givesClose(ctx, inv, {D(4)}, D(0.25)));
    EXPECT_TRUE(givesClose(ctx, inv, {Z(0, 2)}, Z(0, -0.5)));
    // det([4 7; 2 6]) = 24 - 14 = 10, so the inverse is [6 -7; -2 4] / 10.
    EXPECT_TRUE(givesClose(ctx, inv, {M(2, 2, {4, 7, 2, 6})}, M(2, 2, {0.6, -0.7, -0.2, 0.4})));
    EXPECT_TRUE(runsTo(ctx, inv, {Empty()}, Empty()));
    EXPECT_TRUE(failsWith(ctx, inv, {Row({1, 2, 3})}, kNonSquareSize));
    // Even a single scalar is refused here, whereas mtimes runs a single row times a single
    // scalar.
    EXPECT_TRUE(failsWith(ctx, inv, {S(2, "single")}, kWrongType47));
    // inv of a complex matrix: A * inv(A) = I
    V A = Cx(M(3, 3, {2, 1, 0, 0, 3, 1, 1, 0, 4}), {1, 0, 0, 0, -1, 0, 2, 0, 1});
    std::vector<V> out;
    ASSERT_EQ(runBuiltin(ctx, inv, {A}, 1, &out), kOk);
    EXPECT_TRUE(closeTo(product(A, out[0]), complexOf(eye(3)), 1e-14));
    // inv of a singular matrix: not finite, no error
    ASSERT_EQ(runBuiltin(ctx, inv, {M(2, 2, {1, 2, 2, 4})}, 1, &out), kOk);
    // Summing the four entries makes one non-finite entry enough to fail isfinite.
    EXPECT_FALSE(std::isfinite(out[0].re[0] + out[0].re[1] + out[0].re[2] + out[0].re[3]));
    // nearly singular: large but finite, and A * inv(A) still close to I
    V N = M(2, 2, {1, 1, 1, 1 + 1e-10});
    ASSERT_EQ(runBuiltin(ctx, inv, {N}, 1, &out), kOk);
    EXPECT_GT(std::fabs(out[0].re[0]), 1e9);
    EXPECT_TRUE(closeTo(product(N, out[0]), eye(2), 1e-5));

    // det([1 2; 3 4]) = 1*4 - 2*3 = -2.
    EXPECT_TRUE(givesClose(ctx, det, {M(2, 2, {1, 2, 3, 4})}, D(-2)));
    // A 1-by-1, real or complex, is its own determinant, and an empty matrix has determinant 1.
    EXPECT_TRUE(runsTo(ctx, det, {D(5)}, D(5)));
    EXPECT_TRUE(runsTo(ctx, det, {Z(1, 2)}, Z(1, 2)));
    EXPECT_TRUE(runsTo(ctx, det, {Empty()}, D(1)));
    // runsTo is exact, so the swap matrix must give exactly -1 and the 3-by-3 whose second row is
    // twice the first exactly 0.
    EXPECT_TRUE(runsTo(ctx, det, {M(2, 2, {0, 1, 1, 0})}, D(-1)));
    EXPECT_TRUE(runsTo(ctx, det, {M(3, 3, {1, 2, 3, 2, 4, 6, 1, 1, 1})}, D(0)));
    // (1+i)(4i) - 2*3 = -4 + 4i - 6 = -10 + 4i.
    EXPECT_TRUE(givesClose(ctx, det, {Cx(M(2, 2, {1, 2, 3, 0}), {1, 0, 0, 4})}, Z(-10, 4)));
    EXPECT_TRUE(givesClose(ctx, det, {Cx(M(2, 2, {1, 2, 3, 4}), {0, 0, 0, 0})}, D(-2)));  // real when im is 0
    EXPECT_TRUE(givesClose(ctx, det, {M(2, 2, {1, 1, 1, 1 + 1e-10})}, D(1e-10), 1e-5));
    // A non-square input to det reports kIncompSize, where inv reports kNonSquareSize.
    EXPECT_TRUE(failsWith(ctx, det, {Row({1, 2, 3})}, kIncompSize));
}

TEST_F(MatrixOps, ScalarPowers) {
    EXPECT_TRUE(runsTo(ctx, mpower, {D(2), D(2)}, D(4)));
    // Integer exponents of a negative base stay real: (-2)^3 = -8 and (-2)^-2 = 1/4.
    EXPECT_TRUE(runsTo(ctx, mpower, {D(-2), D(3)}, D(-8)));
    EXPECT_TRUE(runsTo(ctx, mpower, {D(-2), D(-2)}, D(0.25)));
    EXPECT_TRUE(givesClose(ctx, mpower, {D(2), D(0.5)}, D(std::sqrt(2.0))));
    // A negative base with a fractional exponent turns complex: (-8)^(1/3) is 2(cos(pi/3) + i
    // sin(pi/3)) = 1 + i*sqrt(3), and (-1)^0.5 = i.
    EXPECT_TRUE(givesClose(ctx, mpower, {D(-8), D(1.0 / 3)}, Z(1, std::sqrt(3.0)), 1e-14));
    EXPECT_TRUE(givesClose(ctx, mpower, {D(-1), D(0.5)}, Z(0, 1), 1e-15));
    // A complex square is exact; a zero imaginary part leaves a real result.
    EXPECT_TRUE(runsTo(ctx, mpower, {Z(0, 1), D(2)}, D(-1)));
    // The wanted value uses the same products, re*re - im*im and 2*re*im, and runsTo needs it bit
    // for bit.
    EXPECT_TRUE(runsTo(ctx, mpower, {Z(-0.53, 0.68), D(2)}, Z(-0.53 * -0.53 - 0.68 * 0.68, 2 * -0.53 * 0.68)));
    EXPECT_TRUE(runsTo(ctx, mpower, {S(3, "single"), S(2, "single")}, S(9, "single")));
    // A non-scalar int8 base fails with kBadSize.
    EXPECT_TRUE(failsWith(ctx, mpower, {Row({1, 2}, "int8"), S(2, "int8")}, kBadSize));
}

TEST_F(MatrixOps, MatrixPowers) {
    // [1 1; 0 1]^n has n in its corner, so the cube is exactly [1 3; 0 1].
    EXPECT_TRUE(runsTo(ctx, mpower, {M(2, 2, {1, 1, 0, 1}), D(3)}, M(2, 2, {1, 3, 0, 1})));
    EXPECT_TRUE(givesClose(ctx, mpower, {M(2, 2, {2, 0, 0, 2}), D(-1)}, M(2, 2, {0.5, 0, 0, 0.5})));
    // Power 0 gives the real identity, also for a complex base; power 1 returns the matrix
    // unchanged.
    EXPECT_TRUE(runsTo(ctx, mpower, {M(2, 2, {5, 6, 7, 8}), D(0)}, eye(2)));
    EXPECT_TRUE(runsTo(ctx, mpower, {Cx(M(2, 2, {5, 6, 7, 8}), {1, 1, 1, 1}), D(0)}, eye(2)));
    EXPECT_TRUE(runsTo(ctx, mpower, {M(2, 2, {5, 6, 7, 8}), D(1)}, M(2, 2, {5, 6, 7, 8})));
    // Fibonacci: [1 1; 1 0]^10 = [89 55; 55 34]
    EXPECT_TRUE(runsTo(ctx, mpower, {M(2, 2, {1, 1, 1, 0}), D(10)}, M(2, 2, {89, 55, 55, 34})));
    // inv([1 1; 1 0]) = [0 1; 1 -1], whose square is [1 -1; -1 2].
    EXPECT_TRUE(givesClose(ctx, mpower, {M(2, 2, {1, 1, 1, 0}), D(-2)}, M(2, 2, {1, -1, -1, 2})));
    // complex integer power: (i I)^3 = -i I
    EXPECT_TRUE(givesClose(ctx, mpower, {Cx(M(2, 2, {0, 0, 0, 0}), {1, 0, 0, 1}), D(3)},
                           Cx(M(2, 2, {0, 0, 0, 0}), {-1, 0, 0, -1})));
    // A row base fails with kNonSquareSize, a matrix exponent over a matrix base with kIncompSize,
    // and an empty base to any power gives [].
    EXPECT_TRUE(failsWith(ctx, mpower, {Row({1, 2}), D(2)}, kNonSquareSize));
    EXPECT_TRUE(failsWith(ctx, mpower, {M(2, 2, {1, 0, 0, 1}), M(2, 2, {1, 0, 0, 1})}, kIncompSize));
    EXPECT_TRUE(runsTo(ctx, mpower, {Empty(), D(3)}, Empty()));
}

TEST_F(MatrixOps, FractionalAndScalarBaseMatrixPowers) {
    // A diagonal base takes the root of each diagonal entry: diag(4, 9)^0.5 = diag(2, 3).
    EXPECT_TRUE(givesClose(ctx, mpower, {M(2, 2, {4, 0, 0, 9}), D(0.5)}, M(2, 2, {2, 0, 0, 3})));
    // For the triangular square root [a x; 0 b], squaring gives a*x + x*b in the corner, which
    // must equal 1, so x = 1/(sqrt(2) + sqrt(3)).
    EXPECT_TRUE(givesClose(ctx, mpower, {M(2, 2, {2, 1, 0, 3}), D(0.5)},
                           M(2, 2, {std::sqrt(2.0), 1 / (std::sqrt(2.0) + std::sqrt(3.0)), 0, std::sqrt(3.0)})));
    // Repeated eigenvalue: [1 1; 0 1]^0.5 = [1 0.5; 0 1]
    EXPECT_TRUE(givesClose(ctx, mpower, {M(2, 2, {1, 1, 0, 1}), D(0.5)}, M(2, 2, {1, 0.5, 0, 1})));
    // 1024 takes the Schur path: diag(2, 1)^1024
    EXPECT_TRUE(givesClose(ctx, mpower, {M(2, 2, {1.0, 0, 0, 2.0}), D(1024)}, M(2, 2, {1, 0, 0, std::ldexp(1.0, 1024 - 1) * 2})));
    // A rotation to a fractional power stays real.
    double c = std::cos(0.5), s = std::sin(0.5);
    // The base, stored row by row as [cos1 sin1; -sin1 cos1], rotates by 1 radian; its square root
    // is the rotation by 0.5, with real c and s, within 1e-13.
    EXPECT_TRUE(givesClose(ctx, mpower, {M(2, 2, {std::cos(1.0), std::sin(1.0), -std::sin(1.0), std::cos(1.0)}), D(0.5)},
                           M(2, 2, {c, s, -s, c}), 1e-13));
    // A scalar to a matrix power: 2^I = 2I, and for N = [0 1; 0 0], whose square is zero, 2^N = I
    // + log(2)*N.
    EXPECT_TRUE(givesClose(ctx, mpower, {D(2), M(2, 2, {1, 0, 0, 1})}, M(2, 2, {2, 0, 0, 2}), 1e-14));
    EXPECT_TRUE(givesClose(ctx, mpower, {D(2), M(2, 2, {0, 1, 0, 0})}, M(2, 2, {1, std::log(2.0), 0, 1}), 1e-14));
    std::vector<V> out;
    ASSERT_EQ(runBuiltin(ctx, mpower, {D(-1), M(2, 2, {1, 0, 0, 1})}, 1, &out), kOk);
    ASSERT_TRUE(out[0].isComplex);
    EXPECT_NEAR(out[0].re[0], -1.0, 1e-14);
    // A scalar base needs a square exponent; an empty exponent gives [].
    EXPECT_TRUE(failsWith(ctx, mpower, {D(2), Row({1, 2})}, kNonSquareSize));
    EXPECT_TRUE(runsTo(ctx, mpower, {D(2), Empty()}, Empty()));
}

}  // namespace
}  // namespace kvx::testing
