// Eigenvalue kernels: the cyclic Jacobi method for real symmetric matrices,
// the reduction of a real matrix to upper Hessenberg form by stabilised
// elementary similarity transforms, and the Francis double-shift QR
// iteration for all eigenvalues of a real Hessenberg matrix. Row-major
// matrices, indices from 0.
#pragma once
#include <cstdint>

namespace kvx {

// d receives the eigenvalues of the symmetric a (its diagonal and strict
// upper triangle are read; the strict upper triangle is destroyed), v (may
// be null) the orthonormal eigenvectors as columns, in the order the sweeps
// leave them. Stops after 50 sweeps, converged or not. work: 2n cells.
void computeSymmetricEigenJacobi(int32_t n, double* a, double* d, double* v, double* work);

// a becomes upper Hessenberg (the multipliers stay below the subdiagonal);
// perm[m] receives the pivot row of step m, m = 1 .. n-2.
void reduceToHessenberg(int32_t n, double* a, int32_t* perm);

// Real and imaginary parts of every eigenvalue of the Hessenberg h (entries
// below the subdiagonal are ignored; h is destroyed); a complex pair comes
// with the positive imaginary part first. False when the budget of 30n
// iterations runs out (wr and wi then partly written).
bool computeHessenbergEigenvalues(double* wr, double* wi, double eps, int32_t n, double* h);

}  // namespace kvx
