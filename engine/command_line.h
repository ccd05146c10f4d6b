// Calls by name and the host's command line: resolving a function name at
// run time and opening its call, compiling command text for the base
// workspace, and preparing a command line to run.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Opens the call of a function by name (user functions first unless
// `builtinOnly`; with `userOnly` a name that is no user function gives 122).
// With `setLocation` the caller's code location becomes the return location.
// The program counter moves to the callee's code; nothing runs.
int32_t callFunctionByName(EngineContext* ctx, const char* name, int32_t length, int32_t library, int32_t nargin,
                           int32_t nargout, bool userOnly, bool builtinOnly, bool setLocation);
// The same for an interned name (the `call` instruction).
int32_t callFunctionById(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin, int32_t nargout,
                         bool userOnly, bool setLocation);

// feval and builtin: calls the function given by the value beneath the
// nargin - 1 inputs (a name; function values come with the function-value
// built-ins).
int32_t callFunctionValue(int32_t nargin, EngineContext* ctx, bool builtinOnly, int32_t library, int32_t nargout,
                          bool setLocation);

// Function-table index of the user function `nameId` visible from
// `library`, or -1.
int32_t findUserFunction(EngineContext* ctx, int32_t nameId, int32_t library);

// Counts of the function named by the value at `depth` (a name).
int32_t getFunctionArity(int32_t* maxOut, int32_t depth, EngineContext* ctx, int32_t dispatchClass,
                         int32_t library, int32_t* maxIn);

// Compiles statements for the base workspace and points the program counter
// at them (a fragment frame owns the code); nothing runs.
int32_t compileCommandText(EngineContext* ctx, const char* text, int32_t length, int32_t nargout, int32_t library);

// The host's command line: functions defined in the text go to the library
// "_cli", its statements are compiled for the base workspace. 500 when the
// line is ready to run, else the error (already written to standard error).
int32_t prepareCommandLine(EngineContext* ctx, const char* text, int32_t length);

}  // namespace kvx
