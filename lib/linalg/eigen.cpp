// Jacobi, Hessenberg reduction and Hessenberg QR eigenvalue kernels.
#include "lib/linalg/eigen.h"

#include <algorithm>
#include <cmath>

#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

using Idx = int64_t;

// (g, h) -> (g - sn (h + g tau), h + sn (g - h tau)).
inline void rotatePair(double& g, double& h, double sn, double tau) {
    // With cs the rotation cosine and tau = sn / (1 + cs), this is (g, h) -> (cs g - sn h, sn g +
    // cs h), each part written as the old value plus a small correction.
    const double x = g, y = h;
    g = x - sn * (y + x * tau);
    h = y + sn * (x - y * tau);
}

}  // namespace

// Only the diagonal and strict upper triangle of a are read and rotated; d receives the
// eigenvalues, v the rotations as columns, and work holds b and z, the diagonal at the sweep's
// start and the shifts made since.
void computeSymmetricEigenJacobi(int32_t n, double* a, double* d, double* v, double* work) {
    auto A = [&](int32_t i, int32_t j) -> double& { return a[Idx(i) * n + j]; };
    double* b = work;
    double* z = work + n;
    if (v) {
        std::fill(v, v + Idx(n) * n, 0.0);
        for (int32_t i = 0; i < n; ++i) v[Idx(i) * n + i] = 1.0;
    }
    for (int32_t i = 0; i < n; ++i) {
        b[i] = d[i] = A(i, i);
        z[i] = 0.0;
    }
    const double n2 = double(n) * n;
    for (int32_t sweep = 1; sweep <= 50; ++sweep) {
        double sum = 0.0;
        for (int32_t p = 0; p + 1 < n; ++p)
            for (int32_t q = p + 1; q < n; ++q) sum += std::fabs(A(p, q));
        if (sum == 0.0) return;
        if (kernelWork(4 * Idx(n) * n * n)) return;
        // The first four sweeps rotate only entries above a fifth of the mean: n = 4 and sum = 8
        // give 0.2 * 8 / 16 = 0.1. Later sweeps rotate any nonzero entry.
        const double threshold = sweep <= 4 ? 0.2 * sum / n2 : 0.0;
        for (int32_t p = 0; p + 1 < n; ++p)
            for (int32_t q = p + 1; q < n; ++q) {
                const double g = 100.0 * std::fabs(A(p, q));
                // From sweep 6, an entry that even 100 times over vanishes beside both diagonal
                // entries in double precision is zeroed without a rotation.
                if (sweep >= 6 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    A(p, q) = 0.0;
                    continue;
                }
                if (!(std::fabs(A(p, q)) > threshold)) continue;
                double h = d[q] - d[p];
                double t;
                // A dwarfed entry gives t = apq / h without squaring a huge theta; otherwise t is
                // the smaller root of t^2 + 2 theta t - 1 = 0, so |t| <= 1. Equal diagonals give t
                // = 1 and cs = sn = 1/sqrt(2).
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = A(p, q) / h;
                } else {
                    const double theta = 0.5 * h / A(p, q);
                    t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                    if (theta < 0.0) t = -t;
                }
                const double cs = 1.0 / std::sqrt(1.0 + t * t), sn = t * cs, tau = sn / (1.0 + cs);
                h = t * A(p, q);
                // The diagonal shifts by -h and +h; z gathers them so the sweep's end can refresh
                // d as b + z rather than from many small updates.
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                A(p, q) = 0.0;
                for (int32_t j = 0; j < p; ++j) rotatePair(A(j, p), A(j, q), sn, tau);
                for (int32_t j = p + 1; j < q; ++j) rotatePair(A(p, j), A(j, q), sn, tau);
                for (int32_t j = q + 1; j < n; ++j) rotatePair(A(p, j), A(q, j), sn, tau);
                if (v)
                    for (int32_t j = 0; j < n; ++j) rotatePair(v[Idx(j) * n + p], v[Idx(j) * n + q], sn, tau);
            }
        for (int32_t i = 0; i < n; ++i) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0;
        }
    }
}

// Reduces to upper Hessenberg form by elimination with pivoting, each step a similarity so
// eigenvalues are kept; the multipliers stay below the subdiagonal and perm[m] records the row
// exchanged with row m.
void reduceToHessenberg(int32_t n, double* a, int32_t* perm) {
    auto A = [&](int32_t i, int32_t j) -> double& { return a[Idx(i) * n + j]; };
    for (int32_t m = 1; m + 1 < n; ++m) {
        if (kernelWork(4 * Idx(n) * n)) return;
        int32_t i = m;
        double x = 0.0;
        for (int32_t j = m; j < n; ++j)
            if (std::fabs(A(j, m - 1)) > std::fabs(x)) {
                x = A(j, m - 1);
                i = j;
            }
        perm[m] = i;
        if (i != m) {
            for (int32_t j = m - 1; j < n; ++j) std::swap(A(i, j), A(m, j));
            for (int32_t j = 0; j < n; ++j) std::swap(A(j, i), A(j, m));
        }
        if (x == 0.0) continue;
        for (i = m + 1; i < n; ++i) {
            double y = A(i, m - 1);
            if (y == 0.0) continue;
            y /= x;
            A(i, m - 1) = y;
            // Subtracting y times row m from row i is undone on the right by adding y times column
            // i to column m, which keeps the similarity.
            for (int32_t j = m; j < n; ++j) A(i, j) -= y * A(m, j);
            for (int32_t j = 0; j < n; ++j) A(j, m) += y * A(j, i);
        }
    }
}

// Double-shift QR: eigenvalues deflate from the bottom into wr and wi at index nn, and t holds the
// exceptional shifts taken off the diagonal. False when the budget of 30 n iterations runs out or
// kernelWork returns true.
bool computeHessenbergEigenvalues(double* wr, double* wi, double eps, int32_t n, double* h) {
    auto H = [&](int32_t i, int32_t j) -> double& { return h[Idx(i) * n + j]; };
    double anorm = 0.0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = std::max(i - 1, 0); j < n; ++j) anorm += std::fabs(H(i, j));
    if (anorm == 0.0) {
        std::fill(wr, wr + n, 0.0);
        std::fill(wi, wi + n, 0.0);
        return true;
    }
    int64_t budget = 30 * int64_t{n};
    double t = 0.0;
    int32_t nn = n - 1, its = 0;
    while (nn >= 0) {
        int32_t l = nn;
        for (; l >= 1; --l) {
            double s = std::fabs(H(l - 1, l - 1)) + std::fabs(H(l, l));
            // A zero diagonal pair takes a scale from anorm instead, so the test stays relative
            // rather than demanding an exact zero.
            if (s == 0.0) s = anorm / (0.5 * double(nn + 1) * double(nn + 1));
            if (std::fabs(H(l, l - 1)) <= eps * s) break;
        }
        double x = H(nn, nn);
        if (l == nn) {
            wr[nn] = x + t;
            wi[nn] = 0.0;
            --nn;
            its = 0;
            continue;
        }
        double y = H(nn - 1, nn - 1), w = H(nn, nn - 1) * H(nn - 1, nn);
        // A 2-by-2 block has eigenvalues x + p +/- sqrt(q), w being the product of its
        // off-diagonal entries. A real pair takes z with p's sign against cancellation and gets
        // the second root from the product -w: y = 3, x = 1, w = 0 give 3 and 1.
        if (l == nn - 1) {
            const double p = 0.5 * (y - x), q = p * p + w;
            double z = std::sqrt(std::fabs(q));
            x += t;
            if (q > 0.0) {
                z = p >= 0.0 ? p + z : p - z;
                wr[nn - 1] = x + z;
                wr[nn] = x - w / z;
                wi[nn - 1] = wi[nn] = 0.0;
            } else {
                wr[nn - 1] = wr[nn] = x + p;
                wi[nn - 1] = z;
                wi[nn] = -z;
            }
            nn -= 2;
            its = 0;
            continue;
        }
        if (budget == 0) return false;
        --budget;
        if (kernelWork(8 * Idx(n) * (nn + 1))) return false;
        // At the 10th and 20th iteration on one block an exceptional shift built from the last two
        // subdiagonals replaces the usual one.
        if (its == 10 || its == 20) {
            t += x;
            for (int32_t i = 0; i <= nn; ++i) H(i, i) -= x;
            const double s = std::fabs(H(nn, nn - 1)) + std::fabs(H(nn - 1, nn - 2));
            x = y = 0.75 * s;
            w = -0.4375 * s * s;
        }
        ++its;
        int32_t m = nn - 2;
        double p = 0.0, q = 0.0, r = 0.0, z = 0.0;
        // Looks upward for the row m where two small consecutive subdiagonals let the double shift
        // start; p, q and r are scaled by their sum.
        for (; m >= l; --m) {
            z = H(m, m);
            r = x - z;
            double s = y - z;
            p = (r * s - w) / H(m + 1, m) + H(m, m + 1);
            q = H(m + 1, m + 1) - z - r - s;
            r = H(m + 2, m + 1);
            s = std::fabs(p) + std::fabs(q) + std::fabs(r);
            p /= s;
            q /= s;
            r /= s;
            if (m == l) break;
            const double u = std::fabs(H(m, m - 1)) * (std::fabs(q) + std::fabs(r));
            const double v = std::fabs(p) * (std::fabs(H(m - 1, m - 1)) + std::fabs(z) + std::fabs(H(m + 1, m + 1)));
            if (u <= eps * v) break;
        }
        for (int32_t i = m + 2; i <= nn; ++i) {
            H(i, i - 2) = 0.0;
            if (i != m + 2) H(i, i - 3) = 0.0;
        }
        // Chases the bulge with reflectors over rows k..k+2, two rows at the last step where r is
        // 0; a zero vector skips its step.
        for (int32_t k = m; k <= nn - 1; ++k) {
            const bool last = k == nn - 1;
            if (k != m) {
                p = H(k, k - 1);
                q = H(k + 1, k - 1);
                r = last ? 0.0 : H(k + 2, k - 1);
                x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                if (x == 0.0) continue;
                p /= x;
                q /= x;
                r /= x;
            }
            double s = std::sqrt(p * p + q * q + r * r);
            if (p < 0.0) s = -s;
            if (k == m) {
                if (l != m) H(k, k - 1) = -H(k, k - 1);
            } else {
                H(k, k - 1) = -s * x;
            }
            p += s;
            x = p / s;
            y = q / s;
            z = r / s;
            q /= p;
            r /= p;
            for (int32_t j = k; j <= nn; ++j) {
                p = H(k, j) + q * H(k + 1, j);
                if (!last) {
                    p += r * H(k + 2, j);
                    H(k + 2, j) -= p * z;
                }
                H(k + 1, j) -= p * y;
                H(k, j) -= p * x;
            }
            const int32_t top = std::min(nn, k + 3);
            for (int32_t i = l; i <= top; ++i) {
                p = x * H(i, k) + y * H(i, k + 1);
                if (!last) {
                    p += z * H(i, k + 2);
                    H(i, k + 2) -= p * r;
                }
                H(i, k + 1) -= p * q;
                H(i, k) -= p;
            }
        }
    }
    return true;
}

}  // namespace kvx
