// Gaussian elimination kernels. The left solver pivots through perm without
// moving rows; the right solver is the same elimination on the transposed
// problem (columns of A and B); the factorisation moves rows because its
// result is in pivot order.
#include "lib/linalg/dense_solve.h"

#include <cmath>
#include <utility>

#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

using Idx = int64_t;

// Squared modulus, the pivot size of the complex kernels: it orders candidates as the modulus does
// without taking a square root.
inline double sqMod(double re, double im) { return re * re + im * im; }

// Complex helpers over split values.
struct Cx {
    double re, im;
};
// Complex product, e.g. (1 + 2i)(3 + i) = (3 - 2) + (1 + 6)i = 1 + 7i.
inline Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
// 1 / p as conj(p) / |p|^2.
inline Cx reciprocal(Cx p) {
    // For p = 3 + 4i, t = 25 and the result is 0.12 - 0.16i; p = 0 gives t = 0 and NaN parts,
    // which the callers carry on with.
    double t = sqMod(p.re, p.im);
    return {p.re / t, -p.im / t};
}
// An exactly zero value that is not NaN (NaN compares unequal to 0).
inline bool exactlyZero(double v) { return v == 0.0; }
inline bool exactlyZero(Cx v) { return v.re == 0.0 && v.im == 0.0; }

// Every kernel starts from the identity, so perm describes only the reordering done by that call.
void initPerm(int32_t* perm, int32_t n) {
    for (int32_t i = 0; i < n; ++i) perm[i] = i;
}

// Partial pivoting through a permutation: brings to position k the entry of
// perm[k..n-1] whose pivot size (size(entry); the first one on ties, NaN
// never chosen over a number) is largest, and returns where it stood.
template <class Size>
int32_t pivotToFront(int32_t* perm, int32_t k, int32_t n, Size size) {
    // best starts below every possible size, since sizes are never negative, so the first non-NaN
    // candidate is taken; a NaN fails the > test and is passed over, and if every candidate is NaN
    // jb stays k. Sizes 2, 5, 5 at k, k + 1, k + 2 give jb = k + 1.
    int32_t jb = k;
    double best = -1.0;
    for (int32_t j = k; j < n; ++j) {
        const double v = size(perm[j]);
        if (v > best) best = v, jb = j;
    }
    std::swap(perm[k], perm[jb]);
    // The old position lets the determinant kernels count exchanges: jb != k means two entries of
    // perm were swapped.
    return jb;
}

// Gathers b's rows in perm order, one column at a time, through tmp (n cells).
void reorderRows(double* b, int32_t n, int32_t nrhs, const int32_t* perm, double* tmp) {
    // After a left solve unknown i sits in physical row perm[i]; each column is gathered into tmp
    // first because writing in place would overwrite rows not yet read.
    for (int32_t c = 0; c < nrhs; ++c) {
        for (int32_t i = 0; i < n; ++i) tmp[i] = b[Idx(perm[i]) * nrhs + c];
        for (int32_t i = 0; i < n; ++i) b[Idx(i) * nrhs + c] = tmp[i];
    }
}

// Puts column perm[l] of each row of b at column l, through tmp (n cells).
void reorderColumns(double* b, int32_t n, int32_t nrows, const int32_t* perm, double* tmp) {
    // The right solvers leave component l of each solution row in column perm[l]; tmp keeps the
    // gather from overwriting entries still to be read.
    for (int32_t r = 0; r < nrows; ++r) {
        double* row = b + Idx(r) * n;
        for (int32_t l = 0; l < n; ++l) tmp[l] = row[perm[l]];
        for (int32_t l = 0; l < n; ++l) row[l] = tmp[l];
    }
}

}  // namespace

// Only m - 1 columns need a step because the last row has nothing below it; rows are swapped
// whole, so perm and the physical rows stay in the same pivot order.
void factorLUReal(double* a, int32_t m, int32_t n, int32_t* perm) {
    initPerm(perm, m);
    for (int32_t k = 0; k < m - 1 && k < n; ++k) {
        int32_t p = k;
        // Strict > keeps the earliest row on ties. Column k holding 2 in row k and -4 below picks
        // the -4 row, giving the multiplier 2 / -4 = -0.5.
        double best = std::fabs(a[Idx(k) * n + k]);
        for (int32_t i = k + 1; i < m; ++i) {
            double v = std::fabs(a[Idx(i) * n + k]);
            if (v > best) best = v, p = i;
        }
        std::swap(perm[k], perm[p]);
        if (p != k)
            for (int32_t j = 0; j < n; ++j) std::swap(a[Idx(k) * n + j], a[Idx(p) * n + j]);
        double piv = a[Idx(k) * n + k];
        // An exactly zero pivot is the largest in size, so no number below it is nonzero; the step
        // is skipped and the pivot stays zero in U.
        if (piv == 0.0) continue;
        const double* rk = a + Idx(k) * n;
        for (int32_t i = k + 1; i < m; ++i) {
            double* ri = a + Idx(i) * n;
            // The multiplier overwrites the entry it eliminates, which is how L comes to be stored
            // below the diagonal.
            double l = ri[k] / piv;
            ri[k] = l;
            for (int32_t j = k + 1; j < n; ++j) ri[j] -= l * rk[j];
        }
        // Work is charged per column step; a true result from kernelWork ends the factorisation
        // with the remaining columns unreduced.
        if (kernelWork(int64_t{m} * n)) return;
    }
}

void factorLUComplex(double* re, double* im, int32_t m, int32_t n, int32_t* perm) {
    initPerm(perm, m);
    for (int32_t k = 0; k < m - 1 && k < n; ++k) {
        int32_t p = k;
        double best = sqMod(re[Idx(k) * n + k], im[Idx(k) * n + k]);
        for (int32_t i = k + 1; i < m; ++i) {
            double v = sqMod(re[Idx(i) * n + k], im[Idx(i) * n + k]);
            if (v > best) best = v, p = i;
        }
        std::swap(perm[k], perm[p]);
        if (p != k)
            for (int32_t j = 0; j < n; ++j) {
                std::swap(re[Idx(k) * n + j], re[Idx(p) * n + j]);
                std::swap(im[Idx(k) * n + j], im[Idx(p) * n + j]);
            }
        Cx piv{re[Idx(k) * n + k], im[Idx(k) * n + k]};
        if (exactlyZero(piv)) continue;
        double t = sqMod(piv.re, piv.im);
        for (int32_t i = k + 1; i < m; ++i) {
            Cx x{re[Idx(i) * n + k], im[Idx(i) * n + k]};
            // (x * conj(p)) / |p|^2
            Cx l{(x.re * piv.re + x.im * piv.im) / t, (x.im * piv.re - x.re * piv.im) / t};
            re[Idx(i) * n + k] = l.re;
            im[Idx(i) * n + k] = l.im;
            for (int32_t j = k + 1; j < n; ++j) {
                Cx u{re[Idx(k) * n + j], im[Idx(k) * n + j]};
                Cx d = mul(l, u);
                re[Idx(i) * n + j] -= d.re;
                im[Idx(i) * n + j] -= d.im;
            }
        }
        if (kernelWork(int64_t{m} * n)) return;
    }
}

void solveLinearSystemReal(int32_t nrhs, double* a, double* b, int32_t n, int32_t* perm, uint8_t rhsComplex) {
    // n <= 0 leaves perm and b untouched. The forward sweep scales each pivot row to a unit
    // diagonal, which is never written, so back substitution needs no division.
    if (n <= 0) return;
    initPerm(perm, n);
    // With a real A the real and imaginary blocks of B are independent systems, so every row
    // operation on b is repeated on bIm.
    double* bIm = rhsComplex ? b + Idx(n) * nrhs : nullptr;
    for (int32_t k = 0; k < n; ++k) {
        // Candidates are only the rows not yet used, perm[k..n-1], judged by their entry in column
        // k; rows stay where they are.
        pivotToFront(perm, k, n, [&](int32_t i) { return std::fabs(a[Idx(i) * n + k]); });
        int32_t r = perm[k];
        double* ar = a + Idx(r) * n;
        double h = 1.0 / ar[k];
        for (int32_t c = k + 1; c < n; ++c) ar[c] *= h;
        double* br = b + Idx(r) * nrhs;
        for (int32_t c = 0; c < nrhs; ++c) br[c] *= h;
        double* bri = bIm ? bIm + Idx(r) * nrhs : nullptr;
        if (bri)
            for (int32_t c = 0; c < nrhs; ++c) bri[c] *= h;
        // Column k of the later rows is read as f but not cleared, and entries before k are never
        // read again, so only columns above k are updated.
        for (int32_t j = k + 1; j < n; ++j) {
            int32_t s = perm[j];
            double* as = a + Idx(s) * n;
            double f = as[k];
            if (exactlyZero(f)) continue;
            for (int32_t c = k + 1; c < n; ++c) as[c] -= f * ar[c];
            double* bs = b + Idx(s) * nrhs;
            for (int32_t c = 0; c < nrhs; ++c) bs[c] -= f * br[c];
            if (bri) {
                double* bsi = bIm + Idx(s) * nrhs;
                for (int32_t c = 0; c < nrhs; ++c) bsi[c] -= f * bri[c];
            }
        }
        // A true result from kernelWork returns with b partly solved and not yet reordered.
        if (kernelWork(int64_t{n} * (n + nrhs))) return;
    }
    // Row perm[k] now holds x_k outright: it is removed from every earlier pivot row through that
    // row's entry in column k, last unknown first.
    for (int32_t k = n - 1; k >= 0; --k) {
        int32_t r = perm[k];
        const double* br = b + Idx(r) * nrhs;
        const double* bri = bIm ? bIm + Idx(r) * nrhs : nullptr;
        for (int32_t j = 0; j < k; ++j) {
            int32_t s = perm[j];
            double f = a[Idx(s) * n + k];
            if (exactlyZero(f)) continue;
            double* bs = b + Idx(s) * nrhs;
            for (int32_t c = 0; c < nrhs; ++c) bs[c] -= f * br[c];
            if (bri) {
                double* bsi = bIm + Idx(s) * nrhs;
                for (int32_t c = 0; c < nrhs; ++c) bsi[c] -= f * bri[c];
            }
        }
        if (kernelWork(int64_t{n} * (n + nrhs))) return;
    }
    // a is spent by now and has n * n >= n cells, so it serves as the scratch row.
    reorderRows(b, n, nrhs, perm, a);
    if (bIm) reorderRows(bIm, n, nrhs, perm, a);
}

void solveLinearSystemComplex(double* a, double* b, int32_t n, int32_t nrhs, int32_t* perm) {
    if (n <= 0) return;
    initPerm(perm, n);
    // Split layout: each imaginary block starts right after its real block, n * n and n * nrhs
    // cells on.
    double* aIm = a + Idx(n) * n;
    double* bIm = b + Idx(n) * nrhs;
    for (int32_t k = 0; k < n; ++k) {
        pivotToFront(perm, k, n, [&](int32_t i) {
            Idx e = Idx(i) * n + k;
            return sqMod(a[e], aIm[e]);
        });
        int32_t r = perm[k];
        double *ar = a + Idx(r) * n, *ari = aIm + Idx(r) * n;
        Cx h = reciprocal({ar[k], ari[k]});
        for (int32_t c = k + 1; c < n; ++c) {
            Cx v = mul({ar[c], ari[c]}, h);
            ar[c] = v.re, ari[c] = v.im;
        }
        double *br = b + Idx(r) * nrhs, *bri = bIm + Idx(r) * nrhs;
        for (int32_t c = 0; c < nrhs; ++c) {
            Cx v = mul({br[c], bri[c]}, h);
            br[c] = v.re, bri[c] = v.im;
        }
        for (int32_t j = k + 1; j < n; ++j) {
            int32_t s = perm[j];
            double *as = a + Idx(s) * n, *asi = aIm + Idx(s) * n;
            Cx f{as[k], asi[k]};
            if (exactlyZero(f)) continue;
            for (int32_t c = k + 1; c < n; ++c) {
                Cx d = mul(f, {ar[c], ari[c]});
                as[c] -= d.re, asi[c] -= d.im;
            }
            double *bs = b + Idx(s) * nrhs, *bsi = bIm + Idx(s) * nrhs;
            for (int32_t c = 0; c < nrhs; ++c) {
                Cx d = mul(f, {br[c], bri[c]});
                bs[c] -= d.re, bsi[c] -= d.im;
            }
        }
        if (kernelWork(int64_t{n} * (n + nrhs))) return;
    }
    for (int32_t k = n - 1; k >= 0; --k) {
        int32_t r = perm[k];
        const double *br = b + Idx(r) * nrhs, *bri = bIm + Idx(r) * nrhs;
        for (int32_t j = 0; j < k; ++j) {
            int32_t s = perm[j];
            Cx f{a[Idx(s) * n + k], aIm[Idx(s) * n + k]};
            if (exactlyZero(f)) continue;
            double *bs = b + Idx(s) * nrhs, *bsi = bIm + Idx(s) * nrhs;
            for (int32_t c = 0; c < nrhs; ++c) {
                Cx d = mul(f, {br[c], bri[c]});
                bs[c] -= d.re, bsi[c] -= d.im;
            }
        }
        if (kernelWork(int64_t{n} * (n + nrhs))) return;
    }
    reorderRows(b, n, nrhs, perm, a);
    reorderRows(bIm, n, nrhs, perm, a);
}

// X A = B is the left solve of A^T X^T = B^T: row k of a plays the role of column k, pivots are
// chosen among the unused columns perm[k..], and the columns of b play the role of rows.
void solveRightDivisionReal(double* b, int32_t n, double* a, int32_t nrows, int32_t* perm) {
    if (n <= 0) return;
    initPerm(perm, n);
    for (int32_t k = 0; k < n; ++k) {
        const double* ak = a + Idx(k) * n;
        pivotToFront(perm, k, n, [&](int32_t i) { return std::fabs(ak[i]); });
        int32_t t = perm[k];
        double h = 1.0 / ak[t];
        // Scales the pivot column of the later rows and of b so the pivot counts as 1; ak[t]
        // itself is not written.
        for (int32_t i = k + 1; i < n; ++i) a[Idx(i) * n + t] *= h;
        for (int32_t r = 0; r < nrows; ++r) b[Idx(r) * n + t] *= h;
        for (int32_t j = k + 1; j < n; ++j) {
            int32_t d = perm[j];
            double f = ak[d];
            if (exactlyZero(f)) continue;
            // Column d of the later rows and of b loses f times the pivot column; row k keeps its
            // entries, which back substitution reads as the upper factor.
            for (int32_t i = k + 1; i < n; ++i) a[Idx(i) * n + d] -= f * a[Idx(i) * n + t];
            for (int32_t r = 0; r < nrows; ++r) b[Idx(r) * n + d] -= f * b[Idx(r) * n + t];
        }
        if (kernelWork(int64_t{n} * (n + nrows))) return;
    }
    // Component k, held in b's column perm[k], is removed from the earlier pivot columns through
    // row k's entries, last component first.
    for (int32_t k = n - 1; k >= 0; --k) {
        int32_t t = perm[k];
        for (int32_t j = 0; j < k; ++j) {
            int32_t d = perm[j];
            double f = a[Idx(k) * n + d];
            if (exactlyZero(f)) continue;
            for (int32_t r = 0; r < nrows; ++r) b[Idx(r) * n + d] -= f * b[Idx(r) * n + t];
        }
        if (kernelWork(int64_t{n} * (n + nrows))) return;
    }
    // a, no longer needed, serves again as the n-cell scratch.
    reorderColumns(b, n, nrows, perm, a);
}

void solveRightDivisionComplex(double* b, double* a, int32_t n, int32_t nrows, int32_t* perm) {
    if (n <= 0) return;
    initPerm(perm, n);
    double* aIm = a + Idx(n) * n;
    // b is nrows-by-n here, so its imaginary block starts nrows * n cells on.
    double* bIm = b + Idx(nrows) * n;
    auto A = [&](int32_t i, int32_t j) { return Cx{a[Idx(i) * n + j], aIm[Idx(i) * n + j]}; };
    auto setA = [&](int32_t i, int32_t j, Cx v) { a[Idx(i) * n + j] = v.re, aIm[Idx(i) * n + j] = v.im; };
    auto B = [&](int32_t i, int32_t j) { return Cx{b[Idx(i) * n + j], bIm[Idx(i) * n + j]}; };
    auto setB = [&](int32_t i, int32_t j, Cx v) { b[Idx(i) * n + j] = v.re, bIm[Idx(i) * n + j] = v.im; };
    for (int32_t k = 0; k < n; ++k) {
        pivotToFront(perm, k, n, [&](int32_t i) {
            Cx v = A(k, i);
            return sqMod(v.re, v.im);
        });
        int32_t t = perm[k];
        Cx h = reciprocal(A(k, t));
        for (int32_t i = k + 1; i < n; ++i) setA(i, t, mul(A(i, t), h));
        for (int32_t r = 0; r < nrows; ++r) setB(r, t, mul(B(r, t), h));
        for (int32_t j = k + 1; j < n; ++j) {
            int32_t d = perm[j];
            Cx f = A(k, d);
            if (exactlyZero(f)) continue;
            for (int32_t i = k + 1; i < n; ++i) {
                Cx v = mul(f, A(i, t)), o = A(i, d);
                setA(i, d, {o.re - v.re, o.im - v.im});
            }
            for (int32_t r = 0; r < nrows; ++r) {
                Cx v = mul(f, B(r, t)), o = B(r, d);
                setB(r, d, {o.re - v.re, o.im - v.im});
            }
        }
        if (kernelWork(int64_t{n} * (n + nrows))) return;
    }
    for (int32_t k = n - 1; k >= 0; --k) {
        int32_t t = perm[k];
        for (int32_t j = 0; j < k; ++j) {
            int32_t d = perm[j];
            Cx f = A(k, d);
            if (exactlyZero(f)) continue;
            for (int32_t r = 0; r < nrows; ++r) {
                Cx v = mul(f, B(r, t)), o = B(r, d);
                setB(r, d, {o.re - v.re, o.im - v.im});
            }
        }
        if (kernelWork(int64_t{n} * (n + nrows))) return;
    }
    reorderColumns(b, n, nrows, perm, a);
    reorderColumns(bIm, n, nrows, perm, a);
}

// Elimination as in the left solve with unit-diagonal rows, so the determinant is the product of
// the pivots with one sign change per exchange. For [[0, 1], [1, 0]] step 0 picks row 1 (d = -1,
// pivot 1) and step 1 finds pivot 1, giving -1.
void computeDeterminantReal(int32_t n, double* a, double* det, int32_t* perm) {
    double d = 1.0;
    initPerm(perm, n);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t jb = pivotToFront(perm, k, n, [&](int32_t i) { return std::fabs(a[Idx(i) * n + k]); });
        if (jb != k) d = -d;
        int32_t r = perm[k];
        double* ar = a + Idx(r) * n;
        double p = ar[k];
        d *= p;
        if (p == 0.0) {
            d = 0.0;  // a zero pivot: the determinant is 0 (no sign of zero)
            break;
        }
        for (int32_t c = k + 1; c < n; ++c) ar[c] /= p;
        for (int32_t j = k + 1; j < n; ++j) {
            double* as = a + Idx(perm[j]) * n;
            double f = as[k];
            for (int32_t c = k + 1; c < n; ++c) as[c] -= f * ar[c];
        }
        // n * n units per pivot; n = 0 skips the loop and stores d = 1.
        if (kernelWork(int64_t{n} * n)) return;
    }
    *det = d;
}

// Same steps as the real kernel; an exchange negates both parts of d, and a pivot exactly zero in
// both parts ends with 0 + 0i.
void computeDeterminantComplex(int32_t n, double* re, double* im, double* detRe, double* detIm, int32_t* perm) {
    Cx d{1.0, 0.0};
    initPerm(perm, n);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t jb = pivotToFront(perm, k, n, [&](int32_t i) {
            Idx e = Idx(i) * n + k;
            return sqMod(re[e], im[e]);
        });
        if (jb != k) d = {-d.re, -d.im};
        int32_t r = perm[k];
        double *ar = re + Idx(r) * n, *ai = im + Idx(r) * n;
        Cx p{ar[k], ai[k]};
        d = mul(d, p);
        if (exactlyZero(p)) {
            d = {0.0, 0.0};
            break;
        }
        Cx h = reciprocal(p);
        for (int32_t c = k + 1; c < n; ++c) {
            Cx v = mul({ar[c], ai[c]}, h);
            ar[c] = v.re, ai[c] = v.im;
        }
        for (int32_t j = k + 1; j < n; ++j) {
            double *as = re + Idx(perm[j]) * n, *asi = im + Idx(perm[j]) * n;
            Cx f{as[k], asi[k]};
            for (int32_t c = k + 1; c < n; ++c) {
                Cx v = mul(f, {ar[c], ai[c]});
                as[c] -= v.re, asi[c] -= v.im;
            }
        }
        if (kernelWork(int64_t{n} * n)) return;
    }
    *detRe = d.re;
    *detIm = d.im;
}

}  // namespace kvx
