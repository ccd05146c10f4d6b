// Sample kernels of the step and impulse responses: the companion
// realisation of a transfer function, the zero-order-hold step samples of a
// continuous single-input model and the recursions of discrete models.
// Plain arrays in, plain numbers out; matrices row after row, polynomials
// from the highest power. Work sizes are in 8-byte cells.
#pragma once
#include <cstdint>

namespace kvx {

// The controllable companion form of num/den (numDegree <= denDegree,
// den[0] != 0): n = denDegree states, A n-by-n, B = e1 (n), C (n), D (1).
void realizeTransferFunction(const double* num, int32_t numDegree, const double* den, int32_t denDegree, double* a,
                             double* b, double* c, double* d);

inline int64_t continuousStepWorkCells(int32_t n) {
    const int64_t m = int64_t{n} + 1;
    return 3 * m * m + m * (2 * m + 1) + 2 * int64_t{n};
}

// The step response of x' = A x + B u, y = C x + D u (one input, p outputs,
// C p-by-n, D p values or null) at t = k dt for k = k0 .. k0 + count - 1,
// exact for the held unit step: output j's samples go to y[j * stride + i].
// The state at k0 dt comes from one exponential, not from k0 steps.
void computeContinuousStepSamples(int32_t n, int32_t p, const double* a, const double* b, const double* c,
                                  const double* d, double dt, int64_t k0, int64_t count, double* y, int64_t stride,
                                  double* work);

// y_0 .. y_count-1 of the discrete num/den driven by the unit step (or the
// unit pulse), zero initial conditions; the terms are divided by den[0].
void computeDiscreteTfSamples(const double* num, int32_t numDegree, const double* den, int32_t denDegree,
                              bool impulse, int64_t count, double* y);

// The same for x_(k+1) = A x_k + B u_k, y_k = C x_k + D u_k from x_0 = 0;
// output j into y[j * stride + k]. work: 2 n cells.
void computeDiscreteSsSamples(int32_t n, int32_t p, const double* a, const double* b, const double* c,
                              const double* d, bool impulse, int64_t count, double* y, int64_t stride, double* work);

// Single output (C: n values, D: one value) driven by u[k], held over
// [k dt, (k + 1) dt): y[k] for k = 0 .. count - 1 from x_0 = 0. work as
// for the step samples.
void computeHeldInputSamples(int32_t n, const double* a, const double* b, const double* c, double d, double dt,
                             const double* u, int64_t count, double* y, double* work);

}  // namespace kvx
