#include "graphics/figures/transfer_function.h"

#include <cmath>

namespace kvx {

namespace {

void horner(const double* c, int32_t degree, double sRe, double sIm, double* re, double* im) {
    double r = 0, i = 0;
    for (int32_t k = 0; k <= degree; ++k) {
        const double nr = r * sRe - i * sIm + c[k];
        i = r * sIm + i * sRe;
        r = nr;
    }
    *re = r;
    *im = i;
}

bool wholeDegree(double v) { return v >= 0 && v <= 1e6 && v == std::floor(v); }

}  // namespace

bool readTransferFunction(const double* p, int64_t n, bool discrete, TransferFunction* tf) {
    const int64_t first = discrete ? 1 : 0;
    if (n < first + 2 || !wholeDegree(p[first]) || !wholeDegree(p[first + 1])) return false;
    tf->sampleTime = discrete ? p[0] : 0.0;
    tf->numeratorDegree = static_cast<int32_t>(p[first]);
    tf->denominatorDegree = static_cast<int32_t>(p[first + 1]);
    if (first + 2 + int64_t{tf->numeratorDegree} + 1 + tf->denominatorDegree + 1 > n) return false;
    tf->numerator = p + first + 2;
    tf->denominator = tf->numerator + tf->numeratorDegree + 1;
    return true;
}

void evaluateTransferFunction(const double* den, double* re, double* im, double sRe, double sIm, int32_t dn,
                              int32_t dd, const double* num) {
    double nr = 0, ni = 0, dr = 0, di = 0;
    horner(num, dn, sRe, sIm, &nr, &ni);
    horner(den, dd, sRe, sIm, &dr, &di);
    // (nr + j ni) / (dr + j di), scaled by the larger part of the divisor.
    if (std::fabs(dr) >= std::fabs(di)) {
        const double t = di / dr, d = dr + di * t;
        *re = (nr + ni * t) / d;
        *im = (ni - nr * t) / d;
    } else {
        const double t = dr / di, d = dr * t + di;
        *re = (nr * t + ni) / d;
        *im = (ni * t - nr) / d;
    }
}

}  // namespace kvx
