#include "lib/numerics/distributions.h"

#include <cmath>
#include <cstring>

#include "lib/numerics/beta_inverse.h"
#include "lib/numerics/densities.h"
#include "lib/numerics/gamma_erf_beta.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/incomplete_gamma.h"
#include "lib/numerics/random_variates.h"

namespace kvx {

namespace {

using namespace numconst;

double erf(double x) { return errorFunction(x, kErf); }
double gamma(double x) { return gammaFunction(x, false); }
bool isPositiveWhole(double k) { return k > 0 && k == std::trunc(k); }
bool isShape(double v) { return v > 0 && std::isfinite(v); }

// The magnitude of the exponent inside Gamma(a) (Stirling's series above 12),
// for the exponent scale of a plain density.
double gammaScale(double a) { return std::fabs(a) * (std::fabs(std::log(std::fabs(a))) + 1); }
// The library's logGamma keeps about 1e-13 up to this argument; beyond, its
// error grows towards 1e-10, so the plain F and beta densities, which go
// through it, are kept only for parameters that sum to no more.
constexpr double kLogGammaAccurate = 8;
// Below this, 1 - exp(-w) loses the digits of a small result: -expm1(-w).
constexpr double kLn2 = 0.6931471805599453;
// (0 - expm1, so that w = 0 gives +0.)
double oneMinusExpMinus(double w) { return w >= kLn2 ? 1 - std::exp(-w) : 0 - std::expm1(-w); }
// atan(t)/pi + 1/2, below t = -1 as atan(-1/t)/pi, which keeps the digits of
// the small lower tail.
double cauchyStandardCdf(double t) { return t < -1 ? std::atan(-1 / t) / kPi : std::atan(t) / kPi + 0.5; }

bool done(double* out, double value) {
    *out = value;
    return true;
}

// 1 normal (mu, sigma)
// exp(-z^2/2) / (sigma sqrt(2 pi)) with z = (x - mu) / sigma, where sigma^2 or
// (x - mu)^2 would over- or underflow in the plain quotient.
double scaledNormalDensity(double x, double mu, double sigma) {
    double z = (x - mu) / sigma;
    if (std::isinf(z)) z = x / sigma - mu / sigma;
    return std::exp(-z * z / 2) / sigma / kSqrtTwoPi;
}
bool normalPiecesInRange(double d, double sigma) {
    return isNormalDouble(sigma * sigma) && std::isfinite(d * d) && isNormalDouble(2 * sigma * sigma);
}

bool normPdf(double x, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    const double d = x - mu;
    const double plain = std::exp(-d * d / (2 * sigma * sigma)) / (sigma * kSqrtTwoPi);
    if (!isShape(sigma) || !std::isfinite(x) || !std::isfinite(mu) || normalPiecesInRange(d, sigma))
        return done(out, plain);
    return done(out, scaledNormalDensity(x, mu, sigma));
}
// The lower half from erfc, which keeps the digits of a small tail.
bool normCdf(double x, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    const double z = (x - mu) / (sigma * kSqrt2);
    if (z < 0) return done(out, 0.5 * errorFunction(-z, kErfc));
    return done(out, 0.5 + 0.5 * erf(z));
}
// sqrt 2 erfinv(2p - 1), the standard normal inverse; within kErfcTail / 2
// of 0 or 1, where 2p - 1 keeps too few of p's digits, -sqrt 2 erfcinv(2p).
double standardNormalInverse(double p) {
    const double q = 2 * p;
    if ((q > 0 && q < kErfcTail) || (q < 2 && q > 2 - kErfcTail))
        return -kSqrt2 * inverseComplementaryErrorFunction(q);
    return kSqrt2 * inverseErrorFunction(q - 1);
}

bool normInv(double p, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    return done(out, mu + sigma * standardNormalInverse(p));
}

// 2 uniform (a, b): an inverted interval is a failure.
bool unifPdf(double x, double a, double b, double* out) {
    if (b < a) return false;
    return done(out, (a <= x && x < b) ? 1 / (b - a) : 0.0);
}
bool unifCdf(double x, double a, double b, double* out) {
    if (a > b) return false;
    if (x < a) return done(out, 0.0);
    if (x >= b) return done(out, 1.0);
    return done(out, (x - a) / (b - a));
}
bool unifInv(double p, double a, double b, double* out) {
    if (a > b) return false;
    if (p < 0 || p > 1) return done(out, kNaN);
    if (p == 0) return done(out, a);
    if (p == 1) return done(out, b);
    return done(out, a + p * (b - a));
}

// 3 chi-square (k)
bool chi2Pdf(double x, double k, double, double* out) {
    if (x <= 0) return done(out, 0.0);
    const double plain = std::exp((k * std::log(x / 2) - x) / 2) / (gamma(k / 2) * x);
    if (!isShape(k) || !isNormalDouble(x) ||
        plainIsSound(plain, (std::fabs(k * std::log(x / 2)) + x) / 2 + gammaScale(k / 2) + std::fabs(std::log(x))))
        return done(out, plain);
    return done(out, standardGammaDensity(x / 2, k / 2) / 2);
}
bool chi2Cdf(double x, double k, double, double* out) { return regularizedGammaP(k / 2, x / 2, out); }
bool chi2Inv(double p, double k, double, double* out) {
    if (!gammaInverse(p, k / 2, 1, out)) return false;
    *out *= 2;
    return true;
}

// 4 Student t (k): density and distribution need a positive whole k.
bool tPdf(double x, double k, double, double* out) {
    if (!isPositiveWhole(k)) return done(out, kNaN);
    const double plain =
        gamma((k + 1) / 2) / (gamma(k / 2) * std::sqrt(k * kPi) * std::pow(1 + x * x / k, (k + 1) / 2));
    // The power raises the rounding of 1 + x^2/k to (k + 1)/2.
    if (!std::isfinite(k) || !std::isfinite(x) ||
        plainIsSound(plain, gammaScale((k + 1) / 2) + gammaScale(k / 2) + (k + 1) / 2 * (1 + std::log1p(x * x / k))))
        return done(out, plain);
    return done(out, studentDensity(x, k));
}
bool tCdf(double x, double k, double, double* out) {
    if (!isPositiveWhole(k)) return done(out, kNaN);
    if (k == 1) return done(out, cauchyStandardCdf(x));
    if (x == 0) return done(out, 0.5);
    // I_y(k/2, 1/2) with y = k / (k + x^2); where y is near 1, 1 - y is
    // given from x^2 / (k + x^2), which keeps its digits.
    const double x2 = x * x;
    const double y = k / (k + x2);
    double i = 0;
    double upper = 0;
    if (!regularizedBetaPair(y, x2 < k ? x2 / (k + x2) : 1 - y, k / 2, 0.5, &i, &upper)) return false;
    return done(out, x > 0 ? 1 - i / 2 : i / 2);
}
bool tInv(double p, double k, double, double* out) {
    if (p == 0.5 && k > 0) return done(out, 0.0);  // the median, which the search only approaches
    // y and 1 - y of the beta quantile of 2q - 1 and of its complement, the
    // two-sided tail 2 min(p, 1 - p); both are exact.
    const double q = p >= 0.5 ? p : 1 - p;
    const double tails = p >= 0.5 ? 2 * (1 - p) : 2 * p;
    double y = 0;
    double oneMinusY = 0;
    if (!betaInversePair(2 * q - 1, tails, 0.5, k / 2, &y, &oneMinusY)) return false;
    const double t = std::sqrt(k * y / oneMinusY);
    return done(out, p < 0.5 ? -t : t);
}

// 5 F (d1, d2)
bool fPdf(double x, double d1, double d2, double* out) {
    if (x < 0) return done(out, 0.0);
    const double bf = std::exp(logGamma(d2 / 2) + logGamma(d1 / 2) - logGamma((d1 + d2) / 2));
    const double s = d1 * x + d2;
    const double plain = std::pow(d1 * x / s, d1 / 2) * std::pow(d2 / s, d2 / 2) / (bf * x);
    if (x == 0 || !isNormalDouble(x) || !isShape(d1) || !isShape(d2) ||
        (d1 + d2 <= 2 * kLogGammaAccurate &&
         plainIsSound(plain, std::fabs(d1 / 2 * std::log(d1 * x / s)) + std::fabs(d2 / 2 * std::log(d2 / s)) +
                                 std::fabs(std::log(bf)) + std::fabs(std::log(x)))))
        return done(out, plain);
    return done(out, fisherDensity(x, d1, d2));
}
// 1 - I_y(d2/2, d1/2) with y = d2 / (d1 x + d2) is the upper side of that
// incomplete beta function, taken with its own digits; where y is near 1,
// 1 - y is given from d1 x / (d1 x + d2).
bool fCdf(double x, double d1, double d2, double* out) {
    const double s = d1 * x + d2;
    const double y = d2 / s;
    double lower = 0;
    double upper = 0;
    if (!regularizedBetaPair(y, d1 * x < d2 ? d1 * x / s : 1 - y, d2 / 2, d1 / 2, &lower, &upper)) return false;
    return done(out, upper);
}
bool fInv(double p, double d1, double d2, double* out) {
    double y = 0;
    double oneMinusY = 0;
    if (!betaInversePair(p, 1 - p, d1 / 2, d2 / 2, &y, &oneMinusY)) return false;
    return done(out, d2 * y / (d1 * oneMinusY));
}

// 6 exponential (mu, the mean)
bool expPdf(double x, double mu, double, double* out) {
    return done(out, x < 0 ? 0.0 : std::exp(-x / mu) / mu);
}
bool expCdf(double x, double mu, double, double* out) {
    return done(out, x <= 0 ? 0.0 : oneMinusExpMinus(x / mu));
}

// 7 beta (a, b)
bool betaPdf(double x, double a, double b, double* out) {
    if (std::isnan(x)) return done(out, kNaN);
    if (!(x > 0 && x < 1)) return done(out, 0.0);
    const double beta = betaFunction(a, b);
    const double plain = std::pow(x, a - 1) * std::pow(1 - x, b - 1) / beta;
    if (!isShape(a) || !isShape(b) ||
        (a + b <= kLogGammaAccurate &&
         plainIsSound(plain, std::fabs((a - 1) * std::log(x)) + std::fabs((b - 1) * std::log1p(-x)) +
                                 std::fabs(std::log(beta)))))
        return done(out, plain);
    return done(out, betaDensity(x, 1 - x, a, b));
}
bool betaCdf(double x, double a, double b, double* out) {
    if (std::isnan(x)) return done(out, kNaN);
    if (x <= 0) return done(out, 0.0);
    if (x >= 1) return done(out, 1.0);
    return regularizedBetaI(x, a, b, out);
}
bool betaInv(double p, double a, double b, double* out) { return betaInverse(p, a, b, out); }

// 8 Rayleigh (b)
// Where b^2 or x^2 would over- or underflow, the plain forms give way to
// z = x / b.
bool rayleighPiecesInRange(double x, double b) { return isNormalDouble(b * b) && std::isfinite(x * x); }

bool raylPdf(double x, double b, double, double* out) {
    if (x <= 0) return done(out, 0.0);
    const double plain = x / (b * b) * std::exp(-x * x / (2 * b * b));
    if (!isShape(b) || !std::isfinite(x) || (rayleighPiecesInRange(x, b) && isNormalDouble(plain)))
        return done(out, plain);
    const double z = x / b;
    return done(out, z / b * std::exp(-z * z / 2));
}
bool raylCdf(double x, double b, double, double* out) {
    if (x <= 0) return done(out, 0.0);
    if (!isShape(b) || !std::isfinite(x) || rayleighPiecesInRange(x, b))
        return done(out, oneMinusExpMinus(x * x / (2 * b * b)));
    const double z = x / b;
    return done(out, oneMinusExpMinus(z * z / 2));
}

// 9 Cauchy (a location, b scale)
bool cauchyPdf(double x, double a, double b, double* out) {
    const double t = (x - a) / b;
    const double plain = 1 / (b * kPi * (1 + t * t));
    if (isNormalDouble(plain) || !std::isfinite(t) || std::fabs(t) <= 1 || !isShape(b)) return done(out, plain);
    // t^2 overflowed: 1 / (b pi t^2 (1 + 1/t^2)).
    return done(out, 1 / (kPi * b * t) / t / (1 + 1 / (t * t)));
}
bool cauchyCdf(double x, double a, double b, double* out) { return done(out, cauchyStandardCdf((x - a) / b)); }

// 10 chi (k)
// The density of sqrt of a chi-square variate: x times the gamma density of
// x^2/2 with shape k/2 where the plain product over- or underflows.
bool chiPdf(double x, double k, double, double* out) {
    const double plain = std::pow(x, k - 1) * std::exp(-x * x / 2) / (std::pow(2, k / 2 - 1) * gamma(k / 2));
    const double y = x * x / 2;
    if (!(x > 0) || !isShape(k) || !isNormalDouble(y) ||
        plainIsSound(plain, std::fabs((k - 1) * std::log(x)) + y + std::fabs(k / 2 - 1) * kLn2 + gammaScale(k / 2)))
        return done(out, plain);
    return done(out, x * standardGammaDensity(y, k / 2));
}
bool chiCdf(double x, double k, double, double* out) { return regularizedGammaP(k / 2, x * x / 2, out); }

// 11 gamma (a shape, b scale)
bool gammaPdf(double x, double a, double b, double* out) {
    const double plain = std::pow(x, a - 1) * std::exp(-x / b) / (std::pow(b, a) * gamma(a));
    if (!(x > 0) || !isShape(a) || !isShape(b) || !isNormalDouble(x / b) ||
        plainIsSound(plain, std::fabs((a - 1) * std::log(x)) + x / b + std::fabs(a * std::log(b)) + gammaScale(a)))
        return done(out, plain);
    return done(out, standardGammaDensity(x / b, a) / b);
}
bool gammaCdf(double x, double a, double b, double* out) { return regularizedGammaP(a, x / b, out); }
bool gammaInv(double p, double a, double b, double* out) { return gammaInverse(p, a, b, out); }

// 12 half-normal (theta, an inverse scale)
bool halfNormPdf(double x, double theta, double, double* out) {
    const double plain = (2 * theta / kPi) * std::exp(-theta * theta * x * x / kPi);
    if (!std::isfinite(x) || !std::isfinite(theta) || x == 0 || theta == 0 ||
        (isNormalDouble(theta * theta) && std::isfinite(theta * theta * x * x)))
        return done(out, plain);
    const double z = theta * x;  // theta^2 over- or underflowed
    return done(out, (2 * theta / kPi) * std::exp(-z * z / kPi));
}
bool halfNormCdf(double x, double theta, double, double* out) { return done(out, erf(0.5641895835477563 * theta * x)); }

// 13 Laplace (mu location, b scale)
bool laplacePdf(double x, double mu, double b, double* out) {
    return done(out, std::exp(-std::fabs(x - mu) / b) / (2 * b));
}
bool laplaceCdf(double x, double mu, double b, double* out) {
    return done(out, x > mu ? 1 - std::exp(-(x - mu) / b) / 2 : std::exp((x - mu) / b) / 2);
}

// 14 log-normal (mu, sigma)
bool lognPdf(double x, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    const double d = std::log(x) - mu;
    const double plain = std::exp(-d * d / (2 * sigma * sigma)) / (sigma * kSqrtTwoPi * x);
    if (!isShape(sigma) || !(x > 0) || !std::isfinite(x) || !std::isfinite(mu) ||
        (normalPiecesInRange(d, sigma) && isNormalDouble(sigma * kSqrtTwoPi * x)))
        return done(out, plain);
    return done(out, scaledNormalDensity(std::log(x), mu, sigma) / x);
}
// The lower half from erfc, which keeps the digits of a small tail.
bool lognCdf(double x, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    const double z = (std::log(x) - mu) / (sigma * kSqrt2);
    if (z < 0) return done(out, errorFunction(-z, kErfc) / 2);
    return done(out, (erf(z) + 1) / 2);
}
bool lognInv(double p, double mu, double sigma, double* out) {
    if (sigma < 0 || p < 0 || p > 1) return done(out, kNaN);
    if (p == 1) return done(out, kInf);
    return done(out, std::exp(mu + sigma * standardNormalInverse(p)));
}

// 15 Nakagami (m shape, omega spread)
bool nakagamiPdf(double x, double m, double omega, double* out) {
    if (x < 0) return done(out, 0.0);
    const double plain =
        2 * std::pow(m, m) / (gamma(m) * std::pow(omega, m)) * std::pow(x, 2 * m - 1) * std::exp(-m * x * x / omega);
    // The density of sqrt of a gamma variate of shape m and scale omega / m.
    const double y = m * x * x / omega;
    if (!(x > 0) || !std::isfinite(x) || !isShape(m) || !isShape(omega) || !isNormalDouble(y) ||
        plainIsSound(plain, std::fabs(m * std::log(m)) + gammaScale(m) + std::fabs(m * std::log(omega)) +
                                std::fabs((2 * m - 1) * std::log(x)) + y))
        return done(out, plain);
    return done(out, 2 * x * (m / omega) * standardGammaDensity(y, m));
}
bool nakagamiCdf(double x, double m, double omega, double* out) {
    if (x < 0) return done(out, 0.0);
    return regularizedGammaP(m, m * x * x / omega, out);
}

// 16 Weibull (a shape, b scale)
bool weibPdf(double x, double a, double b, double* out) {
    if (!(a > 0) || !(b > 0)) return done(out, kNaN);
    if (x < 0) return done(out, 0.0);
    const double plain = (a / std::pow(b, a)) * std::pow(x, a - 1) * std::exp(-std::pow(x / b, a));
    const double z = x / b;
    if (x == 0 || !std::isfinite(x) || !std::isfinite(a) || !std::isfinite(b) || !isNormalDouble(z) ||
        plainIsSound(plain, std::fabs(a * std::log(b)) + std::fabs((a - 1) * std::log(x)) + std::pow(z, a)))
        return done(out, plain);
    // (a / b) z^(a - 1) e^-w = (a / x) w e^-w with w = z^a.
    const double w = std::pow(z, a);
    if (isNormalDouble(w)) return done(out, a / x * w * std::exp(-w));
    return done(out, std::exp(std::log(a / x) + a * std::log(z) - w));
}
bool weibCdf(double x, double a, double b, double* out) {
    if (!(a > 0) || !(b > 0)) return done(out, kNaN);
    if (x < 0) return done(out, 0.0);
    return done(out, oneMinusExpMinus(std::pow(x / b, a)));
}

const DistributionRow kDistributions[] = {
    {"norm", "normal", 2, true, normPdf, normCdf, normInv, normalVariate},
    {"unif", "uniform", 2, true, unifPdf, unifCdf, unifInv, uniformVariate},
    {"chi2", "chisquare", 1, false, chi2Pdf, chi2Cdf, chi2Inv, chiSquareVariate},
    {"student", "t", 1, false, tPdf, tCdf, tInv, studentVariate},
    {"f", nullptr, 2, false, fPdf, fCdf, fInv, fVariate},
    {"exp", "exponential", 1, false, expPdf, expCdf, nullptr, exponentialVariate},
    {"beta", nullptr, 2, false, betaPdf, betaCdf, betaInv, betaVariate},
    {"rayl", "rayleigh", 1, false, raylPdf, raylCdf, nullptr, rayleighVariate},
    {"cauchy", nullptr, 2, false, cauchyPdf, cauchyCdf, nullptr, cauchyVariate},
    {"chi", nullptr, 1, false, chiPdf, chiCdf, nullptr, chiVariate},
    {"gamma", nullptr, 2, false, gammaPdf, gammaCdf, gammaInv, gammaVariate},
    {"half-normal", nullptr, 1, false, halfNormPdf, halfNormCdf, nullptr, halfNormalVariate},
    {"laplace", nullptr, 2, false, laplacePdf, laplaceCdf, nullptr, laplaceVariate},
    {"logn", "lognormal", 2, true, lognPdf, lognCdf, lognInv, logNormalVariate},
    {"nakagami", nullptr, 2, false, nakagamiPdf, nakagamiCdf, nullptr, nakagamiVariate},
    {"weib", "weibull", 2, false, weibPdf, weibCdf, nullptr, weibullVariate},
};
static_assert(sizeof kDistributions / sizeof kDistributions[0] == 16);

bool sameName(const char* name, int32_t length, const char* candidate) {
    return candidate != nullptr && std::strlen(candidate) == static_cast<size_t>(length) &&
           std::memcmp(name, candidate, static_cast<size_t>(length)) == 0;
}

}  // namespace

const DistributionRow* findDistribution(const char* name, int32_t length) {
    for (const DistributionRow& row : kDistributions)
        if (sameName(name, length, row.name) || sameName(name, length, row.alias)) return &row;
    return nullptr;
}

bool gammaInverse(double p, double a, double b, double* x) {
    if (a < 0 || b < 0 || p < 0 || p > 1 || std::isnan(p) || std::isnan(a) || std::isnan(b)) return done(x, kNaN);
    if (p == 0) return done(x, 0.0);
    if (p == 1) return done(x, kInf);
    if (a == 0 || b == 0) return done(x, 0.0);  // all the mass at 0
    // In the standard scale: P(a, y) = p with y = x / b.
    double y = 0;
    if (!incompleteGammaInverse(p, a, &y)) return false;
    return done(x, y * b);
}

bool betaInverse(double p, double a, double b, double* x) { return betaInversePair(p, 1 - p, a, b, x, nullptr); }

}  // namespace kvx
