#include "graphics/figures/simulated_response.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
#include "lib/control/control_records.h"
#include "lib/control/response_options.h"
#include "lib/control/simulate.h"
#include "lib/control/time_response.h"

namespace kvx {

namespace {

constexpr int64_t kGridSteps = 200;
constexpr int64_t kEvenTimesForGrid = 200;
constexpr double kEvenTolerance = 1e-5;
constexpr int64_t kMaxGridPoints = 10000000;


// One model as state space with m inputs and p outputs.
struct Model {
    int32_t n = 0, m = 1, p = 1;
    const double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

struct Inputs {
    int64_t count = 0;              // samples
    const double* u = nullptr;      // count rows of m values
    const double* t = nullptr;      // continuous: the sample times
    double ts = 0;                  // discrete: the sampling period
    const double* x0 = nullptr;
};

struct Curves {
    std::vector<double> x, y;  // y: count rows of one value per curve
    int32_t curves = 0;
    int64_t count() const { return static_cast<int64_t>(x.size()); }
};

// The input at time s, linear between the samples, 0 outside their times;
// a grid time within `slack` of an end counts as that end.
void inputAt(const Inputs& in, int32_t m, double s, double slack, double* out) {
    const double* t = in.t;
    const int64_t n = in.count;
    std::fill(out, out + m, 0.0);
    if (n < 1 || s < t[0] - slack || s > t[n - 1] + slack) return;
    s = std::min(std::max(s, t[0]), t[n - 1]);
    const int64_t k = std::min<int64_t>(std::upper_bound(t, t + n, s) - t, n - 1);
    if (k == 0) {
        std::copy(in.u, in.u + m, out);
        return;
    }
    const double span = t[k] - t[k - 1];
    const double w = span > 0 ? (s - t[k - 1]) / span : 1.0;
    for (int32_t j = 0; j < m; ++j) out[j] = in.u[(k - 1) * m + j] * (1 - w) + in.u[k * m + j] * w;
}

bool evenlySpaced(const double* t, int64_t n) {
    if (n < 2) return false;
    const double step = t[1] - t[0];
    if (!(step > 0)) return false;
    for (int64_t k = 2; k < n; ++k)
        if (std::fabs((t[k] - t[k - 1]) - step) > kEvenTolerance * step) return false;
    return true;
}

int32_t evaluateSimulatedResponse(EngineContext* ctx, const Model& model, bool discrete, const Inputs& in,
                                  int32_t optionsDepth, const PlotStyle& style, SubplotRecord* subplot,
                                  Curves* out) {
    double delay = 0, offset = 0, range[2] = {0, 0};
    uint8_t tOnly = 0;
    int32_t status = readResponseOptions(ctx, optionsDepth, discrete, &delay, &offset, nullptr, &tOnly, range);
    if (status != kOk) return status;
    if (discrete) delay = 0;
    double t0 = 0, t1 = 0;
    if (range[1] > range[0]) {
        t0 = range[0];
        t1 = range[1];
    } else if (subplot != nullptr && subplot->axes.xLimitMode >= 2) {
        getVisibleXRange(&subplot->axes, &t0, &t1);
    } else if (discrete) {
        t1 = static_cast<double>(in.count - 1) * in.ts;
    } else if (in.count > 0) {
        t0 = in.t[0];
        t1 = in.t[in.count - 1];
    }
    const int32_t m = model.m, p = model.p;
    out->curves = p;
    // The grid: times g + k h of the response, the model's own time shifted
    // back by the delay; the points before dropBefore go.
    double h = 0, g = 0, dropBefore = -HUGE_VAL;
    int64_t count = 0;
    bool givenGrid = false;
    if (discrete) {
        h = in.ts;
        if (!(h > 0) || !std::isfinite(h)) return kOk;  // an empty curve
        if (in.x0 != nullptr && t0 < 0) t0 = 0;
        const double first = std::floor(t0 / h);
        g = std::min(h * first, 0.0);
        const double points = std::ceil((t1 - g) / h + 1);
        if (!(points <= static_cast<double>(kMaxGridPoints))) return kObjTooLarge;
        count = points > 0 ? static_cast<int64_t>(points) : 0;
        if (first > 0) dropBefore = h * first;
    } else {
        if (in.x0 != nullptr && t0 < 0) t0 = 0;
        if (in.count >= kEvenTimesForGrid && in.t[0] == 0 && evenlySpaced(in.t, in.count)) {
            givenGrid = true;
            h = in.t[1] - in.t[0];
            count = in.count;
        } else if (!(t1 > t0)) {
            h = 1;
            g = t0;
            count = 1;
        } else {
            h = (t1 - t0) / static_cast<double>(kGridSteps);
            g = std::min(t0, 0.0);
            const double points = std::floor((t1 - g) / h + 0.5) + 1;
            if (!(points <= static_cast<double>(kMaxGridPoints))) return kObjTooLarge;
            count = static_cast<int64_t>(points);
            dropBefore = t0 - 1e-9 * h;
        }
    }
    std::vector<double> u(static_cast<size_t>(count * m));
    for (int64_t k = 0; k < count; ++k) {
        double* uk = u.data() + k * m;
        if (givenGrid) {
            std::copy(in.u + k * m, in.u + (k + 1) * m, uk);
        } else if (discrete) {
            const double at = std::round((g + static_cast<double>(k) * h) / h);
            const bool inside = at >= 0 && at < static_cast<double>(in.count);
            for (int32_t j = 0; j < m; ++j) uk[j] = inside ? in.u[static_cast<int64_t>(at) * m + j] : 0.0;
        } else {
            inputAt(in, m, g + static_cast<double>(k) * h - delay, 1e-9 * h, uk);
        }
    }
    // With an initial state the simulation starts at time 0.
    int64_t start = 0;
    if (in.x0 != nullptr && !givenGrid) {
        start = static_cast<int64_t>(std::llround(-g / h));
        if (start < 0 || start > count) start = 0;
    }
    std::vector<double> y(static_cast<size_t>(count * p), 0.0);
    std::vector<double> work(static_cast<size_t>(simulationWorkCells(model.n, m)));
    simulateStateSpace(model.n, m, p, model.a, model.b, model.c, model.d, discrete, h, in.x0, u.data() + start * m,
                       count - start, y.data() + start * p, work.data());

    std::vector<double> x(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k)
        x[static_cast<size_t>(k)] = (givenGrid ? in.t[k] : g + static_cast<double>(k) * h) + delay;
    int64_t firstKept = 0;
    while (firstKept < count && x[static_cast<size_t>(firstKept)] - delay < dropBefore) ++firstKept;
    x.erase(x.begin(), x.begin() + firstKept);
    y.erase(y.begin(), y.begin() + firstKept * p);
    count -= firstKept;

    if (tOnly && !discrete) {
        std::vector<double> ry(static_cast<size_t>(in.count * p));
        std::vector<double> column(static_cast<size_t>(count));
        for (int32_t j = 0; j < p; ++j) {
            for (int64_t k = 0; k < count; ++k) column[static_cast<size_t>(k)] = y[static_cast<size_t>(k * p + j)];
            for (int64_t k = 0; k < in.count; ++k)
                ry[static_cast<size_t>(k * p + j)] = resampleCurveAt(x.data(), column.data(), count, in.t[k]);
        }
        x.assign(in.t, in.t + in.count);
        y.swap(ry);
        count = in.count;
    }
    for (double& v : y) v += offset;
    if (style.flags & kStyleStairs) {
        out->x.resize(static_cast<size_t>(2 * count));
        out->y.resize(static_cast<size_t>(2 * count * p));
        for (int64_t k = 0; k < count; ++k) {
            out->x[static_cast<size_t>(2 * k)] = x[static_cast<size_t>(k)];
            out->x[static_cast<size_t>(2 * k + 1)] = x[static_cast<size_t>(k)] + h;
            for (int32_t j = 0; j < p; ++j)
                out->y[static_cast<size_t>(2 * k * p + j)] = out->y[static_cast<size_t>((2 * k + 1) * p + j)] =
                    y[static_cast<size_t>(k * p + j)];
        }
    } else {
        out->x.swap(x);
        out->y.swap(y);
    }
    return kOk;
}

// The curves as records (one per column), or nothing when outputs are asked.
int32_t drawCurves(DisplayListWriter* list, SubplotRecord* subplot, const Curves& curves, const PlotStyle* styles,
                   double id, bool indexPerCurve, double index) {
    const int64_t count = curves.count();
    for (int32_t j = 0; j < curves.curves; ++j) {
        const int64_t start = list->used;
        const double zeros[8] = {};
        double* x = nullptr;
        double* y = nullptr;
        const int32_t status = writeCurveRecord(list->data, list->capacity, &list->used, id,
                                                indexPerCurve ? j + 1 : index, zeros, count, &x, &y);
        if (status != kOk) return status;
        packStyleIntoRecord(styles[j], list->data, start, false);
        for (int64_t k = 0; k < count; ++k) {
            x[k] = curves.x[static_cast<size_t>(k)];
            y[k] = curves.y[static_cast<size_t>(k * curves.curves + j)];
        }
        extendAutoLimits(&subplot->axes, x, y, nullptr, count);
        if (styles[j].flags & kStyleStems) includeZeroInLimits(&subplot->axes, false, true, false);
    }
    return kOk;
}

int32_t pushCurves(EngineContext* ctx, int32_t nargout, const Curves& curves) {
    const int64_t count = curves.count();
    if (count > 2147483647 || count * std::max(curves.curves, 1) > 2147483647) return kDataOverflow;
    double* re = nullptr;
    int32_t status = kOk;
    if (nargout >= 2) {
        if ((status = pushMatrix(ctx, static_cast<int32_t>(count), 1, &re, nullptr)) != kOk) return status;
        std::copy(curves.x.begin(), curves.x.end(), re);
    }
    if ((status = pushMatrix(ctx, static_cast<int32_t>(count), curves.curves, &re, nullptr)) != kOk) return status;
    std::copy(curves.y.begin(), curves.y.end(), re);
    return kOk;
}

int32_t plotSimulatedResponse(EngineContext* ctx, int32_t nargin, int32_t nargout, bool discrete,
                              SubplotRecord* subplot, DisplayListWriter* list, const PlotStyle& defaultStyle) {
    int32_t n = nargin;
    int32_t status = kOk;
    double id = -1;
    bool named = false;
    if ((status = takeNamedId(ctx, &n, &id, &named)) != kOk) return status;
    auto depthOf = [&](int32_t k) { return n - k; };
    const bool stateSpace = n >= 6 && isPlainNumericArgument(ctx, depthOf(5)) && isPlainNumericArgument(ctx, depthOf(6));
    const bool withX0 = stateSpace && n > 6 && isPlainNumericArgument(ctx, depthOf(7));
    const int32_t model = stateSpace ? (withX0 ? 7 : 6) : 4;
    if (n < model) return kBadArg;
    // The id by position, then the response options and the style.
    ResponseTail tail;
    if ((status = readResponseTail(ctx, &n, model, named, &id, defaultStyle, &tail)) != kOk) return status;
    const int32_t optionsDepth = tail.optionsDepth, styleDepth = tail.styleDepth;
    int32_t styleCount = tail.styleCount;

    const int32_t uArg = stateSpace ? 5 : 3;
    Matrix u;
    if ((status = readMatrix(ctx, depthOf(uArg), &u)) != kOk) return status;
    Inputs in;
    Matrix times;
    if (discrete) {
        if ((status = getRealScalar(ctx, depthOf(uArg + 1), &in.ts)) != kOk) return status;
    } else if ((status = readMatrix(ctx, depthOf(uArg + 1), &times)) != kOk) {
        return status;
    }
    in.u = u.v;
    in.t = times.v;
    const bool drawing = nargout < 1;
    auto pickStyle = [&](int32_t k, PlotStyle* style) -> int32_t {
        *style = defaultStyle;
        if (styleDepth < 0 || styleCount < 1) return kOk;
        int32_t ignored = 0;
        return parsePlotStyleArgument(ctx, styleDepth, &defaultStyle, k % styleCount, style, &ignored);
    };
    auto openList = [&]() -> int32_t {
        return drawing ? openResponseList(list->data, list->capacity, &list->used, &subplot->axes) : kOk;
    };

    if (stateSpace) {
        Matrix a, b, c, d, x0;
        if ((status = readMatrix(ctx, depthOf(1), &a)) != kOk || (status = readMatrix(ctx, depthOf(2), &b)) != kOk ||
            (status = readMatrix(ctx, depthOf(3), &c)) != kOk || (status = readMatrix(ctx, depthOf(4), &d)) != kOk)
            return status;
        if (withX0 && (status = readMatrix(ctx, depthOf(7), &x0)) != kOk) return status;
        if (a.rows != a.cols) return kIncompSize;
        const int32_t states = a.rows;
        if (withX0 && x0.numel() != states) return kIncompSize;
        // Samples are rows; a single row may be one input given as a row.
        int64_t samples = u.rows;
        int32_t inputs = u.cols;
        if (u.rows == 1 && d.cols == 1 && u.cols != 1) {
            samples = u.cols;
            inputs = 1;
        }
        if (!discrete && times.numel() != samples) return kIncompSize;
        if (c.rows != d.rows || c.cols != states || b.rows != states || b.cols != inputs || d.cols != inputs)
            return kIncompSize;
        if ((status = openList()) != kOk) return status;
        in.count = samples;
        in.x0 = withX0 ? x0.v : nullptr;
        Model mdl{states, inputs, c.rows, a.v, b.v, c.v, d.v};
        std::vector<PlotStyle> styles(static_cast<size_t>(std::max(c.rows, 1)));
        for (int32_t k = 0; k < c.rows; ++k)
            if ((status = pickStyle(k, &styles[static_cast<size_t>(k)])) != kOk) return status;
        if (c.rows == 0) styles[0] = defaultStyle;
        Curves curves;
        if ((status = evaluateSimulatedResponse(ctx, mdl, discrete, in, optionsDepth, styles[0], subplot,
                                                &curves)) != kOk)
            return status;
        status = drawing ? drawCurves(list, subplot, curves, styles.data(), id, true, 1)
                         : pushCurves(ctx, nargout, curves);
        if (status != kOk) return status;
    } else {
        Matrix num, den;
        if ((status = readMatrix(ctx, depthOf(1), &num)) != kOk || (status = readMatrix(ctx, depthOf(2), &den)) != kOk)
            return status;
        if (num.rows > 1 && den.rows > 1 && num.rows != den.rows) return kIncompSize;
        if (den.cols < num.cols) return kIncompSize;
        in.count = u.numel();
        if (!discrete && times.numel() != in.count) return kIncompSize;
        const int32_t systems = (num.rows == 0 || den.rows == 0) ? 0 : std::max(num.rows, den.rows);
        if (!drawing && systems > 1) return kBadSize;
        if (num.cols == 0 || den.cols == 0) return kIncompSize;
        if ((status = openList()) != kOk) return status;
        for (int32_t k = 0; k < systems; ++k) {
            const double* nr = num.v + int64_t{num.rows > 1 ? k : 0} * num.cols;
            const double* dr = den.v + int64_t{den.rows > 1 ? k : 0} * den.cols;
            int32_t nd = num.cols - 1, dd = den.cols - 1;
            while (nd > 0 && nr[0] == 0) ++nr, --nd;
            while (dd > 0 && dr[0] == 0) ++dr, --dd;
            if (nd > dd) return kIncompSize;
            std::vector<double> realised(static_cast<size_t>(dd) * dd + 2 * static_cast<size_t>(dd) + 1);
            double* ra = realised.data();
            realizeTransferFunction(nr, nd, dr, dd, ra, ra + int64_t{dd} * dd, ra + int64_t{dd} * dd + dd,
                                    ra + int64_t{dd} * dd + 2 * dd);
            Model mdl{dd, 1, 1, ra, ra + int64_t{dd} * dd, ra + int64_t{dd} * dd + dd, ra + int64_t{dd} * dd + 2 * dd};
            PlotStyle style;
            if ((status = pickStyle(k, &style)) != kOk) return status;
            Curves curves;
            if ((status = evaluateSimulatedResponse(ctx, mdl, discrete, in, optionsDepth, style, subplot, &curves)) !=
                kOk)
                return status;
            status = drawing ? drawCurves(list, subplot, curves, &style, id, false, 1)
                             : pushCurves(ctx, nargout, curves);
            if (status != kOk) return status;
        }
    }
    return finishResponseCall(ctx, nargout, n);
}

int32_t runSimulatedResponse(EngineContext* ctx, int32_t nargin, int32_t nargout, bool discrete) {
    PlotTarget t;
    PlotStyle style;
    const int32_t status = beginResponseCall(ctx, nargout, true, &t, &style);
    if (status != kOk) return status;
    return endResponseCall(&t, nargout,
                           plotSimulatedResponse(ctx, nargin, nargout, discrete,
                                                 reinterpret_cast<SubplotRecord*>(t.axes),
                                                 t.axes != nullptr ? &t.list : nullptr, style));
}

}  // namespace

int32_t builtinLsim(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return runSimulatedResponse(ctx, nargin, nargout, false);
}

int32_t builtinDlsim(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return runSimulatedResponse(ctx, nargin, nargout, true);
}

}  // namespace kvx
