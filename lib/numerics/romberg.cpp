// quad and integral: the trapezoidal rule on 1, 2, 4, ... subintervals,
// each phase adding the midpoints of the previous one, with one Richardson
// extrapolation (Simpson's rule), until two successive extrapolated values
// agree. Re-entrant table functions: the function is evaluated one point at
// a time and the one working value above the inputs is the state vector.
// integral works with complex values along the segment from a to b.
//
// Nested uniform grids can sample an oscillating integrand in phase (every
// point of cos(32 pi x) on [0, 1] up to 17 points is 1), and successive
// extrapolations then agree on a wrong value. Before a result is accepted the
// function is evaluated at two points off every grid, and each value must
// match the cubic through the four grid points around it, to a small share
// of the largest value seen. Where the integrand is resolved the check
// passes and the result is the one the phases gave; otherwise the phases go
// on.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/reentry.h"

namespace kvx {
namespace {

using Complex = std::complex<double>;

constexpr int32_t kLastPhase = 13;  // 2^12 + 1 = 4097 values at most
constexpr int32_t kFirstTestedPhase = 4;
// Where the checks lie, as fractions of the segment: no dyadic fraction, not
// mirror images of each other, inside [1/4, 3/4] so that from phase 4 on the
// four grid points around each lie in the segment.
constexpr int32_t kChecks = 2;
constexpr double kCheckAt[kChecks] = {0.3819660112501051, 0.6571067811865476};
// A check fails when its value is off the cubic by more than this share of
// the largest magnitude seen.
constexpr double kCheckShare = 0.01;
constexpr double kEps = std::numeric_limits<double>::epsilon();
const double kSqrtEps = std::sqrt(kEps);

// The quantities of one integration, real or complex.
struct Romberg {
    int32_t phase = 1;
    double newPoints = 0;  // of the phase
    double done = 0;       // points of the phase evaluated so far
    Complex a, b, point, sum, t, tPrevious, sPrevious;
    int32_t checking = 0;  // 1 + the check whose value is awaited, else 0
    double scale = 0;      // the largest magnitude seen
};

// State vector layouts: quad keeps real parts only.
enum QuadField : int32_t {
    kQuadNargin = 0,
    kQuadPhase,
    kQuadNew,
    kQuadDone,
    kQuadA,
    kQuadB,
    kQuadPoint,
    kQuadSum,
    kQuadT,
    kQuadTPrevious,
    kQuadSPrevious,
    kQuadTol,
    kQuadTrace,
    kQuadChecking,
    kQuadScale,
    kQuadAround,  // kChecks x 4 values
    kQuadFields = kQuadAround + 4 * kChecks,
};

enum IntegralField : int32_t {
    kIntNargin = 0,
    kIntPhase = 1,
    kIntNew = 2,
    kIntDone = 3,
    kIntA = 4,  // each complex quantity takes two elements
    kIntB = 6,
    kIntPoint = 8,
    kIntSum = 10,
    kIntT = 12,
    kIntTPrevious = 14,
    kIntSPrevious = 16,
    kIntRelTol = 18,
    kIntAbsTol = 19,
    kIntDisplay = 20,
    kIntChecking = 21,
    kIntScale = 22,
    kIntAround = 23,  // kChecks x 4 complex values
    kIntFields = kIntAround + 8 * kChecks,
};

Complex loadComplex(const double* s, int32_t at, bool isComplex) { return {s[at], isComplex ? s[at + 1] : 0.0}; }
void storeComplex(double* s, int32_t at, Complex v, bool isComplex) {
    s[at] = v.real();
    if (isComplex) s[at + 1] = v.imag();
}

// Where each quantity lives in either state vector.
struct Layout {
    bool isComplex;
    int32_t fields, nargin, phase, newPoints, done, a, b, point, sum, t, tPrevious, sPrevious, checking, scale,
        around;
};
constexpr Layout kQuadLayout{false,          kQuadFields,    kQuadNargin,   kQuadPhase, kQuadNew,
                             kQuadDone,      kQuadA,         kQuadB,        kQuadPoint, kQuadSum,
                             kQuadT,         kQuadTPrevious, kQuadSPrevious, kQuadChecking, kQuadScale,
                             kQuadAround};
constexpr Layout kIntegralLayout{true,          kIntFields,    kIntNargin,    kIntPhase, kIntNew,
                                 kIntDone,      kIntA,         kIntB,         kIntPoint, kIntSum,
                                 kIntT,         kIntTPrevious, kIntSPrevious, kIntChecking, kIntScale,
                                 kIntAround};

// Built whole from the state: every function value loads it, and a
// default-built value would be zeroed first, at a cost seen per value.
Romberg load(const double* s, const Layout& l) {
    auto at = [s, &l](int32_t field) { return loadComplex(s, field, l.isComplex); };
    return Romberg{static_cast<int32_t>(s[l.phase]),
                   s[l.newPoints],
                   s[l.done],
                   at(l.a),
                   at(l.b),
                   at(l.point),
                   at(l.sum),
                   at(l.t),
                   at(l.tPrevious),
                   at(l.sPrevious),
                   static_cast<int32_t>(s[l.checking]),
                   s[l.scale]};
}

void save(double* s, const Layout& l, const Romberg& r) {
    s[l.phase] = r.phase;
    s[l.newPoints] = r.newPoints;
    s[l.done] = r.done;
    storeComplex(s, l.a, r.a, l.isComplex);
    storeComplex(s, l.b, r.b, l.isComplex);
    storeComplex(s, l.point, r.point, l.isComplex);
    storeComplex(s, l.sum, r.sum, l.isComplex);
    storeComplex(s, l.t, r.t, l.isComplex);
    storeComplex(s, l.tPrevious, r.tPrevious, l.isComplex);
    storeComplex(s, l.sPrevious, r.sPrevious, l.isComplex);
    s[l.checking] = r.checking;
    s[l.scale] = r.scale;
}

double magnitude(Complex v) { return std::fabs(v.real()) + std::fabs(v.imag()); }

// Subintervals of the phase, and the first of the four grid points kept
// around check c.
double subintervals(int32_t phase) {
    static constexpr double kCounts[kLastPhase + 1] = {0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
    return kCounts[phase];
}
double firstAround(int32_t phase, int32_t c) { return std::floor(kCheckAt[c] * subintervals(phase)) - 1; }

// The state vector keeps, per check, the values at grid points i0 - 1 ..
// i0 + 2 of the phase, i0 = floor(kCheckAt N) with N = 2^(phase - 1)
// subintervals. The element of point d (0 .. 3) of check c:
int32_t aroundAt(const Layout& l, int32_t c, int32_t d) { return l.around + (l.isComplex ? 2 : 1) * (4 * c + d); }

// Keeps the value at grid point `node` of the phase where a check needs it.
void keepAround(double* s, const Layout& l, int32_t phase, double node, Complex value) {
    const double n = subintervals(phase);
    for (int32_t c = 0; c < kChecks; ++c) {
        if (std::fabs(node - kCheckAt[c] * n) > 3) continue;  // most points: far from both
        const double d = node - firstAround(phase, c);
        if (d >= 0 && d < 4) storeComplex(s, aroundAt(l, c, static_cast<int32_t>(d)), value, l.isComplex);
    }
}

// Moving to the next phase halves the spacing: the even points of the new
// four are points of the old four, the odd ones come with the new phase.
void refineAround(double* s, const Layout& l, int32_t phase) {
    for (int32_t c = 0; c < kChecks; ++c) {
        Complex next[4];
        const double oldFirst = firstAround(phase, c), first = firstAround(phase + 1, c);
        for (int32_t d = 0; d < 4; ++d) {
            const double node = first + d;
            const double old = node / 2 - oldFirst;
            next[d] = std::fmod(node, 2.0) == 0 && old >= 0 && old < 4
                          ? loadComplex(s, aroundAt(l, c, static_cast<int32_t>(old)), l.isComplex)
                          : 0;
        }
        for (int32_t d = 0; d < 4; ++d) storeComplex(s, aroundAt(l, c, d), next[d], l.isComplex);
    }
}

// The cubic through the four grid points around check c, at the check.
Complex aroundCubic(const double* s, const Layout& l, int32_t phase, int32_t c) {
    const double u = kCheckAt[c] * subintervals(phase);
    const double t = u - std::floor(u);  // from the second of the four points
    const double w[4] = {-t * (t - 1) * (t - 2) / 6, (t + 1) * (t - 1) * (t - 2) / 2, -(t + 1) * t * (t - 2) / 2,
                         (t + 1) * t * (t - 1) / 6};
    Complex sum = 0;
    for (int32_t d = 0; d < 4; ++d) sum += w[d] * loadComplex(s, aroundAt(l, c, d), l.isComplex);
    return sum;
}

// The tolerance test and the trace of each built-in.
struct Finish {
    bool converged(const double* s, Complex sk, Complex sPrevious) const {
        const Complex diff = sk - sPrevious;
        if (!layout->isComplex)
            return std::fabs(diff.real()) <= (std::fabs(sPrevious.real()) + 1e-6) * s[kQuadTol];
        const double gap = std::fabs(diff.real()) + std::fabs(diff.imag());
        const double size = std::fabs(sPrevious.real()) + std::fabs(sPrevious.imag());
        return gap <= size * s[kIntRelTol] || gap <= s[kIntAbsTol];
    }
    bool tracing(const double* s) const {
        return s[layout->isComplex ? int32_t{kIntDisplay} : int32_t{kQuadTrace}] != 0;
    }
    const Layout* layout;
};

// Buffering is a hint to the stream: its status is not the trace's.
int32_t traceAsBuffered(EngineContext* ctx, int32_t phase, Complex sk) {
    setStreamBuffering(ctx, 2, 1);
    TraceLine line(ctx, true);
    line.text("Phase ").number(phase).text(": ").number(std::ldexp(1.0, phase - 1) + 1).text(" points, y=");
    line.number(sk.real());
    if (sk.imag() != 0) {
        const char unit[2] = {ctx->imaginaryUnit, 0};
        line.text(sk.imag() < 0 ? "-" : "+").number(std::fabs(sk.imag())).text(unit);
    }
    const int32_t status = line.end();
    setStreamBuffering(ctx, 2, 0);
    return status;
}

// Schedules the next point of the phase held in r.
int32_t evaluateNext(EngineContext* ctx, double* s, const Layout& l, Romberg& r, int32_t firstExtra) {
    if (r.checking > 0) {
        r.point = r.a + kCheckAt[r.checking - 1] * (r.b - r.a);
    } else if (r.phase == 1) {
        r.point = r.done == 0 ? r.a : r.b;
    } else {
        const Complex h = (r.b - r.a) / std::ldexp(1.0, r.phase - 1);
        r.point = r.a + (2 * r.done + 1) * h;
    }
    save(s, l, r);
    const ReentryFrame frame{static_cast<int32_t>(s[l.nargin]), 1};
    return scheduleScalarCall(ctx, frame, r.point.real(), r.point.imag(), firstExtra);
}

// Goes on to the next phase, or fails after the last.
int32_t nextPhase(EngineContext* ctx, double* s, const Layout& l, Romberg& r, Complex sk, int32_t firstExtra) {
    if (r.phase >= kLastPhase) return kNoConvergence;
    refineAround(s, l, r.phase);
    r.checking = 0;
    r.tPrevious = r.t;
    r.sPrevious = sk;
    r.phase += 1;
    r.newPoints = std::ldexp(1.0, r.phase - 2);
    r.done = 0;
    r.sum = 0;
    return evaluateNext(ctx, s, l, r, firstExtra);
}

// The extrapolated value of the phase that has just ended.
Complex extrapolated(const Romberg& r) {
    // T_(k-1) may be infinite: the complex operators would make NaN parts.
    return {(4 * r.t.real() - r.tPrevious.real()) / 3, (4 * r.t.imag() - r.tPrevious.imag()) / 3};
}

int32_t accept(EngineContext* ctx, double* s, const Layout& l, Complex sk) {
    const ReentryFrame frame{static_cast<int32_t>(s[l.nargin]), 1};  // read before the push
    const int32_t status = l.isComplex ? pushComplex(ctx, sk.real(), sk.imag()) : pushDouble(ctx, sk.real());
    if (status != kOk) return status;
    return finishReentrant(ctx, frame, 0, 1);
}

// Adds one function value; ends a phase when its last point is in.
int32_t addValue(EngineContext* ctx, double* s, const Layout& l, Complex value, int32_t firstExtra) {
    Romberg r = load(s, l);
    r.scale = std::fmax(r.scale, magnitude(value));
    if (r.checking > 0) {
        const int32_t c = r.checking - 1;
        const Complex sk = extrapolated(r);
        if (magnitude(value - aroundCubic(s, l, r.phase, c)) > kCheckShare * r.scale)
            return nextPhase(ctx, s, l, r, sk, firstExtra);
        if (c + 1 == kChecks) return accept(ctx, s, l, sk);
        r.checking += 1;
        return evaluateNext(ctx, s, l, r, firstExtra);
    }
    keepAround(s, l, r.phase, r.phase == 1 ? r.done : 2 * r.done + 1, value);
    r.sum += value;
    r.done += 1;
    const double needed = r.phase == 1 ? 2 : r.newPoints;
    if (r.done < needed) return evaluateNext(ctx, s, l, r, firstExtra);
    const Complex width = r.b - r.a;
    if (r.phase == 1) r.t = width * r.sum / 2.0;
    else r.t = (width * r.sum / std::ldexp(1.0, r.phase - 2) + r.tPrevious) / 2.0;
    const Complex sk = extrapolated(r);
    const Finish finish{&l};
    if (finish.tracing(s)) {
        const int32_t status = traceAsBuffered(ctx, r.phase, sk);
        if (status != kOk) return status;
    }
    if (r.phase >= kFirstTestedPhase && finish.converged(s, sk, r.sPrevious)) {
        r.checking = 1;
        return evaluateNext(ctx, s, l, r, firstExtra);
    }
    return nextPhase(ctx, s, l, r, sk, firstExtra);
}

// Starts phase 1 in a new state vector.
int32_t start(EngineContext* ctx, double* s, const Layout& l, int32_t nargin, Complex a, Complex b,
              int32_t firstExtra) {
    s[l.nargin] = nargin;
    Romberg r;
    r.a = a;
    r.b = b;
    const double inf = std::numeric_limits<double>::infinity();
    r.tPrevious = r.sPrevious = Complex{inf, 0};
    return evaluateNext(ctx, s, l, r, firstExtra);
}

// tol and trace of quad: a number, or [] for the default (21 otherwise).
int32_t readNumberInput(EngineContext* ctx, int32_t depth, double defaultValue, double* value) {
    int32_t status = duplicateValues(ctx, depth, 1);
    if (status != kOk) return status;
    status = popRealScalarOrDefault(ctx, defaultValue, value);
    if (status == kOk || status == kStackOverflow || status == kDataOverflow) return status;
    dropValues(ctx, 0, 1);
    return kBadSize;
}

constexpr int32_t kQuadFirstExtra = 6;      // fun, a, b, tol, trace, p1, ...
constexpr int32_t kIntegralFirstExtra = 5;  // fun, a, b, options, p1, ...

}  // namespace

int32_t builtinQuad(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    double* s = nullptr;
    if (nargin < 0) {
        int32_t status = keepFirstResult(ctx, reentryResults(nargin));
        double value = 0;
        if (status == kOk) status = popReentryScalar(ctx, kFiniteOnly, &value);
        if (status == kOk) status = getStateVector(ctx, 0, kQuadFields, &s);
        return status != kOk ? status : addValue(ctx, s, kQuadLayout, value, kQuadFirstExtra);
    }
    const ReentryFrame bare{nargin, 0};
    double a = 0, b = 0, tol = 0, trace = 0;
    int32_t status = getRealScalar(ctx, bare.inputDepth(2, 0), &a);
    if (status == kOk) status = getRealScalar(ctx, bare.inputDepth(3, 0), &b);
    if (status == kOk && nargin >= 4) status = readNumberInput(ctx, bare.inputDepth(4, 0), 0, &tol);
    if (status == kOk && nargin >= 5) status = readNumberInput(ctx, bare.inputDepth(5, 0), 0, &trace);
    if (status == kOk) status = checkReentryRoom(ctx, 1, kQuadFields);
    if (status == kOk) status = pushMatrix(ctx, 1, kQuadFields, &s, nullptr);
    if (status != kOk) return status;
    std::fill(s, s + kQuadFields, 0.0);
    s[kQuadTol] = std::max(tol, kSqrtEps);
    s[kQuadTrace] = trace != 0 ? 1 : 0;
    return start(ctx, s, kQuadLayout, nargin, a, b, kQuadFirstExtra);
}

int32_t builtinIntegral(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    double* s = nullptr;
    if (nargin < 0) {
        int32_t status = keepFirstResult(ctx, reentryResults(nargin));
        double re = 0, im = 0;
        if (status == kOk) status = popComplexScalar(ctx, &re, &im);
        if (status == kOk && !(std::isfinite(re) && std::isfinite(im))) status = kNoConvergence;
        if (status == kOk) status = getStateVector(ctx, 0, kIntFields, &s);
        return status != kOk ? status : addValue(ctx, s, kIntegralLayout, Complex{re, im}, kIntegralFirstExtra);
    }
    double relTol = 1e-6, absTol = 1e-10;
    uint8_t display = 0;
    int32_t status = kOk;
    if (nargin >= 4) {
        status = collectOptionArguments(ctx, &nargin, nargin - 4, 0, kQuadratureOptions);
        const int32_t optionsDepth = ReentryFrame{nargin, 0}.inputDepth(4, 0);
        if (status == kOk)
            status = getRealOption(ctx, optionsDepth, "RelTol", kQuadratureOptions, relTol, &relTol);
        if (status == kOk)
            status = getRealOption(ctx, optionsDepth, "AbsTol", kQuadratureOptions, absTol, &absTol);
        if (status == kOk)
            status = getBooleanOption(ctx, optionsDepth, "Display", kQuadratureOptions, 0, &display);
        if (status != kOk) return status;
        relTol = std::max(relTol, 0.0);
        absTol = std::max(absTol, 0.0);
        if (absTol < 100 * kEps) relTol = std::max(relTol, kSqrtEps);
    }
    const ReentryFrame bare{nargin, 0};
    double aRe = 0, aIm = 0, bRe = 0, bIm = 0;
    status = getComplexScalar(ctx, bare.inputDepth(2, 0), &aRe, &aIm);
    if (status == kOk) status = getComplexScalar(ctx, bare.inputDepth(3, 0), &bRe, &bIm);
    if (status == kOk) status = checkReentryRoom(ctx, 1, kIntFields);
    if (status == kOk) status = pushMatrix(ctx, 1, kIntFields, &s, nullptr);
    if (status != kOk) return status;
    std::fill(s, s + kIntFields, 0.0);
    s[kIntRelTol] = relTol;
    s[kIntAbsTol] = absTol;
    s[kIntDisplay] = display;
    return start(ctx, s, kIntegralLayout, nargin, Complex{aRe, aIm}, Complex{bRe, bIm}, kIntegralFirstExtra);
}

}  // namespace kvx
