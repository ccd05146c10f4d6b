#include "lib/control/time_response.h"

#include <algorithm>
#include <cstring>

#include "lib/linalg/matrix_functions.h"

namespace kvx {

void realizeTransferFunction(const double* num, int32_t numDegree, const double* den, int32_t denDegree, double* a,
                             double* b, double* c, double* d) {
    const int32_t n = denDegree;
    const double a0 = den[0];
    // The numerator padded to the denominator's length, over a0.
    auto numAt = [&](int32_t i) {
        const int32_t k = i - (denDegree - numDegree);
        return k >= 0 ? num[k] / a0 : 0.0;
    };
    const double b0 = numAt(0);
    *d = b0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) a[int64_t{i} * n + j] = 0;
        a[i] = -den[i + 1] / a0;
        if (i > 0) a[int64_t{i} * n + i - 1] = 1;
        b[i] = i == 0 ? 1 : 0;
        c[i] = numAt(i + 1) - b0 * den[i + 1] / a0;
    }
}

namespace {

// E = exp([A B; 0 0] h), (n+1)-by-(n+1).
void heldExponential(int32_t n, const double* a, const double* b, double h, double* e, double* m, double* work) {
    const int32_t s = n + 1;
    std::fill(m, m + int64_t{s} * s, 0.0);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) m[int64_t{i} * s + j] = a[int64_t{i} * n + j] * h;
        m[int64_t{i} * s + n] = b[i] * h;
    }
    computeExpmReal(s, m, e, work);
}

}  // namespace

void computeContinuousStepSamples(int32_t n, int32_t p, const double* a, const double* b, const double* c,
                                  const double* d, double dt, int64_t k0, int64_t count, double* y, int64_t stride,
                                  double* work) {
    const int32_t s = n + 1;
    const int64_t ss = int64_t{s} * s;
    double* e = work;
    double* m = e + ss;
    double* e0 = m + ss;
    double* expmWork = e0 + ss;
    double* x = expmWork + int64_t{s} * (2 * s + 1);
    double* next = x + n;
    heldExponential(n, a, b, dt, e, m, expmWork);
    // x(k0 dt) = the held block of exp([A B; 0 0] k0 dt).
    if (k0 > 0) {
        heldExponential(n, a, b, static_cast<double>(k0) * dt, e0, m, expmWork);
        for (int32_t i = 0; i < n; ++i) x[i] = e0[int64_t{i} * s + n];
    } else {
        std::fill(x, x + n, 0.0);
    }
    for (int64_t k = 0; k < count; ++k) {
        for (int32_t j = 0; j < p; ++j) {
            double v = d != nullptr ? d[j] : 0.0;
            for (int32_t i = 0; i < n; ++i) v += c[int64_t{j} * n + i] * x[i];
            y[j * stride + k] = v;
        }
        for (int32_t i = 0; i < n; ++i) {
            double v = e[int64_t{i} * s + n];
            for (int32_t l = 0; l < n; ++l) v += e[int64_t{i} * s + l] * x[l];
            next[i] = v;
        }
        std::memcpy(x, next, sizeof(double) * n);
    }
}

void computeDiscreteTfSamples(const double* num, int32_t numDegree, const double* den, int32_t denDegree,
                              bool impulse, int64_t count, double* y) {
    const int64_t r = int64_t{denDegree} - numDegree;
    const double a0 = den[0];
    for (int64_t k = 0; k < count; ++k) {
        double v = 0;
        for (int32_t i = 0; i <= numDegree; ++i) {
            const int64_t at = k - r - i;
            if (at >= 0 && (!impulse || at == 0)) v += num[i] / a0;
        }
        for (int32_t j = 1; j <= denDegree && j <= k; ++j) v -= den[j] / a0 * y[k - j];
        y[k] = v;
    }
}

void computeDiscreteSsSamples(int32_t n, int32_t p, const double* a, const double* b, const double* c,
                              const double* d, bool impulse, int64_t count, double* y, int64_t stride, double* work) {
    double* x = work;
    double* next = work + n;
    std::fill(x, x + n, 0.0);
    for (int64_t k = 0; k < count; ++k) {
        const double u = (!impulse || k == 0) ? 1.0 : 0.0;
        for (int32_t j = 0; j < p; ++j) {
            double v = d != nullptr ? d[j] * u : 0.0;
            for (int32_t i = 0; i < n; ++i) v += c[int64_t{j} * n + i] * x[i];
            y[j * stride + k] = v;
        }
        for (int32_t i = 0; i < n; ++i) {
            double v = b[i] * u;
            for (int32_t l = 0; l < n; ++l) v += a[int64_t{i} * n + l] * x[l];
            next[i] = v;
        }
        std::memcpy(x, next, sizeof(double) * n);
    }
}

void computeHeldInputSamples(int32_t n, const double* a, const double* b, const double* c, double d, double dt,
                             const double* u, int64_t count, double* y, double* work) {
    const int32_t s = n + 1;
    const int64_t ss = int64_t{s} * s;
    double* e = work;
    double* m = e + ss;
    double* expmWork = m + 2 * ss;
    double* x = expmWork + int64_t{s} * (2 * s + 1);
    double* next = x + n;
    heldExponential(n, a, b, dt, e, m, expmWork);
    std::fill(x, x + n, 0.0);
    for (int64_t k = 0; k < count; ++k) {
        double v = d * u[k];
        for (int32_t i = 0; i < n; ++i) v += c[i] * x[i];
        y[k] = v;
        for (int32_t i = 0; i < n; ++i) {
            double w = e[int64_t{i} * s + n] * u[k];
            for (int32_t l = 0; l < n; ++l) w += e[int64_t{i} * s + l] * x[l];
            next[i] = w;
        }
        std::memcpy(x, next, sizeof(double) * n);
    }
}

}  // namespace kvx
