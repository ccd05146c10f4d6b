// The ODE solver built-ins ode45, ode23 and ode23s: re-entrant table
// functions that run the integration loop of ode_machine.h and evaluate the
// user's functions through scheduleFunctionArgCall.
//
// Working values above the inputs (fun, tspan, y0, options, p1, ...), in
// order: the six store slots (state, work, recorded rows, event records,
// event values, event times), then copies of the PreArg list and of the
// Events, EventTime, OnEvent, OutputFcn and Jacobian options. A call's
// results lie on top of them when the built-in is entered again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/ode_machine.h"
#include "lib/numerics/ode_tableau.h"
#include "lib/numerics/reentry.h"

namespace kvx {
namespace {

// Working values beyond the store slots.
enum OdeOptionValue : int32_t {
    // Each option copy is numbered after the store slots, so kWorkingValues is the slot count plus
    // these six values.
    kValuePreArg = kOdeSlotCount,
    kValueEvents,
    kValueEventTime,
    kValueOnEvent,
    kValueOutputFcn,
    kValueJacobian,
    kWorkingValues,
};

constexpr int32_t kFixedInputs = 4;  // fun, tspan, y0, options

// The store slots as working values; pointers cached until a resize.
class StackStore : public OdeStore {
public:
    // `above` is the number of call results lying on top of the working values; slot depths are
    // measured past them.
    StackStore(EngineContext* ctx, const ReentryFrame& frame, int32_t above) : ctx_(ctx), frame_(frame), above_(above) {}

    // The pointer and size are read from the stack only on first use after a resize or move, then
    // served from the cache.
    double* data(int32_t slot) override {
        if (!cached_[slot]) load(slot);
        return data_[slot];
    }
    int64_t size(int32_t slot) override {
        if (!cached_[slot]) load(slot);
        return size_[slot];
    }
    // Resizing one working row can move the others, so every cached slot pointer is dropped. The
    // result descriptions are read again because their data may have moved too.
    int32_t resize(int32_t slot, int64_t cells) override {
        const int32_t status = resizeWorkingRow(ctx_, frame_.workingDepth(slot, above_), cells);
        for (bool& c : cached_) c = false;
        if (status == kOk && result_ != nullptr) classifyResults();
        return status;
    }

    // Drops the results on top; the slots keep their data and places.
    int32_t dropResults() {
        // Removes the call results on top; from here on, slot depths are computed with nothing
        // above them.
        const int32_t status = dropValues(ctx_, 0, above_);
        above_ = 0;
        result_ = nullptr;
        for (bool& c : cached_) c = false;
        return status;
    }

    // The results on top, described for the loop (values converted to
    // double in place where they are numeric or logical).
    int32_t takeResults(OdeResult* result) {
        result_ = result;
        // Only the first three results are described, which is as many as the events call asks
        // for.
        result->count = std::min(above_, 3);
        for (int32_t k = 0; k < result->count; ++k) {
            OdeValue& v = result->values[k];
            v = OdeValue{};
            // A character value never counts as a truth value or a number; it is left with
            // kWrongType and no numeric or logical flag.
            if (isCharValue(ctx_, k)) {
                v.truthStatus = kWrongType;
                continue;
            }
            uint8_t b = 0;
            // The truth value is read before any conversion, so a result keeps its original
            // logical or numeric meaning for the output and init checks.
            v.truthStatus = getBooleanScalar(ctx_, k, &b);
            v.truth = b != 0;
            v.logical = isLogicalValue(ctx_, k) != 0;
            double* re = nullptr;
            int32_t rows = 0, cols = 0;
            // A value that is not already a double matrix is converted in place; if conversion
            // fails it stays neither numeric nor logical. Conversion can move stack values, so
            // every slot pointer cache is cleared.
            if (getMatrix(ctx_, k, &rows, &cols, &re, nullptr) != kOk) {
                uint8_t changed = 0;
                if (double_(ctx_, k, 0, &changed) != kOk) continue;
                for (bool& c : cached_) c = false;
            }
            // Anything that reached this point and is not logical counts as numeric.
            v.numeric = !v.logical;
        }
        // Shapes and data pointers are read only after all conversions, since converting a later
        // value may move an earlier one.
        classifyResults();
        return kOk;
    }

private:
    EngineContext* ctx_;
    ReentryFrame frame_;
    int32_t above_;
    OdeResult* result_ = nullptr;
    // Per-slot cache flags; all false means every slot is read from the stack on its next access.
    bool cached_[kOdeSlotCount] = {};
    double* data_[kOdeSlotCount] = {};
    int64_t size_[kOdeSlotCount] = {};

    // The element count is computed in 64 bits, so a large rows-by-cols product does not overflow.
    void load(int32_t slot) {
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        getMatrix(ctx_, frame_.workingDepth(slot, above_), &rows, &cols, &re, nullptr);
        data_[slot] = re;
        size_[slot] = int64_t{rows} * cols;
        cached_[slot] = true;
    }
    // Shapes and pointers of the results (again after values moved).
    void classifyResults() {
        // Values that are neither numeric nor logical are skipped. A value whose matrix can no
        // longer be read loses both flags, so the loop rejects it.
        for (int32_t k = 0; k < result_->count; ++k) {
            OdeValue& v = result_->values[k];
            if (!v.numeric && !v.logical) continue;
            double* re = nullptr;
            double* im = nullptr;
            int32_t rows = 0, cols = 0;
            if (getMatrix(ctx_, k, &rows, &cols, &re, &im) != kOk) {
                v.numeric = v.logical = false;
                continue;
            }
            v.rows = rows;
            v.cols = cols;
            v.re = re;
            v.im = im;
        }
    }
};

// True only when the dimensions can be read and the value has no elements; a value whose
// dimensions cannot be read counts as nonempty.
bool isEmptyValue(EngineContext* ctx, int32_t depth) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    return getDimensions(ctx, depth, &ndims, dims, &numel) == kOk && numel == 0;
}

// True when the value can be read as a double matrix; the EventTime and Jacobian options use this
// to tell a numeric table from a function.
bool isPlainNumeric(EngineContext* ctx, int32_t depth) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    return getMatrix(ctx, depth, &rows, &cols, &re, nullptr) == kOk;
}

// One statistics line: the plain loop writes the count in the display
// format, the event and stiff loops as a whole number.
int32_t writeStatsLine(EngineContext* ctx, const char* label, double count, bool whole) {
    // All statistics lines go to stream 2.
    int32_t status = writeText(ctx, 2, label, static_cast<int32_t>(std::strlen(label)));
    if (status == kOk && whole) {
        char digits[32];
        const int length = std::snprintf(digits, sizeof digits, "%.0f", count);
        status = writeText(ctx, 2, digits, length);
    } else if (status == kOk) {
        status = writeNumber(ctx, 2, count);
    }
    if (status == kOk) status = writeNewline(ctx, 2);
    return status;
}

int32_t writeStats(EngineContext* ctx, OdeStore& store) {
    const double* s = store.data(kOdeSlotState);
    const int32_t variant = static_cast<int32_t>(s[kOdeVariant]);
    // The plain loop prints counts through writeNumber; the event and stiff variants print them
    // with "%.0f".
    const bool whole = variant != kOdeNative;
    int32_t status = writeStatsLine(ctx, "Number of function evaluations: ", s[kOdeEvaluations], whole);
    // Jacobian evaluations are only counted by the stiff loop, so only that variant prints them.
    if (status == kOk && variant == kOdeStiff)
        status = writeStatsLine(ctx, "Number of jacobian function evaluations: ", s[kOdeJacobianEvals], whole);
    if (status == kOk) status = writeStatsLine(ctx, "Successful steps: ", s[kOdeSucceeded], whole);
    if (status == kOk) status = writeStatsLine(ctx, "Failed steps (error too large): ", s[kOdeFailed], whole);
    static const char* const kReasons[] = {"Time span end reached", "Integration stoppped by output function",
                                           "Error too large (MinStep violation)"};
    // The stop reason is clamped into the table's range; the loop stores 0 for end of span, 1 for
    // a stop by the output function and 2 for the MinStep stop.
    const int32_t reason = std::clamp(static_cast<int32_t>(s[kOdeStopReason]), 0, 2);
    if (status == kOk) status = writeText(ctx, 2, kReasons[reason], static_cast<int32_t>(std::strlen(kReasons[reason])));
    if (status == kOk) status = writeNewline(ctx, 2);
    return status;
}

// Pushes `count` rows [t, re(y), im(y)] of a recorded array: the times as a
// column (or a row with `timeRow`), the states one row per time (or one
// column per time with `stateColumns`).
int32_t pushTimes(EngineContext* ctx, const double* rows, int32_t count, int32_t width, bool timeRow) {
    double* t = nullptr;
    // The time of row r is column 0 of that row. For example count 3 gives a 3-by-1 column, or
    // 1-by-3 with timeRow; count 0 with timeRow gives 0-by-0.
    const int32_t status = pushMatrix(ctx, timeRow ? std::min(count, 1) : count, timeRow ? count : 1, &t, nullptr);
    if (status != kOk) return status;
    for (int32_t r = 0; r < count; ++r) t[r] = rows[int64_t{r} * width];
    return kOk;
}

int32_t pushStates(EngineContext* ctx, const double* rows, int32_t count, int32_t width, int32_t offset, int32_t n,
                   bool isComplex, bool stateColumns) {
    double* re = nullptr;
    double* im = nullptr;
    // The states form a count-by-n matrix, or n-by-count with stateColumns.
    const int32_t outRows = stateColumns ? n : count;
    const int32_t outCols = stateColumns ? count : n;
    const int32_t status = pushMatrix(ctx, outRows, outCols, &re, isComplex ? &im : nullptr);
    // With no rows or no state components, the empty matrix is pushed and nothing is copied.
    if (status != kOk || count == 0 || n == 0) return status;
    for (int32_t r = 0; r < count; ++r) {
        const double* row = rows + int64_t{r} * width + offset;
        for (int32_t k = 0; k < n; ++k) {
            const int64_t at = stateColumns ? int64_t{k} * count + r : int64_t{r} * n + k;
            re[at] = row[k];
            // Within a recorded row the imaginary parts follow the n real parts, so they start at
            // offset + n.
            if (im != nullptr) im[at] = row[n + k];
        }
    }
    return kOk;
}

int32_t pushColumn(EngineContext* ctx, int32_t n, const double* re, const double* im, bool isComplex) {
    double* outRe = nullptr;
    double* outIm = nullptr;
    // An empty state is pushed as 0-by-0 rather than 0-by-1.
    const int32_t status = pushMatrix(ctx, n, n > 0 ? 1 : 0, &outRe, isComplex ? &outIm : nullptr);
    if (status != kOk || n == 0) return status;
    std::memcpy(outRe, re, sizeof(double) * static_cast<size_t>(n));
    if (outIm != nullptr) std::memcpy(outIm, im, sizeof(double) * static_cast<size_t>(n));
    return kOk;
}

// Pushes the arguments of the call the loop asked for and schedules it.
int32_t scheduleOdeCall(EngineContext* ctx, const ReentryFrame& frame, const OdeCall& call) {
    // A recorded row holds t, then n real parts, then n imaginary parts; for n = 2 the width is 5.
    const int32_t width = 1 + 2 * call.n;
    int32_t pushed = 0;
    // The PreArg elements come first in every call, and `pushed` starts as their count.
    int32_t status = pushListElements(ctx, frame.workingDepth(kValuePreArg, 0), &pushed);
    // Keeps the first failing status and counts only successful pushes, so `pushed` is always the
    // number of values on the stack for this call.
    auto count = [&status, &pushed](int32_t s) {
        if (status == kOk) status = s;
        if (s == kOk) ++pushed;
    };
    auto pushPast = [&]() {
        if (!call.past || status != kOk) return;
        count(pushTimes(ctx, call.pastRows, call.pastCount, width, false));
        if (status == kOk)
            count(pushStates(ctx, call.pastRows, call.pastCount, width, 1, call.n, call.isComplex, false));
    };
    // The output kinds call OutputFcn; the other kinds choose their function below.
    int32_t function = frame.workingDepth(kValueOutputFcn, 0);
    bool extras = true;
    switch (call.kind) {
        case kOdeCallOutputInit:
        case kOdeCallOutputDone:
            // Empty placeholders stand for t and y, plus the past times and states when Past is
            // set.
            for (int32_t k = 0; k < (call.past ? 4 : 2) && status == kOk; ++k) count(pushEmpty(ctx));
            // "init" before the first step, "done" after the last.
            if (status == kOk) count(pushString(ctx, -1, call.kind == kOdeCallOutputInit ? "init" : "done"));
            // Flag calls get no p1, ... arguments.
            extras = false;
            break;
        case kOdeCallOutput: {
            // An output call gets the rows the step produced. In the plain loop the times form a
            // row and the states one column per time.
            if (status == kOk) count(pushTimes(ctx, call.rows, call.rowCount, width, call.timeColumns));
            if (status == kOk)
                count(pushStates(ctx, call.rows, call.rowCount, width, 1, call.n, call.isComplex, call.timeColumns));
            pushPast();
            extras = false;
            break;
        }
        default:
            if (status == kOk) count(pushDouble(ctx, call.t));
            if (status == kOk) count(pushColumn(ctx, call.n, call.yRe, call.yIm, call.isComplex));
            pushPast();
            if (call.kind == kOdeCallOnEvent && status == kOk) count(pushDouble(ctx, call.ie));
            // The derivative is the first input. The other kinds call the option copies kept among
            // the working values.
            function = call.kind == kOdeCallDerivative  ? frame.inputDepth(1, 0)
                       : call.kind == kOdeCallEvents    ? frame.workingDepth(kValueEvents, 0)
                       : call.kind == kOdeCallEventTime ? frame.workingDepth(kValueEventTime, 0)
                       : call.kind == kOdeCallOnEvent   ? frame.workingDepth(kValueOnEvent, 0)
                                                        : frame.workingDepth(kValueJacobian, 0);
            break;
    }
    // The extra inputs p1, ... follow the four fixed inputs and are appended after everything
    // pushed so far.
    if (status == kOk && extras) status = pushExtraArguments(ctx, frame, kFixedInputs + 1, pushed, &pushed);
    if (status != kOk) return status;
    // The function lies `pushed` values deeper than before pushing. For example, with one PreArg
    // element, t, y and two extras, it lies 5 deeper.
    return scheduleReentrantCall(ctx, function + pushed, pushed, call.nargout);
}

// Leaves the requested outputs in place of the inputs and working values.
int32_t finishOde(EngineContext* ctx, const ReentryFrame& frame, int32_t nargout, StackStore& store) {
    // The results must go first so that the recorded arrays can be found at their slot depths.
    int32_t status = store.dropResults();
    if (status != kOk) return status;
    const double* s = store.data(kOdeSlotState);
    const int32_t n = static_cast<int32_t>(s[kOdeN]);
    const int32_t variant = static_cast<int32_t>(s[kOdeVariant]);
    const bool isComplex = s[kOdeComplex] != 0;
    const int32_t rows = static_cast<int32_t>(s[kOdeOutRows]);
    const int32_t events = static_cast<int32_t>(s[kOdeEventRows]);
    const int32_t width = 1 + 2 * n;
    const int32_t eventWidth = 2 + 2 * n;
    // The struct carries event fields when the Events or EventTime option was given.
    const bool withEvents = s[kOdeHasEvents] != 0 || s[kOdeEventTimeKind] != 0;
    // The recorded arrays lie below whatever is pushed from here on.
    const double* out = store.data(kOdeSlotOut);
    const double* ev = store.data(kOdeSlotEvents);
    // Every output pushed: t, y, te, ye, ie from the last to the first.
    auto pushOutput = [&](int32_t k) -> int32_t {
        // The plain loop has no event outputs, so te, ye and ie are returned as empty.
        const bool noEvents = variant == kOdeNative;
        switch (k) {
            case 0:
                return pushTimes(ctx, out, rows, width, false);
            case 1:
                return pushStates(ctx, out, rows, width, 1, n, isComplex, false);
            case 2:
                return noEvents ? pushEmpty(ctx) : pushTimes(ctx, ev, events, eventWidth, false);
            case 3:
                return noEvents ? pushEmpty(ctx) : pushStates(ctx, ev, events, eventWidth, 2, n, isComplex, false);
            default:
                if (noEvents) return pushEmpty(ctx);
                double* ie = nullptr;
                // The ie column is taken from column 1 of each event record, after its time in
                // column 0.
                status = pushMatrix(ctx, events, events > 0 ? 1 : 0, &ie, nullptr);
                for (int32_t r = 0; r < events && status == kOk; ++r) ie[r] = ev[int64_t{r} * eventWidth + 1];
                return status;
        }
    };
    // A negative nargout asks for no values; a single void value is pushed and reported as one
    // output.
    int32_t outputs = std::max(nargout, 0);
    if (nargout < 0) {
        status = pushVoid(ctx);
        outputs = 1;
    } else if (nargout == 1 && variant != kOdeNative) {
        static const char* const kFields[] = {"t", "y", "te", "ye", "ie"};
        status = pushEmptyStruct(ctx);
        for (int32_t k = 0; k < (withEvents ? 5 : 2) && status == kOk; ++k) {
            int32_t id = 0;
            status = internSymbol(ctx, kFields[k], -1, 63, &id);
            if (status == kOk) status = pushOutput(k);
            if (status == kOk) status = appendNamedField(ctx, id);
        }
    } else {
        // Outputs are pushed from the last to the first, so t is pushed last.
        for (int32_t k = std::min(outputs, 5) - 1; k >= 0 && status == kOk; --k) status = pushOutput(k);
    }
    if (status != kOk) return status;
    return finishReentrant(ctx, frame, 0, outputs);
}

// Runs the loop until it needs a call, finishes or fails.
int32_t driveOde(EngineContext* ctx, const ReentryFrame& frame, int32_t above, int32_t nargout,
                 OdeResult* firstResult) {
    // On re-entry the results are read from the stack through the store; firstResult only marks
    // that there are results to take.
    StackStore store(ctx, frame, above);
    OdeResult result;
    OdeResult* pass = nullptr;
    if (firstResult != nullptr) {
        store.takeResults(&result);
        pass = &result;
    }
    OdeCall call;
    OdeError error;
    for (;;) {
        const int32_t step = advanceOde(store, pass, &call, &error);
        if (step == kOdeFailedStep) return reentrantError(ctx, error.code, error.identifier, error.message);
        if (step == kOdeFinished) return finishOde(ctx, frame, nargout, store);
        // A stats call is served here without leaving the built-in. pass becomes null because the
        // loop expects no result for it.
        if (call.kind == kOdeCallStats) {
            const int32_t status = writeStats(ctx, store);
            if (status != kOk) return status;
            pass = nullptr;
            continue;
        }
        // The results are dropped before the next call's arguments are pushed, so working values
        // sit directly below those arguments.
        const int32_t status = store.dropResults();
        if (status != kOk) return status;
        return scheduleOdeCall(ctx, frame, call);
    }
}

// Reads a real scalar option that may be [] (NaN then).
int32_t optionalOption(EngineContext* ctx, int32_t depth, const char* name, double* value) {
    // NaN marks an option that was not given; startOde then uses a default derived from the span.
    return getRealOption(ctx, depth, name, kOdeOptions, std::nan(""), value);
}

int32_t firstEntry(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    int32_t status = kOk;
    // Arguments past the four fixed inputs are gathered into the options value; with three inputs
    // an empty options value is pushed instead.
    if (nargin > 3) {
        status = collectOptionArguments(ctx, &nargin, nargin - kFixedInputs, 0, kOdeOptions);
        if (status != kOk) return status;
    } else {
        status = pushEmpty(ctx);
        if (status != kOk) return status;
        nargin = kFixedInputs;
    }
    // The data word is either kOdeStiffWord or a tableau pointer from odeTableauWord.
    const bool stiff = data == kOdeStiffWord;
    const ReentryFrame frame{nargin, kWorkingValues};
    // Input depths before any working value is pushed, used while only inputs and options are on
    // the stack.
    const ReentryFrame bare{nargin, 0};  // before the working values are pushed
    const int32_t optionsDepth = nargin - kFixedInputs;

    OdeSetup setup;
    setup.tableau = stiff ? nullptr : reinterpret_cast<const double*>(data);
    uint8_t flag = 0;
    status = getBooleanOption(ctx, optionsDepth, "Past", kOdeOptions, 0, &flag);
    if (status != kOk) return status;
    setup.past = flag != 0;
    // Events and EventTime: nonempty asks for the event loop.
    bool eventOptions[2] = {};
    const char* const kEventNames[] = {"Events", "EventTime"};
    for (int32_t k = 0; k < 2; ++k) {
        status = pushOption(ctx, optionsDepth, kEventNames[k], kOdeOptions);
        if (status != kOk) return status;
        // Each option is pushed, tested for emptiness on top, and dropped again.
        eventOptions[k] = !isEmptyValue(ctx, 0);
        dropValues(ctx, 0, 1);
    }
    // ode23s always uses the stiff loop. ode45 and ode23 use the event loop when Past, Events or
    // EventTime is set, and the plain loop otherwise.
    setup.variant = stiff ? kOdeStiff : (setup.past || eventOptions[0] || eventOptions[1]) ? kOdeEvents : kOdeNative;

    // tspan and y0.
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    status = getMatrix(ctx, bare.inputDepth(2, 0), &rows, &cols, &re, &im);
    if (status != kOk) return status;
    // tspan must be real with exactly two elements.
    if (im != nullptr) return kWrongType;
    if (int64_t{rows} * cols != 2) return kBadSize;
    setup.t0 = re[0];
    setup.tend = re[1];
    // The negated comparison also rejects a NaN bound; t0 == tend is accepted.
    if (!(setup.tend >= setup.t0)) return kBadSize;
    status = getMatrix(ctx, bare.inputDepth(3, 0), &rows, &cols, &re, &im);
    if (status != kOk) return status;
    // y0 must be a column or empty; with no columns n is 0.
    if (cols > 1) return kBadSize;
    setup.n = cols == 0 ? 0 : rows;

    // Scalar options.
    status = getRealOption(ctx, optionsDepth, "RelTol", kOdeOptions, 1e-3, &setup.relTol);
    if (status == kOk) status = getRealOption(ctx, optionsDepth, "AbsTol", kOdeOptions, 1e-6, &setup.absTol);
    if (status == kOk) status = optionalOption(ctx, optionsDepth, "InitialStep", &setup.initialStep);
    if (status == kOk) status = optionalOption(ctx, optionsDepth, "MinStep", &setup.minStep);
    if (status == kOk) status = optionalOption(ctx, optionsDepth, "MaxStep", &setup.maxStep);
    if (status == kOk) status = optionalOption(ctx, optionsDepth, "Refine", &setup.refine);
    if (status == kOk) status = getBooleanOption(ctx, optionsDepth, "NormControl", kOdeOptions, 0, &flag);
    setup.normControl = flag != 0;
    if (status == kOk) status = getBooleanOption(ctx, optionsDepth, "Stats", kOdeOptions, 0, &flag);
    setup.stats = flag != 0;
    if (status != kOk) return status;
    // The plain loop always has a function; the other loops accept an empty fun.
    if (setup.variant == kOdeNative) setup.hasFun = true;
    else setup.hasFun = !isEmptyValue(ctx, bare.inputDepth(1, 0));
    // With no outputs the rows are not kept, and with exactly two outputs (t, y) the event records
    // are not needed.
    setup.recordOut = nargout != 0;
    setup.recordEvents = nargout != 2;

    // The working values: the store slots, then the options the loop calls.
    const int64_t workCells = odeWorkCells(setup.variant, setup.tableau, setup.n);
    // Room is checked for all working values and the work cells before anything is pushed.
    status = checkReentryRoom(ctx, kWorkingValues + 8, workCells + kOdeFieldCount + 16 * (1 + 2 * int64_t{setup.n}));
    if (status != kOk) return status;
    // The store slots start empty; startOde sizes them.
    for (int32_t k = 0; k < kOdeSlotCount && status == kOk; ++k) status = pushEmpty(ctx);
    if (status != kOk) return status;
    const char* const kCalled[] = {"PreArg", "Events", "EventTime", "OnEvent", "OutputFcn", "Jacobian"};
    for (int32_t k = 0; k < 6 && status == kOk; ++k) {
        // Jacobian is read only for ode23s; the other solvers keep an empty value there.
        const bool read = k < 5 || stiff;
        // Options sit below the working values pushed so far.
        status = read ? pushOption(ctx, optionsDepth + kOdeSlotCount + k, kCalled[k], kOdeOptions) : pushEmpty(ctx);
    }
    if (status != kOk) return status;
    // PreArg must be a list or cell. Its elements are pushed once only to count them, then
    // dropped.
    if (!isListOrCellValue(ctx, frame.workingDepth(kValuePreArg, 0))) return kWrongType;
    int32_t preArgs = 0;
    status = pushListElements(ctx, frame.workingDepth(kValuePreArg, 0), &preArgs);
    if (status != kOk) return status;
    dropValues(ctx, 0, preArgs);

    const bool events = setup.variant != kOdeNative;
    // Events and OnEvent only matter in the event and stiff loops; OutputFcn is used by every
    // variant.
    setup.hasEvents = events && !isEmptyValue(ctx, frame.workingDepth(kValueEvents, 0));
    setup.hasOnEvent = events && !isEmptyValue(ctx, frame.workingDepth(kValueOnEvent, 0));
    setup.hasOutputFcn = !isEmptyValue(ctx, frame.workingDepth(kValueOutputFcn, 0));
    const int32_t eventTimeDepth = frame.workingDepth(kValueEventTime, 0);
    int32_t eventTimeCols = 0;
    if (events && !isEmptyValue(ctx, eventTimeDepth)) {
        // A numeric EventTime is a table of at most two columns whose rows are copied into the
        // store after startOde. Anything else is called as a function.
        if (isPlainNumeric(ctx, eventTimeDepth)) {
            getMatrix(ctx, eventTimeDepth, &rows, &eventTimeCols, &re, nullptr);
            if (eventTimeCols > 2) return kBadSize;
            setup.eventTimeKind = 1;
            setup.eventTimeRows = rows;
        } else {
            setup.eventTimeKind = 2;
        }
    }
    const int32_t jacobianDepth = frame.workingDepth(kValueJacobian, 0);
    if (stiff && !isEmptyValue(ctx, jacobianDepth)) {
        // Kind 2 is a fixed n-by-n numeric matrix and kind 1 a function; an empty Jacobian leaves
        // kind 0.
        setup.jacobianKind = isPlainNumeric(ctx, jacobianDepth) ? 2 : 1;
        if (setup.jacobianKind == 2) {
            getMatrix(ctx, jacobianDepth, &rows, &cols, &re, nullptr);
            if (rows != setup.n || cols != setup.n) return kBadSize;
        }
    }
    if (events && setup.hasOutputFcn) {
        int32_t maxIn = 0, maxOut = 0;
        status = getFunctionArity(&maxOut, frame.workingDepth(kValueOutputFcn, 0), ctx, 0, currentLibrary(ctx), &maxIn);
        if (status != kOk) return status;
        // The output function gets the "init"/"done" flag calls when it accepts more inputs than
        // the PreArg elements, t and y (and the two past values); a negative arity counts as
        // accepting more.
        setup.outputFlags = maxIn < 0 || maxIn > preArgs + 2 + (setup.past ? 2 : 0);
    }

    StackStore store(ctx, frame, 0);
    // y0 lies below every working value: its data stay put while slots grow.
    status = getMatrix(ctx, frame.inputDepth(3, 0), &rows, &cols, &re, &im);
    setup.y0Re = re;
    setup.y0Im = im;
    if (status == kOk) status = startOde(store, setup);
    if (status != kOk) return status;
    // The event times and a fixed Jacobian are copied only after startOde has sized and cleared
    // the slots.
    if (setup.eventTimeKind == 1) {
        getMatrix(ctx, eventTimeDepth, &rows, &eventTimeCols, &re, nullptr);
        setOdeEventTimes(store, re, rows, eventTimeCols);
    }
    if (setup.jacobianKind == 2) {
        getMatrix(ctx, jacobianDepth, &rows, &cols, &re, &im);
        setOdeJacobian(store, re, im);
    }
    // nargin is kept in the state slot so that a re-entry can rebuild the frame.
    store.data(kOdeSlotState)[kOdeNargin] = nargin;
    return driveOde(ctx, frame, 0, nargout, nullptr);
}

}  // namespace

int32_t builtinOde(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    // A negative count means first entry; otherwise it is the number of results on top of the
    // working values.
    const int32_t above = reentryResults(nargin);
    if (above < 0) return firstEntry(ctx, nargin, nargout, data);
    double* state = nullptr;
    // The state slot was pushed first, so it is the deepest working value, lying above +
    // kWorkingValues - 1 below the top.
    const int32_t status = getStateVector(ctx, above + kWorkingValues - 1, kOdeFieldCount, &state);
    if (status != kOk) return status;
    const ReentryFrame frame{static_cast<int32_t>(state[kOdeNargin]), kWorkingValues};
    OdeResult marker;
    return driveOde(ctx, frame, above, nargout, &marker);
}

intptr_t odeTableauWord(bool dormandPrince) {
    // The pointer travels as the built-in's data word, and firstEntry casts it back to the
    // tableau.
    return reinterpret_cast<intptr_t>(dormandPrince ? kDormandPrinceTableau : kBogackiShampineTableau);
}

}  // namespace kvx
