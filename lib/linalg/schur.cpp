// Schur and Hessenberg kernels and balancing.
#include "lib/linalg/schur.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/vm/kernel_cancel.h"

#include "lib/linalg/householder.h"

namespace kvx {
namespace {

using Idx = int64_t;
using Cd = std::complex<double>;

// This relative bound zeroes subdiagonals during the iteration. The coarser 2^-51 bound below
// decides, after it, which 2-by-2 blocks remain.
constexpr double kEps52 = 0x1p-52;
constexpr double kEps51 = 0x1p-51;
// After the complex iteration, a subdiagonal above this multiple of its neighbouring diagonal
// magnitudes marks a 2-by-2 block that must still be split.
constexpr double kComplexSplitBound = 4.440892098500626e-13;

// The 1-norm of a complex number is used in place of the modulus in every complex magnitude test.
inline double abs1(double re, double im) { return std::fabs(re) + std::fabs(im); }

// Rotation of the finish: rows/columns j-1 and j of a by [cs sn; -sn cs].
void applyRealRotation(double* a, double* z, int32_t n, int32_t j, double cs, double sn) {
    // The left product covers columns j-1 .. n-1 and the right product covers rows 0 .. j. This
    // relies on the other entries of those rows and columns being zero in the quasi-triangular
    // form. z is dense, so all its rows are rotated.
    for (int32_t c = j - 1; c < n; ++c) {
        double p = a[Idx(j - 1) * n + c], q = a[Idx(j) * n + c];
        a[Idx(j - 1) * n + c] = sn * q + cs * p;
        a[Idx(j) * n + c] = cs * q - sn * p;
    }
    for (int32_t r = 0; r <= j; ++r) {
        double p = a[Idx(r) * n + j - 1], q = a[Idx(r) * n + j];
        a[Idx(r) * n + j - 1] = sn * q + cs * p;
        a[Idx(r) * n + j] = cs * q - sn * p;
    }
    if (z)
        for (int32_t r = 0; r < n; ++r) {
            double p = z[Idx(r) * n + j - 1], q = z[Idx(r) * n + j];
            z[Idx(r) * n + j - 1] = sn * q + cs * p;
            z[Idx(r) * n + j] = cs * q - sn * p;
        }
}

// Splits a 2-by-2 block with real eigenvalues at (j-1, j); false when its
// eigenvalues are complex (the block then stays).
bool splitRealBlock(double* a, double* z, int32_t n, int32_t j) {
    // The block's eigenvalues are real when (a00-a11)^2 + 4 a01 a10 >= 0. g takes the root with
    // d's sign to avoid cancellation. Example: for [3 1; 2 2], d is 1, disc is 9, g is 2 and cs =
    // sn = 1/sqrt 2. The result is [4 -1; 0 1].
    double d = a[Idx(j - 1) * n + j - 1] - a[Idx(j) * n + j];
    double sub = a[Idx(j) * n + j - 1];
    double disc = 4.0 * sub * a[Idx(j - 1) * n + j] + d * d;
    if (disc < 0.0) return false;
    double g = d >= 0.0 ? (d + std::sqrt(disc)) / 2.0 : (d - std::sqrt(disc)) / 2.0;
    double r = std::sqrt(sub * sub + g * g);
    applyRealRotation(a, z, n, j, g / r, sub / r);
    // The subdiagonal is set to an exact zero in place of the rotation's rounding residue.
    a[Idx(j) * n + j - 1] = 0.0;
    return true;
}

// Multiplies columns j-1, j of the given rows by the complex 2-by-2 g from the right.
void rotateColumns(double* re, double* im, int32_t n, int32_t rows, int32_t j, const Cd g[2][2]) {
    for (int32_t r = 0; r < rows; ++r) {
        Idx p = Idx(r) * n + j - 1, q = p + 1;
        Cd x(re[p], im ? im[p] : 0.0), y(re[q], im ? im[q] : 0.0);
        Cd nx = x * g[0][0] + y * g[1][0], ny = x * g[0][1] + y * g[1][1];
        re[p] = nx.real(), re[q] = ny.real();
        if (im) im[p] = nx.imag(), im[q] = ny.imag();
    }
}

// Multiplies rows j-1, j (columns j-1 .. n-1) by g^H from the left.
void rotateRowsConj(double* re, double* im, int32_t n, int32_t j, const Cd g[2][2]) {
    for (int32_t c = j - 1; c < n; ++c) {
        Idx p = Idx(j - 1) * n + c, q = Idx(j) * n + c;
        Cd x(re[p], im[p]), y(re[q], im[q]);
        Cd nx = std::conj(g[0][0]) * x + std::conj(g[1][0]) * y;
        Cd ny = std::conj(g[0][1]) * x + std::conj(g[1][1]) * y;
        re[p] = nx.real(), im[p] = nx.imag();
        re[q] = ny.real(), im[q] = ny.imag();
    }
}

}  // namespace

void hessenbergHouseholderReal(int32_t n, double* a, double* q, double* work) {
    if (q) {
        // Q starts as the identity, so applying each reflector from the right accumulates Q
        // itself.
        std::fill(q, q + Idx(n) * n, 0.0);
        for (int32_t i = 0; i < n; ++i) q[Idx(i) * n + i] = 1.0;
    }
    // One reflector is built for each column 0 .. n-3. The last two columns are already
    // Hessenberg.
    for (int32_t i = 0; i + 2 < n; ++i) {
        // When kernelWork reports a stop, the reduction returns with a only partly reduced.
        if (kernelWork(4 * int64_t{n} * n)) return;
        double beta;
        int32_t len = n - 1 - i;
        // The reflector is taken from column i below the diagonal (stride n, length n-1-i). It is
        // applied from the left to rows i+1.., the annihilated entries are set to exact zeros, and
        // it is then applied from the right to columns i+1.. of every row.
        householderVectorReal(a + Idx(i + 1) * n + i, n, len, work, &beta);
        applyHouseholderLeftReal(a + Idx(i + 1) * n, n, n, len, work, 1, beta);
        for (int32_t j = i + 2; j < n; ++j) a[Idx(j) * n + i] = 0.0;
        applyHouseholderRightReal(n, a + i + 1, n, len, work, beta);
        if (q) applyHouseholderRightReal(n, q + i + 1, n, len, work, beta);
    }
}

void hessenbergHouseholderComplex(int32_t n, double* aRe, double* aIm, double* qRe, double* qIm, double* work) {
    if (qRe) {
        std::fill(qRe, qRe + Idx(n) * n, 0.0);
        std::fill(qIm, qIm + Idx(n) * n, 0.0);
        for (int32_t i = 0; i < n; ++i) qRe[Idx(i) * n + i] = 1.0;
    }
    double* tRe = work;
    // The scratch holds the real parts of the reflector in its first n-1 cells and the imaginary
    // parts in the next n-1, for 2n-2 cells in all.
    double* tIm = work + (n > 0 ? n - 1 : 0);
    for (int32_t i = 0; i + 2 < n; ++i) {
        if (kernelWork(4 * int64_t{n} * n)) return;
        double beta;
        int32_t len = n - 1 - i;
        Idx off = Idx(i + 1) * n + i;
        householderVectorComplex(n, aRe + off, aIm + off, len, tRe, tIm, &beta);
        applyHouseholderLeftComplex(aRe + Idx(i + 1) * n, aIm + Idx(i + 1) * n, n, n, len, tRe, tIm, 1, beta);
        for (int32_t j = i + 2; j < n; ++j) aRe[Idx(j) * n + i] = aIm[Idx(j) * n + i] = 0.0;
        applyHouseholderRightComplex(n, aRe + i + 1, aIm + i + 1, n, len, tRe, tIm, beta);
        if (qRe) applyHouseholderRightComplex(n, qRe + i + 1, qIm + i + 1, n, len, tRe, tIm, beta);
    }
}

// The window is rows s .. e. Its two shifts come from the trailing 2-by-2 block's trace and
// determinant, each increased by x.
void doubleShiftStepReal(int32_t off, double* z, double x, int32_t s, double* a, int32_t n) {
    int32_t e = n - 1 - off;
    auto A = [&](int32_t i, int32_t j) -> double& { return a[Idx(i) * n + j]; };
    double tr = A(e - 1, e - 1) + A(e, e) + x;
    double det = A(e - 1, e - 1) * A(e, e) - A(e - 1, e) * A(e, e - 1) + x;
    double v[3];
    // The Hessenberg form leaves only three nonzero entries in the first column of A^2 - tr A +
    // det I. They start the bulge.
    v[0] = A(s, s) * (A(s, s) - tr) + A(s, s + 1) * A(s + 1, s) + det;
    v[1] = (A(s + 1, s + 1) + A(s, s) - tr) * A(s + 1, s);
    v[2] = A(s + 2, s + 1) * A(s + 1, s);
    double tail[2];
    // The first reflector comes from v. Each later one comes from column r0-1 below the bulge,
    // chasing it down. Example: for s 0 and e 4, the steps have lengths 3, 3, 3, 2.
    for (int32_t i = 0; i < e - s; ++i) {
        int32_t r0 = s + i;
        int32_t len = std::min(3, e - r0 + 1);
        double beta;
        if (i == 0)
            householderVectorReal(v, 1, len, tail, &beta);
        else
            householderVectorReal(&A(r0, r0 - 1), n, len, tail, &beta);
        applyHouseholderLeftReal(a + Idx(r0) * n, n, n, len, tail, 1, beta);
        // The entries the reflector annihilates are rounding residue: clear them.
        if (i > 0)
            for (int32_t k = 1; k < len; ++k) A(r0 + k, r0 - 1) = 0.0;
        applyHouseholderRightReal(n, a + r0, n, len, tail, beta);
        if (z) applyHouseholderRightReal(n, z + r0, n, len, tail, beta);
    }
}

// The work runs in three stages: Hessenberg reduction, then double-shift steps on the lowest
// unreduced window larger than 2-by-2, then a finishing sweep over the remaining 2-by-2 blocks.
bool computeRealSchur(double* work, int32_t n, double* a, double* z, bool* hasComplexPair) {
    auto A = [&](int32_t i, int32_t j) -> double& { return a[Idx(i) * n + j]; };
    if (hasComplexPair) *hasComplexPair = false;
    hessenbergHouseholderReal(n, a, z, work);
    bool finished = false;
    for (int64_t iter = 0; iter < 100 * int64_t(n); ++iter) {
        if (kernelWork(4 * int64_t{n} * n)) return false;
        for (int32_t k = 1; k < n; ++k)
            if ((std::fabs(A(k - 1, k - 1)) + std::fabs(A(k, k))) * kEps52 > std::fabs(A(k, k - 1))) A(k, k - 1) = 0.0;
        int32_t e = -1;
        for (int32_t r = n - 1; r >= 2; --r)
            if (A(r, r - 1) != 0.0 && A(r - 1, r - 2) != 0.0) {
                e = r;
                break;
            }
        // Only 1-by-1 and 2-by-2 diagonal blocks remain.
        if (e < 0) {
            finished = true;
            break;
        }
        int32_t s = e - 1;
        while (s > 0 && A(s, s - 1) != 0.0) --s;
        // Every tenth iteration (9, 19, ...) both the trace and the determinant are raised by
        // 0.02*iter, so iteration 9 adds 0.18.
        double x = iter % 10 == 9 ? 0.02 * double(iter) : 0.0;
        doubleShiftStepReal(n - 1 - e, z, x, s, a, n);
    }
    if (!finished) return false;
    bool pair = false;
    for (int32_t j = 1; j < n;) {
        // A block with real eigenvalues is split by a rotation. A block with complex eigenvalues
        // stays and sets the pair flag. The block is skipped as a whole, after zeroing the
        // subdiagonal below it.
        if (std::fabs(A(j, j - 1)) > kEps51 * (std::fabs(A(j, j)) + std::fabs(A(j - 1, j - 1)))) {
            if (!splitRealBlock(a, z, n, j)) pair = true;
            if (j + 1 < n) A(j + 1, j) = 0.0;
            j += 2;
        } else {
            A(j, j - 1) = 0.0;
            j += 1;
        }
    }
    // This clears the bulge residue below the subdiagonal.
    for (int32_t i = 2; i < n; ++i)
        for (int32_t j = 0; j + 1 < i; ++j) A(i, j) = 0.0;
    if (hasComplexPair) *hasComplexPair = pair;
    return true;
}

void convertRealSchurToComplex(double* zIm, double* tRe, double* tIm, double* zRe, int32_t n) {
    // T is real on entry, so its imaginary block starts at zero, and so does Z's when Z is given.
    std::fill(tIm, tIm + Idx(n) * n, 0.0);
    if (zIm) std::fill(zIm, zIm + Idx(n) * n, 0.0);
    auto T = [&](int32_t i, int32_t j) -> double& { return tRe[Idx(i) * n + j]; };
    for (int32_t j = 1; j < n;) {
        if (std::fabs(T(j, j - 1)) > kEps51 * (std::fabs(T(j, j)) + std::fabs(T(j - 1, j - 1)))) {
            double d = T(j - 1, j - 1) - T(j, j);
            double sub = T(j, j - 1);
            double disc = 4.0 * sub * T(j - 1, j) + d * d;
            if (disc < 0.0) {
                double u = std::sqrt(-disc);
                // Dividing by rho makes |cs + i si|^2 + sr^2 = 1, so g is unitary and T remains
                // similar to A.
                double rho = std::sqrt(u * u / 4.0 + d * d / 4.0 + sub * sub);
                double cs = (d / 2.0) / rho, si = (u / 2.0) / rho, sr = sub / rho;
                const Cd g[2][2] = {{Cd(cs, si), Cd(-sr, 0.0)}, {Cd(sr, 0.0), Cd(cs, -si)}};
                // The columns of T are rotated only in rows 0 .. j. Z is rotated in every row, and
                // then the rows of T are rotated by g^H.
                rotateColumns(tRe, tIm, n, j + 1, j, g);
                if (zRe) rotateColumns(zRe, zIm, n, n, j, g);
                rotateRowsConj(tRe, tIm, n, j, g);
                T(j, j - 1) = 0.0;
                tIm[Idx(j) * n + j - 1] = 0.0;
            } else {
                splitRealBlock(tRe, zRe, n, j);
            }
            if (j + 1 < n) T(j + 1, j) = 0.0;
            j += 2;
        } else {
            T(j, j - 1) = 0.0;
            j += 1;
        }
    }
}

void doubleShiftStepComplex(int32_t off, double* zRe, double* zIm, double x, int32_t s, double* aRe, double* aIm,
                            int32_t n) {
    int32_t e = n - 1 - off;
    auto A = [&](int32_t i, int32_t j) { return Cd(aRe[Idx(i) * n + j], aIm[Idx(i) * n + j]); };
    Cd tr = A(e - 1, e - 1) + A(e, e) + x;
    Cd det = A(e - 1, e - 1) * A(e, e) - A(e - 1, e) * A(e, e - 1) + x;
    Cd v0 = A(s, s) * (A(s, s) - tr) + A(s, s + 1) * A(s + 1, s) + det;
    Cd v1 = (A(s + 1, s + 1) + A(s, s) - tr) * A(s + 1, s);
    Cd v2 = A(s + 2, s + 1) * A(s + 1, s);
    double vRe[3] = {v0.real(), v1.real(), v2.real()};
    double vIm[3] = {v0.imag(), v1.imag(), v2.imag()};
    double tRe[2], tIm[2];
    for (int32_t i = 0; i < e - s; ++i) {
        int32_t r0 = s + i;
        int32_t len = std::min(3, e - r0 + 1);
        double beta;
        if (i == 0) {
            householderVectorComplex(1, vRe, vIm, len, tRe, tIm, &beta);
        } else {
            Idx o = Idx(r0) * n + r0 - 1;
            householderVectorComplex(n, aRe + o, aIm + o, len, tRe, tIm, &beta);
        }
        applyHouseholderLeftComplex(aRe + Idx(r0) * n, aIm + Idx(r0) * n, n, n, len, tRe, tIm, 1, beta);
        if (i > 0)
            for (int32_t k = 1; k < len; ++k) aRe[Idx(r0 + k) * n + r0 - 1] = aIm[Idx(r0 + k) * n + r0 - 1] = 0.0;
        applyHouseholderRightComplex(n, aRe + r0, aIm + r0, n, len, tRe, tIm, beta);
        if (zRe) applyHouseholderRightComplex(n, zRe + r0, zIm + r0, n, len, tRe, tIm, beta);
    }
}

// This follows computeRealSchur, except that the exceptional shift comes every twentieth iteration
// and the finish splits every remaining block.
bool computeComplexSchur(double* work, double* aRe, double* aIm, int32_t n, double* uRe, double* uIm) {
    auto m1 = [&](int32_t i, int32_t j) { return abs1(aRe[Idx(i) * n + j], aIm[Idx(i) * n + j]); };
    auto nonZero = [&](int32_t i, int32_t j) { return aRe[Idx(i) * n + j] != 0.0 || aIm[Idx(i) * n + j] != 0.0; };
    hessenbergHouseholderComplex(n, aRe, aIm, uRe, uIm, work);
    bool finished = false;
    for (int64_t iter = 0; iter < 100 * int64_t(n); ++iter) {
        if (kernelWork(4 * int64_t{n} * n)) return false;
        for (int32_t k = 1; k < n; ++k)
            if ((m1(k - 1, k - 1) + m1(k, k)) * kEps52 > m1(k, k - 1))
                aRe[Idx(k) * n + k - 1] = aIm[Idx(k) * n + k - 1] = 0.0;
        int32_t e = -1;
        for (int32_t r = n - 1; r >= 2; --r)
            if (nonZero(r, r - 1) && nonZero(r - 1, r - 2)) {
                e = r;
                break;
            }
        if (e < 0) {
            finished = true;
            break;
        }
        int32_t s = e - 1;
        while (s > 0 && nonZero(s, s - 1)) --s;
        double x = iter % 20 == 19 ? 0.02 * double(iter) : 0.0;
        doubleShiftStepComplex(n - 1 - e, uRe, uIm, x, s, aRe, aIm, n);
    }
    if (!finished) return false;
    auto A = [&](int32_t i, int32_t j) { return Cd(aRe[Idx(i) * n + j], aIm[Idx(i) * n + j]); };
    for (int32_t i = 1; i < n;) {
        if (m1(i, i - 1) > kComplexSplitBound * (m1(i - 1, i - 1) + m1(i, i))) {
            Cd b00 = A(i - 1, i - 1), b01 = A(i - 1, i), b10 = A(i, i - 1), b11 = A(i, i);
            Cd delta = b00 - b11;
            Cd disc = delta * delta + 4.0 * b01 * b10;
            // The eigenvalues of the block are b11 + (delta +- sq)/2. The sign of sq is matched to
            // omega*delta, with omega = e^(-2i arg b10).
            Cd omega = std::polar(1.0, -2.0 * std::arg(b10));
            Cd sq = std::sqrt(disc);
            bool wantNonNegative = (omega * delta).real() >= 0.0;
            if (((omega * sq).real() >= 0.0) != wantNonNegative) sq = -sq;
            Cd x = (delta + sq) / 2.0;
            Cd ox = omega * x;
            double nrm = std::sqrt(std::norm(x) + std::norm(b10));
            // The columns (ox, conj b10) and (-b10, conj ox) are orthogonal, each with norm nrm,
            // because |omega| is 1. This makes g unitary.
            const Cd g[2][2] = {{ox / nrm, -b10 / nrm}, {std::conj(b10) / nrm, std::conj(ox) / nrm}};
            rotateColumns(aRe, aIm, n, i + 1, i, g);
            if (uRe) rotateColumns(uRe, uIm, n, n, i, g);
            rotateRowsConj(aRe, aIm, n, i, g);
            aRe[Idx(i) * n + i - 1] = aIm[Idx(i) * n + i - 1] = 0.0;
            if (i + 1 < n) aRe[Idx(i + 1) * n + i] = aIm[Idx(i + 1) * n + i] = 0.0;
            i += 2;
        } else {
            i += 1;
        }
    }
    for (int32_t i = 2; i < n; ++i)
        for (int32_t j = 0; j + 1 < i; ++j) aRe[Idx(i) * n + j] = aIm[Idx(i) * n + j] = 0.0;
    return true;
}

// Each pass compares the absolute column i sum with the row i sum, diagonal included. Example: for
// csum 1 and rsum 16, f doubles to 4, leaving both sums at 4. Column i is then multiplied by 4 and
// row i divided by 4, which leaves the diagonal unchanged.
void balanceMatrix(int32_t n, double* re, double* im, double* scale) {
    constexpr double kHi = 0x1p49, kLo = 0x1p-49;
    auto mag = [&](int32_t i, int32_t j) {
        Idx e = Idx(i) * n + j;
        return im ? abs1(re[e], im[e]) : std::fabs(re[e]);
    };
    for (int32_t i = 0; i < n; ++i) scale[i] = 1.0;
    // Each change moves a scale by a power of 2 inside (2^-49, 2^49), so the
    // sweeps end; the cap only guards against input that defeats that argument.
    for (int32_t sweep = 0; sweep < 100000; ++sweep) {
        if (kernelWork(2 * int64_t{n} * n)) return;
        bool changed = false;
        for (int32_t i = 0; i < n; ++i) {
            double csum = 0, cmax = 0, rsum = 0, rmax = 0;
            for (int32_t k = 0; k < n; ++k) {
                double c = mag(k, i), r = mag(i, k);
                csum += c, rsum += r;
                cmax = std::max(cmax, c), rmax = std::max(rmax, r);
            }
            // A column or row whose magnitudes are all zero gives no ratio to balance, so it is
            // skipped.
            if (csum == 0.0 || rsum == 0.0) continue;
            double f = 1.0;
            if (csum < rsum) {
                while (2.0 * csum < rsum && f < kHi) {
                    // These stop the doubling before the scaled sum or maximum leaves the 2^-49 ..
                    // 2^49 range.
                    if (!(csum < kHi && rmax > kLo)) break;
                    f *= 2.0, csum *= 2.0, rsum /= 2.0, rmax /= 2.0;
                }
            } else {
                while (2.0 * rsum < csum && f > kLo) {
                    if (!(cmax > kLo && rsum < kHi)) break;
                    f /= 2.0, csum /= 2.0, cmax /= 2.0, rsum *= 2.0;
                }
            }
            double ns = f * scale[i];
            // The factor is applied only when the accumulated scale stays strictly inside (2^-49,
            // 2^49).
            if (f != 1.0 && ns > kLo && ns < kHi) {
                scale[i] = ns;
                for (int32_t k = 0; k < n; ++k) {
                    re[Idx(k) * n + i] *= f;
                    if (im) im[Idx(k) * n + i] *= f;
                    re[Idx(i) * n + k] /= f;
                    if (im) im[Idx(i) * n + k] /= f;
                }
                changed = true;
            }
        }
        if (!changed) break;
    }
}

}  // namespace kvx
