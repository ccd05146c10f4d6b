/*
 * Evaluates the Nyquist and Nichols loop curves of a transfer-function system for the LTI driver.
 * evaluateLoopCurve reads the response options and fills a payload after a 12-cell header, either
 * at the given frequencies or through the trace routines bounded by the visible view. The payload
 * holds a count n, then n x values, n y values and, when kept, n frequencies. When outputs are
 * requested the columns are pushed on the stack and no record is kept. When drawing, the header
 * and style are written, the axes limits widened and the write index moved past the record.
 */
#include "graphics/figures/nyquist_nichols_response.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "app/model/figure_style.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "lib/control/control_records.h"
#include "lib/control/integrators.h"
#include "lib/control/lti_eval.h"
#include "lib/control/nyquist_nichols.h"
#include "lib/control/response_options.h"

namespace kvx {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int64_t kCurveHeaderCells = 12;  // header and style before the payload
constexpr double kNoLimit = 1e18;          // a Nichols view without fixed limits

// Limits count as fixed when the mode, with the slider-drag bit cleared, is kLimitGiven or above.
bool fixedLimits(int32_t mode) { return (mode & ~kLimitSliderDrag) >= kLimitGiven; }

// The visible rectangle and tolerances of the trace.
void traceView(const AxesState* axes, bool nichols, TraceSettings* s) {
    // Without fixed limits, Nyquist traces within ±50 and Nichols within ±1e18.
    const double open = nichols ? kNoLimit : 50;
    s->xMin = s->yMin = -open;
    s->xMax = s->yMax = open;
    s->tolX = s->tolY = 0.05;
    if (axes == nullptr) return;
    if (fixedLimits(axes->xLimitMode)) {
        getVisibleXRange(axes, &s->xMin, &s->xMax);
        // A fixed Nyquist x range gives a tolerance of 1/500 of its span, so 0.02 for a span of
        // 10. Nichols uses 2 / |scale| on each fixed axis.
        s->tolX = nichols ? 2 / std::fabs(axes->xScale) : std::fabs(axes->xMax - axes->xMin) / 500;
    }
    if (fixedLimits(axes->yLimitMode)) {
        getVisibleYRange(axes, &s->yMin, &s->yMax);
        if (nichols) s->tolY = 2 / std::fabs(axes->yScale);
    }
    // Nyquist uses the x tolerance for both axes.
    if (!nichols) s->tolY = s->tolX;
}

// The curve at the given frequencies into payload (n, x, y, then w when
// kept): (Re G, Im G), or (phase unwrapped from -pi/2, gain).
void evaluateAtFrequencies(const LtiSystem& m, bool discrete, double ts, double delay, bool nichols, bool keep,
                           const double* vector, int32_t count, double* payload) {
    payload[0] = count;
    double* x = payload + 1;
    double* y = x + count;
    // Each phase is unwrapped against the previous one, starting from -pi/2.
    double reference = -kPi / 2;
    for (int32_t i = 0; i < count; ++i) {
        const double w = vector[i];
        double re = 0, im = 0;
        // Discrete models are evaluated at z = e^(j ts w), continuous ones at s = j w.
        if (discrete)
            evaluateTransferFunction(m.num, m.numDegree, m.den, m.denDegree, std::cos(ts * w), std::sin(ts * w), &re,
                                     &im);
        else
            evaluateTransferFunction(m.num, m.numDegree, m.den, m.denDegree, 0, w, &re, &im);
        // A continuous delay turns the response by -w × delay radians; any discrete delay was
        // already zeroed.
        const double turn = discrete ? 0 : -w * delay;
        if (nichols) {
            reference = unwrapPhase(std::atan2(im, re) + turn, reference);
            x[i] = reference;
            y[i] = std::sqrt(re * re + im * im);
        } else {
            // Multiplies (re, im) by e^(j turn).
            if (turn != 0) {
                const double c = std::cos(turn), s = std::sin(turn);
                const double r = re * c - im * s;
                im = re * s + im * c;
                re = r;
            }
            x[i] = re;
            y[i] = im;
        }
        // The frequencies follow the n y values.
        if (keep) y[count + i] = w;
    }
}

// Widens the automatic limits with the curve: Nyquist by (-5, -5) and
// (5, 5) alone; Nichols by its points, or, for a model with an integrator,
// by its phases and gains up to 5.
void widenLimits(AxesState* axes, const LtiSystem& m, bool discrete, bool nichols, const double* x, const double* y,
                 int64_t n) {
    if (!nichols) {
        for (double corner : {-5.0, 5.0}) extendAutoLimits(axes, &corner, &corner, nullptr, 1);
        return;
    }
    std::vector<double> shifted(2 * (static_cast<size_t>(m.denDegree) + 1));
    // An integrator is a denominator root at z = 1 or, in continuous time, a zero constant
    // coefficient den[denDegree], which is a root at s = 0.
    const bool integrator = discrete ? rootsAtOne(m.den, m.denDegree, shifted.data()) > 0 : m.den[m.denDegree] == 0;
    if (!integrator) {
        extendAutoLimits(axes, x, y, nullptr, n);
        return;
    }
    if (n < 1) return;
    // Near the integrator the gain grows without bound, so the limits take the phase range and the
    // smallest gain but stop the gain at 5.
    double phaseMin = INFINITY, phaseMax = -INFINITY, gainMin = INFINITY;
    for (int64_t k = 0; k < n; ++k) {
        if (x[k] < phaseMin) phaseMin = x[k];
        if (x[k] > phaseMax) phaseMax = x[k];
        if (y[k] < gainMin) gainMin = y[k];
    }
    const double low[2] = {phaseMin, gainMin}, high[2] = {phaseMax, 5};
    extendAutoLimits(axes, &low[0], &low[1], nullptr, 1);
    extendAutoLimits(axes, &high[0], &high[1], nullptr, 1);
}

int32_t evaluateLoopCurve(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                          const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth,
                          const double* vector, int32_t vectorCount, const PlotStyle* styles, double id, double index,
                          SubplotRecord* subplot, bool nichols) {
    double delay = 0;
    double range[2] = {0, 0};
    uint8_t negFreq = 0;
    int32_t status = readResponseOptions(ctx, optionsDepth, discrete, &delay, nullptr, &negFreq, nullptr, range);
    if (status != kOk) return status;
    if (discrete) delay = 0;  // warned about and ignored

    AxesState* axes = subplot != nullptr ? &subplot->axes : nullptr;
    const int64_t start = *writeIndex;
    // Frequencies are stored for one or three outputs and for drawing, but not for two outputs.
    const bool keep = nargout != 2;
    double* payload = data + start + kCurveHeaderCells;
    const int64_t space = capacity - start - kCurveHeaderCells;
    int64_t length = 0;
    if (vector != nullptr) {
        // The payload is n, then x, y and, when kept, w: 3 × 10 + 1 = 31 cells for 10 kept
        // frequencies.
        length = (keep ? 3 : 2) * int64_t{vectorCount} + 1;
        if (length >= space) return kControlPlotOverflow;
        evaluateAtFrequencies(system, discrete, ts, delay, nichols, keep, vector, vectorCount, payload);
    } else {
        TraceModel model;
        model.num = system.num;
        model.numDegree = system.numDegree;
        model.den = system.den;
        model.denDegree = system.denDegree;
        TraceSettings s;
        s.keepFrequencies = keep;
        s.negFreq = negFreq != 0;
        s.dB = nichols && axes != nullptr && (axes->scaleFlags & kScaleYLogMask) != 0;
        s.delay = delay;
        s.lo = range[0];
        s.hi = range[1];
        traceView(axes, nichols, &s);
        if (nichols) {
            // The record's cells and, in continuous time, the mapped model.
            s.maxPoints = 100 * int64_t{system.denDegree};
            if (space < 1 + (discrete ? 0 : continuousTraceWorkCells(model))) return kControlPlotOverflow;
        } else {
            // Nyquist caps points at 400 per degree and needs 800 cells per degree plus 10: degree
            // 3 gives 1200 points and 2410 cells.
            s.maxPoints = 400 * int64_t{system.denDegree};
            if (space < 800 * int64_t{system.denDegree} + 10) return kControlPlotOverflow;
        }
        if (discrete) {
            // An endless range would never be traced to its end.
            if (!(s.hi > s.lo) || !std::isfinite(s.hi)) s.hi = kPi;
            length = nichols ? traceNicholsDiscrete(model, s, payload, space)
                             : traceNyquistDiscrete(model, s, payload, space);
        } else {
            length = nichols ? traceNicholsContinuous(model, s, payload, space)
                             : traceNyquistContinuous(model, s, payload, space);
        }
    }
    // Both paths leave the count in payload[0].
    const int64_t n = static_cast<int64_t>(payload[0]);
    double* x = payload + 1;
    double* y = x + n;
    double* w = y + n;

    if (nargout >= 1) {
        // [re, im, w] or [gain, phase, w]; a single output is w.
        if (n > 0x7FFFFFFF) return kDataOverflow;
        const int32_t rows = static_cast<int32_t>(n);
        double* column = nullptr;
        // Columns are pushed in the reverse of the listed order: w first when kept, then im
        // (phase), then re (gain).
        if (nargout != 2) {
            if ((status = pushMatrix(ctx, rows, 1, &column, nullptr)) != kOk) return status;
            // Traced discrete curves hold angles.
            const double scale = discrete && vector == nullptr ? ts : 1;
            for (int64_t k = 0; k < n; ++k) column[k] = w[k] / scale;
        }
        if (nargout >= 2) {
            const double* first = nichols ? x : y;
            const double* second = nichols ? y : x;
            for (const double* values : {first, second}) {
                if ((status = pushMatrix(ctx, rows, 1, &column, nullptr)) != kOk) return status;
                for (int64_t k = 0; k < n; ++k) column[k] = values[k];
            }
        }
        // Returning outputs leaves no record and does not move the write index.
        return kOk;
    }

    writeRecordHeader(data, start, kRecordResponse, id, index, length + 8);
    // Only the first style is used for this curve.
    packStyleIntoRecord(styles[0], data, start, false);
    if (axes != nullptr) {
        widenLimits(axes, system, discrete, nichols, x, y, n);
        // A stem style also adds zero to the limits.
        if (styles[0].flags & kStyleStems) includeZeroInLimits(axes, false, true, false);
    }
    *writeIndex = start + kCurveHeaderCells + length;
    return kOk;
}

}  // namespace

int32_t evaluateNyquist(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                        const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth,
                        const double* vector, int32_t vectorCount, const PlotStyle* styles, double id, double index,
                        SubplotRecord* subplot) {
    return evaluateLoopCurve(ctx, nargout, data, capacity, writeIndex, system, discrete, ts, optionsDepth, vector,
                             vectorCount, styles, id, index, subplot, false);
}

int32_t evaluateNichols(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                        const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth,
                        const double* vector, int32_t vectorCount, const PlotStyle* styles, double id, double index,
                        SubplotRecord* subplot) {
    return evaluateLoopCurve(ctx, nargout, data, capacity, writeIndex, system, discrete, ts, optionsDepth, vector,
                             vectorCount, styles, id, index, subplot, true);
}

}  // namespace kvx
