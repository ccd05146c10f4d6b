#include "lib/numerics/gamma_erf_beta.h"

#include <cmath>
#include <utility>

#include "lib/numerics/densities.h"
#include "lib/numerics/incomplete_gamma.h"
#include "lib/numerics/numeric_constants.h"

namespace kvx {

namespace {

using namespace numconst;

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrtTwoOverPi = 0.7978845608028654;
constexpr double kLn2 = 0.6931471805599453;

// Cody's coefficients: the rational function on [1, 2] and the Stirling
// correction (applied from the last one down).
constexpr double kGammaP[8] = {-1.71618513886549492533811e+0, 2.47656508055759199108314e+1,
                               -3.79804256470945635097577e+2, 6.29331155312818442661052e+2,
                               8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
                               -3.61444134186911729807069e+4, 6.64561438202405440627855e+4};
constexpr double kGammaQ[8] = {-3.08402300119738975254353e+1, 3.15350626979604161529144e+2,
                               -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
                               2.25381184209801510330112e+4,  4.75584627752788110767815e+3,
                               -1.34659959864969306392456e+5, -1.15132259675553483497211e+5};
constexpr double kGammaC[7] = {-1.910444077728e-3,     8.4171387781295e-4,        -5.952379913043012e-4,
                               7.93650793500350248e-4, -2.777777777777681622553e-3, 8.333333333333333331554247e-2,
                               5.7083835261e-3};
constexpr double kHalfLogTwoPi = 0.9189385332046728;

constexpr double kLanczos[6] = {76.18009172947146,     -86.50532032941677,    24.01409824083091,
                                -1.231739572450155,    0.1208650973866179e-2, -0.5395239384953e-5};

bool isWhole(double x) { return std::floor(x + 0.5) == x; }

// Above this sum of |ln Gamma| terms the prefactor of the incomplete beta
// function is built from the binomial term: the plain sum cancels, losing
// about its magnitude times 2^-52.
constexpr double kLogGammaSumLimit = 256;

// x^a y^b / B(a, b) with y = 1 - x. With the C library's log-gamma where the
// terms are modest: both sides of the symmetry switch must agree to
// rounding, or an inverse searching across the switch never settles.
double betaPrefactor(double x, double y, double a, double b) {
    if (x == 0 || y == 0) return 0;
    const double lab = std::lgamma(a + b);
    const double la = std::lgamma(a);
    const double lb = std::lgamma(b);
    if (std::fabs(lab) + std::fabs(la) + std::fabs(lb) > kLogGammaSumLimit && a > 0 && b > 0 &&
        std::isfinite(a + b))
        return binomialTermOfCounts(a, b, x, y) * (a / (a + b)) * b;
    // y is 1 - x as the caller could best give it; log1p(-x) when it is the
    // plain difference.
    const double logY = y == 1 - x ? std::log1p(-x) : std::log(y);
    return std::exp(lab - la - lb + a * std::log(x) + b * logY);
}

}  // namespace

double errorFunction(double x, int mode) {
    if (std::isnan(x)) return x;
    const double ax = std::fabs(x);
    if (ax <= 1.5) {
        const int terms = 3 + static_cast<int>(std::floor(9 * ax));
        const double x2 = x * x;
        double s = 1;
        for (int k = terms; k >= 1; --k) s = 1 + s * x2 * (0.5 - k) / (k * (k + 0.5));
        const double e = kTwoOverSqrtPi * x * s;
        if (mode == kErf) return e;
        if (mode == kErfc) return 1 - e;
        return std::exp(x2) * (1 - e);
    }
    const int levels = 3 + static_cast<int>(std::floor(32 / ax));
    const double y = kSqrt2 * ax;
    double f = 0;
    for (int k = levels; k >= 1; --k) f = 1 / (k * f + y);
    if (mode == kErfcx) return x > 0 ? kSqrtTwoOverPi * f : 2 * std::exp(x * x) - kSqrtTwoOverPi * f;
    const double e = std::exp(-x * x) * kSqrtTwoOverPi * f;  // erfc(|x|)
    if (mode == kErf) return x > 0 ? 1 - e : e - 1;
    return x > 0 ? e : 2 - e;
}

double inverseErrorFunction(double y) {
    if (y == 1) return kInf;
    if (y == -1) return -kInf;
    if (y > 1 || y < -1) return kNaN;
    double x = 0;
    if (std::fabs(y) < 0.7) {
        const double t = y * y;
        const double num = ((-0.140543331 * t + 0.914624893) * t - 1.645349621) * t + 0.886226899;
        const double den = (((0.012229801 * t - 0.329097515) * t + 1.442710462) * t - 2.118377725) * t + 1;
        x = y * num / den;
    } else {
        const double z = std::sqrt(-std::log((1 - std::fabs(y)) / 2));
        const double num = ((1.641345311 * z + 3.429567803) * z - 1.624906493) * z - 1.970840454;
        const double den = (1.6370678 * z + 3.5438892) * z + 1;
        x = y > 0 ? num / den : -num / den;
    }
    for (int step = 0; step < 2; ++step)
        x = x - (errorFunction(x, kErf) - y) / (kTwoOverSqrtPi * std::exp(-x * x));
    return x;
}

double inverseComplementaryErrorFunction(double y) {
    if (y >= kErfcTail && y <= 2 - kErfcTail) return inverseErrorFunction(1 - y);
    if (std::isnan(y) || y < 0 || y > 2) return kNaN;
    if (y == 0) return kInf;
    if (y == 2) return -kInf;
    // 1 - y has lost y's digits: work from y (or from 2 - y, exact here, by
    // erfc(-x) = 2 - erfc(x)). The rational first guess of the tail, then
    // Newton steps on ln erfc(x) = ln y with ln erfc(x) = ln erfcx(x) - x^2,
    // which needs no value below the smallest double.
    const bool upper = y > 1;
    const double t = upper ? 2 - y : y;
    const double logT = std::log(t);
    const double z = std::sqrt(kLn2 - logT);  // t / 2 may be below the smallest double
    double x = (((1.641345311 * z + 3.429567803) * z - 1.624906493) * z - 1.970840454) /
               ((1.6370678 * z + 3.5438892) * z + 1);
    for (int step = 0; step < 8; ++step) {
        const double scaled = errorFunction(x, kErfcx);
        const double change = (std::log(scaled) - x * x - logT) * scaled / kTwoOverSqrtPi;
        x += change;
        if (std::fabs(change) <= 0x1p-52 * x) break;
    }
    return upper ? -x : x;
}

double gammaFunction(double x, bool roundToInteger) {
    if (!std::isfinite(x)) {
        if (roundToInteger && (x < 0 || !isWhole(x))) return kNaN;
        return x;
    }
    if (roundToInteger) {
        if (!(x >= 0) || !isWhole(x)) return kNaN;
        x += 1;
    }
    bool reflected = false;
    double r = 0;
    double y = x;
    if (!roundToInteger && x <= 0) {
        const double m = -x;
        const double f = std::floor(m);
        r = kPi / std::sin(kPi * (m - f));
        if (std::fmod(f, 2) == 0) r = -r;
        y = m + 1;
        reflected = true;
    }
    double result = 0;
    bool raised = false;
    double z = 0;
    if (y < 1) {
        z = y;
        y += 1;
        raised = true;
    }
    if (y < 12) {
        const int n = static_cast<int>(std::floor(y)) - 1;
        double d = y - n;
        const double zz = d - 1;
        double num = 0;
        double den = 1;
        for (int i = 0; i < 8; ++i) {
            num = (num + kGammaP[i]) * zz;
            den = den * zz + kGammaQ[i];
        }
        result = num / den + 1;
        if (raised) result /= z;
        for (int i = 0; i < n; ++i) {
            result *= d;
            d += 1;
        }
    } else {
        const double ysq = y * y;
        double s = kGammaC[6];
        for (int i = 0; i < 6; ++i) s = s / ysq + kGammaC[i];
        s = s / y - y + kHalfLogTwoPi + (y - 0.5) * std::log(y);
        result = std::exp(s);
    }
    if (roundToInteger) return std::floor(result + 0.5);
    return reflected ? r / result : result;
}

double logGamma(double x) {
    double ser = 1.000000000190015;
    for (int j = 0; j < 6; ++j) ser += kLanczos[j] / (x + (j + 1));
    return (x + 0.5) * std::log(x + 5.5) - (x + 5.5) + std::log(2.5066282746310007 * ser / x);
}

bool regularizedGammaP(double a, double x, double* p) {
    double q = 0;
    return incompleteGamma(a, x, p, &q);
}

double betaFunction(double a, double b) {
    if (a < 0 || b < 0) return kNaN;
    return std::exp(logGamma(a) + logGamma(b) - logGamma(a + b));
}

bool regularizedBetaPair(double x, double y, double a, double b, double* lower, double* upper) {
    if (!(x >= 0 && x <= 1)) {
        *lower = kNaN;
        *upper = kNaN;
        return true;
    }
    const double bt = betaPrefactor(x, y, a, b);
    // The fraction needs about sqrt(max(a, b)) rounds near the switch.
    const double larger = std::fmax(a, b);
    const int limit = larger > 1e3 ? 100 + int(3 * std::sqrt(std::fmin(larger, 1e11))) : 100;
    const bool swapped = x > (a + 1) / (a + b + 2);
    if (swapped) {
        std::swap(a, b);
        std::swap(x, y);
    }
    const double qab = a + b;
    const double qap = a + 1;
    const double qam = a - 1;
    double g = 1;
    double d = 1 / lentzGuard(1 - qab * x / qap);
    double h = d;
    for (int m = 1;; ++m) {
        if (m >= limit) return false;
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 / lentzGuard(1 + aa * d);
        g = lentzGuard(1 + aa / g);
        h *= d * g;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 / lentzGuard(1 + aa * d);
        g = lentzGuard(1 + aa / g);
        const double del = d * g;
        h *= del;
        if (std::fabs(del - 1) < kEpsilon) break;
    }
    // The fraction gives the tail on its own side; the other is 1 minus it.
    const double near = bt * h / a;
    *lower = swapped ? 1 - near : near;
    *upper = swapped ? near : 1 - near;
    return true;
}

bool regularizedBetaI(double x, double a, double b, double* i) {
    double upper = 0;
    return regularizedBetaPair(x, 1 - x, a, b, i, &upper);
}

}  // namespace kvx
