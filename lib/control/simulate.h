// Kernels of the simulated responses: a state-space model driven by input
// samples on an even grid (triangle hold for continuous models), and curves
// resampled at given times. Matrices row after row; work in 8-byte cells.
#pragma once
#include <cstdint>

namespace kvx {

inline int64_t triangleHoldWorkCells(int32_t n, int32_t m) {
    const int64_t s = int64_t{n} + 2 * int64_t{m};
    return 4 * s * s + s;
}
inline int64_t simulationWorkCells(int32_t n, int32_t m) {
    return int64_t{n} * n + 2 * int64_t{n} * m + 2 * int64_t{n} + triangleHoldWorkCells(n, m);
}

// The inputs u (count rows of m values) are linear between the samples,
// h apart: x_(k+1) = F x_k + G1 u_k + G2 (u_(k+1) - u_k), the exact map of
// x' = A x + B u over one step; u_count counts as 0. F n-by-n, G1 and G2
// n-by-m. work: triangleHoldWorkCells(n, m).
void discretizeTriangleHold(int32_t n, int32_t m, const double* a, const double* b, double h, double* f,
                            double* g1, double* g2, double* work);

// y (count rows of p values) of x' = A x + B u, y = C x + D u sampled every
// h with the inputs u (count rows of m values) and the initial state x0
// (null: zeros). discrete: A and B are the discrete map itself. D may be
// null. work: simulationWorkCells(n, m).
void simulateStateSpace(int32_t n, int32_t m, int32_t p, const double* a, const double* b, const double* c,
                        const double* d, bool discrete, double h, const double* x0, const double* u, int64_t count,
                        double* y, double* work);

// The value of the curve (x ascending, count points) at time t: linear
// between points, 0 before the first, the last value after the last.
double resampleCurveAt(const double* x, const double* y, int64_t count, double t);

}  // namespace kvx
