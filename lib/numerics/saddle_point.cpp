/*
 * Computes Poisson and binomial terms in the form exp(-stirlingError - deviance) / sqrt(2 pi x).
 * stirlingError uses lgamma for small n and a truncated asymptotic series above 15. deviance
 * switches to a power series in v = (x - m)/(x + m) when x and m are close. poissonTerm and
 * binomialTerm first handle NaN, zero, infinite and out-of-range arguments, then combine the two.
 * The functions share no state.
 */
#include "lib/numerics/saddle_point.h"

#include <cfloat>
#include <cmath>

#include "lib/numerics/numeric_constants.h"

namespace kvx {

namespace {

using namespace numconst;

constexpr double kLnSqrtTwoPi = 0.91893853320467274178;
constexpr double kLnTwoPi = 1.8378770664093454836;

// Coefficients of the asymptotic series of the Stirling error:
// 1/12, 1/360, 1/1260, 1/1680, 1/1188.
constexpr double kS0 = 0.083333333333333333333;
constexpr double kS1 = 0.00277777777777777777778;
constexpr double kS2 = 0.00079365079365079365079365;
constexpr double kS3 = 0.000595238095238095238095238;
constexpr double kS4 = 0.0008417508417508417508417508;

}  // namespace

double stirlingError(double n) {
    // Up to 15 the direct difference of logarithms is used. For example, n = 1 gives lgamma(2) = 0
    // and log(1) = 0, so the result is 1 - ln sqrt(2 pi), about 0.081.
    if (n <= 15) return std::lgamma(n + 1) - (n + 0.5) * std::log(n) + n - kLnSqrtTwoPi;
    const double nn = n * n;
    // Larger n needs fewer series terms: two past 500, three past 80, four past 35, and all five
    // from 15 to 35, each in Horner form in 1/n^2.
    if (n > 500) return (kS0 - kS1 / nn) / n;
    if (n > 80) return (kS0 - (kS1 - kS2 / nn) / nn) / n;
    if (n > 35) return (kS0 - (kS1 - (kS2 - kS3 / nn) / nn) / nn) / n;
    return (kS0 - (kS1 - (kS2 - (kS3 - kS4 / nn) / nn) / nn) / nn) / n;
}

double deviance(double x, double m) {
    if (!std::isfinite(x) || !std::isfinite(m) || m == 0) return kNaN;
    // At x = 0 the term x ln(x/m) has limit 0, so only m remains.
    if (x == 0) return m;
    // The test holds exactly when |v| < 1/2; for example, x = 2 and m = 1 give v = 1/3.
    if (std::fabs(x - m) < 0.5 * (x + m)) {
        // 2x (v + v^3/3 + v^5/5 + ...) - (x - m) with v = (x - m)/(x + m):
        // the first term, (x - m) v, is summed with the rest. For x/m
        // between 1/3 and 3 the plain form cancels; the series, at |v| < 1/2,
        // needs at most some thirty terms.
        double v = (x - m) / (x + m);
        double s = (x - m) * v;
        // A zero or subnormal leading term returns at once, since later terms are smaller still; x
        // == m returns exactly 0 here.
        if (std::fabs(s) < DBL_MIN) return s;
        // term carries 2x v^(2j+1); squaring v makes each pass multiply term by v^2.
        double term = 2 * x * v;
        v *= v;
        for (int j = 1; j < 1000; ++j) {
            term *= v;
            const double next = s + term / (2 * j + 1);
            // The loop stops once a term no longer changes the sum in double precision; the 1000
            // cap only bounds the loop.
            if (next == s) return next;
            s = next;
        }
        return s;
    }
    const double r = x / m;
    // The ratio is used only when it is a normal finite double; if x/m would underflow or overflow
    // (x = 1e300, m = 1e-10), the two logarithms are taken separately.
    const double logRatio = (r >= DBL_MIN && std::isfinite(r)) ? std::log(r) : std::log(x) - std::log(m);
    return x * logRatio + m - x;
}

double poissonTerm(double x, double lambda) {
    if (std::isnan(x) || std::isnan(lambda)) return kNaN;
    if (x < 0 || lambda < 0) return 0;
    if (lambda == 0) return x == 0 ? 1 : 0;
    if (!std::isfinite(lambda) || !std::isfinite(x)) return 0;
    // When x is negligible beside lambda, lambda^x / Gamma(x + 1) is taken as 1 and only
    // exp(-lambda) remains.
    if (x <= lambda * DBL_MIN) return std::exp(-lambda);
    if (lambda < x * DBL_MIN) return std::exp(-lambda + x * std::log(lambda) - std::lgamma(x + 1));
    return std::exp(-stirlingError(x) - deviance(x, lambda)) / std::sqrt(kTwoPi * x);
}

double binomialTerm(double x, double n, double p, double q) {
    if (std::isnan(x) || std::isnan(n) || std::isnan(p) || std::isnan(q)) return kNaN;
    if (p == 0) return x == 0 ? 1 : 0;
    if (q == 0) return x == n ? 1 : 0;
    if (x < 0 || x > n) return 0;
    if (x == 0) {
        if (n == 0) return 1;
        // When p is small, n ln q loses digits, so it is rewritten as -deviance(n, nq) - np, which
        // equals n ln q because deviance(n, nq) = -n ln q + nq - n and p + q = 1.
        return std::exp(p < 0.1 ? -deviance(n, n * q) - n * p : n * std::log(q));
    }
    if (x == n) return std::exp(q < 0.1 ? -deviance(n, n * p) - n * q : n * std::log(p));
    const double lc = stirlingError(n) - stirlingError(x) - stirlingError(n - x) - deviance(x, n * p) -
                      deviance(n - x, n * q);
    // ln(2 pi x (n - x) / n)
    const double lf = kLnTwoPi + std::log(x) + std::log1p(-x / n);
    return std::exp(lc - 0.5 * lf);
}

}  // namespace kvx
