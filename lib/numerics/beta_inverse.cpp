#include "lib/numerics/beta_inverse.h"

#include <cfloat>
#include <cmath>

#include "lib/numerics/densities.h"
#include "lib/numerics/gamma_erf_beta.h"
#include "lib/numerics/numeric_constants.h"

namespace kvx {

namespace {

using namespace numconst;

// Newton's method from the mean stops once a step is at most kNewtonStop
// relative (of max(1, x)), after at most kNewtonSteps steps, and, with
// shapes a, b > 0, once it is also at most 2^-26 of x and of
// 1 - x: the error after a step is about the square of the step before, so
// a quantile near 0 or 1 then has its own digits. From about 4e-6 away from
// 0 and 1 the first test implies the second.
constexpr double kRelativeStop = 0x1p-26;
// A settled quantile is kept when the rounding of I - p (2^-52 p) moves x
// and 1 - x by at most 2^-44 of themselves: p <= 2^8 f(x) min(x, 1 - x).
constexpr double kConditionLimit = 0x1p8;
// 1 - x of a double x at least this far below 1 keeps 2^-44 of its digits.
constexpr double kComplementDigits = 0x1p-8;
// Steps of the iteration in logarithms, which halves its bracket (in ln x)
// whenever Newton's step would leave it.
constexpr int kLogSteps = 200;
constexpr double kLogStop = 0x1p-50;
constexpr double kLogNoise = 0x1p-30;

bool put(double* x, double* y, double vx, double vy) {
    *x = vx;
    *y = vy;
    return true;
}

// Newton's method on I from the mean, clamped into [1.4901e-8,
// 0.999999985099]; a step past 0 goes to x/8 instead, one past 1 to
// 1 - (1 - x)/8. `settled` tells whether it stopped within its steps.
bool newtonFromMean(double p, double a, double b, bool regular, double* x, bool* settled) {
    double at = a / (a + b);
    if (at < 1.4901e-08) at = 1.4901e-08;
    if (at > 0.999999985099) at = 0.999999985099;
    const double beta = betaFunction(a, b);
    double dx = 1;
    for (int step = 0; step < kNewtonSteps; ++step) {
        if (std::fabs(dx) <= kNewtonStop * std::fmax(1.0, at) &&
            (!regular || std::fabs(dx) <= kRelativeStop * std::fmin(at, 1 - at))) {
            *x = at;
            *settled = true;
            return true;
        }
        double i = 0;
        if (!regularizedBetaI(at, a, b, &i)) return false;
        // The density from its plain pieces while they are normal doubles.
        const double powers = std::pow(at, a - 1) * std::pow(1 - at, b - 1);
        if (regular && !(isNormalDouble(beta) && isNormalDouble(powers)))
            dx = (i - p) / betaDensity(at, 1 - at, a, b);
        else
            dx = (i - p) * beta / powers;
        if (at < dx) {
            at = at / 8;
        } else {
            const double old = at;
            at = at - dx;
            if (at > 1) at = 1 - (1 - old) / 8;
        }
    }
    *settled = false;
    return true;
}

// The classical first guess of the quantile of a small lower tail alpha
// (at most 1/2) of the beta distribution (a, b), and its complement: the
// normal approximation of Abramowitz and Stegun (26.5.22) for a, b > 1,
// otherwise a power of the lower or upper tail or the chi-square
// approximation, as Cran, Martin and Thomas take it.
void lowerTailGuess(double alpha, double a, double b, double* guess, double* complement) {
    const double y = kSqrt2 * inverseComplementaryErrorFunction(2 * alpha);  // upper normal quantile
    if (a > 1 && b > 1) {
        const double r = (y * y - 3) / 6;
        const double s = 1 / (2 * a - 1);
        const double t = 1 / (2 * b - 1);
        const double h = 2 / (s + t);
        const double w = y * std::sqrt(h + r) / h - (t - s) * (r + 5.0 / 6 - 2 / (3 * h));
        const double e = std::exp(2 * w);
        *guess = a / (a + b * e);
        *complement = 1 / (1 + a / (b * e));
        return;
    }
    const double logBeta = std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
    double t = 1 / (9 * b);
    t = 2 * b * std::pow(1 - t + y * std::sqrt(t), 3);
    if (t <= 0) {
        *complement = std::exp((std::log1p(-alpha) + std::log(b) + logBeta) / b);
        *guess = 1 - *complement;
        return;
    }
    t = (4 * a + 2 * b - 2) / t;
    if (t <= 1) {
        *guess = std::exp((std::log(alpha) + std::log(a) + logBeta) / a);
        *complement = 1 - *guess;
        return;
    }
    *complement = 2 / (t + 1);
    *guess = 1 - *complement;
}

// The quantile found; when every point tried lay above it and it is below
// the normal numbers, it lies below the subnormal ones too and rounds to 0.
bool finish(double t, double lo, double* x, double* y) {
    if (lo == 0 && t < DBL_MIN) return put(x, y, 0, 1);
    return put(x, y, t, 1 - t);
}

// The quantile x <= 1/2 of I_x(a, b) = p (q = 1 - p): Newton's method on
// u = ln x for ln T(x) = ln T0, T the smaller of the two tails and T0 its
// target. ln T is close to linear in u in a tail, so the steps stay few
// from any start; a step that would leave the bracket of the points seen so
// far halves the bracket in u instead.
bool smallQuantile(double p, double q, double a, double b, double start, double* x, double* y) {
    if (p == 0) return put(x, y, 0, 1);
    const bool lowerTail = p <= q;
    const double logTarget = std::log(lowerTail ? p : q);
    double lo = 0;    // below the quantile
    double hi = 0.5;  // above it
    double t = start > 0 && start < 0.5 ? start : (start <= 0 ? DBL_MIN : 0.25);
    double previous = kInf;
    for (int n = 0; n < kLogSteps; ++n) {
        double lower = 0;
        double upper = 0;
        if (!regularizedBetaPair(t, 1 - t, a, b, &lower, &upper)) return false;
        const double tail = lowerTail ? lower : upper;
        // Positive when t lies above the quantile (the lower tail rises with
        // t, the upper one falls).
        const double above = lowerTail ? std::log(tail) - logTarget : logTarget - std::log(tail);
        if (above == 0) return put(x, y, t, 1 - t);
        if (above > 0)
            hi = t;
        else
            lo = t;
        // Newton's step in u = ln t (d ln T / d ln t is `slope` in magnitude).
        const double slope = t * betaDensity(t, 1 - t, a, b) / tail;
        const double step = -above / slope;
        if (std::fabs(step) <= kLogStop) return finish(t * std::exp(step), lo, x, y);
        double next = t * std::exp(step);
        if (next > lo && next < hi) {
            // Steps that stop shrinking have reached the rounding of T.
            if (std::fabs(step) <= kLogNoise && std::fabs(step) >= previous / 2) return finish(next, lo, x, y);
            previous = std::fabs(step);
        } else {
            const double floor = lo > 0 ? lo : DBL_TRUE_MIN;
            next = std::sqrt(floor) * std::sqrt(hi);
            if (next <= floor || next >= hi || hi - floor <= kLogStop * hi) return finish(next, lo, x, y);
        }
        t = next;
    }
    return false;
}

// The iteration in logarithms on the side of 1/2 where the quantile lies;
// above 1/2 it finds 1 - x as the quantile of the mirror I_y(b, a) = q.
bool logNewton(double p, double q, double a, double b, double* x, double* y) {
    double lowerHalf = 0;
    double upperHalf = 0;
    if (!regularizedBetaPair(0.5, 0.5, a, b, &lowerHalf, &upperHalf)) return false;
    double guess = 0;
    double complement = 0;
    if (p <= q)
        lowerTailGuess(p, a, b, &guess, &complement);
    else
        lowerTailGuess(q, b, a, &complement, &guess);
    const bool below = p <= q ? p <= lowerHalf : q >= upperHalf;
    if (below) return smallQuantile(p, q, a, b, guess, x, y);
    return smallQuantile(q, p, b, a, complement, y, x);
}

}  // namespace

bool betaInversePair(double p, double q, double a, double b, double* x, double* y) {
    const bool wantComplement = y != nullptr;
    double unused = 0;
    if (!wantComplement) y = &unused;
    if (a < 0 || b < 0 || p < 0 || p > 1 || std::isnan(p) || std::isnan(a) || std::isnan(b))
        return put(x, y, kNaN, kNaN);
    const bool regular = a > 0 && b > 0 && std::isfinite(a) && std::isfinite(b) && q >= 0 && q <= 1;
    if (regular && p == 0) return put(x, y, 0, 1);
    if (regular && q == 0) return put(x, y, 1, 0);
    double root = 0;
    bool settled = false;
    if (!newtonFromMean(p, a, b, regular, &root, &settled)) return false;
    // Kept when the rounding of I - p cannot move it by more than 2^-44 of x
    // and 1 - x, and, for a wanted 1 - x, when x is far enough below 1 for the
    // difference to keep its digits.
    if (settled &&
        (!regular || (p <= kConditionLimit * betaDensity(root, 1 - root, a, b) * std::fmin(root, 1 - root) &&
                      (!wantComplement || 1 - root >= kComplementDigits))))
        return put(x, y, root, 1 - root);
    if (!regular) return false;
    return logNewton(p, q, a, b, x, y);
}

}  // namespace kvx
