// Calls by name and run-time compilation: what a name means while code runs
// (user functions with class dispatch, registered table entries, core
// functions), opening the call, the counts of a function, `exist`, and
// compiling text while the engine runs (command text, text in a frame,
// expressions that become inline function values, code fragments).
//
// Nothing here runs code: every call leaves a new frame and a new program
// counter, and the virtual machine continues from there.
#pragma once
#include <cstdint>

#include "engine/compiler/bytecode.h"
#include "engine/services/function_table.h"

namespace kvx {

struct EngineContext;

// What a name resolved to: a user function (index >= 0), a table entry
// (opcode 360 + its global index) or a core function (its opcode).
// `dispatchClass` is the class name id of the object input that selected a
// method, 0 for none.
int32_t resolveFunction(int32_t* dispatchClass, EngineContext* ctx, const char* name, int32_t length, int32_t library,
                        int32_t nargin, int32_t nargout, int32_t* userIndex, const FunctionTableEntry** tableEntry,
                        int32_t* opcode, const CoreFunctionEntry** coreEntry);

// Resolves the name and opens the call of what it names, the inputs being
// the top nargin values. With `userOnly` a name that is no user function
// gives 122; `builtinOnly` skips user functions. With `setLocation` the
// current code location becomes the return location.
int32_t callFunctionByName(EngineContext* ctx, const char* name, int32_t length, int32_t library, int32_t nargin,
                           int32_t nargout, bool userOnly, bool builtinOnly, bool setLocation);
// The same for an interned name (the `call` instruction).
int32_t callFunctionById(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin, int32_t nargout,
                         bool userOnly, bool setLocation);
// Index of the plain user function `nameId` visible from `library`, or -1.
int32_t findUserFunction(EngineContext* ctx, int32_t nameId, int32_t library);
// The user function the last call by identifier of `nameId` from `library`
// entered for inputs without objects, while the function tables and code
// memory are as they were then; -1 when not known.
int32_t rememberedUserCallee(EngineContext* ctx, int32_t nameId, int32_t library);

// feval (and builtin with `builtinOnly`): calls the function given by the
// value beneath the nargin - 1 inputs: a name, a function reference, an
// inline function or a bound method.
int32_t callFunctionValue(int32_t nargin, EngineContext* ctx, bool builtinOnly, int32_t library, int32_t nargout,
                          bool setLocation);

// Opens the call of the inline function value beneath the top nargin values
// (the value goes with the frame); `reentry` marks the frame so that the
// table function whose instruction opened it is called again on return.
int32_t callInlineFunctionValue(EngineContext* ctx, int32_t nargin, int32_t library, int32_t nargout,
                                bool setLocation, bool reentry);

// Counts of a user function (compiled on demand to read its header), a
// table entry or a core function. Unlimited counts are reported as -1 for
// built-ins; the flags tell varargin, namedargin and varargout. 122 when
// nothing has the name.
int32_t getFunctionSignature(EngineContext* ctx, const char* name, const char* qualifier, int32_t library,
                             bool useLists, int32_t* maxIn, int32_t* maxOut, bool* variableIn, bool* namedIn,
                             bool* variableOut);
// Counts of the function given by the value at `depth`: a name, an inline
// function (one input fewer when it carries bound values) or a function
// reference. A count is negative (minus the declared count) for varargin and
// varargout; -1 for an unlimited built-in. 121 for a name over 32 characters.
int32_t getFunctionArity(int32_t* maxOut, int32_t depth, EngineContext* ctx, int32_t dispatchClass,
                         int32_t library, int32_t* maxIn);

// The core function exist(name [, kind]).
int32_t builtinExist(EngineContext* ctx, int32_t nargin, int32_t nargout);

// Options of compileCommandText.
enum CommandTextOption : uint32_t {
    kCommandOpenFrameFirst = 0x01,    // a workspace frame of its own is opened first
    kCommandReturnVariables = 0x02,   // the code leaves the variables as one structure
    kCommandEnsureAns = 0x04,         // the base workspace gets `ans` as variable 0
    kCommandCallsByName = 0x08,       // unknown names become calls by name
    kCommandStoreReturn = 0x10,       // the current code location is the return location
    kCommandWorkspaceOnTop = 0x20,    // with kCommandOpenFrameFirst: the container on top
                                      // holds the workspace's first variables
};
// Compiles statements for the workspace of the innermost frame that has
// variables (or a new one), opens a frame that owns the code and points the
// program counter at it.
int32_t compileCommandText(EngineContext* ctx, const char* text, int32_t length, int32_t nargout, int32_t library,
                           uint32_t options);
// Compiles text with the variables of the innermost frame that has
// variables; `line` receives the line of a compilation error.
int32_t compileTextInFrame(EngineContext* ctx, const char* text, int32_t length, int32_t* line);
// Compiles text meant as data: expressions separated by "," or line breaks,
// one value each, with the variables of the innermost frame that has
// variables. Opens a frame that owns the code and hands all the values back
// (*values receives their number); the current code location becomes the
// return location. A statement that is no plain expression is refused.
int32_t compileExpressionListInFrame(EngineContext* ctx, const char* text, int32_t length, int32_t* values,
                                     int32_t* line);
// Compiles an expression giving `results` values and pushes it as an inline
// function value without variable names and without source text.
int32_t pushCompiledExpression(EngineContext* ctx, const char* text, int32_t length, int32_t line, int32_t library,
                               int32_t results = 1);
// Compiles a function text as the function "_d_" of the base library.
int32_t compileCommandFunction(EngineContext* ctx, const char* text, int32_t length);
// Opens a frame for a bytecode fragment (copied onto the data stack and
// ended by `retexpr`) with `extraVariables` unset local slots.
int32_t enterCodeFragment(int32_t extraVariables, int32_t nargout, EngineContext* ctx, const uint16_t* words,
                          int32_t count, int32_t nargin, int32_t library);

// The call by identifier of `callFunctionById` with one input moved from a
// variable of the calling frame instead of copied: the input at
// `movedDepth` is an empty stand-in for the value of that frame's slot
// `slot`. When a user function without varargin, namedargin or varargout
// is entered for inputs without objects or names, the variable's block
// becomes the parameter's block and the slot is left unset (the caller
// stores the call's result there); otherwise the stand-in is replaced by a
// copy of the value first and the call goes on as usual.
int32_t callFunctionByIdMovingInput(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin,
                                    int32_t nargout, int32_t movedDepth, int32_t callerFrame, int32_t slot);

// The library of the running code (0 in the base workspace).
int32_t currentLibrary(EngineContext* ctx);

// Installs the instruction handlers of feval and builtin and the core
// function exist (process-wide, like the other core bindings).
void bindCallByNameInstructions();

}  // namespace kvx
