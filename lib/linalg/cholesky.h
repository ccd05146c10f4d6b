// Cholesky factorisation A = R'*R of a symmetric (Hermitian) positive
// definite matrix, in place. Only the diagonal and the upper triangle of A
// are read; R replaces A with a zero strict lower triangle.
#pragma once
#include <cstdint>

namespace kvx {

// False at the first pivot that is not positive (a is then partly
// overwritten); a NaN pivot goes on.
bool computeCholeskyReal(int32_t n, double* a);
// The complex counterpart; the imaginary part of the diagonal is neither
// read nor written.
bool computeCholeskyComplex(double* re, double* im, int32_t n);

}  // namespace kvx
