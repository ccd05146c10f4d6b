// The ODE loops driven by C++ callbacks instead of KVX functions: accuracy
// of the three solvers, step bookkeeping, events, time events, discrete
// states and the failures the loop itself reports.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

#include "engine/context/status.h"
#include "lib/numerics/ode_machine.h"
#include "lib/numerics/ode_tableau.h"

namespace kvx {
namespace {

using Vec = std::vector<double>;
using Cvec = std::vector<std::complex<double>>;

// Backs every OdeStore slot with its own vector of doubles and reports each resize as kOk; because
// resize reallocates, a pointer from data() taken before a resize of the same slot may dangle
// afterwards.
class VectorStore : public OdeStore {
public:
    double* data(int32_t slot) override { return slots_[slot].data(); }
    int64_t size(int32_t slot) override { return static_cast<int64_t>(slots_[slot].size()); }
    int32_t resize(int32_t slot, int64_t cells) override {
        slots_[slot].resize(static_cast<size_t>(cells));
        return kOk;
    }

private:
    Vec slots_[kOdeSlotCount];
};

// Unset callbacks switch off the matching setup flags in integrate, so a Problem carrying only a
// derivative runs with no events, no time events and no output function.
struct Problem {
    std::function<Cvec(double, const Cvec&)> derivative;
    // values, terminal, direction
    std::function<void(double, const Cvec&, Vec*, Vec*, Vec*)> events;
    std::function<Vec(double, const Cvec&)> eventTime;
    std::function<Cvec(double, const Cvec&, int)> onEvent;
    std::function<bool(int, const Vec& t)> output;  // kind, times of the call
};

// Filled by integrate from the store after the loop ends, or holding only status and message when
// startup or a step fails.
struct OdeRun {
    int32_t status = 0;  // kOk, or the error code
    const char* message = nullptr;
    std::vector<double> t;
    std::vector<Cvec> y;
    std::vector<double> te, ie;
    double stats[4] = {};  // evaluations, jacobian evaluations, successes, failures
    // Stays -1 on every failure path, because integrate returns before it reads the state slot.
    int32_t reason = -1;
    std::vector<std::pair<int, int>> outputCalls;  // kind, row count
};

// Runs the machine as a request/answer loop: startOde prepares the store, then each advanceOde
// either finishes, fails or fills call with a callback request; the matching Problem callback is
// answered in result, and that answer goes back on the next advanceOde through pass. Once the
// machine finishes, counters, output rows and event rows are read back from the store slots.
OdeRun integrate(const OdeSetup& base, const Problem& p) {
    OdeSetup setup = base;
    setup.hasEvents = static_cast<bool>(p.events);
    setup.hasOnEvent = static_cast<bool>(p.onEvent);
    // eventTimeKind is overridden only when a time-event callback exists; otherwise the base
    // setup's value is kept.
    if (p.eventTime) setup.eventTimeKind = 2;
    setup.hasOutputFcn = static_cast<bool>(p.output);
    VectorStore store;
    OdeRun run;
    run.status = startOde(store, setup);
    if (run.status != kOk) return run;
    OdeResult result;
    // Null on the first advance, since no request has been answered yet.
    OdeResult* pass = nullptr;
    OdeCall call;
    OdeError error;
    // Storage for the results of one call.
    Vec re[3], im[3];
    std::vector<double> logical;
    const int32_t n = setup.n;
    // The guard keeps a machine that never reports kOdeFinished from hanging the test; when it
    // runs out, the store is read as it stands.
    for (int guard = 0; guard < 10000000; ++guard) {
        const int32_t step = advanceOde(store, pass, &call, &error);
        // Copies the machine's error and returns at once, so stats, rows and reason keep their
        // defaults.
        if (step == kOdeFailedStep) {
            run.status = error.code;
            run.message = error.message;
            return run;
        }
        if (step == kOdeFinished) break;
        Cvec y;
        // A request without state leaves y empty; yIm is read whenever yRe is set.
        if (call.yRe != nullptr)
            for (int32_t k = 0; k < n; ++k) y.emplace_back(call.yRe[k], call.yIm[k]);
        // Reset for each request so values and counts from the previous answer cannot leak into
        // this one.
        result = OdeResult{};
        pass = &result;
        // Splits a complex column into the re/im buffers of one slot and sets im only if some
        // imaginary part is non-zero, so an all-real column is passed as real. For example {1, 2i}
        // gives re {1, 0}, im {0, 2} and a non-null im; an empty column gives a 0x0 value.
        auto setColumn = [&](int slot, const Cvec& v) {
            re[slot].assign(v.size(), 0);
            im[slot].assign(v.size(), 0);
            bool complex = false;
            for (size_t k = 0; k < v.size(); ++k) {
                re[slot][k] = v[k].real();
                im[slot][k] = v[k].imag();
                complex = complex || v[k].imag() != 0;
            }
            OdeValue& value = result.values[slot];
            value.numeric = true;
            value.rows = static_cast<int32_t>(v.size());
            value.cols = v.empty() ? 0 : 1;
            value.re = re[slot].data();
            value.im = complex ? im[slot].data() : nullptr;
        };
        switch (call.kind) {
            case kOdeCallDerivative:
                setColumn(0, p.derivative(call.t, y));
                result.count = 1;
                break;
            case kOdeCallEvents: {
                Vec v, term, dir;
                p.events(call.t, y, &v, &term, &dir);
                // The real event vectors are widened to complex only to reuse setColumn; their
                // imaginary parts are zero, so all three go out as real.
                Cvec cv(v.begin(), v.end()), ct(term.begin(), term.end()), cd(dir.begin(), dir.end());
                setColumn(0, cv);
                setColumn(1, ct);
                setColumn(2, cd);
                // The terminal column is passed as logical, not numeric, while the values and
                // direction columns stay numeric.
                result.values[1].numeric = false;
                result.values[1].logical = true;
                result.count = 3;
                break;
            }
            case kOdeCallEventTime: {
                const Vec times = p.eventTime(call.t, y);
                setColumn(0, Cvec(times.begin(), times.end()));
                result.count = 1;
                break;
            }
            case kOdeCallOnEvent:
                setColumn(0, p.onEvent(call.t, y, call.ie));
                result.count = 1;
                break;
            case kOdeCallOutput:
            case kOdeCallOutputInit:
            case kOdeCallOutputDone: {
                Vec times;
                // Each output row holds t followed by the n real and the n imaginary parts, so it
                // is 1 + 2n wide; with n = 2 the times sit at offsets 0, 5 and 10.
                for (int32_t r = 0; r < call.rowCount; ++r) times.push_back(call.rows[r * (1 + 2 * n)]);
                run.outputCalls.emplace_back(call.kind, call.rowCount);
                // The callback's bool goes back as truth; in
                // OutputFunctionGetsInitStepsAndDoneAndCanStop a true answer ends the run with
                // reason 1.
                result.values[0].truth = p.output(call.kind, times);
                result.count = 1;
                break;
            }
            case kOdeCallStats:
            default:
                // Stats and unknown requests are answered with a null pass, exactly as at the
                // start.
                pass = nullptr;
                break;
        }
    }
    // The state slot holds the counters at fixed indices, in the order stats[] lists them.
    const double* s = store.data(kOdeSlotState);
    run.stats[0] = s[kOdeEvaluations];
    run.stats[1] = s[kOdeJacobianEvals];
    run.stats[2] = s[kOdeSucceeded];
    run.stats[3] = s[kOdeFailed];
    run.reason = static_cast<int32_t>(s[kOdeStopReason]);
    const int32_t rows = static_cast<int32_t>(s[kOdeOutRows]);
    const double* out = store.data(kOdeSlotOut);
    for (int32_t r = 0; r < rows; ++r) {
        const double* row = out + r * (1 + 2 * n);
        run.t.push_back(row[0]);
        Cvec y;
        for (int32_t k = 0; k < n; ++k) y.emplace_back(row[1 + k], row[1 + n + k]);
        run.y.push_back(y);
    }
    const double* ev = store.data(kOdeSlotEvents);
    // Each event row is 2 + 2n wide; only its first two cells, the time and the event index, are
    // read here.
    for (int32_t r = 0; r < static_cast<int32_t>(s[kOdeEventRows]); ++r) {
        run.te.push_back(ev[r * (2 + 2 * n)]);
        run.ie.push_back(ev[r * (2 + 2 * n) + 1]);
    }
    return run;
}

constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// y0 is copied into a static vector so that y0Re still points at live data after return. Each call
// overwrites it, so a setup must be integrated before the next setupFor call, as
// SolversAgreeOnVanDerPol does with its reference run.
OdeSetup setupFor(int32_t variant, const double* tableau, const Vec& y0, double t0, double tend) {
    static Vec keep;
    keep = y0;
    OdeSetup s;
    s.variant = variant;
    s.tableau = tableau;
    s.n = static_cast<int32_t>(y0.size());
    s.t0 = t0;
    s.tend = tend;
    s.y0Re = keep.data();
    // NaN in all four step options, while tolerances and other fields keep the OdeSetup defaults.
    s.initialStep = s.minStep = s.maxStep = s.refine = kUnset;
    return s;
}

// y' = -y with exact solution y0 * exp(-(t - t0)).
Cvec decay(double, const Cvec& y) { return {-y[0]}; }
Cvec vanDerPol(double mu, const Cvec& y) { return {y[1], mu * (1.0 - y[0] * y[0]) * y[1] - y[0]}; }

TEST(OdeMachine, DecayRecordsRefinedRowsAndEndsExactlyAtTheSpanEnd) {
    struct Case {
        const double* tableau;
        int refine;
    } cases[] = {{kDormandPrinceTableau, 4}, {kBogackiShampineTableau, 1}};
    for (const Case& c : cases) {
        Problem p;
        p.derivative = decay;
        const OdeRun run = integrate(setupFor(kOdeNative, c.tableau, {1.0}, 0, 1), p);
        ASSERT_EQ(run.status, kOk);
        EXPECT_EQ(run.t.size(), 1 + c.refine * static_cast<size_t>(run.stats[2]));
        EXPECT_EQ(run.t.back(), 1.0);
        EXPECT_NEAR(run.y.back()[0].real(), std::exp(-1.0), 1e-3);
        EXPECT_EQ(run.reason, 0);
        // m + 1 evaluations per attempt, plus the first one.
        const double perStep = c.tableau[0] + 1;
        EXPECT_EQ(run.stats[0], 1 + perStep * (run.stats[2] + run.stats[3]));
        // Strictly increasing times also show that no row is recorded twice when no event occurs.
        for (size_t k = 1; k < run.t.size(); ++k) EXPECT_GT(run.t[k], run.t[k - 1]);
    }
}

TEST(OdeMachine, DenseOutputMatchesTheSolutionBetweenSteps) {
    Problem p;
    p.derivative = decay;
    OdeSetup s = setupFor(kOdeNative, kDormandPrinceTableau, {1.0}, 0, 2);
    s.refine = 10;
    s.relTol = 1e-8;
    s.absTol = 1e-10;
    const OdeRun run = integrate(s, p);
    ASSERT_EQ(run.status, kOk);
    for (size_t k = 0; k < run.t.size(); ++k) EXPECT_NEAR(run.y[k][0].real(), std::exp(-run.t[k]), 1e-7);
}

// The reference run uses tolerances five orders tighter; each case must land within 200 relTol of
// it, e.g. 2e-4 at relTol 1e-6.
TEST(OdeMachine, SolversAgreeOnVanDerPol) {
    Problem p;
    p.derivative = [](double, const Cvec& y) { return vanDerPol(1, y); };
    OdeSetup tight = setupFor(kOdeNative, kDormandPrinceTableau, {2.0, 0.0}, 0, 10);
    tight.relTol = 1e-11;
    tight.absTol = 1e-12;
    const OdeRun reference = integrate(tight, p);
    ASSERT_EQ(reference.status, kOk);
    struct Case {
        int32_t variant;
        const double* tableau;
        double relTol;
    } cases[] = {{kOdeNative, kDormandPrinceTableau, 1e-6},
                 {kOdeNative, kBogackiShampineTableau, 1e-6},
                 {kOdeEvents, kDormandPrinceTableau, 1e-6},
                 {kOdeStiff, nullptr, 1e-5}};
    for (const Case& c : cases) {
        OdeSetup s = setupFor(c.variant, c.tableau, {2.0, 0.0}, 0, 10);
        s.relTol = c.relTol;
        s.absTol = 1e-9;
        const OdeRun run = integrate(s, p);
        ASSERT_EQ(run.status, kOk) << c.variant;
        EXPECT_EQ(run.t.back(), 10.0);
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(run.y.back()[k].real(), reference.y.back()[k].real(), 200 * c.relTol) << c.variant;
    }
}

// Relaxation toward 1 with rate 1000; the check below of fewer than 200 successful steps over [0,
// 10] is what separates the stiff solver here.
TEST(OdeMachine, StiffSolverTakesFewStepsOnAStiffProblem) {
    Problem p;
    p.derivative = [](double, const Cvec& y) { return Cvec{-1000.0 * (y[0] - 1.0)}; };
    OdeSetup s = setupFor(kOdeStiff, nullptr, {0.0}, 0, 10);
    const OdeRun stiff = integrate(s, p);
    ASSERT_EQ(stiff.status, kOk);
    EXPECT_NEAR(stiff.y.back()[0].real(), 1.0, 1e-3);
    EXPECT_LT(stiff.stats[2], 200);
    // Numerical Jacobian: one base evaluation and one per component, two for
    // the time derivative, then F1 and F2; no Jacobian-function calls.
    EXPECT_EQ(stiff.stats[0], 1 + 6 * (stiff.stats[2] + stiff.stats[3]));
    EXPECT_EQ(stiff.stats[1], 0);
}

// y' = i y from 1 gives exp(i t), so at t = 1 the parts are cos 1 and sin 1.
TEST(OdeMachine, ComplexStateIsCarriedThrough) {
    Problem p;
    p.derivative = [](double, const Cvec& y) { return Cvec{std::complex<double>(0, 1) * y[0]}; };
    for (int32_t variant : {kOdeNative, kOdeStiff}) {
        OdeSetup s = setupFor(variant, variant == kOdeStiff ? nullptr : kDormandPrinceTableau, {1.0}, 0, 1);
        s.relTol = 1e-6;
        const OdeRun run = integrate(s, p);
        ASSERT_EQ(run.status, kOk);
        EXPECT_NEAR(run.y.back()[0].real(), std::cos(1.0), 1e-4);
        EXPECT_NEAR(run.y.back()[0].imag(), std::sin(1.0), 1e-4);
    }
}

// The event fires on a downward zero crossing of the height, and onEvent reverses the velocity,
// damped by 0.9. From 10 m: v = sqrt(196.2) = 14.01, so the first bounce is at 1.428; the next
// flight of 2 (12.61) / 9.81 = 2.570 lands at 3.998; the third would end at 6.31, past 5, so two
// bounces are expected.
TEST(OdeMachine, FallingBallBouncesAreLocatedAndRecordedTwice) {
    Problem p;
    p.derivative = [](double, const Cvec& y) { return Cvec{y[1], -9.81}; };
    p.events = [](double, const Cvec& y, Vec* v, Vec* term, Vec* dir) {
        *v = {y[0].real()};
        *term = {0};
        *dir = {-1};
    };
    p.onEvent = [](double, const Cvec& y, int) { return Cvec{y[0], -0.9 * y[1]}; };
    OdeSetup s = setupFor(kOdeEvents, kDormandPrinceTableau, {10.0, 0.0}, 0, 5);
    const OdeRun run = integrate(s, p);
    ASSERT_EQ(run.status, kOk);
    // Bounce times: t1 = sqrt(2 h / g), then each flight 2 v / g with v damped.
    const double g = 9.81;
    double v = std::sqrt(2 * g * 10.0);
    std::vector<double> bounces = {v / g};
    for (double t = bounces[0]; bounces.size() < 6;) {
        v *= 0.9;
        t += 2 * v / g;
        if (t > 5) break;
        bounces.push_back(t);
    }
    ASSERT_EQ(run.te.size(), bounces.size());
    // The tolerance of 2 (5e-6) + 1e-4 = 1.1e-4 takes one millionth of the span as the step floor.
    const double minStep = 5 / 1e6;
    for (size_t k = 0; k < bounces.size(); ++k) {
        EXPECT_NEAR(run.te[k], bounces[k], 2 * minStep + 1e-4) << k;
        EXPECT_EQ(run.ie[k], 1);
        int recorded = 0;
        // Each event time must appear in exactly two output rows, the state before the event and
        // the state after it.
        for (double t : run.t) recorded += t == run.te[k];
        EXPECT_EQ(recorded, 2) << k;
    }
}

// With y = t the event fires at 0.5; the run must stop with reason 0 and no output row at or after
// 0.5.
TEST(OdeMachine, TerminalEventStopsAtTheStartOfItsStep) {
    Problem p;
    p.derivative = [](double, const Cvec&) { return Cvec{1.0}; };
    p.events = [](double, const Cvec& y, Vec* v, Vec* term, Vec* dir) {
        *v = {y[0].real() - 0.5};
        *term = {1};
        *dir = {0};
    };
    const OdeRun run = integrate(setupFor(kOdeEvents, kBogackiShampineTableau, {0.0}, 0, 1), p);
    ASSERT_EQ(run.status, kOk);
    ASSERT_EQ(run.te.size(), 1u);
    EXPECT_NEAR(run.te[0], 0.5, 1e-6);
    EXPECT_LT(run.t.back(), 0.5);
    EXPECT_EQ(run.reason, 0);
}

TEST(OdeMachine, TimeEventsChangeTheDiscreteComponentOnly) {
    Problem p;
    p.derivative = [](double, const Cvec& y) { return Cvec{y[1]}; };
    // Returns the next multiple of 0.5 strictly after t; the 1e-9 makes t = 0.5 yield 1.0 rather
    // than 0.5 again.
    p.eventTime = [](double t, const Cvec&) { return Vec{0.5 * (std::floor(t / 0.5 + 1e-9) + 1)}; };
    p.onEvent = [](double, const Cvec& y, int) { return Cvec{y[1] + 1.0}; };
    const OdeRun run = integrate(setupFor(kOdeEvents, kDormandPrinceTableau, {0.0, 1.0}, 0, 2), p);
    ASSERT_EQ(run.status, kOk);
    ASSERT_GE(run.te.size(), 3u);
    EXPECT_DOUBLE_EQ(run.te[0], 0.5);
    EXPECT_DOUBLE_EQ(run.te[1], 1.0);
    // Time events are recorded with index -1, unlike the 1-based index of state events.
    EXPECT_EQ(run.ie[0], -1);
    // y1 integrates the piecewise constant y2 = 1, 2, 3, 4.
    EXPECT_NEAR(run.y.back()[0].real(), 0.5 * (1 + 2 + 3 + 4), 1e-9);
    // The discrete component changes only between two rows at the same
    // event time, a multiple of 0.5.
    int changes = 0;
    // Every jump of the discrete component must sit between two rows with the same time, and there
    // must be one jump per recorded event.
    for (size_t k = 1; k < run.t.size(); ++k) {
        if (run.y[k][1] == run.y[k - 1][1]) continue;
        ++changes;
        EXPECT_EQ(run.t[k], run.t[k - 1]);
        EXPECT_EQ(std::fmod(run.t[k], 0.5), 0.0) << run.t[k];
    }
    EXPECT_EQ(changes, static_cast<int>(run.te.size()));
}

TEST(OdeMachine, OutputFunctionGetsInitStepsAndDoneAndCanStop) {
    Problem p;
    p.derivative = decay;
    int steps = 0;
    // steps is incremented only for step calls, thanks to the short-circuit, so the second step
    // call returns true. The expected calls are init, a step of 4 rows, the stopping step and
    // done, with 1 + 2 × 4 = 9 rows in all.
    p.output = [&steps](int kind, const Vec&) { return kind == kOdeCallOutput && ++steps == 2; };
    OdeSetup s = setupFor(kOdeEvents, kDormandPrinceTableau, {1.0}, 0, 1);
    s.outputFlags = true;
    const OdeRun run = integrate(s, p);
    ASSERT_EQ(run.status, kOk);
    ASSERT_EQ(run.outputCalls.size(), 4u);
    EXPECT_EQ(run.outputCalls[0].first, kOdeCallOutputInit);
    EXPECT_EQ(run.outputCalls[1], std::make_pair(int{kOdeCallOutput}, 4));
    EXPECT_EQ(run.outputCalls[3].first, kOdeCallOutputDone);
    EXPECT_EQ(run.reason, 1);
    EXPECT_EQ(run.t.size(), 9u);
}

// Each case expects one error code: a NaN derivative gives kNoConvergence, a length-2 derivative
// for n = 1 gives kBadSize, a length that changes after the first call gives kIncompSize with its
// message, and an empty derivative on the stiff solver gives kNotSupported.
TEST(OdeMachine, FailuresOfTheDerivative) {
    struct Case {
        int32_t variant;
        std::function<Cvec(double, const Cvec&)> derivative;
        int32_t code;
        const char* message;
    } cases[] = {
        {kOdeNative, [](double, const Cvec&) { return Cvec{NAN}; }, kNoConvergence, nullptr},
        {kOdeEvents, [](double t, const Cvec&) { return Cvec{t > 0.1 ? NAN : 1.0}; }, kNoConvergence, nullptr},
        {kOdeNative, [](double, const Cvec&) { return Cvec{1.0, 2.0}; }, kBadSize, nullptr},
        {kOdeEvents, [](double t, const Cvec&) { return t > 0 ? Cvec{1.0, 2.0} : Cvec{1.0}; }, kIncompSize,
         "ODE state derivative has not always the same length"},
        {kOdeStiff, [](double, const Cvec&) { return Cvec{}; }, kNotSupported, nullptr},
    };
    for (const Case& c : cases) {
        Problem p;
        p.derivative = c.derivative;
        const OdeRun run = integrate(
            setupFor(c.variant, c.variant == kOdeStiff ? nullptr : kDormandPrinceTableau, {1.0}, 0, 1), p);
        EXPECT_EQ(run.status, c.code);
        // Only the cases that name a message check it; the rest check the code alone.
        if (c.message != nullptr) {
            EXPECT_STREQ(run.message, c.message);
        }
    }
}

// With t0 equal to tend, only the initial row (2, 3) is expected.
TEST(OdeMachine, EmptySpanRecordsTheInitialRowOnly) {
    Problem p;
    p.derivative = decay;
    const OdeRun run = integrate(setupFor(kOdeNative, kDormandPrinceTableau, {3.0}, 2, 2), p);
    ASSERT_EQ(run.status, kOk);
    ASSERT_EQ(run.t.size(), 1u);
    EXPECT_EQ(run.t[0], 2.0);
    EXPECT_EQ(run.y[0][0].real(), 3.0);
}

// Decay from 1 at t = -2 to t = -1 must still give exp(-1) and end exactly at -1.
TEST(OdeMachine, NegativeTimesEndAtTheSpanEnd) {
    Problem p;
    p.derivative = decay;
    const OdeRun run = integrate(setupFor(kOdeNative, kDormandPrinceTableau, {1.0}, -2, -1), p);
    ASSERT_EQ(run.status, kOk);
    EXPECT_EQ(run.reason, 0);
    EXPECT_EQ(run.t.back(), -1.0);
    EXPECT_NEAR(run.y.back()[0].real(), std::exp(-1.0), 1e-3);
}

// An initial step ten times the span must not produce rows past 1, for any of the three variants.
TEST(OdeMachine, AnInitialStepBeyondTheSpanIsClippedToIt) {
    Problem p;
    p.derivative = decay;
    for (int32_t variant : {kOdeNative, kOdeEvents, kOdeStiff}) {
        OdeSetup s = setupFor(variant, variant == kOdeStiff ? nullptr : kDormandPrinceTableau, {1.0}, 0, 1);
        s.initialStep = 10;
        const OdeRun run = integrate(s, p);
        ASSERT_EQ(run.status, kOk);
        for (double t : run.t) EXPECT_LE(t, 1.0) << variant;
        EXPECT_EQ(run.t.back(), 1.0) << variant;
    }
}

}  // namespace
}  // namespace kvx
