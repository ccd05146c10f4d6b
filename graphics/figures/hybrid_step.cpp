/*
 * Draws the step response of a sampled controller in series with a continuous plant. builtinHstep
 * parses the coefficients, the sampling period and an optional trailing style and id, pairs the
 * rows of the coefficient matrices into curves, and passes each curve to evaluateHybridStep. That
 * function picks a time range and a fine step that divides each sampling period evenly. It
 * discretizes the plant at the fine step into work cells at the far end of the free display-list
 * space and simulates the controller at its own period. The controller samples, each held for a
 * whole period, then drive the discretized plant straight into a new curve record's y words.
 */
#include "graphics/figures/hybrid_step.h"

#include <algorithm>
#include <cmath>

#include "app/model/block.h"
#include "app/model/figure_style.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "lib/control/control_records.h"
#include "lib/control/conversions.h"
#include "lib/control/discretize.h"
#include "lib/control/lti_eval.h"
#include "lib/control/time_response.h"

namespace kvx {

namespace {

// Upper bound on the fine-grid index v*t1/ts; a larger range is refused with kObjTooLarge rather
// than allocated.
constexpr double kMaxFineSteps = 100000;
// Total fine points aimed for across the range; it is divided by the number of sampling periods
// spanned.
constexpr int32_t kFineStepsPerCall = 200;
// Floor on fine steps per period, so long ranges still show the shape inside each period.
constexpr int32_t kMinFineSteps = 6;

// Counts zero coefficients from the front but stops at degree, so the last coefficient always
// survives. Example: {0, 0, 1, 2} with degree 3 gives 2, leaving the degree-1 polynomial {1, 2}.
int32_t leadingZeros(const double* c, int32_t degree) {
    int32_t k = 0;
    while (k < degree && c[k] == 0) ++k;
    return k;
}

}  // namespace

int32_t evaluateHybridStep(double* data, int64_t capacity, int64_t* writeIndex, const double* numd,
                           int32_t numdDegree, const double* dend, int32_t dendDegree, double ts, const double* numc,
                           int32_t numcDegree, const double* denc, int32_t dencDegree, const PlotStyle& style,
                           double id, double index, SubplotRecord* subplot) {
    // Rejects a plant whose numerator degree exceeds its denominator's, which the zero-order-hold
    // discretization below would need.
    if (numcDegree > dencDegree) return kIncompSize;
    const int64_t free = capacity - *writeIndex;
    double t0 = 0, t1 = 0;
    // Limit modes 2 and up take the range from the visible axis; otherwise t0 stays 0 and t1 is
    // the sum of the controller's and the plant's own horizon estimates.
    if (subplot->axes.xLimitMode >= 2) {
        getVisibleXRange(&subplot->axes, &t0, &t1);
    } else {
        // The horizon estimates use the free words as scratch, 3*max(degree)+1 of them; nothing is
        // kept there.
        if (free < 3 * int64_t{std::max(dendDegree, dencDegree)} + 1) return kControlPlotOverflow;
        double* work = data + *writeIndex;
        double controller = 0, plant = 0;
        defaultTimeHorizonFromPolynomialDiscrete(dendDegree, dend, work, &controller, ts);
        defaultTimeHorizonFromPolynomial(dencDegree, denc, work, &plant);
        t1 = controller + plant;
    }
    // Fine steps per sampling period; a range within one period takes 200.
    const double periods = std::ceil(t1 / ts) - std::floor(t0 / ts);
    int32_t v = kFineStepsPerCall;
    // Example: t0 = 0, t1 = 2.5, ts = 1 gives 3 periods and v = max(200/3 → 66, 6) = 66. With ts =
    // 0.001 and t1 = 100, v falls to 6 and 6*100000 fails the check below.
    if (periods >= 1) v = std::max(static_cast<int32_t>(std::min(kFineStepsPerCall / periods, 1e9)), kMinFineSteps);
    // The negated form also rejects NaN, e.g. from an infinite visible range.
    if (!(std::fabs(v * t1 / ts) <= kMaxFineSteps)) return kObjTooLarge;
    const double dt = ts / v;
    // Fine-grid indices of the range ends, clamped so first lies in [0, last]. For the example
    // above, last = ceil(165) = 165 and first = 0.
    const int64_t last = std::max<int64_t>(static_cast<int64_t>(std::ceil(v * t1 / ts)), 0);
    const int64_t first =
        static_cast<int64_t>(std::min(std::fmax(std::floor(v * t0 / ts), 0.0), static_cast<double>(last)));

    // Work cells from the far end of the free list: the controller's step
    // response at its own periods, held on the fine grid, drives the plant's
    // zero-order hold at the fine step.
    const int32_t n = dencDegree;
    // Controller samples needed to cover index last: 165/66 + 1 = 3 in the example.
    const int64_t slow = last / v + 1;
    const int64_t zohCells = tfZohWorkCells(n);
    const int64_t ringCells = int64_t{std::max(n, dendDegree)} + 1;
    const int64_t workCells = slow + 2 * (int64_t{n} + 1) + std::max(zohCells, ringCells);
    if (workCells > free) return kControlPlotOverflow;
    // The curve record is given limit as its capacity, so it can never grow into the work cells
    // above it.
    const int64_t limit = capacity - workCells;
    double* controller = data + limit;
    double* numG = controller + slow;
    double* denG = numG + n + 1;
    double* rest = denG + n + 1;
    // The plant is discretized at the fine step dt into numG/denG with n+1 words each; rest serves
    // as scratch for this and for both simulations.
    if (!discretizeTfZoh(numc, numcDegree, numG, denG, rest, dt, n, denc)) return kNoConvergence;
    SampleInput step;
    // Unit step response of the controller, one sample per sampling period, stored in
    // controller[0..slow).
    simulateTfSamples(numd, numdDegree, dend, dendDegree, step, 0, slow, controller, 1, rest);

    // A range that starts at or before 0 gets two lead points, (t0, 0) and (0, 0), so the curve is
    // drawn flat at zero up to the step.
    const int64_t prefix = t0 <= 0 ? 2 : 0;
    const int64_t count = prefix + last - first + 1;
    const int64_t start = *writeIndex;
    const double zeros[8] = {};
    double* x = nullptr;
    double* yOut = nullptr;
    // Writes the curve header and returns pointers to its count x and y words; this fails when the
    // record does not fit below limit.
    const int32_t status = writeCurveRecord(data, limit, writeIndex, id, index, zeros, count, &x, &yOut);
    if (status != kOk) return status;
    packStyleIntoRecord(style, data, start, false);
    if (prefix) {
        x[0] = t0;
        x[1] = 0;
        yOut[0] = yOut[1] = 0;
    }
    // x holds fine-grid times j*ts/v from first to last, shifted past the lead points.
    for (int64_t j = first; j <= last; ++j) x[prefix + j - first] = static_cast<double>(j) * ts / v;
    SampleInput held;
    held.u = controller;
    held.uCount = slow;
    // hold = v makes each controller sample the plant's input for v consecutive fine steps, which
    // is the zero-order hold between the two rates.
    held.hold = v;
    // A plant with a lower numerator degree than n is passed with numerator degree n-1; the output
    // fills yOut from fine index first onward, right after the lead points.
    simulateTfSamples(numG, numcDegree == n ? n : n - 1, denG, n, held, first, last + 1, yOut + prefix, 1, rest);
    extendAutoLimits(&subplot->axes, x, yOut, nullptr, count);
    // For stem plots the y limits also take in zero.
    if (style.flags & kStyleStems) includeZeroInLimits(&subplot->axes, false, true, false);
    return kOk;
}

int32_t builtinHstep(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    RunContext* rc = blockRunContext(ctx);
    // The call needs a block run context; without one nothing is started.
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    PlotTarget t;
    int32_t status = beginPlotCall(ctx, &t);
    if (status != kOk) return status;
    const PlotStyle defaultStyle = t.figure->figureStyle.styles[kStyleDraw];
    // The current axes are treated as the subplot record whose limits evaluateHybridStep reads and
    // widens.
    auto* subplot = reinterpret_cast<SubplotRecord*>(t.axes);
    int32_t n = nargin;
    double id = -1;
    bool named = false;
    // All argument handling runs inside this lambda so that endPlotCall below always receives its
    // status, including on the early returns.
    auto work = [&]() -> int32_t {
        int32_t st = kOk;
        if ((st = takeNamedId(ctx, &n, &id, &named)) != kOk) return st;
        if ((st = mergePlotOptionArguments(ctx, &n, true)) != kOk) return st;
        if ((st = rejectNamedArguments(ctx, n)) != kOk) return st;
        // Trailing arguments: a style, else (once) the id.
        int32_t styleDepth = -1, styleCount = 0;
        // Arguments past the fifth are scanned from the last one (depth 0) backwards. The first
        // valid style is taken, parsing only its count here. Any other trailing argument becomes
        // the id, if none was named, and is rejected otherwise.
        for (int32_t k = n; k > 5; --k) {
            const int32_t depth = n - k;
            int32_t count = 0;
            if (styleDepth < 0 && isPlotOptionArgument(ctx, depth) &&
                parsePlotStyleArgument(ctx, depth, &defaultStyle, 0, nullptr, &count) == kOk) {
                styleDepth = depth;
                styleCount = count;
            } else if (!named) {
                if ((st = getRealScalar(ctx, depth, &id)) != kOk) return st;
                named = true;
            } else {
                return kBadArg;
            }
        }
        Matrix numd, dend, numc, denc;
        // Positional arguments sit at depths counted from the top: numd is the first argument at
        // n-1, and ts is the third, at n-3.
        if ((st = readMatrix(ctx, n - 1, &numd)) != kOk || (st = readMatrix(ctx, n - 2, &dend)) != kOk ||
            (st = readMatrix(ctx, n - 4, &numc)) != kOk || (st = readMatrix(ctx, n - 5, &denc)) != kOk)
            return st;
        double ts = 0;
        if ((st = getRealScalar(ctx, n - 3, &ts)) != kOk) return st;
        // Numerator and denominator rows pair up; a single-row system is reused for every row of
        // the other, but two multi-row systems must match in rows.
        if (numd.rows != dend.rows || numc.rows != denc.rows) return kIncompSize;
        if (numd.rows > 1 && numc.rows > 1 && numd.rows != numc.rows) return kIncompSize;
        // Any empty coefficient matrix draws nothing and still succeeds.
        if (numd.rows == 0 || numc.rows == 0 || numd.cols == 0 || dend.cols == 0 || numc.cols == 0 ||
            denc.cols == 0)
            return kOk;
        if (!(ts > 0) || !std::isfinite(ts)) return kBadArg;
        // An empty list first gets the selector for subplot 0 (5 words) and freshly reset
        // automatic limits.
        if (t.list.used == 0) {
            if (t.list.capacity < 5) return kControlPlotOverflow;
            appendSubplotMarker(t.list.data, &t.list.used, 0);
            resetAutoLimits(t.axes, false);
        }
        const int32_t curves = std::max(numd.rows, numc.rows);
        for (int32_t l = 0; l < curves; ++l) {
            PlotStyle style = defaultStyle;
            // The style for curve l is entry l % styleCount of the style argument, so the styles
            // cycle over the curves.
            if (styleDepth >= 0 && styleCount > 0 &&
                (st = parsePlotStyleArgument(ctx, styleDepth, &defaultStyle, l % styleCount, &style, &styleCount)) !=
                    kOk)
                return st;
            auto row = [&](const Matrix& m, int32_t r, int32_t* degree) {
                const int32_t at = m.rows > 1 ? r : 0;
                const double* v = m.v + int64_t{at} * m.cols;
                const int32_t skip = leadingZeros(v, m.cols - 1);
                *degree = m.cols - 1 - skip;
                return v + skip;
            };
            int32_t nd = 0, dd = 0, nc = 0, dc = 0;
            const double* pnd = row(numd, l, &nd);
            const double* pdd = row(dend, l, &dd);
            const double* pnc = row(numc, l, &nc);
            const double* pdc = row(denc, l, &dc);
            // Checked after leading zeros are stripped, so {0, 1, 2} over {1, 1} counts as degree
            // 1 over degree 1.
            if (nc > dc) return raiseNoncausal(ctx);
            // Only an explicit id is numbered on: id 10 gives curves 10, 11, 12, while the unset
            // -1 stays -1 for every curve.
            const double curveId = (l == 0 || id < 0) ? id : id + l;
            if ((st = evaluateHybridStep(t.list.data, t.list.capacity, &t.list.used, pnd, nd, pdd, dd, ts, pnc, nc,
                                         pdc, dc, style, curveId, l + 1, subplot)) != kOk)
                return st;
        }
        return kOk;
    };
    status = endPlotCall(&t, work());
    // n is the argument count left after named arguments were taken.
    return status != kOk ? status : finishCall(ctx, n, nargout);
}

}  // namespace kvx
