// Kernels on real doubles: the error function and its
// inverse, the gamma function and its logarithm, the beta function and the
// regularized incomplete gamma and beta functions. None keeps state; the
// probability distributions and the integer functions build on them.
#pragma once

namespace kvx {

// Modes of errorFunction.
constexpr int kErf = 0;
constexpr int kErfc = 1;
constexpr int kErfcx = 2;  // exp(x^2) erfc(x)

// A power series up to |x| = 1.5 (3 + floor(9|x|) terms), a continued
// fraction for the Mills ratio beyond (3 + floor(32/|x|) levels). The fixed
// term counts bound the accuracy: erf to about 1.4e-9 absolute, erfc to
// about 4.5e-8 relative near |x| = 1.5.
double errorFunction(double x, int mode);
// A rational first guess refined by two Newton steps on errorFunction;
// +-Inf at +-1, NaN outside [-1, 1].
double inverseErrorFunction(double y);
// erfcinv: inverseErrorFunction(1 - y) from kErfcTail to 2 - kErfcTail; in
// the tails, where 1 - y would drop y's digits, Newton steps on ln erfc from
// y (or 2 - y) itself. Inf at 0, -Inf at 2, NaN outside [0, 2].
constexpr double kErfcTail = 0x1p-16;
double inverseComplementaryErrorFunction(double y);
// Cody's rational Chebyshev approximation on [1, 2], a product recurrence
// below 12 and a corrected Stirling series from 12; reflection below 0.
// With roundToInteger: x! rounded to a whole number (NaN unless x is a
// non-negative whole number).
double gammaFunction(double x, bool roundToInteger);
// Lanczos approximation (gamma = 5, six terms), for x > 0; logGamma(0) is
// +Inf. Relative error about 1e-10.
double logGamma(double x);
// P(a, x): incompleteGamma's P (the series below x = a + 1, the continued
// fraction above, Temme's expansion near x = a for large a). False when an
// iteration did not converge. x = +Inf gives 1, a NaN operand or x < 0 NaN
// (both succeed).
bool regularizedGammaP(double a, double x, double* p);
// B(a, b); NaN when a < 0 or b < 0.
double betaFunction(double a, double b);
// I_x(a, b) by a continued fraction (with the symmetry relation above the
// mean); NaN outside [0, 1]. False when the fraction did not converge.
bool regularizedBetaI(double x, double a, double b, double* i);
// I_x(a, b) and its complement 1 - I_x(a, b) = I_y(b, a), each with its
// own digits: the fraction gives the tail on its side of the mean and the
// other is 1 minus it. y is 1 - x given apart, so that a point near 1 keeps
// the digits of its distance from 1. NaN outside [0, 1]; false when the
// fraction did not converge.
bool regularizedBetaPair(double x, double y, double a, double b, double* lower, double* upper);

}  // namespace kvx
