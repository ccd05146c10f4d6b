// The arithmetic of one ODE step, on split complex vectors (n real parts
// followed by n imaginary parts) of which the first nd components are
// integrated: explicit Runge-Kutta stages, error estimate and dense output
// from a tableau; the Rosenbrock 2(3) stages of the stiff solver; the error
// norm and step-size factor; and the layout of the work slot that holds them.
#pragma once
#include <cstdint>

#include "lib/numerics/ode_tableau.h"

namespace kvx {

// Offsets (in doubles) of the vectors of a step in the work slot; unused
// ones are 0 sized.
struct OdeWorkLayout {
    int64_t y = 0, ynew = 0, arg = 0, err = 0;
    int64_t first = 0, last = 0;  // slope at (t, y), and at the new point
    int64_t k = 0;                // explicit: the m+2 slopes, first and last among them
    int64_t fbase = 0, tvec = 0, f1 = 0, k1 = 0, k2 = 0, k3 = 0;  // stiff
    int64_t jac = 0, w = 0, scratch = 0, perm = 0;                // stiff: n-by-n split complex
    int64_t cells = 0;
    OdeWorkLayout(int32_t variant, int32_t m, int32_t n);
};

// Time of the next periodic event strictly after t: first when it lies
// after t, else t + period - mod(t - first, period).
double nextPeriodicTime(double period, double first, double t);

// The argument of stage j (2 .. m+1): y + h (a(j,1) K_1 + ... + a(j,j-1) K_(j-1)).
void explicitStageArgument(const TableauView& tab, int32_t stage, int32_t nd, int32_t n, double h, const double* y,
                           const double* slopes, double* out);
// y + h (b_1 K_1 + ... + b_(m+1) K_(m+1)).
void explicitSolution(const TableauView& tab, int32_t nd, int32_t n, double h, const double* y, const double* slopes,
                      double* ynew);
// E = h (e_1 K_1 + ... + e_(m+2) K_(m+2)).
void explicitErrorEstimate(const TableauView& tab, int32_t nd, int32_t n, double h, const double* slopes,
                           double* err);
// out (holding y) += sum over l of s^l h (BI(1,l) K_1 + ... + BI(m+2,l) K_(m+2)).
void explicitDenseOutput(const TableauView& tab, int32_t nd, int32_t n, double h, double fraction, const double* y,
                         const double* slopes, double* out);

// max |E_i| / max(|y_i|, threshold), or with normControl the ratio of the
// Euclidean norms, over the first nd components (moduli of complex values).
double odeErrorNorm(int32_t nd, int32_t n, const double* err, const double* ynew, double threshold, bool normControl);
// The factor of the next step: explicit 0.8 (relTol/err)^exponent within
// [0.5, 1.6]; stiff max(0.1, 0.8 (relTol/err)^(1/3)).
double stepFactor(int32_t variant, double relTol, double err, double exponent);

// Finite-difference increments of the Jacobian and of the time derivative.
double jacobianDelta(double re, double im);
double timeDelta(double t);
// Column `column` of J (n-by-n by rows, split) = (f - fbase) / delta.
void setJacobianColumn(int32_t n, int32_t column, double delta, const double* f, const double* fbase, double* jac);
// T = (T - fbase) / tau; W = I - h d J.
void stiffPrepare(int32_t n, double h, double tau, const double* fbase, const double* jac, double* tvec, double* w);
// k1 = F0 + h d T.
void stiffFirstRightSide(int32_t n, double h, const double* f0, const double* tvec, double* k1);
// b = W \ b, W kept (scratch holds 2 n n doubles, perm n doubles).
void solveRosenbrockSystem(int32_t n, bool isComplex, const double* w, double* scratch, double* perm, double* b);
// arg = y + h k1 / 2.
void stiffHalfState(int32_t n, double h, const double* y, const double* k1, double* arg);
// k2 = F1 - k1.
void stiffSecondStage(int32_t n, const double* f1, const double* k1, double* k2);
// k2 += k1.
void stiffAddFirst(int32_t n, const double* k1, double* k2);
// ynew = y + h k2.
void stiffNewState(int32_t n, double h, const double* y, const double* k2, double* ynew);
// k3 = F2 - e32 (k2 - F1) - 2 (k1 - F0) + h d T.
void stiffThirdRightSide(int32_t n, double h, const double* f2, const double* f1, const double* f0, const double* k1,
                         const double* k2, const double* tvec, double* k3);
// E = (h / 6) (k1 - 2 k2 + k3).
void stiffErrorEstimate(int32_t n, double h, const double* k1, const double* k2, const double* k3, double* err);
// out (holding y) = y + h / (1 - 2d) (s (1 - s) k1 + s (s - 2d) k2) over the first nd components.
void stiffDenseOutput(int32_t nd, int32_t n, double h, double fraction, const double* y, const double* k1,
                      const double* k2, double* out);

}  // namespace kvx
