// The handler engine: every handler of an application (init, make, draw,
// mouse, key, idle, menu, import, export, watch, resize) runs through
// runHandler. It brings the make-variables the handler reads up to date,
// runs the handler's compiled call in the virtual machine in time slices
// (the host may cancel and is shown progress), stores the outputs (special
// outputs have effects of their own), invalidates the makes that depend on
// what changed, reports errors with the handler's kind and grows the block
// and retries on memory errors.
//
// Retries never store an output twice: a memory error while outputs are
// stored grows the block and goes on from the output that failed (the
// results are still on the stack); a memory error during the call reruns it
// from the start, the display list going back to where the run began.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

// Special output ids.
enum SpecialOutput : int32_t {
    kOutParam = 33,
    kOutXdata = 39,
    kOutXdataType = 40,
    kOutMsg = 41,
    kOutCursor = 42,
    kOutIdleRate = 43,
    kOutIdleAmount = 44,
};

// Standard variable ids that pushStandardVariable serves.
enum StandardVariableId : int32_t {
    kStdZ = 2, kStdZ0, kStdZ1,
    kStdX, kStdX0, kStdX1, kStdY, kStdY0, kStdY1,
    kStdTheta, kStdTheta0, kStdTheta1,
    kStdRho, kStdRho0, kStdRho1,
    kStdP0, kStdP1,
    kStdKx, kStdKy, kStdKz,
    kStdDx, kStdDy, kStdDz,
    kStdQ, kStdV, kStdStr1, kStdM,
    kStdId = 30, kStdNb, kStdIx, kStdParam,
};
constexpr int32_t kFirstStandardId = 2;
constexpr int32_t kLastStandardId = 44;
constexpr int32_t kLastReservedId = 108;

// The header line of HX data text.
constexpr const char* kXdataHeader = "%HX xdata \"";

// How one handler runs.
struct HandlerRun {
    int32_t id = -1;          // the instance
    int32_t offset = -1;      // word offset of the descriptor from the section record
    bool inputsFromPreviousLevel = false;
    bool growOnMemoryError = true;
    bool nested = false;      // a make run from inside another run
    int32_t subplot = -1;     // the current subplot of the plot commands
    int32_t kind = 0;         // record code of the handler
    bool copyEventSubplot = false;
    int32_t keyCode = 0;
    int32_t handlerFd = 1;
    int32_t linkItem = -1;    // item of an export's link line; -1 none
    // Import: the text handed over as _xdata. Export: the buffer, its
    // capacity in textLength and the written length through outLength.
    char* textBuffer = nullptr;
    int32_t textLength = 0;
    int32_t* outLength = nullptr;
    const char* kindName = "";  // the word of error messages ("draw", "menu", ...)
};

// Runs one handler; 0 or an error code (10043 unknown instance, 402 when a
// top-level handler is already running).
int32_t runHandler(AppBlockHeader** holder, const HandlerRun& run);

// The same with the arguments one by one.
int32_t runHandler(AppBlockHeader** holder, int32_t id, int32_t offset, bool inputsFromPreviousLevel,
                   bool growOnMemoryError, bool nested, int32_t subplot, int32_t kind, bool copyEventSubplot,
                   int32_t keyCode, int32_t handlerFd, int32_t linkItem, char* textBuffer, int32_t textLength,
                   int32_t* outLength, const char* kindName);

// Clears the stale marks of the level (current minus levelFlag), marks stale
// every input without a value of the handler at `offset` (every variable of
// the instance for a negative offset), then the inputs without a value of
// every make whose output is stale, until nothing changes. False when
// nothing was marked.
bool spreadStaleness(int32_t id, AppBlockHeader* block, int32_t offset, int32_t levelFlag);
// Runs, in record order, the makes whose stale outputs the handler needs
// and whose inputs all have values, until none is left; the first error.
int32_t updateMakeVariables(AppBlockHeader** holder, int32_t id, int32_t offset, int32_t levelFlag, bool growFlag);
// After the handler at `offset` stored its outputs: every make that reads
// one of them, directly or through other makes, loses its outputs' values.
void markDependentsStale(AppBlockHeader* block, int32_t id, int32_t offset);

// The standard variable's value from the block's event state ([] when not
// available); previousLevel lets _v and _param read one undo level back
// when the instance reads its inputs from there.
int32_t pushStandardVariable(int32_t varId, AppBlockHeader* block, int32_t id, bool previousLevel);
// An encoded constant's number, or the variable's value at that level ([]
// without one). A failure names the variable in the error text.
int32_t pushVariableValue(int32_t varId, int32_t levelsBack, AppBlockHeader* block, int32_t id);
// Stores the value at stack depth `depth` into the variable and marks the
// instance changed (0x008).
int32_t storeVariableFromStack(AppBlockHeader* block, int32_t id, int32_t levelsBack, int32_t varId, int32_t depth);
// Reads HX data text: `which` 39 pushes its value (plain text: the text
// itself; with the header: the rebuilt value, which must be one plain data
// expression, else 124 or 108), 40 its type ("text" for plain text).
int32_t pushXdataValue(AppBlockHeader* block, int32_t which, const char* text, int32_t length);

// Compiles `text` as `wanted` plain data expressions in the innermost frame
// that has variables and runs them, leaving the values (the last on top).
// 124 for another count, 108 for code that does more than build values, or
// the compile or run error, with the stacks and frames as they were.
int32_t evaluateDataText(EngineContext* ctx, const char* text, int32_t length, int32_t wanted);

// The xdata text of the running handler (null when none).
const char* currentXdataText(AppBlockHeader* block, int32_t* length);

}  // namespace kvx
