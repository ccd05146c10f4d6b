// The inverse of the regularized incomplete beta function, which the beta,
// Student t and F quantiles build on.
#pragma once

namespace kvx {

// x with I_x(a, b) = p, and y = 1 - x, each with its own digits (y may be
// null when only x is wanted); q is 1 - p given apart, so that a p near 1
// keeps the digits of its distance from 1.
// Newton's method on I from the mean as far as it settles on a quantile whose
// digits the tail it solved on can hold; otherwise (large parameters, far
// tails, a quantile near 0 or 1) Newton's method on the logarithms of the
// point and of the smaller tail, from the classical first guess and inside
// a bracket, on the side of 1/2 where the quantile lies. NaN when a < 0,
// b < 0 or p is outside [0, 1]; false when an iteration did not converge.
bool betaInversePair(double p, double q, double a, double b, double* x, double* y);

}  // namespace kvx
