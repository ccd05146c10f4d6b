// Discretisation of linear models and its inverse: zero-order and
// first-order hold through exponentials of augmented matrices, the bilinear
// (Tustin) substitution and matched pole-zero mapping, with the built-ins
// c2dm and d2cm. The kernels work on plain row-major arrays and take their
// work space from the caller; polynomials run highest power first.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Substitutes s = (b z + c)/(d z + e) into num(s)/den(s) (k <= n) and clears
// the fractions: numOut and denOut (n+1 coefficients each; either may be
// null) are divided by denOut's leading coefficient when denOut is wanted.
// work: n+1 cells, apart from num and den.
void substituteBilinear(const double* num, int32_t k, const double* den, int32_t n, double* numOut, double* denOut,
                        double* work, double b, double c, double d, double e);

// Work cells of discretizeTfZoh: 4(n+1)^2 + 2n + 1.
int32_t tfZohWorkCells(int32_t n);
// Zero-order hold of num/den (k <= n, den[0] nonzero): denOut n+1 cells
// (monic); numOut (may be null) n+1 cells when k = n, else n. work:
// tfZohWorkCells(n) cells. False when an eigenvalue iteration did not
// converge.
bool discretizeTfZoh(const double* num, int32_t k, double* numOut, double* denOut, double* work, double ts,
                     int32_t n, const double* den);

// Ad = e^(A Ts), Bd = integral of e^(A t) B over [0, Ts].
// work: 4(n+m)^2 + n + m cells.
void discretizeSsZoh(const double* a, const double* b, double* ad, double* bd, double* work, double ts, int32_t m,
                     int32_t n);

// First-order (triangle) hold: Ad, Bd (n-by-m) and Dd (p-by-m); C is
// unchanged. When x0 (n cells) is given it is reduced by Gamma2 u0 (u0: m
// cells). work: 4N^2 + N cells with N = n + 2m.
void discretizeSsFoh(const double* a, const double* b, const double* c, const double* d, int32_t p, double* ad,
                     double* bd, double* dd, double* work, double* x0, const double* u0, double ts, int32_t m,
                     int32_t n);
// Work cells of discretizeTfFoh.
int32_t tfFohWorkCells(int32_t n);
// First-order hold of num/den (k <= n): denOut monic of degree n, numOut
// (may be null) n+1 coefficients. False when an eigenvalue iteration did
// not converge.
bool discretizeTfFoh(int32_t n, const double* den, int32_t k, const double* num, double* numOut, double* denOut,
                     double* work, double ts);

// Matched pole-zero mapping of num/den (k <= n): denOut n+1 cells; numOut
// (may be null) n cells when k < n (n - k - 1 zeros added at -1), else
// k + 1. The gain is matched at s = 0, or, for integrators and
// differentiators (num(0) or den(0) zero), at the first real point
// s = j 0.1/Ts (j = 1, 2, ...) at least sqrt(eps) away from every pole and
// zero. work: (q+4) q + 1 cells with q = max(n, k).
void discretizeTfMatched(const double* num, int32_t k, const double* den, double* numOut, double* denOut, int32_t n,
                         double ts, double* work);
// The monic polynomial (degree - leading zeros + extra roots) whose roots
// are e^(r Ts) for the roots r of poly, with `extra` roots at -1, right-
// aligned in out (degree + extra + 1 cells). work: (q+4) q + 1 cells,
// q = degree + extra.
void mapRootsMatched(const double* poly, int32_t degree, int32_t extra, double* out, double* work, double ts);

// c2dm(num, den, Ts [, method]) -> [numd, dend];
// c2dm(A, B, C, D, Ts [, method]) -> [Ad, Bd, Cd, Dd]
int32_t builtinC2dm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// d2cm: the inverse, by the bilinear substitution only.
int32_t builtinD2cm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
