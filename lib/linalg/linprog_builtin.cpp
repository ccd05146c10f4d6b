// The native linprog built-in: minimise c x subject to A x <= b and optional
// bounds lb <= x <= ub.
#include <cstring>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/linalg_builtins.h"
#include "lib/linalg/linprog.h"

namespace kvx {

static int32_t builtinLinprogUncancelled(EngineContext* ctx, int32_t nargin) {
    // Arguments c, A, b[, lb[, ub]], c deepest; imaginary parts are ignored.
    int32_t m = 0, aCols = 0, cRows = 0, cCols = 0, bRows = 0, bCols = 0;
    double *a = nullptr, *c = nullptr, *b = nullptr, *im = nullptr;
    if (getMatrix(ctx, nargin - 2, &m, &aCols, &a, &im) != kOk) return kWrongType47;
    if (getMatrix(ctx, nargin - 1, &cRows, &cCols, &c, &im) != kOk) return kWrongType;
    if (getMatrix(ctx, nargin - 3, &bRows, &bCols, &b, &im) != kOk) return kWrongType;
    const int32_t n = m > 0 ? aCols : cCols;
    const double* bounds[2] = {nullptr, nullptr};
    int32_t boundCount[2] = {0, 0};
    for (int32_t k = 0; k + 3 < nargin; ++k) {
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        if (getMatrix(ctx, nargin - 4 - k, &rows, &cols, &re, &im) != kOk) return kWrongType;
        bounds[k] = re;
        boundCount[k] = cols == 1 ? rows : 0;  // a k-by-0 bound holds no entries
        if (cols > 1 || rows > n) return kIncompSize;
    }
    if ((cRows != 1 && n >= 1) || cCols != n) return kIncompSize;
    // b needs its m entries: an m-by-0 b is refused as well.
    if (bRows != m || bCols > 1 || (m > 0 && bCols != 1)) return kIncompSize;
    // The answer goes to its own cells of the scratch, below the work.
    const int64_t cells = linprogWorkSize(m, n) + n;
    if (cells > INT32_MAX) return kDataOverflow;
    void* scratch = nullptr;
    int32_t st = reserveScratch(ctx, int32_t(cells), &scratch);
    if (st != kOk) return st;
    auto* x = static_cast<double*>(scratch);
    for (int32_t j = 0; j < n; ++j) c[j] = -c[j];
    if (!solveBoundedLinearProgram(n, a, b, c, m, bounds[0], boundCount[0], bounds[1], boundCount[1], x, x + n))
        return kNoConvergence;
    // The arguments free at least n cells below the scratch, so the new value
    // never reaches it.
    if ((st = dropValues(ctx, 0, nargin)) != kOk) return st;
    if (n == 0) return pushEmpty(ctx);
    double* out = nullptr;
    if ((st = pushMatrix(ctx, n, 1, &out, nullptr)) != kOk) return st;
    std::memmove(out, x, sizeof(double) * size_t(n));
    return kOk;
}

int32_t builtinLinprog(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinLinprogUncancelled(ctx, nargin); });
}

}  // namespace kvx
