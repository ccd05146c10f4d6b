/*
 * Runs the difference equations of a discrete transfer function and of a discrete state-space
 * model. Every input value comes from SampleInput::at. Samples before `first` are still computed,
 * because they advance the recursion, but only later samples are stored.
 */
#include "lib/control/time_response.h"

#include <algorithm>
#include <cstring>

namespace kvx {

void simulateTfSamples(const double* num, int32_t numDegree, const double* den, int32_t denDegree,
                       const SampleInput& input, int64_t first, int64_t count, double* y, int64_t stride,
                       double* work) {
    // r is the input delay: numDegree 1 and denDegree 3 give r = 2, so u_(k-2) is the first input
    // term of y_k.
    const int64_t r = int64_t{denDegree} - numDegree;
    const double a0 = den[0];
    const int64_t span = int64_t{denDegree} + 1;
    // The last denDegree + 1 outputs, y_k at work[k % span].
    std::fill(work, work + span, 0.0);
    for (int64_t k = 0; k < count; ++k) {
        double v = 0;
        for (int32_t i = 0; i <= numDegree; ++i) {
            const int64_t at = k - r - i;
            // Inputs before step 0 count as zero, and the transfer function reads one input only,
            // so m = 1.
            if (at >= 0) v += num[i] / a0 * input.at(at, 0, 1);
        }
        // Since j <= denDegree < span, (k - j) % span never reaches the slot k % span that is
        // about to be written.
        for (int32_t j = 1; j <= denDegree && j <= k; ++j) v -= den[j] / a0 * work[(k - j) % span];
        work[k % span] = v;
        if (k >= first) y[(k - first) * stride] = v;
    }
}

void simulateSsSamples(int32_t n, int32_t m, int32_t p, const double* a, const double* b, const double* c,
                       const double* d, const double* x0, const SampleInput& input, int64_t first, int64_t count,
                       double* y, int64_t outputStride, int64_t sampleStride, double* work) {
    double* x = work;
    double* next = work + n;
    for (int32_t i = 0; i < n; ++i) x[i] = x0 != nullptr ? x0[i] : 0.0;
    for (int64_t k = 0; k < count; ++k) {
        if (k >= first) {
            for (int32_t j = 0; j < p; ++j) {
                double v = 0;
                for (int32_t i = 0; i < n; ++i) v += c[int64_t{j} * n + i] * x[i];
                if (d != nullptr)
                    for (int32_t l = 0; l < m; ++l) v += d[int64_t{j} * m + l] * input.at(k, l, m);
                // Output j of sample k goes to y[j * outputStride + (k - first) * sampleStride].
                y[j * outputStride + (k - first) * sampleStride] = v;
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            double v = 0;
            for (int32_t l = 0; l < n; ++l) v += a[int64_t{i} * n + l] * x[l];
            for (int32_t l = 0; l < m; ++l) v += b[int64_t{i} * m + l] * input.at(k, l, m);
            next[i] = v;
        }
        if (n > 0) std::memcpy(x, next, sizeof(double) * n);
    }
}

}  // namespace kvx
