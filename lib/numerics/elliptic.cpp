#include "lib/numerics/elliptic.h"

#include <cmath>

#include "lib/numerics/numeric_constants.h"

namespace kvx {

namespace {

using namespace numconst;

constexpr double kLandenTolerance = 1.1102230246251565e-15;
constexpr int kMaxAgmRounds = 64;

// The descending Landen iteration for m in (0, 1) shared by F and E: the
// amplitude, the AGM term a and the doubling factor when it stopped, and
// for E the sums q and S.
struct Landen {
    double phi;   // final amplitude (of |phi|)
    double a;     // final arithmetic mean
    double mult;  // 2^n
    double q;     // 1 - m/2 - sum 2^(j-1) c_j^2
    double s;     // sum c_j sin phi_j
};

bool agmConverged(double a, double next) { return std::fabs(next - a) < (std::fabs(a) + std::fabs(next)) * kLandenTolerance; }

// The amplitude recurrence. For F (sums false) an amplitude on an odd
// multiple of pi/2 is moved slightly off it first; for E the branch of the
// arctangent is chosen by the sign of the tangent, and q and S are summed.
bool landen(double phi, double m, bool sums, Landen* out) {
    const int maxSteps = sums ? 101 : 102;
    double a = 1;
    double b = std::sqrt(1 - m);
    double h = (1 - b) / 2;
    double q = 1 - m / 2;
    double s = 0;
    double mult = 1;
    for (int step = 0; h != 0; ++step) {
        if (step == maxSteps) return false;
        if (sums) {
            const double r = std::tan(phi) > 0 ? 1.2566370614359172 : 1.8849555921538759;
            phi = phi + std::atan((b / a) * std::tan(phi)) + kPi * std::floor((phi + r) / kPi);
            s += h * std::sin(phi);
            q -= mult * h * h;
        } else {
            const double t = (phi + kHalfPi) / kPi;
            if (t == std::floor(t)) phi *= 1.000000000000222;
            phi = phi + std::atan((b / a) * std::tan(phi)) + kPi * std::floor(t);
        }
        mult *= 2;
        const double next = a - h;
        if (agmConverged(a, next)) {
            a = next;
            break;
        }
        b = std::sqrt(a * b);
        a = next;
        h = (a - b) / 2;
    }
    *out = {phi, a, mult, q, s};
    return true;
}

// F(phi|m) for m in [0, 1), and with it the iteration's values.
bool incompleteF(double phi, double m, double* f, Landen* it) {
    const double sign = phi > 0 ? 1.0 : -1.0;
    if (!landen(std::fabs(phi), m, false, it)) return false;
    *f = sign * it->phi / (it->mult * it->a);
    return true;
}

// F and E of (phi|m) for m in [0, 1).
bool incompleteFE(double phi, double m, double* f, double* e, Landen* it) {
    const double sign = phi > 0 ? 1.0 : -1.0;
    if (!landen(std::fabs(phi), m, true, it)) return false;
    *f = sign * it->phi / (it->mult * it->a);
    *e = it->q * *f + sign * it->s;
    return true;
}

}  // namespace

bool completeEllipticKE(double m, double tol, double* k, double* e) {
    if (m == 1) {
        *k = kInf;
        if (e) *e = 1;
        return true;
    }
    if (m > 1 || m < 0) return false;
    if (tol < 0) tol = 0;
    double a = 1;
    double b = std::sqrt(1 - m);
    double s = m;
    double w = 1;
    // The terms fall quadratically until the means agree to round-off;
    // then they may stop falling (the means a last unit apart), and with a
    // zero tolerance the loop ends there.
    double t = kInf;
    double previous = kInf;
    int round = 0;
    do {
        const double h = (a - b) / 2;
        const double next = (a + b) / 2;
        b = std::sqrt(a * b);
        a = next;
        w *= 2;
        previous = t;
        t = w * h * h;
        s += t;
    } while (t > tol && t < previous && ++round < kMaxAgmRounds);
    *k = kPi / (2 * a);
    if (e) *e = *k * (1 - s / 2);
    return true;
}

bool ellipticF(double phi, double m, double* f) {
    if (std::isnan(m)) {
        *f = kNaN;
        return true;
    }
    Landen it{};
    if (m > 1) {
        const double s = std::sqrt(m);
        double value = 0;
        if (!incompleteF(std::asin(s * std::sin(phi)), 1 / m, &value, &it)) return false;
        *f = value / s;
        return true;
    }
    if (m < 0) {
        const double s = std::sqrt(1 - m);
        double value = 0;
        if (!incompleteF(kHalfPi - phi, m / (m - 1), &value, &it)) return false;
        *f = (kPi / (2 * it.a) - value) / s;
        return true;
    }
    if (m == 1) {
        const double sine = std::sin(phi);
        *f = 0.5 * std::log((1 + sine) / (1 - sine));
        return true;
    }
    return incompleteF(phi, m, f, &it);
}

bool ellipticE(double phi, double m, double* e) {
    if (std::isnan(m)) {
        *e = kNaN;
        return true;
    }
    Landen it{};
    double f = 0;
    double value = 0;
    if (m > 1) {
        const double s = std::sqrt(m);
        if (!incompleteFE(std::asin(s * std::sin(phi)), 1 / m, &f, &value, &it)) return false;
        *e = s * value - ((m - 1) / s) * f;
        return true;
    }
    if (m < 0) {
        // With phi = pi/2 - psi, 1 - m sin^2 phi = (1 - m)(1 - m' sin^2 psi)
        // for m' = m / (m - 1), so E(phi|m) = s (E(m') - E(pi/2 - phi|m')).
        const double s = std::sqrt(1 - m);
        if (!incompleteFE(kHalfPi - phi, m / (m - 1), &f, &value, &it)) return false;
        const double complete = it.q * kPi / (2 * it.a);
        *e = s * (complete - value);
        return true;
    }
    if (m == 1) {
        // E(phi|1) grows by 2 over every half period.
        const double n = std::floor((phi + kHalfPi) / kPi);
        const double sine = std::sin(phi);
        *e = 2 * n + (std::fmod(n, 2) == 0 ? sine : -sine);
        return true;
    }
    return incompleteFE(phi, m, &f, e, &it);
}

bool jacobiElliptic(double u, double m, double tol, double* scratch, int levels, double* am, double* sn, double* cn,
                    double* dn) {
    if (m == 1) {
        const double ch = 1 / std::cosh(u);
        if (am) *am = 2 * std::atan(std::exp(u)) - kHalfPi;
        if (sn) *sn = std::tanh(u);
        if (cn) *cn = ch;
        if (dn) *dn = ch;
        return true;
    }
    if (m > 1 || m < 0) return false;
    if (std::isnan(m)) {
        if (am) *am = kNaN;
        if (sn) *sn = kNaN;
        if (cn) *cn = kNaN;
        if (dn) *dn = kNaN;
        return true;
    }
    double* an = scratch;
    double* bn = scratch + levels;
    double* cnl = scratch + 2 * levels;
    double* phin = scratch + 3 * levels;
    an[0] = 1;
    bn[0] = std::sqrt(1 - m);
    cnl[0] = std::sqrt(m);
    int n = 0;
    while (std::fabs(cnl[n]) > tol) {
        ++n;
        if (n >= levels) return false;
        an[n] = (an[n - 1] + bn[n - 1]) / 2;
        bn[n] = std::sqrt(an[n - 1] * bn[n - 1]);
        cnl[n] = (an[n - 1] - bn[n - 1]) / 2;
    }
    phin[n] = std::ldexp(an[n] * u, n);
    for (int k = n; k >= 1; --k)
        phin[k - 1] = (phin[k] + std::asin(cnl[k] * std::sin(std::fmod(phin[k], kTwoPi)) / an[k])) / 2;
    const double amplitude = std::fmod(phin[0], kTwoPi);
    const double s = std::sin(amplitude);
    if (am) *am = amplitude;
    if (sn) *sn = s;
    if (cn) *cn = std::cos(amplitude);
    if (dn) *dn = std::sqrt(1 - m * s * s);
    return true;
}

double dilogarithm(double x) {
    if (!(x > 0)) return kNaN;
    if (x == kInf) return kInf;
    double g = 0;
    double d = 1;
    if (x > 1) {
        const double lx = std::log(x);
        g = -0.5 * lx * lx;
        d = -1;
        x = 1 / x;
    }
    if (x < 0.5) {
        g += d * (1.6449340668482264 - std::log(x) * std::log(1 - x));
        d = -d;
        x = 1 - x;
    }
    const int terms = static_cast<int>(std::floor(4 / (x * x))) + 2;
    double s = 0;
    for (int j = terms; j >= 1; --j) s = (s + 1.0 / (static_cast<double>(j) * j)) * (1 - x);
    return -g - d * s;
}

}  // namespace kvx
