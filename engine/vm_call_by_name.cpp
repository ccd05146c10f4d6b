// Calls by name at run time: finding a user function visible from a
// library, opening its frame, and calling built-ins by name through a small
// fragment on the data stack.
#include <cstring>

#include "engine/bytecode.h"
#include "engine/command_line.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/function_entries.h"
#include "engine/library.h"
#include "engine/moves.h"
#include "engine/stack.h"
#include "engine/strings.h"
#include "engine/symbols.h"
#include "engine/tables.h"
#include "engine/vm.h"
#include "engine/vm_internal.h"

namespace kvx {

namespace {

// The code area begins with the function entries, indexed by function index; an entry's word2 is
// the position of its compiled code in the code area, and 0 or less means no code yet.
FunctionEntry* entries(EngineContext* ctx) { return reinterpret_cast<FunctionEntry*>(ctx->code()); }

// The compiled code of a user function, compiled now when it has none yet;
// null when it cannot be compiled.
const uint16_t* functionHeader(EngineContext* ctx, int32_t index) {
    // Compiles on demand only when word2 is not positive; word2 is read again afterwards, and a
    // position that is still not positive gives null.
    if (entries(ctx)[index].word2 <= 0 && ensureFunctionCompiled(ctx, index) != kOk) return nullptr;
    const int32_t position = entries(ctx)[index].word2;
    return position > 0 ? ctx->code() + position : nullptr;
}

// Opens the frame of user function `index` and points the code location at
// its first instruction.
int32_t enterUserFunction(EngineContext* ctx, int32_t index, int32_t nargin, int32_t nargout, bool setLocation) {
    // The current location is handed to the frame as its return location only when setLocation is
    // true.
    const uint16_t* header = functionHeader(ctx, index);
    if (header == nullptr) return kUndefFun;
    int32_t returnLocation[3] = {ctx->location.segment, ctx->location.nested, ctx->location.offset};
    const FunctionEntry& e = entries(ctx)[index];
    const int32_t library = entryLibrary(e);
    int32_t status = enterFunctionFrame(ctx, setLocation ? returnLocation : nullptr, header, library, 0, nargout,
                                        nargin, false, false, false);
    if (status != kOk) return status;
    CallFrame* frame = currentFrame(ctx);
    const int16_t flags = static_cast<int16_t>(header[0]);
    // A trusted header gives sandbox 0. Otherwise the other flag bit gives 1, and with neither bit
    // set the frame keeps the sandbox it was opened with.
    if (flags & kFunctionTrusted) frame->sandbox = 0;
    else if (flags & kFunctionEntryBit30) frame->sandbox = 1;
    // The header's length depends on its flags and the counts in words 1 and 2; execution starts
    // right after it, as a code-segment location.
    const int32_t words = compiledHeaderWords(flags, static_cast<int16_t>(header[2]), static_cast<int16_t>(header[1]));
    setProgramCounter(ctx, kSegmentCode, header + words);
    return kOk;
}

// Builds the fragment that calls a built-in by name beneath its inputs and
// points the program counter at it.
int32_t enterBuiltinFragment(EngineContext* ctx, int32_t opcode, bool countsIn, bool countsOut, int32_t nargin,
                             int32_t request, int32_t extraPops, bool pushVoidResult, int32_t nargout,
                             bool setLocation) {
    // Fragment layout: opcode, optional input count, optional output count, pops, optional
    // pushvoid, then retexpr. Pops stop at word 13 so that the last two words still fit in 16.
    // With both counts and 2 pops it is opcode, nargin, request, pop, pop, retexpr: six words.
    uint16_t words[16];
    int32_t n = 0;
    words[n++] = static_cast<uint16_t>(opcode);
    if (countsIn) words[n++] = static_cast<uint16_t>(nargin);
    if (countsOut) words[n++] = static_cast<uint16_t>(request);
    for (int32_t k = 0; k < extraPops && n < 13; ++k) words[n++] = kOpPop;
    if (pushVoidResult) words[n++] = kOpPushvoid;
    words[n++] = kOpRetexpr;
    int32_t returnLocation[3] = {ctx->location.segment, ctx->location.nested, ctx->location.offset};
    // The frame keeps the inputs above it; the fragment goes beneath them.
    int32_t status = enterFunctionFrame(ctx, setLocation ? returnLocation : nullptr, nullptr, 0, 0,
                                        nargout < 0 ? (pushVoidResult || request > 0 ? 1 : 0) : nargout, nargin,
                                        false, false, false);
    if (status != kOk) return status;
    void* data = nullptr;
    status = pushBlockValue(ctx, n * 2, kBlockInterpreterValue, &data);
    if (status != kOk) {
        // The frame just opened is unwound when the fragment cannot be pushed.
        unwindCallFrames(ctx, ctx->frameIndex);
        return status;
    }
    std::memcpy(data, words, static_cast<size_t>(n) * 2);
    // Moves the fragment from the top to just below the nargin inputs, so it sits at depth nargin
    // and the program counter is set as a data-segment offset to its cells.
    rotateValues(ctx, nargin + 1, 1);  // the fragment below the inputs
    currentFrame(ctx)->inlineFlag = kFrameOwnsCode;
    const uint16_t* code = reinterpret_cast<const uint16_t*>(valueData(ctx, nargin));
    setProgramCounter(ctx, kSegmentData, code);
    // The fragment value is not counted as a result of the fragment: its
    // retexpr keeps the requested top values and drops it with the frame.
    return kOk;
}

int32_t callBuiltinByName(EngineContext* ctx, const char* name, int32_t length, int32_t nargin, int32_t nargout,
                          bool setLocation) {
    // Names longer than 32 characters are never built-ins; the zero-filled buffer keeps the copy
    // null-terminated for the lookups.
    char buffer[33] = {};
    if (length > 32) return kUndefFun;
    std::memcpy(buffer, name, static_cast<size_t>(length));
    // Registered tables first, then the core table.
    int32_t global = -1;
    int32_t refused = 0;
    // Class methods and non-function entries are skipped. A count refusal is remembered, so when
    // nothing matches the result is kIncorrectNargin rather than kUndefFun.
    for (const FunctionTableEntry* e = findTableEntry(ctx, buffer, nullptr, 0, &global); e != nullptr;
         e = findTableEntry(ctx, buffer, e, 0, &global)) {
        if (e->classField > 0 || entryKind(*e) != EntryKind::Function) continue;
        if (!acceptsArgumentCounts(*e, nargin, nargout, nargout >= 0)) {
            refused = kIncorrectNargin;
            continue;
        }
        // Without an output count, one output is requested when the entry has a minimum. Too many
        // outputs ends the search at once, without trying later entries.
        int32_t request = nargout >= 0 ? nargout : (e->minOut > 0 ? 1 : 0);
        if (e->maxOut < kUnlimitedCount && e->maxOut < request) return kTooManyArgout;
        int32_t pops = 0;
        // A request below the minimum is raised to it, and the surplus is popped. For example,
        // request 0 with minOut 2 gives request 2 and pops 2; a request still 0 with no count
        // given pushes a void result instead.
        if (request < e->minOut) {
            pops = e->minOut - request;
            request = e->minOut;
        }
        return enterBuiltinFragment(ctx, kFirstTableOpcode + global, true, true, nargin, request, pops,
                                    nargout < 0 && request == 0, nargout, setLocation);
    }
    // The core table checks the input count with the named-arguments bit removed. A fixed output
    // count is raised to, with the surplus popped (fixed 3, nargout 1 gives request 3, pops 2). A
    // range is raised to its minimum. Count words go into the fragment only for range specs.
    const CoreFunctionEntry* core = findCoreFunction(buffer, length);
    if (core != nullptr) {
        if (!countAccepts(core->narginSpec & ~kNamedArguments, nargin)) return kIncorrectNargin;
        int32_t request = nargout >= 0 ? nargout : (core->nargoutSpec != 0 ? 1 : 0);
        int32_t pops = 0;
        if (!isCountRange(core->nargoutSpec)) {
            if (request > core->nargoutSpec) return kTooManyArgout;
            pops = core->nargoutSpec - request;
            request = core->nargoutSpec;
        } else if (request < countMinimum(core->nargoutSpec)) {
            pops = countMinimum(core->nargoutSpec) - request;
            request = countMinimum(core->nargoutSpec);
        } else if (!countAccepts(core->nargoutSpec, request)) {
            return kIncorrectNargout;
        }
        return enterBuiltinFragment(ctx, core->opcode, isCountRange(core->narginSpec), isCountRange(core->nargoutSpec),
                                    nargin, request, pops, nargout < 0 && request == 0, nargout, setLocation);
    }
    // Returns kIncorrectNargin if any registered entry refused the counts, otherwise kUndefFun.
    return refused != 0 ? refused : kUndefFun;
}

void raiseUndefined(EngineContext* ctx, int32_t code, const char* name, int32_t length) {
    char buffer[33] = {};
    // Longer names are cut to 32 characters for the error text.
    if (length > 32) length = 32;
    std::memcpy(buffer, name, static_cast<size_t>(length));
    raiseErrorByCode(ctx, code, -1, 0, -1, buffer);
}

}  // namespace

int32_t findUserFunction(EngineContext* ctx, int32_t nameId, int32_t library) {
    return findFunctionById(ctx, nameId, 0, library, true, nullptr);
}

int32_t callFunctionById(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin, int32_t nargout,
                         bool userOnly, bool setLocation) {
    // Only negative name ids are looked up among user functions. A user function found without
    // compiled code raises kUndefFun, and userOnly raises kUndefFunOrVar. Otherwise the name's
    // text goes to callFunctionByName.
    const int32_t index = nameId < 0 ? findUserFunction(ctx, nameId, library) : -1;
    if (index > 0 && functionHeader(ctx, index) != nullptr)
        return enterUserFunction(ctx, index, nargin, nargout, setLocation);
    const char* text = nullptr;
    int32_t length = 0;
    if (getSymbolName(ctx, nameId, &text, &length) != kOk) return kUndefFunOrVar;
    if (index > 0) {
        raiseUndefined(ctx, kUndefFun, text, length);
        return kUndefFun;
    }
    if (userOnly) {
        raiseUndefined(ctx, kUndefFunOrVar, text, length);
        return kUndefFunOrVar;
    }
    return callFunctionByName(ctx, text, length, library, nargin, nargout, false, false, setLocation);
}

int32_t callFunctionByName(EngineContext* ctx, const char* name, int32_t length, int32_t library, int32_t nargin,
                           int32_t nargout, bool userOnly, bool builtinOnly, bool setLocation) {
    // A negative length means a null-terminated name. An empty name returns kNullName without
    // raising an error. Names over 32 characters get id 0 and so skip the user lookup.
    if (length < 0) length = static_cast<int32_t>(std::strlen(name));
    if (length == 0) return kNullName;
    if (!builtinOnly) {
        const int32_t nameId = length <= 32 ? findSymbol(ctx, name, length) : 0;
        const int32_t index = nameId < 0 ? findUserFunction(ctx, nameId, library) : -1;
        if (index > 0) {
            if (functionHeader(ctx, index) == nullptr) {
                raiseUndefined(ctx, kUndefFun, name, length);
                return kUndefFun;
            }
            return enterUserFunction(ctx, index, nargin, nargout, setLocation);
        }
        if (userOnly) {
            raiseUndefined(ctx, kUndefFunOrVar, name, length);
            return kUndefFunOrVar;
        }
    }
    const int32_t status = callBuiltinByName(ctx, name, length, nargin, nargout, setLocation);
    // Only kUndefFun and kIncorrectNargin from the built-in search raise an error here; other
    // statuses are returned as they are.
    if (status == kUndefFun || status == kIncorrectNargin) raiseUndefined(ctx, status, name, length);
    return status;
}

int32_t callFunctionValue(int32_t nargin, EngineContext* ctx, bool builtinOnly, int32_t library, int32_t nargout,
                          bool setLocation) {
    if (nargin < 1) return kTooFewArgin;
    // The name is the deepest of the nargin values and must be a char array. It is dropped after
    // copying, so the remaining nargin - 1 values are the inputs. A name over 32 characters
    // returns kUndefFun without raising.
    const int32_t depth = nargin - 1;
    if (!vm::isBlock(descriptorAt(ctx, depth), kBlockCharArray)) return kWrongType47;
    char name[34] = {};
    int32_t length = 0;
    int32_t status = copyStringArgument(ctx, depth, name, sizeof name, &length);
    if (status != kOk) return status;
    if (length == 0) return kNullName;
    if (length > 32) return kUndefFun;
    status = dropValues(ctx, depth, 1);
    if (status != kOk) return status;
    return callFunctionByName(ctx, name, length, library, nargin - 1, nargout, false, builtinOnly, setLocation);
}

int32_t getFunctionArity(int32_t* maxOut, int32_t depth, EngineContext* ctx, int32_t /*dispatchClass*/,
                         int32_t library, int32_t* maxIn) {
    char name[34] = {};
    int32_t length = 0;
    int32_t status = copyStringArgument(ctx, depth, name, sizeof name, &length);
    if (status != kOk) return status;
    if (length > 32) return kUndefFun;
    const int32_t nameId = findSymbol(ctx, name, length);
    const int32_t index = nameId < 0 ? findUserFunction(ctx, nameId, library) : -1;
    if (index > 0 && functionHeader(ctx, index) != nullptr) {
        const uint16_t* h = functionHeader(ctx, index);
        const int16_t flags = static_cast<int16_t>(h[0]);
        *maxIn = (flags & kFunctionVarargin) ? -static_cast<int16_t>(h[2]) : static_cast<int16_t>(h[2]);
        *maxOut = (flags & kFunctionVarargout) ? -static_cast<int16_t>(h[3]) : static_cast<int16_t>(h[3]);
        return kOk;
    }
    const FunctionTableEntry* e = findTableEntry(ctx, name, nullptr, 0, nullptr);
    if (e != nullptr) {
        *maxIn = e->maxIn >= kUnlimitedCount ? -1 : e->maxIn;
        *maxOut = e->maxOut >= kUnlimitedCount ? -1 : e->maxOut;
        return kOk;
    }
    const CoreFunctionEntry* core = findCoreFunction(name, length);
    if (core != nullptr) {
        const int32_t in = core->narginSpec & ~kNamedArguments;
        *maxIn = isUnlimitedCount(in) ? -1 : countMaximum(in);
        *maxOut = isUnlimitedCount(core->nargoutSpec) ? -1 : countMaximum(core->nargoutSpec);
        return kOk;
    }
    return kUndefFunOrVar;
}

}  // namespace kvx
