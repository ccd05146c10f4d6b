#include "graphics/figures/simulated_response.h"

#include <algorithm>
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
#include "lib/control/control_records.h"
#include "lib/control/conversions.h"
#include "lib/control/discretize.h"
#include "lib/control/response_options.h"
#include "lib/control/simulate.h"
#include "lib/control/time_response.h"

namespace kvx {

namespace {

constexpr int64_t kGridSteps = 200;
constexpr int64_t kEvenTimesForGrid = 200;
constexpr double kEvenTolerance = 1e-5;
constexpr int64_t kMaxGridPoints = 10000000;
// A state-space grid follows the finest step of t (at most 1000 points)
// only when more free cells than this remain.
constexpr int64_t kFineGridCells = 3015;
constexpr int64_t kMaxFineGridPoints = 1000;

// One model: a transfer function (tf set, one input and one output) or a
// state space with m inputs and p outputs.
struct Model {
    bool tf = false;
    const double* num = nullptr;
    const double* den = nullptr;
    int32_t numDegree = 0, denDegree = 0;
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

// Input j at time s, linear between the samples, 0 outside their times; a
// time within `slack` of an end counts as that end.
double inputAt(const Inputs& in, int32_t m, int32_t j, double s, double slack) {
    const double* t = in.t;
    const int64_t n = in.count;
    if (n < 1 || s < t[0] - slack || s > t[n - 1] + slack) return 0;
    s = std::min(std::max(s, t[0]), t[n - 1]);
    const int64_t k = std::min<int64_t>(std::upper_bound(t, t + n, s) - t, n - 1);
    if (k == 0) return in.u[j];
    const double span = t[k] - t[k - 1];
    const double w = span > 0 ? (s - t[k - 1]) / span : 1.0;
    return in.u[(k - 1) * m + j] * (1 - w) + in.u[k * m + j] * w;
}

bool evenlySpaced(const double* t, int64_t n) {
    if (n < 2) return false;
    const double step = t[1] - t[0];
    if (!(step > 0)) return false;
    for (int64_t k = 2; k < n; ++k)
        if (std::fabs((t[k] - t[k - 1]) - step) > kEvenTolerance * step) return false;
    return true;
}

// The grid of a simulation: count points at g + k h (the given times
// themselves when givenTimes); the points before dropBefore go.
struct Grid {
    double h = 0, g = 0, dropBefore = -HUGE_VAL;
    int64_t count = 0;
    bool givenTimes = false;
};

int32_t chooseGrid(const Model& model, bool discrete, const Inputs& in, double t0, double t1, int64_t freeCells,
                   Grid* grid) {
    if (discrete) {
        grid->h = in.ts;
        if (!(grid->h > 0) || !std::isfinite(grid->h)) return kOk;  // an empty curve
        const double first = std::floor(gridIndex(t0, grid->h));
        grid->g = std::min(grid->h * first, 0.0);
        const double points = std::ceil(gridIndex(t1 - grid->g, grid->h)) + 1;
        if (!(points <= static_cast<double>(kMaxGridPoints))) return kObjTooLarge;
        grid->count = points > 0 ? static_cast<int64_t>(points) : 0;
        if (first > 0) grid->dropBefore = grid->h * first;
        return kOk;
    }
    // A transfer function runs on t itself when it holds 200 or more even
    // times from 0.
    if (model.tf && in.count >= kEvenTimesForGrid && in.t[0] == 0 && evenlySpaced(in.t, in.count)) {
        grid->givenTimes = true;
        grid->h = in.t[1] - in.t[0];
        grid->count = in.count;
        return kOk;
    }
    if (!(t1 > t0)) {
        grid->h = 1;
        grid->g = t0;
        grid->count = 1;
        return kOk;
    }
    grid->h = (t1 - t0) / static_cast<double>(kGridSteps);
    if (!model.tf && freeCells > kFineGridCells) {
        // A state space follows the finest step of t, within 1000 points.
        double finest = HUGE_VAL;
        for (int64_t k = 1; k < in.count; ++k) {
            const double step = in.t[k] - in.t[k - 1];
            if (step > 0 && step < finest) finest = step;
        }
        if (finest < grid->h) {
            grid->h = finest;
            if ((t1 - t0) / grid->h + 1 > static_cast<double>(kMaxFineGridPoints))
                grid->h = (t1 - t0) / static_cast<double>(kMaxFineGridPoints - 1);
        }
    }
    grid->g = std::min(t0, 0.0);
    const double points = std::floor((t1 - grid->g) / grid->h + 0.5) + 1;
    if (!(points <= static_cast<double>(kMaxGridPoints))) return kObjTooLarge;
    grid->count = static_cast<int64_t>(points);
    grid->dropBefore = t0 - 1e-9 * grid->h;
    return kOk;
}

// The input on the grid, from grid point `start` on: the row at the same
// time for a discrete model, else t and u interpolated at the grid time
// less the delay (the given rows when the grid is t itself and there is no
// delay). The delay acts here only: the response keeps the grid's times.
struct GridInput {
    const Inputs* in;
    const Grid* grid;
    int32_t m;
    bool discrete;
    double delay;
    int64_t start;
};

double sampleGridInput(const void* context, int64_t k, int32_t j) {
    const GridInput& s = *static_cast<const GridInput*>(context);
    const Grid& grid = *s.grid;
    const Inputs& in = *s.in;
    const int64_t at = k + s.start;
    if (at >= grid.count) return 0;
    if (grid.givenTimes && s.delay == 0) return in.u[at * s.m + j];
    const double time = grid.givenTimes ? in.t[at] : grid.g + static_cast<double>(at) * grid.h;
    if (s.discrete) {
        const double row = std::round(time / grid.h);
        return row >= 0 && row < static_cast<double>(in.count) ? in.u[static_cast<int64_t>(row) * s.m + j] : 0.0;
    }
    return inputAt(in, s.m, j, time - s.delay, 1e-9 * grid.h);
}

// The response of one model in the work cells beyond *writeIndex, drawn or
// pushed as [y, t]. A continuous transfer function is simulated through
// its controller form, so that the first-order hold starts from rest at
// the first input sample (a recursion of the held transfer function would
// see the input rise over the step before it).
int32_t evaluateSimulatedResponse(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                                  int64_t* writeIndex, const Model& model, bool discrete, const Inputs& in,
                                  int32_t optionsDepth, const PlotStyle* styles, SubplotRecord* subplot, double id,
                                  double index, bool indexPerCurve) {
    double delay = 0, offset = 0, range[2] = {0, 0};
    uint8_t tOnly = 0;
    int32_t status = readResponseOptions(ctx, optionsDepth, discrete, &delay, &offset, nullptr, &tOnly, range);
    if (status != kOk) return status;
    if (discrete) delay = 0;
    ResponseWork work{data, *writeIndex, capacity};
    if (work.low > work.high) return kControlPlotOverflow;
    double t0 = 0, t1 = 0;
    if (!chooseResponseRange(range, subplot != nullptr ? &subplot->axes : nullptr, &t0, &t1)) {
        if (discrete) {
            t1 = static_cast<double>(in.count - 1) * in.ts;
        } else if (in.count > 0) {
            t0 = in.t[0];
            t1 = in.t[in.count - 1];
        }
    }
    // With an initial state the response starts at time 0.
    if (in.x0 != nullptr && t0 < 0) t0 = 0;
    const int32_t m = model.m, p = model.tf ? 1 : model.p, n = model.tf ? model.denDegree : model.n;
    Grid grid;
    if ((status = chooseGrid(model, discrete, in, t0, t1, work.high - work.low, &grid)) != kOk) return status;
    const int64_t count = grid.count;
    const double h = grid.h, g = grid.g;
    auto gridTime = [&](int64_t k) { return grid.givenTimes ? in.t[k] : g + static_cast<double>(k) * h; };
    int64_t kept = 0;  // the first point kept
    while (kept < count && gridTime(kept) < grid.dropBefore) ++kept;
    const bool resample = tOnly && !discrete;
    const bool stairs = (styles[0].flags & kStyleStairs) != 0;
    int64_t points = resample ? in.count : count - kept;
    if (stairs) points *= 2;

    ResponseCurves curves;
    curves.count = points;
    curves.curves = p;
    double* out = work.take(points * (p + 1));
    if (out == nullptr) return kControlPlotOverflow;
    const int64_t limit = work.high;
    curves.x = out;
    curves.y = out + points;
    // With an initial state the simulation starts at time 0.
    int64_t start = 0;
    if (in.x0 != nullptr && !grid.givenTimes) {
        start = static_cast<int64_t>(std::llround(-g / h));
        if (start < 0 || start > count) start = 0;
    }
    // The samples from `first` (grid point start + first) go to y: the
    // curves' own cells, or, to be resampled at t, a grid-long temporary.
    int64_t first = kept - start, gap = 0;
    if (first < 0) {
        gap = -first;
        first = 0;
    }
    double* y = out + points;
    int64_t yStride = points;
    if (resample) {
        y = work.take(count * p);
        if (y == nullptr) return kControlPlotOverflow;
        yStride = count;
        first = 0;
        gap = start;
    }
    for (int32_t j = 0; j < p; ++j)
        for (int64_t k = 0; k < gap; ++k) y[j * yStride + k] = 0;
    const GridInput gridInput{&in, &grid, m, discrete, delay, start};
    SampleInput input;
    input.sampler = sampleGridInput;
    input.context = &gridInput;
    const int64_t steps = count - start;
    y += gap;
    if (discrete && model.tf) {
        double* ring = work.take(int64_t{n} + 1);
        if (ring == nullptr) return kControlPlotOverflow;
        simulateTfSamples(model.num, model.numDegree, model.den, model.denDegree, input, first, steps, y, 1, ring);
    } else {
        // The state-space form: A, B, C, D of the model, or its controller
        // form; continuous models through the first-order hold.
        const double *a = model.a, *b = model.b, *c = model.c, *d = model.d;
        if (model.tf) {
            double* realised = work.take(int64_t{n} * n + 2 * int64_t{n} + 1);
            if (realised == nullptr) return kControlPlotOverflow;
            double* ra = realised;
            double* rb = ra + int64_t{n} * n;
            double* rc = rb + n;
            double* rd = rc + n;
            computeTfToSs(model.num, model.den, model.numDegree, 1, n, ra, rb, rc, rd);
            a = ra;
            b = rb;
            c = rc;
            d = rd;
        }
        double* x0 = work.take(int64_t{n} + 2 * int64_t{n});
        if (x0 == nullptr) return kControlPlotOverflow;
        double* simWork = x0 + n;
        for (int32_t i = 0; i < n; ++i) x0[i] = in.x0 != nullptr ? in.x0[i] : 0.0;
        if (!discrete) {
            const int64_t size = int64_t{n} + 2 * int64_t{m};
            double* held = work.take(int64_t{n} * n + int64_t{n} * m + int64_t{p} * m + 4 * size * size + size);
            if (held == nullptr) return kControlPlotOverflow;
            double* ad = held;
            double* bd = ad + int64_t{n} * n;
            double* dd = bd + int64_t{n} * m;
            double* fohWork = dd + int64_t{p} * m;
            double* u0 = work.take(m);
            if (u0 == nullptr) return kControlPlotOverflow;
            for (int32_t j = 0; j < m; ++j) u0[j] = input.at(0, j, m);
            discretizeSsFoh(a, b, c, d, p, ad, bd, dd, fohWork, x0, u0, h, m, n);
            a = ad;
            b = bd;
            d = dd;
        }
        simulateSsSamples(n, m, p, a, b, c, d, x0, input, first, steps, y, yStride, 1, simWork);
    }

    // The kept points, resampled at t with tOnly, the offset added; with stairs each held for one step (spread from the
    // end, in place).
    double* x = out;
    double* yOut = out + points;
    const int64_t span = stairs ? points / 2 : points;
    for (int64_t k = 0; k < span; ++k) {
        const double time = resample ? in.t[k] : gridTime(kept + k);
        const int64_t at = stairs ? 2 * k : k;
        x[at] = time;
        if (stairs) x[at + 1] = time + h;
    }
    for (int32_t j = 0; j < p; ++j) {
        double* dest = yOut + j * points;
        if (resample) {
            const double* yj = y - gap + j * yStride;
            for (int64_t k = 0; k < span; ++k)
                dest[k] = resampleCurveAt(in.t[k], kept, count, yj, [&](int64_t i) { return gridTime(i); });
        }
        for (int64_t k = span - 1; k >= 0; --k) {
            const double v = dest[k] + offset;
            if (stairs) {
                dest[2 * k] = v;
                dest[2 * k + 1] = v;
            } else {
                dest[k] = v;
            }
        }
    }
    work.high = limit;
    return emitResponseCurves(ctx, nargout, data, limit, writeIndex, curves, styles,
                              subplot != nullptr ? &subplot->axes : nullptr, id, index, indexPerCurve);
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
    // The work space: the free cells of the list, or without one (data
    // asked while no subplot is drawn) a scratch list in the upper half of
    // the free data-stack space.
    double* data = nullptr;
    int64_t capacity = 0, scratchIndex = 0;
    int64_t* writeIndex = &scratchIndex;
    if (list != nullptr) {
        data = list->data;
        capacity = list->capacity;
        writeIndex = &list->used;
    } else {
        int64_t freeBytes = 0;
        void* freeSpace = nullptr;
        getFreeDataSpace(ctx, &freeBytes, &freeSpace);
        capacity = freeBytes / 16;
        data = static_cast<double*>(freeSpace) + (freeBytes / 8 - capacity);
    }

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
        const Model mdl{.n = states, .m = inputs, .p = c.rows, .a = a.v, .b = b.v, .c = c.v, .d = d.v};
        // One style per output, at the far end of the work cells.
        ResponseWork styleWork{data, *writeIndex, capacity};
        PlotStyle* styles = takeStyleCells(&styleWork, c.rows, defaultStyle);
        if (styles == nullptr) return kControlPlotOverflow;
        for (int32_t k = 0; k < c.rows; ++k)
            if ((status = pickStyle(k, &styles[k])) != kOk) return status;
        if ((status = evaluateSimulatedResponse(ctx, nargout, data, styleWork.high, writeIndex, mdl, discrete, in,
                                                optionsDepth, styles, subplot, id, 1, true)) != kOk)
            return status;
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
            const Model mdl{.tf = true, .num = nr, .den = dr, .numDegree = nd, .denDegree = dd};
            PlotStyle style;
            if ((status = pickStyle(k, &style)) != kOk) return status;
            if ((status = evaluateSimulatedResponse(ctx, nargout, data, capacity, writeIndex, mdl, discrete, in,
                                                    optionsDepth, &style, subplot, id, 1, false)) != kOk)
                return status;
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
