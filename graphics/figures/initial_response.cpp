/*
 * Runs the initial and dinitial built-ins by recasting the free response of a state-space model as
 * an impulse response and passing it to the shared impulse evaluator. runInitialResponse wraps the
 * work in beginResponseCall and endResponseCall. Between them, plotInitialResponse reads the
 * model, writes an initial-condition record when drawing, and reserves style and work cells at the
 * far end of the display list. That list belongs to the plot target or, when no subplot is drawn,
 * sits in the upper half of the free data-stack space.
 */
#include "graphics/figures/initial_response.h"

#include <cmath>

#include "app/model/block.h"
#include "app/model/figure_style.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "graphics/figures/response_arguments.h"
#include "graphics/figures/time_responses.h"
#include "lib/control/control_records.h"

namespace kvx {

namespace {


int32_t plotInitialResponse(EngineContext* ctx, int32_t nargin, int32_t nargout, bool discrete, PlotTarget* t,
                            const PlotStyle& defaultStyle) {
    int32_t n = nargin;
    int32_t status = kOk;
    double id = -1;
    bool named = false;
    if ((status = takeNamedId(ctx, &n, &id, &named)) != kOk) return status;
    auto depthOf = [&](int32_t k) { return n - k; };
    const int32_t shift = discrete ? 1 : 0;
    // The long form applies when argument 4 (5 for dinitial) is plain numeric: D in initial(A, B,
    // C, D, x0), or Ts in dinitial(A, B, C, D, Ts, x0). model is then the position of x0, the last
    // model argument: 5 or 3, plus 1 for dinitial.
    const bool full = n >= 5 + shift && isPlainNumericArgument(ctx, depthOf(4 + shift));
    const int32_t model = (full ? 5 : 3) + shift;
    if (n < model) return kBadArg;

    // The id by position, then the response options and the style.
    ResponseTail tail;
    if ((status = readResponseTail(ctx, &n, model, named, &id, defaultStyle, &tail)) != kOk) return status;
    const int32_t optionsDepth = tail.optionsDepth, styleDepth = tail.styleDepth;
    int32_t styleCount = tail.styleCount;

    Matrix a, b, c, d, x0;
    double ts = 1;
    // x0 sets the state count, and A, B, C and D are all checked against its row count.
    if ((status = readMatrix(ctx, depthOf(model), &x0)) != kOk) return status;
    if (x0.cols != 1) return kNonColumnVector;
    if (discrete && (status = getRealScalar(ctx, depthOf(model - 1), &ts)) != kOk) return status;
    if ((status = readMatrix(ctx, depthOf(1), &a)) != kOk) return status;
    if ((status = readMatrix(ctx, depthOf(full ? 3 : 2), &c)) != kOk) return status;
    const int32_t states = x0.rows;
    if (full) {
        if ((status = readMatrix(ctx, depthOf(2), &b)) != kOk || (status = readMatrix(ctx, depthOf(4), &d)) != kOk)
            return status;
        if (c.rows != d.rows || b.rows != states || b.cols != d.cols) return kIncompSize;
    }
    // A C with no columns passes whatever its row count; A must be square with one row per state.
    if (c.cols != states && c.cols != 0) return kIncompSize;
    if (a.rows != states || a.cols != states) return kIncompSize;
    const int32_t outputs = c.rows;

    const bool drawing = nargout < 1;
    auto* subplot = reinterpret_cast<SubplotRecord*>(t->axes);
    if (t->list.data == nullptr) {
        // Data asked while no subplot is drawn: a scratch list in the upper
        // half of the free data-stack space.
        int64_t freeBytes = 0;
        void* freeSpace = nullptr;
        getFreeDataSpace(ctx, &freeBytes, &freeSpace);
        // Half the free bytes, counted as doubles. With 1600 free bytes there are 200 cells, the
        // capacity is 100 and the list starts at cell 100, so it ends where the free space ends.
        t->list.capacity = freeBytes / 16;
        t->list.data = static_cast<double*>(freeSpace) + (freeBytes / 8 - t->list.capacity);
        t->list.used = 0;
    }
    if (drawing) {
        if ((status = openResponseList(t->list.data, t->list.capacity, &t->list.used, t->axes)) != kOk) return status;
        // This is room for the record about to be written: the cells of A, C and x0 plus 9 more.
        // For 2 states and 1 output that is 2 × (2 + 1 + 1) + 9 = 17 cells.
        if (t->list.used + int64_t{states} * (states + outputs + 1) + 9 > t->list.capacity)
            return kControlPlotOverflow;
        if ((status = writeInitialConditionRecord(t->list.data, t->list.capacity, &t->list.used,
                                                  discrete ? kDiscreteInitialCondition : kInitialCondition, id, ts,
                                                  states, outputs, a.v, c.v, x0.v)) != kOk)
            return status;
    }
    // The styles (one per output) and the shifted model of the discrete form
    // at the far end of the list's free cells.
    ResponseWork work{t->list.data, t->list.used, t->list.capacity};
    PlotStyle* styles = takeStyleCells(&work, outputs, defaultStyle);
    double* shifted = work.take(int64_t{states} + outputs);
    if (styles == nullptr || shifted == nullptr) return kControlPlotOverflow;
    // Output k takes style k modulo the number of styles given, so two styles over three outputs
    // give 0, 1, 0. With no style argument, each output keeps the cell takeStyleCells filled.
    for (int32_t k = 0; k < outputs && styleDepth >= 0 && styleCount > 0; ++k)
        if ((status = parsePlotStyleArgument(ctx, styleDepth, &defaultStyle, k % styleCount, &styles[k],
                                             &styleCount)) != kOk)
            return status;

    // The impulse response of the single-input model (A, x0, C) or, for the
    // discrete form, (A, A x0, C, C x0).
    LtiSystem system;
    system.form = kLtiStateSpace;
    system.a = a.v;
    system.c = c.v;
    system.n = states;
    system.m = 1;
    system.p = outputs;
    // x0 serves as the single input column: the impulse response of x' = Ax + x0 δ is C e^(At) x0.
    system.b = x0.v;
    // In discrete time the impulse response of (A, A x0, C, C x0) is C x0 at k = 0 and C A^(k-1) A
    // x0 = C A^k x0 after that, which is the free response from x0.
    if (discrete) {
        for (int32_t i = 0; i < states; ++i) {
            double v = 0;
            for (int32_t j = 0; j < states; ++j) v += a.at(i, j) * x0.v[j];
            shifted[i] = v;
        }
        for (int32_t i = 0; i < outputs; ++i) {
            double v = 0;
            for (int32_t j = 0; j < states; ++j) v += c.at(i, j) * x0.v[j];
            shifted[states + i] = v;
        }
        system.b = shifted;
        system.d = shifted + states;
    }
    // A discrete model needs a positive finite Ts; NaN fails the test ts > 0.
    if (!discrete || (ts > 0 && std::isfinite(ts)))
        status = impulseEvaluator(ctx, nargout, t->list.data, work.high, &t->list.used, system, discrete, ts,
                                  optionsDepth, nullptr, 0, styles, id, 1, subplot);
    else
        status = kBadArg;
    if (status != kOk) return status;
    return finishResponseCall(ctx, nargout, n);
}

int32_t runInitialResponse(EngineContext* ctx, int32_t nargin, int32_t nargout, bool discrete) {
    PlotTarget t;
    PlotStyle style;
    const int32_t status = beginResponseCall(ctx, nargout, true, &t, &style);
    if (status != kOk) return status;
    // endResponseCall receives the target together with the driver's status, whether the driver
    // succeeded or failed.
    return endResponseCall(&t, nargout, plotInitialResponse(ctx, nargin, nargout, discrete, &t, style));
}

}  // namespace

int32_t builtinInitial(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return runInitialResponse(ctx, nargin, nargout, false);
}

int32_t builtinDinitial(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return runInitialResponse(ctx, nargin, nargout, true);
}

}  // namespace kvx
