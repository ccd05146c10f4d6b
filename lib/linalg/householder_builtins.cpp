// The native householder, householderapply and qr built-ins.
#include <algorithm>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/builtin_support.h"
#include "lib/linalg/householder.h"
#include "lib/linalg/linalg_builtins.h"

namespace kvx {

static int32_t builtinHouseholderUncancelled(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    int32_t rows = 0, cols = 0;
    double *xRe = nullptr, *xIm = nullptr;
    // Reads x, a plain double matrix; kWrongType47 is the status given for another kind.
    int32_t st = linalg::readMatrix(ctx, 0, kWrongType47, &rows, &cols, &xRe, &xIm);
    if (st != kOk) return st;
    if (rows == 0 || cols == 0) return kBadSize;
    if (cols != 1) return kNonColumnVector;
    const int32_t n = rows;
    double *vRe = nullptr, *vIm = nullptr;
    // v is complex only when x is.
    if ((st = pushMatrix(ctx, n, 1, &vRe, xIm ? &vIm : nullptr)) != kOk) return st;
    double beta = 0.0;
    // v(0) = 1 is written out, and the kernels fill v(1 .. n-1) directly with stride 1.
    vRe[0] = 1.0;
    if (xIm) {
        vIm[0] = 0.0;
        householderVectorComplex(1, xRe, xIm, n, vRe + 1, vIm + 1, &beta);
    } else {
        householderVectorReal(xRe, 1, n, vRe + 1, &beta);
    }
    // With two outputs beta is pushed, the rotation puts it beneath v, and x, now at depth 2, is
    // dropped.
    if (nargout >= 2) {
        if ((st = pushDouble(ctx, beta)) != kOk) return st;
        rotateValues(ctx, 2, 1);
        return dropValues(ctx, 2, 1);
    }
    // The outputs replace the argument.
    return dropValues(ctx, 1, 1);
}

// Arguments are A, v, beta and an optional side string, the last on top.
static int32_t builtinHouseholderApplyUncancelled(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    int32_t st = checkArgumentSignature(ctx, nargin, nullptr);
    if (st != kOk) return st;
    bool right = false;
    if (nargin >= 4) {
        char* text = nullptr;
        int32_t length = 0;
        if (getNarrowString(ctx, 0, &text, &length) != kOk) return kWrongType;
        // An empty side string keeps the left side. Otherwise only the first character is checked:
        // 'r' for right, 'l' for left.
        if (length > 0) {
            if (text[0] == 'r')
                right = true;
            else if (text[0] != 'l')
                return kUnknownOpt;
        }
        popValue(ctx);
    }
    double beta = 0.0;
    if ((st = popRealScalar(ctx, &beta)) != kOk) return st;
    int32_t vRows = 0, vCols = 0;
    double *vRe = nullptr, *vIm = nullptr;
    if (getMatrix(ctx, 0, &vRows, &vCols, &vRe, &vIm) != kOk) return kWrongType;
    if (vRows >= 1 && vCols != 1) return kNonColumnVector;
    // The first element must be exactly 1 (an empty v has none).
    if (vRows < 1 || vRe[0] != 1.0 || (vIm && vIm[0] != 0.0)) return kBadArg;
    int32_t rows = 0, cols = 0;
    double *aRe = nullptr, *aIm = nullptr;
    if (getMatrix(ctx, 1, &rows, &cols, &aRe, &aIm) != kOk) return kWrongType;
    // v's length must match A's rows for H * A and A's columns for A * H.
    if (vRows != (right ? cols : rows)) return kIncompSize;
    // A complex v needs a complex A: A is brought to the top, given an imaginary part and rotated
    // back under v. Both pointers are then fetched again.
    if (vIm && !aIm) {
        rotateValues(ctx, 2, 1);
        void* imag = nullptr;
        if ((st = makeTopComplex(ctx, &imag)) != kOk) return st;
        rotateValues(ctx, 2, 1);
        getMatrix(ctx, 0, nullptr, nullptr, &vRe, &vIm);
        getMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
    }
    if (vIm) {
        if (right)
            applyHouseholderRightComplex(rows, aRe, aIm, cols, cols, vRe + 1, vIm + 1, beta);
        else
            applyHouseholderLeftComplex(aRe, aIm, cols, cols, rows, vRe + 1, vIm + 1, 1, beta);
    } else {
        // A real reflector acts on A's real and imaginary parts independently, so each part
        // present is updated on its own.
        for (double* part : {aRe, aIm}) {
            if (!part) continue;
            if (right)
                applyHouseholderRightReal(rows, part, cols, cols, vRe + 1, beta);
            else
                applyHouseholderLeftReal(part, cols, cols, rows, vRe + 1, 1, beta);
        }
    }
    // Pops v, leaving A, changed in place, as the result.
    popValue(ctx);
    return kOk;
}

static int32_t builtinQrUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (checkArgumentSignature(ctx, nargin, "C[?") != kOk) return kWrongType;
    bool economy = false;
    int32_t st;
    // A second argument of false (0) asks for the economy form.
    if (nargin >= 2) {
        uint8_t flag = 1;
        if ((st = popBooleanScalar(ctx, &flag)) != kOk) return st;
        economy = flag == 0;
    }
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    if (getMatrix(ctx, 0, &m, &n, &re, &im) != kOk) return kWrongType;
    const bool cplx = im != nullptr;
    // Q is m-by-n only in economy form with more rows than columns, otherwise m-by-m. A 5-by-3 A
    // gives a 5-by-3 Q in economy form, 5-by-5 otherwise.
    const int32_t cols = economy && n < m ? n : m;
    double *qRe = nullptr, *qIm = nullptr, *e = nullptr;
    if (nargout >= 2 && (st = pushMatrix(ctx, m, cols, &qRe, cplx ? &qIm : nullptr)) != kOk) return st;
    if (nargout >= 3) {
        // E is a 1-by-n index vector in economy form and an n-by-n permutation matrix otherwise.
        const int32_t eRows = economy ? 1 : n;
        if ((st = pushMatrix(ctx, eRows, n, &e, nullptr)) != kOk) return st;
        std::fill(e, e + int64_t(eRows) * n, 0.0);
    }
    // Scratch holds cols beta cells (cols is at least min(m, n)), the kernel's work cells, then n
    // cells for perm when E is wanted. Any failure, including a count past INT32_MAX, reports
    // kDataOverflow.
    const int64_t cells = int64_t(cols) + (cplx ? 2 * int64_t(m) : m) + n + (nargout >= 3 ? n : 0);
    void* scratch = nullptr;
    if (cells > INT32_MAX || (st = reserveScratch(ctx, int32_t(cells), &scratch)) != kOk) return kDataOverflow;
    auto* beta = static_cast<double*>(scratch);
    double* work = beta + cols;
    // Column pivoting runs only when E is requested; perm's ints sit in the last n double cells.
    int32_t* perm = nargout >= 3 ? reinterpret_cast<int32_t*>(beta + cells - n) : nullptr;
    if (cplx)
        householderQRComplex(n, re, im, m, beta, perm, work);
    else
        householderQRReal(n, re, m, beta, perm, work);
    // Q is formed before zeroBelowDiagonal, because formQ reads the reflector tails stored below
    // the diagonal.
    if (nargout >= 2) {
        if (cplx)
            formQComplex(m, cols, re, im, n, beta, qRe, qIm);
        else
            formQReal(m, cols, qRe, re, n, beta);
    }
    // The argument itself becomes R.
    zeroBelowDiagonal(re, n, m);
    if (cplx) zeroBelowDiagonal(im, n, m);
    if (nargout >= 3) {
        for (int32_t j = 0; j < n; ++j) {
            if (economy)
                e[j] = perm[j] + 1;
            else
                e[int64_t(perm[j]) * n + j] = 1.0;
        }
        rotateValues(ctx, 3, 2);  // R, Q, E -> E, R, Q (Q on top)
    }
    return kOk;
}

// Each runs with a cancel scope open: its kernels stop on a request.
int32_t builtinHouseholder(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinHouseholderUncancelled(ctx, nargin, nargout, data); });
}

int32_t builtinHouseholderApply(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinHouseholderApplyUncancelled(ctx, nargin, nargout, data); });
}

int32_t builtinQr(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinQrUncancelled(ctx, nargin, nargout, data); });
}

}  // namespace kvx
