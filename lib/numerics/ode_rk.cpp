// Explicit Runge-Kutta stages, error estimate, dense output, error norm and
// step control of the ODE solvers.
#include <algorithm>
#include <cmath>

#include "lib/numerics/ode_machine.h"
#include "lib/numerics/ode_steps.h"

namespace kvx {

// Places the vectors back to back with a running offset: take returns the current offset and
// advances it, so cells ends as the total. Each vector is split complex, 2n doubles. For n = 3 and
// m = 4: y 0, ynew 6, arg 12, err 18, k 24 (six slopes), cells 60.
OdeWorkLayout::OdeWorkLayout(int32_t variant, int32_t m, int32_t n) {
    const int64_t v = 2 * int64_t{n};
    int64_t at = 0;
    auto take = [&at](int64_t cells) {
        const int64_t offset = at;
        at += cells;
        return offset;
    };
    y = take(v);
    ynew = take(v);
    arg = take(v);
    err = take(v);
    if (variant == kOdeStiff) {
        first = take(v);
        last = take(v);
        fbase = take(v);
        tvec = take(v);
        f1 = take(v);
        k1 = take(v);
        k2 = take(v);
        k3 = take(v);
        // Each matrix takes 2n·n doubles, real half then imaginary half; perm gets n doubles that
        // solveRosenbrockSystem reads as int32 pivots.
        jac = take(v * n);
        w = take(v * n);
        scratch = take(v * n);
        perm = take(n);
    } else {
        // The m+2 slopes lie back to back, 2n apart. first is slope 1 and last is slope m+2, at k
        // + (m+1)·2n.
        k = take(v * (m + 2));
        first = k;
        last = k + v * (m + 1);
    }
    cells = at;
}

// Example: period 2, first 1, t 4 gives mod 1 and returns 5; t 5 gives mod 0 and returns 7, a full
// period on.
double nextPeriodicTime(double period, double first, double t) {
    if (first > t) return first;
    const double x = t - first;
    const double mod = period == 0 ? x : x - std::floor(x / period) * period;
    return t + period - mod;
}

void explicitStageArgument(const TableauView& tab, int32_t stage, int32_t nd, int32_t n, double h, const double* y,
                           const double* slopes, double* out) {
    // All 2n components start as y, but only the first nd receive slopes, so components beyond nd
    // carry y through. Zero coefficients are skipped, and slope K_k starts at (k-1)·2n.
    for (int32_t i = 0; i < 2 * n; ++i) out[i] = y[i];
    for (int32_t k = 1; k < stage; ++k) {
        const double a = h * tab.a(stage, k);
        if (a == 0) continue;
        const double* K = slopes + int64_t{k - 1} * 2 * n;
        for (int32_t i = 0; i < nd; ++i) {
            out[i] += a * K[i];
            out[n + i] += a * K[n + i];
        }
    }
}

void explicitSolution(const TableauView& tab, int32_t nd, int32_t n, double h, const double* y, const double* slopes,
                      double* ynew) {
    for (int32_t i = 0; i < 2 * n; ++i) ynew[i] = y[i];
    // Only slopes 1 .. m+1 carry weights b. Slope m+2 enters only the error estimate and the dense
    // output.
    for (int32_t k = 1; k <= tab.m() + 1; ++k) {
        const double b = h * tab.b(k);
        if (b == 0) continue;
        const double* K = slopes + int64_t{k - 1} * 2 * n;
        for (int32_t i = 0; i < nd; ++i) {
            ynew[i] += b * K[i];
            ynew[n + i] += b * K[n + i];
        }
    }
}

void explicitErrorEstimate(const TableauView& tab, int32_t nd, int32_t n, double h, const double* slopes,
                           double* err) {
    // Zeroing all 2n components leaves the components beyond nd with zero error.
    for (int32_t i = 0; i < 2 * n; ++i) err[i] = 0;
    for (int32_t k = 1; k <= tab.stages(); ++k) {
        const double e = h * tab.e(k);
        if (e == 0) continue;
        const double* K = slopes + int64_t{k - 1} * 2 * n;
        for (int32_t i = 0; i < nd; ++i) {
            err[i] += e * K[i];
            err[n + i] += e * K[n + i];
        }
    }
}

void explicitDenseOutput(const TableauView& tab, int32_t nd, int32_t n, double h, double fraction, const double*,
                         const double* slopes, double* out) {
    // out must already hold y, because the y argument is not read. power runs through s, s^2 ..
    // s^q, for example 0.5, 0.25, 0.125, 0.0625 for s = 0.5 and q = 4.
    double power = 1;
    for (int32_t l = 1; l <= tab.q(); ++l) {
        power *= fraction;
        for (int32_t j = 1; j <= tab.stages(); ++j) {
            const double c = h * tab.bi(j, l) * power;
            if (c == 0) continue;
            const double* K = slopes + int64_t{j - 1} * 2 * n;
            for (int32_t i = 0; i < nd; ++i) {
                out[i] += c * K[i];
                out[n + i] += c * K[n + i];
            }
        }
    }
}

double odeErrorNorm(int32_t nd, int32_t n, const double* err, const double* ynew, double threshold, bool normControl) {
    if (normControl) {
        double e2 = 0, y2 = 0;
        for (int32_t i = 0; i < nd; ++i) {
            e2 += err[i] * err[i] + err[n + i] * err[n + i];
            y2 += ynew[i] * ynew[i] + ynew[n + i] * ynew[n + i];
        }
        return std::sqrt(e2) / std::max(std::sqrt(y2), threshold);
    }
    double worst = 0;
    for (int32_t i = 0; i < nd; ++i) {
        // Example: |E_i| = 1e-4, |y_i| = 0.5 and threshold 1e-3 give 2e-4. Where |y_i| is below
        // the threshold, the threshold divides instead.
        const double ratio = std::hypot(err[i], err[n + i]) / std::max(std::hypot(ynew[i], ynew[n + i]), threshold);
        // A NaN is returned at once, because std::max(worst, NaN) keeps worst and would lose it.
        if (std::isnan(ratio)) return ratio;
        worst = std::max(worst, ratio);
    }
    return worst;
}

double stepFactor(int32_t variant, double relTol, double err, double exponent) {
    // The stiff factor has a floor of 0.1 but no ceiling.
    if (variant == kOdeStiff) return std::max(0.1, 0.8 * std::pow(relTol / err, 1.0 / 3));
    // A zero error gives the largest growth directly, without dividing by it. Example: relTol
    // 1e-3, err 2e-3 and exponent 0.2 give 0.8·0.5^0.2 ≈ 0.696, inside [0.5, 1.6].
    if (err == 0) return 1.6;
    return std::min(std::max(0.8 * std::pow(relTol / err, exponent), 0.5), 1.6);
}

}  // namespace kvx
