/*
 * Parses a control-design response call and runs an evaluation routine over the model it names.
 * plotLtiResponse takes arguments off the stack in order: a named id, the model form (transfer
 * function or state space), an optional vector, a positional id, response options and a style. It
 * then requires that every argument be accounted for. It carves scratch space from the free data
 * stack, writes a system record when drawing, and calls p.evaluator once for a state-space model
 * or once per denominator row of a transfer function. runLtiEntry wraps this in the begin and end
 * steps of a response call.
 */
#include "graphics/figures/lti_driver.h"

#include <cmath>
#include <cstring>

#include "app/model/block.h"
#include "app/model/instances.h"
#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/figure_builtins.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "graphics/figures/response_arguments.h"
#include "lib/control/control_records.h"

namespace kvx {

namespace {

// These bytes are set aside for each curve's style cell; the header's static_assert keeps
// PlotStyle within them.
constexpr int64_t kStyleBytes = 32;  // reserved per curve style

// True for the key of a named argument. The argument after a key is its value, and the scans below
// skip both.
bool isKeyDepth(EngineContext* ctx, int32_t depth) { return (descriptorAt(ctx, depth)->flags & kFlagKey) != 0; }

// A plain double matrix (not text, logical, integer, cell, structure or a
// named-argument key).
bool isPlainNumericDepth(EngineContext* ctx, int32_t depth) {
    return isPlainMatrixFlags(descriptorAt(ctx, depth)->flags);
}

// A real matrix read from the stack. numel widens to 64 bits so that rows × cols cannot overflow.
struct ModelMatrix {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    int64_t numel() const { return int64_t{rows} * cols; }
};

int32_t readModelMatrix(EngineContext* ctx, int32_t depth, ModelMatrix* m) {
    double* im = nullptr;
    // The imaginary part is read and dropped; only re is kept.
    return getMatrix(ctx, depth, &m->rows, &m->cols, &m->re, &im);
}

// Counts leading zero coefficients but stops at degree, so at least one coefficient remains. [0 0
// 1 2] with degree 3 gives 2, leaving 1 2 of degree 1; an all-zero row keeps its last zero.
int32_t stripLeadingZeros(const double* c, int32_t degree) {
    int32_t k = 0;
    while (k < degree && c[k] == 0) ++k;
    return k;
}

// The parsed style arguments: style i of the call, or the default.
struct Styles {
    EngineContext* ctx;
    int32_t depth = -1;  // of the style argument
    int32_t count = 0;
    const PlotStyle* base;
    // Style i cycles through the parsed styles, so with 2 styles curve index 3 gets style 1.
    // Without a style argument the default is copied.
    int32_t pick(int32_t i, PlotStyle* style) const {
        if (depth < 0 || count < 1) {
            *style = *base;
            return kOk;
        }
        int32_t ignored = 0;
        return parsePlotStyleArgument(ctx, depth, base, i % count, style, &ignored);
    }
};

}  // namespace

int32_t plotLtiResponse(EngineContext* ctx, int32_t nargin, int32_t nargout, SubplotRecord* subplot, double* data,
                        int64_t capacity, int64_t* writeIndex, const PlotStyle& defaultStyle,
                        const LtiDriverParameters& p) {
    int32_t n = nargin;
    int32_t status = checkArgumentSignature(ctx, n, nullptr);
    if (status != kOk) return status;

    // Object id by name.
    double id = -1;
    bool named = false;
    if ((status = takeNamedId(ctx, &n, &id, &named)) != kOk) return status;
    // Argument k counts from 1; its depth changes as arguments go.
    auto depthOf = [&](int32_t k) { return n - k; };

    // Form: arguments f+1 and f+2 both plain numeric mean state space.
    const int32_t f = 2 + (p.sampleTime ? 1 : 0);
    const bool stateSpace =
        n >= f + 2 && isPlainNumericDepth(ctx, depthOf(f + 1)) && isPlainNumericDepth(ctx, depthOf(f + 2));
    // e counts the arguments claimed so far. The vector, the style and the options each add one,
    // and the call is valid only when e reaches n.
    int32_t e = stateSpace ? f + 2 : f;
    int32_t vectorArg = -1;
    if (p.vector && e < n && isPlainNumericDepth(ctx, depthOf(e + 1))) vectorArg = ++e;

    // Object id by position: the last plain numeric argument after the
    // model that is not the value of a named argument.
    if (e < n && !named) {
        // The scan runs down from the last argument, so the first match is the last candidate. It
        // is read as the id, dropped from the stack, and n falls by one.
        for (int32_t k = n; k > e; --k) {
            if (!isPlainNumericDepth(ctx, depthOf(k)) || (k > 1 && isKeyDepth(ctx, depthOf(k - 1)))) continue;
            if ((status = getIdArgument(ctx, depthOf(k), &id)) != kOk) return status;
            if ((status = dropValues(ctx, depthOf(k), 1)) != kOk) return status;
            --n;
            break;
        }
    }

    // Response options, then the style.
    int32_t optionsDepth = -1;
    Styles styles{ctx, -1, 0, &defaultStyle};
    if (e < n) {
        if (p.options) {
            if ((status = collectOptionArguments(ctx, &n, -4, 0, kResponseOptions)) != kOk) return status;
            // The collected response options are then addressed at depth 0, the top of the stack.
            optionsDepth = 0;
        }
        if ((status = mergePlotOptionArguments(ctx, &n, true)) != kOk) return status;
        // The style is the last argument that is a plot-option value and neither a key nor a key's
        // value. Parsing with a null style only counts its styles into styles.count.
        for (int32_t k = n; k > e; --k) {
            const int32_t d = depthOf(k);
            if (isKeyDepth(ctx, d) || (k > 1 && isKeyDepth(ctx, d + 1))) continue;
            if (!isPlotOptionArgument(ctx, d)) continue;
            styles.depth = d;
            if ((status = parsePlotStyleArgument(ctx, d, &defaultStyle, 0, nullptr, &styles.count)) != kOk)
                return status;
            // A style merged from named options lies above the options.
            if (k == n && optionsDepth >= 0) optionsDepth = 1;
            ++e;
            break;
        }
        // The options value counts as one claimed argument.
        if (optionsDepth >= 0) ++e;
    }
    if ((status = rejectNamedArguments(ctx, n)) != kOk) return status;

    // Scratch: the upper half of the free data-stack space.
    int64_t freeBytes = 0;
    void* freeSpace = nullptr;
    getFreeDataSpace(ctx, &freeBytes, &freeSpace);
    // With fewer than 512 free bytes there is no room for scratch.
    if (freeBytes < 512) return kDataOverflow;
    // The scratch is the upper half of the free space, counted as doubles: 3200 free bytes give
    // 400 cells, of which the last 200 are scratch.
    const int64_t scratchCells = freeBytes / 16;
    double* scratch = static_cast<double*>(freeSpace) + (freeBytes / 8 - scratchCells);
    int64_t scratchIndex = 0;
    double* styleArea = scratch;
    int64_t styleBytes = scratchCells * 8;
    const bool drawing = nargout < 1;
    // Without a caller's list the scratch is split. Of 200 cells, 100 hold the list and 100 hold
    // styles, enough for 25 styles of 32 bytes. With a caller's list, the whole scratch holds
    // styles.
    if (data == nullptr) {
        const int64_t listCells = scratchCells / 2;
        data = scratch;
        capacity = listCells;
        writeIndex = &scratchIndex;
        styleArea = scratch + listCells;
        styleBytes = (scratchCells - listCells) * 8;
    }

    // Any argument not claimed as model, vector, id, options or style makes the call fail.
    if (n != e) return kBadArg;
    const int32_t kind = stateSpace ? p.ssKind : p.tfKind;
    // A negative kind marks a model form this built-in does not accept.
    if (kind < 0) return kBadArg;
    const double* vector = nullptr;
    int32_t vectorCount = 0;
    if (vectorArg > 0) {
        int32_t ndims = 0;
        int32_t dims[kMaxDims];
        double* im = nullptr;
        double* re = nullptr;
        if ((status = getDoubleArray(ctx, depthOf(vectorArg), &ndims, dims, &vectorCount, &re, &im)) != kOk)
            return status;
        vector = re;
    }
    double ts = 1;
    if (p.sampleTime) {
        // Ts follows the model: argument 3 after num, den; 5 after A, B, C, D.
        if ((status = getRealScalar(ctx, depthOf(stateSpace ? f + 2 : f), &ts)) != kOk) return status;
        // !(ts > 0) also rejects NaN.
        if (!(ts > 0) || !std::isfinite(ts)) return kBadArg;
    }

    if (drawing && (status = openResponseList(data, capacity, writeIndex, &subplot->axes)) != kOk) return status;

    auto* styleList = reinterpret_cast<PlotStyle*>(styleArea);
    if (stateSpace) {
        ModelMatrix a, b, c, d;
        // Arguments 1 to 4 are A, B, C and D. D sets the output and input counts, and C sets the
        // state count.
        if ((status = readModelMatrix(ctx, depthOf(4), &d)) != kOk ||
            (status = readModelMatrix(ctx, depthOf(3), &c)) != kOk ||
            (status = readModelMatrix(ctx, depthOf(2), &b)) != kOk ||
            (status = readModelMatrix(ctx, depthOf(1), &a)) != kOk)
            return status;
        if (p.singleInput && d.cols != 1) return kInvalidMultiIn;
        const int32_t outputs = d.rows, inputs = d.cols;
        // A C with no columns means no states, whatever its row count; B must then be empty and A
        // 0 × 0.
        if (c.rows != outputs && c.cols != 0) return kIncompSize;
        const int32_t states = c.cols;
        if (!(b.rows == states && b.cols == inputs) && !(b.numel() == 0 && states == 0)) return kIncompSize;
        if (a.rows != states || a.cols != states) return kIncompSize;
        // properness 2 asks for a strictly proper model, so any nonzero entry of D fails.
        if (p.properness == 2)
            for (int64_t k = 0; k < d.numel(); ++k)
                if (d.re[k] != 0) return kBadArg;
        if (drawing && (status = writeStateSpaceRecord(data, capacity, writeIndex, kind, id, ts, states, inputs,
                                                       outputs, a.re, b.re, c.re, d.re)) != kOk)
            return status;
        // There is one curve per output for a single-input response, otherwise one per input, and
        // each gets its own 32-byte style.
        const int32_t curves = p.singleInput ? outputs : inputs;
        if (int64_t{curves} * kStyleBytes > styleBytes) return kControlPlotOverflow;
        for (int32_t k = 0; k < curves; ++k)
            if ((status = styles.pick(k, &styleList[k])) != kOk) return status;
        LtiSystem system;
        system.form = kLtiStateSpace;
        system.a = a.re;
        system.b = b.re;
        system.c = c.re;
        system.d = d.re;
        system.n = states;
        system.m = inputs;
        system.p = outputs;
        // The whole state-space model goes to the evaluator in one call, with index 1.
        status = p.evaluator(ctx, nargout, data, capacity, writeIndex, system, p.discrete != 0, ts, optionsDepth,
                             vector, vectorCount, styleList, id, 1, subplot);
        if (status != kOk) return status;
    } else {
        ModelMatrix num, den;
        if ((status = readModelMatrix(ctx, depthOf(2), &den)) != kOk ||
            (status = readModelMatrix(ctx, depthOf(1), &num)) != kOk)
            return status;
        // Each row of num and den is one system.
        if (num.rows != den.rows) return kIncompSize;
        // When outputs are returned, only one system (one den row) is allowed.
        if (!drawing && den.rows > 1) return kBadSize;
        // If num or den is empty, nothing is evaluated and the call still finishes.
        if (den.rows > 0 && num.cols > 0 && den.cols > 0) {
            const int32_t numDegree = num.cols - 1, denDegree = den.cols - 1;
            // Degrees come from column counts before leading zeros are stripped. So num [0 1 2]
            // over den [1 1] fails properness 1, with degree 2 against 1, even though its actual
            // degree is 1.
            if (p.properness >= 1 && numDegree > denDegree) return kIncompSize;
            if (p.properness == 2 && numDegree >= denDegree) return kIncompSize;
            if (kStyleBytes > styleBytes) return kControlPlotOverflow;
            for (int32_t k = 0; k < den.rows; ++k) {
                // One style cell serves every row: row k overwrites it with style k before being
                // evaluated.
                if ((status = styles.pick(k, &styleList[0])) != kOk) return status;
                const double* numRow = num.re + int64_t{k} * num.cols;
                const double* denRow = den.re + int64_t{k} * den.cols;
                const int32_t numSkip = stripLeadingZeros(numRow, numDegree);
                const int32_t denSkip = stripLeadingZeros(denRow, denDegree);
                LtiSystem system;
                system.num = numRow + numSkip;
                system.den = denRow + denSkip;
                system.numDegree = numDegree - numSkip;
                system.denDegree = denDegree - denSkip;
                // Each row gets its own record, and its index k + 1 matches the one passed to the
                // evaluator.
                if (drawing &&
                    (status = writeTransferFunctionRecord(data, capacity, writeIndex, kind, id, k + 1, ts, system.num,
                                                          system.numDegree, system.den, system.denDegree)) != kOk)
                    return status;
                status = p.evaluator(ctx, nargout, data, capacity, writeIndex, system, p.discrete != 0, ts,
                                     optionsDepth, vector, vectorCount, styleList, id, k + 1, subplot);
                if (status != kOk) return status;
            }
        }
    }

    // The outputs stay above; the arguments go, and an optional output
    // gets its one void.
    return finishResponseCall(ctx, nargout, n);
}

int32_t runLtiEntry(EngineContext* ctx, int32_t nargin, int32_t nargout, const LtiDriverParameters& parameters) {
    PlotTarget t;
    PlotStyle style;
    const int32_t status = beginResponseCall(ctx, nargout, true, &t, &style);
    if (status != kOk) return status;
    // Without a subplot there is no list, so the driver builds its own scratch list and
    // endResponseCall is not called.
    if (t.axes == nullptr)
        return plotLtiResponse(ctx, nargin, nargout, nullptr, nullptr, 0, nullptr, style, parameters);
    return endResponseCall(&t, nargout,
                           plotLtiResponse(ctx, nargin, nargout, reinterpret_cast<SubplotRecord*>(t.axes),
                                           t.list.data, t.list.capacity, &t.list.used, style, parameters));
}

}  // namespace kvx
