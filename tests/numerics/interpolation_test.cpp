// The interval search, the one-dimensional rules at jumps and ends, the
// Hermite cubics on data they must reproduce or keep monotone, grid
// interpolation of multilinear functions, phase unwrapping and the integer
// type names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/numerics/integer_helpers.h"
#include "lib/numerics/interpolation.h"
#include "lib/numerics/numeric_constants.h"

namespace kvx {
namespace {

struct IntervalCase {
    std::vector<double> c;  // empty: implicit coordinates 1..n
    int32_t n;
    double x;
    int32_t want;
};

TEST(Interpolation, FindIntervalCoversBothDirectionsAndTheEnds) {
    const double nan = numconst::kNaN;
    const IntervalCase cases[] = {
        {{1, 2, 3}, 3, 2.5, 1},       {{1, 2, 3}, 3, 1, 0},          {{1, 2, 3}, 3, 3, 1},
        {{1, 2, 3}, 3, 2, 1},         {{1, 2, 3}, 3, 0.5, -1},       {{1, 2, 3}, 3, 3.5, -1},
        {{1, 2, 3}, 3, nan, -1},      {{3, 2, 1}, 3, 2.5, 0},        {{3, 2, 1}, 3, 1, 1},
        {{3, 2, 1}, 3, 3, 0},         {{3, 2, 1}, 3, 0.5, -1},       {{1, 2, 2, 3}, 4, 2, 2},
        {{1, 3, 3}, 3, 3, 1},         {{5}, 1, 5, -1},               {{}, 3, 2.5, 1},
        {{}, 3, 3, 1},                {{}, 3, 1, 0},                 {{}, 3, 3.5, -1},
        {{}, 3, 0.99, -1},            {{}, 1, 1, -1},                {{}, 3, nan, -1},
        {{0, 1, 2, 3, 4, 5, 6, 7}, 8, 6.5, 6},
    };
    for (const IntervalCase& c : cases)
        EXPECT_EQ(findInterval(c.n, c.x, c.c.empty() ? nullptr : c.c.data()), c.want)
            << "n " << c.n << " x " << c.x;
}

double series(InterpMethod method, const std::vector<double>& x, const std::vector<double>& y, double q,
              int32_t n = -1) {
    const int32_t count = n < 0 ? int32_t(y.size()) : n;
    const int32_t j = findInterval(count, q, x.empty() ? nullptr : x.data());
    if (j < 0) return numconst::kNaN;
    return interpolateSeries(method, InterpSeries{count, x.empty() ? nullptr : x.data(), y.data(), 1}, j, q);
}

TEST(Interpolation, PointRulesPickTheDataPointOnACoordinate) {
    using M = InterpMethod;
    const std::vector<double> x = {1, 2, 3}, y = {10, 20, 30};
    struct Case {
        M method;
        double q, want;
    } cases[] = {
        {M::kNearest, 2.5, 20}, {M::kNearest, 2.6, 30}, {M::kNearest, 3, 30},  {M::kPrevious, 2.5, 20},
        {M::kPrevious, 3, 30},  {M::kPrevious, 2, 20},  {M::kNext, 2.5, 30},   {M::kNext, 2, 20},
        {M::kNext, 1, 10},      {M::kNext, 3, 30},      {M::kLinear, 2.5, 25}, {M::kLinear, 3, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(series(c.method, x, y, c.q), c.want) << int(c.method) << " at " << c.q;
        EXPECT_EQ(series(c.method, {}, y, c.q), c.want) << int(c.method) << " implicit at " << c.q;
    }
}

// Repeated coordinates: the later point wins on a zero-length interval and
// a zero spacing next to an interval leaves its cubic with one-sided slopes.
TEST(Interpolation, RepeatedCoordinatesNeverDivideByZero) {
    const std::vector<double> x = {1, 2, 2, 3}, y = {0, 1, 5, 6};
    for (InterpMethod m : {InterpMethod::kLinear, InterpMethod::kCubic, InterpMethod::kShapePreserving,
                           InterpMethod::kNearest, InterpMethod::kPrevious, InterpMethod::kNext}) {
        EXPECT_EQ(series(m, x, y, 2), 5) << int(m);
        EXPECT_TRUE(std::isfinite(series(m, x, y, 1.5))) << int(m);
        EXPECT_TRUE(std::isfinite(series(m, x, y, 2.5))) << int(m);
    }
    // The segments on either side of the jump see no neighbour: straight lines.
    EXPECT_DOUBLE_EQ(series(InterpMethod::kCubic, x, y, 1.5), 0.5);
    EXPECT_DOUBLE_EQ(series(InterpMethod::kCubic, x, y, 2.5), 5.5);
    // A zero-length last interval gives the last value.
    EXPECT_EQ(series(InterpMethod::kLinear, {1, 2, 2}, {0, 1, 7}, 2), 7);
}

TEST(Interpolation, CubicsReproduceStraightLinesAndReadOnlyTheData) {
    const std::vector<double> x = {0, 0.5, 2, 3, 4.5};
    std::vector<double> y;
    for (double v : x) y.push_back(3 * v - 1);
    for (InterpMethod m : {InterpMethod::kCubic, InterpMethod::kShapePreserving})
        for (double q = 0; q <= 4.5; q += 0.125) EXPECT_NEAR(series(m, x, y, q), 3 * q - 1, 1e-13) << q;
    // A trap after the data: the last interval must not reach it.
    const std::vector<double> trapped = {1, 4, 9, 16, numconst::kNaN};
    for (InterpMethod m : {InterpMethod::kCubic, InterpMethod::kShapePreserving}) {
        EXPECT_TRUE(std::isfinite(series(m, {}, trapped, 3.5, 4)));
        EXPECT_TRUE(std::isfinite(series(m, {1, 2, 3, 4, 5}, trapped, 3.5, 4)));
    }
    // The one-sided end rule on [3, 4] of 1 4 9 16: slopes 6 and 7.5.
    EXPECT_DOUBLE_EQ(series(InterpMethod::kCubic, {}, {1, 4, 9, 16}, 3.5), 12.3125);
    // Two points: the secant on both ends, a straight line.
    EXPECT_DOUBLE_EQ(series(InterpMethod::kCubic, {}, {2, 4}, 1.25), 2.5);
}

// Plateaus and turning points get zero slopes from the shape-preserving
// rule (and 1.5 times the secant at an end beside a turn), so every
// segment of this data stays between its end values; the plain cubic
// leaves the plateaus.
TEST(Interpolation, ShapePreservingCubicKeepsPlateausAndPeaks) {
    const std::vector<double> y = {0, 1, 1, 3, 2, 2, 5, 0};
    for (int32_t j = 0; j + 1 < int32_t(y.size()); ++j) {
        const double lo = std::min(y[j], y[j + 1]), hi = std::max(y[j], y[j + 1]);
        for (int k = 1; k < 16; ++k) {
            const double q = j + 1 + k / 16.0;
            const double v = series(InterpMethod::kShapePreserving, {}, y, q);
            EXPECT_GE(v, lo) << q;
            EXPECT_LE(v, hi) << q;
            if (lo == hi) {
                EXPECT_EQ(v, lo) << q;
            }
        }
    }
    EXPECT_NE(series(InterpMethod::kCubic, {}, y, 2.5), 1.0);
    // The end beside a turn: 1.5 V at the outer end, 0 at the turn.
    EXPECT_DOUBLE_EQ(series(InterpMethod::kShapePreserving, {}, y, 1.5), 1.5 * 0.5 - 0.5 * 0.125);
}

double trilinear(double a, double b, double c) { return 1 + 2 * a - 3 * b + 0.5 * c + a * b * c - 2 * a * c; }

TEST(Interpolation, GridLinearIsExactForMultilinearFunctions) {
    // Sizes 3, 4, 2 along the grids (the second descending), rows after rows.
    const std::vector<double> g0 = {0, 1, 3}, g1 = {2, 1, 0, -1}, g2 = {0, 2};
    const int32_t dims[3] = {3, 4, 2};
    std::vector<double> table(24);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 2; ++k) table[k * 12 + i * 4 + j] = trilinear(g0[i], g1[j], g2[k]);
    const InterpGrid grids[3] = {{3, g0.data()}, {4, g1.data()}, {2, g2.data()}};
    const InterpTable t{3, 3, dims};
    int32_t subs[3];
    const double queries[][3] = {{0.5, 1.5, 1}, {3, -1, 2}, {0, 2, 0}, {2.9, 0.1, 0.3}, {1, 0, 1}};
    for (const auto& q : queries) {
        double v = 0;
        ASSERT_TRUE(interpolateGrid(InterpMethod::kLinear, t, grids, q, table.data(), nullptr, &v, nullptr, subs));
        EXPECT_NEAR(v, trilinear(q[0], q[1], q[2]), 1e-13);
    }
    const double outside[3] = {0.5, 2.5, 1};
    double v = 0;
    EXPECT_FALSE(interpolateGrid(InterpMethod::kLinear, t, grids, outside, table.data(), nullptr, &v, nullptr, subs));
    // Nearest, previous and next choose per dimension in the grid's direction.
    const double q[3] = {0.4, 0.6, 1.2};
    struct Pick {
        InterpMethod m;
        int i, j, k;
    } picks[] = {{InterpMethod::kNearest, 0, 1, 1},
                 {InterpMethod::kPrevious, 0, 1, 0},
                 {InterpMethod::kNext, 1, 2, 1}};
    for (const Pick& p : picks) {
        ASSERT_TRUE(interpolateGrid(p.m, t, grids, q, table.data(), nullptr, &v, nullptr, subs));
        EXPECT_EQ(v, trilinear(g0[p.i], g1[p.j], g2[p.k])) << int(p.m);
    }
}

TEST(Interpolation, UnwrapRecoversASmoothPhase) {
    std::vector<double> truth, wrapped;
    for (int k = 0; k < 200; ++k) {
        const double phase = 0.3 * k + 2 * std::sin(0.05 * k);  // steps well below pi
        truth.push_back(phase);
        wrapped.push_back(std::remainder(phase, numconst::kTwoPi));
    }
    // Every other element, as a strided line.
    std::vector<double> strided(400, -99.0);
    for (int k = 0; k < 200; ++k) strided[2 * k] = wrapped[k];
    unwrapLine(strided.data(), 200, 2, numconst::kPi);
    // The first value stays; every later one differs from the truth by the
    // same multiple of 2 pi.
    EXPECT_EQ(strided[0], wrapped[0]);
    EXPECT_NEAR(std::remainder(strided[0] - truth[0], numconst::kTwoPi), 0, 1e-12);
    for (int k = 0; k < 200; ++k) {
        EXPECT_NEAR(strided[2 * k] - truth[k], strided[0] - truth[0], 1e-9) << k;
        EXPECT_EQ(strided[2 * k + 1], -99.0);
    }
}

TEST(IntegerHelpers, TypeNamesAreExact) {
    struct Case {
        std::u16string text;
        int32_t status;
        bool isUnsigned;
        int32_t bytes;
    } cases[] = {
        {u"int8", 0, false, 1},  {u"uint8", 0, true, 1},  {u"int16", 0, false, 2}, {u"uint32", 0, true, 4},
        {u"int64", 0, false, 8}, {u"uint64", 0, true, 8}, {u"u64", 109, false, 0}, {u"int", 109, false, 0},
        {u"int128", 109, false, 0}, {u"uint8 ", 109, false, 0}, {u"Int8", 109, false, 0}, {u"uuint8", 109, false, 0},
        {u"int6", 109, false, 0}, {u"", 109, false, 0},
    };
    for (const Case& c : cases) {
        bool u = false;
        int32_t bytes = 0;
        EXPECT_EQ(parseIntegerTypeName(int32_t(c.text.size()), &u, &bytes, c.text.data()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(u, c.isUnsigned);
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

}  // namespace
}  // namespace kvx
