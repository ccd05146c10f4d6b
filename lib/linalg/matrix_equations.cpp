// Sylvester and Lyapunov solvers.
#include "lib/linalg/matrix_equations.h"

#include <algorithm>
#include <cstring>

#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/dense_solve.h"
#include "lib/linalg/matrix_product.h"
#include "lib/linalg/schur.h"

namespace kvx {

// Cells that solveSylvesterReal takes from work: U, V and Y, then a shared area sized for its
// largest use. For m = 2, n = 3 this is 4 + 9 + 6 + max(24, 6, 2) = 43.
int64_t lyapunovWorkSize(int32_t n, int32_t m) {
    const int64_t mm = int64_t{m} * m, nn = int64_t{n} * n, mn = int64_t{m} * n;
    // 4mm + 4m covers a column solve: 2m cells of pivot indices, a system of order up to 2m, and
    // its right-hand side. mn covers C V and Y V'.
    return mm + nn + mn + std::max({4 * mm + 4 * int64_t{m}, mn, int64_t{n} - 1});
}

bool solveSylvesterReal(int32_t m, int32_t n, double* a, double* b, double* c, double* work) {
    // Without a right matrix, the equation is the continuous Lyapunov one, A X + X A' + C = 0, so
    // both orders are m.
    if (b == nullptr) n = m;
    if (m == 0 || n == 0) return true;
    double* u = work;
    double* v = u + int64_t{m} * m;
    double* y = v + int64_t{n} * n;
    double* w = y + int64_t{m} * n;
    bool pair = false;
    // t holds the Schur form whose transpose is the lower quasi-triangular
    // right matrix S: S(k, j) = t(j, k).
    const double* t = nullptr;
    if (b != nullptr) {
        hessenbergHouseholderReal(m, a, u, w);
        // Transposing B lets the Schur step factor B' = V t V'. That gives B = V t' V', so the
        // reduced right matrix is S = t'.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) std::swap(b[int64_t{i} * n + j], b[int64_t{j} * n + i]);
        if (!computeRealSchur(w, n, b, v, &pair)) return false;
        t = b;
    } else {
        if (!computeRealSchur(w, m, a, u, &pair)) return false;
        // B = A' shares A's Schur vectors, so V copies U.
        std::memcpy(v, u, sizeof(double) * size_t(m) * size_t(m));
        t = a;
    }
    auto s = [&](int32_t k, int32_t j) { return t[int64_t{j} * n + k]; };
    // F = -U' C V into c.
    multiplyReal(w, c, v, m, n, n);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double sum = 0;
            // Multiplies by U transposed without forming it: U'(i, k) is read as u(k, i).
            for (int32_t k = 0; k < m; ++k) sum += u[int64_t{k} * m + i] * w[int64_t{k} * n + j];
            c[int64_t{i} * n + j] = -sum;
        }
    if (kernelWork(2 * int64_t{m} * n * (m + n))) return false;
    // H Y + Y S = F, from the last column down, 2-by-2 blocks of S together.
    auto* perm = reinterpret_cast<int32_t*>(w);
    double* sys = w + 2 * int64_t{m};
    const double* h = a;
    for (int32_t j = n - 1; j >= 0;) {
        // A nonzero S(j-1, j) marks a 2-by-2 diagonal block of the Schur form. The two Y columns
        // it couples are solved together.
        const bool block = j > 0 && s(j - 1, j) != 0;
        const int32_t first = block ? j - 1 : j;
        const int32_t width = j - first + 1;
        const int32_t order = width * m;
        double* rhs = sys + int64_t{order} * order;
        std::fill(sys, sys + int64_t{order} * order, 0.0);
        for (int32_t p = 0; p < width; ++p)
            for (int32_t q = 0; q < width; ++q) {
                // Block (p, q) couples column first+q of Y into equation first+p.
                const double coupling = s(first + q, first + p);
                for (int32_t i = 0; i < m; ++i) {
                    double* row = sys + int64_t{p * m + i} * order + int64_t{q} * m;
                    if (p == q)
                        for (int32_t k = 0; k < m; ++k) row[k] = h[int64_t{i} * m + k];
                    row[i] += coupling;
                }
            }
        for (int32_t p = 0; p < width; ++p) {
            const int32_t col = first + p;
            for (int32_t i = 0; i < m; ++i) {
                double sum = c[int64_t{i} * n + col];
                // S is lower quasi-triangular, so column col uses only columns after j, which are
                // already solved. Their terms move to the right-hand side.
                for (int32_t k = j + 1; k < n; ++k) sum -= y[int64_t{i} * n + k] * s(k, col);
                rhs[int64_t{p} * m + i] = sum;
            }
        }
        // The solution overwrites rhs, stacked by column: entry p*m + i is Y(i, first+p).
        solveLinearSystemReal(1, sys, rhs, order, perm, 0);
        for (int32_t p = 0; p < width; ++p)
            for (int32_t i = 0; i < m; ++i) y[int64_t{i} * n + first + p] = rhs[int64_t{p} * m + i];
        if (kernelWork(int64_t{order} * order * order + int64_t{m} * (n - j))) return false;
        j = first - 1;
    }
    // X = U Y V'.
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double sum = 0;
            for (int32_t k = 0; k < n; ++k) sum += y[int64_t{i} * n + k] * v[int64_t{j} * n + k];
            w[int64_t{i} * n + j] = sum;
        }
    // With A = U H U' and B = V S V', the product X = U Y V' carries H Y + Y S = -U' C V back to A
    // X + X B + C = 0.
    multiplyReal(c, u, w, m, m, n);
    return !kernelWork(2 * int64_t{m} * n * (m + n));
}

bool solveDiscreteLyapunovReal(int32_t n, double* a, double* c, double* work) {
    if (n == 0) return true;
    const int64_t nn = int64_t{n} * n;
    std::memcpy(work, a, sizeof(double) * size_t(nn));
    for (int32_t i = 0; i < n; ++i) {
        work[int64_t{i} * n + i] += 1;
        a[int64_t{i} * n + i] -= 1;
    }
    // Ac = (A + I)^-1 (A - I) over a.
    solveLinearSystemReal(n, work, a, n, reinterpret_cast<int32_t*>(work + nn), 0);
    // W = Ac C - C, then C := 0.5 (W Ac' - W) = 0.5 (Ac - I) C (Ac - I)'.
    multiplyReal(work, a, c, n, n, n);
    for (int64_t k = 0; k < nn; ++k) work[k] -= c[k];
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double sum = 0;
            for (int32_t k = 0; k < n; ++k) sum += work[int64_t{i} * n + k] * a[int64_t{j} * n + k];
            // Scalar check: A = 0.5, C = 1 gives Ac = -1/3 and a new C of 8/9. Then 2 Ac X + 8/9 =
            // 0 gives X = 4/3, which also solves 0.25 X - X + 1 = 0.
            c[int64_t{i} * n + j] = 0.5 * (sum - work[int64_t{i} * n + j]);
        }
    if (kernelWork(3 * nn * n)) return false;
    return solveSylvesterReal(n, n, a, nullptr, c, work);
}

}  // namespace kvx
