// Matrix equations of control design: the Sylvester and continuous Lyapunov
// equations (Hessenberg-Schur method) and the discrete Lyapunov equation
// (bilinear transform to a continuous one). Row-major real matrices.
#pragma once
#include <cstdint>

namespace kvx {

// Cells of work for a left matrix of order m and a right matrix of order n:
// U (m*m), V (n*n), Y (m*n), then a shared area for the reductions, the
// transformed right-hand side and the column solves.
int64_t lyapunovWorkSize(int32_t n, int32_t m);

// c (m-by-n) becomes X with A X + X B + C = 0; b null means B = A' (n = m).
// a, b and work (lyapunovWorkSize(n, m) cells) are destroyed. False only when
// a Schur decomposition does not converge (or the kernel was cancelled).
// Singular step systems (A and -B sharing an eigenvalue) give Inf or NaN.
bool solveSylvesterReal(int32_t m, int32_t n, double* a, double* b, double* c, double* work);

// c (n-by-n) becomes X with A X A' - X + C = 0; a is destroyed; work has
// lyapunovWorkSize(n, n) cells. An eigenvalue -1 of A gives Inf or NaN.
bool solveDiscreteLyapunovReal(int32_t n, double* a, double* c, double* work);

}  // namespace kvx
