/*
 * Evaluates a linear model's frequency response (magnitude, unwrapped phase or singular values)
 * along a grid of frequencies. evaluateFrequencyResponse reads the response options and picks the
 * grid's range. It lays out one record per curve in the free cells from *writeIndex, with the
 * cells past the records as work space. It fills frequencies and values, then either pushes the
 * values as outputs or completes the records and widens the subplot's automatic limits. ModelPoint
 * hides whether the model is a transfer function or state-space, and the three wrappers only fix
 * the selector.
 */
#include "graphics/figures/frequency_response.h"

#include <cmath>
#include <numbers>

#include "app/model/figure_style.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "lib/control/control_records.h"
#include "lib/control/lti_eval.h"
#include "lib/control/response_options.h"

namespace kvx {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kDefaultPoints = 200;

// The model at one frequency: a transfer function or every output of a
// state-space model into re/im, or the singular values into re.
struct ModelPoint {
    // Held by reference, so a ModelPoint must not outlive the caller's LtiSystem.
    const LtiSystem& system;
    bool discrete;
    double ts;
    char selector;
    // Cells past the values for the state-space evaluations; nullptr for a transfer function,
    // which needs none.
    double* work;

    // Continuous time evaluates at s = jw; discrete time evaluates on the unit circle at z = e^(jw
    // ts), so w = pi/ts gives z = -1.
    void evaluate(double w, double* re, double* im) const {
        double sRe = 0, sIm = w;
        if (discrete) {
            sRe = std::cos(w * ts);
            sIm = std::sin(w * ts);
        }
        at(sRe, sIm, re, im);
    }
    // Evaluates at any complex point; the phase code also calls it directly at a point just off
    // the axis.
    void at(double sRe, double sIm, double* re, double* im) const {
        const LtiSystem& s = system;
        if (s.form == kLtiTransferFunction)
            evaluateTransferFunction(s.num, s.numDegree, s.den, s.denDegree, sRe, sIm, re, im);
        else if (selector == 's')
            evaluateStateSpaceSingularValues(s.a, s.b, s.c, s.d, s.n, s.m, s.p, sRe, sIm, re, work);
        else
            evaluateStateSpaceOutputs(s.a, s.b, s.c, s.d, s.n, s.p, sRe, sIm, re, im, work);
    }
    // The number of values one evaluation gives.
    int32_t values() const {
        // Matches the curve count below: one for a transfer function, m singular values, or p
        // outputs.
        if (system.form == kLtiTransferFunction) return 1;
        return selector == 's' ? system.m : system.p;
    }
};

// im may be nullptr, for singular values, which have no imaginary part.
bool anyNotFinite(const double* re, const double* im, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        if (!std::isfinite(re[k]) || (im != nullptr && !std::isfinite(im[k]))) return true;
    return false;
}

}  // namespace

int32_t evaluateFrequencyResponse(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                                  int64_t* writeIndex, const LtiSystem& system, bool discrete, double ts,
                                  int32_t optionsDepth, const double* vector, int32_t vectorCount,
                                  const PlotStyle* styles, double id, double index, SubplotRecord* subplot,
                                  char selector) {
    double delay = 0;
    double range[2] = {0, 0};
    // Fills the delay and an optional frequency range; the other option outputs are not wanted
    // here.
    int32_t status = readResponseOptions(ctx, optionsDepth, discrete, &delay, nullptr, nullptr, nullptr, range);
    if (status != kOk) return status;

    AxesState* axes = subplot != nullptr ? &subplot->axes : nullptr;
    const bool logX = axes != nullptr && (axes->scaleFlags & kScaleXLogMask) != 0;
    const bool tf = system.form == kLtiTransferFunction;
    // Everything this call writes goes at data[start ..], and the room checks count against
    // freeCells.
    const int64_t start = *writeIndex;
    const int64_t freeCells = capacity - start;

    // The frequency range of a generated grid.
    double wMin = 0, wMax = 0;
    if (vector == nullptr) {
        // A range option is used only when its upper end exceeds its lower end.
        if (range[1] > range[0]) {
            wMin = range[0];
            wMax = range[1];
        } else if (axes != nullptr && (axes->xLimitMode & ~kLimitSliderDrag) >= kLimitGiven) {
            getVisibleXRange(axes, &wMin, &wMax);
            // A slightly negative left limit is raised to 0: for -0.5 and 10, 5 < 10, so the grid
            // starts at 0.
            if (wMin < 0 && -10 * wMin < wMax) wMin = 0;
        } else if (discrete) {
            // Runs up to the Nyquist frequency pi/ts; a log axis cannot start at 0, so it starts
            // three decades lower, e.g. ts = 0.1 gives about 0.0314 to 31.4.
            wMin = logX ? kPi / (1000 * ts) : 0;
            wMax = kPi / ts;
        } else {
            // The default range routines use the free cells as work before any record is written
            // there: 3*denDegree+1 cells for a transfer function (7 for degree 2) or (n+3)*n for a
            // state matrix.
            const int64_t work = tf ? 3 * int64_t{system.denDegree} + 1 : (int64_t{system.n} + 3) * system.n;
            if (freeCells <= work) return kControlPlotOverflow;
            if (tf)
                defaultFrequencyRangeFromPolynomial(system.denDegree, system.den, logX, data + start, &wMin, &wMax);
            else
                defaultFrequencyRangeFromStateMatrix(system.n, system.a, logX, data + start, &wMin, &wMax);
        }
    }

    // Curves and room: the records, then the values of one evaluation and
    // the evaluation's work.
    const int32_t points = vector != nullptr ? vectorCount : kDefaultPoints;
    const int32_t curves = tf ? 1 : (selector == 's' ? system.m : system.p);
    // Per curve: 13 leading words with the point count at word 12, then the frequencies at word
    // 13, then the values; 200 points give 413 cells.
    const int64_t recordCells = 2 * int64_t{points} + 13;
    int64_t need = recordCells * curves;
    if (!tf) {
        const int64_t work = selector == 's' ? stateSpaceSingularValuesWorkCells(system.n, system.m, system.p)
                                             : stateSpaceOutputsWorkCells(system.n, system.p);
        // State-space models also need curves cells each for the real and imaginary values, then
        // the evaluation's work, all past the records.
        need += 2 * int64_t{curves} + work;
    }
    // Uses <= rather than <, so at least one free cell stays over.
    if (freeCells <= need) return kControlPlotOverflow;
    double* records = data + start;
    // A transfer function needs no room beyond its record.
    double tfValue[2] = {0, 0};
    double* valuesRe = tf ? &tfValue[0] : records + recordCells * curves;
    double* valuesIm = tf ? &tfValue[1] : valuesRe + curves;
    const ModelPoint model{system, discrete, ts, selector, tf ? nullptr : valuesIm + curves};
    auto frequencies = [&](int32_t c) { return records + recordCells * c + 13; };
    auto values = [&](int32_t c) { return records + recordCells * c + 13 + points; };

    // The frequencies of curve 0.
    double* w = frequencies(0);
    bool linearGrid = false;
    double step = 0;
    if (vector != nullptr) {
        for (int32_t i = 0; i < points; ++i) w[i] = vector[i];
    } else if (logX) {
        // A geometric grid: 0.01 to 100 over 200 points gives a ratio of 10^(4/199). The last
        // point is then set to wMax exactly, dropping accumulated rounding.
        const double ratio = std::pow(wMax / wMin, 1.0 / (points - 1));
        w[0] = wMin;
        for (int32_t i = 1; i < points; ++i) w[i] = w[i - 1] * ratio;
        w[points - 1] = wMax;
    } else {
        linearGrid = true;
        step = (wMax - wMin) / (points - 1);
        w[0] = wMin;
        for (int32_t i = 1; i < points; ++i) w[i] = w[i - 1] + step;
        w[points - 1] = wMax;
    }
    // A response infinite at 0: the points next to 0 are drawn closer and
    // the ones at the end further apart, so that the curve rises into view.
    if (linearGrid && points > 0 && w[0] == 0) {
        model.evaluate(0, valuesRe, valuesIm);
        if (anyNotFinite(valuesRe, tf || selector != 's' ? valuesIm : nullptr, model.values())) {
            // With 200 points, steps 1-10 are step/10 (one step in all), 11-189 are step and
            // 190-198 are 2*step. w[198] is still wMin + 198*step, so w[199] = wMax keeps the
            // grid's span.
            for (int32_t i = 1; i < points - 1; ++i)
                w[i] = w[i - 1] + (i <= 10 ? step / 10 : i >= points - 10 ? 2 * step : step);
        }
    }
    // Each record holds its own point count and its own copy of the frequencies.
    for (int32_t c = 0; c < curves; ++c) records[recordCells * c + 12] = points;
    for (int32_t c = 1; c < curves; ++c)
        for (int32_t i = 0; i < points; ++i) frequencies(c)[i] = w[i];

    // The values.
    for (int32_t i = 0; i < points; ++i) {
        model.evaluate(w[i], valuesRe, valuesIm);
        // Transfer functions and 'm' take the modulus; singular values are already real and are
        // copied.
        if (selector != 'p') {
            for (int32_t c = 0; c < curves; ++c)
                values(c)[i] = tf || selector == 'm' ? std::sqrt(valuesRe[c] * valuesRe[c] + valuesIm[c] * valuesIm[c])
                                                     : valuesRe[c];
            continue;
        }
        // Only a given vector or a linear grid is tested for a point exactly at 0 with an infinite
        // response.
        const bool infinite = w[i] == 0 && (vector != nullptr || linearGrid) &&
                              [&] {
                                  for (int32_t c = 0; c < curves; ++c)
                                      if (std::isinf(valuesRe[c]) || std::isinf(valuesIm[c])) return true;
                                  return false;
                              }();
        double reciprocalPhase = 0;
        if (infinite) {
            // The phase just above 0, where the response is finite.
            const double sRe = discrete ? 1 : 0;
            if (tf) {
                double re = 0, im = 0;
                // Evaluates den/num, which is finite there, and negates its angle, since arg(1/G)
                // = -arg(G).
                evaluateTransferFunction(system.den, system.denDegree, system.num, system.numDegree, sRe, 1e-9, &re,
                                         &im);
                reciprocalPhase = -std::atan2(im, re);
            } else {
                // State-space values are overwritten with the model's values at the nearby point,
                // so the loop below takes their angles.
                model.at(sRe, 1e-9, valuesRe, valuesIm);
            }
        }
        for (int32_t c = 0; c < curves; ++c) {
            double phi = tf && infinite ? reciprocalPhase : std::atan2(valuesIm[c], valuesRe[c]);
            // The delay lag w*delay is applied only in continuous time.
            if (!discrete) phi -= w[i] * delay;
            // Each phase is unwrapped against the previous point of its curve, and the first
            // against -pi/2.
            values(c)[i] = unwrapPhase(phi, i == 0 ? -kPi / 2 : values(c)[i - 1]);
        }
    }

    // With outputs requested, no record header is written and *writeIndex is not moved; the data
    // cells served only as work.
    if (nargout >= 1) {
        // The values, with the frequencies below them for two outputs.
        if (int64_t{points} * curves > 0x7FFFFFFF) return kDataOverflow;
        double* re = nullptr;
        if (nargout >= 2) {
            // The frequencies go first, so the values end on top.
            if ((status = pushMatrix(ctx, points, 1, &re, nullptr)) != kOk) return status;
            for (int32_t i = 0; i < points; ++i) re[i] = w[i];
        }
        // Row i holds point i of every curve (matrices are stored row after
        // row).
        if ((status = pushMatrix(ctx, points, curves, &re, nullptr)) != kOk) return status;
        for (int32_t c = 0; c < curves; ++c)
            for (int32_t i = 0; i < points; ++i) re[int64_t{i} * curves + c] = values(c)[i];
        return kOk;
    }

    for (int32_t c = 0; c < curves; ++c) {
        const int64_t at = start + recordCells * c;
        // The header gets the record's length less four words.
        writeRecordHeader(data, at, kControlCurve, id, index, recordCells - 4);
        packStyleIntoRecord(styles[c], data, at, false);
        // Without a subplot, or with no points, only the header and style are written.
        if (axes == nullptr || points < 1) continue;
        const double* x = frequencies(c);
        const double* y = values(c);
        // An infinite first value (the response at 0) still counts toward the x limits but not
        // toward the y limits.
        if (std::isinf(y[0])) {
            extendAutoLimits(axes, x, nullptr, nullptr, points);
            extendAutoLimits(axes, nullptr, y + 1, nullptr, points - 1);
        } else {
            extendAutoLimits(axes, x, y, nullptr, points);
        }
        if (styles[c].flags & kStyleStems) includeZeroInLimits(axes, false, true, false);
    }
    *writeIndex = start + recordCells * curves;
    return kOk;
}

// The three wrappers differ only in the selector they pass: 'm', 'p' or 's'.
int32_t evaluateBodeMagnitude(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                              int64_t* writeIndex, const LtiSystem& system, bool discrete, double ts,
                              int32_t optionsDepth, const double* vector, int32_t vectorCount,
                              const PlotStyle* styles, double id, double index, SubplotRecord* subplot) {
    return evaluateFrequencyResponse(ctx, nargout, data, capacity, writeIndex, system, discrete, ts, optionsDepth,
                                     vector, vectorCount, styles, id, index, subplot, 'm');
}

int32_t evaluateBodePhase(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                          const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth,
                          const double* vector, int32_t vectorCount, const PlotStyle* styles, double id,
                          double index, SubplotRecord* subplot) {
    return evaluateFrequencyResponse(ctx, nargout, data, capacity, writeIndex, system, discrete, ts, optionsDepth,
                                     vector, vectorCount, styles, id, index, subplot, 'p');
}

int32_t evaluateSingularValues(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                               int64_t* writeIndex, const LtiSystem& system, bool discrete, double ts,
                               int32_t optionsDepth, const double* vector, int32_t vectorCount,
                               const PlotStyle* styles, double id, double index, SubplotRecord* subplot) {
    return evaluateFrequencyResponse(ctx, nargout, data, capacity, writeIndex, system, discrete, ts, optionsDepth,
                                     vector, vectorCount, styles, id, index, subplot, 's');
}

}  // namespace kvx
