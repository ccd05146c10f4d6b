/*
 * Moves one root of the real coefficient vector p (highest power first, at depth 2) from old
 * (depth 1) to new (depth 0). It divides out the old root's factor and multiplies in the new
 * one's, so the other roots are never recomputed. A real old root moved into the upper half plane
 * takes its nearest other real root along, so the result stays real. A complex old root carries
 * its conjugate. With two outputs, the placed root is pushed before the new vector.
 */
#include <cmath>
#include <cstring>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/control/control_builtins.h"
#include "lib/numerics/polynomials.h"

namespace kvx {

namespace {

// c (length n + 1) divided by the monic f of degree k, the remainder's
// slots cleared, then multiplied by the monic g of degree k: the length
// stays n + 1.
void replaceFactor(double* c, int32_t n, const double* f, const double* g, int32_t k) {
    // Synthetic division, highest power first: afterwards c[0..n-k] holds the quotient and the
    // last k cells hold the remainder. Example: c = [1, -3, 2] and f = [1, -1] leave quotient [1,
    // -2] and remainder 0.
    for (int32_t i = 0; i + k <= n; ++i)
        for (int32_t j = 1; j <= k; ++j) c[i + j] -= c[i] * f[j];
    for (int32_t i = n - k + 1; i <= n; ++i) c[i] = 0;
    // The product runs from the top index down because c[i] reads only c[i - j] with j >= 0, which
    // are cells not yet overwritten. Continuing the example with g = [1, -5] gives [1, -7, 10],
    // that is (x - 2)(x - 5).
    for (int32_t i = n; i >= 0; --i) {
        double sum = 0;
        for (int32_t j = 0; j <= k; ++j)
            if (i - j >= 0 && i - j <= n - k) sum += g[j] * c[i - j];
        c[i] = sum;
    }
}

int32_t readScalar(EngineContext* ctx, int32_t depth, double* re, double* im) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    const int32_t status = getDimensions(ctx, depth, &ndims, dims, &numel);
    if (status != kOk) return status;
    if (numel != 1) return kBadArg;
    return getComplexScalar(ctx, depth, re, im);
}

// Finds the real root nearest to `old` and then the nearest of the other
// real roots (the first on ties); false without two real roots.
bool secondRealRoot(const double* re, const double* im, int32_t count, double old, double* h) {
    int32_t nearest = -1, second = -1;
    for (int32_t k = 0; k < count; ++k)
        if (im[k] == 0 && (nearest < 0 || std::fabs(re[k] - old) < std::fabs(re[nearest] - old))) nearest = k;
    for (int32_t k = 0; k < count; ++k)
        if (k != nearest && im[k] == 0 && (second < 0 || std::fabs(re[k] - old) < std::fabs(re[second] - old)))
            second = k;
    if (second < 0) return false;
    *h = re[second];
    return true;
}

}  // namespace

int32_t builtinMovezero(EngineContext* ctx, int32_t /*nargin*/, int32_t nargout, intptr_t /*data*/) {
    const int32_t outputs = nargout >= 2 ? 2 : 1;
    double oldRe = 0, oldIm = 0, newRe = 0, newIm = 0;
    int32_t status = readScalar(ctx, 1, &oldRe, &oldIm);
    if (status == kOk) status = readScalar(ctx, 0, &newRe, &newIm);
    if (status != kOk) return status;
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if ((status = getMatrix(ctx, 2, &rows, &cols, &re, &im)) != kOk) return status;
    const int64_t numel = int64_t{rows} * cols;
    if (numel == 0) {
        // p unchanged; a second output is [].
        if (outputs == 2 && (status = pushEmpty(ctx)) != kOk) return status;
        if ((status = duplicateValues(ctx, outputs + 1, 1)) != kOk) return status;
        return dropValues(ctx, outputs, 3);
    }
    if (rows != 1 && cols != 1) return kNonVector;
    if (im != nullptr) {
        double sumRe = 0, sumIm = 0;
        for (int64_t k = 0; k < numel; ++k) {
            sumRe += std::fabs(re[k]);
            sumIm += std::fabs(im[k]);
        }
        // An imaginary part is tolerated when it is at most 1e-6 of the real magnitude or averages
        // at most 0.001 per coefficient; after this check only re is used.
        if (sumIm / sumRe > 1e-6 && sumIm > 0.001 * static_cast<double>(numel)) return kWrongType;
    }
    const auto n = static_cast<int32_t>(numel - 1);

    // What goes and what comes.
    double removed[3] = {1, 0, 0}, inserted[3] = {1, 0, 0};
    int32_t k = 1;
    bool placedComplex = false;
    if (oldIm == 0) {
        double h = 0;
        bool pair = false;
        if (newIm > 0) {
            if (n < 1) return kBadArg;
            void* scratch = nullptr;
            if ((status = reserveScratch(ctx, 3 * n + 1, &scratch)) != kOk) return status;
            auto* copy = static_cast<double*>(scratch);
            int32_t first = 0;
            while (first < n && re[first] == 0) ++first;
            const int32_t degree = n - first;
            std::memcpy(copy, re + first, sizeof(double) * (degree + 1));
            double* rootsRe = copy + n + 1;
            double* rootsIm = rootsRe + n;
            if (degree > 0) computePolyRootsByQuadratics(degree, copy, rootsRe, rootsIm);
            pair = degree > 0 && secondRealRoot(rootsRe, rootsIm, degree, oldRe, &h);
        }
        if (pair) {
            k = 2;
            // Removing (x - old)(x - h) and inserting x^2 - 2 Re(new) x + |new|^2 (new and its
            // conjugate) keeps the coefficients real.
            removed[1] = -(oldRe + h);
            removed[2] = oldRe * h;
            inserted[1] = -2 * newRe;
            inserted[2] = newRe * newRe + newIm * newIm;
            placedComplex = true;
        } else {
            // Without a second real root, or with new not above the real axis, only the linear
            // factor moves and Im(new) is dropped.
            removed[1] = -oldRe;
            inserted[1] = -newRe;
        }
    } else {
        k = 2;
        removed[1] = -2 * oldRe;
        removed[2] = oldRe * oldRe + oldIm * oldIm;
        // New in the opposite half plane from old splits the pair into real roots at Re(old) and
        // Re(new). Otherwise the pair moves to new and its conjugate, and a real new gives the
        // double root (x - Re(new))^2.
        if (newIm * oldIm < 0) {
            inserted[1] = -(oldRe + newRe);
            inserted[2] = oldRe * newRe;
        } else {
            inserted[1] = -2 * newRe;
            inserted[2] = newRe * newRe + newIm * newIm;
            placedComplex = true;
        }
    }
    // The removed factor has degree k, so p needs at least k + 1 coefficients.
    if (n < k) return kBadArg;

    if (outputs == 2) {
        status = placedComplex ? pushComplex(ctx, newRe, newIm) : pushDouble(ctx, newRe);
        if (status != kOk) return status;
    }
    double* out = nullptr;
    if ((status = pushMatrix(ctx, rows, cols, &out, nullptr)) != kOk) return status;
    std::memcpy(out, re, sizeof(double) * numel);
    replaceFactor(out, n, removed, inserted, k);
    return dropValues(ctx, outputs, 3);
}

}  // namespace kvx
