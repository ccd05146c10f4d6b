// fminbnd and fzero: Brent's methods for one real variable as re-entrant
// table functions. Each keeps one working value above its inputs (fun, x,
// options, p1, ...): its state vector. fminbnd first finds a bracketing
// triple (from an interval or by extending from one point), then runs
// golden-section steps and parabolic fits; fzero first extends an interval
// from one point until the function changes sign, then combines bisection
// with secant and inverse quadratic steps.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/reentry.h"

namespace kvx {
namespace {

constexpr int32_t kOptionsInput = 3;  // fun, x, options, then the extra arguments
constexpr int32_t kFirstExtra = kOptionsInput + 1;
constexpr double kEps = std::numeric_limits<double>::epsilon();
const double kSqrtEps = std::sqrt(kEps);

// Middle points are taken with std::midpoint: the value of (a + b) / 2, also
// near the largest doubles where a + b overflows.

// The inputs every entry of both built-ins reads on its first entry.
struct ScalarSearchSetup {
    int32_t nargin = 0;
    double lo = 0;
    double hi = 0;
    bool interval = false;
    double tolX = 0;
    double maxIter = 0;
    double maxFunEvals = 0;
    bool display = false;
};

// Folds named options into input 3 (an empty options value stands in when
// there is none), reads x and the options.
int32_t readSetup(EngineContext* ctx, int32_t nargin, double tolDefault, double iterDefault, double evalDefault,
                  ScalarSearchSetup* setup) {
    int32_t status = kOk;
    if (nargin >= kOptionsInput) {
        status = collectOptionArguments(ctx, &nargin, nargin - kOptionsInput, 0, kOptimisationOptions);
    } else {
        status = pushEmpty(ctx);
        nargin = kOptionsInput;
    }
    if (status != kOk) return status;
    const ReentryFrame bare{nargin, 0};
    const int32_t optionsDepth = bare.inputDepth(kOptionsInput, 0);
    status = getRealOption(ctx, optionsDepth, "TolX", kOptimisationOptions, tolDefault, &setup->tolX);
    if (status == kOk)
        status = getRealOption(ctx, optionsDepth, "MaxIter", kOptimisationOptions, iterDefault, &setup->maxIter);
    if (status == kOk)
        status =
            getRealOption(ctx, optionsDepth, "MaxFunEvals", kOptimisationOptions, evalDefault, &setup->maxFunEvals);
    uint8_t display = 0;
    if (status == kOk) status = getBooleanOption(ctx, optionsDepth, "Display", kOptimisationOptions, 0, &display);
    if (status != kOk) return status;
    setup->display = display != 0;
    setup->nargin = nargin;

    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    status = getMatrix(ctx, bare.inputDepth(2, 0), &rows, &cols, &re, &im);
    if (status != kOk) return status;
    if (im != nullptr) return kWrongType;
    const int64_t count = int64_t{rows} * cols;
    if (count != 1 && count != 2) return kBadSize;
    setup->lo = re[0];
    setup->hi = re[count - 1];
    if (setup->hi < setup->lo) return kBadArg;
    setup->interval = count == 2 && setup->hi != setup->lo;
    return kOk;
}

// --- fminbnd ----------------------------------------------------------------

enum BrentMin : int32_t {
    kMinPhase = 0,
    kMinNargin,
    kMinA,
    kMinB,
    kMinFa,
    kMinFb,
    kMinU,
    kMinV,
    kMinW,
    kMinX,
    kMinD,
    kMinE,
    kMinFx,
    kMinFv,
    kMinFw,
    kMinTolX,
    kMinMaxIter,
    kMinMaxFunEvals,
    kMinDisplay,
    kMinIterations,
    kMinEvaluations,
    kMinFields,
};
static_assert(kMinFields == 21, "fminbnd state vector");

constexpr double kGolden = 0.381966;
constexpr double kGrow = 1.618034;

// The outputs x, fval, exitflag in place of the inputs and the state.
int32_t finishMin(EngineContext* ctx, int32_t nargin, int32_t nargout, double x, double fx, bool converged) {
    const int32_t outputs = std::clamp(nargout, 1, 3);
    int32_t status = kOk;
    if (outputs >= 3) status = pushLogical(ctx, converged ? 1 : 0);
    if (status == kOk && outputs >= 2) status = pushDouble(ctx, fx);
    if (status == kOk) status = pushDouble(ctx, x);
    if (status != kOk) return status;
    return finishReentrant(ctx, ReentryFrame{nargin, 1}, 0, outputs);
}

// The best point evaluated so far, before an evaluation for `phase`.
void bestSoFar(const double* s, int32_t phase, double* x, double* fx) {
    if (phase == 7) {
        *x = s[kMinX];
        *fx = s[kMinFx];
    } else if (phase == 6) {
        *x = s[kMinV];
        *fx = s[kMinFv];
    } else if (phase == 3 && s[kMinFb] <= s[kMinFa]) {
        *x = s[kMinB];
        *fx = s[kMinFb];
    } else {
        *x = s[kMinA];
        *fx = s[kMinFa];
    }
}

// Ends the search before an evaluation for `phase`: with three outputs at the
// best point evaluated so far with exitflag false, otherwise with error 9.
int32_t endUnconverged(EngineContext* ctx, int32_t nargout, const double* s, int32_t phase) {
    if (s[kMinEvaluations] == 0 || nargout < 3) return kNoConvergence;
    double x = 0, fx = 0;
    bestSoFar(s, phase, &x, &fx);
    return finishMin(ctx, static_cast<int32_t>(s[kMinNargin]), nargout, x, fx, false);
}

// Evaluates f(point) with the result processed in `phase`, within the
// evaluation budget.
int32_t evaluateMin(EngineContext* ctx, int32_t nargout, double* s, double point, int32_t phase) {
    const int32_t nargin = static_cast<int32_t>(s[kMinNargin]);
    if (s[kMinEvaluations] > s[kMinMaxFunEvals]) return endUnconverged(ctx, nargout, s, phase);
    s[kMinEvaluations] += 1;
    s[kMinPhase] = phase;
    return scheduleScalarCall(ctx, ReentryFrame{nargin, 1}, point, 0, kFirstExtra);
}

// One turn of Brent's loop from step 1: finishes or evaluates the next u.
int32_t minimiseStep(EngineContext* ctx, int32_t nargout, double* s) {
    const double a = s[kMinA], b = s[kMinB], x = s[kMinX];
    const double xm = std::midpoint(a, b);
    const double tol1 = s[kMinTolX] * std::fabs(x) + 1e-20;
    const double tol2 = 2 * tol1;
    const int32_t nargin = static_cast<int32_t>(s[kMinNargin]);
    if (std::fabs(x - xm) <= tol2 - (b - a) / 2) return finishMin(ctx, nargin, nargout, x, s[kMinFx], true);
    s[kMinIterations] += 1;
    if (s[kMinIterations] > s[kMinMaxIter]) {
        if (nargout < 3) return kNoConvergence;
        return finishMin(ctx, nargin, nargout, x, s[kMinFx], false);
    }
    bool golden = true;
    if (std::fabs(s[kMinE]) > tol1) {
        const double w = s[kMinW], v = s[kMinV], fx = s[kMinFx];
        const double r = (x - w) * (fx - s[kMinFv]);
        double q = (x - v) * (fx - s[kMinFw]);
        double p = (x - v) * q - (x - w) * r;
        q = 2 * (q - r);
        if (q > 0) p = -p;
        q = std::fabs(q);
        const double etemp = s[kMinE];
        s[kMinE] = s[kMinD];
        if (!(std::fabs(p) >= std::fabs(q * etemp / 2) || p <= q * (a - x) || p >= q * (b - x))) {
            double d = p / q;
            if ((x + d) - a < tol2 || b - (x + d) < tol2) d = x <= xm ? tol1 : -tol1;
            s[kMinD] = d;
            golden = false;
        }
    }
    if (golden) {
        s[kMinE] = xm > x ? b - x : a - x;
        s[kMinD] = kGolden * s[kMinE];
    }
    const double d = s[kMinD];
    const double u = std::fabs(d) >= tol1 ? x + d : d >= 0 ? x + tol1 : x - tol1;
    s[kMinU] = u;
    const int32_t status = TraceLine(ctx, s[kMinDisplay] != 0)
                               .text(golden ? "Golden section: " : "Parabolic fit: ")
                               .number(a)
                               .text(",")
                               .number(s[kMinV])
                               .text(",")
                               .number(b)
                               .end();
    if (status != kOk) return status;
    return evaluateMin(ctx, nargout, s, u, 7);
}

int32_t enterMinimiseLoop(EngineContext* ctx, int32_t nargout, double* s) {
    const int32_t status = TraceLine(ctx, s[kMinDisplay] != 0)
                               .text("Initial bracketing: ")
                               .number(s[kMinA])
                               .text(",")
                               .number(s[kMinV])
                               .text(",")
                               .number(s[kMinB])
                               .end();
    if (status != kOk) return status;
    s[kMinX] = s[kMinW] = s[kMinV];
    s[kMinFx] = s[kMinFw] = s[kMinFv];
    s[kMinD] = s[kMinE] = 0;
    return minimiseStep(ctx, nargout, s);
}

// Moves one end of the single-point bracket outwards and evaluates it.
int32_t extendBracket(EngineContext* ctx, int32_t nargout, double* s) {
    double point = 0;
    if (s[kMinFb] <= s[kMinFa]) {
        s[kMinV] = s[kMinB];
        s[kMinFv] = s[kMinFb];
        s[kMinB] = s[kMinB] + kGrow * (s[kMinB] - s[kMinA]);
        point = s[kMinB];
        s[kMinX] = point;
    } else {
        s[kMinV] = s[kMinA];
        s[kMinFv] = s[kMinFa];
        s[kMinA] = s[kMinA] - kGrow * (s[kMinB] - s[kMinA]);
        point = s[kMinA];
        s[kMinX] = point;
    }
    const int32_t status =
        TraceLine(ctx, s[kMinDisplay] != 0).text("Extending bracketing to ").number(point).end();
    if (status != kOk) return status;
    // A step past the largest doubles would leave the walk at an infinite
    // end for good: the search ends before it, with v the best point so far
    // (as it does when the first step from x0 overflows).
    if (!std::isfinite(point)) return endUnconverged(ctx, nargout, s, 6);
    return evaluateMin(ctx, nargout, s, point, 6);
}

int32_t minimiseResult(EngineContext* ctx, int32_t nargout, double* s, double value) {
    const bool display = s[kMinDisplay] != 0;
    const int32_t nargin = static_cast<int32_t>(s[kMinNargin]);
    int32_t status = kOk;
    switch (static_cast<int32_t>(s[kMinPhase])) {
        case 1:
            s[kMinFa] = value;
            status = TraceLine(ctx, display).text("Calculating f(xmin)=").number(value).end();
            return status != kOk ? status : evaluateMin(ctx, nargout, s, s[kMinB], 2);
        case 2:
            s[kMinFb] = value;
            status = TraceLine(ctx, display).text("Calculating f(xmax)=").number(value).end();
            if (status != kOk) return status;
            s[kMinV] = std::midpoint(s[kMinA], s[kMinB]);
            return evaluateMin(ctx, nargout, s, s[kMinV], 3);
        case 3: {
            s[kMinFv] = value;
            if (value < s[kMinFa] && value < s[kMinFb]) return enterMinimiseLoop(ctx, nargout, s);
            const bool upper = s[kMinFb] <= s[kMinFa];
            const double end = upper ? s[kMinB] : s[kMinA];
            const double previous = s[kMinV];
            s[kMinV] = std::midpoint(previous, end);
            // The walk ends within 0.001 TolX of an end, measured in units
            // of the interval when it is narrower than 1, so that a narrow
            // interval is walked as far as a unit one. Far from 0 the doubles
            // next to the end can lie further from it than the limit: the
            // middle point then stops moving next to the end, whose value is
            // the lower one.
            const double limit = 0.001 * s[kMinTolX] * std::min(s[kMinB] - s[kMinA], 1.0);
            if (std::fabs(s[kMinA] - s[kMinV]) < limit || std::fabs(s[kMinB] - s[kMinV]) < limit ||
                s[kMinV] == previous)
                return finishMin(ctx, nargin, nargout, end, upper ? s[kMinFb] : s[kMinFa], true);
            status = TraceLine(ctx, display).text("Checking ").number(s[kMinV]).end();
            return status != kOk ? status : evaluateMin(ctx, nargout, s, s[kMinV], 3);
        }
        case 4:
            s[kMinFa] = value;
            status = TraceLine(ctx, display).text("Calculating f(x0)=").number(value).end();
            if (status != kOk) return status;
            s[kMinB] = s[kMinA] + 0.001 * std::max(std::fabs(s[kMinA]), 1.0);
            if (!std::isfinite(s[kMinB])) return endUnconverged(ctx, nargout, s, 5);
            return evaluateMin(ctx, nargout, s, s[kMinB], 5);
        case 5:
            s[kMinFb] = value;
            return extendBracket(ctx, nargout, s);
        case 6:
            if (s[kMinX] == s[kMinB]) s[kMinFb] = value;
            else s[kMinFa] = value;
            if (s[kMinFv] < s[kMinFa] && s[kMinFv] < s[kMinFb]) return enterMinimiseLoop(ctx, nargout, s);
            return extendBracket(ctx, nargout, s);
        default: {  // 7: the main loop's point u
            const double u = s[kMinU], x = s[kMinX];
            if (value <= s[kMinFx]) {
                if (u < x) s[kMinB] = x;
                else s[kMinA] = x;
                s[kMinV] = s[kMinW];
                s[kMinFv] = s[kMinFw];
                s[kMinW] = x;
                s[kMinFw] = s[kMinFx];
                s[kMinX] = u;
                s[kMinFx] = value;
            } else {
                if (u < x) s[kMinA] = u;
                else s[kMinB] = u;
                if (value <= s[kMinFw] || s[kMinW] == x) {
                    s[kMinV] = s[kMinW];
                    s[kMinFv] = s[kMinFw];
                    s[kMinW] = u;
                    s[kMinFw] = value;
                } else if (value <= s[kMinFv] || s[kMinV] == x || s[kMinV] == s[kMinW]) {
                    s[kMinV] = u;
                    s[kMinFv] = value;
                }
            }
            return minimiseStep(ctx, nargout, s);
        }
    }
}

// --- fzero ------------------------------------------------------------------

enum BrentRoot : int32_t {
    kRootPhase = 0,
    kRootNargin,
    kRootA,
    kRootB,
    kRootC,
    kRootFa,
    kRootFb,
    kRootFc,
    kRootD,
    kRootE,
    kRootTolX,
    kRootMaxIter,      // iterations left (NaN: no limit)
    kRootMaxFunEvals,  // evaluations left (NaN: no limit)
    kRootDisplay,
    kRootFields,
};
static_assert(kRootFields == 14, "fzero state vector");

constexpr double kExtend = 0.4142;

// Whether two function values have strictly opposite signs. (Their product
// underflows to 0 when both are below about 1e-162, which would hide the
// sign change.)
bool signsDiffer(double x, double y) { return (x < 0 && y > 0) || (x > 0 && y < 0); }

int32_t finishRoot(EngineContext* ctx, const double* s, double x) {
    const ReentryFrame frame{static_cast<int32_t>(s[kRootNargin]), 1};  // read before the push
    const int32_t status = pushDouble(ctx, x);
    if (status != kOk) return status;
    return finishReentrant(ctx, frame, 0, 1);
}

// Counts one unit of a limit the options gave; 9 once it is spent.
bool spend(double* left) {
    if (std::isnan(*left)) return true;
    if (*left < 1) return false;
    *left -= 1;
    return true;
}

int32_t evaluateRoot(EngineContext* ctx, double* s, double point, int32_t phase) {
    if (!spend(&s[kRootMaxFunEvals])) return kNoConvergence;
    s[kRootPhase] = phase;
    return scheduleScalarCall(ctx, ReentryFrame{static_cast<int32_t>(s[kRootNargin]), 1}, point, 0, kFirstExtra);
}

// Brent's root loop from step 1, entered with a new fb.
int32_t rootStep(EngineContext* ctx, double* s) {
    double a = s[kRootA], b = s[kRootB], c = s[kRootC];
    double fa = s[kRootFa], fb = s[kRootFb], fc = s[kRootFc];
    double d = s[kRootD], e = s[kRootE];
    if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
        c = a;
        fc = fa;
        d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
        a = b;
        b = c;
        c = a;
        fa = fb;
        fb = fc;
        fc = fa;
    }
    const double xm = std::midpoint(c, -b);  // (c - b) / 2
    const double tol1 = 2 * s[kRootTolX] * (std::fabs(b) + 1);
    // An end that is not finite (an interval given with NaN or Inf) would
    // keep the loop going without end when no limit was given, or end it at
    // an infinite "root".
    if (!std::isfinite(xm)) return kNoConvergence;
    if (std::fabs(xm) <= tol1 || fb == 0) return finishRoot(ctx, s, b);
    if (!spend(&s[kRootMaxIter])) return kNoConvergence;
    bool interpolated = false;
    if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
        const double sr = fb / fa;
        double p = 0, q = 0;
        if (a == c) {
            p = 2 * xm * sr;
            q = 1 - sr;
        } else {
            q = fa / fc;
            const double r = fb / fc;
            p = sr * (2 * xm * q * (q - r) - (b - a) * (r - 1));
            q = (q - 1) * (r - 1) * (sr - 1);
        }
        if (p > 0) q = -q;
        p = std::fabs(p);
        if (2 * p < 3 * xm * q - std::fabs(tol1 * q) && 2 * p < std::fabs(e * q)) {
            e = d;
            d = p / q;
            interpolated = true;
        }
    }
    if (!interpolated) d = e = xm;
    a = b;
    fa = fb;
    b = std::fabs(d) > tol1 ? b + d : xm > 0 ? b + tol1 : b - tol1;
    s[kRootA] = a;
    s[kRootB] = b;
    s[kRootC] = c;
    s[kRootFa] = fa;
    s[kRootFb] = fb;
    s[kRootFc] = fc;
    s[kRootD] = d;
    s[kRootE] = e;
    const int32_t status = TraceLine(ctx, s[kRootDisplay] != 0)
                               .text(interpolated ? "Inverse quadratic interpolation " : "Bisection ")
                               .number(a)
                               .text(",")
                               .number(b)
                               .text(",")
                               .number(c)
                               .end();
    if (status != kOk) return status;
    return evaluateRoot(ctx, s, b, 5);
}

int32_t enterRootLoop(EngineContext* ctx, double* s) {
    s[kRootB] = s[kRootC];
    s[kRootFb] = s[kRootFc];
    return rootStep(ctx, s);
}

int32_t rootResult(EngineContext* ctx, double* s, double value) {
    const bool display = s[kRootDisplay] != 0;
    int32_t status = kOk;
    switch (static_cast<int32_t>(s[kRootPhase])) {
        case 1:
            if (value == 0) return finishRoot(ctx, s, s[kRootA]);
            s[kRootFa] = value;
            if (signsDiffer(s[kRootFa], s[kRootFc])) return enterRootLoop(ctx, s);
            s[kRootC] += kExtend * (s[kRootC] - s[kRootA]);
            status = TraceLine(ctx, display).text("Extending upper limit ->").number(s[kRootC]).end();
            if (status != kOk) return status;
            if (!std::isfinite(s[kRootC])) return kNoConvergence;
            return evaluateRoot(ctx, s, s[kRootC], 2);
        case 2:
            if (value == 0) return finishRoot(ctx, s, s[kRootC]);
            s[kRootFc] = value;
            if (signsDiffer(s[kRootFc], s[kRootFa])) return enterRootLoop(ctx, s);
            s[kRootA] -= kExtend * (s[kRootC] - s[kRootA]);
            status = TraceLine(ctx, display).text("Extending lower limit ->").number(s[kRootA]).end();
            if (status != kOk) return status;
            if (!std::isfinite(s[kRootA])) return kNoConvergence;
            return evaluateRoot(ctx, s, s[kRootA], 1);
        case 3:
            if (value == 0) return finishRoot(ctx, s, s[kRootA]);
            s[kRootFa] = value;
            status = TraceLine(ctx, display).text("Checking upper bound").end();
            return status != kOk ? status : evaluateRoot(ctx, s, s[kRootC], 4);
        case 4:
            if (value == 0) return finishRoot(ctx, s, s[kRootC]);
            if (!signsDiffer(s[kRootFa], value)) return kNoConvergence;
            s[kRootFc] = value;
            return enterRootLoop(ctx, s);
        default:  // 5: the main loop's new b
            s[kRootFb] = value;
            return rootStep(ctx, s);
    }
}

// Pops the function's value and finds the state vector under it.
int32_t takeValue(EngineContext* ctx, int32_t nargin, int32_t fields, double** state, double* value) {
    int32_t status = keepFirstResult(ctx, reentryResults(nargin));
    if (status == kOk) status = popReentryScalar(ctx, kFiniteOnly, value);
    if (status == kOk) status = getStateVector(ctx, 0, fields, state);
    return status;
}

}  // namespace

int32_t builtinFminbnd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    double* s = nullptr;
    if (nargin < 0) {
        int32_t results = reentryResults(nargin);
        int32_t status = keepFirstResult(ctx, results);
        if (status != kOk) return status;
        double value = 0;
        status = popRealScalar(ctx, &value);
        if (status == kOk) status = getStateVector(ctx, 0, kMinFields, &s);
        if (status != kOk) return status;
        if (!std::isfinite(value)) {
            // Minus infinity while extending ends the search at that point.
            if (value == -INFINITY && s[kMinPhase] == 6 && nargout >= 3)
                return finishMin(ctx, static_cast<int32_t>(s[kMinNargin]), nargout, s[kMinX], value, false);
            return kNoConvergence;
        }
        return minimiseResult(ctx, nargout, s, value);
    }
    ScalarSearchSetup setup;
    int32_t status = readSetup(ctx, nargin, kSqrtEps, 500, 1000, &setup);
    // An end that is not finite has no middle point or extension to start from.
    if (status == kOk && !(std::isfinite(setup.lo) && std::isfinite(setup.hi))) status = kBadArg;
    if (status == kOk) status = checkReentryRoom(ctx, 1, kMinFields);
    if (status == kOk) status = pushMatrix(ctx, 1, kMinFields, &s, nullptr);
    if (status != kOk) return status;
    std::fill(s, s + kMinFields, 0.0);
    s[kMinNargin] = setup.nargin;
    s[kMinTolX] = std::max(setup.tolX, kSqrtEps);
    s[kMinMaxIter] = setup.maxIter;
    s[kMinMaxFunEvals] = setup.maxFunEvals;
    s[kMinDisplay] = setup.display ? 1 : 0;
    s[kMinA] = setup.lo;
    s[kMinB] = setup.hi;
    return evaluateMin(ctx, nargout, s, setup.lo, setup.interval ? 1 : 4);
}

int32_t builtinFzero(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    double* s = nullptr;
    if (nargin < 0) {
        double value = 0;
        const int32_t status = takeValue(ctx, nargin, kRootFields, &s, &value);
        return status != kOk ? status : rootResult(ctx, s, value);
    }
    ScalarSearchSetup setup;
    const double none = std::nan("");
    int32_t status = readSetup(ctx, nargin, kEps, none, none, &setup);
    if (status == kOk) status = checkReentryRoom(ctx, 1, kRootFields);
    if (status == kOk) status = pushMatrix(ctx, 1, kRootFields, &s, nullptr);
    if (status != kOk) return status;
    std::fill(s, s + kRootFields, 0.0);
    s[kRootNargin] = setup.nargin;
    s[kRootTolX] = std::max(setup.tolX, kEps);
    s[kRootMaxIter] = std::isnan(setup.maxIter) ? none : std::max(std::floor(setup.maxIter), 0.0);
    s[kRootMaxFunEvals] = std::isnan(setup.maxFunEvals) ? none : std::max(std::floor(setup.maxFunEvals), 0.0);
    s[kRootDisplay] = setup.display ? 1 : 0;
    const bool display = setup.display;
    if (setup.interval) {
        s[kRootA] = setup.lo;
        s[kRootC] = setup.hi;
        status = TraceLine(ctx, display).text("Checking lower bound").end();
        return status != kOk ? status : evaluateRoot(ctx, s, s[kRootA], 3);
    }
    const double x0 = setup.lo;
    const double half = std::fabs(x0) >= 1e-9 ? std::fabs(x0) / 50 : 0.02;
    const double centre = std::fabs(x0) >= 1e-9 ? x0 : 0;
    s[kRootA] = centre - half;
    s[kRootC] = centre + half;
    status = TraceLine(ctx, display).text("Extending").end();
    return status != kOk ? status : evaluateRoot(ctx, s, s[kRootA], 1);
}

}  // namespace kvx
