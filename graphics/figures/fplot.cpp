// fplot: the plot of a function of one variable, sampled with a step that
// follows the curve. The function is called by the virtual machine, which
// then calls fplot again with the result on top (nargin = ~1); between the
// calls everything fplot knows lives in one state vector on the value stack
// above its arguments.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/model/hx_errors.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/core/functional.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "graphics/figures/plot_styles.h"

namespace kvx {

namespace {

// The state vector: these words, then the kept abscissas and ordinates.
enum StateWord : int32_t {
    kXmin,
    kXmax,
    kStep,
    kMinStep,
    kMaxStep,
    kKept,       // points kept so far
    kX,          // the abscissa being evaluated
    kArgCount,   // fplot's arguments beneath the state
    kExtras,     // extra arguments passed to the function
    kId,
    kLastError,  // pixel error of the last prediction, -1 when none was made
    kStateWords
};
// Every kept point but the last lies at least the minimum step (a
// thousandth of the interval) past the one before: 1001 points and the end.
constexpr int32_t kMaxPoints = 1010;
constexpr int32_t kStateSize = kStateWords + 2 * kMaxPoints;

double* stateAt(EngineContext* ctx, int32_t depth) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (getMatrix(ctx, depth, &rows, &cols, &re, &im) != kOk || rows != 1 || cols != kStateSize) return nullptr;
    return re;
}

int64_t recordWords(int64_t m) { return kRecordHeaderWords + kFullStyleWords + 1 + 2 * m; }

// Calls the function at the state's next abscissa: x, then copies of the
// extra arguments, on top of the state.
int32_t evaluateAt(EngineContext* ctx, double x) {
    double* s = stateAt(ctx, 0);
    if (s == nullptr) return kBadContext;
    s[kX] = x;
    const int32_t n = static_cast<int32_t>(s[kArgCount]);
    const int32_t extras = static_cast<int32_t>(s[kExtras]);
    int32_t status = pushDouble(ctx, x);
    // The extras are fplot's last arguments, beneath the state and x.
    if (status == kOk && extras > 0) status = duplicateValues(ctx, 2, extras);
    if (status != kOk) return status;
    const int32_t inputs = 1 + extras;
    return scheduleFunctionArgCall(ctx, inputs + 1 + (n - 1), inputs, 1, 1);
}

// The interval: the subplot's visible x range when its limits are fixed,
// intersected with the limits argument; [-5, 5] with neither. False when
// it is empty.
bool samplingInterval(const AxesState& axes, bool hasLimits, double lo, double hi, double* xmin, double* xmax) {
    double vl = 0, vr = 0;
    bool visible = false;
    if (axes.xLimitMode >= 2) {
        getVisibleXRange(&axes, &vl, &vr);
        visible = std::isfinite(vl) && std::isfinite(vr) && vl < vr;
    }
    if (visible && hasLimits) {
        *xmin = std::max(vl, lo);
        *xmax = std::min(vr, hi);
    } else if (visible) {
        *xmin = vl;
        *xmax = vr;
    } else if (hasLimits) {
        *xmin = lo;
        *xmax = hi;
    } else {
        *xmin = -5;
        *xmax = 5;
    }
    // A range whose width overflows cannot be stepped through either.
    return *xmin < *xmax && std::isfinite(*xmax - *xmin);
}

int32_t firstCall(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    int32_t n = nargin;
    const bool named = countNamedArguments(ctx, nargin) > 0;
    double id = -1;
    bool namedId = false;
    int32_t status = takeNamedIdAndOptions(ctx, &n, &id, &namedId);
    if (status != kOk) return status;
    if (n < 1) return kTooFewArgin;
    const ValueDescriptor* f = descriptorAt(ctx, argDepth(n, 0));
    if (!isBlockFlags(f->flags) || (f->third != kBlockCharArray && f->third != kBlockInlineFunction &&
                                    f->third != kBlockFunctionReference))
        return kWrongType;
    bool hasLimits = false;
    double lo = 0, hi = 0;
    if (n >= 2) {
        Matrix limits;
        if ((status = readMatrix(ctx, argDepth(n, 1), &limits)) != kOk) return status;
        if (limits.numel() == 2) {
            hasLimits = true;
            lo = limits.v[0];
            hi = limits.v[1];
        } else if (limits.numel() != 0) {
            return kBadSize;
        }
    }
    if (n >= 3 && !isPlotOptionArgument(ctx, argDepth(n, 2))) return kWrongType;
    if (n >= 4) {
        double positional = -1;
        if ((status = getRealScalar(ctx, argDepth(n, 3), &positional)) != kOk) return status;
        if (!namedId) id = positional;
    }
    PlotTarget t;
    if ((status = beginPlotCall(ctx, &t)) != kOk) return status;
    double xmin = 0, xmax = 0;
    if (!samplingInterval(*t.axes, hasLimits, lo, hi, &xmin, &xmax)) return finishCall(ctx, n, nargout);

    double* s = nullptr;
    if ((status = pushMatrix(ctx, 1, kStateSize, &s, nullptr)) != kOk) return status;
    std::fill(s, s + kStateSize, 0.0);
    const double h0 = (xmax - xmin) / 100;
    s[kXmin] = xmin;
    s[kXmax] = xmax;
    s[kStep] = h0;
    s[kMinStep] = h0 / 10;
    s[kMaxStep] = h0;
    s[kArgCount] = n;
    s[kExtras] = n > 4 && !named ? n - 4 : 0;
    s[kId] = id;
    s[kLastError] = -1;
    return evaluateAt(ctx, xmin);
}

// The record of the kept points, after the state is gone from the top.
int32_t writeRecord(EngineContext* ctx, int32_t n, int32_t nargout, double id, int64_t m, const double* xs,
                    const double* ys) {
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        PlotStyle base = t.figure->figureStyle.styles[kStyleDraw];
        PlotStyle style = base;
        if (n >= 3) {
            const int32_t st = parsePlotStyleArgument(ctx, argDepth(n, 2), &base, 0, &style, nullptr);
            if (st != kOk) return st;
        }
        int32_t st = reserveRecordWords(&t.list, t.axes, recordWords(m));
        if (st != kOk) return st;
        const int64_t at = t.list.used;
        writeRecordHeader(t.list.data, at, kRecordPlot, id, 1, kFullStyleWords + 1 + 2 * m);
        packStyleIntoRecord(style, t.list.data, at, false);
        t.list.data[at + 12] = static_cast<double>(m);
        double* px = t.list.data + at + 13;
        double* py = px + m;
        std::copy(xs, xs + m, px);
        std::copy(ys, ys + m, py);
        t.list.used += recordWords(m);
        extendAutoLimits(t.axes, px, py, nullptr, m);
        if (style.flags & kStyleStems) includeZeroInLimits(t.axes, false, true, false);
        return kOk;
    });
}

int32_t reentry(EngineContext* ctx, int32_t results, int32_t nargout) {
    double* s = stateAt(ctx, results);
    if (results != 1 || s == nullptr) return kBadContext;
    double y = 0;
    int32_t status = getRealScalar(ctx, 0, &y);
    if (status != kOk) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        if (getDimensions(ctx, 0, &ndims, dims, &numel) == kOk && numel != 1 && !isContainerFlags(descriptorAt(ctx, 0)->flags))
            return kNonScalarArg;
        return kWrongType;
    }
    popValue(ctx);
    PlotTarget t;
    if ((status = beginPlotCall(ctx, &t)) != kOk) return status;
    s = stateAt(ctx, 0);
    if (s == nullptr) return kBadContext;
    const int32_t n = static_cast<int32_t>(s[kArgCount]);
    const double x = s[kX], xmax = s[kXmax];
    const int64_t m = static_cast<int64_t>(s[kKept]);
    double* xs = s + kStateWords;
    double* ys = xs + kMaxPoints;
    double error = -1;
    if (m >= 2) {
        // Straight extrapolation of the last two kept points, its miss in
        // vertical pixels.
        const double predicted = ys[m - 1] + (ys[m - 1] - ys[m - 2]) * (x - xs[m - 1]) / (xs[m - 1] - xs[m - 2]);
        const bool logarithmic = (t.axes->scaleFlags & kScaleYLogMask) != 0;
        const double miss = logarithmic ? predicted / y : predicted - y;
        double pixels = 0;
        dataToPixelDeltas(t.axes, nullptr, &miss, 1, nullptr, &pixels);
        error = std::fabs(pixels);
        if (error >= 0.5 && s[kStep] > s[kMinStep]) {
            s[kStep] = std::max(s[kStep] / 2, s[kMinStep]);
            return evaluateAt(ctx, std::min(xs[m - 1] + s[kStep], xmax));
        }
    }
    // The kept points count for the room of the list they will go into.
    const int64_t marker = t.list.used == 0 ? kSubplotMarkerWords : 0;
    if (m >= kMaxPoints || !hasRecordRoom(t.list, marker + recordWords(m + 1))) return kHxPlotOverflow;
    xs[m] = x;
    ys[m] = y;
    s[kKept] = static_cast<double>(m + 1);
    s[kLastError] = error;
    if (s[kStep] < s[kMaxStep] && error >= 0 && error < 0.2)
        s[kStep] = std::min(s[kStep] * 2, s[kMaxStep]);
    if (x < xmax) {
        double next = std::min(x + s[kStep], xmax);
        // Where the step is below the spacing of doubles, or the points are
        // about to run out, the next point is the end.
        if (!(next > x) || m + 2 >= kMaxPoints) next = xmax;
        return evaluateAt(ctx, next);
    }
    // The point at xmax is kept: the record, from a copy of the samples
    // (the state goes before the arguments).
    const double id = s[kId];
    const int64_t kept = m + 1;
    std::vector<double> samples(xs, xs + kept);
    samples.insert(samples.end(), ys, ys + kept);
    if ((status = dropValues(ctx, 0, 1)) != kOk) return status;
    return writeRecord(ctx, n, nargout, id, kept, samples.data(), samples.data() + kept);
}

}  // namespace

int32_t builtinFplot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return nargin < 0 ? reentry(ctx, ~nargin, nargout) : firstCall(ctx, nargin, nargout);
}

}  // namespace kvx
