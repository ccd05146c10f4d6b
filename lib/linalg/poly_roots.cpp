// Laguerre's iteration for polynomial roots.
#include "lib/linalg/poly_roots.h"

#include <cmath>
#include <complex>

namespace kvx {
namespace {

using Cd = std::complex<double>;

// Each root finder stops after this many steps whether or not it has converged, and then reports
// false.
constexpr int32_t kMaxIterations = 200;

// The step tolerance: tol e^-n, at least 1e-9.
double stepTolerance(double tol, int32_t n) {
    // The tolerance shrinks as the degree grows. With tol 1e-6 and n 3 it is about 4.98e-8 and is
    // kept; with n 10 it is about 4.5e-11 and is raised to the 1e-9 floor.
    const double t = tol * std::exp(-double(n));
    return t < 1e-9 ? 1e-9 : t;
}

// p, p' and p'' at x, each term the coefficient times its power of x.
template <typename T, typename Coefficient>
void evaluate(Coefficient c, int32_t n, T x, T* p, T* dp, T* ddp) {
    // The loop runs from the constant term upward, so c(n - d) is the coefficient of x^d. The
    // variables previous and beforeThat trail power by one and two steps, which gives the x^(d-1)
    // and x^(d-2) factors of the derivative terms. Example: for x^2 (coefficients 1, 0, 0, with n
    // 2) at x 3, the d 2 term gives p 9, p' 6 and p'' 2.
    T value = 0.0, first = 0.0, second = 0.0;
    T power = 1.0;     // x^d
    T previous = 0.0;  // x^(d-1)
    T beforeThat = 0.0;
    for (int32_t d = 0; d <= n; ++d) {
        const T k = c(n - d);
        value += k * power;
        if (d >= 1) first += double(d) * k * previous;
        if (d >= 2) second += double(d) * double(d - 1) * k * beforeThat;
        beforeThat = previous;
        previous = power;
        power *= x;
    }
    *p = value;
    *dp = first;
    *ddp = second;
}

// The principal square root, by the halves of |D| +- Re D.
Cd squareRoot(Cd d) {
    // Zero is returned directly, because below it u or w would be 0 and the division would be 0/0.
    if (d == Cd(0.0, 0.0)) return 0.0;
    const double modulus = std::abs(d);
    // Each branch takes the square root of a sum of non-negative terms, so nothing cancels, and it
    // derives the other part by division. Example: for 3+4i the modulus is 5, u is 2 and the
    // imaginary part is 4/4, giving 2+i.
    if (d.real() >= 0.0) {
        const double u = std::sqrt((modulus + d.real()) / 2.0);
        return {u, d.imag() / (2.0 * u)};
    }
    const double w = std::sqrt((modulus - d.real()) / 2.0);
    return {d.imag() / (2.0 * w), w};
}

// One complex Laguerre step; true when it counts as converged (x unchanged).
bool complexStep(Cd p, Cd dp, Cd ddp, int32_t n, double t, Cd* x) {
    const double m = double(n - 1);
    // This is the Laguerre discriminant (n-1)((n-1)p'^2 - n p p''). The step is n p / (p' + s).
    const Cd d = m * (m * dp * dp - double(n) * p * ddp);
    Cd s = squareRoot(d);
    // The sign of s is flipped so that p' + s has the larger modulus of the two choices, which
    // keeps the step small and the denominator away from cancellation.
    if (dp.real() * s.real() + dp.imag() * s.imag() < 0.0) s = -s;
    const Cd a = double(n) * p / (dp + s);
    // A NaN step also ends the iteration, leaving *x as it was.
    if ((std::fabs(a.real()) < t && std::fabs(a.imag()) < t) || std::isnan(a.real()) || std::isnan(a.imag()))
        return true;
    *x -= a;
    return false;
}

}  // namespace

bool findQuadraticFactor(double* xRe, const double* p, int32_t n, double* xIm, double tol) {
    const double t = stepTolerance(tol, n);
    // In the real phase z is unused until the iteration leaves the axis.
    bool realPhase = *xIm < 0.0;
    double x = *xRe;
    Cd z(*xRe, realPhase ? 0.0 : *xIm);
    bool converged = false;
    auto coefficient = [p](int32_t i) { return p[i]; };
    auto complexCoefficient = [p](int32_t i) { return Cd(p[i], 0.0); };
    for (int32_t iteration = 0; iteration < kMaxIterations && !converged; ++iteration) {
        if (realPhase) {
            double v, dv, ddv;
            evaluate<double>(coefficient, n, x, &v, &dv, &ddv);
            const double d = double(n - 1) * (double(n - 1) * dv * dv - double(n) * v * ddv);
            if (d < 0.0) {
                // Leave the real axis.
                realPhase = false;
                z = Cd(x, 0.0);
                // This is the first complex step, with sqrt(d) taken as i*sqrt(-d). The phase
                // never returns to real afterwards.
                const Cd a = double(n) * v / Cd(dv, std::sqrt(-d));
                if ((std::fabs(a.real()) < t && std::fabs(a.imag()) < t) || std::isnan(a.real()) ||
                    std::isnan(a.imag()))
                    converged = true;
                else
                    z -= a;
                continue;
            }
            // The root's sign follows dv so the denominator has the larger magnitude. A zero
            // denominator gives step 0, which counts as converged.
            const double denominator = dv >= 0.0 ? dv + std::sqrt(d) : dv - std::sqrt(d);
            const double a = denominator == 0.0 ? 0.0 : double(n) * v / denominator;
            if (std::fabs(a) < t)
                converged = true;
            else
                x -= a;
        } else {
            Cd v, dv, ddv;
            evaluate<Cd>(complexCoefficient, n, z, &v, &dv, &ddv);
            converged = complexStep(v, dv, ddv, n, t, &z);
        }
    }
    // An imaginary part below t is reported as a real root (-1). Otherwise its absolute value is
    // reported, so either member of a conjugate pair reads the same.
    if (realPhase) {
        *xRe = x;
        *xIm = -1.0;
    } else {
        *xRe = z.real();
        *xIm = std::fabs(z.imag()) < t ? -1.0 : std::fabs(z.imag());
    }
    // The outputs hold the last iterate even when this is false.
    return converged;
}

bool findComplexPolynomialRoot(const double* pRe, const double* pIm, int32_t n, double* xRe, double* xIm,
                               double tol) {
    const double t = stepTolerance(tol, n);
    Cd z(*xRe, *xIm);
    // A null pIm makes every coefficient real.
    auto coefficient = [pRe, pIm](int32_t i) { return Cd(pRe[i], pIm ? pIm[i] : 0.0); };
    bool converged = false;
    for (int32_t iteration = 0; iteration < kMaxIterations && !converged; ++iteration) {
        Cd v, dv, ddv;
        evaluate<Cd>(coefficient, n, z, &v, &dv, &ddv);
        converged = complexStep(v, dv, ddv, n, t, &z);
    }
    *xRe = z.real();
    *xIm = z.imag();
    return converged;
}

}  // namespace kvx
