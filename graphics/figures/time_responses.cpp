/*
 * Computes the step or impulse response of an LTI model as one curve per output, and hands the
 * curves to emitResponseCurves to be drawn or returned. The time range comes from the options or
 * the subplot's axes, or else from a horizon derived from the model. A discrete model is simulated
 * at its sample time and laid out as stairs, a line or separate samples. A continuous model is
 * held at zero order over 200 equal steps and simulated as a discrete one. All scratch comes from
 * the data buffer through a work area; each step raises high back for scratch it is done with and
 * keeps its outputs claimed.
 */
#include "graphics/figures/time_responses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/model/figure_style.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/response_arguments.h"
#include "lib/control/discretize.h"
#include "lib/control/integrators.h"
#include "lib/control/control_records.h"
#include "lib/control/lti_eval.h"
#include "lib/control/response_options.h"
#include "lib/control/time_response.h"

namespace kvx {

namespace {

// Caps the samples of a discrete curve, and the start index of a continuous one.
constexpr int64_t kMaxDiscreteSamples = 1000000;
// A continuous curve has this many steps, so kContinuousSteps + 1 samples from k0 to k0 + 200.
constexpr int64_t kContinuousSteps = 200;

using WorkArea = ResponseWork;

// Sets only t1, so the caller's t0 stays 0. The scratch (3 deg + 1 cells for a denominator, n² +
// 3n for a state matrix) is returned as soon as the horizon is known.
int32_t defaultHorizon(const LtiSystem& s, bool discrete, double ts, WorkArea* work, double* t1) {
    if (s.form == kLtiTransferFunction) {
        double* w = work->take(3 * int64_t{s.denDegree} + 1);
        if (w == nullptr) return kControlPlotOverflow;
        if (discrete)
            defaultTimeHorizonFromPolynomialDiscrete(s.denDegree, s.den, w, t1, ts);
        else
            defaultTimeHorizonFromPolynomial(s.denDegree, s.den, w, t1);
        work->high += 3 * int64_t{s.denDegree} + 1;
        return kOk;
    }
    const int64_t cells = int64_t{s.n} * s.n + 3 * int64_t{s.n};
    double* w = work->take(cells);
    if (w == nullptr) return kControlPlotOverflow;
    if (discrete)
        defaultTimeHorizonFromStateMatrixDiscrete(s.n, s.a, w, t1, ts);
    else
        defaultTimeHorizonFromStateMatrix(s.n, s.a, w, t1);
    work->high += cells;
    return kOk;
}

// The continuous model's zero-order hold at step dt (exact for a step),
// as a discrete LtiSystem whose step response from k = 0 gives the
// samples; the impulse of a continuous model is the step of s G(s).
int32_t sampleContinuousModel(const LtiSystem& s, bool impulse, double dt, WorkArea* work, LtiSystem* out) {
    if (s.form == kLtiTransferFunction) {
        const double* num = s.num;
        int32_t numDegree = s.numDegree, denDegree = s.denDegree;
        if (impulse) {
            // Coefficients run from the highest power, so dropping the last (zero) one divides by
            // s. For example, den [1, 1, 0] becomes [1, 1] with degree 1, and 1/(s² + s) turns
            // into 1/(s + 1). Otherwise the numerator gains a trailing 0, which multiplies it by
            // s.
            if (denDegree > 0 && rootsAtZero(s.den, denDegree) > 0) {
                --denDegree;  // G(s) s: the denominator divided by s (a pole at 0)
            } else {
                double* shifted = work->take(int64_t{numDegree} + 2);
                if (shifted == nullptr) return kControlPlotOverflow;
                std::memcpy(shifted, num, sizeof(double) * (numDegree + 1));
                shifted[numDegree + 1] = 0;
                num = shifted;
                ++numDegree;
            }
            // A numerator of higher degree cannot be held; only the proper part remains.
            if (numDegree > denDegree) {
                // Skipping leading coefficients keeps the last denDegree + 1 of them.
                num += numDegree - denDegree;
                numDegree = denDegree;
            }
        }
        if (numDegree > denDegree) return kIncompSize;  // improper once leading zeros are gone
        const int32_t n = denDegree;
        const int64_t outCells = 2 * (int64_t{n} + 1);
        // numOut holds the numerator and then the denominator and stays claimed as the result;
        // only the ZOH scratch is returned afterwards.
        double* numOut = work->take(outCells);
        double* zohWork = work->take(int64_t{tfZohWorkCells(n)});
        if (numOut == nullptr || zohWork == nullptr) return kControlPlotOverflow;
        double* denOut = numOut + n + 1;
        if (!discretizeTfZoh(num, numDegree, numOut, denOut, zohWork, dt, n, s.den)) return kNoConvergence;
        work->high += int64_t{tfZohWorkCells(n)};
        *out = LtiSystem{};
        out->num = numOut;
        // A strictly proper input gives a numerator of degree n - 1.
        out->numDegree = numDegree == n ? n : n - 1;
        out->den = denOut;
        out->denDegree = n;
        return kOk;
    }
    const int32_t n = s.n, p = s.p;
    *out = s;
    if (impulse) {
        // C A and C B: the response of s G(s) to the step.
        double* ca = work->take(int64_t{p} * n + p);
        if (ca == nullptr) return kControlPlotOverflow;
        double* cb = ca + int64_t{p} * n;
        // The step response of (A, B, C A, C B) is C (e^{At} - I) B + C B = C e^{At} B, which is
        // the impulse response of (A, B, C). B is read as a single input column.
        for (int32_t j = 0; j < p; ++j) {
            double v = 0;
            for (int32_t i = 0; i < n; ++i) {
                double w = 0;
                for (int32_t l = 0; l < n; ++l) w += s.c[int64_t{j} * n + l] * s.a[int64_t{l} * n + i];
                ca[int64_t{j} * n + i] = w;
                v += s.c[int64_t{j} * n + i] * s.b[i];
            }
            cb[j] = v;
        }
        out->c = ca;
        out->d = cb;
    }
    // Ad (n × n) and Bd (n) share one block, which the returned model keeps; only the ZOH scratch
    // is returned.
    double* ad = work->take(int64_t{n} * n + n);
    double* zohWork = work->take(4 * (int64_t{n} + 1) * (n + 1) + n + 1);
    if (ad == nullptr || zohWork == nullptr) return kControlPlotOverflow;
    discretizeSsZoh(s.a, s.b, ad, ad + int64_t{n} * n, zohWork, dt, 1, n);
    work->high += 4 * (int64_t{n} + 1) * (n + 1) + n + 1;
    out->a = ad;
    out->b = ad + int64_t{n} * n;
    return kOk;
}

// Samples first .. last of every output (curve j at y + j * stride).
int32_t runSamples(const LtiSystem& m, bool pulse, int64_t first, int64_t last, double* y, int64_t stride,
                   WorkArea* work) {
    // last is inclusive, hence last + 1 in both calls. A transfer function has a single output, so
    // its stride is not needed. The scratch (denDegree + 1 or 2n cells) is returned after the run.
    SampleInput input;
    input.pulse = pulse;
    const bool tf = m.form == kLtiTransferFunction;
    const int64_t cells = tf ? int64_t{m.denDegree} + 1 : 2 * int64_t{m.n};
    double* w = work->take(cells);
    if (w == nullptr) return kControlPlotOverflow;
    if (tf)
        simulateTfSamples(m.num, m.numDegree, m.den, m.denDegree, input, first, last + 1, y, 1, w);
    else
        simulateSsSamples(m.n, 1, m.p, m.a, m.b, m.c, m.d, nullptr, input, first, last + 1, y, stride, 1, w);
    work->high += cells;
    return kOk;
}

}  // namespace

int32_t evaluateTimeResponse(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                             int64_t* writeIndex, const LtiSystem& system, bool discrete, int32_t optionsDepth,
                             const PlotStyle* styles, SubplotRecord* subplot, bool impulse, double ts, double id,
                             double index) {
    double delay = 0, offset = 0, range[2] = {0, 0};
    int32_t status = readResponseOptions(ctx, optionsDepth, discrete, &delay, &offset, nullptr, nullptr, range);
    if (status != kOk) return status;
    if (discrete) delay = 0;
    WorkArea work{data, *writeIndex, capacity};
    // A write index past capacity leaves no room even for the curves.
    if (work.low > work.high) return kControlPlotOverflow;

    double t0 = 0, t1 = 0;
    // The horizon is computed only when neither the options nor the axes fix the range; in that
    // case t0 stays 0.
    if (!chooseResponseRange(range, subplot != nullptr ? &subplot->axes : nullptr, &t0, &t1) &&
        (status = defaultHorizon(system, discrete, ts, &work, &t1)) != kOk)
        return status;

    const int32_t p = system.form == kLtiTransferFunction ? 1 : system.p;
    ResponseCurves curves;
    curves.curves = p;
    if (discrete) {
        if (!(ts > 0) || !std::isfinite(ts)) return kBadArg;
        // n is the last sample index, and samples 0 .. n cover t1.
        const double steps = std::ceil(gridIndex(t1, ts));
        if (steps > static_cast<double>(kMaxDiscreteSamples)) return kObjTooLarge;
        const int64_t n = steps > 0 ? static_cast<int64_t>(steps) : 0;
        // Every curve of one call shares the layout of the first style.
        const PlotStyle& style = styles[0];
        const bool stairs = (style.flags & kStyleStairs) != 0;
        const bool line = style.lineStyle > ' ' && (style.flags & kStyleStems) == 0;
        int64_t prefix = 0, first = 0, count = 0;
        // With t0 <= 0 and n = 2 the 7 points are (t0, 0), (0, 0), (0, y0), (ts, y0), (ts, y1),
        // (2ts, y1), (2ts, y2), each y plus offset. That is a flat run up to 0, then one riser and
        // one tread per sample.
        if (stairs) {
            prefix = t0 <= 0 ? 2 : 0;
            count = prefix + 2 * n + 1;
        } else if (line) {
            // The line stays at the offset up to -ts and rises to y0 at 0. A start within one step
            // of 0 needs only its own point.
            prefix = t0 < -ts ? 2 : (t0 <= 0 ? 1 : 0);
            count = prefix + n + 1;
        } else {
            // Samples from the start of the range: as many as the limit allows.
            const double from = t0 <= 0 ? std::floor(gridIndex(t0, ts)) : 0;
            if (!(static_cast<double>(n) - from <= static_cast<double>(kMaxDiscreteSamples))) return kObjTooLarge;
            first = static_cast<int64_t>(from);
            count = n - first + 1;
        }
        // x takes the first count cells and curve j's y takes count cells at points + count (j +
        // 1). The samples are taken after kept, so resetting high frees them and keeps the points.
        double* points = work.take(count * (p + 1));
        const int64_t kept = work.high;
        double* samples = work.take(int64_t{p} * (n + 1));
        if (points == nullptr || samples == nullptr) return kControlPlotOverflow;
        if ((status = runSamples(system, impulse, 0, n, samples, n + 1, &work)) != kOk)
            return status;
        curves.count = count;
        curves.x = points;
        curves.y = points + count;
        for (int32_t j = 0; j < p; ++j) {
            const double* yk = samples + j * (n + 1);
            // Every curve writes the same x values again.
            double* x = points;
            double* y = points + count * (j + 1);
            int64_t at = 0;
            auto put = [&](double xv, double yv) {
                x[at] = xv;
                y[at] = yv;
                ++at;
            };
            if (stairs) {
                if (prefix) {
                    put(t0, offset);
                    put(0, offset);
                }
                put(0, yk[0] + offset);
                for (int64_t k = 1; k <= n; ++k) {
                    put(static_cast<double>(k) * ts, yk[k - 1] + offset);
                    put(static_cast<double>(k) * ts, yk[k] + offset);
                }
            } else if (line) {
                if (prefix >= 1) put(t0, offset);
                if (prefix == 2) put(-ts, offset);
                for (int64_t k = 0; k <= n; ++k) put(static_cast<double>(k) * ts, yk[k] + offset);
            } else {
                for (int64_t k = first; k <= n; ++k) put(static_cast<double>(k) * ts, (k < 0 ? 0 : yk[k]) + offset);
            }
        }
        work.high = kept;  // the samples are spent
    } else {
        // The range is shifted into the model's own time; delay is added back to the x values.
        t0 -= delay;
        t1 -= delay;
        double dt = (t1 - t0) / static_cast<double>(kContinuousSteps);
        int64_t k0 = 0;
        if (dt > 0 && std::isfinite(dt)) {
            // A range that starts after 0 stores samples from k0, and dt is refitted so that k0 dt
            // equals t0 exactly. For example, t0 = 5.005 and t1 = 7 give dt = 0.009975 and k0 =
            // 501, then dt = 0.00999, so the last point lands near 7.003.
            const double k = std::trunc(t0 / dt);
            if (k > 0) {
                // The samples run from k = 0: a range far from 0 is refused
                // as for more than 10^6 discrete samples.
                if (k + kContinuousSteps > static_cast<double>(kMaxDiscreteSamples)) return kObjTooLarge;
                k0 = static_cast<int64_t>(k);
                dt = t0 / k;
            }
        } else {
            // With dt 0, every x value equals delay.
            dt = 0;
        }
        // When t0 <= 0, two points draw the flat run from t0 to the delay, before the samples
        // start.
        const int64_t prefix = t0 <= 0 ? 2 : 0;
        const int64_t count = prefix + kContinuousSteps + 1;
        double* points = work.take(count * (p + 1));
        if (points == nullptr) return kControlPlotOverflow;
        const int64_t kept = work.high;
        LtiSystem model;
        if ((status = sampleContinuousModel(system, impulse, dt, &work, &model)) != kOk) return status;
        // Curve 0's samples land just after its prefix, and a stride of count reaches each
        // following curve.
        if ((status = runSamples(model, false, k0, k0 + kContinuousSteps, points + count + prefix, count, &work)) !=
            kOk)
            return status;
        curves.count = count;
        curves.x = points;
        curves.y = points + count;
        for (int32_t j = 0; j < p; ++j) {
            double* y = points + count * (j + 1);
            // The prefix holds zeros before offset is added to the whole curve.
            for (int64_t k = 0; k < prefix; ++k) y[k] = 0;
            for (int64_t k = 0; k < count; ++k) y[k] += offset;
        }
        if (prefix) {
            points[0] = t0 + delay;
            points[1] = delay;
        }
        for (int64_t k = 0; k <= kContinuousSteps; ++k)
            points[prefix + k] = static_cast<double>(k0 + k) * dt + delay;
        work.high = kept;  // the model is spent
    }
    return emitResponseCurves(ctx, nargout, data, work.high, writeIndex, curves, styles,
                              subplot != nullptr ? &subplot->axes : nullptr, id, index, false);
}

// Both evaluators ignore the vector and its count, and differ only in the impulse flag.
int32_t stepEvaluator(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                      const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth, const double*,
                      int32_t, const PlotStyle* styles, double id, double index, SubplotRecord* subplot) {
    return evaluateTimeResponse(ctx, nargout, data, capacity, writeIndex, system, discrete, optionsDepth, styles,
                                subplot, false, ts, id, index);
}

int32_t impulseEvaluator(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                         const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth, const double*,
                         int32_t, const PlotStyle* styles, double id, double index, SubplotRecord* subplot) {
    return evaluateTimeResponse(ctx, nargout, data, capacity, writeIndex, system, discrete, optionsDepth, styles,
                                subplot, true, ts, id, index);
}

}  // namespace kvx
