// The principal matrix logarithm and square root over LAPACK (complex Schur
// form and products): Parlett's recurrence on the triangular factor when its
// eigenvalues lie well apart, recurrences that never divide by eigenvalue
// differences when some are equal or close; with an estimate of the
// relative error: the lapack group's table function (context, nargin,
// nargout, data word).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Data words: the function applied.
constexpr intptr_t kLapackLogm = 108;   // 'l'
constexpr intptr_t kLapackSqrtm = 115;  // 's'

int32_t lapackMatrixFunction(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1 / 1-2

namespace lapack {

// The scalar functions on the diagonal of the triangular factor.
void principalLog(double a, double b, double* re, double* im);
void principalSqrt(double a, double b, double* re, double* im);

}  // namespace lapack

}  // namespace kvx
