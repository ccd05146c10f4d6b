// Laguerre's iteration for one root of a polynomial, given by its n+1
// coefficients in descending powers (element 0 leads).
#pragma once
#include <cstdint>

namespace kvx {

// Real coefficients. A negative *xIm starts on the real axis at *xRe (the
// iteration leaves it when the discriminant turns negative); otherwise it
// starts in complex arithmetic at (*xRe, *xIm). On return *xRe is the root's
// real part and *xIm is -1 for a real root, else the positive imaginary part
// of the pair *xRe +- i *xIm. True when the iteration converged within 200
// steps.
bool findQuadraticFactor(double* xRe, const double* p, int32_t n, double* xIm, double tol);

// Complex coefficients (pIm may be null): the iteration in complex
// arithmetic from (*xRe, *xIm), which receive the root.
bool findComplexPolynomialRoot(const double* pRe, const double* pIm, int32_t n, double* xRe, double* xIm,
                               double tol);

}  // namespace kvx
