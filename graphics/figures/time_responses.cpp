#include "graphics/figures/time_responses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/model/figure_style.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "lib/control/control_records.h"
#include "lib/control/lti_eval.h"
#include "lib/control/response_options.h"
#include "lib/control/time_response.h"

namespace kvx {

namespace {

constexpr int64_t kMaxDiscreteSamples = 1000000;
constexpr int64_t kContinuousSteps = 200;

// Work cells taken from the far end of the free list.
struct WorkArea {
    double* data;
    int64_t low;   // first free cell
    int64_t high;  // one past the last free cell
    double* take(int64_t cells) {
        if (cells < 0 || cells > high - low) return nullptr;
        high -= cells;
        return data + high;
    }
};

// The model as one single-input state space: transfer functions through
// their companion form, the impulse as the step of s G(s).
struct Realisation {
    int32_t n = 0, p = 1;
    const double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

int32_t realise(const LtiSystem& s, bool impulse, WorkArea* work, Realisation* r) {
    if (s.form == kLtiTransferFunction) {
        const double* num = s.num;
        const double* den = s.den;
        int32_t numDegree = s.numDegree, denDegree = s.denDegree;
        double* shifted = nullptr;
        if (impulse) {
            if (denDegree > 0 && std::fabs(den[denDegree]) < 1e-8) {
                --denDegree;  // G(s) s: the denominator divided by s
            } else {
                shifted = work->take(int64_t{numDegree} + 2);
                if (shifted == nullptr) return kControlPlotOverflow;
                std::memcpy(shifted, num, sizeof(double) * (numDegree + 1));
                shifted[numDegree + 1] = 0;
                num = shifted;
                ++numDegree;
            }
            // A numerator of higher degree cannot be held; only the proper part remains.
            if (numDegree > denDegree) {
                num += numDegree - denDegree;
                numDegree = denDegree;
            }
        }
        const int32_t n = denDegree;
        double* a = work->take(int64_t{n} * n + 2 * int64_t{n} + 1);
        if (a == nullptr) return kControlPlotOverflow;
        realizeTransferFunction(num, numDegree, den, denDegree, a, a + int64_t{n} * n, a + int64_t{n} * n + n,
                                a + int64_t{n} * n + 2 * n);
        r->n = n;
        r->p = 1;
        r->a = a;
        r->b = a + int64_t{n} * n;
        r->c = r->b + n;
        r->d = r->c + n;
        return kOk;
    }
    r->n = s.n;
    r->p = s.p;
    r->a = s.a;
    r->b = s.b;
    r->c = s.c;
    r->d = s.d;
    if (impulse) {
        // C A and C B: the response of s G(s) to the step.
        double* ca = work->take(int64_t{s.p} * s.n + s.p);
        if (ca == nullptr) return kControlPlotOverflow;
        double* cb = ca + int64_t{s.p} * s.n;
        for (int32_t j = 0; j < s.p; ++j) {
            double v = 0;
            for (int32_t i = 0; i < s.n; ++i) {
                double w = 0;
                for (int32_t l = 0; l < s.n; ++l) w += s.c[int64_t{j} * s.n + l] * s.a[int64_t{l} * s.n + i];
                ca[int64_t{j} * s.n + i] = w;
                v += s.c[int64_t{j} * s.n + i] * s.b[i];
            }
            cb[j] = v;
        }
        r->c = ca;
        r->d = cb;
    }
    return kOk;
}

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

// The points of every curve, before they are written: x shared, y per curve.
struct Curves {
    int64_t count = 0;
    double* x = nullptr;
    double* y = nullptr;  // curve j at y + j * count
};

// Writes the curves as records (drawing) or pushes [y, t].
int32_t finish(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
               const Curves& curves, int32_t p, const PlotStyle* styles, SubplotRecord* subplot, double id,
               double index, const std::vector<double>& stemsFlags) {
    // The curves lie in free list or data-stack space that the records and
    // the outputs may overwrite: copy them first.
    const std::vector<double> xs(curves.x, curves.x + curves.count);
    const std::vector<double> ys(curves.y, curves.y + p * curves.count);
    if (nargout < 1) {
        for (int32_t j = 0; j < p; ++j) {
            const int64_t start = *writeIndex;
            const double zeros[8] = {};
            double* x = nullptr;
            double* y = nullptr;
            const int32_t status =
                writeCurveRecord(data, capacity, writeIndex, id, index, zeros, curves.count, &x, &y);
            if (status != kOk) return status;
            packStyleIntoRecord(styles[j], data, start, false);
            std::copy(xs.begin(), xs.end(), x);
            std::copy(ys.begin() + j * curves.count, ys.begin() + (j + 1) * curves.count, y);
            if (subplot != nullptr) {
                extendAutoLimits(&subplot->axes, x, y, nullptr, curves.count);
                if (stemsFlags[j] != 0) includeZeroInLimits(&subplot->axes, false, true, false);
            }
        }
        return kOk;
    }
    if (curves.count > 2147483647 || int64_t{p} * curves.count > 2147483647) return kDataOverflow;
    double* re = nullptr;
    int32_t status = kOk;
    const int32_t rows = static_cast<int32_t>(curves.count);
    if (nargout >= 2) {
        if ((status = pushMatrix(ctx, rows, 1, &re, nullptr)) != kOk) return status;
        std::copy(xs.begin(), xs.end(), re);
    }
    if ((status = pushMatrix(ctx, rows, p, &re, nullptr)) != kOk) return status;
    for (int64_t k = 0; k < curves.count; ++k)
        for (int32_t j = 0; j < p; ++j) re[k * p + j] = ys[static_cast<size_t>(j * curves.count + k)];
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
    if (work.low > work.high) return kControlPlotOverflow;

    double t0 = 0, t1 = 0;
    if (range[1] > range[0]) {
        t0 = range[0];
        t1 = range[1];
    } else if (subplot != nullptr && subplot->axes.xLimitMode >= 2) {
        getVisibleXRange(&subplot->axes, &t0, &t1);
    } else if ((status = defaultHorizon(system, discrete, ts, &work, &t1)) != kOk) {
        return status;
    }

    const int32_t p = system.form == kLtiTransferFunction ? 1 : system.p;
    std::vector<double> stems(static_cast<size_t>(p));
    for (int32_t j = 0; j < p; ++j) stems[static_cast<size_t>(j)] = (styles[j].flags & kStyleStems) != 0;

    Curves curves;
    if (discrete) {
        if (!(ts > 0) || !std::isfinite(ts)) return kBadArg;
        const double steps = std::ceil(t1 / ts);
        if (steps > static_cast<double>(kMaxDiscreteSamples)) return kObjTooLarge;
        const int64_t n = steps > 0 ? static_cast<int64_t>(steps) : 0;
        double* samples = work.take(int64_t{p} * (n + 1) + 2 * int64_t{system.n});
        if (samples == nullptr) return kControlPlotOverflow;
        double* stateWork = samples + int64_t{p} * (n + 1);
        if (system.form == kLtiTransferFunction)
            computeDiscreteTfSamples(system.num, system.numDegree, system.den, system.denDegree, impulse, n + 1,
                                     samples);
        else
            computeDiscreteSsSamples(system.n, system.p, system.a, system.b, system.c, system.d, impulse, n + 1,
                                     samples, n + 1, stateWork);
        // Every curve of one call shares the layout of the first style.
        const PlotStyle& style = styles[0];
        const bool stairs = (style.flags & kStyleStairs) != 0;
        const bool line = style.lineStyle > ' ' && (style.flags & kStyleStems) == 0;
        int64_t prefix = 0, first = 0, count = 0;
        if (stairs) {
            prefix = t0 <= 0 ? 2 : 0;
            count = prefix + 2 * n + 1;
        } else if (line) {
            prefix = t0 < -ts ? 2 : (t0 <= 0 ? 1 : 0);
            count = prefix + n + 1;
        } else {
            first = t0 <= 0 ? static_cast<int64_t>(std::floor(t0 / ts)) : 0;
            count = n - first + 1;
        }
        double* points = work.take(count * (p + 1));
        if (points == nullptr) return kControlPlotOverflow;
        curves = {count, points, points + count};
        for (int32_t j = 0; j < p; ++j) {
            const double* yk = samples + j * (n + 1);
            double* x = curves.x;
            double* y = curves.y + j * count;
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
    } else {
        Realisation r;
        if ((status = realise(system, impulse, &work, &r)) != kOk) return status;
        t0 -= delay;
        t1 -= delay;
        double dt = (t1 - t0) / static_cast<double>(kContinuousSteps);
        int64_t k0 = 0;
        if (dt > 0 && std::isfinite(dt)) {
            const double k = std::trunc(t0 / dt);
            if (k > 0) {
                if (k > 9e15) return kObjTooLarge;
                k0 = static_cast<int64_t>(k);
                dt = t0 / k;
            }
        } else {
            dt = 0;
        }
        const int64_t prefix = t0 <= 0 ? 2 : 0;
        const int64_t samplesCount = kContinuousSteps + 1;
        const int64_t count = prefix + samplesCount;
        double* points = work.take(count * (p + 1));
        double* stepWork = work.take(continuousStepWorkCells(r.n));
        if (points == nullptr || stepWork == nullptr) return kControlPlotOverflow;
        curves = {count, points, points + count};
        computeContinuousStepSamples(r.n, p, r.a, r.b, r.c, r.d, dt, k0, samplesCount, curves.y + prefix, count,
                                     stepWork);
        for (int32_t j = 0; j < p; ++j) {
            double* y = curves.y + j * count;
            for (int64_t k = 0; k < prefix; ++k) y[k] = 0;
            for (int64_t k = 0; k < count; ++k) y[k] += offset;
        }
        if (prefix) {
            curves.x[0] = t0 + delay;
            curves.x[1] = delay;
        }
        for (int64_t k = 0; k < samplesCount; ++k)
            curves.x[prefix + k] = static_cast<double>(k0 + k) * dt + delay;
    }
    return finish(ctx, nargout, data, capacity, writeIndex, curves, p, styles, subplot, id, index, stems);
}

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
