// The native lyap, dlyap, care and dare built-ins.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/dense_solve.h"
#include "lib/linalg/linalg_builtins.h"
#include "lib/linalg/matrix_equations.h"
#include "lib/linalg/matrix_product.h"
#include "lib/linalg/schur.h"

namespace kvx {

namespace {

// A plain double matrix without an imaginary block.
bool isRealDoubleMatrix(EngineContext* ctx, int32_t depth) {
    // Fails both for a value getMatrix refuses and for one that carries an imaginary block.
    double *re = nullptr, *im = nullptr;
    return getMatrix(ctx, depth, nullptr, nullptr, &re, &im) == kOk && im == nullptr;
}

// reserveScratch takes an int32 count, so larger requests are refused with kDataOverflow before
// narrowing; otherwise the reservation's status is passed back.
int32_t reserveWork(EngineContext* ctx, int64_t cells, double** work) {
    if (cells > INT32_MAX) return kDataOverflow;
    void* p = nullptr;
    const int32_t st = reserveScratch(ctx, int32_t(cells), &p);
    *work = static_cast<double*>(p);
    return st;
}

// A is deepest and C on top, with B between them when three arguments come. A must be square of
// C's row count and B square of C's column count. With two, C must be square and the solver gets a
// null B. Only C survives the final drop, so the result is C as the solver leaves it.
int32_t builtinLyapUncancelled(EngineContext* ctx, int32_t nargin, int32_t) {
    if (checkArgumentSignature(ctx, nargin, "RR[R") != kOk) return kWrongType47;
    int32_t m = 0, n = 0, ar = 0, ac = 0;
    double *c = nullptr, *a = nullptr, *b = nullptr, *im = nullptr;
    for (int32_t depth = 0; depth < nargin; ++depth)
        if (!isRealDoubleMatrix(ctx, depth)) return kWrongType47;
    getMatrix(ctx, 0, &m, &n, &c, &im);
    getMatrix(ctx, nargin - 1, &ar, &ac, &a, &im);
    if (ar != ac || ar != m) return kIncompSize;
    if (nargin == 3) {
        int32_t br = 0, bc = 0;
        getMatrix(ctx, 1, &br, &bc, &b, &im);
        if (br != bc || br != n) return kIncompSize;
    } else if (m != n) {
        return kIncompSize;
    }
    double* work = nullptr;
    int32_t st = reserveWork(ctx, lyapunovWorkSize(n, m), &work);
    if (st != kOk) return st;
    if (!solveSylvesterReal(m, n, a, b, c, work)) return kNoConvergence;
    return dropValues(ctx, 1, nargin - 1);
}

// C on top and A beneath must be square and of one order; unlike lyap, a mismatch gives kBadSize.
// C is the one value kept as the result.
int32_t builtinDlyapUncancelled(EngineContext* ctx, int32_t nargin, int32_t) {
    if (checkArgumentSignature(ctx, nargin, "RR") != kOk) return kWrongType47;
    int32_t cr = 0, cc = 0, ar = 0, ac = 0;
    double *c = nullptr, *a = nullptr, *im = nullptr;
    if (!isRealDoubleMatrix(ctx, 0) || !isRealDoubleMatrix(ctx, 1)) return kWrongType47;
    getMatrix(ctx, 0, &cr, &cc, &c, &im);
    getMatrix(ctx, 1, &ar, &ac, &a, &im);
    if (cr != cc || ar != ac || ar != cr) return kBadSize;
    double* work = nullptr;
    int32_t st = reserveWork(ctx, lyapunovWorkSize(cr, cr), &work);
    if (st != kOk) return st;
    if (!solveDiscreteLyapunovReal(cr, a, c, work)) return kNoConvergence;
    return dropValues(ctx, 1, 1);
}

// Plane rotation exchanging the diagonal entries i and i+1 of the triangular
// form t (order N, imaginary block ti or null) and updating u alike.
void exchangeDiagonalPair(int32_t N, double* tr, double* ti, double* ur, double* ui, int32_t i) {
    // at indexes T(i, i), at + 1 is T(i, i+1) and at + N + 1 is T(i+1, i+1).
    const int64_t at = int64_t{i} * N + i;
    double c = 0, sr = 1, si = 0;  // the plain exchange unless set below
    if (ti == nullptr) {
        const double a = tr[at], b = tr[at + 1], d = tr[at + N + 1];
        // The rotation maps column i onto the normalised eigenvector (b, d - a) of the 2-by-2
        // block, so T(i, i) becomes d. With a = 1, b = 1, d = 3: r = 2, c ≈ 0.447, s ≈ 0.894. A b
        // that is tiny against |a| + |d| keeps the plain exchange c = 0, s = 1.
        if ((std::fabs(a) + std::fabs(d)) * 2.220446049250313e-15 <= std::fabs(b)) {
            const double r = (d - a) / b;
            c = 1 / std::sqrt(1 + r * r);
            sr = c * r;
        }
    } else if (tr[at + 1] != 0 || ti[at + 1] != 0) {
        // r = (d - a) / b by Smith's scaled division, branching on the larger part of b so that
        // |b|² is never formed. An exactly zero b keeps the plain exchange.
        const double nr = tr[at + N + 1] - tr[at], ni = ti[at + N + 1] - ti[at];
        const double br = tr[at + 1], bi = ti[at + 1];
        double rr, ri;
        if (std::fabs(br) >= std::fabs(bi)) {
            const double q = bi / br, den = br + bi * q;
            rr = (nr + ni * q) / den;
            ri = (ni - nr * q) / den;
        } else {
            const double q = br / bi, den = br * q + bi;
            rr = (nr * q + ni) / den;
            ri = (ni * q - nr) / den;
        }
        c = 1 / std::sqrt(1 + rr * rr + ri * ri);
        sr = c * rr;
        si = c * ri;
    }
    // Columns: new i = c col_i + s col_i+1, new i+1 = c col_i+1 - conj(s) col_i.
    auto columns = [&](double* mr, double* mi, int32_t rows) {
        for (int32_t k = 0; k < rows; ++k) {
            double* p = mr + int64_t{k} * N + i;
            const double xr = p[0], yr = p[1];
            const double xi = mi ? mi[p - mr] : 0, yi = mi ? mi[p - mr + 1] : 0;
            p[0] = c * xr + sr * yr - si * yi;
            p[1] = c * yr - sr * xr - si * xi;
            if (mi) {
                mi[p - mr] = c * xi + sr * yi + si * yr;
                mi[p - mr + 1] = c * yi - sr * xi + si * xr;
            }
        }
    };
    columns(ur, ui, N);
    // T's columns change only in rows 0 to i+1, since the triangle is zero below them; U's columns
    // change in every row.
    columns(tr, ti, i + 2);
    // Rows: new i = c row_i + conj(s) row_i+1, new i+1 = c row_i+1 - s row_i.
    for (int32_t k = i; k < N; ++k) {
        // The loop starts at column i because rows i and i+1 are zero to the left of it.
        const int64_t p = int64_t{i} * N + k, q = p + N;
        const double xr = tr[p], yr = tr[q];
        const double xi = ti ? ti[p] : 0, yi = ti ? ti[q] : 0;
        tr[p] = c * xr + sr * yr + si * yi;
        tr[q] = c * yr - sr * xr + si * xi;
        if (ti) {
            ti[p] = c * xi + sr * yi - si * yr;
            ti[q] = c * yi - sr * xi - si * xr;
        }
    }
}

// Pointers into the five work values, each imaginary pointer belonging to the value beside it: X
// (n-by-n), H (2n-by-2n), W1 (n-by-m, real), W2 (m-by-m, real) and U (2n-by-2n).
struct RiccatiWork {
    double *xr, *xi, *hr, *hi, *w1, *w2, *ur, *ui;
};

// Fetches the work values pushed on top (X, H, W1, W2, U, deepest first).
RiccatiWork riccatiWork(EngineContext* ctx, int32_t above) {
    // above counts the values pushed over U since then; the builtin calls this again after each
    // later push.
    RiccatiWork w{};
    getMatrix(ctx, above + 4, nullptr, nullptr, &w.xr, &w.xi);
    getMatrix(ctx, above + 3, nullptr, nullptr, &w.hr, &w.hi);
    double* none = nullptr;
    getMatrix(ctx, above + 2, nullptr, nullptr, &w.w1, &none);
    getMatrix(ctx, above + 1, nullptr, nullptr, &w.w2, &none);
    getMatrix(ctx, above, nullptr, nullptr, &w.ur, &w.ui);
    return w;
}

// Builds the 2n-by-2n matrix H, Hamiltonian for care and symplectic for dare, and reorders its
// Schur form so the n stable eigenvalues lead. It then solves X = U21 / U11 from the leading Schur
// vectors. A is deepest, then B, Q and the optional R and S. The optional outputs are those
// eigenvalues and the gain K.
int32_t builtinRiccatiUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    const bool discrete = data == 'd';
    int32_t st = checkArgumentSignature(ctx, nargin, "R+");
    // A failed "R+" check is accepted when "RRRL" matches; otherwise the first status is returned.
    if (st != kOk && checkArgumentSignature(ctx, nargin, "RRRL") != kOk) return st;
    bool gForm = false;
    // Only care takes a trailing logical. It says B already holds the n-by-n G, so no R or S
    // follows and K cannot be requested.
    if (!discrete && nargin == 4 && isLogicalValue(ctx, 0)) {
        uint8_t flag = 0;
        if ((st = popBooleanScalar(ctx, &flag)) != kOk) return st;
        gForm = flag != 0;
        nargin = 3;
    }
    for (int32_t depth = 0; depth < nargin; ++depth)
        if (!isRealDoubleMatrix(ctx, depth)) return kWrongType47;
    int32_t n = 0, m = 0, r = 0, cols = 0;
    double *a = nullptr, *b = nullptr, *q = nullptr, *rm = nullptr, *s = nullptr, *im = nullptr;
    if (getMatrix(ctx, nargin - 2, &n, &m, &b, &im) != kOk) return kWrongType47;
    if (gForm) {
        if (n != m) return kNonSquareSize;
        if (nargout >= 3) return kTooManyArgout;
    }
    if (getMatrix(ctx, nargin - 1, &r, &cols, &a, &im) != kOk) return kWrongType47;
    if (r != n || cols != n) return kIncompSize;
    if (getMatrix(ctx, nargin - 3, &r, &cols, &q, &im) != kOk) return kWrongType47;
    if (r != n || cols != n) return kIncompSize;
    if (nargin >= 4) {
        if (getMatrix(ctx, nargin - 4, &r, &cols, &rm, &im) != kOk) return kWrongType47;
        if (r != m || cols != m) return kIncompSize;
    }
    if (nargin >= 5) {
        if (getMatrix(ctx, nargin - 5, &r, &cols, &s, &im) != kOk) return kWrongType47;
        if (r != n || cols != m) return kIncompSize;
    }
    const int32_t N = 2 * n;
    double* tmp = nullptr;
    // Pushes X, H, W1, W2 and U, deepest first. The pointers these pushes return are discarded,
    // and riccatiWork fetches all five afterwards.
    if ((st = pushMatrix(ctx, n, n, &tmp, &tmp)) != kOk) return st;
    if ((st = pushMatrix(ctx, N, N, &tmp, &tmp)) != kOk) return st;
    if ((st = pushMatrix(ctx, n, m, &tmp, nullptr)) != kOk) return st;
    if ((st = pushMatrix(ctx, m, m, &tmp, nullptr)) != kOk) return st;
    if ((st = pushMatrix(ctx, N, N, &tmp, &tmp)) != kOk) return st;
    // The permutation scratch sits at the free end; it is taken again after
    // every later push so that no pushed value shares its cells.
    const int32_t permCells = std::max(n, m) / 2 + 1;
    void* scratch = nullptr;
    if ((st = reserveScratch(ctx, permCells, &scratch)) != kOk) return st;
    auto* perm = static_cast<int32_t*>(scratch);
    RiccatiWork w = riccatiWork(ctx, 0);
    const int64_t nn = int64_t{n} * n, nm = int64_t{n} * m, mm = int64_t{m} * m;
    // Clearing 2·N·N cells from hr zeroes H's imaginary block as well.
    std::fill(w.hr, w.hr + 2 * int64_t{N} * N, 0.0);
    auto hAt = [&](int32_t i, int32_t j) -> double& { return w.hr[int64_t{i} * N + j]; };
    auto transposeInto = [&](double* dst, const double* src, int32_t rows, int32_t cl) {  // dst = src'
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cl; ++j) dst[int64_t{j} * rows + i] = src[int64_t{i} * cl + j];
    };
    // W1 := W1 / R with a fresh copy of R in W2.
    auto divideByR = [&] {
        // rm is read again when K is formed, so only this copy goes to the solver.
        std::memcpy(w.w2, rm, sizeof(double) * size_t(mm));
        solveRightDivisionReal(w.w1, m, w.w2, n, perm);
    };
    // Adds W1 * S' to the n-by-n block at (row0, 0) of H.
    auto addW1TimesSt = [&](int32_t row0) {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) {
                double sum = 0;
                for (int32_t k = 0; k < m; ++k) sum += w.w1[int64_t{i} * m + k] * s[int64_t{j} * m + k];
                // H(row0 + i, j) += the sum over k of W1(i, k) S(j, k), that is W1 S'.
                hAt(row0 + i, j) += sum;
            }
    };
    auto setH12FromW1 = [&](double sign) {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) {
                double sum = 0;
                for (int32_t k = 0; k < m; ++k) sum += w.w1[int64_t{i} * m + k] * b[int64_t{j} * m + k];
                hAt(i, n + j) = sign * sum;
            }
    };
    // care: H11 = A - B R^-1 S', H12 = -B R^-1 B' (or -G), H21 = -(Q - S R^-1 S') and H22 = -H11'.
    // A missing R acts as the identity and a missing S as zero.
    if (!discrete) {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) hAt(i, j) = a[int64_t{i} * n + j];
        for (int64_t k = 0; k < nm; ++k) w.w1[k] = -b[k];
        if (rm) divideByR();
        if (s) addW1TimesSt(0);
        if (gForm) {
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < n; ++j) hAt(i, n + j) = -b[int64_t{i} * n + j];
        } else {
            setH12FromW1(1);
        }
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) hAt(n + i, j) = -q[int64_t{i} * n + j];
        if (s) {
            std::memcpy(w.w1, s, sizeof(double) * size_t(nm));
            if (rm) divideByR();
            addW1TimesSt(n);
        }
        // H22 is filled last because it transposes the finished H11.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) hAt(n + i, n + j) = -hAt(j, i);
    } else {
        // dare: W1 = B R^-1, and G = W1 B' is parked in H12 while H11 and the final H12 are built
        // from it.
        std::memcpy(w.w1, b, sizeof(double) * size_t(nm));
        if (rm) divideByR();
        setH12FromW1(1);  // G
        // U's blocks serve as temporaries; they are unused until the Schur form is computed.
        double* z = w.ur;
        double* coef = w.ui;
        // Z = (-A')^-1 Q; H21 = Z; H11 = A - G Z.
        std::memcpy(z, q, sizeof(double) * size_t(nn));
        // coef receives A' afresh before each of the three solves instead of being reused after
        // one.
        transposeInto(coef, a, n, n);
        for (int64_t k = 0; k < nn; ++k) coef[k] = -coef[k];
        solveLinearSystemReal(n, coef, z, n, perm, 0);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) {
                hAt(n + i, j) = z[int64_t{i} * n + j];
                double sum = 0;
                for (int32_t k = 0; k < n; ++k) sum += hAt(i, n + k) * z[int64_t{k} * n + j];
                hAt(i, j) = a[int64_t{i} * n + j] - sum;
            }
        // H22 = I / A'.
        std::fill(z, z + nn, 0.0);
        for (int32_t i = 0; i < n; ++i) z[int64_t{i} * n + i] = 1;
        transposeInto(coef, a, n, n);
        solveRightDivisionReal(z, n, coef, n, perm);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) hAt(n + i, n + j) = z[int64_t{i} * n + j];
        // H12 = -(G / A').
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) z[int64_t{i} * n + j] = hAt(i, n + j);
        transposeInto(coef, a, n, n);
        solveRightDivisionReal(z, n, coef, n, perm);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) hAt(i, n + j) = -z[int64_t{i} * n + j];
    }
    // Charges the work of forming H (n = 2, m = 1 gives 8·4·3 = 96 units); a true return ends the
    // call with kNoConvergence.
    if (kernelWork(8 * nn * (n + m))) return kNoConvergence;
    // Real Schur form of H, complex when 2-by-2 blocks remain.
    bool complexForm = false;
    const int64_t hCells = int64_t{N} * N;
    if (!std::all_of(w.hr, w.hr + hCells, [](double e) { return std::isfinite(e); })) {
        // Non-finite data (dare with a singular A): the iteration cannot
        // converge on it, and the answer is non-finite, not an error.
        std::fill(w.hr, w.hr + hCells, std::nan(""));
        std::fill(w.ur, w.ur + hCells, std::nan(""));
    } else if (n > 0) {
        // N - 1 cells of scratch for the Schur routine take the place of the permutation scratch,
        // which is reserved again before the next division.
        if ((st = reserveScratch(ctx, N - 1, &scratch)) != kOk) return st;
        if (!computeRealSchur(static_cast<double*>(scratch), N, w.hr, w.ur, &complexForm)) return kNoConvergence;
        if (complexForm) convertRealSchurToComplex(w.ui, w.hr, w.hi, w.ur, N);
    }
    double* ti = complexForm ? w.hi : nullptr;
    double* ui = complexForm ? w.ui : nullptr;
    // Sort keys in X's storage; stable entries (key <= 0) go first.
    double* key = w.xr;
    int32_t stable = 0;
    bool allNumbers = true;
    for (int32_t i = 0; i < N; ++i) {
        const double er = w.hr[int64_t{i} * N + i], ei = ti ? ti[int64_t{i} * N + i] : 0;
        // The key is the real part for care and |λ|² - 1 for dare. A key of zero counts as stable,
        // as for λ = 0.6 + 0.8i under dare.
        key[i] = discrete ? er * er + ei * ei - 1 : er;
        if (std::isnan(key[i])) allNumbers = false;
        else if (key[i] <= 0) ++stable;
    }
    // Exactly n stable keys are needed to split the Schur vectors into the halves X comes from;
    // with N = 4, keys -1, 2, -3, 5 pass. NaN keys from the non-finite path skip this test.
    if (allNumbers && stable != n) return kNoConvergence;
    // Each exchange lifts a stable entry over an unstable one, then steps back so the entry keeps
    // rising. Keys [2, -1, -3, 5] become [-1, 2, -3, 5], then [-1, -3, 2, 5]. NaN keys compare
    // false both ways and never move.
    for (int32_t i = 0; i + 1 < N;) {
        if (key[i] > 0 && key[i + 1] <= 0) {
            exchangeDiagonalPair(N, w.hr, ti, w.ur, ui, i);
            std::swap(key[i], key[i + 1]);
            if (kernelWork(6 * int64_t{N})) return kNoConvergence;
            i = std::max(i - 1, 0);
        } else {
            ++i;
        }
    }
    // X = U21 / U11.
    if ((st = reserveScratch(ctx, permCells, &scratch)) != kOk) return st;
    perm = static_cast<int32_t*>(scratch);
    // U21 goes into X before U11 is compacted, since the compaction rewrites the front of ur.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            w.xr[int64_t{i} * n + j] = w.ur[int64_t{n + i} * N + j];
            if (ui) w.xi[int64_t{i} * n + j] = ui[int64_t{n + i} * N + j];
        }
    // U11 is packed into the first n·n cells with row stride n. Each read index i·N + j is at or
    // past every index written so far, so no source is overwritten before it is read.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) w.ur[int64_t{i} * n + j] = w.ur[int64_t{i} * N + j];
    if (ui) {
        // U11's imaginary part is placed right after its real part; the complex division receives
        // only w.xr and w.ur.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) w.ur[nn + int64_t{i} * n + j] = ui[int64_t{i} * N + j];
        solveRightDivisionComplex(w.xr, w.ur, n, n, perm);
    } else {
        solveRightDivisionReal(w.xr, n, w.ur, n, perm);
    }
    int32_t outputs = 1;
    if (nargout >= 2) {
        double *lr = nullptr, *li = nullptr;
        // The stable eigenvalues are now the first n diagonal entries of T; they are complex only
        // when the Schur form is.
        if ((st = pushMatrix(ctx, n, 1, &lr, complexForm ? &li : nullptr)) != kOk) return st;
        ++outputs;
        // After the push, the work pointers are fetched again one value deeper.
        w = riccatiWork(ctx, 1);
        for (int32_t i = 0; i < n; ++i) {
            lr[i] = w.hr[int64_t{i} * N + i];
            if (li) li[i] = w.hi[int64_t{i} * N + i];
        }
        if ((st = reserveScratch(ctx, permCells, &scratch)) != kOk) return st;
        perm = static_cast<int32_t*>(scratch);
    }
    if (nargout >= 3) {
        if (nm > INT32_MAX) return kDataOverflow;
        double* k = nullptr;
        if ((st = pushMatrix(ctx, m, n, &k, nullptr)) != kOk) return st;
        if ((st = reserveScratch(ctx, permCells, &scratch)) != kOk) return st;
        perm = static_cast<int32_t*>(scratch);
        ++outputs;
        w = riccatiWork(ctx, 2);
        // W1 = X B, using X's real part.
        multiplyReal(w.w1, w.xr, b, n, n, m);
        // care: K = R^-1 (B' X + S'), formed as the transpose of (X B + S) / R.
        if (!discrete) {
            if (s)
                for (int64_t e = 0; e < nm; ++e) w.w1[e] += s[e];
            if (rm) solveRightDivisionReal(w.w1, m, rm, n, perm);
            transposeInto(k, w.w1, n, m);
        } else {
            // dare: K = (R + B' X B)^-1 B' X A, solved from mat K = W1' A with mat = R + B' W1.
            // mat is dropped once K is solved.
            double* mat = nullptr;
            if ((st = pushMatrix(ctx, m, m, &mat, nullptr)) != kOk) return st;
            if ((st = reserveScratch(ctx, permCells, &scratch)) != kOk) return st;
            perm = static_cast<int32_t*>(scratch);
            w = riccatiWork(ctx, 3);
            // K now lies at depth 1 beneath mat, so it is fetched again.
            getMatrix(ctx, 1, nullptr, nullptr, &k, &im);
            for (int32_t i = 0; i < m; ++i)
                for (int32_t j = 0; j < m; ++j) {
                    double sum = rm ? rm[int64_t{i} * m + j] : (i == j ? 1.0 : 0.0);
                    for (int32_t e = 0; e < n; ++e) sum += b[int64_t{e} * m + i] * w.w1[int64_t{e} * m + j];
                    mat[int64_t{i} * m + j] = sum;
                }
            for (int32_t i = 0; i < m; ++i)
                for (int32_t j = 0; j < n; ++j) {
                    double sum = 0;
                    for (int32_t e = 0; e < n; ++e) sum += w.w1[int64_t{e} * m + i] * a[int64_t{e} * n + j];
                    k[int64_t{i} * n + j] = sum;
                }
            solveLinearSystemReal(n, mat, k, m, perm, 0);
            if ((st = dropValues(ctx, 0, 1)) != kOk) return st;
        }
    }
    // The stack holds the arguments, then X, H, W1, W2, U and the outputs after X. The four values
    // from H to U are dropped, then the arguments, and the outputs are reversed.
    if ((st = dropValues(ctx, outputs - 1, 4)) != kOk) return st;
    if ((st = dropValues(ctx, outputs, nargin)) != kOk) return st;
    if ((st = reverseValues(ctx, outputs)) != kOk) return st;
    return real(ctx);
}

}  // namespace

int32_t builtinLyap(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinLyapUncancelled(ctx, nargin, nargout); });
}

int32_t builtinDlyap(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinDlyapUncancelled(ctx, nargin, nargout); });
}

// data equal to 'd' selects dare; any other value runs care.
int32_t builtinRiccati(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinRiccatiUncancelled(ctx, nargin, nargout, data); });
}

}  // namespace kvx
