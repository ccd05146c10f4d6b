/*
 * Converts linear models between state space, transfer function and zero-pole-gain forms. Each
 * built-in reads and checks its arguments on the value stack, pushes its result matrices, reserves
 * scratch after them and lets a kernel fill the results in place. computeSsToTf builds each
 * numerator from two characteristic polynomials. computeTfToSs writes the controller canonical
 * form. computeZpToSs repeatedly takes a section of one or two poles and zeros from the root
 * lists, converts it through computeTfToSs, and puts it in front of the system built so far.
 */
#include "lib/control/conversions.h"

#include <cmath>
#include <cstring>

#include "engine/context/errors.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "lib/numerics/polynomials.h"

namespace kvx {

namespace {

// outputCount(0, 2) is 1 and outputCount(5, 4) is 4.
int32_t outputCount(int32_t nargout, int32_t most) {
    if (nargout < 1) return 1;
    return nargout > most ? most : nargout;
}

// A real plain double matrix at depth.
int32_t getRealMatrix(EngineContext* ctx, int32_t depth, int32_t* rows, int32_t* cols, double** re) {
    double* im = nullptr;
    const int32_t status = getMatrix(ctx, depth, rows, cols, re, &im);
    if (status != kOk) return status;
    return im != nullptr ? kWrongType : kOk;
}

// Removes the entries i and j (i < j) of a root list, the others keeping
// their order.
void removeTwo(double* re, double* im, int32_t* count, int32_t i, int32_t j) {
    int32_t w = 0;
    for (int32_t r = 0; r < *count; ++r) {
        if (r == i || r == j) continue;
        re[w] = re[r];
        im[w] = im[r];
        ++w;
    }
    *count = w;
}

// Finds the first complex root and its exact conjugate partner: 1 when
// found (the quadratic in q), 0 when every root is real, -1 when a partner
// is missing.
int32_t takeComplexPair(double* re, double* im, int32_t* count, double* q) {
    // Only the first nonreal root is paired. Its partner must come later with an equal real part
    // and the negated imaginary part; otherwise the result is -1.
    if (im == nullptr) return 0;
    for (int32_t i = 0; i < *count; ++i) {
        if (im[i] == 0) continue;
        for (int32_t j = i + 1; j < *count; ++j) {
            if (re[j] == re[i] && im[j] == -im[i]) {
                // (s - r)(s - conj r) = s^2 - 2 Re(r) s + |r|^2, so roots 1 + 2i and 1 - 2i give
                // [1, -2, 5].
                q[0] = 1;
                q[1] = -2 * re[i];
                q[2] = re[i] * re[i] + im[i] * im[i];
                removeTwo(re, im, count, i, j);
                return 1;
            }
        }
        return -1;
    }
    return 0;
}

// Takes one or two real roots from the end of the list; returns the degree.
int32_t takeRealRoots(const double* re, int32_t* count, bool two, double* q) {
    // Callers use this only after takeComplexPair found no complex root in the list, so the roots
    // taken are real. Two roots a and b give [1, -(a+b), ab]; one root gives [1, -a].
    q[0] = 1;
    if (two) {
        const double a = re[*count - 2], b = re[*count - 1];
        q[1] = -(a + b);
        q[2] = a * b;
        *count -= 2;
        return 2;
    }
    q[1] = -re[*count - 1];
    *count -= 1;
    return 1;
}

}  // namespace

int32_t raiseNoncausal(EngineContext* ctx) {
    return raiseErrorById(ctx, "KVX:incompSize", -1, "Noncausal transfer function", -1);
}

bool computeSsToTf(const double* a, const double* b, const double* c, const double* d, int32_t iu, int32_t n,
                   int32_t m, int32_t p, double* work, double* num, double* den) {
    // Of the n(n+5)+2 scratch cells, the first n*n hold the working matrix and the next n + 1 hold
    // q. The remaining 4n + 1 go to computeRealCharPoly.
    const int64_t nn = int64_t{n} * n;
    double* matrix = work;
    double* q = work + nn;
    double* charWork = q + n + 1;
    std::memcpy(matrix, a, sizeof(double) * nn);
    if (!computeRealCharPoly(charWork, matrix, n, den)) return false;
    if (num == nullptr) return true;
    // Uses det(sI - A + b c) = det(sI - A)(1 + c (sI - A)^-1 b). Here b is column iu of B, c is
    // row j of C, and q is the characteristic polynomial of A - b c, so c (sI - A)^-1 b = (q -
    // den) / den.
    for (int32_t j = 0; j < p; ++j) {
        for (int32_t r = 0; r < n; ++r)
            for (int32_t s = 0; s < n; ++s)
                matrix[int64_t{r} * n + s] = a[int64_t{r} * n + s] - b[int64_t{r} * m + iu] * c[int64_t{j} * n + s];
        if (!computeRealCharPoly(charWork, matrix, n, q)) return false;
        if (d != nullptr) {
            double* row = num + int64_t{j} * (n + 1);
            // With D the row is q - den + D[j][iu] den, which equals q + (D[j][iu] - 1) den.
            const double g = d[int64_t{j} * m + iu] - 1;
            for (int32_t i = 0; i <= n; ++i) row[i] = q[i] + g * den[i];
        } else {
            // Both polynomials are monic, so their leading terms cancel and only the n lower cells
            // remain.
            double* row = num + int64_t{j} * n;
            for (int32_t i = 0; i < n; ++i) row[i] = q[i + 1] - den[i + 1];
        }
    }
    return true;
}

void computeTfToSs(const double* num, const double* den, int32_t numDegree, int32_t rows, int32_t n, double* a,
                   double* b, double* c, double* d) {
    const double a0 = den[0];
    const int32_t k = numDegree;
    for (int64_t i = 0; i < int64_t{n} * n; ++i) a[i] = 0;
    // Row 0 of A holds -den[1..n] / den[0]. The subdiagonal holds ones, and B is the first unit
    // vector.
    for (int32_t i = 0; i < n; ++i) a[i] = -den[i + 1] / a0;
    for (int32_t i = 1; i < n; ++i) a[int64_t{i} * n + i - 1] = 1;
    if (b != nullptr)
        for (int32_t i = 0; i < n; ++i) b[i] = i == 0 ? 1 : 0;
    for (int32_t j = 0; j < rows; ++j) {
        const double* row = num + int64_t{j} * (k + 1);
        if (c != nullptr) {
            double* out = c + int64_t{j} * n;
            // With equal degrees the direct term row[0]/a0 is split off first. C then holds the
            // remainder of dividing the numerator by den.
            if (k == n) {
                for (int32_t i = 0; i < n; ++i) out[i] = row[i + 1] / a0 - den[i + 1] * row[0] / (a0 * a0);
            } else {
                // A lower-degree numerator is right-aligned: n = 3 and numDegree 1 give shift 1
                // and C = [0, row[0]/a0, row[1]/a0]. With numDegree -1 the shift is n, so C is all
                // zero.
                const int32_t shift = n - k - 1;
                for (int32_t i = 0; i < n; ++i) out[i] = i < shift ? 0 : row[i - shift] / a0;
            }
        }
        if (d != nullptr) d[j] = k == n ? row[0] / a0 : 0;
    }
}

bool computeZpToSs(double* zRe, int32_t nz, double* pRe, int32_t np, double* a, double* b, double* c, double* d,
                   double k, double* zIm, double* pIm) {
    // np shrinks as roots are taken, so the full order is kept for the row stride of A.
    const int32_t order = np;
    for (int64_t i = 0; i < int64_t{np} * np; ++i) a[i] = 0;
    for (int32_t i = 0; i < np; ++i) b[i] = c[i] = 0;
    *d = k;
    int32_t h = 0;  // order built so far
    while (np > 0) {
        double poleSec[3] = {1, 0, 0}, zeroSec[3] = {1, 0, 0};
        // A complex pole pair goes with a complex zero pair or with up to two real zeros. Real
        // poles are taken two at a time only when the zeros gave a complex pair, and otherwise one
        // at a time.
        const int32_t complexPole = takeComplexPair(pRe, pIm, &np, poleSec);
        if (complexPole < 0) return false;
        int32_t zeroDegree = 0;
        if (nz > 0) {
            const int32_t complexZero = takeComplexPair(zRe, zIm, &nz, zeroSec);
            if (complexZero < 0) return false;
            if (complexZero == 1)
                zeroDegree = 2;
            else
                zeroDegree = takeRealRoots(zRe, &nz, complexPole == 1 && nz >= 2, zeroSec);
        }
        const int32_t poleDegree = complexPole == 1 ? 2 : takeRealRoots(pRe, &np, zeroDegree == 2, poleSec);
        // The section zeroSec / poleSec in controller form (numerator padded
        // to the section's order).
        double num[3] = {0, 0, 0};
        // The zeros are right-aligned in a numerator of the section's own degree. One real pole
        // and no zero give num [0, 1] over [1, -p].
        for (int32_t i = 0; i <= zeroDegree; ++i) num[poleDegree - zeroDegree + i] = zeroSec[i];
        double as[4], bs[2], cs[2], ds = 0;
        // poleSec is monic, so ds is 1 when the zero and pole degrees are equal and 0 otherwise.
        computeTfToSs(num, poleSec, poleDegree, 1, poleDegree, as, bs, cs, &ds);
        // The section drives the system built so far.
        const int32_t stride = order;
        // The section's output cs x + ds u feeds the old input b. The old states get b cs in the
        // block to their right, and their input gain is scaled by ds. The new states reach the
        // output through the old D times cs.
        for (int32_t r = 0; r < h; ++r)
            for (int32_t s = 0; s < poleDegree; ++s) a[int64_t{r} * stride + h + s] = b[r] * cs[s];
        for (int32_t r = 0; r < poleDegree; ++r)
            for (int32_t s = 0; s < poleDegree; ++s) a[int64_t{h + r} * stride + h + s] = as[r * poleDegree + s];
        for (int32_t r = 0; r < h; ++r) b[r] *= ds;
        for (int32_t r = 0; r < poleDegree; ++r) b[h + r] = bs[r];
        for (int32_t s = 0; s < poleDegree; ++s) c[h + s] = *d * cs[s];
        *d *= ds;
        h += poleDegree;
    }
    return true;
}

int32_t builtinSs2tf(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t /*data*/) {
    const int32_t outputs = outputCount(nargout, 2);
    int32_t status = kOk;
    int32_t iu = -1;
    if (nargin == 5) {
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        double* im = nullptr;
        if ((status = popMatrix(ctx, &rows, &cols, &re, &im)) != kOk) return status;
        if (int64_t{rows} * cols != 1) return kNonScalarArg;
        // The input's number, truncated; NaN names no input.
        const double v = std::trunc(re[0]);
        if (std::isnan(v)) return kIndexOutOfRange;
        // The number is stored zero-based, so 1 selects input 0. The clamps keep the cast in int32
        // range.
        iu = v > 1e9 ? 1000000000 : v < -1e9 ? -1 : static_cast<int32_t>(v) - 1;
    }
    int32_t aRows = 0, aCols = 0, bRows = 0, bCols = 0, cRows = 0, cCols = 0, dRows = 0, dCols = 0;
    double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    if ((status = getRealMatrix(ctx, 3, &aRows, &aCols, &a)) != kOk ||
        (status = getRealMatrix(ctx, 2, &bRows, &bCols, &b)) != kOk ||
        (status = getRealMatrix(ctx, 1, &cRows, &cCols, &c)) != kOk ||
        (status = getRealMatrix(ctx, 0, &dRows, &dCols, &d)) != kOk)
        return status;
    const bool hasD = dRows > 0 && dCols > 0;
    int32_t p = hasD ? dRows : 0, m = hasD ? dCols : 0;
    if (aRows != aCols) return kIncompSize;
    const int32_t n = aRows;
    // B and C are read whole when there are states, so their shapes must fit.
    if (n > 0 && (bRows != n || cCols != n)) return kIncompSize;
    if (hasD) {
        if (bCols > 0 && bCols != m) return kIncompSize;
        if (cRows > 0 && cRows != p) return kIncompSize;
        if (n > 0 && (bCols != m || cRows != p)) return kIncompSize;
    } else {
        m = bCols;
        p = cRows;
    }
    // An all-zero D counts as absent, so num then has n columns, one fewer than den.
    bool useD = hasD;
    if (useD) {
        bool allZero = true;
        for (int64_t i = 0; i < int64_t{p} * m; ++i) allZero = allZero && d[i] == 0;
        useD = !allZero;
    }
    // With no input named, only a model with at most one input is accepted.
    if (iu < 0) {
        if (m > 1) return kTooFewArgin;
        iu = 0;
    }
    if (iu >= m) return kIndexOutOfRange;

    double* den = nullptr;
    double* num = nullptr;
    // num is pushed only for two outputs. Otherwise it stays null, and the kernel stops after den.
    if ((status = pushMatrix(ctx, 1, n + 1, &den, nullptr)) != kOk) return status;
    const int32_t numCols = useD ? n + 1 : n;
    if (outputs == 2 && (status = pushMatrix(ctx, p, numCols, &num, nullptr)) != kOk) return status;
    void* scratch = nullptr;
    if ((status = reserveScratch(ctx, ssToTfWorkCells(n), &scratch)) != kOk) return kDataOverflow;
    if (!computeSsToTf(a, b, c, useD ? d : nullptr, iu, n, m, p, static_cast<double*>(scratch), num, den))
        return kNoConvergence;
    if (outputs == 2 && p > 0 && numCols > 0) {
        // Leading zero columns go.
        int32_t first = 0;
        // Stops at the last column, so one always stays: rows [0 0 1] and [0 2 3] give first = 1.
        for (; first < numCols - 1; ++first) {
            bool nonzero = false;
            for (int32_t j = 0; j < p && !nonzero; ++j) nonzero = num[int64_t{j} * numCols + first] != 0;
            if (nonzero) break;
        }
        if (first > 0) {
            const int32_t left = numCols - first;
            // The narrower matrix may take the cells just released, so rows are copied with
            // memmove.
            popValue(ctx);
            double* out = nullptr;
            if ((status = pushMatrix(ctx, p, left, &out, nullptr)) != kOk) return status;
            for (int32_t j = 0; j < p; ++j)
                std::memmove(out + int64_t{j} * left, num + int64_t{j} * numCols + first, sizeof(double) * left);
        }
    }
    return dropValues(ctx, outputs, 4);
}

int32_t builtinTf2ss(EngineContext* ctx, int32_t /*nargin*/, int32_t nargout, intptr_t /*data*/) {
    const int32_t outputs = outputCount(nargout, 4);
    int32_t status = kOk;
    int32_t numRows = 0, numCols = 0, denRows = 0, denCols = 0;
    double *num = nullptr, *den = nullptr;
    if ((status = getRealMatrix(ctx, 1, &numRows, &numCols, &num)) != kOk ||
        (status = getRealMatrix(ctx, 0, &denRows, &denCols, &den)) != kOk)
        return status;
    // Every row of num is a numerator over this one den.
    if (denRows != 1 || denCols < 1) return kNonRowVector;
    // The model at its own order: leading zeros of the denominator, and the
    // leading zero columns of every numerator row, are dropped.
    int32_t denZeros = 0;
    while (denZeros < denCols - 1 && den[denZeros] == 0) ++denZeros;
    // den [0 1 3] gives denZeros 1 and n = 1.
    const int32_t n = denCols - 1 - denZeros;
    const int32_t p = numRows;
    // This keeps the fewest leading zeros of any row, so no nonzero column is cut: rows [0 0 1 2]
    // and [0 1 0 0] give 1, and k = 2.
    int32_t numZeros = numCols > 0 ? numCols - 1 : 0;
    for (int32_t j = 0; j < p; ++j) {
        int32_t zeros = 0;
        while (zeros < numZeros && num[int64_t{j} * numCols + zeros] == 0) ++zeros;
        numZeros = zeros;
    }
    // An empty numerator gives k = -1. The kernel then makes C and D zero.
    const int32_t k = numCols - 1 - numZeros;
    if (p == 0) {
        for (int32_t i = 0; i < outputs; ++i)
            if ((status = pushEmpty(ctx)) != kOk) return status;
        return dropValues(ctx, outputs, 2);
    }
    // A zero denominator makes no model.
    if (den[denZeros] == 0) return kBadArg;
    if (k > n) return raiseNoncausal(ctx);
    double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    // Results are pushed from D back to A, only as far as requested. Unrequested pointers stay
    // null, and computeTfToSs skips them.
    if (outputs >= 4 && (status = pushMatrix(ctx, p, 1, &d, nullptr)) != kOk) return status;
    if (outputs >= 3 && (status = pushMatrix(ctx, p, n, &c, nullptr)) != kOk) return status;
    if (outputs >= 2 && (status = pushMatrix(ctx, n, 1, &b, nullptr)) != kOk) return status;
    if ((status = pushMatrix(ctx, n, n, &a, nullptr)) != kOk) return status;
    den += denZeros;
    // After the results are pushed: the scratch cells lie beyond them.
    if (numZeros > 0) {
        // The kernel reads rows of k + 1 coefficients: a packed copy.
        void* scratch = nullptr;
        if ((status = reserveScratch(ctx, p * (k + 1), &scratch)) != kOk) return kDataOverflow;
        double* packed = static_cast<double*>(scratch);
        for (int32_t j = 0; j < p; ++j)
            std::memcpy(packed + int64_t{j} * (k + 1), num + int64_t{j} * numCols + numZeros,
                        sizeof(double) * (k + 1));
        num = packed;
    }
    computeTfToSs(num, den, k, p, n, a, b, c, d);
    return dropValues(ctx, outputs, 2);
}

int32_t builtinZp2ss(EngineContext* ctx, int32_t /*nargin*/, int32_t nargout, intptr_t /*data*/) {
    const int32_t outputs = outputCount(nargout, 4);
    int32_t status = checkArgumentSignature(ctx, 3, "CCr");
    if (status != kOk) return status;
    int32_t ndims = 0, nz = 0, np = 0;
    int32_t dims[kMaxDims];
    double *zRe = nullptr, *zIm = nullptr, *pRe = nullptr, *pIm = nullptr;
    if ((status = getDoubleArray(ctx, 2, &ndims, dims, &nz, &zRe, &zIm)) != kOk ||
        (status = getDoubleArray(ctx, 1, &ndims, dims, &np, &pRe, &pIm)) != kOk)
        return status;
    if (nz > np) return raiseNoncausal(ctx);
    double k = 0;
    if ((status = getRealScalar(ctx, 0, &k)) != kOk) return status;
    double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    // All four results are pushed whatever is requested, because the kernel writes all of them.
    if ((status = pushMatrix(ctx, 1, 1, &d, nullptr)) != kOk ||
        (status = pushMatrix(ctx, 1, np, &c, nullptr)) != kOk ||
        (status = pushMatrix(ctx, np, 1, &b, nullptr)) != kOk ||
        (status = pushMatrix(ctx, np, np, &a, nullptr)) != kOk)
        return status;
    // The kernel reorders the roots: it works on copies.
    void* scratch = nullptr;
    if ((status = reserveScratch(ctx, 2 * (nz + np) + 1, &scratch)) != kOk) return kDataOverflow;
    double* work = static_cast<double*>(scratch);
    double* zr = work;
    double* zi = zr + nz;
    double* pr = zi + nz;
    double* pi = pr + np;
    for (int32_t i = 0; i < nz; ++i) {
        zr[i] = zRe[i];
        // A real argument has no imaginary array, so zeros are written and every root then reads
        // as real.
        zi[i] = zIm ? zIm[i] : 0;
    }
    for (int32_t i = 0; i < np; ++i) {
        pr[i] = pRe[i];
        pi[i] = pIm ? pIm[i] : 0;
    }
    if (!computeZpToSs(zr, nz, pr, np, a, b, c, d, k, zi, pi))
        return raiseErrorById(ctx, "KVX:badArg", -1, "Zeros or poles don't make polynomials with real coefficients",
                              -1);
    // 7 - outputs equals the three arguments plus the 4 - outputs results that were not requested.
    return dropValues(ctx, outputs, 7 - outputs);
}

}  // namespace kvx
