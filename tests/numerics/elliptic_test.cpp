#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/numerics/elliptic.h"

namespace kvx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// Composite Gauss-Legendre quadrature (5 points per panel) of g over [0, b].
template <typename G>
double integrate(G g, double b) {
    const double nodes[5] = {0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640, 0.9061798459386640};
    const double weights[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                               0.2369268850561891};
    const int panels = 2000;
    const double h = b / panels;
    double sum = 0;
    for (int p = 0; p < panels; ++p) {
        const double mid = (p + 0.5) * h;
        for (int j = 0; j < 5; ++j) sum += weights[j] * g(mid + nodes[j] * h / 2);
    }
    return sum * h / 2;
}

double quadratureF(double phi, double m) {
    return integrate([m](double t) { return 1 / std::sqrt(1 - m * std::sin(t) * std::sin(t)); }, phi);
}
double quadratureE(double phi, double m) {
    return integrate([m](double t) { return std::sqrt(1 - m * std::sin(t) * std::sin(t)); }, phi);
}

TEST(Elliptic, IncompleteIntegralsAgainstQuadrature) {
    // Negative m goes through the imaginary-modulus transformation, m in
    // [0, 1) straight through the Landen iteration; amplitudes beyond pi/2
    // and negative ones included. (At an odd multiple of pi/2 itself F moves
    // the amplitude by a relative 2.2e-13 first; see the next test.)
    const double ms[] = {-20, -3, -1, -0.25, 0, 0.3, 0.9, 0.99};
    const double phis[] = {-2.5, -0.4, 0.5, 1.2, 2.0, 4.0, 7.5};
    for (double m : ms) {
        for (double phi : phis) {
            double f = 0;
            double e = 0;
            ASSERT_TRUE(ellipticF(phi, m, &f));
            ASSERT_TRUE(ellipticE(phi, m, &e));
            const double sign = phi < 0 ? -1 : 1;
            const double refF = sign * quadratureF(std::fabs(phi), m);
            const double refE = sign * quadratureE(std::fabs(phi), m);
            EXPECT_NEAR(f, refF, 1e-13 * std::fmax(1, std::fabs(refF))) << phi << " " << m;
            EXPECT_NEAR(e, refE, 1e-13 * std::fmax(1, std::fabs(refE))) << phi << " " << m;
        }
    }
}

TEST(Elliptic, AmplitudeOnAnOddMultipleOfHalfPi) {
    for (double m : {-3.0, 0.3, 0.9}) {
        for (double phi : {kPi / 2, -kPi / 2, 3 * kPi / 2}) {
            double f = 0;
            ASSERT_TRUE(ellipticF(phi, m, &f));
            const double ref = (phi < 0 ? -1 : 1) * quadratureF(std::fabs(phi), m);
            EXPECT_NEAR(f, ref, 2e-12 * std::fabs(ref)) << phi << " " << m;
        }
    }
}

TEST(Elliptic, ParameterAboveOne) {
    double f = 0;
    double e = 0;
    ASSERT_TRUE(ellipticF(0.5, 2, &f));
    ASSERT_TRUE(ellipticE(0.5, 2, &e));
    EXPECT_NEAR(f, quadratureF(0.5, 2), 1e-13);
    EXPECT_NEAR(e, quadratureE(0.5, 2), 1e-13);
    // Amplitudes beyond asin(1/sqrt(m)) leave the real domain.
    ASSERT_TRUE(ellipticF(1.2, 2, &f));
    EXPECT_TRUE(std::isnan(f));
}

TEST(Elliptic, ParameterOne) {
    double v = 0;
    ASSERT_TRUE(ellipticF(kPi / 2, 1, &v));
    EXPECT_EQ(v, kInf);
    ASSERT_TRUE(ellipticE(0.7, 1, &v));
    EXPECT_DOUBLE_EQ(v, std::sin(0.7));
    // E(phi|1) gains 2 over each half period, also for negative amplitudes.
    const double cases[][2] = {{kPi, 2}, {2 * kPi, 4}, {-kPi, -2}, {3 * kPi, 6}, {kPi + 0.3, 2 + std::sin(0.3)}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ellipticE(c[0], 1, &v));
        EXPECT_NEAR(v, c[1], 1e-14) << c[0];
    }
}

TEST(Elliptic, CompleteIntegrals) {
    double k = 0;
    double e = 0;
    ASSERT_TRUE(completeEllipticKE(0.5, 2.220446049250313e-16, &k, &e));
    EXPECT_NEAR(k, 1.85407467730137192, 1e-14);
    EXPECT_NEAR(e, 1.35064388104767550, 1e-14);
    for (double m = 0; m < 1; m += 0.07) {
        ASSERT_TRUE(completeEllipticKE(m, 2.220446049250313e-16, &k, &e));
        EXPECT_NEAR(k, quadratureF(kPi / 2, m), 1e-13) << m;
        EXPECT_NEAR(e, quadratureE(kPi / 2, m), 1e-13) << m;
    }
    EXPECT_FALSE(completeEllipticKE(1.5, 1e-16, &k, &e));
    EXPECT_FALSE(completeEllipticKE(-0.1, 1e-16, &k, &e));
    // A zero or negative tolerance ends the iteration once its terms stop
    // falling, without summing round-off into E.
    for (double tol : {0.0, -1.0}) {
        ASSERT_TRUE(completeEllipticKE(0.5, tol, &k, &e));
        EXPECT_NEAR(k, 1.85407467730137192, 1e-14);
        EXPECT_NEAR(e, 1.35064388104767550, 1e-14);
    }
}

TEST(Elliptic, JacobiAmplitudeInvertsF) {
    double scratch[4 * 64];
    for (double m : {0.0, 0.2, 0.75, 0.99}) {
        for (double u = -3; u <= 3; u += 0.41) {
            double am = 0, sn = 0, cn = 0, dn = 0;
            ASSERT_TRUE(jacobiElliptic(u, m, 2.220446049250313e-16, scratch, 64, &am, &sn, &cn, &dn));
            double f = 0;
            ASSERT_TRUE(ellipticF(am, m, &f));
            EXPECT_NEAR(f, u, 1e-13) << u << " " << m;
            EXPECT_NEAR(sn * sn + cn * cn, 1, 1e-15);
            EXPECT_NEAR(dn * dn + m * sn * sn, 1, 1e-15);
        }
    }
    double am = 0;
    EXPECT_FALSE(jacobiElliptic(0.5, 1.2, 1e-16, scratch, 64, &am, nullptr, nullptr, nullptr));
    // A negative tolerance never stops the AGM: the levels run out.
    EXPECT_FALSE(jacobiElliptic(0.5, 0.5, -1, scratch, 64, &am, nullptr, nullptr, nullptr));
}

TEST(Elliptic, DilogarithmAccuracy) {
    // diln(x) = -Li2(1 - x); the reference sums the power series of Li2
    // on [-1/2, 1/2] exactly enough.
    auto li2 = [](double z) {
        double s = 0;
        double p = 1;
        for (int k = 1; k < 200; ++k) {
            p *= z;
            s += p / (static_cast<double>(k) * k);
        }
        return s;
    };
    double worst = 0;
    for (double x = 0.5; x <= 1.5; x += 0.001) worst = std::fmax(worst, std::fabs(dilogarithm(x) + li2(1 - x)));
    EXPECT_LT(worst, 7e-8);  // measured 6.5e-8 near x = 0.67
    EXPECT_NEAR(dilogarithm(0.5), -0.58224052646501245, 1e-8);
    EXPECT_NEAR(dilogarithm(2), kPi * kPi / 12, 1e-8);
    EXPECT_EQ(dilogarithm(1), 0);
    EXPECT_TRUE(std::isnan(dilogarithm(0)));
    EXPECT_TRUE(std::isnan(dilogarithm(-1)));
    EXPECT_EQ(dilogarithm(kInf), kInf);
}

}  // namespace
}  // namespace kvx
