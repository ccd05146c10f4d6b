// The ODE integration loops as resumable state machines.
//
// The solvers of ode45, ode23 and ode23s never call user code themselves:
// `advanceOde` runs until it needs a value of a user function (the
// derivative, the events function, the output function, ...), describes that
// call in an `OdeCall` and returns; its caller evaluates the function and
// calls `advanceOde` again with the result. Every number the loop keeps lives
// in the slots of an `OdeStore` (on the engine's value stacks for the
// built-ins, in plain vectors for tests), so the loop survives anything that
// happens between two calls as long as the slots do. Pointers into the slots
// are fetched again after every resize.
//
// Three variants share the loop:
//  - kOdeNative: the plain explicit loop of ode45/ode23 (no events, past
//    values or discrete states; ode-size errors are plain 21);
//  - kOdeEvents: the explicit loop with state and time events, event actions,
//    discrete states, past values and output-function "init"/"done" calls;
//  - kOdeStiff: ode23s, the Rosenbrock 2(3) pair with the same event loop.
#pragma once
#include <cstdint>

namespace kvx {

enum OdeVariant : int32_t { kOdeNative = 0, kOdeEvents = 1, kOdeStiff = 2 };

// Slots of the store.
enum OdeSlot : int32_t {
    kOdeSlotState = 0,    // the scalars (OdeField), fixed size
    kOdeSlotWork = 1,     // vectors and matrices of the step, sized once from n
    kOdeSlotOut = 2,      // recorded rows [t, re(y), im(y)], grows
    kOdeSlotEvents = 3,   // event records [te, ie, re(ye), im(ye)], grows
    kOdeSlotEventVals = 4,  // per event function: reference, current, terminal, direction, midpoint
    kOdeSlotTimes = 5,    // numeric EventTime rows [period, first], or candidate times
    kOdeSlotCount = 6,
};

// Elements of the state slot.
enum OdeField : int32_t {
    kOdePhase = 0,
    kOdeNargin = 1,  // inputs of the first entry (kept for the caller)
    kOdeT = 2,
    kOdeH = 3,
    kOdeComplex = 4,
    kOdeNd = 5,      // rows of the derivative (-1 before the first evaluation)
    kOdeRelTol = 6,
    kOdeThreshold = 7,
    kOdeNormControl = 8,
    kOdeMaxStep = 9,
    kOdeMinStep = 10,
    kOdeRefine = 11,
    kOdeStats = 14,
    kOdeSucceeded = 15,
    kOdeFailed = 16,
    kOdeEvaluations = 17,
    // Beyond the plain loop's eighteen.
    kOdeVariant = 18,
    kOdeN = 19,
    kOdeTend = 20,
    kOdeInitialStep = 21,
    kOdeJacobianEvals = 22,
    kOdeStopReason = 23,   // -1 running, 0 end of span, 1 output function, 2 step too small
    kOdeOutRows = 24,      // committed rows of kOdeSlotOut
    kOdeEventRows = 25,    // rows of kOdeSlotEvents
    kOdeEventCount = 26,   // values returned by the events function (-1 before the first call)
    kOdeHaveRef = 27,
    kOdeRefTime = 28,
    kOdePending = 29,      // 0 none, 1 an event pending at kOdeTe
    kOdeTe = 30,
    kOdeIe = 31,           // > 0 state event, < 0 time event (minus its row)
    kOdeErr = 32,
    kOdeStage = 33,        // stage or Jacobian column being evaluated
    kOdeLow = 34,          // bisection bracket
    kOdeHigh = 35,
    kOdeEventIndex = 36,   // state event being located (0-based)
    kOdeStepRows = 37,     // rows written for the step, above the committed ones
    kOdeHasFun = 38,
    kOdeHasEvents = 39,
    kOdeEventTimeKind = 40,  // 0 none, 1 numeric rows, 2 function
    kOdeEventTimeRows = 41,
    kOdeHasOnEvent = 42,
    kOdeHasOutputFcn = 43,
    kOdeOutputFlags = 44,  // the output function takes "init"/"done" calls
    kOdePast = 45,
    kOdeRecordOut = 46,    // outputs requested or Past: keep every row
    kOdeRecordEvents = 47,
    kOdeJacobianKind = 48,  // 0 numerical, 1 function, 2 constant matrix
    kOdeExponent = 49,
    kOdeTableauM = 50,
    kOdeTableauQ = 51,
    kOdeTerminal = 52,     // the pending state event is terminal
    kOdeStepOk = 53,       // the step being finished was accepted
    kOdeEventStep = 54,    // the accepted step ended with an event
    kOdeToEnd = 55,        // the step was cut to end exactly at the end of the span
    kOdeFieldCount = 56,
};

enum OdeCallKind : int32_t {
    kOdeCallDerivative = 1,  // fun(pre.., t, y, [tp, yp,] p..)
    kOdeCallEvents,          // [value, isterminal, direction] = events(pre.., t, y, [tp, yp,] p..)
    kOdeCallEventTime,       // et(pre.., t, y, [tp, yp,] p..)
    kOdeCallOnEvent,         // onevent(pre.., te, y, [tp, yp,] ie, p..)
    kOdeCallOutput,          // outfcn(pre.., tnew, ynew, [tp, yp])
    kOdeCallOutputInit,      // outfcn(pre.., [], [], [[], [],] "init")
    kOdeCallOutputDone,      // outfcn(pre.., [], [], [[], [],] "done")
    kOdeCallJacobian,        // jac(pre.., t, y, [tp, yp,] p..)
    kOdeCallStats,           // no user call: write the statistics, then advance with no result
};

// One call the loop asks for. Pointers point into the store and stay valid
// until the store changes.
struct OdeCall {
    int32_t kind = 0;
    int32_t nargout = 1;
    double t = 0;
    const double* yRe = nullptr;  // the state argument, n elements
    const double* yIm = nullptr;  // imaginary parts (zero while the state is real)
    bool isComplex = false;       // the state has become complex
    int32_t n = 0;
    int32_t ie = 0;               // event index of an OnEvent call
    // Output calls: `rowCount` rows [t, re(y), im(y)] of width 1 + 2n, passed
    // as a row of times and one state column per time with `timeColumns`
    // (the plain loop), else as a column of times and one state row per time.
    bool timeColumns = false;
    const double* rows = nullptr;
    int32_t rowCount = 0;
    // Past values (when Past is set): the committed rows of the same form.
    bool past = false;
    const double* pastRows = nullptr;
    int32_t pastCount = 0;
};

// One value returned by a user function, as its caller classified it.
struct OdeValue {
    bool numeric = false;  // a plain double array
    bool logical = false;  // a logical array (`re` then holds its elements as 0/1 doubles)
    int32_t rows = 0, cols = 0;
    const double* re = nullptr;
    const double* im = nullptr;
    bool truth = false;    // output calls: the result as a boolean
    int32_t truthStatus = 0;  // why it is no boolean scalar (0 when it is)
};

// The results of the call the loop asked for: the first output first.
struct OdeResult {
    int32_t count = 0;
    OdeValue values[3];
};

// The vectors and growing arrays, addressed through their slot.
class OdeStore {
public:
    virtual ~OdeStore() = default;
    virtual double* data(int32_t slot) = 0;
    virtual int64_t size(int32_t slot) = 0;
    // Resizes a slot to `cells` doubles keeping its leading contents; the
    // result passed to the loop stays readable (its pointers refreshed). A
    // status on failure (3 when there is no room).
    virtual int32_t resize(int32_t slot, int64_t cells) = 0;
};

// Outcome of one advance.
enum OdeStep : int32_t { kOdeNeedCall = 0, kOdeFinished = 1, kOdeFailedStep = 2 };

struct OdeError {
    int32_t code = 0;
    const char* identifier = nullptr;  // with message: raised by identifier
    const char* message = nullptr;
};

// Setup the caller has done from the options, before the first advance.
struct OdeSetup {
    int32_t variant = kOdeNative;
    const double* tableau = nullptr;  // explicit variants
    int32_t n = 0;
    double t0 = 0, tend = 0;
    const double* y0Re = nullptr;
    const double* y0Im = nullptr;
    double relTol = 1e-3, absTol = 1e-6;
    bool normControl = false, stats = false, past = false;
    // NaN for an option not given (the variant's default applies).
    double initialStep = 0, minStep = 0, maxStep = 0, refine = 0;
    bool hasFun = true, hasEvents = false, hasOnEvent = false, hasOutputFcn = false, outputFlags = false;
    int32_t eventTimeKind = 0;              // 0 none, 1 numeric (setOdeEventTimes), 2 function
    int32_t eventTimeRows = 0;
    int32_t jacobianKind = 0;               // 0 numerical, 1 function, 2 constant (setOdeJacobian)
    bool recordOut = true, recordEvents = true;
};

// Cells of the state and work slots for a problem of n components.
int64_t odeWorkCells(int32_t variant, const double* tableau, int32_t n);

// Sizes the slots and fills them from the setup. The store's slots may be
// empty before; a status on failure.
int32_t startOde(OdeStore& store, const OdeSetup& setup);

// After startOde: the numeric time events, `rows` rows of `cols` (1 or 2)
// columns by rows ([period] or [period, first]); MaxStep drops to the
// smallest period.
void setOdeEventTimes(OdeStore& store, const double* re, int32_t rows, int32_t cols);
// After startOde: the constant Jacobian, n-by-n by rows (im may be null).
void setOdeJacobian(OdeStore& store, const double* re, const double* im);

// Runs the loop until it needs a call (*call filled), finishes or fails
// (*error filled). `result` is null on the first advance and after a
// kOdeCallStats request; otherwise the results of the call asked for.
int32_t advanceOde(OdeStore& store, OdeResult* result, OdeCall* call, OdeError* error);

}  // namespace kvx
