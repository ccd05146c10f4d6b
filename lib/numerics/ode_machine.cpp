// The resumable integration loop shared by ode45, ode23 and ode23s.
//
// Every entry of `advanceOde` reads the phase from the state slot and runs
// phases until one needs a user function; the phase that will take the
// result is stored before the call is described. Nothing is kept outside the
// store between entries, and pointers into the store are fetched again after
// anything that may resize it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/context/status.h"
#include "lib/numerics/ode_machine.h"
#include "lib/numerics/ode_steps.h"
#include "lib/numerics/ode_tableau.h"

namespace kvx {
namespace {

// The double machine epsilon, 2^-52.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Upper bound on Refine, the number of output rows produced per step.
constexpr double kRefineLimit = 32000;

// Phases are stored as doubles in the state slot; each phase whose name ends in Result takes the
// result of the call asked for just before it.
enum Phase : int32_t {
    kStart = 0,
    kInitResult,
    kAfterInit,
    kFirstDerivResult,
    kStepTop,
    kEventTimeResult,
    kTrial,
    kStageCall,
    kStageResult,
    kJacBaseResult,
    kJacColCall,
    kJacColResult,
    kJacFnResult,
    kTCall,
    kTPlusResult,
    kTBaseResult,
    kF1Result,
    kF2Result,
    kErrorDone,
    kPreEventsResult,
    kDecide,
    kAccept,
    kAcceptEventsResult,
    kBisectCall,
    kBisectResult,
    kEventAction,
    kOnEventResult,
    kAfterOnEvent,
    kRefResult,
    kEventDeriv,
    kEventDerivResult,
    kOutput,
    kOutputResult,
    kCommit,
    kStepEnd,
    kFinish,
    kAfterStats,
    kDoneResult,
};

// The loop over one store: accessors that fetch pointers fresh.
class Loop {
public:
    Loop(OdeStore& store, OdeResult* result, OdeCall* call, OdeError* error)
        : store_(store), result_(result), call_(call), error_(error) {}

    int32_t run();

private:
    OdeStore& store_;
    OdeResult* result_;
    OdeCall* call_;
    OdeError* error_;

    // Every accessor fetches the state and work pointers again, since a resize may have moved
    // them.
    double* s() { return store_.data(kOdeSlotState); }
    double& f(int32_t field) { return s()[field]; }
    int32_t i(int32_t field) { return static_cast<int32_t>(s()[field]); }
    int32_t variant() { return i(kOdeVariant); }
    int32_t n() { return i(kOdeN); }
    int32_t nd() { return i(kOdeNd); }
    // The work offsets depend only on the variant, the tableau size and n, so they can be
    // recomputed on each entry.
    OdeWorkLayout layout() { return OdeWorkLayout(variant(), i(kOdeTableauM), n()); }
    double* vec(int32_t offset) { return store_.data(kOdeSlotWork) + offset; }
    TableauView tableau() { return TableauView{variant() == kOdeStiff ? nullptr : tableauRecord()}; }
    // The tableau is chosen again from its stage count stored in the state: 5 selects
    // Dormand-Prince and any other count Bogacki-Shampine.
    const double* tableauRecord() { return i(kOdeTableauM) == 5 ? kDormandPrinceTableau : kBogackiShampineTableau; }
    int32_t width() { return 1 + 2 * n(); }
    // The time the step reaches: the end of the span itself when the step
    // was cut to it (t + (tend - t) may round below tend).
    double stepEnd() { return f(kOdeToEnd) != 0 ? f(kOdeTend) : f(kOdeT) + f(kOdeH); }

    // Asks for a call; the result goes to `next`.
    int32_t ask(int32_t kind, int32_t next, double t, const double* y) {
        // The phase that will take the result is stored before the call is described, so the next
        // entry resumes there.
        f(kOdePhase) = next;
        *call_ = OdeCall{};
        call_->kind = kind;
        // The events function returns three values (values, terminal flags, directions); every
        // other call returns one.
        call_->nargout = kind == kOdeCallEvents ? 3 : 1;
        call_->t = t;
        call_->n = n();
        call_->isComplex = f(kOdeComplex) != 0;
        // State vectors keep their n real parts first and their n imaginary parts right after
        // them.
        if (y != nullptr) {
            call_->yRe = y;
            call_->yIm = y + n();
        }
        // With Past, every call except stats also receives the committed rows recorded so far.
        if (f(kOdePast) != 0 && kind != kOdeCallStats) {
            call_->past = true;
            call_->pastRows = store_.data(kOdeSlotOut);
            call_->pastCount = i(kOdeOutRows);
        }
        return kOdeNeedCall;
    }
    // The error is carried out in `error_`, and the caller reports it.
    int32_t fail(int32_t code, const char* identifier = nullptr, const char* message = nullptr) {
        error_->code = code;
        error_->identifier = identifier;
        error_->message = message;
        return kOdeFailedStep;
    }

    int32_t takeDerivative(double* dest, bool first);
    // The earliest of `count` candidate times in (t, t + h] (the first of
    // equal ones) becomes the pending time event, and the step ends there.
    template <typename Time>
    void takeTimeEvent(int32_t count, Time timeOf) {
        const double t = f(kOdeT);
        double best = kInf;
        int32_t bestRow = -1;
        for (int32_t r = 0; r < count; ++r) {
            const double time = timeOf(r);
            if (time > t && time <= t + f(kOdeH) && time < best) {
                best = time;
                bestRow = r;
            }
        }
        if (bestRow < 0) return;
        f(kOdePending) = 1;
        f(kOdeTe) = best;
        // A time event is stored with a negative index, -(row + 1), which keeps it apart from
        // events-function indices k + 1 and keeps it from being treated as terminal.
        f(kOdeIe) = -(bestRow + 1);
        f(kOdeH) = best - t;
        f(kOdeToEnd) = 0;
        // The shortened step no longer ends at the span's end, and the old event reference no
        // longer matches it.
        f(kOdeHaveRef) = 0;
    }
    int32_t takeEvents(bool store);
    int32_t ensureOutRows(int32_t extra);
    void writeRow(int32_t row, double t, const double* y);
    void denseState(double sFraction, double* out);
    double errorNorm(const double* e, const double* ynew);
    int32_t solveW(double* b);
    bool crossed(const double* ref, const double* cur, const double* dir, int32_t k);
};

// Checks the derivative on top of the results and copies it into dest.
int32_t Loop::takeDerivative(double* dest, bool first) {
    const OdeValue& v = result_->values[0];
    const bool native = variant() == kOdeNative;
    // The plain loop reports derivative errors with a status only; the other variants add an
    // identifier and a message.
    if (result_->count < 1 || !v.numeric)
        return native ? fail(kWrongType) : fail(kWrongType, "KVX:wrongType", "ODE state derivative is not numeric");
    const int32_t rows = v.rows * v.cols == 0 ? 0 : v.rows;
    if (rows > 0 && v.cols != 1)
        return native ? fail(kBadSize)
                      : fail(kBadSize, "KVX:badSize", "ODE state derivative is not a column vector");
    // The first derivative fixes nd, which may be smaller than n outside the plain and stiff
    // loops. For example, with n = 3 and a 2-row result, the third component is never integrated.
    // Later results must keep that length.
    if (first) {
        if (native && rows != n()) return fail(kBadSize);
        if (rows > n()) return fail(kBadSize, "KVX:badSize", "ODE state derivative is not a column vector");
        if (variant() == kOdeStiff && rows < n()) return fail(kNotSupported);
        f(kOdeNd) = rows;
    } else if (rows != nd()) {
        return native ? fail(kBadSize)
                      : fail(kIncompSize, "KVX:incompSize", "ODE state derivative has not always the same length");
    }
    const int32_t count = n();
    for (int32_t k = 0; k < rows; ++k) {
        const double re = v.re[k];
        const double im = v.im != nullptr ? v.im[k] : 0.0;
        // A NaN in either part stops the integration with kNoConvergence.
        if (std::isnan(re) || std::isnan(im)) return fail(kNoConvergence);
        dest[k] = re;
        dest[count + k] = im;
    }
    // Once any derivative is complex, the state is treated as complex from then on.
    if (v.im != nullptr) f(kOdeComplex) = 1;
    return kOk;
}

// Checks an events result; with `store` its three columns become the current
// values, terminal flags and directions (the slot sized on the first call).
int32_t Loop::takeEvents(bool storeAll) {
    static const char* const kBadType = "ODE Events function result has bad type";
    static const char* const kBadSizes = "ODE Events function result sizes are incompatible";
    if (result_->count < 3) return fail(kIncompSize, "KVX:incompSize", kBadSizes);
    const OdeValue& value = result_->values[0];
    const OdeValue& terminal = result_->values[1];
    const OdeValue& direction = result_->values[2];
    if (!value.numeric || !direction.numeric || !terminal.logical)
        return fail(kWrongType, "KVX:wrongType", kBadType);
    // An empty result counts as zero rows and as a column.
    auto rowsOf = [](const OdeValue& v) { return v.rows * v.cols == 0 ? 0 : v.rows; };
    auto isColumn = [](const OdeValue& v) { return v.rows * v.cols == 0 || v.cols == 1; };
    const int32_t count = rowsOf(value);
    if (!isColumn(value) || !isColumn(terminal) || !isColumn(direction) || rowsOf(terminal) != count ||
        rowsOf(direction) != count)
        return fail(kIncompSize, "KVX:incompSize", kBadSizes);
    // The event count is -1 until the first result, which sizes the slot to five blocks of `count`
    // values: reference values, current values, terminal flags, directions and latest values.
    if (i(kOdeEventCount) < 0) {
        const int32_t status = store_.resize(kOdeSlotEventVals, int64_t{5} * count);
        if (status != kOk) return fail(status);
        f(kOdeEventCount) = count;
    } else if (i(kOdeEventCount) != count) {
        return fail(kIncompSize, "KVX:incompSize", kBadSizes);
    }
    double* vals = store_.data(kOdeSlotEventVals);
    // Pointers of the result are read after the resize.
    const OdeValue& v0 = result_->values[0];
    const OdeValue& v1 = result_->values[1];
    const OdeValue& v2 = result_->values[2];
    for (int32_t k = 0; k < count; ++k) {
        vals[4 * count + k] = v0.re[k];  // the latest values, kept for bisection
        if (storeAll) {
            vals[count + k] = v0.re[k];
            vals[2 * count + k] = v1.re[k];
            vals[3 * count + k] = v2.re[k];
        }
    }
    return kOk;
}

// Room for `extra` rows above the committed and the step's rows.
int32_t Loop::ensureOutRows(int32_t extra) {
    // The step's uncommitted rows lie above the committed rows, so both are counted.
    const int64_t need = (int64_t{i(kOdeOutRows)} + i(kOdeStepRows) + extra) * width();
    const int64_t have = store_.size(kOdeSlotOut);
    if (need <= have) return kOk;
    // The slot at least doubles and holds at least 16 rows. For example, with width 5, 80 cells
    // and 17 rows needed, it grows to 160 cells.
    int64_t cells = std::max<int64_t>(need, 2 * have);
    cells = std::max<int64_t>(cells, int64_t{16} * width());
    return store_.resize(kOdeSlotOut, cells);
}

void Loop::writeRow(int32_t row, double t, const double* y) {
    // A row is [t, real parts, imaginary parts], with width 1 + 2n.
    double* out = store_.data(kOdeSlotOut) + int64_t{row} * width();
    out[0] = t;
    std::memcpy(out + 1, y, sizeof(double) * 2 * static_cast<size_t>(n()));
}

// The state at t + s h from the step just taken (components past nd
// unchanged).
void Loop::denseState(double fraction, double* out) {
    const OdeWorkLayout w = layout();
    const int32_t count = n();
    const double h = f(kOdeH);
    const double* y = vec(w.y);
    // Components past nd keep their value at the step start.
    std::memcpy(out, y, sizeof(double) * 2 * static_cast<size_t>(count));
    if (variant() == kOdeStiff) {
        stiffDenseOutput(nd(), count, h, fraction, y, vec(w.k1), vec(w.k2), out);
        return;
    }
    explicitDenseOutput(tableau(), nd(), count, h, fraction, y, vec(w.k), out);
}

double Loop::errorNorm(const double* e, const double* ynew) {
    // Uses the threshold AbsTol / RelTol set by startOde.
    return odeErrorNorm(nd(), n(), e, ynew, f(kOdeThreshold), f(kOdeNormControl) != 0);
}

// b becomes W \ b (W from the work slot, kept).
int32_t Loop::solveW(double* b) {
    const OdeWorkLayout w = layout();
    // W and its pivots were prepared by stiffPrepare earlier in the same step.
    solveRosenbrockSystem(n(), f(kOdeComplex) != 0, vec(w.w), vec(w.scratch), vec(w.perm), b);
    return kOk;
}

bool Loop::crossed(const double* ref, const double* cur, const double* dir, int32_t k) {
    // A sign change or zero counts as a crossing when the direction is zero or has the sign of the
    // current value. For example, ref -1 and cur 2 cross for direction 1 or 0, but not for -1.
    return ref[k] * cur[k] <= 0 && dir[k] * cur[k] >= 0;
}

int32_t Loop::run() {
    for (;;) {
        // The layout is recomputed each pass because n and the variant are read from the store.
        const OdeWorkLayout w = layout();
        const int32_t count = n();
        switch (i(kOdePhase)) {
            case kStart: {
                // Before the first step the output function gets "init" only when it takes the
                // flag argument; the past times are passed empty.
                if (f(kOdeHasOutputFcn) != 0 && f(kOdeOutputFlags) != 0) {
                    const int32_t status = ask(kOdeCallOutputInit, kInitResult, 0, nullptr);
                    call_->past = f(kOdePast) != 0;
                    call_->pastCount = 0;
                    return status;
                }
                f(kOdePhase) = kAfterInit;
                break;
            }
            case kInitResult:
                if (result_->count < 1 || result_->values[0].truthStatus != kOk)
                    return fail(result_->count < 1 ? kWrongType : result_->values[0].truthStatus);
                // A true result from the output function stops the run with reason 1.
                if (result_->values[0].truth) f(kOdeStopReason) = 1;
                f(kOdePhase) = kAfterInit;
                break;
            case kAfterInit:
                // A stop reason below 0 means the run continues; the first derivative is evaluated
                // only then and only when there is a function.
                if (f(kOdeStopReason) < 0 && f(kOdeHasFun) != 0)
                    return ask(kOdeCallDerivative, kFirstDerivResult, f(kOdeT), vec(w.y));
                // Without a function nothing is integrated, and one output row is written per
                // step.
                if (f(kOdeHasFun) == 0) {
                    f(kOdeNd) = 0;
                    f(kOdeRefine) = 1;
                }
                f(kOdePhase) = kFirstDerivResult;
                // A null result tells the next phase that no derivative was asked for.
                result_ = nullptr;
                break;
            case kFirstDerivResult: {
                if (result_ != nullptr) {
                    const int32_t status = takeDerivative(vec(w.first), true);
                    if (status != kOk) return status;
                    f(kOdeEvaluations) += 1;
                }
                // An nd still at its initial -1 (no derivative was taken) becomes 0.
                if (f(kOdeNd) < 0) f(kOdeNd) = 0;
                const int32_t room = ensureOutRows(1);
                if (room != kOk) return fail(room);
                // The initial point is always the first committed row.
                writeRow(i(kOdeOutRows), f(kOdeT), vec(w.y));
                f(kOdeOutRows) += 1;
                // When t0 equals tend the run finishes after this row with reason 0.
                if (f(kOdeStopReason) < 0 && f(kOdeT) >= f(kOdeTend)) f(kOdeStopReason) = 0;
                f(kOdePhase) = f(kOdeStopReason) >= 0 ? kFinish : kStepTop;
                break;
            }
            case kStepTop: {
                // The per-step flags are cleared before any time event can shorten the step.
                f(kOdePending) = 0;
                f(kOdeStepOk) = 0;
                f(kOdeEventStep) = 0;
                f(kOdeStepRows) = 0;
                if (i(kOdeEventTimeKind) == 2)
                    return ask(kOdeCallEventTime, kEventTimeResult, f(kOdeT), vec(w.y));
                if (i(kOdeEventTimeKind) == 1) {
                    const double t = f(kOdeT);
                    const double* rows = store_.data(kOdeSlotTimes);
                    // Each table row holds a start time and a period; nextPeriodicTime gives that
                    // row's next time after t.
                    takeTimeEvent(i(kOdeEventTimeRows),
                                  [&](int32_t r) { return nextPeriodicTime(rows[2 * r], rows[2 * r + 1], t); });
                }
                f(kOdePhase) = kTrial;
                break;
            }
            case kEventTimeResult: {
                const OdeValue& v = result_->values[0];
                if (result_->count < 1 || !v.numeric)
                    return fail(kWrongType, "KVX:wrongType", "ODE EventTime result is not numeric");
                const int32_t rows = v.rows * v.cols == 0 ? 0 : v.rows;
                if (rows > 0 && v.cols != 1)
                    return fail(kBadSize, "KVX:badSize", "ODE EventTime result is not a column vector");
                takeTimeEvent(rows, [&v](int32_t r) { return v.re[r]; });
                f(kOdePhase) = kTrial;
                break;
            }
            case kTrial:
                // With nothing to integrate, the step keeps the state and has zero error, so it is
                // always accepted.
                if (nd() == 0) {
                    std::memcpy(vec(w.ynew), vec(w.y), sizeof(double) * 2 * static_cast<size_t>(count));
                    f(kOdeErr) = 0;
                    f(kOdePhase) = kErrorDone;
                    break;
                }
                if (variant() != kOdeStiff) {
                    // Explicit stages are asked for from stage 2 on.
                    f(kOdeStage) = 2;
                    f(kOdePhase) = kStageCall;
                    break;
                }
                // The stiff step first builds the Jacobian: numerically (kind 0), by calling the
                // Jacobian function (kind 1), or already copied in by setOdeJacobian (kind 2).
                if (i(kOdeJacobianKind) == 0)
                    return ask(kOdeCallDerivative, kJacBaseResult, f(kOdeT), vec(w.y));
                if (i(kOdeJacobianKind) == 1)
                    return ask(kOdeCallJacobian, kJacFnResult, f(kOdeT), vec(w.y));
                f(kOdePhase) = kTCall;
                break;
            case kStageCall: {
                const TableauView tab = tableau();
                const int32_t stage = i(kOdeStage);
                const double t = f(kOdeT), h = f(kOdeH);
                // Up to stage m + 1 each stage is evaluated at an intermediate state. The final
                // stage is evaluated at the new solution at the step's end, and its derivative is
                // kept in the last stage's block.
                if (stage <= tab.m() + 1) {
                    explicitStageArgument(tab, stage, nd(), count, h, vec(w.y), vec(w.k), vec(w.arg));
                    return ask(kOdeCallDerivative, kStageResult, t + tab.c(stage) * h, vec(w.arg));
                }
                explicitSolution(tab, nd(), count, h, vec(w.y), vec(w.k), vec(w.ynew));
                return ask(kOdeCallDerivative, kStageResult, stepEnd(), vec(w.ynew));
            }
            case kStageResult: {
                const TableauView tab = tableau();
                const int32_t stage = i(kOdeStage);
                // Stage s's derivative goes to block s - 1 of k, each block 2n wide.
                const int32_t status = takeDerivative(vec(w.k + (stage - 1) * 2 * count), false);
                if (status != kOk) return status;
                f(kOdeEvaluations) += 1;
                if (stage < tab.stages()) {
                    f(kOdeStage) = stage + 1;
                    f(kOdePhase) = kStageCall;
                    break;
                }
                explicitErrorEstimate(tab, nd(), count, f(kOdeH), vec(w.k), vec(w.err));
                f(kOdeErr) = errorNorm(vec(w.err), vec(w.ynew));
                f(kOdePhase) = kErrorDone;
                break;
            }
            case kJacBaseResult: {
                const int32_t status = takeDerivative(vec(w.fbase), false);
                if (status != kOk) return status;
                f(kOdeEvaluations) += 1;
                f(kOdeStage) = 0;
                f(kOdePhase) = kJacColCall;
                break;
            }
            case kJacColCall: {
                const int32_t column = i(kOdeStage);
                // After the last of the nd columns, the time derivative is next.
                if (column >= nd()) {
                    f(kOdePhase) = kTCall;
                    break;
                }
                double* arg = vec(w.arg);
                std::memcpy(arg, vec(w.y), sizeof(double) * 2 * static_cast<size_t>(count));
                // Column j differs from y only in its j-th real part, shifted by jacobianDelta.
                arg[column] += jacobianDelta(arg[column], arg[count + column]);
                return ask(kOdeCallDerivative, kJacColResult, f(kOdeT), arg);
            }
            case kJacColResult: {
                const int32_t column = i(kOdeStage);
                const int32_t status = takeDerivative(vec(w.arg), false);
                if (status != kOk) return status;
                f(kOdeEvaluations) += 1;
                const double* y = vec(w.y);
                const double delta = jacobianDelta(y[column], y[count + column]);
                // The same delta is recomputed from y, since arg has been overwritten by the
                // result.
                setJacobianColumn(count, column, delta, vec(w.arg), vec(w.fbase), vec(w.jac));
                f(kOdeStage) = column + 1;
                f(kOdePhase) = kJacColCall;
                break;
            }
            case kJacFnResult: {
                f(kOdeJacobianEvals) += 1;
                const OdeValue& v = result_->values[0];
                // The Jacobian function must return an n-by-n numeric matrix.
                if (result_->count < 1 || !v.numeric) return fail(kWrongType);
                if (v.rows != count || v.cols != count) return fail(kBadSize);
                double* jac = vec(w.jac);
                const size_t cells = static_cast<size_t>(count) * count;
                std::memcpy(jac, v.re, sizeof(double) * cells);
                if (v.im != nullptr) {
                    std::memcpy(jac + cells, v.im, sizeof(double) * cells);
                    f(kOdeComplex) = 1;
                } else {
                    // A real Jacobian gets a zero imaginary block, so results from earlier steps
                    // do not remain.
                    std::fill(jac + cells, jac + 2 * cells, 0.0);
                }
                f(kOdePhase) = kTCall;
                break;
            }
            case kTCall: {
                const double t = f(kOdeT);
                // The time derivative is a difference between f at t + timeDelta(t) and at t, both
                // at the state y.
                return ask(kOdeCallDerivative, kTPlusResult, t + timeDelta(t), vec(w.y));
            }
            case kTPlusResult: {
                const int32_t status = takeDerivative(vec(w.tvec), false);
                if (status != kOk) return status;
                f(kOdeEvaluations) += 1;
                return ask(kOdeCallDerivative, kTBaseResult, f(kOdeT), vec(w.y));
            }
            case kTBaseResult: {
                const int32_t status = takeDerivative(vec(w.arg), false);
                if (status != kOk) return status;
                f(kOdeEvaluations) += 1;
                const double h = f(kOdeH), t = f(kOdeT);
                stiffPrepare(count, h, timeDelta(t), vec(w.arg), vec(w.jac), vec(w.tvec), vec(w.w));
                // k1 = W \ (F0 + h d T)
                stiffFirstRightSide(count, h, vec(w.first), vec(w.tvec), vec(w.k1));
                solveW(vec(w.k1));
                stiffHalfState(count, h, vec(w.y), vec(w.k1), vec(w.arg));
                return ask(kOdeCallDerivative, kF1Result, t + h / 2, vec(w.arg));
            }
            case kF1Result: {
                const int32_t status = takeDerivative(vec(w.f1), false);
                if (status != kOk) return status;
                f(kOdeEvaluations) += 1;
                // k2 = W \ (F1 - k1) + k1; y_new = y + h k2
                stiffSecondStage(count, vec(w.f1), vec(w.k1), vec(w.k2));
                solveW(vec(w.k2));
                stiffAddFirst(count, vec(w.k1), vec(w.k2));
                stiffNewState(count, f(kOdeH), vec(w.y), vec(w.k2), vec(w.ynew));
                // The derivative at the new state is taken at the step's exact end time.
                return ask(kOdeCallDerivative, kF2Result, stepEnd(), vec(w.ynew));
            }
            case kF2Result: {
                const int32_t status = takeDerivative(vec(w.last), false);
                if (status != kOk) return status;
                f(kOdeEvaluations) += 1;
                const double h = f(kOdeH);
                stiffThirdRightSide(count, h, vec(w.last), vec(w.f1), vec(w.first), vec(w.k1), vec(w.k2),
                                    vec(w.tvec), vec(w.k3));
                solveW(vec(w.k3));
                stiffErrorEstimate(count, h, vec(w.k1), vec(w.k2), vec(w.k3), vec(w.err));
                f(kOdeErr) = errorNorm(vec(w.err), vec(w.ynew));
                f(kOdePhase) = kErrorDone;
                break;
            }
            case kErrorDone:
                // A NaN error estimate stops the run with kNoConvergence.
                if (std::isnan(f(kOdeErr))) return fail(kNoConvergence);
                // Before accepting, an events check is made at the new state when a reference
                // exists and the step is more than twice MinStep. A crossing sets the error to
                // RelTol, so kDecide rejects the step and it shrinks.
                if (f(kOdeHasEvents) != 0 && f(kOdeErr) < f(kOdeRelTol) && f(kOdeHaveRef) != 0 &&
                    f(kOdeH) > 2 * f(kOdeMinStep))
                    return ask(kOdeCallEvents, kPreEventsResult, stepEnd(), vec(w.ynew));
                f(kOdePhase) = kDecide;
                break;
            case kPreEventsResult: {
                const int32_t status = takeEvents(false);
                if (status != kOk) return status;
                const int32_t events = i(kOdeEventCount);
                const double* vals = store_.data(kOdeSlotEventVals);
                for (int32_t k = 0; k < events; ++k)
                    if (crossed(vals, vals + 4 * events, vals + 3 * events, k)) f(kOdeErr) = f(kOdeRelTol);
                f(kOdePhase) = kDecide;
                break;
            }
            case kDecide:
                // A step is accepted only when its error is strictly below RelTol.
                if (f(kOdeErr) < f(kOdeRelTol)) {
                    f(kOdeStepOk) = 1;
                    f(kOdePhase) = kAccept;
                } else {
                    f(kOdeFailed) += 1;
                    f(kOdePhase) = kStepEnd;
                }
                break;
            case kAccept:
                // With Events, accepted states are checked for crossings; without Events the step
                // goes on to output (a pending time event still applies).
                if (f(kOdeHasEvents) != 0)
                    return ask(kOdeCallEvents, kAcceptEventsResult, stepEnd(), vec(w.ynew));
                f(kOdePhase) = kEventAction;
                break;
            case kAcceptEventsResult: {
                const int32_t status = takeEvents(true);
                if (status != kOk) return status;
                const int32_t events = i(kOdeEventCount);
                double* vals = store_.data(kOdeSlotEventVals);
                const double tNew = stepEnd();
                int32_t chosen = -1;
                // With no reference yet (the first accepted step, or one just after an event) no
                // crossing can be found.
                if (f(kOdeHaveRef) != 0) {
                    double best = kInf;
                    const double tRef = f(kOdeRefTime);
                    for (int32_t k = 0; k < events; ++k) {
                        if (!crossed(vals, vals + events, vals + 3 * events, k)) continue;
                        const double denominator = vals[k] - vals[events + k];
                        const double estimate =
                            denominator != 0 ? tRef + (tNew - tRef) * vals[k] / denominator : tRef;
                        if (chosen < 0 || estimate < best) {
                            best = estimate;
                            chosen = k;
                        }
                    }
                }
                if (chosen < 0) {
                    // Without a crossing, the new values and time become the reference for the
                    // next step.
                    std::memcpy(vals, vals + events, sizeof(double) * static_cast<size_t>(events));
                    f(kOdeRefTime) = tNew;
                    f(kOdeHaveRef) = 1;
                    f(kOdePhase) = kEventAction;
                    break;
                }
                f(kOdeEventIndex) = chosen;
                // The bisection brackets the chosen event between the reference time and the new
                // time.
                f(kOdeLow) = f(kOdeRefTime);
                f(kOdeHigh) = tNew;
                f(kOdePhase) = kBisectCall;
                break;
            }
            case kBisectCall: {
                const double low = f(kOdeLow), high = f(kOdeHigh);
                // Halving continues while the bracket is wider than MinStep, and each midpoint
                // state comes from dense output of this step.
                if (high - low > f(kOdeMinStep)) {
                    const double mid = (low + high) / 2;
                    denseState((mid - f(kOdeT)) / f(kOdeH), vec(w.arg));
                    return ask(kOdeCallEvents, kBisectResult, mid, vec(w.arg));
                }
                const double te = (low + high) / 2;
                // A pending time event at or before te keeps precedence; otherwise the
                // events-function event replaces it with index k + 1 and its terminal flag.
                if (!(f(kOdePending) != 0 && f(kOdeTe) <= te)) {
                    const int32_t k = i(kOdeEventIndex);
                    const int32_t events = i(kOdeEventCount);
                    f(kOdePending) = 1;
                    f(kOdeTe) = te;
                    f(kOdeIe) = k + 1;
                    f(kOdeTerminal) = store_.data(kOdeSlotEventVals)[2 * events + k] != 0 ? 1 : 0;
                }
                f(kOdePhase) = kEventAction;
                break;
            }
            case kBisectResult: {
                const int32_t status = takeEvents(false);
                if (status != kOk) return status;
                const int32_t k = i(kOdeEventIndex);
                const int32_t events = i(kOdeEventCount);
                const double* vals = store_.data(kOdeSlotEventVals);
                const double atMid = vals[4 * events + k], atHigh = vals[events + k];
                // Opposite signs at the midpoint and at the high end put the crossing above the
                // midpoint. A zero or a same sign moves the high end down.
                const bool opposite = (atMid > 0 && atHigh < 0) || (atMid < 0 && atHigh > 0);
                const double mid = (f(kOdeLow) + f(kOdeHigh)) / 2;
                if (opposite) f(kOdeLow) = mid;
                else f(kOdeHigh) = mid;
                f(kOdePhase) = kBisectCall;
                break;
            }
            case kEventAction: {
                const int32_t refine = i(kOdeRefine);
                // Room is reserved for the refine rows plus one row that OnEvent may add.
                const int32_t room = ensureOutRows(refine + 1);
                if (room != kOk) return fail(room);
                const OdeWorkLayout lw = layout();
                const double t = f(kOdeT), h = f(kOdeH);
                const int32_t base = i(kOdeOutRows);
                if (f(kOdePending) == 0) {
                    // Without an event, rows go at fractions k / refine of the step. The last row
                    // is written from ynew at the exact end, so refine 1 gives only the endpoint.
                    for (int32_t k = 1; k < refine; ++k) {
                        const double fraction = static_cast<double>(k) / refine;
                        denseState(fraction, vec(lw.arg));
                        writeRow(base + k - 1, t + fraction * h, vec(lw.arg));
                    }
                    writeRow(base + refine - 1, stepEnd(), vec(lw.ynew));
                    f(kOdeStepRows) = refine;
                    f(kOdePhase) = kOutput;
                    break;
                }
                const double te = f(kOdeTe);
                for (int32_t k = 1; k <= refine; ++k) {
                    // With an event, rows are spread over (t, te]. For example, refine 4, t 0 and
                    // te 1 give 0.25, 0.5, 0.75 and 1.
                    const double tk = t + (static_cast<double>(k) / refine) * (te - t);
                    denseState((tk - t) / h, vec(lw.arg));
                    writeRow(base + k - 1, tk, vec(lw.arg));
                }
                f(kOdeStepRows) = refine;
                // The state at the event becomes the new state, and the step commits at te.
                denseState((te - t) / h, vec(lw.ynew));
                f(kOdeEventStep) = 1;
                if (f(kOdeRecordEvents) != 0) {
                    // An event record is [te, ie, real parts, imaginary parts], width 2 + 2n; a
                    // time event's ie is negative.
                    const int64_t rowWidth = 2 + 2 * int64_t{count};
                    const int64_t need = (int64_t{i(kOdeEventRows)} + 1) * rowWidth;
                    if (store_.size(kOdeSlotEvents) < need) {
                        const int32_t status =
                            store_.resize(kOdeSlotEvents, std::max<int64_t>(need, 2 * store_.size(kOdeSlotEvents)));
                        if (status != kOk) return fail(status);
                    }
                    double* record = store_.data(kOdeSlotEvents) + int64_t{i(kOdeEventRows)} * rowWidth;
                    record[0] = te;
                    record[1] = f(kOdeIe);
                    std::memcpy(record + 2, vec(lw.ynew), sizeof(double) * 2 * static_cast<size_t>(count));
                    f(kOdeEventRows) += 1;
                }
                if (f(kOdeHasOnEvent) != 0) {
                    const int32_t status = ask(kOdeCallOnEvent, kOnEventResult, te, vec(lw.ynew));
                    // The OnEvent function also receives the event index.
                    call_->ie = i(kOdeIe);
                    return status;
                }
                f(kOdePhase) = kAfterOnEvent;
                break;
            }
            case kOnEventResult: {
                const OdeValue& v = result_->values[0];
                static const char* const kBadOnEvent = "Bad size for result of onEvent function";
                if (result_->count < 1 || !v.numeric) return fail(kBadSize, "KVX:badSize", kBadOnEvent);
                const int32_t numel = v.rows * v.cols;
                int32_t from = -1;
                // The result replaces the whole state (n elements) or only the components past nd
                // (n - nd elements), and an empty result leaves the state unchanged. For example,
                // with n 3 and nd 2, one element replaces y(3).
                if (numel == count) from = 0;
                else if (numel == count - nd()) from = nd();
                else if (numel != 0) return fail(kBadSize, "KVX:badSize", kBadOnEvent);
                if (from >= 0 && numel > 0) {
                    double* ynew = vec(w.ynew);
                    for (int32_t k = 0; k < numel; ++k) {
                        ynew[from + k] = v.re[k];
                        ynew[count + from + k] = v.im != nullptr ? v.im[k] : 0.0;
                    }
                    if (v.im != nullptr) f(kOdeComplex) = 1;
                    const int32_t room = ensureOutRows(1);
                    if (room != kOk) return fail(room);
                    // The changed state gets one more row at te, after this step's rows.
                    writeRow(i(kOdeOutRows) + i(kOdeStepRows), f(kOdeTe), vec(layout().ynew));
                    f(kOdeStepRows) += 1;
                }
                f(kOdePhase) = kAfterOnEvent;
                break;
            }
            case kAfterOnEvent:
                // A terminal events-function event stops the run with reason 0. The phase skips
                // kCommit, so this step's output rows are not added.
                if (f(kOdeIe) > 0 && f(kOdeTerminal) != 0) {
                    f(kOdeStepRows) = 0;
                    f(kOdeStopReason) = 0;
                    f(kOdePhase) = kFinish;
                    break;
                }
                // After OnEvent may have changed the state, the events function is evaluated again
                // at te.
                if (f(kOdeHasEvents) != 0 && f(kOdeHasOnEvent) != 0)
                    return ask(kOdeCallEvents, kRefResult, f(kOdeTe), vec(w.ynew));
                f(kOdePhase) = kEventDeriv;
                break;
            case kRefResult: {
                const int32_t status = takeEvents(false);
                if (status != kOk) return status;
                f(kOdePhase) = kEventDeriv;
                break;
            }
            case kEventDeriv:
                // The derivative just past te at the new state becomes the first derivative of the
                // next step.
                if (nd() > 0)
                    return ask(kOdeCallDerivative, kEventDerivResult, f(kOdeTe) * (1 + kEps), vec(w.ynew));
                f(kOdePhase) = kOutput;
                break;
            case kEventDerivResult: {
                const int32_t status = takeDerivative(vec(w.last), false);
                if (status != kOk) return status;
                f(kOdeEvaluations) += 1;
                f(kOdePhase) = kOutput;
                break;
            }
            case kOutput:
                // The output function sees only this step's uncommitted rows, lying just past the
                // committed ones.
                if (f(kOdeHasOutputFcn) != 0 && i(kOdeStepRows) > 0) {
                    const int32_t status = ask(kOdeCallOutput, kOutputResult, 0, nullptr);
                    call_->rows = store_.data(kOdeSlotOut) + int64_t{i(kOdeOutRows)} * width();
                    call_->rowCount = i(kOdeStepRows);
                    call_->timeColumns = variant() == kOdeNative;
                    return status;
                }
                f(kOdePhase) = kCommit;
                break;
            case kOutputResult:
                if (result_->count < 1 || result_->values[0].truthStatus != kOk)
                    return fail(result_->count < 1 ? kWrongType : result_->values[0].truthStatus);
                if (result_->values[0].truth) f(kOdeStopReason) = 1;
                f(kOdePhase) = kCommit;
                break;
            case kCommit: {
                // Without recorded output the rows are not committed and the next step overwrites
                // them, so only the initial row is kept.
                if (f(kOdeRecordOut) != 0) f(kOdeOutRows) += f(kOdeStepRows);
                f(kOdeStepRows) = 0;
                // The step ends at the event time when there was one, otherwise at the step's end.
                f(kOdeT) = f(kOdeEventStep) != 0 ? f(kOdeTe) : stepEnd();
                std::memcpy(vec(w.y), vec(w.ynew), sizeof(double) * 2 * static_cast<size_t>(count));
                // The derivative at the new point becomes the next step's first derivative.
                std::memcpy(vec(w.first), vec(w.last), sizeof(double) * 2 * static_cast<size_t>(count));
                f(kOdeSucceeded) += 1;
                f(kOdePhase) = kStepEnd;
                break;
            }
            case kStepEnd: {
                const double t = f(kOdeT);
                double h = f(kOdeH);
                // After an accepted event step, the next step restarts from the initial step size
                // without a reference.
                if (f(kOdeStepOk) != 0 && f(kOdeEventStep) != 0) {
                    h = f(kOdeInitialStep);
                    f(kOdeHaveRef) = 0;
                } else {
                    h *= stepFactor(variant(), f(kOdeRelTol), f(kOdeErr), f(kOdeExponent));
                }
                const double floor = 16 * kEps * (t + 1);  // (t + 1) 2^-48
                // The plain loop applies the floor only when MaxStep did not cap h, so a MaxStep
                // below the floor wins there; the other variants clamp h between the floor and
                // MaxStep.
                if (variant() == kOdeNative) {
                    if (h > f(kOdeMaxStep)) h = f(kOdeMaxStep);
                    else h = std::max(h, floor);
                } else {
                    h = std::max(std::min(h, f(kOdeMaxStep)), floor);
                }
                f(kOdeH) = h;
                // A stop reason already set (output function, terminal event) ends the run after
                // the step-size update.
                if (f(kOdeStopReason) >= 0) {
                    f(kOdePhase) = kFinish;
                    break;
                }
                const double tend = f(kOdeTend);
                // The end counts as reached within 10 eps |tend|; for tend 1 that is about 2.2e-15
                // before it.
                const double endBound = tend - 10 * kEps * std::fabs(tend);
                const bool atEnd = t >= endBound;
                if (h < f(kOdeMinStep) || atEnd) {
                    // A step size below MinStep stops the run with reason 2 unless the end is
                    // already reached.
                    f(kOdeStopReason) = atEnd ? 0 : 2;
                    f(kOdePhase) = kFinish;
                    break;
                }
                // A step that reaches the end test's bound is cut to end
                // exactly at the end of the span.
                f(kOdeToEnd) = t + h >= endBound ? 1 : 0;
                if (f(kOdeToEnd) != 0) f(kOdeH) = tend - t;
                f(kOdePhase) = kStepTop;
                break;
            }
            case kFinish:
                // The stats lines are written by the built-in, which then enters again at
                // kAfterStats.
                if (f(kOdeStats) != 0) return ask(kOdeCallStats, kAfterStats, 0, nullptr);
                f(kOdePhase) = kAfterStats;
                break;
            case kAfterStats:
                // After the last step the output function gets "done" when it takes the flag
                // argument.
                if (f(kOdeHasOutputFcn) != 0 && f(kOdeOutputFlags) != 0) {
                    const int32_t status = ask(kOdeCallOutputDone, kDoneResult, 0, nullptr);
                    call_->past = f(kOdePast) != 0;
                    call_->pastCount = 0;
                    return status;
                }
                f(kOdePhase) = kDoneResult;
                break;
            case kDoneResult:
                // The result of the "done" call is not examined.
                return kOdeFinished;
            default:
                // Any other phase value is rejected with kBadArg.
                return fail(kBadArg);
        }
    }
}

}  // namespace

int64_t odeWorkCells(int32_t variant, const double* tableau, int32_t n) {
    // The first entry of a tableau record is its stage count m; the stiff loop has no tableau and
    // uses 0.
    const int32_t m = tableau != nullptr ? static_cast<int32_t>(tableau[0]) : 0;
    return OdeWorkLayout(variant, m, n).cells;
}

int32_t startOde(OdeStore& store, const OdeSetup& setup) {
    const int32_t n = setup.n;
    const bool stiff = setup.variant == kOdeStiff;
    const TableauView tab{stiff ? nullptr : setup.tableau};
    const OdeWorkLayout w(setup.variant, stiff ? 0 : tab.m(), n);
    // The state slot is sized first; all fields start at 0 before the entries below are set.
    int32_t status = store.resize(kOdeSlotState, kOdeFieldCount);
    if (status == kOk) status = store.resize(kOdeSlotWork, w.cells);
    if (status == kOk && setup.eventTimeKind == 1)
        status = store.resize(kOdeSlotTimes, int64_t{2} * setup.eventTimeRows);
    if (status != kOk) return status;
    double* s = store.data(kOdeSlotState);
    std::fill(s, s + kOdeFieldCount, 0.0);
    std::fill(store.data(kOdeSlotWork), store.data(kOdeSlotWork) + w.cells, 0.0);

    const double span = setup.tend - setup.t0;
    const bool given[4] = {!std::isnan(setup.initialStep), !std::isnan(setup.minStep), !std::isnan(setup.maxStep),
                           !std::isnan(setup.refine)};
    // Defaults are fractions of the span. For a span of 10 the explicit solvers get an initial
    // step of 1e-4, a MinStep of 1e-5 and a MaxStep of 1.
    double initial = given[0] ? setup.initialStep : span / (stiff ? 1e3 : 1e5);
    double minStep = given[1] ? setup.minStep : span / (stiff ? 1e9 : 1e6);
    double maxStep = given[2] ? setup.maxStep : span / 10;
    double refine = given[3] ? setup.refine : (stiff ? 1 : tab.defaultRefine());
    // Tolerances and MinStep are raised to at least machine epsilon.
    const double relTol = std::max(setup.relTol, kEps);
    const double absTol = std::max(setup.absTol, kEps);
    minStep = std::max(minStep, kEps);
    double h = 0;
    // With no function and no events, ode23s or the event loop steps straight to the end, since
    // the step is then cut to the span.
    if (setup.variant != kOdeNative && !setup.hasFun && !setup.hasEvents) {
        maxStep = 1e9;
        h = maxStep;
    } else {
        // MaxStep is raised to at least MinStep, and the first step to at least MinStep.
        maxStep = std::max(maxStep, minStep);
        h = std::max(initial, minStep);
    }
    // Refine is truncated in the plain loop and rounded elsewhere. Values below 1, including NaN,
    // become 1, and the result is capped at 32000.
    if (setup.variant == kOdeNative) refine = std::trunc(refine);
    else refine = std::round(refine);
    if (!(refine >= 1)) refine = 1;
    refine = std::min(refine, kRefineLimit);
    // The first step does not run past the end of the span.
    const bool toEnd = setup.t0 + h >= setup.tend - 10 * kEps * std::fabs(setup.tend);
    // For example, t0 0, tend 1 and h 5 give a first step of exactly 1 that ends the run.
    if (toEnd) h = setup.tend - setup.t0;

    s[kOdePhase] = kStart;
    s[kOdeT] = setup.t0;
    s[kOdeH] = h;
    s[kOdeToEnd] = toEnd ? 1 : 0;
    s[kOdeComplex] = setup.y0Im != nullptr ? 1 : 0;
    // nd stays -1 until the first derivative fixes it.
    s[kOdeNd] = -1;
    s[kOdeRelTol] = relTol;
    s[kOdeThreshold] = absTol / relTol;
    s[kOdeNormControl] = setup.normControl ? 1 : 0;
    s[kOdeMaxStep] = maxStep;
    s[kOdeMinStep] = minStep;
    s[kOdeRefine] = refine;
    s[kOdeStats] = setup.stats ? 1 : 0;
    s[kOdeVariant] = setup.variant;
    s[kOdeN] = n;
    s[kOdeTend] = setup.tend;
    // Kept so that the loop can restart from this step after an event step.
    s[kOdeInitialStep] = std::max(initial, minStep);
    // -1 marks a running integration; 0, 1 and 2 are the reasons printed by the stats.
    s[kOdeStopReason] = -1;
    // -1 until the first events result sizes the event values.
    s[kOdeEventCount] = -1;
    s[kOdeHasFun] = setup.hasFun ? 1 : 0;
    s[kOdeHasEvents] = setup.hasEvents ? 1 : 0;
    s[kOdeEventTimeKind] = setup.eventTimeKind;
    s[kOdeEventTimeRows] = setup.eventTimeRows;
    s[kOdeHasOnEvent] = setup.hasOnEvent ? 1 : 0;
    s[kOdeHasOutputFcn] = setup.hasOutputFcn ? 1 : 0;
    s[kOdeOutputFlags] = setup.outputFlags ? 1 : 0;
    s[kOdePast] = setup.past ? 1 : 0;
    // Rows are committed whenever there are outputs or Past is set, since the past rows are read
    // from the committed output.
    s[kOdeRecordOut] = setup.recordOut || setup.past ? 1 : 0;
    s[kOdeRecordEvents] = setup.recordEvents ? 1 : 0;
    s[kOdeJacobianKind] = setup.jacobianKind;
    s[kOdeExponent] = stiff ? 1.0 / 3 : tab.exponent();
    s[kOdeTableauM] = stiff ? 0 : tab.m();
    s[kOdeTableauQ] = stiff ? 0 : tab.q();

    double* work = store.data(kOdeSlotWork);
    for (int32_t k = 0; k < n; ++k) {
        // y0 fills the state's real block, and its imaginary block when y0 is complex.
        work[w.y + k] = setup.y0Re[k];
        work[w.y + n + k] = setup.y0Im != nullptr ? setup.y0Im[k] : 0.0;
    }
    return kOk;
}

void setOdeEventTimes(OdeStore& store, const double* re, int32_t rows, int32_t cols) {
    // Requires startOde to have sized the times slot to two values per row.
    double* times = store.data(kOdeSlotTimes);
    double* s = store.data(kOdeSlotState);
    for (int32_t r = 0; r < rows; ++r) {
        times[2 * r] = re[int64_t{r} * cols];
        // A one-column table has period 0.
        times[2 * r + 1] = cols > 1 ? re[int64_t{r} * cols + 1] : 0.0;
        // MaxStep is lowered to the smallest start time of the table.
        s[kOdeMaxStep] = std::min(s[kOdeMaxStep], times[2 * r]);
    }
}

void setOdeJacobian(OdeStore& store, const double* re, const double* im) {
    double* s = store.data(kOdeSlotState);
    const int32_t n = static_cast<int32_t>(s[kOdeN]);
    const OdeWorkLayout w(kOdeStiff, 0, n);
    // Must run after startOde, which fixed n and cleared the work slot; a real matrix keeps that
    // zero imaginary block.
    double* jac = store.data(kOdeSlotWork) + w.jac;
    const size_t cells = static_cast<size_t>(n) * n;
    std::memcpy(jac, re, sizeof(double) * cells);
    if (im != nullptr) {
        std::memcpy(jac + cells, im, sizeof(double) * cells);
        s[kOdeComplex] = 1;
    }
}

int32_t advanceOde(OdeStore& store, OdeResult* result, OdeCall* call, OdeError* error) {
    // A fresh Loop is built on each entry; everything it needs is read from the store.
    Loop loop(store, result, call, error);
    return loop.run();
}

}  // namespace kvx
