/*
 * Steps linear state-space models at a fixed step and resamples sampled curves by linear
 * interpolation. For a continuous model, discretizeTriangleHold turns A and B into F, G1 and G2
 * through one block matrix exponential. simulateStateSpace then runs x_(k+1) = F x_k + G1 u_k + G2
 * (u_(k+1) - u_k), so the input ramps linearly between samples. A discrete model uses A and B
 * directly, with G2 zero.
 */
#include "lib/control/simulate.h"

#include <algorithm>
#include <cstring>

#include "lib/linalg/matrix_functions.h"

namespace kvx {

void discretizeTriangleHold(int32_t n, int32_t m, const double* a, const double* b, double h, double* f,
                            double* g1, double* g2, double* work) {
    // exp of [A h, B h, 0; 0, 0, I; 0, 0, 0] holds F, G1 and G2 in its top rows.
    const int32_t s = n + 2 * m;
    // work holds the s-by-s block matrix, its exponential, and then the cells used by
    // computeExpmReal; n = 2 and m = 1 give 4-by-4 blocks.
    const int64_t ss = int64_t{s} * s;
    double* big = work;
    double* e = big + ss;
    double* expmWork = e + ss;
    std::fill(big, big + ss, 0.0);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) big[int64_t{i} * s + j] = a[int64_t{i} * n + j] * h;
        for (int32_t j = 0; j < m; ++j) big[int64_t{i} * s + n + j] = b[int64_t{i} * m + j] * h;
    }
    // This identity block feeds the ramp input into the second input block, so the exponential's
    // third column block is the ramp gain G2.
    for (int32_t j = 0; j < m; ++j) big[int64_t{n + j} * s + n + m + j] = 1;
    computeExpmReal(s, big, e, expmWork);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) f[int64_t{i} * n + j] = e[int64_t{i} * s + j];
        for (int32_t j = 0; j < m; ++j) {
            g1[int64_t{i} * m + j] = e[int64_t{i} * s + n + j];
            g2[int64_t{i} * m + j] = e[int64_t{i} * s + n + m + j];
        }
    }
}

void simulateStateSpace(int32_t n, int32_t m, int32_t p, const double* a, const double* b, const double* c,
                        const double* d, bool discrete, double h, const double* x0, const double* u, int64_t count,
                        double* y, double* work) {
    const int64_t nn = int64_t{n} * n, nm = int64_t{n} * m;
    // work holds F (n*n), G1 and G2 (n*m each), x and next (n each), and then the discretisation
    // scratch, which is used only for continuous models.
    double* f = work;
    double* g1 = f + nn;
    double* g2 = g1 + nm;
    double* x = g2 + nm;
    double* next = x + n;
    double* scratch = next + n;
    if (discrete) {
        std::memcpy(f, a, sizeof(double) * nn);
        std::memcpy(g1, b, sizeof(double) * nm);
        std::fill(g2, g2 + nm, 0.0);
    } else {
        discretizeTriangleHold(n, m, a, b, h, f, g1, g2, scratch);
    }
    for (int32_t i = 0; i < n; ++i) x[i] = x0 != nullptr ? x0[i] : 0.0;
    for (int64_t k = 0; k < count; ++k) {
        const double* uk = u + k * m;
        // At the last step there is no next sample, so du is -u_k; the state this produces is
        // never output.
        const double* un = k + 1 < count ? u + (k + 1) * m : nullptr;
        for (int32_t j = 0; j < p; ++j) {
            double v = 0;
            for (int32_t i = 0; i < n; ++i) v += c[int64_t{j} * n + i] * x[i];
            if (d != nullptr)
                for (int32_t l = 0; l < m; ++l) v += d[int64_t{j} * m + l] * uk[l];
            // The output is taken from x before the update, so y_0 = C x0 + D u_0.
            y[k * p + j] = v;
        }
        for (int32_t i = 0; i < n; ++i) {
            double v = 0;
            for (int32_t l = 0; l < n; ++l) v += f[int64_t{i} * n + l] * x[l];
            for (int32_t l = 0; l < m; ++l) {
                const double du = (un != nullptr ? un[l] : 0.0) - uk[l];
                v += g1[int64_t{i} * m + l] * uk[l] + g2[int64_t{i} * m + l] * du;
            }
            next[i] = v;
        }
        // The update goes through next because every row of F x reads all of the old x.
        std::memcpy(x, next, sizeof(double) * n);
    }
}

double resampleCurveAt(const double* x, const double* y, int64_t count, double t) {
    if (count < 1 || t < x[0]) return 0;
    if (t >= x[count - 1]) return y[count - 1];
    // Here x[0] <= t < x[count - 1], so k lies in 1 .. count-1; for x = {0, 1, 2} and t = 1.5, k
    // is 2.
    const int64_t k = std::upper_bound(x, x + count, t) - x;  // x[k - 1] <= t < x[k]
    const double span = x[k] - x[k - 1];
    // Equal neighbouring times, or a NaN span, give the later value.
    if (!(span > 0)) return y[k];
    return y[k - 1] + (y[k] - y[k - 1]) * (t - x[k - 1]) / span;
}

}  // namespace kvx
