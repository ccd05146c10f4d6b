#include "lib/numerics/densities.h"

#include <cfloat>
#include <cmath>

#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/saddle_point.h"

namespace kvx {

namespace {

using namespace numconst;

// Above this sum of exponent magnitudes a plain formula may have lost more
// than about 1e-13 (or gone through a piece that over- or underflowed).
constexpr double kModestExponents = 256;
constexpr double kOneOverSqrtTwoPi = 0.39894228040143267794;

}  // namespace

bool isNormalDouble(double v) { return std::isfinite(v) && std::fabs(v) >= DBL_MIN; }

bool plainIsSound(double value, double exponentScale) {
    return isNormalDouble(value) && exponentScale <= kModestExponents;
}

double binomialTermOfCounts(double s, double t, double p, double q) {
    const double n = s + t;
    return s <= t ? binomialTerm(s, n, p, q) : binomialTerm(t, n, q, p);
}

double standardGammaDensity(double y, double a) {
    if (a >= 1) return poissonTerm(a - 1, y);
    return poissonTerm(a, y) * a / y;
}

double betaDensity(double x, double y, double a, double b) {
    if (a >= 1 && b >= 1) return binomialTermOfCounts(a - 1, b - 1, x, y) * (a + b - 1);
    if (b >= 1) return binomialTermOfCounts(a, b - 1, x, y) * a / x;
    if (a >= 1) return binomialTermOfCounts(a - 1, b, x, y) * b / y;
    return binomialTermOfCounts(a, b, x, y) * (a / (a + b)) * b / x / y;
}

double studentDensity(double x, double k) {
    // Gamma((k+1)/2) / (Gamma(k/2) sqrt(k pi)) = e^t / sqrt(2 pi), and
    // (1 + x^2/k)^-((k+1)/2) = e^-u / sqrt(1 + x^2/k).
    const double t = -deviance(k / 2, (k + 1) / 2) + stirlingError((k + 1) / 2) - stirlingError(k / 2);
    const double x2n = x * x / k;
    if (x2n > 1 / kEpsilon) {
        // 1 + x^2/k is x^2/k to the last digit; x^2 itself may overflow.
        const double ax = std::fabs(x);
        const double u = k * (std::log(ax) - std::log(k) / 2);
        return std::exp(t - u) * kOneOverSqrtTwoPi * (std::sqrt(k) / ax);
    }
    double halfLog = 0;  // ln(1 + x^2/k) / 2
    double u = 0;
    if (x2n > 0.2) {
        halfLog = std::log(1 + x2n) / 2;
        u = k * halfLog;
    } else {
        halfLog = std::log1p(x2n) / 2;
        u = -deviance(k / 2, (k + x * x) / 2) + x * x / 2;
    }
    return std::exp(t - u) * kOneOverSqrtTwoPi * std::exp(-halfLog);
}

double fisherDensity(double x, double d1, double d2) {
    // With p = d1 x / (d1 x + d2) and q = d2 / (d1 x + d2), each with its own
    // digits, the density is a binomial term of p and q.
    const double s = d1 * x + d2;
    const double q = d2 / s;
    const double p = d1 * x / s;
    if (d1 >= 2) return d1 * q / 2 * binomialTermOfCounts((d1 - 2) / 2, d2 / 2, p, q);
    return d1 * d1 * q / (2 * p * (d1 + d2)) * binomialTermOfCounts(d1 / 2, d2 / 2, p, q);
}

}  // namespace kvx
