// Densities of the gamma, beta, Student t and F families built on the
// Poisson and binomial terms, for any size of parameter: no power or gamma
// function is formed apart, so nothing overflows or cancels, and the result
// keeps about 1e-13 relative wherever it is a normal double. The plain
// formulas of the distribution table stay in use where they are accurate
// (`plainIsSound`).
#pragma once

namespace kvx {

// A plain product of powers and gamma functions is used as it is when its
// value is a finite normal double and the exponents it went through are
// modest: `exponentScale`, the sum of the magnitudes of the logarithms of its
// pieces, bounds both its error (about exponentScale * 2^-52) and the range
// of the pieces (none of them over- or underflowed).
bool plainIsSound(double value, double exponentScale);
bool isNormalDouble(double v);

// Gamma(s + t + 1) / (Gamma(s + 1) Gamma(t + 1)) p^s q^t for s, t >= 0 and
// p + q = 1: the binomial term with both counts given, so that a small count
// beside a large one keeps its digits (it is never formed as a difference).
double binomialTermOfCounts(double s, double t, double p, double q);
// y^(a - 1) e^-y / Gamma(a), for y > 0 and a > 0 (the gamma density of
// scale 1).
double standardGammaDensity(double y, double a);
// x^(a - 1) y^(b - 1) / B(a, b) with y = 1 - x given apart, for 0 < x < 1
// and a, b > 0.
double betaDensity(double x, double y, double a, double b);
// The Student t density with k > 0 degrees of freedom (any real k).
double studentDensity(double x, double k);
// The F density with d1, d2 > 0, for x > 0.
double fisherDensity(double x, double d1, double d2);

}  // namespace kvx
