#include "lib/numerics/incomplete_gamma.h"

#include <cfloat>
#include <cmath>

#include "lib/numerics/gamma_erf_beta.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/saddle_point.h"

namespace kvx {

namespace {

using namespace numconst;

constexpr double kEulerGamma = 0.57721566490153287;
// ln of half the smallest subnormal double: a root below it rounds to 0.
constexpr double kLogUnderflow = -745.13321910194122;
// Newton's inverse also stops once ln P (ln Q) is within 2^-40 of its
// target: where the quantile is ill-conditioned (a tiny shape, or P near
// the smallest doubles) the steps stay at the rounding of P divided by the
// slope.
constexpr double kResidualStop = 9.0949470177292824e-13;


// Temme's expansion Q(a, x) = erfc(eta sqrt(a/2)) / 2 + R, P = erfc(-eta
// sqrt(a/2)) / 2 - R, with lambda = x/a, eta^2 / 2 = lambda - 1 - ln lambda
// (eta of the sign of lambda - 1) and R = exp(-a eta^2 / 2) / sqrt(2 pi a)
// sum_k c_k(eta) a^-k. c_0 = 1/(lambda - 1) - 1/eta and c_k = c_{k-1}'/eta
// + (-1)^k g_k / (lambda - 1), with g_k the coefficients of Stirling's
// series for Gamma (1, 1/12, 1/288, -139/51840, -571/2488320). The rows
// are the Taylor coefficients of c_0 .. c_4 in eta, lowest first, computed
// in exact rational arithmetic; for a >= 1000 and |eta| <= 0.34 (x within
// 30 % of a) the truncation stays below 2e-18 relative.
constexpr int kTemmeTerms = 5;
constexpr int kTemmeDegree[kTemmeTerms] = {16, 14, 12, 10, 8};
constexpr double kTemme[kTemmeTerms][17] = {
    {-0.33333333333333331, 0.083333333333333329, -0.014814814814814815, 0.0011574074074074073,
     0.00035273368606701942, -0.0001787551440329218, 3.9192631785224377e-05, -2.185448510679992e-06,
     -1.85406221071516e-06, 8.2967113409530865e-07, -1.7665952736826078e-07, 6.7078535434014984e-09,
     1.0261809784240309e-08, -4.3820360184533529e-09, 9.1476995822367902e-10, -2.5514193994946248e-11,
     -5.8307721325504256e-11},
    {-0.0018518518518518519, -0.003472222222222222, 0.0026455026455026454, -0.00099022633744855963,
     0.00020576131687242798, -4.018775720164609e-07, -1.8098550334489977e-05, 7.6491609160811098e-06,
     -1.6120900894563446e-06, 4.647127802807434e-09, 1.3786334469157209e-07, -5.7525456035177047e-08,
     1.1951628599778148e-08, -1.7543241719747647e-11, -1.0091543710600413e-09},
    {0.0041335978835978834, -0.0026813271604938273, 0.0007716049382716049, 2.0093878600823047e-06,
     -0.0001073665322636516, 5.2923448829120125e-05, -1.2760635188618728e-05, 3.4235787340961378e-08,
     1.3721957309062934e-06, -6.2989921383800548e-07, 1.4280614206064242e-07, -2.0477098421990866e-10,
     -1.409252991086752e-08},
    {0.00064943415637860077, 0.00022947209362139917, -0.0004691894943952557, 0.00026772063206283885,
     -7.5618016718839766e-05, -2.3965051138672968e-07, 1.1082654115347302e-05, -5.6749528269915965e-06,
     1.4230900732435883e-06, -2.7861080291528143e-11, -1.6958404091930278e-07},
    {-0.00086188829091671173, 0.00078403922172006662, -0.00029907248030319018, -1.4638452578843418e-06,
     6.6414982154651219e-05, -3.9683650471794347e-05, 1.1375726970678419e-05, 2.5074972262375329e-10,
     -1.6954149536558305e-06},
};
// Temme's expansion takes x within this fraction of a.
constexpr double kTemmeBand = 0.3;

// zeta(k) - 1 for k = 2 .. 21: ln Gamma(1 + a) = -ln(1 + a) + (1 - gamma) a
// + sum_k (-1)^k (zeta(k) - 1) a^k / k.
constexpr double kZetaMinusOne[20] = {
    0.64493406684822641,   0.20205690315959429,   0.082323233711138186,  0.036927755143369927,
    0.01734306198444914,   0.0083492773819228271, 0.0040773561979443396, 0.0020083928260822143,
    0.00099457512781808526, 0.00049418860411946453, 0.00024608655330804832, 0.00012271334757848915,
    6.1248135058704828e-05, 3.0588236307020493e-05, 1.5282259408651871e-05, 7.6371976378997626e-06,
    3.8172932649998402e-06, 1.908212716553939e-06, 9.5396203387279621e-07, 4.7693298678780645e-07};

// ln Gamma(1 + a) with the digits of a small a, which Gamma(1 + a) rounded
// near 1 would lose.
double logGammaOnePlus(double a) {
    if (a >= 0.2) return std::lgamma(1 + a);
    double sum = 0;
    for (int k = 21; k >= 2; --k) sum = sum * -a + kZetaMinusOne[k - 2] / k;
    return -std::log1p(a) + (1 - kEulerGamma) * a + sum * a * a;
}

// Q(a, x) for 0 < a < 1 and 0 < x < 2, where 1 - P cancels:
// Q = 1 - x^a / Gamma(1 + a) - x^a / Gamma(1 + a) a sum_{n>=1} (-x)^n / (n! (a + n)).
double smallShapeQ(double a, double x) {
    double term = 1;
    double sum = 0;
    for (int n = 1; n < 200; ++n) {
        term *= -x / n;
        const double part = term / (a + n);
        sum += part;
        if (std::fabs(part) < std::fabs(sum) * kEpsilon) break;
    }
    const double exponent = a * std::log(x) - logGammaOnePlus(a);
    return -std::expm1(exponent) - std::exp(exponent) * a * sum;
}

// The continued fraction of Q(a, x) divided by its prefactor x^a e^-x /
// Gamma(a), by the modified Lentz method; false after `steps` rounds.
bool continuedFraction(double a, double x, int steps, double* fraction) {
    double b = x + 1 - a;
    double g = 4.494180036852276e307;
    double d = 1 / b;
    double h = d;
    for (int i = 1;; ++i) {
        if (i > steps) return false;
        const double an = i * (a - i);
        b += 2;
        d = lentzGuard(an * d + b);
        g = lentzGuard(b + an / g);
        d = 1 / d;
        const double del = d * g;
        h *= del;
        if (std::fabs(del - 1) < kEpsilon) break;
    }
    *fraction = h;
    return true;
}

// The series below x = a + 1 and the continued fraction above. With
// `plainFront` the prefactor x^a e^-x / Gamma(a) is exp(a ln x - x -
// logGamma(a)), whose logGamma holds it to about 1e-13; otherwise it is a
// times the Poisson term, good to about 1e-15.
bool smallShape(double a, double x, bool plainFront, double* p, double* q) {
    constexpr int kSteps = 1000;
    const double front = plainFront ? std::exp(a * std::log(x) - x - logGamma(a)) : a * poissonTerm(a, x);
    if (x < a + 1) {
        double ap = a;
        double del = 1 / a;
        double sum = del;
        for (int n = 0;; ++n) {
            if (n == kSteps) return false;
            ap += 1;
            del *= x / ap;
            sum += del;
            if (std::fabs(del) < std::fabs(sum) * kEpsilon) break;
        }
        *p = sum * front;
        *q = (a > 0 && a < 1 && *p > 0.5) ? smallShapeQ(a, x) : 1 - *p;
        return true;
    }
    double h = 0;
    if (!continuedFraction(a, x, kSteps, &h)) return false;
    *q = front * h;
    *p = 1 - *q;
    return true;
}

// Temme's expansion for a >= kTemmeShapeFrom and |x/a - 1| <= kTemmeBand.
void temme(double a, double x, double* p, double* q) {
    const double dev = deviance(a, x);  // a (lambda - 1 - ln lambda) = a eta^2 / 2
    const double eta = std::copysign(std::sqrt(2 * dev / a), x - a);
    double sum = 0;
    for (int k = kTemmeTerms - 1; k >= 0; --k) {
        double c = 0;
        for (int j = kTemmeDegree[k]; j >= 0; --j) c = c * eta + kTemme[k][j];
        sum = sum / a + c;
    }
    const double r = std::exp(-dev) / std::sqrt(kTwoPi * a) * sum;
    const double half = 0.5 * std::erfc(std::sqrt(dev));
    if (x < a) {
        *p = half - r;
        *q = 1 - *p;
    } else {
        *q = half + r;
        *p = 1 - *q;
    }
}

// Larger shapes: the series and the fraction with the prefactor a times
// the Poisson term, which neither overflows nor cancels. Near x = a the
// series needs about 8 sqrt(a) terms and the fraction about 3 sqrt(a).
bool largeShape(double a, double x, double* p, double* q) {
    const int steps = 100 + static_cast<int>(10 * std::sqrt(std::fmin(a, 1e8)));
    const double term = poissonTerm(a, x);  // x^a e^-x / Gamma(a + 1)
    if (x < a + 1) {
        double sum = 1;
        double del = 1;
        double ap = a;
        for (int n = 0; term > 0; ++n) {
            if (n == steps) return false;
            ap += 1;
            del *= x / ap;
            sum += del;
            if (del < sum * kEpsilon) break;
        }
        *p = term * sum;
        *q = 1 - *p;
        return true;
    }
    double h = 0;
    if (term > 0 && !continuedFraction(a, x, steps, &h)) return false;
    *q = a * term * h;
    *p = 1 - *q;
    return true;
}

// x^a e^-x / Gamma(a), the standard gamma density times x.
double densityTimesX(double a, double x) { return a * poissonTerm(a, x); }

bool bothSides(double a, double x, bool plainFront, double* p, double* q) {
    if (std::isnan(a) || std::isnan(x) || x < 0) {
        *p = *q = kNaN;
        return true;
    }
    if (x == kInf) {
        *p = 1;
        *q = 0;
        return true;
    }
    if (!(a > kPlainShapeLimit)) return smallShape(a, x, plainFront, p, q);
    if (x == 0) {
        *p = 0;
        *q = 1;
        return true;
    }
    if (a >= kTemmeShapeFrom && std::fabs(x - a) <= kTemmeBand * a) {
        temme(a, x, p, q);
        return true;
    }
    return largeShape(a, x, p, q);
}

}  // namespace

bool incompleteGamma(double a, double x, double* p, double* q) { return bothSides(a, x, true, p, q); }

bool incompleteGammaInverse(double p, double a, double* y) {
    // Solve on the smaller side: ln P = ln p, or ln Q = ln q with q = 1 - p
    // (exact above 1/2).
    const bool upper = p > 0.5;
    const double target = upper ? 1 - p : p;
    const double logTarget = std::log(target);
    // Starts: Wilson and Hilferty's cube of a normal quantile, close for
    // moderate and large shapes, and y^a / Gamma(a + 1) = p, the leading
    // term of the series, which never exceeds the root.
    const double z = upper ? kSqrt2 * inverseComplementaryErrorFunction(2 * target)
                           : -kSqrt2 * inverseComplementaryErrorFunction(2 * target);
    const double c = 1 / (9 * a);
    const double s = 1 - c + z * std::sqrt(c);
    const double cube = a * s * s * s;
    const double logSeries = (std::log(p) + logGammaOnePlus(a)) / a;
    double at = 0;
    if (s > 0 && (upper || cube > std::exp(logSeries))) {
        at = cube;
    } else {
        if (logSeries < kLogUnderflow) {
            *y = 0;
            return true;
        }
        at = std::exp(logSeries);
    }
    // Newton's method on h(t) = ln(side) - ln(target) against t = ln y,
    // with h'(t) = +-y density / side. h is concave in t, so every step
    // after the first stays on one side of the root; the bracket only
    // catches steps that an underflowed side makes meaningless.
    double below = 0;
    double above = kInf;
    for (int step = 0; step < kNewtonSteps; ++step) {
        double pa = 0;
        double qa = 0;
        if (!bothSides(a, at, false, &pa, &qa)) return false;
        const double side = upper ? qa : pa;
        const double h = std::log(side) - logTarget;
        if (h == 0) {
            *y = at;
            return true;
        }
        if ((h < 0) != upper) {
            below = at;
        } else {
            above = at;
        }
        const double slope = densityTimesX(a, at) / side;
        const double dt = upper ? -h / slope : h / slope;
        double next = at * std::exp(-dt);
        if (std::fabs(dt) <= kNewtonStop || std::fabs(h) <= kResidualStop) {
            *y = next > 0 && next < kInf ? next : at;  // no slope where the density underflowed
            return true;
        }
        if (!(next > below && next < above)) {
            if (above == kInf) {
                next = below * 16;
            } else if (below == 0) {
                next = above / 16;
            } else {
                next = std::sqrt(below) * std::sqrt(above);
            }
        }
        at = next;
    }
    return false;
}

}  // namespace kvx
