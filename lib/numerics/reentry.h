// The shared steps of built-ins that evaluate a KVX function argument many
// times: they keep their whole state in working values pushed above their
// inputs, ask the engine to call the function (scheduleFunctionArgCall) and
// return; the virtual machine enters them again with nargin = ~k when the
// function has returned k values on top. Nothing survives between two
// entries except values on the stacks, so every depth and pointer is found
// again on every entry.
//
// Layout, deepest first: the inputs (the first input deepest), the working
// values in a fixed order, the arguments of a call being prepared, or after
// a call its results.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

struct ReentryFrame {
    int32_t nargin = 0;   // inputs of the first entry
    int32_t working = 0;  // working values above the inputs
    // Depth of input k (1-based) with `above` values over the working values.
    int32_t inputDepth(int32_t k, int32_t above) const { return nargin - k + working + above; }
    // Depth of working value `index` (0 the deepest).
    int32_t workingDepth(int32_t index, int32_t above) const { return working - 1 - index + above; }
};

// 1 unless the descriptor stack holds `values` more values, 3 unless the
// data stack holds `cells` more cells (with their headers).
int32_t checkReentryRoom(EngineContext* ctx, int32_t values, int64_t cells);

// The results of a re-entry: ~nargin, or -1 for a first entry.
inline int32_t reentryResults(int32_t nargin) { return nargin < 0 ? ~nargin : -1; }

// The real 1-by-n state vector at depth; 46 when the value there is not one.
int32_t getStateVector(EngineContext* ctx, int32_t depth, int32_t n, double** data);

// Replaces the real row at depth by a 1-by-cells row holding its leading
// contents (the rest zero), keeping its place among the values.
int32_t resizeWorkingRow(EngineContext* ctx, int32_t depth, int64_t cells);

// Pushes copies of inputs first .. frame.nargin (the extra arguments) with
// `above` values over the working values; *pushed grows by their number.
int32_t pushExtraArguments(EngineContext* ctx, const ReentryFrame& frame, int32_t first, int32_t above,
                           int32_t* pushed);
// Pushes the elements of the list or cell at depth; *pushed grows by their number.
int32_t pushListElements(EngineContext* ctx, int32_t depth, int32_t* pushed);

// How a result must be finite: not at all, not NaN, or finite.
enum FiniteTest : int32_t { kAnyValue = 0, kNotNaN = 1, kFiniteOnly = 2 };
// Pops the real scalar result on top (46 not numeric or complex, 105 not
// scalar); 9 "KVX:noConvergence" when it fails the test.
int32_t popReentryScalar(EngineContext* ctx, FiniteTest test, double* value);

// Opens the call of the function value at functionDepth (counted with the
// arguments on top) with the top nargs values and nargout results.
int32_t scheduleReentrantCall(EngineContext* ctx, int32_t functionDepth, int32_t nargs, int32_t nargout);

// Removes the inputs, the working values and `above` values from under the
// top `outputs` values.
int32_t finishReentrant(EngineContext* ctx, const ReentryFrame& frame, int32_t above, int32_t outputs);

// Pushes the scalar point x = re + i im (complex only when im is nonzero)
// and copies of inputs firstExtra .. nargin, then schedules the call of
// input 1 with them and one result.
int32_t scheduleScalarCall(EngineContext* ctx, const ReentryFrame& frame, double re, double im, int32_t firstExtra);

// Keeps only the first of the `results` values on top (46 when the
// function returned none).
int32_t keepFirstResult(EngineContext* ctx, int32_t results);

// A trace line on stream 2 built piece by piece; the first failing write
// is kept and later pieces are skipped.
class TraceLine {
public:
    explicit TraceLine(EngineContext* ctx, bool on) : ctx_(ctx), on_(on) {}
    TraceLine& text(const char* text);
    TraceLine& number(double x);
    // Writes the newline; returns the first failing status, or 0.
    int32_t end();

private:
    EngineContext* ctx_;
    bool on_;
    int32_t status_ = 0;
};

// Raises an error by identifier and message when given, else returns code.
int32_t reentrantError(EngineContext* ctx, int32_t code, const char* identifier, const char* message);

}  // namespace kvx
