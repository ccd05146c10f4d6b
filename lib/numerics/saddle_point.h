// Densities of the Poisson and binomial kinds with no overflow and no
// cancellation, for real (not only whole) arguments: the gamma, beta,
// chi-square, Student t, F, chi and Nakagami densities and the prefactors of
// the incomplete gamma and beta functions are built on them. Each term is
// written as exp(-stirlingError - deviance) / sqrt(2 pi x), whose two
// exponents stay small where the plain product of powers and gamma
// functions overflows or cancels; the result keeps about 1e-14 relative
// wherever it is a normal double.
#pragma once

namespace kvx {

// ln Gamma(n + 1) - (n + 1/2) ln n + n - ln sqrt(2 pi), for n > 0: the error
// of Stirling's formula.
double stirlingError(double n);
// x ln(x / m) + m - x >= 0, for x >= 0 and m > 0, without cancellation when
// x is close to m.
double deviance(double x, double m);
// lambda^x exp(-lambda) / Gamma(x + 1), for x >= 0 and lambda >= 0.
double poissonTerm(double x, double lambda);
// Gamma(n + 1) / (Gamma(x + 1) Gamma(n - x + 1)) p^x q^(n - x), for
// 0 <= x <= n and p + q = 1 (q given apart, so that it keeps its digits).
double binomialTerm(double x, double n, double p, double q);

}  // namespace kvx
