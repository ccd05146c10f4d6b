// The regularized incomplete gamma functions P(a, x) and Q(a, x) = 1 - P(a,
// x), each with its own digits, and the inverse of the gamma distribution
// in the standard scale. regularizedGammaP, the gamma, chi-square, chi and
// Nakagami distribution functions and the gamma and chi-square inverses
// build on them.
#pragma once

namespace kvx {

// Shapes up to kPlainShapeLimit take the series below x = a + 1 and the
// continued fraction above, with the prefactor x^a e^-x / Gamma(a) taken
// plainly from logGamma. Larger shapes take the prefactor from the
// saddle-point terms, and from a = kTemmeShapeFrom near x = a Temme's
// uniform asymptotic expansion, which needs no iteration. P keeps about
// 1e-13 relative for any a > 0 and x >= 0; so does Q, except where it
// falls below e^-700 or so, where exp(-x) itself carries x ulps.
constexpr double kPlainShapeLimit = 8;
constexpr double kTemmeShapeFrom = 1000;

// False when an iteration did not converge (left for a <= 0, where the
// plain series may fail). A NaN operand gives NaN, x = +Inf gives P = 1,
// x = 0 gives P = 0 and x < 0 gives NaN.
bool incompleteGamma(double a, double x, double* p, double* q);

// The y >= 0 with P(a, y) = p, for 0 < p < 1 and a > 0, by Newton's method
// on ln P (p <= 1/2) or on ln Q (p > 1/2) against ln y, from a close start.
// Both are concave in ln y, so the steps approach the root from one side
// after the first; the iteration stops once a step changes y by at most
// 2^-44 relative or ln P (ln Q) is within 2^-40 of its target, and fails
// after 100 steps. A root below the smallest double is 0. The prefactor is
// taken from the Poisson term at every shape: at a tiny shape an error e of
// P becomes e / a in the quantile.
bool incompleteGammaInverse(double p, double a, double* y);

}  // namespace kvx
