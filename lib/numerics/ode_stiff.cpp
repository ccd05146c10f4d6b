// The Rosenbrock 2(3) stages of the stiff solver: finite-difference
// Jacobian and time derivative, the iteration matrix W = I - h d J and its
// solves, the three slopes, the error estimate and the dense output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/linalg/dense_solve.h"
#include "lib/numerics/ode_steps.h"

namespace kvx {
namespace {

// d ≈ 0.2929 and e32 ≈ 7.414 are the Rosenbrock constants shared by the stage and dense output
// formulas. kSqrtEps is the square root of double epsilon, about 1.49e-8.
const double kD = 1 / (2 + std::sqrt(2.0));
const double kE32 = 6 + std::sqrt(2.0);
const double kSqrtEps = std::sqrt(2.220446049250313e-16);

}  // namespace

// The increment grows with the modulus but never falls below kSqrtEps. A modulus of 1e4 gives
// about 1.49e-4, and any modulus up to 1 gives 1.49e-8.
double jacobianDelta(double re, double im) { return kSqrtEps * std::max(1.0, std::hypot(re, im)); }
double timeDelta(double t) { return kSqrtEps * std::max(1.0, std::fabs(t)); }

// jac is stored by rows, with the real parts in the first n·n doubles and the imaginary parts in
// the next n·n. Each column is a forward difference of f against fbase.
void setJacobianColumn(int32_t n, int32_t column, double delta, const double* f, const double* fbase, double* jac) {
    const int64_t cells = int64_t{n} * n;
    for (int32_t r = 0; r < n; ++r) {
        jac[int64_t{r} * n + column] = (f[r] - fbase[r]) / delta;
        jac[cells + int64_t{r} * n + column] = (f[n + r] - fbase[n + r]) / delta;
    }
}

void stiffPrepare(int32_t n, double h, double tau, const double* fbase, const double* jac, double* tvec, double* w) {
    // tvec enters holding a value of f and leaves as the quotient (T - fbase) / tau.
    for (int32_t i = 0; i < 2 * n; ++i) tvec[i] = (tvec[i] - fbase[i]) / tau;
    const int64_t cells = int64_t{n} * n;
    for (int64_t i = 0; i < 2 * cells; ++i) w[i] = -h * kD * jac[i];
    // The identity goes into the real half only. For h = 0.1, the other entries are about -0.0293
    // J.
    for (int32_t i = 0; i < n; ++i) w[int64_t{i} * n + i] += 1;
}

void stiffFirstRightSide(int32_t n, double h, const double* f0, const double* tvec, double* k1) {
    for (int32_t i = 0; i < 2 * n; ++i) k1[i] = f0[i] + h * kD * tvec[i];
}

void solveRosenbrockSystem(int32_t n, bool isComplex, const double* w, double* scratch, double* perm, double* b) {
    const int64_t cells = int64_t{n} * n;
    // perm is reused as int32 pivot storage. The solve is given a copy of W in scratch, so W
    // itself is left unchanged for the later solves of the step.
    int32_t* p = reinterpret_cast<int32_t*>(perm);
    if (isComplex) {
        std::memcpy(scratch, w, sizeof(double) * static_cast<size_t>(2 * cells));
        solveLinearSystemComplex(scratch, b, n, 1, p);
    } else {
        // A real system copies only the real half of W and clears the imaginary half of b after
        // the solve.
        std::memcpy(scratch, w, sizeof(double) * static_cast<size_t>(cells));
        solveLinearSystemReal(1, scratch, b, n, p, 0);
        for (int32_t i = 0; i < n; ++i) b[n + i] = 0;
    }
}

void stiffHalfState(int32_t n, double h, const double* y, const double* k1, double* arg) {
    for (int32_t i = 0; i < 2 * n; ++i) arg[i] = y[i] + h * k1[i] / 2;
}

void stiffSecondStage(int32_t n, const double* f1, const double* k1, double* k2) {
    for (int32_t i = 0; i < 2 * n; ++i) k2[i] = f1[i] - k1[i];
}

void stiffAddFirst(int32_t n, const double* k1, double* k2) {
    for (int32_t i = 0; i < 2 * n; ++i) k2[i] += k1[i];
}

void stiffNewState(int32_t n, double h, const double* y, const double* k2, double* ynew) {
    for (int32_t i = 0; i < 2 * n; ++i) ynew[i] = y[i] + h * k2[i];
}

void stiffThirdRightSide(int32_t n, double h, const double* f2, const double* f1, const double* f0, const double* k1,
                         const double* k2, const double* tvec, double* k3) {
    for (int32_t i = 0; i < 2 * n; ++i)
        k3[i] = f2[i] - kE32 * (k2[i] - f1[i]) - 2 * (k1[i] - f0[i]) + h * kD * tvec[i];
}

void stiffErrorEstimate(int32_t n, double h, const double* k1, const double* k2, const double* k3, double* err) {
    for (int32_t i = 0; i < 2 * n; ++i) err[i] = (h / 6) * (k1[i] - 2 * k2[i] + k3[i]);
}

void stiffDenseOutput(int32_t nd, int32_t n, double h, double fraction, const double* y, const double* k1,
                      const double* k2, double* out) {
    // Example: s = 0 gives a = b = 0 and out = y. s = 1 gives a = 0 and b = 1 - 2d, so out = y + h
    // k2, the same state that stiffNewState forms.
    const double scale = h / (1 - 2 * kD);
    const double a = fraction * (1 - fraction), b = fraction * (fraction - 2 * kD);
    for (int32_t i = 0; i < nd; ++i) {
        out[i] = y[i] + scale * (a * k1[i] + b * k2[i]);
        out[n + i] = y[n + i] + scale * (a * k1[n + i] + b * k2[n + i]);
    }
}

}  // namespace kvx
