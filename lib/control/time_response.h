// Sample recursions of the time responses: a discrete transfer function or
// a discrete state-space model run from rest (or from x0) over a grid,
// driven by the unit step, the unit pulse or given input samples. The
// continuous responses reach them through the hold discretisations of
// discretize.h. Plain arrays in; matrices row after row, polynomials from
// the highest power. Work sizes are in 8-byte cells.
#pragma once
#include <cmath>
#include <cstdint>

namespace kvx {

// The input of a recursion: a sampler (input j at step k), or samples u
// (rows of m values, uCount rows, each held for `hold` steps, 0 after the
// last); without either the unit step (or, with `pulse`, the unit pulse) on
// every input.
struct SampleInput {
    double (*sampler)(const void* context, int64_t k, int32_t j) = nullptr;
    const void* context = nullptr;
    const double* u = nullptr;
    int64_t uCount = 0;
    int32_t hold = 1;
    bool pulse = false;
    double at(int64_t k, int32_t j, int32_t m) const {
        if (sampler != nullptr) return sampler(context, k, j);
        if (u == nullptr) return (!pulse || k == 0) ? 1.0 : 0.0;
        const int64_t row = k / hold;
        return row < uCount ? u[row * m + j] : 0.0;
    }
};

// The grid index of time t on a grid of step h from 0: t / h, taken as the
// nearest integer when it lies within rounding of one (12 * 0.1 / 0.1 is
// 12.000000000000002), so that ceil and floor of it count the grid points
// that t reaches exactly.
inline double gridIndex(double t, double h) {
    const double q = t / h;
    const double nearest = std::round(q);
    return std::fabs(q - nearest) <= 1e-9 * std::fmax(1.0, std::fabs(q)) ? nearest : q;
}

// y_k for k = 0 .. count-1 of num/den (numDegree <= denDegree, den[0] != 0)
// from rest: den[0] y_k + ... + den[r_d] y_(k-r_d) = num[0] u_(k-r) + ...
// with r = denDegree - numDegree. Only k >= first is stored, at
// y[(k - first) * stride]. work: denDegree + 1 cells.
void simulateTfSamples(const double* num, int32_t numDegree, const double* den, int32_t denDegree,
                       const SampleInput& input, int64_t first, int64_t count, double* y, int64_t stride,
                       double* work);

// y_k = C x_k + D u_k, x_(k+1) = A x_k + B u_k from x0 (null: zeros) for
// k = 0 .. count-1; m inputs, p outputs, D may be null. Output j of sample
// k >= first goes to y[j * outputStride + (k - first) * sampleStride].
// work: 2n cells.
void simulateSsSamples(int32_t n, int32_t m, int32_t p, const double* a, const double* b, const double* c,
                       const double* d, const double* x0, const SampleInput& input, int64_t first, int64_t count,
                       double* y, int64_t outputStride, int64_t sampleStride, double* work);

}  // namespace kvx
