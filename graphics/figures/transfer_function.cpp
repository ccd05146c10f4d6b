/*
 * Reads a transfer function record's payload into its two degrees and pointers to its coefficient
 * arrays, which stay inside the payload.
 */
#include "graphics/figures/transfer_function.h"

#include <cmath>

namespace kvx {

namespace {

// The 10^6 bound keeps the cast to int32_t in range.
bool wholeDegree(double v) { return v >= 0 && v <= 1e6 && v == std::floor(v); }

}  // namespace

bool readTransferFunction(const double* p, int64_t n, bool discrete, TransferFunction* tf) {
    const int64_t first = discrete ? 1 : 0;
    if (n < first + 2 || !wholeDegree(p[first]) || !wholeDegree(p[first + 1])) return false;
    tf->sampleTime = discrete ? p[0] : 0.0;
    tf->numeratorDegree = static_cast<int32_t>(p[first]);
    tf->denominatorDegree = static_cast<int32_t>(p[first + 1]);
    // For example, discrete [ts, 1, 2, b1, b0, a2, a1, a0] needs n >= 8.
    if (first + 2 + int64_t{tf->numeratorDegree} + 1 + tf->denominatorDegree + 1 > n) return false;
    tf->numerator = p + first + 2;
    tf->denominator = tf->numerator + tf->numeratorDegree + 1;
    return true;
}

}  // namespace kvx
