// Conversions of a linear model between its forms: state space to transfer
// function, transfer function to state space (controller canonical form),
// and zeros, poles and gain to state space (a cascade of first- and
// second-order sections). The built-ins check their arguments on the value
// stacks, push their results uninitialised and hand the arithmetic to the
// kernels, which work on plain row-major arrays and allocate nothing.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Scratch cells of computeSsToTf for an order-n model.
inline int32_t ssToTfWorkCells(int32_t n) { return n * (n + 5) + 2; }

// den (n+1 cells, monic) is the characteristic polynomial of A; when num is
// given, row j of num is the numerator from input iu to output j: n+1 cells
// with D (D[j][iu] as the direct term), n cells without. False when an
// eigenvalue iteration did not converge.
bool computeSsToTf(const double* a, const double* b, const double* c, const double* d, int32_t iu, int32_t n,
                   int32_t m, int32_t p, double* work, double* num, double* den);

// Controller canonical form of rows numerators of degree numDegree over den
// of degree n (numDegree <= n): A n-by-n, B n-by-1, C rows-by-n, D rows-by-1;
// B, C and D may be null.
void computeTfToSs(const double* num, const double* den, int32_t numDegree, int32_t rows, int32_t n, double* a,
                   double* b, double* c, double* d);

// The cascade of sections of the gain k with nz zeros and np poles (nz <=
// np; im arrays null for real roots): A np-by-np, B np-by-1, C 1-by-np, D
// 1-by-1. The root arrays are reordered in place. False when a complex root
// has no exact conjugate partner.
bool computeZpToSs(double* zRe, int32_t nz, double* pRe, int32_t np, double* a, double* b, double* c, double* d,
                   double k, double* zIm, double* pIm);

// [num, den] = ss2tf(A, B, C, D [, iu])
int32_t builtinSs2tf(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// [A, B, C, D] = tf2ss(num, den)
int32_t builtinTf2ss(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// [A, B, C, D] = zp2ss(z, p, k)
int32_t builtinZp2ss(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// Fails with "KVX:incompSize" and "Noncausal transfer function".
int32_t raiseNoncausal(EngineContext* ctx);

}  // namespace kvx
