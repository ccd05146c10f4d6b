// The set built-ins. Every step leaves its values on the stack; each
// built-in ends by dropping its intermediate values beneath its outputs
// (output 1 on top). Pointers into the data of values below the top stay
// valid while values are pushed above them.
#include "engine/core/set_builtins.h"

#include <cstring>

#include "engine/core/concat.h"
#include "engine/core/reshape_arrays.h"
#include "engine/core/sort_builtin.h"
#include "engine/core/unique_builtin.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/varref.h"

namespace kvx::core {
namespace {

bool isListOrCell(EngineContext* ctx, int32_t depth) { return isListOrCellValue(ctx, depth) != 0; }

// Both operands are numeric, char or logical arrays or lists or cells (47
// otherwise, objects included).
int32_t checkOperands(EngineContext* ctx, int32_t nargin) {
    if (nargin < 2) return kTooFewArgin;
    if (nargin > 2) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, 2, nullptr)) return st;
    for (int32_t depth = 0; depth < 2; ++depth) {
        ArrayData a;
        if (!isListOrCell(ctx, depth) && readArrayData(ctx, depth, &a) != kOk) return kWrongType47;
    }
    return kOk;
}

int32_t numelAt(EngineContext* ctx, int32_t depth, int32_t* numel) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    return getDimensions(ctx, depth, &ndims, dims, numel);
}

// The double data of the array at depth (an empty row gives no elements).
const double* doublesAt(EngineContext* ctx, int32_t depth, int32_t* numel) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, depth, &ndims, dims, numel, &re, &im) != kOk) *numel = 0;
    return re;
}

int32_t duplicate(EngineContext* ctx, int32_t depth) { return duplicateValues(ctx, depth, 1); }

// The concatenation step: the two values on top (a below b) are replaced by
// one collection holding a's elements, then b's. Two lists or cells join
// into one list; anything else is stacked as columns by vertical
// concatenation, with its class rules and errors.
int32_t concatenationStep(EngineContext* ctx) {
    if (isListOrCell(ctx, 0) && isListOrCell(ctx, 1)) {
        if (int32_t st = reshapeValue(ctx, 0, nullptr)) return st;
        if (int32_t st = rotateValues(ctx, 2, 1)) return st;
        if (int32_t st = reshapeValue(ctx, 0, nullptr)) return st;
        if (int32_t st = rotateValues(ctx, 2, 1)) return st;
        int32_t count = 0;
        if (int32_t st = expandList(ctx, &count)) return st;
        return count > 0 ? packValues(ctx, count, 1, nullptr, 0) : kOk;
    }
    if (int32_t st = reshapeValue(ctx, 0, nullptr)) return st;
    if (int32_t st = rotateValues(ctx, 2, 1)) return st;
    if (int32_t st = reshapeValue(ctx, 0, nullptr)) return st;
    if (int32_t st = rotateValues(ctx, 2, 1)) return st;
    return concatenateValues(ctx, 2, 1);
}

// Pushes a 1-by-n double row (n may be 0) and returns its data.
int32_t pushRow(EngineContext* ctx, int32_t n, double** data) {
    const int32_t dims[2] = {1, n};
    return pushDoubleArray(ctx, 2, dims, data, nullptr);
}

// x(selection) with the selection (positions or a mask) on top of x.
int32_t subscriptedRead(EngineContext* ctx) { return readArrayElements(ctx, 1, 0, 1); }

// union of the two values on top, which it consumes: r, and ia, ib as
// nargout asks. The other steps below consume their operands likewise.
int32_t unionOfTop(EngineContext* ctx, int32_t nargout) {
    int32_t na = 0;
    if (int32_t st = numelAt(ctx, 1, &na)) return st;
    if (int32_t st = concatenationStep(ctx)) return st;
    if (int32_t st = uniqueOfTop(ctx, nargout >= 2 ? 2 : 1)) return st;
    if (nargout < 2) return kOk;
    // [I, u]: ia the entries of I from a, ib those from b.
    int32_t n = 0;
    const double* I = doublesAt(ctx, 1, &n);
    int32_t fromA = 0;
    for (int32_t k = 0; k < n; ++k)
        if (I[k] <= na) ++fromA;
    int32_t pushed = 0;
    if (nargout >= 3) {
        double* ib = nullptr;
        if (int32_t st = pushRow(ctx, n - fromA, &ib)) return st;
        for (int32_t k = 0, t = 0; k < n; ++k)
            if (I[k] > na) ib[t++] = I[k] - na;
        ++pushed;
    }
    double* ia = nullptr;
    if (int32_t st = pushRow(ctx, fromA, &ia)) return st;
    for (int32_t k = 0, t = 0; k < n; ++k)
        if (I[k] <= na) ia[t++] = I[k];
    ++pushed;
    // [I, u, ib?, ia] -> [I, ib?, ia, u], then I dropped.
    if (int32_t st = rotateValues(ctx, pushed + 1, 1)) return st;
    return dropValues(ctx, pushed + 1, 1);
}

// intersect of the two values on top: r, and ia, ib as nargout asks.
int32_t intersectOfTop(EngineContext* ctx, int32_t nargout) {
    // [a, b] -> [a, b, ia0, ua, ib0, ub]
    if (int32_t st = duplicate(ctx, 1)) return st;
    if (int32_t st = uniqueOfTop(ctx, 2)) return st;
    if (int32_t st = duplicate(ctx, 2)) return st;
    if (int32_t st = uniqueOfTop(ctx, 2)) return st;
    int32_t nua = 0;
    if (int32_t st = numelAt(ctx, 2, &nua)) return st;
    // c = [ua; ub], sorted with its index: [.., si, s]. Equal values from
    // a and b now stand next to each other, a's first.
    if (int32_t st = duplicate(ctx, 2)) return st;
    if (int32_t st = duplicate(ctx, 1)) return st;
    if (int32_t st = concatenationStep(ctx)) return st;
    if (int32_t st = builtinSort(ctx, 1, 2)) return st;
    {
        ArrayData s;
        int32_t n = 0;
        double* si = const_cast<double*>(doublesAt(ctx, 1, &n));
        if (!isListOrCell(ctx, 0) && readArrayData(ctx, 0, &s) == kOk && s.isComplex && si != nullptr) {
            if (isDoubleCode(s.code))
                settleComplexTies(s.numel, reinterpret_cast<double*>(s.re), reinterpret_cast<double*>(s.im), si);
            else
                settleComplexTies(s.numel, reinterpret_cast<float*>(s.re), reinterpret_cast<float*>(s.im), si);
        }
    }
    // unique of s with its first occurrences: [.., si, s, I2, u2]. A first
    // occurrence followed by another one more than one place later, or a
    // last one before the end, starts a run of two.
    if (int32_t st = duplicate(ctx, 0)) return st;
    if (int32_t st = uniqueOfTop(ctx, 2)) return st;
    int32_t length = 0, runs = 0, m = 0, n = 0;
    if (int32_t st = numelAt(ctx, 2, &length)) return st;
    const double* I2 = doublesAt(ctx, 1, &m);
    const double* si = doublesAt(ctx, 3, &n);
    const double* ib0 = doublesAt(ctx, 5, &n);
    const double* ia0 = doublesAt(ctx, 7, &n);
    auto startsRun = [&](int32_t k) { return k + 1 < m ? I2[k + 1] - I2[k] > 1 : I2[k] < length; };
    for (int32_t k = 0; k < m; ++k)
        if (startsRun(k)) ++runs;
    // Stack: [a, b, ia0, ua, ib0, ub, si, s, I2, u2] and then the index rows.
    constexpr int32_t kSteps = 10;
    int32_t pushed = 0;
    for (int32_t side = nargout >= 3 ? 1 : 0; side >= 0 && nargout >= 2; --side) {
        double* out = nullptr;
        if (int32_t st = pushRow(ctx, runs, &out)) return st;
        ++pushed;
        for (int32_t k = 0, t = 0; k < m; ++k) {
            if (!startsRun(k)) continue;
            const int32_t p = static_cast<int32_t>(I2[k]) - 1;  // zero-based in s
            const double c1 = si[p], c2 = si[p + 1];
            const double fromA = c1 <= nua ? c1 : c2, fromB = c1 <= nua ? c2 : c1;
            out[t++] = side == 0 ? ia0[static_cast<int32_t>(fromA) - 1] : ib0[static_cast<int32_t>(fromB) - nua - 1];
        }
    }
    // r = s(positions), the positions a column.
    if (int32_t st = duplicate(ctx, 2 + pushed)) return st;
    double* positions = nullptr;
    const int32_t dims[2] = {runs, 1};
    if (int32_t st = pushDoubleArray(ctx, 2, dims, &positions, nullptr)) return st;
    for (int32_t k = 0, t = 0; k < m; ++k)
        if (startsRun(k)) positions[t++] = I2[k];
    if (int32_t st = subscriptedRead(ctx)) return st;
    return dropValues(ctx, pushed + 1, kSteps);
}

// setdiff of the two values on top: r, and ia when nargout asks.
int32_t setdiffOfTop(EngineContext* ctx, int32_t nargout) {
    // [a, b] -> [a, b, ia0, u]
    if (int32_t st = duplicate(ctx, 1)) return st;
    if (int32_t st = uniqueOfTop(ctx, 2)) return st;
    int32_t nu = 0;
    if (int32_t st = numelAt(ctx, 0, &nu)) return st;
    if (nu == 0) {
        // Nothing to remove from: r is u, ia the empty I.
        if (nargout < 2) return dropValues(ctx, 1, 3);
        return dropValues(ctx, 2, 2);
    }
    // The positions in u of the values common with b: [.., ia0, u, pos].
    if (int32_t st = duplicate(ctx, 0)) return st;
    if (int32_t st = duplicate(ctx, 3)) return st;
    if (int32_t st = intersectOfTop(ctx, 2)) return st;
    popValue(ctx);
    int32_t common = 0;
    const double* pos = doublesAt(ctx, 0, &common);
    const int32_t maskDims[2] = {1, nu};
    uint8_t* mask = nullptr;
    if (int32_t st = pushLogicalArray(ctx, 2, maskDims, &mask)) return st;
    std::memset(mask, 1, static_cast<size_t>(nu));
    for (int32_t k = 0; k < common; ++k) mask[static_cast<int32_t>(pos[k]) - 1] = 0;
    // Stack: [a, b, ia0, u, pos, mask], then ia0(mask) and u(mask).
    constexpr int32_t kSteps = 6;
    int32_t pushed = 0;
    if (nargout >= 2) {
        if (int32_t st = duplicate(ctx, 3)) return st;
        if (int32_t st = duplicate(ctx, 1)) return st;
        if (int32_t st = subscriptedRead(ctx)) return st;
        ++pushed;
    }
    if (int32_t st = duplicate(ctx, 2 + pushed)) return st;
    if (int32_t st = duplicate(ctx, 1 + pushed)) return st;
    if (int32_t st = subscriptedRead(ctx)) return st;
    return dropValues(ctx, pushed + 1, kSteps);
}

}  // namespace

int32_t union_(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (int32_t st = checkOperands(ctx, nargin)) return st;
    if (nargout > 3) return kTooManyArgout;
    return unionOfTop(ctx, nargout);
}

int32_t intersect(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (int32_t st = checkOperands(ctx, nargin)) return st;
    if (nargout > 3) return kTooManyArgout;
    return intersectOfTop(ctx, nargout);
}

int32_t setdiff(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (int32_t st = checkOperands(ctx, nargin)) return st;
    // Two outputs only: a third is refused rather than left undefined.
    if (nargout > 2) return kTooManyArgout;
    return setdiffOfTop(ctx, nargout);
}

int32_t setxor(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (int32_t st = checkOperands(ctx, nargin)) return st;
    if (nargout > 3) return kTooManyArgout;
    // [a, b] -> [a, b, i, ia, da, ib, db, r]
    if (int32_t st = duplicateValues(ctx, 0, 2)) return st;
    if (int32_t st = intersectOfTop(ctx, 1)) return st;
    if (int32_t st = duplicate(ctx, 2)) return st;
    if (int32_t st = duplicate(ctx, 1)) return st;
    if (int32_t st = setdiffOfTop(ctx, 2)) return st;
    if (int32_t st = duplicate(ctx, 3)) return st;
    if (int32_t st = duplicate(ctx, 3)) return st;
    if (int32_t st = setdiffOfTop(ctx, 2)) return st;
    if (int32_t st = duplicate(ctx, 2)) return st;
    if (int32_t st = duplicate(ctx, 1)) return st;
    if (int32_t st = unionOfTop(ctx, 1)) return st;
    int32_t pushed = 0;
    if (nargout >= 3) {
        if (int32_t st = duplicate(ctx, 2)) return st;
        ++pushed;
    }
    if (nargout >= 2) {
        if (int32_t st = duplicate(ctx, 4 + pushed)) return st;
        ++pushed;
    }
    if (int32_t st = duplicate(ctx, pushed)) return st;
    return dropValues(ctx, pushed + 1, 8);
}

int32_t ismember(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (int32_t st = checkOperands(ctx, nargin)) return st;
    if (nargout > 2) return kTooManyArgout;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (int32_t st = getDimensions(ctx, 1, &ndims, dims, &numel)) return st;
    // A list reports one dimension but is 1-by-n (both dims are written).
    if (ndims < 2) ndims = 2;
    // [x, s] -> [x, s, Jx, Ix, ux], then the positions in ux of the values
    // found in s (and their first occurrences in s): [.., ux, ibs?, pos].
    if (int32_t st = duplicate(ctx, 1)) return st;
    if (int32_t st = uniqueOfTop(ctx, 3)) return st;
    if (int32_t st = duplicate(ctx, 0)) return st;
    if (int32_t st = duplicate(ctx, 4)) return st;
    const bool withLoc = nargout >= 2;
    if (int32_t st = intersectOfTop(ctx, withLoc ? 3 : 2)) return st;
    popValue(ctx);
    const int32_t steps = withLoc ? 8 : 7;  // with `where` below
    int32_t nux = 0, found = 0, n = 0;
    if (int32_t st = numelAt(ctx, withLoc ? 2 : 1, &nux)) return st;
    // where[j]: 1 + the index in pos of unique value j, 0 when not found.
    double* where = nullptr;
    if (int32_t st = pushRow(ctx, nux, &where)) return st;
    const double* pos = doublesAt(ctx, 1, &found);
    const double* ibs = withLoc ? doublesAt(ctx, 2, &n) : nullptr;
    const double* Jx = doublesAt(ctx, withLoc ? 5 : 4, &n);
    for (int32_t j = 0; j < nux; ++j) where[j] = 0;
    for (int32_t t = 0; t < found; ++t) where[static_cast<int32_t>(pos[t]) - 1] = t + 1.0;
    if (withLoc) {
        double* loc = nullptr;
        if (int32_t st = pushDoubleArray(ctx, ndims, dims, &loc, nullptr)) return st;
        for (int32_t e = 0; e < numel; ++e) {
            const int32_t t = static_cast<int32_t>(where[static_cast<int32_t>(Jx[e]) - 1]);
            loc[e] = t > 0 ? ibs[t - 1] : 0;
        }
    }
    uint8_t* tf = nullptr;
    if (int32_t st = pushLogicalArray(ctx, ndims, dims, &tf)) return st;
    for (int32_t e = 0; e < numel; ++e) tf[e] = where[static_cast<int32_t>(Jx[e]) - 1] > 0 ? 1 : 0;
    return dropValues(ctx, withLoc ? 2 : 1, steps);
}

}  // namespace kvx::core
