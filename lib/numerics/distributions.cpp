#include "lib/numerics/distributions.h"

#include <cmath>
#include <cstring>

#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/random_variates.h"
#include "lib/numerics/gamma_erf_beta.h"
#include "lib/numerics/incomplete_gamma.h"

namespace kvx {

namespace {

using namespace numconst;

// Newton inverses stop once a step is at most 2^-44 relative.
constexpr double kNewtonStop = 5.6843418860808015e-14;
constexpr int kNewtonSteps = 100;

double erf(double x) { return errorFunction(x, kErf); }
double gamma(double x) { return gammaFunction(x, false); }
bool isPositiveWhole(double k) { return k > 0 && k == std::trunc(k); }

bool done(double* out, double value) {
    *out = value;
    return true;
}

// 1 normal (mu, sigma)
bool normPdf(double x, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    const double d = x - mu;
    return done(out, std::exp(-d * d / (2 * sigma * sigma)) / (sigma * kSqrtTwoPi));
}
bool normCdf(double x, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    return done(out, 0.5 + 0.5 * erf((x - mu) / (sigma * kSqrt2)));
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
    return done(out, std::exp((k * std::log(x / 2) - x) / 2) / (gamma(k / 2) * x));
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
    return done(out, gamma((k + 1) / 2) / (gamma(k / 2) * std::sqrt(k * kPi) * std::pow(1 + x * x / k, (k + 1) / 2)));
}
bool tCdf(double x, double k, double, double* out) {
    if (!isPositiveWhole(k)) return done(out, kNaN);
    if (k == 1) return done(out, std::atan(x) / kPi + 0.5);
    if (x == 0) return done(out, 0.5);
    double i = 0;
    if (!regularizedBetaI(k / (k + x * x), k / 2, 0.5, &i)) return false;
    return done(out, x > 0 ? 1 - i / 2 : i / 2);
}
bool tInv(double p, double k, double, double* out) {
    if (p == 0.5 && k > 0) return done(out, 0.0);  // the median, which the search only approaches
    const double q = p >= 0.5 ? p : 1 - p;
    double y = 0;
    if (!betaInverse(2 * q - 1, 0.5, k / 2, &y)) return false;
    const double t = std::sqrt(k * y / (1 - y));
    return done(out, p < 0.5 ? -t : t);
}

// 5 F (d1, d2)
bool fPdf(double x, double d1, double d2, double* out) {
    if (x < 0) return done(out, 0.0);
    const double bf = std::exp(logGamma(d2 / 2) + logGamma(d1 / 2) - logGamma((d1 + d2) / 2));
    const double s = d1 * x + d2;
    return done(out, std::pow(d1 * x / s, d1 / 2) * std::pow(d2 / s, d2 / 2) / (bf * x));
}
bool fCdf(double x, double d1, double d2, double* out) {
    double i = 0;
    if (!regularizedBetaI(d2 / (d1 * x + d2), d2 / 2, d1 / 2, &i)) return false;
    return done(out, 1 - i);
}
bool fInv(double p, double d1, double d2, double* out) {
    double y = 0;
    if (!betaInverse(p, d1 / 2, d2 / 2, &y)) return false;
    return done(out, d2 * y / (d1 * (1 - y)));
}

// 6 exponential (mu, the mean)
bool expPdf(double x, double mu, double, double* out) {
    return done(out, x < 0 ? 0.0 : std::exp(-x / mu) / mu);
}
bool expCdf(double x, double mu, double, double* out) {
    return done(out, x <= 0 ? 0.0 : 1 - std::exp(-x / mu));
}

// 7 beta (a, b)
bool betaPdf(double x, double a, double b, double* out) {
    if (std::isnan(x)) return done(out, kNaN);
    if (!(x > 0 && x < 1)) return done(out, 0.0);
    return done(out, std::pow(x, a - 1) * std::pow(1 - x, b - 1) / betaFunction(a, b));
}
bool betaCdf(double x, double a, double b, double* out) {
    if (std::isnan(x)) return done(out, kNaN);
    if (x <= 0) return done(out, 0.0);
    if (x >= 1) return done(out, 1.0);
    return regularizedBetaI(x, a, b, out);
}
bool betaInv(double p, double a, double b, double* out) { return betaInverse(p, a, b, out); }

// 8 Rayleigh (b)
bool raylPdf(double x, double b, double, double* out) {
    if (x <= 0) return done(out, 0.0);
    return done(out, x / (b * b) * std::exp(-x * x / (2 * b * b)));
}
bool raylCdf(double x, double b, double, double* out) {
    if (x <= 0) return done(out, 0.0);
    return done(out, 1 - std::exp(-x * x / (2 * b * b)));
}

// 9 Cauchy (a location, b scale)
bool cauchyPdf(double x, double a, double b, double* out) {
    const double t = (x - a) / b;
    return done(out, 1 / (b * kPi * (1 + t * t)));
}
bool cauchyCdf(double x, double a, double b, double* out) { return done(out, std::atan((x - a) / b) / kPi + 0.5); }

// 10 chi (k)
bool chiPdf(double x, double k, double, double* out) {
    return done(out, std::pow(x, k - 1) * std::exp(-x * x / 2) / (std::pow(2, k / 2 - 1) * gamma(k / 2)));
}
bool chiCdf(double x, double k, double, double* out) { return regularizedGammaP(k / 2, x * x / 2, out); }

// 11 gamma (a shape, b scale)
bool gammaPdf(double x, double a, double b, double* out) {
    return done(out, std::pow(x, a - 1) * std::exp(-x / b) / (std::pow(b, a) * gamma(a)));
}
bool gammaCdf(double x, double a, double b, double* out) { return regularizedGammaP(a, x / b, out); }
bool gammaInv(double p, double a, double b, double* out) { return gammaInverse(p, a, b, out); }

// 12 half-normal (theta, an inverse scale)
bool halfNormPdf(double x, double theta, double, double* out) {
    return done(out, (2 * theta / kPi) * std::exp(-theta * theta * x * x / kPi));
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
    return done(out, std::exp(-d * d / (2 * sigma * sigma)) / (sigma * kSqrtTwoPi * x));
}
bool lognCdf(double x, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    return done(out, (erf((std::log(x) - mu) / (sigma * kSqrt2)) + 1) / 2);
}
bool lognInv(double p, double mu, double sigma, double* out) {
    if (sigma < 0 || p < 0 || p > 1) return done(out, kNaN);
    if (p == 1) return done(out, kInf);
    return done(out, std::exp(mu + sigma * standardNormalInverse(p)));
}

// 15 Nakagami (m shape, omega spread)
bool nakagamiPdf(double x, double m, double omega, double* out) {
    if (x < 0) return done(out, 0.0);
    return done(out, 2 * std::pow(m, m) / (gamma(m) * std::pow(omega, m)) * std::pow(x, 2 * m - 1) *
                         std::exp(-m * x * x / omega));
}
bool nakagamiCdf(double x, double m, double omega, double* out) {
    if (x < 0) return done(out, 0.0);
    return regularizedGammaP(m, m * x * x / omega, out);
}

// 16 Weibull (a shape, b scale)
bool weibPdf(double x, double a, double b, double* out) {
    if (!(a > 0) || !(b > 0)) return done(out, kNaN);
    if (x < 0) return done(out, 0.0);
    return done(out, (a / std::pow(b, a)) * std::pow(x, a - 1) * std::exp(-std::pow(x / b, a)));
}
bool weibCdf(double x, double a, double b, double* out) {
    if (!(a > 0) || !(b > 0)) return done(out, kNaN);
    if (x < 0) return done(out, 0.0);
    return done(out, 1 - std::exp(-std::pow(x / b, a)));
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

bool betaInverse(double p, double a, double b, double* x) {
    if (a < 0 || b < 0 || p < 0 || p > 1 || std::isnan(p) || std::isnan(a) || std::isnan(b)) return done(x, kNaN);
    double at = a / (a + b);
    if (at < 1.4901e-08) at = 1.4901e-08;
    if (at > 0.999999985099) at = 0.999999985099;
    const double beta = betaFunction(a, b);
    double dx = 1;
    for (int step = 0; step < kNewtonSteps; ++step) {
        if (std::fabs(dx) <= kNewtonStop * std::fmax(1.0, at)) return done(x, at);
        double i = 0;
        if (!regularizedBetaI(at, a, b, &i)) return false;
        dx = (i - p) * beta / (std::pow(at, a - 1) * std::pow(1 - at, b - 1));
        if (at < dx) {
            at = at / 8;
        } else {
            const double old = at;
            at = at - dx;
            if (at > 1) at = 1 - (1 - old) / 8;
        }
    }
    return false;
}

}  // namespace kvx
