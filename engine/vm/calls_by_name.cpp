// Calls by name: run-time name resolution (user functions with class
// dispatch, registered table entries, core functions), opening the call of
// a user function or of a built-in through a small fragment on the data
// stack, function values, counts, and `exist`.
#include "engine/vm/calls_by_name.h"

#include <algorithm>
#include <cstring>

#include "engine/compiler/compiler.h"
#include "engine/context/context.h"
#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/frames.h"
#include "engine/vm/moved_calls.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

namespace {

// The longest name that is looked up. Longer names are refused or reported as undefined, and
// NameBuffer cuts them to this length.
constexpr int32_t kMaxName = 32;

// A name copied into a NUL-terminated buffer.
struct NameBuffer {
    char text[kMaxName + 1] = {};
    int32_t length = 0;
    // At most kMaxName bytes are copied. The zero-filled array has one byte more, so text stays
    // NUL-terminated even at full length.
    NameBuffer(const char* name, int32_t n) {
        length = n < kMaxName ? n : kMaxName;
        if (length > 0) std::memcpy(text, name, static_cast<size_t>(length));
    }
};

// The error text gets a NUL-terminated copy of the name, cut to kMaxName characters. number
// carries the refused count for count errors and is -1 otherwise.
int32_t raiseNamed(EngineContext* ctx, int32_t code, const char* name, int32_t length, int32_t number = -1) {
    const NameBuffer copy(name, length);
    return raiseErrorByCode(ctx, code, -1, 0, number, copy.text);
}

// Segment, nested index and offset of the running code: the form in which a new frame stores its
// return location.
void currentReturnLocation(const EngineContext* ctx, int32_t words[3]) {
    words[0] = ctx->location.segment;
    words[1] = ctx->location.nested;
    words[2] = ctx->location.offset;
}

// --- class dispatch -----------------------------------------------------------

bool isKvxClassObject(const ValueDescriptor* d) {
    // A container whose third word is a class id (negative) or a subtype above kContainerSequence.
    return isContainerFlags(d->flags) && (d->third < 0 || d->third > kContainerSequence);
}

// The dispatch class of the inputs: the first object of a KVX class, replaced
// by a later one whose class is superior.
int32_t dispatchClassOf(EngineContext* ctx, int32_t nargin) {
    // The walk goes from depth nargin - 1 (the first input) to depth 0 (the last), and only
    // negative third words count. Example: a of class A, then b of class B with B superior: A is
    // chosen, then B replaces it. If B is not superior, A stays.
    int32_t chosen = 0;
    for (int32_t depth = nargin - 1; depth >= 0; --depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        if (!isKvxClassObject(d) || d->third >= 0) continue;
        if (chosen == 0 || isSuperiorClass(ctx, d->third, chosen)) chosen = d->third;
    }
    return chosen;
}

// Depth-first over the class parts nested in an object's records: the
// function of that name qualified by each part's class.
int32_t findInClassParts(EngineContext* ctx, int32_t nameId, int32_t library, const uint64_t* data, int32_t cells,
                         int32_t depth, int32_t* partClass) {
    // The nesting limit stops the recursion on deeply nested parts.
    if (depth > 16) return -1;
    const uint64_t* end = data + cells;
    for (const auto* r = reinterpret_cast<const ElementRecord*>(data);
         reinterpret_cast<const uint64_t*>(r) + 2 <= end;) {
        // A record with a negative size, or with a payload past the end, stops the search with -1.
        if (r->size < 0 || r->data() + r->size > end) return -1;
        // A class part is a container record with a negative class id. Its own class is tried
        // before the parts nested inside it.
        if (isContainerFlags(r->flags) && r->third < 0) {
            const int32_t found = findFunctionById(ctx, nameId, r->third, library, true, nullptr);
            if (found >= 0) {
                *partClass = r->third;
                return found;
            }
            const int32_t nested = findInClassParts(ctx, nameId, library, r->data(), r->size, depth + 1, partClass);
            if (nested >= 0) return nested;
        }
        r = r->next();
    }
    return -1;
}

// The object input of class `classId` (the deepest one), or -1.
int32_t objectDepthOf(EngineContext* ctx, int32_t nargin, int32_t classId) {
    // The walk goes from the first input towards the last, so the earliest input of that class
    // wins.
    for (int32_t depth = nargin - 1; depth >= 0; --depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        if (isKvxClassObject(d) && d->third == classId) return depth;
    }
    return -1;
}

int32_t findUserCandidate(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin,
                          int32_t* dispatchClass) {
    *dispatchClass = dispatchClassOf(ctx, nargin);
    // A name id that is not negative names no user function. dispatchClass is already set, so
    // callers see it even here.
    if (nameId >= 0) return -1;
    // With an object input, the order is: a method of the dispatch class, then a method of a class
    // part inside that object, then the plain function.
    if (*dispatchClass != 0) {
        int32_t found = findFunctionById(ctx, nameId, *dispatchClass, library, true, nullptr);
        if (found >= 0) return found;
        const int32_t depth = objectDepthOf(ctx, nargin, *dispatchClass);
        if (depth >= 0) {
            int32_t partClass = 0;
            found = findInClassParts(ctx, nameId, library, valueData(ctx, depth), descriptorAt(ctx, depth)->size, 0,
                                     &partClass);
            if (found >= 0) return found;
        }
    }
    return findFunctionById(ctx, nameId, 0, library, true, nullptr);
}

// The native class selecting table methods: the first block input of
// subtype 9 or more, 0 for none.
int32_t nativeClassOf(EngineContext* ctx, int32_t nargin) {
    // The walk goes from the first input to the last; the first block input with a native-class
    // subtype wins.
    for (int32_t depth = nargin - 1; depth >= 0; --depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        if (isBlockFlags(d->flags) && d->third >= kBlockFirstNativeClass) return d->third;
    }
    return 0;
}

// The outcome of resolve. On success exactly one of userIndex, tableEntry and coreEntry is set,
// and opcode is the instruction that runs a table or core function.
struct Resolution {
    int32_t dispatchClass = 0;
    int32_t userIndex = -1;
    const FunctionTableEntry* tableEntry = nullptr;
    int32_t opcode = -1;
    const CoreFunctionEntry* coreEntry = nullptr;
    int32_t refusedCount = -1;  // the count in a 192/193 error
};

// The order is: a user function (unless builtinOnly), then registered table entries, then core
// functions. If a table entry refuses the argument counts, the core functions are never consulted,
// and that refusal is the result.
int32_t resolve(EngineContext* ctx, const char* name, int32_t length, int32_t library, int32_t nargin,
                int32_t nargout, bool builtinOnly, Resolution* out) {
    *out = Resolution{};
    // An empty name gives kNullName. A name over kMaxName cannot be any function and gives
    // kUndefFun.
    if (length <= 0) return kNullName;
    if (length > kMaxName) return kUndefFun;
    const NameBuffer key(name, length);
    if (!builtinOnly) {
        const int32_t nameId = findSymbol(ctx, key.text, key.length);
        out->userIndex = findUserCandidate(ctx, nameId, library, nargin, &out->dispatchClass);
        if (out->userIndex >= 0) return kOk;
    }
    int32_t refused = kUndefFun;
    // Table names sit in a fixed field that needs room for the terminator, so only shorter names
    // can match.
    if (length < static_cast<int32_t>(sizeof(FunctionTableEntry::name))) {
        const int32_t nativeClass = nativeClassOf(ctx, nargin);
        const FunctionTableEntry* e = nullptr;
        int32_t global = 0;
        // findTableEntry continues from the previous entry e. global receives the entry's global
        // index, which offsets its opcode.
        while ((e = findTableEntry(ctx, key.text, e, nativeClass, &global)) != nullptr) {
            if (entryKind(*e) != EntryKind::Function) continue;
            // Without a native-class input, entries tied to a class are skipped.
            if (nativeClass == 0 && e->classField > 0) continue;
            // A refused entry records which count was wrong, and the search goes on for another
            // entry of the name. Example: an entry taking 1 or 2 inputs, called with 3, fails even
            // with outputs ignored, so the result is kIncorrectNargin with count 3.
            if (!acceptsArgumentCounts(*e, nargin, nargout, nargout >= 0)) {
                const bool inputsFit = acceptsArgumentCounts(*e, nargin, -1, false);
                refused = inputsFit ? kIncorrectNargout : kIncorrectNargin;
                out->refusedCount = inputsFit ? nargout : nargin;
                continue;
            }
            out->tableEntry = e;
            out->opcode = kFirstTableOpcode + global;
            return kOk;
        }
    }
    if (refused != kUndefFun) return refused;
    if (const CoreFunctionEntry* core = findCoreFunction(key.text, key.length)) {
        // The named-arguments bit is masked off before the inputs are counted.
        if (!countAccepts(core->narginSpec & ~kNamedArguments, nargin)) {
            out->refusedCount = nargin;
            return kIncorrectNargin;
        }
        // Too few outputs against a range is accepted; enterBuiltin requests the minimum and pops
        // the surplus. Example: a minimum of 2 with nargout 1 passes here.
        if (nargout >= 0 && !countAccepts(core->nargoutSpec, nargout) &&
            !(isCountRange(core->nargoutSpec) && nargout < countMinimum(core->nargoutSpec))) {
            out->refusedCount = nargout;
            return kIncorrectNargout;
        }
        out->coreEntry = core;
        out->opcode = core->opcode;
        return kOk;
    }
    return kUndefFun;
}

// --- opening calls ---------------------------------------------------------------

int32_t enterUserFunction(EngineContext* ctx, int32_t index, int32_t dispatchClass, int32_t nargin, int32_t nargout,
                          bool setLocation) {
    // A function compiled already (the usual case) needs no call to find so.
    const bool compiled = index >= 0 && index < ctx->entryCount && functionEntryTable(ctx)[index].kind < 0 &&
                          functionEntryTable(ctx)[index].word2 > 0;
    // ensureFunctionCompiled runs only when the entry does not already show compiled code.
    int32_t status = compiled ? kOk : ensureFunctionCompiled(ctx, index);
    if (status != kOk) return status;
    // The entry is copied only after compiling, which may change the table.
    const FunctionEntry entry = functionEntryTable(ctx)[index];
    const uint16_t* header = ctx->code() + entry.word2;
    int32_t returnLocation[3];
    currentReturnLocation(ctx, returnLocation);
    (void)dispatchClass;  // the method's own class counts, not the dispatching one
    status = enterFunctionFrame(ctx, setLocation ? returnLocation : nullptr, header, entryLibrary(entry),
                                entryMethodClass(entry), nargout, nargin, false, false, false);
    if (status != kOk) return status;
    CallFrame* frame = currentFrame(ctx);
    frame->function = index;
    const int16_t flags = static_cast<int16_t>(header[0]);
    // The header's flag bits set the frame's sandbox field. The trusted bit gives 0; otherwise the
    // other bit gives 1; otherwise the field keeps the value that enterFunctionFrame gave it.
    if (flags & kFunctionTrusted) frame->sandbox = 0;
    else if (flags & kFunctionEntryBit30) frame->sandbox = 1;
    // The header's length depends on its flag word and its words 1 and 2. Execution starts right
    // after the header.
    const int32_t words = compiledHeaderWords(flags, static_cast<int16_t>(header[2]), static_cast<int16_t>(header[1]));
    setProgramCounter(ctx, kSegmentCode, header + words);
    return kOk;
}

// Puts a fragment value beneath the top `nargin` values of a new frame and
// points the program counter at it.
int32_t enterFragmentFrame(EngineContext* ctx, const uint16_t* words, int32_t count, int32_t nargin,
                           int32_t frameNargout, int32_t library, int32_t extraVariables, bool setLocation) {
    int32_t returnLocation[3];
    currentReturnLocation(ctx, returnLocation);
    int32_t status = enterFunctionFrame(ctx, setLocation ? returnLocation : nullptr, nullptr, library, 0,
                                        frameNargout, nargin, false, false, false);
    if (status != kOk) return status;
    // Extra variables become unset slots between the frame header and the inputs.
    if (extraVariables > 0) {
        // Unset local slots right after the header; the inputs move up.
        const int32_t slotsStart = ctx->frameIndex + kFrameHeaderWords;
        if (!vm::descriptorRoom(ctx, extraVariables)) {
            // Without room, the frame just opened is unwound before kStackOverflow is returned.
            unwindCallFrames(ctx, ctx->frameIndex);
            return kStackOverflow;
        }
        int32_t* d = ctx->descriptorWords();
        // Every word from the slot area up to the stack top moves up by extraVariables; -1 marks a
        // slot as unset.
        std::memmove(d + slotsStart + extraVariables, d + slotsStart,
                     static_cast<size_t>(ctx->descTop - slotsStart) * 4);
        for (int32_t i = 0; i < extraVariables; ++i) d[slotsStart + i] = -1;
        ctx->descTop += extraVariables;
        currentFrame(ctx)->slotCount = extraVariables;
    }
    void* data = nullptr;
    // The code is copied into a block value pushed on top. Its size is given in bytes, count * 2.
    status = pushBlockValue(ctx, count * 2, kBlockInterpreterValue, &data);
    if (status != kOk) {
        // A failed push unwinds the frame already opened.
        unwindCallFrames(ctx, ctx->frameIndex);
        return status;
    }
    std::memcpy(data, words, static_cast<size_t>(count) * 2);
    // The fragment value was pushed above the inputs. Rotating the top nargin + 1 values leaves it
    // at depth nargin, beneath the inputs.
    if (nargin > 0) rotateValues(ctx, nargin + 1, nargin);  // the inputs back on top
    CallFrame* frame = currentFrame(ctx);
    // The frame owns its code, which it keeps as the value beneath its inputs.
    frame->inlineFlag = kFrameOwnsCode;
    frame->library = library;
    // Execution starts at the fragment's first word, in the data segment.
    setProgramCounter(ctx, kSegmentData, reinterpret_cast<const uint16_t*>(valueData(ctx, nargin)));
    return kOk;
}

// A built-in called by name: a fragment {opcode [nargin] [nargout], pops,
// [pushvoid], retexpr} beneath the inputs.
int32_t enterBuiltin(EngineContext* ctx, const Resolution& r, int32_t nargin, int32_t nargout, bool setLocation) {
    bool countsIn = true, countsOut = true;
    int32_t request = 0;
    int32_t pops = 0;
    if (r.tableEntry != nullptr) {
        const FunctionTableEntry& e = *r.tableEntry;
        // Without an output count (nargout < 0), one output is requested when the entry needs at
        // least one, and none otherwise.
        request = nargout >= 0 ? nargout : (e.minOut > 0 ? 1 : 0);
        if (e.maxOut < kUnlimitedCount && e.maxOut < request) return kTooManyArgout;
        // A request below the minimum asks for the minimum and pops the surplus: minOut 2 with
        // nargout 1 requests 2 and pops 1.
        if (request < e.minOut) {
            pops = e.minOut - request;
            request = e.minOut;
        }
    } else {
        const CoreFunctionEntry& core = *r.coreEntry;
        // Only a count given as a range is passed as an operand word; a fixed count takes none.
        countsIn = isCountRange(core.narginSpec);
        countsOut = isCountRange(core.nargoutSpec);
        request = nargout >= 0 ? nargout : (countMinimum(core.nargoutSpec) > 0 ? 1 : 0);
        // An optional output reaches a built-in whose outputs may be none
        // as a compiled call passes it: the built-in gives one value, void
        // when it returns nothing, as it would for literal arguments.
        if (nargout < 0 && countsOut && request == 0 &&
            (isUnlimitedCount(core.nargoutSpec) || countMaximum(core.nargoutSpec) > 0))
            request = -1;
        // A fixed output count always comes in full, and outputs beyond the request are popped.
        // Example: a fixed 2 with nargout 1 pops 1, while nargout 3 gives kTooManyArgout.
        if (!countsOut) {
            if (request > core.nargoutSpec) return kTooManyArgout;
            pops = core.nargoutSpec - request;
            request = core.nargoutSpec;
        } else if (request >= 0 && request < countMinimum(core.nargoutSpec)) {
            // A range whose minimum exceeds the request gets the minimum, and the surplus is
            // popped.
            pops = countMinimum(core.nargoutSpec) - request;
            request = countMinimum(core.nargoutSpec);
        }
    }
    // The buffer holds the opcode, two counts, up to 60 pops, pushvoid and retexpr: at most 65 of
    // its 72 words.
    if (pops > 60) return kTooManyArgout;
    uint16_t words[72];
    int32_t n = 0;
    words[n++] = static_cast<uint16_t>(r.opcode);
    if (countsIn) words[n++] = static_cast<uint16_t>(nargin);
    if (countsOut) words[n++] = static_cast<uint16_t>(request);
    for (int32_t k = 0; k < pops; ++k) words[n++] = kOpPop;
    // When the caller gave no count and nothing is left after the pops, pushvoid supplies the one
    // value the frame returns.
    const bool pushVoidResult = nargout < 0 && request >= 0 && request - pops == 0;
    if (pushVoidResult) words[n++] = kOpPushvoid;
    words[n++] = kOpRetexpr;
    // Without an explicit count, the fragment frame returns one value.
    const int32_t frameNargout = nargout >= 0 ? nargout : 1;
    return enterFragmentFrame(ctx, words, n, nargin, frameNargout, 0, 0, setLocation);
}

int32_t callByName(EngineContext* ctx, const char* name, int32_t length, int32_t library, int32_t nargin,
                   int32_t nargout, bool userOnly, bool builtinOnly, bool setLocation) {
    // A negative length means the name is NUL-terminated.
    if (length < 0) length = static_cast<int32_t>(std::strlen(name));
    if (length == 0) return raiseErrorByCode(ctx, kNullName, -1, 0, -1, nullptr);
    // An out-of-range library index falls back to 0.
    if (library < 0 || library >= ctx->entryCount) library = 0;
    Resolution r;
    int32_t status = resolve(ctx, name, length, library, nargin, nargout, builtinOnly, &r);
    // A user function that was found is entered, whatever status resolve reported.
    if (r.userIndex >= 0) {
        status = enterUserFunction(ctx, r.userIndex, r.dispatchClass, nargin, nargout, setLocation);
        // kUndefFun from entering is raised with the name, and the status is returned unchanged.
        if (status == kUndefFun) raiseNamed(ctx, kUndefFun, name, length);
        return status;
    }
    // With userOnly and no user function, the error is an undefined function or variable, even if
    // a built-in matches.
    if (userOnly) return raiseNamed(ctx, kUndefFunOrVar, name, length);
    // Count refusals carry the refused count into the message.
    if (status == kIncorrectNargin || status == kIncorrectNargout)
        return raiseNamed(ctx, status, name, length, r.refusedCount);
    if (status != kOk) return raiseNamed(ctx, status, name, length);
    // A table or core function was resolved: its fragment frame opens, and kTooManyArgout from
    // there is raised with the name.
    status = enterBuiltin(ctx, r, nargin, nargout, setLocation);
    if (status == kTooManyArgout) raiseNamed(ctx, status, name, length);
    return status;
}

// The `call` instruction's path: the interned name finds a user function
// without going through its text; other names resolve by text, skipping
// the user functions already looked for.
// The user functions that calls by identifier resolved last, remembered per
// (context, name, library) for calls without object inputs. A memo holds
// while the function table and code memory keep the sizes they had and the
// chosen entry is unchanged: loading a library, defining, compiling or
// clearing functions changes one of them, so a redefinition takes effect
// at the next call.
struct CalleeMemo {
    // The context, name id and library this memo belongs to. A lookup for another triple that
    // hashes to this slot misses.
    const EngineContext* ctx = nullptr;
    int32_t nameId = 0, library = -1, index = -1;
    // The function table size, code memory end and symbol size at the time of remembering. Any
    // change invalidates the memo.
    int32_t entryCount = 0, nextCode = 0, symbolBytes = 0;
    // A copy of the chosen entry, compared byte for byte on each use.
    FunctionEntry entry{};
};
// A direct-mapped table: a new memo overwrites whatever shares its slot.
constexpr int32_t kCalleeMemos = 256;
// Each thread has its own memo table.
thread_local CalleeMemo gCalleeMemos[kCalleeMemos];

CalleeMemo& calleeMemo(const EngineContext* ctx, int32_t nameId, int32_t library) {
    // Mixes the context address, the name id scaled by a multiplicative constant, and the library.
    // The slot is then folded with the high bits and taken modulo kCalleeMemos.
    const uint64_t key = (reinterpret_cast<uintptr_t>(ctx) >> 4) ^ (static_cast<uint32_t>(nameId) * 0x9E3779B1u) ^
                         (static_cast<uint64_t>(library) << 7);
    return gCalleeMemos[(key ^ (key >> 11)) % kCalleeMemos];
}

bool sameTableState(const CalleeMemo& m, const EngineContext* ctx) {
    return m.entryCount == ctx->entryCount && m.nextCode == ctx->nextCode && m.symbolBytes == ctx->symbolBytesNegated;
}

// Inlined: it is on the path of every call by identifier.
[[gnu::always_inline]] inline int32_t rememberedCallee(EngineContext* ctx, int32_t nameId, int32_t library) {
    const CalleeMemo& m = calleeMemo(ctx, nameId, library);
    // A hit needs the same context, name and library, and unchanged table sizes.
    if (m.ctx != ctx || m.nameId != nameId || m.library != library || !sameTableState(m, ctx)) return -1;
    // Index 0 and indices outside the table never hit.
    if (m.index <= 0 || m.index >= ctx->entryCount) return -1;
    const FunctionEntry& e = functionEntryTable(ctx)[m.index];
    // Any change to the stored entry turns the memo into a miss.
    return std::memcmp(&e, &m.entry, sizeof e) == 0 ? m.index : -1;
}

// Overwrites the slot unconditionally, taking a snapshot of the table state and of the entry at
// index.
void rememberCallee(EngineContext* ctx, int32_t nameId, int32_t library, int32_t index) {
    CalleeMemo& m = calleeMemo(ctx, nameId, library);
    m.ctx = ctx;
    m.nameId = nameId;
    m.library = library;
    m.index = index;
    m.entryCount = ctx->entryCount;
    m.nextCode = ctx->nextCode;
    m.symbolBytes = ctx->symbolBytesNegated;
    m.entry = functionEntryTable(ctx)[index];
}

int32_t callById(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin, int32_t nargout, bool userOnly,
                 bool setLocation) {
    // The frame must hold the nargin inputs.
    if (!frameHoldsValues(ctx, nargin)) return kBadContext;
    // Only negative name ids are symbols that can name functions.
    if (nameId >= 0) return kUndefFunOrVar;
    if (library < 0 || library >= ctx->entryCount) library = 0;
    int32_t dispatchClass = dispatchClassOf(ctx, nargin);
    // The memo is used only without class-object inputs, since dispatch may choose another method.
    if (dispatchClass == 0) {
        const int32_t known = rememberedCallee(ctx, nameId, library);
        if (known > 0) {
            const int32_t status = enterUserFunction(ctx, known, 0, nargin, nargout, setLocation);
            // kUndefFun from the remembered entry falls through to a full lookup. Any other
            // status, success included, is final.
            if (status != kUndefFun) return status;
        }
    }
    const int32_t index = findUserCandidate(ctx, nameId, library, nargin, &dispatchClass);
    int32_t status = kOk;
    if (index >= 0) {
        status = enterUserFunction(ctx, index, dispatchClass, nargin, nargout, setLocation);
        // Only successful, non-dispatched calls are remembered.
        if (status == kOk && dispatchClass == 0) rememberCallee(ctx, nameId, library, index);
        if (status != kUndefFun) return status;
    }
    const char* text = nullptr;
    int32_t length = 0;
    if (getSymbolName(ctx, nameId, &text, &length) != kOk) return kUndefFunOrVar;
    // A user function was found but could not be entered: it is reported with its name, and no
    // built-in is tried.
    if (index >= 0) return raiseNamed(ctx, kUndefFun, text, length);
    // The symbol's text is copied because resolve and callByName expect a NUL-terminated name.
    const NameBuffer name(text, length);
    if (userOnly) {
        // The compiler leaves a call to user code when a built-in of the
        // name refuses the argument counts; without such a function the
        // built-in's refusal is the error.
        Resolution r;
        const int32_t refused = resolve(ctx, name.text, name.length, library, nargin, nargout, true, &r);
        if (refused == kIncorrectNargin || refused == kIncorrectNargout)
            return raiseNamed(ctx, refused, text, length, r.refusedCount);
        return raiseNamed(ctx, kUndefFunOrVar, text, length);
    }
    // No user function exists, so the name is looked up among built-ins only.
    return callByName(ctx, name.text, name.length, library, nargin, nargout, false, true, setLocation);
}

// Opens the inline frame of the inline function beneath the inputs.
int32_t enterInlineFunction(EngineContext* ctx, int32_t nargin, int32_t library, int32_t nargout, bool setLocation,
                            bool reentry = false) {
    int32_t returnLocation[3];
    currentReturnLocation(ctx, returnLocation);
    int32_t status = enterFunctionFrame(ctx, setLocation ? returnLocation : nullptr, nullptr, library, 0, nargout,
                                        nargin, true, false, reentry);
    if (status != kOk) return status;
    // The value now lies just above the slots, on top of the stack.
    const uint16_t* header = reinterpret_cast<const uint16_t*>(valueData(ctx, 0)) + 1;
    const int16_t flags = static_cast<int16_t>(header[0]);
    const int32_t words = compiledHeaderWords(flags, static_cast<int16_t>(header[2]), static_cast<int16_t>(header[1]));
    setProgramCounter(ctx, kSegmentData, header + words);
    return kOk;
}

// A pending call (subtype 8): its argument records are inserted beneath the
// inputs and its resume marker names the function.
int32_t callPendingValue(EngineContext* ctx, int32_t nargin, int32_t library, int32_t nargout, bool setLocation) {
    // The pending value is the deepest of the nargin values, the first one passed.
    const int32_t depth = nargin - 1;
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    const uint64_t* data = valueData(ctx, depth);
    const uint64_t* end = data + d->size;
    int32_t arguments = 0, nameId = 0;
    // The records before the marker are the arguments; the marker's third word is the name id.
    for (const auto* r = reinterpret_cast<const ElementRecord*>(data);
         reinterpret_cast<const uint64_t*>(r) + 2 <= end; r = r->next()) {
        // A malformed record stops the call with kWrongType47.
        if (r->size < 0 || r->data() + r->size > end) return kWrongType47;
        if (r->flags == kFlagMarker) {
            nameId = r->third;
            break;
        }
        ++arguments;
    }
    // Without a marker nameId stays 0, which fails here, as does any other non-negative id.
    if (nameId >= 0) return kWrongType47;
    // Push copies of the arguments; the value itself then goes.
    for (int32_t k = 0; k < arguments; ++k) {
        // Each push moves the pending value one deeper, so depth + k still addresses it, and its
        // k-th record is the next argument.
        const auto* r = reinterpret_cast<const ElementRecord*>(valueData(ctx, depth + k));
        for (int32_t j = 0; j < k; ++j) r = r->next();
        const int32_t status = pushValueFromRecord(ctx, r);
        if (status != kOk) return status;
    }
    // Stack: value, inputs (nargin - 1), arguments (k): arguments below the inputs.
    int32_t status = nargin > 1 ? rotateValues(ctx, nargin - 1 + arguments, nargin - 1) : kOk;
    if (status == kOk) status = dropValues(ctx, nargin - 1 + arguments, 1);
    if (status != kOk) return status;
    return callById(ctx, nameId, library, nargin - 1 + arguments, nargout, false, setLocation);
}

int32_t callValue(int32_t nargin, EngineContext* ctx, bool builtinOnly, int32_t library, int32_t nargout,
                  bool setLocation) {
    // The function value counts as one of the nargin values.
    if (nargin < 1) return kTooFewArgin;
    if (library < 0 || library >= ctx->entryCount) library = 0;
    const int32_t depth = nargin - 1;
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!builtinOnly && isBlockFlags(d->flags)) {
        // An inline function is entered with the values above it as its inputs.
        if (d->third == kBlockInlineFunction) return enterInlineFunction(ctx, nargin - 1, library, nargout, setLocation);
        if (d->third == kBlockFunctionReference) {
            // A function reference holds an int16 name length, an int16 owning library and the
            // name bytes. The length must fit within the value's 8-byte cells.
            const auto* bytes = reinterpret_cast<const char*>(valueData(ctx, depth));
            int16_t length = 0, owner = 0;
            std::memcpy(&length, bytes, 2);
            std::memcpy(&owner, bytes + 2, 2);
            if (length <= 0 || 4 + int64_t{length} > int64_t{d->size} * 8) return kWrongType47;
            if (length > kMaxName) return raiseNamed(ctx, kUndefFun, bytes + 4, length);
            const NameBuffer name(bytes + 4, length);
            // The reference is dropped, leaving just the inputs, and the call runs in the
            // reference's owning library.
            int32_t status = dropValues(ctx, depth, 1);
            if (status != kOk) return status;
            return callByName(ctx, name.text, name.length, owner, nargin - 1, nargout, false, false, setLocation);
        }
        // An interpreter value in this position is a pending call.
        if (d->third == kBlockInterpreterValue) return callPendingValue(ctx, nargin, library, nargout, setLocation);
    }
    // Anything else must be a char array that holds the name.
    if (!isBlockFlags(d->flags) || d->third != kBlockCharArray) return kWrongType47;
    // The buffer is larger than kMaxName, so an overlong name shows up as length > kMaxName.
    char text[kMaxName + 2] = {};
    int32_t length = 0;
    int32_t status = copyStringArgument(ctx, depth, text, sizeof text, &length);
    // An overlong name, whether cut by the buffer or not, is raised as undefined with its first
    // kMaxName characters.
    if (status == kObjTooLarge || (status == kOk && length > kMaxName)) return raiseNamed(ctx, kUndefFun, text, kMaxName);
    if (status != kOk) return status;
    if (length == 0) return raiseErrorByCode(ctx, kNullName, -1, 0, -1, nullptr);
    status = dropValues(ctx, depth, 1);
    if (status != kOk) return status;
    // The char array is dropped, and the name resolves by text, with builtinOnly passed through.
    return callByName(ctx, text, length, library, nargin - 1, nargout, false, builtinOnly, setLocation);
}

// --- counts -----------------------------------------------------------------------

struct Counts {
    int32_t in = 0, out = 0;
    bool varIn = false, namedIn = false, varOut = false;
};

// Header words: 0 holds the flags, 2 the input count and 3 the output count, each read as signed
// 16 bits.
void headerCounts(const uint16_t* header, Counts* c) {
    const int16_t flags = static_cast<int16_t>(header[0]);
    c->in = static_cast<int16_t>(header[2]);
    c->out = static_cast<int16_t>(header[3]);
    c->varIn = (flags & kFunctionVarargin) != 0;
    c->namedIn = (flags & kFunctionNamedargin) != 0;
    c->varOut = (flags & kFunctionVarargout) != 0;
}

int32_t signatureOf(EngineContext* ctx, const char* name, int32_t length, const char* qualifier,
                    int32_t qualifierLength, int32_t library, bool useLists, Counts* c) {
    if (length <= 0 || length > kMaxName) return kUndefFunOrVar;
    if (library < 0 || library >= ctx->entryCount) library = 0;
    // User functions come first. They are compiled so that their header can be read.
    const int32_t index = findFunction(qualifier, name, length, ctx, qualifierLength, library, useLists, nullptr);
    if (index >= 0) {
        const int32_t status = ensureFunctionCompiled(ctx, index);
        if (status != kOk) return status;
        headerCounts(ctx->code() + functionEntryTable(ctx)[index].word2, c);
        return kOk;
    }
    const NameBuffer key(name, length);
    if (length < static_cast<int32_t>(sizeof(FunctionTableEntry::name))) {
        if (const FunctionTableEntry* e = findTableEntry(ctx, key.text, nullptr, 0, nullptr)) {
            // For table entries, an unlimited count is given as -1.
            c->in = e->maxIn >= kUnlimitedCount ? -1 : e->maxIn;
            c->out = e->maxOut >= kUnlimitedCount ? -1 : e->maxOut;
            // Named arguments are marked by a special maximum input count.
            c->namedIn = e->maxIn == kNamedArgumentsAccepted;
            return kOk;
        }
    }
    // Core functions come last, with the named-arguments bit masked off before the input count is
    // read.
    if (const CoreFunctionEntry* core = findCoreFunction(key.text, key.length)) {
        const int32_t in = core->narginSpec & ~kNamedArguments;
        c->in = isUnlimitedCount(in) ? -1 : countMaximum(in);
        c->out = isUnlimitedCount(core->nargoutSpec) ? -1 : countMaximum(core->nargoutSpec);
        c->namedIn = (core->narginSpec & kNamedArguments) != 0;
        return kOk;
    }
    return kUndefFunOrVar;
}

// --- exist ---------------------------------------------------------------------------

bool variableExists(EngineContext* ctx, const char* name, int32_t length) {
    int32_t count = 0;
    const char* names = nullptr;
    getCurrentVariableNames(ctx, &count, &names);
    // No name table, or an overlong name, means no such variable.
    if (names == nullptr || length > kMaxName) return false;
    for (int32_t i = 0; i < count; ++i) {
        // Names are fixed 32-byte fields that are not always NUL-terminated, so strnlen bounds the
        // comparison.
        const char* v = names + 32 * static_cast<int64_t>(i);
        if (strnlen(v, 32) != static_cast<size_t>(length) || std::memcmp(v, name, static_cast<size_t>(length)) != 0)
            continue;
        int32_t* slot = findVariableSlot(ctx, i);
        // A variable of that name exists only when its slot resolves to a block, that is, when it
        // is set.
        return slot != nullptr && resolveVariableBlock(ctx, *slot) > 0;
    }
    return false;
}

bool compiledFunctionExists(EngineContext* ctx, const char* name, int32_t length) {
    // The search runs in the current library, and only an entry with a positive word2 counts.
    const int32_t index = findFunction(nullptr, name, length, ctx, 0, currentLibrary(ctx), true, nullptr);
    return index >= 0 && functionEntryTable(ctx)[index].word2 > 0;
}

bool builtinExists(EngineContext* ctx, const char* name, int32_t length) {
    if (length <= 0 || length > kMaxName) return false;
    const NameBuffer key(name, length);
    // Table entries are tried first when the name fits their field, then core functions.
    if (length < static_cast<int32_t>(sizeof(FunctionTableEntry::name)) &&
        findTableEntry(ctx, key.text, nullptr, 0, nullptr) != nullptr)
        return true;
    return findCoreFunction(key.text, key.length) != nullptr;
}

// --- instruction handlers ---------------------------------------------------------------

int32_t fevalInstruction(EngineContext* ctx, const uint16_t* operands, bool builtinOnly) {
    // Operands are signed. nargin counts the function value and its inputs, and a negative nargout
    // means no count was given.
    const int32_t nargin = static_cast<int16_t>(operands[0]);
    const int32_t nargout = static_cast<int16_t>(operands[1]);
    if (!frameHoldsValues(ctx, nargin)) return kBadContext;  // the function and its inputs
    return callValue(nargin, ctx, builtinOnly, currentLibrary(ctx), nargout, true);
}
// feval resolves among all functions. builtin accepts only a char-array name and skips user
// functions.
int32_t runFeval(EngineContext* ctx, const uint16_t* operands) { return fevalInstruction(ctx, operands, false); }
int32_t runBuiltin(EngineContext* ctx, const uint16_t* operands) { return fevalInstruction(ctx, operands, true); }

}  // namespace

int32_t currentLibrary(EngineContext* ctx) {
    const CallFrame* frame = currentFrame(ctx);
    // No frame, or a frame whose library is out of range, gives library 0.
    if (frame == nullptr || frame->library < 0 || frame->library >= ctx->entryCount) return 0;
    return frame->library;
}

// Resolves without opening a call; any output pointer may be null.
int32_t resolveFunction(int32_t* dispatchClass, EngineContext* ctx, const char* name, int32_t length, int32_t library,
                        int32_t nargin, int32_t nargout, int32_t* userIndex, const FunctionTableEntry** tableEntry,
                        int32_t* opcode, const CoreFunctionEntry** coreEntry) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(name));
    if (library < 0 || library >= ctx->entryCount) library = 0;
    Resolution r;
    const int32_t status = resolve(ctx, name, length, library, nargin, nargout, false, &r);
    if (dispatchClass) *dispatchClass = r.dispatchClass;
    if (userIndex) *userIndex = r.userIndex;
    if (tableEntry) *tableEntry = r.tableEntry;
    if (opcode) *opcode = r.opcode;
    if (coreEntry) *coreEntry = r.coreEntry;
    return status;
}

int32_t callFunctionByName(EngineContext* ctx, const char* name, int32_t length, int32_t library, int32_t nargin,
                           int32_t nargout, bool userOnly, bool builtinOnly, bool setLocation) {
    return callByName(ctx, name, length, library, nargin, nargout, userOnly, builtinOnly, setLocation);
}

namespace {

// The user function a call by identifier enters for inputs without objects
// (as callById resolves it), when its header binds positional inputs only.
int32_t plainUserCallee(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin, int32_t nargout) {
    for (int32_t depth = 0; depth < nargin; ++depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        // Key-flagged inputs and class objects with a class id leave the fast path.
        if (d->flags == kFlagKey || (isKvxClassObject(d) && d->third < 0)) return -1;
    }
    // The memo is tried first, then a full lookup, whose result must not be dispatched.
    int32_t index = rememberedCallee(ctx, nameId, library);
    if (index <= 0) {
        int32_t dispatchClass = 0;
        index = findUserCandidate(ctx, nameId, library, nargin, &dispatchClass);
        if (dispatchClass != 0) return -1;
    }
    if (index <= 0 || index >= ctx->entryCount) return -1;
    const FunctionEntry& entry = functionEntryTable(ctx)[index];
    if (entry.kind >= 0 || entry.word2 <= 0) return -1;  // not compiled yet: the usual road
    const int16_t* h = reinterpret_cast<const int16_t*>(ctx->code() + entry.word2);
    // Functions with varargin, named inputs, varargout or the constant flag are refused.
    if (h[0] & (kFunctionVarargin | kFunctionNamedargin | kFunctionVarargout | kFunctionConstant)) return -1;
    // Calls with more inputs or outputs than the header declares are refused as well.
    if (nargin > h[2] || nargout > h[3]) return -1;
    return index;
}

}  // namespace

int32_t callFunctionByIdMovingInput(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin,
                                    int32_t nargout, int32_t movedDepth, int32_t callerFrame, int32_t slot) {
    if (library < 0 || library >= ctx->entryCount) library = 0;
    // The fast path needs a symbol, inputs held by the frame, and a moved input among them.
    const int32_t index = nameId < 0 && frameHoldsValues(ctx, nargin) && movedDepth < nargin
                              ? plainUserCallee(ctx, nameId, library, nargin, nargout)
                              : -1;
    // The callee's frame opens first; then handOverMovedInput passes it the value in the caller's
    // slot.
    if (index > 0) {
        const int32_t status = enterUserFunction(ctx, index, 0, nargin, nargout, true);
        if (status != kOk) return status;
        rememberCallee(ctx, nameId, library, index);
        vm::handOverMovedInput(ctx, nargin, movedDepth, callerFrame, slot);
        return kOk;
    }
    // Any other callee sees a copy of the value, as from `getvar`.
    const ElementRecord* rec = vm::record(ctx, frameAt(ctx, callerFrame)->slots()[slot]);
    const int32_t status = resizeValue(ctx, movedDepth, rec->size);
    if (status != kOk) return status;
    ValueDescriptor* d = descriptorAt(ctx, movedDepth);
    d->flags = rec->flags;
    d->size = rec->size;
    d->third = rec->third;
    if (rec->size > 0) std::memcpy(valueData(ctx, movedDepth), rec->data(), static_cast<size_t>(rec->size) * 8);
    // The general path then runs with userOnly and setLocation set.
    return callFunctionById(ctx, nameId, library, nargin, nargout, true, true);
}

int32_t callFunctionById(EngineContext* ctx, int32_t nameId, int32_t library, int32_t nargin, int32_t nargout,
                         bool userOnly, bool setLocation) {
    return callById(ctx, nameId, library, nargin, nargout, userOnly, setLocation);
}

int32_t rememberedUserCallee(EngineContext* ctx, int32_t nameId, int32_t library) {
    return rememberedCallee(ctx, nameId, library);
}

int32_t findUserFunction(EngineContext* ctx, int32_t nameId, int32_t library) {
    return findFunctionById(ctx, nameId, 0, library, true, nullptr);
}

int32_t callFunctionValue(int32_t nargin, EngineContext* ctx, bool builtinOnly, int32_t library, int32_t nargout,
                          bool setLocation) {
    return callValue(nargin, ctx, builtinOnly, library, nargout, setLocation);
}

int32_t callInlineFunctionValue(EngineContext* ctx, int32_t nargin, int32_t library, int32_t nargout,
                                bool setLocation, bool reentry) {
    if (library < 0 || library >= ctx->entryCount) library = 0;
    return enterInlineFunction(ctx, nargin, library, nargout, setLocation, reentry);
}

int32_t getFunctionSignature(EngineContext* ctx, const char* name, const char* qualifier, int32_t library,
                             bool useLists, int32_t* maxIn, int32_t* maxOut, bool* variableIn, bool* namedIn,
                             bool* variableOut) {
    Counts c;
    // A null name gives length 0, which signatureOf refuses.
    const int32_t length = name != nullptr ? static_cast<int32_t>(std::strlen(name)) : 0;
    const int32_t qualifierLength = qualifier != nullptr ? static_cast<int32_t>(std::strlen(qualifier)) : 0;
    const int32_t status = signatureOf(ctx, name, length, qualifier, qualifierLength, library, useLists, &c);
    if (status != kOk) return status;
    if (maxIn) *maxIn = c.in;
    if (maxOut) *maxOut = c.out;
    if (variableIn) *variableIn = c.varIn;
    if (namedIn) *namedIn = c.namedIn;
    if (variableOut) *variableOut = c.varOut;
    return kOk;
}

int32_t getFunctionArity(int32_t* maxOut, int32_t depth, EngineContext* ctx, int32_t dispatchClass,
                         int32_t library, int32_t* maxIn) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    Counts c;
    if (isBlockFlags(d->flags) && d->third == kBlockInlineFunction) {
        const uint16_t* header = reinterpret_cast<const uint16_t*>(valueData(ctx, depth)) + 1;
        headerCounts(header, &c);
        ElementRecord* bound = nullptr;
        // A bound argument record supplies one input, so one fewer is counted.
        if (getInlineFunction(ctx, depth, nullptr, nullptr, &bound) == kOk && bound != nullptr && c.in > 0) --c.in;
    } else {
        char name[kMaxName + 2] = {};
        int32_t length = 0;
        int32_t status = kOk;
        if (isBlockFlags(d->flags) && d->third == kBlockFunctionReference) {
            const auto* bytes = reinterpret_cast<const char*>(valueData(ctx, depth));
            int16_t n = 0, owner = 0;
            std::memcpy(&n, bytes, 2);
            std::memcpy(&owner, bytes + 2, 2);
            // The layout is the same as in callValue, and the reference's owner becomes the
            // library searched.
            if (n < 0 || 4 + int64_t{n} > int64_t{d->size} * 8) return kWrongType47;
            if (n > kMaxName) return kUndefFun;
            std::memcpy(name, bytes + 4, static_cast<size_t>(n));
            length = n;
            library = owner;
        } else {
            status = copyStringArgument(ctx, depth, name, sizeof name, &length);
            if (status == kObjTooLarge || (status == kOk && length > kMaxName)) return kUndefFun;
            if (status != kOk) return status;
        }
        // A method of the dispatch class first, then the plain function.
        status = kUndefFunOrVar;
        const char* qualifier = nullptr;
        int32_t qualifierLength = 0;
        // A negative dispatchClass is a class symbol, so its method's signature is tried first.
        if (dispatchClass < 0 && getSymbolName(ctx, dispatchClass, &qualifier, &qualifierLength) == kOk)
            status = signatureOf(ctx, name, length, qualifier, qualifierLength, library, true, &c);
        if (status != kOk) status = signatureOf(ctx, name, length, nullptr, 0, library, true, &c);
        if (status != kOk) return status;
    }
    *maxIn = c.varIn ? -c.in : c.in;
    *maxOut = c.varOut ? -c.out : c.out;
    // Variable counts come back negated: varargin with c.in 2 gives maxIn -2.
    return kOk;
}

int32_t builtinExist(EngineContext* ctx, int32_t nargin, int32_t) {
    // One or two inputs: the name, then an optional kind.
    if (nargin < 1 || nargin > 2) return kTooManyArgin;
    // 'a', or any letter other than v, f and b, searches variables, compiled functions and
    // built-ins, in that order.
    char kind = 'a';
    if (nargin == 2) {
        char word[8] = {};
        int32_t length = 0;
        const int32_t status = copyStringArgument(ctx, 0, word, sizeof word, &length);
        // An overlong kind word is accepted; only its first letter counts.
        if (status != kOk && status != kObjTooLarge) return kWrongType47;
        if (length > 0) kind = word[0];
    }
    char name[kMaxName + 2] = {};
    int32_t length = 0;
    int32_t status = copyStringArgument(ctx, nargin - 1, name, sizeof name, &length);
    bool found = false;
    // An empty or overlong name is simply reported as not found.
    if (status == kOk && length > 0 && length <= kMaxName) {
        const bool all = kind != 'v' && kind != 'f' && kind != 'b';
        if (all || kind == 'v') found = variableExists(ctx, name, length);
        if (!found && (all || kind == 'f')) found = compiledFunctionExists(ctx, name, length);
        if (!found && (all || kind == 'b')) found = builtinExists(ctx, name, length);
    } else if (status != kOk && status != kObjTooLarge) {
        return kWrongType47;
    }
    // The inputs are replaced by a logical 1 or 0.
    vm::popValues(ctx, nargin);
    return pushLogical(ctx, found ? 1 : 0);
}

int32_t enterCodeFragment(int32_t extraVariables, int32_t nargout, EngineContext* ctx, const uint16_t* words,
                          int32_t count, int32_t nargin, int32_t library) {
    // Negative counts are bad arguments.
    if (count < 0 || extraVariables < 0 || nargin < 0) return kBadArg;
    if (library < 0 || library >= ctx->entryCount) library = 0;
    // The fragment and its closing retexpr, built in place on the free data stack.
    int64_t bytes = 0;
    void* space = nullptr;
    getFreeDataSpace(ctx, &bytes, &space);
    // The free space must hold the words, the closing retexpr and 16 spare words.
    if (bytes / 2 < int64_t{count} + 1 + 16) return kDataOverflow;
    // The copy sits at the very end of the free space, so the block value pushed at the bottom
    // does not overwrite it.
    uint16_t* copy = static_cast<uint16_t*>(space) + (bytes / 2 - count - 1);
    std::memmove(copy, words, static_cast<size_t>(count) * 2);
    copy[count] = kOpRetexpr;
    // enterFragmentFrame copies it again into its value (below the copy).
    return enterFragmentFrame(ctx, copy, count + 1, nargin, nargout, library, extraVariables,
                              ctx->location.segment != kSegmentNone);
}

// --- run-time compilation --------------------------------------------------------------

namespace {

// True when a "+readfn" hook is registered: unknown names may then be
// functions that are read on demand, so they are compiled as calls by name.
bool hasFunctionFileHook(EngineContext* ctx) { return findTableEntry(ctx, "+readfn", nullptr, 0, nullptr) != nullptr; }

// Removes the unset variables of the base workspace from its table ("ans"
// stays). Only while nothing runs above it: running code knows its
// variables by index.
void compactBaseWorkspace(CallFrame* base) {
    int32_t kept = 0;
    for (int32_t i = 0; i < base->slotCount; ++i) {
        // ans is kept even while it is unset.
        const bool isAns = std::strncmp(base->workspaceName(i), "ans", 32) == 0;
        if (base->slots()[i] == -1 && !isAns) continue;
        // Kept slots and their names move down over the removed ones, in order.
        if (kept != i) {
            base->slots()[kept] = base->slots()[i];
            std::memcpy(base->workspaceName(kept), base->workspaceName(i), kVariableNameBytes);
        }
        ++kept;
    }
    // Freed entries are reset to unset slots with zeroed names.
    for (int32_t i = kept; i < base->workspaceCapacity; ++i) {
        base->slots()[i] = -1;
        std::memset(base->workspaceName(i), 0, kVariableNameBytes);
    }
    base->slotCount = kept;
}

// Makes `ans` variable 0 of a workspace that has no `ans` (all others move
// up by one); false when the table is full.
bool insertAns(CallFrame* frame) {
    // An existing ans anywhere in the table leaves it unchanged.
    for (int32_t i = 0; i < frame->slotCount; ++i)
        if (std::strncmp(frame->workspaceName(i), "ans", 32) == 0) return true;
    if (frame->slotCount >= frame->workspaceCapacity) return false;
    // Moving from the top down means nothing is overwritten before it has moved.
    for (int32_t i = frame->slotCount; i > 0; --i) {
        frame->slots()[i] = frame->slots()[i - 1];
        std::memcpy(frame->workspaceName(i), frame->workspaceName(i - 1), kVariableNameBytes);
    }
    frame->slots()[0] = -1;
    std::memset(frame->workspaceName(0), 0, kVariableNameBytes);
    std::memcpy(frame->workspaceName(0), "ans", 3);
    ++frame->slotCount;
    return true;
}

// Gives workspace frame `w` up to `more` further variable slots, moving
// everything above it; returns how many it got (0: none).
int32_t growWorkspace(EngineContext* ctx, int32_t w, int32_t more) {
    CallFrame* frame = frameAt(ctx, w);
    while (more > 0 && !vm::descriptorRoom(ctx, 9 * int64_t{more} + 1024)) --more;
    if (more <= 0) return 0;
    const int32_t capacity = frame->workspaceCapacity;
    // The first word past the frame's slot words and name table.
    const int32_t end = w + kFrameHeaderWords + 9 * capacity;
    const int32_t shift = 9 * more;
    // The frame opened just above w counts its distance back to it.
    int32_t child = -1;
    // Walks back from the newest frame to find the one whose previous frame is w.
    for (int32_t f = ctx->frameIndex; f > w;) {
        const int32_t previous = previousFrameIndex(ctx, f);
        if (previous == w) child = f;
        if (previous <= w) break;
        f = previous;
    }
    int32_t* words = ctx->descriptorWords();
    // Everything above the tables moves up by nine words per new slot.
    std::memmove(words + end + shift, words + end, static_cast<size_t>(ctx->descTop - end) * 4);
    char* oldNames = reinterpret_cast<char*>(words + w + kFrameHeaderWords + capacity);
    char* newNames = reinterpret_cast<char*>(words + w + kFrameHeaderWords + capacity + more);
    // The names move up by more words to open room for the new slot words, and the new names start
    // zeroed.
    std::memmove(newNames, oldNames, static_cast<size_t>(capacity) * kVariableNameBytes);
    for (int32_t i = capacity; i < capacity + more; ++i) words[w + kFrameHeaderWords + i] = -1;
    std::memset(newNames + static_cast<size_t>(capacity) * kVariableNameBytes, 0,
                static_cast<size_t>(more) * kVariableNameBytes);
    frame->workspaceCapacity = capacity + more;
    ctx->descTop += shift;
    // Frame indices above w shift with the data, and the child's stored distance back to w grows
    // by the same shift.
    if (ctx->frameIndex > w) ctx->frameIndex += shift;
    if (child >= 0) frameAt(ctx, child + shift)->previousDistance += shift;
    return more;
}

struct TextCompilation {
    int32_t nargout = 0;
    int32_t library = 0;
    uint32_t options = 0;
    int32_t line = 1;
    int32_t* values = nullptr;  // a list of expressions, one value each: their number
};

int32_t compileText(EngineContext* ctx, const char* text, int32_t length, const TextCompilation& how,
                    int32_t* errorLine) {
    // Without a frame there is nothing to compile into.
    if (ctx->frameIndex < 0) return kBadContext;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    int32_t returnLocation[3];
    currentReturnLocation(ctx, returnLocation);
    const bool storeReturn = (how.options & kCommandStoreReturn) != 0;
    const int32_t framesBefore = ctx->frameIndex;
    int32_t status = kOk;
    // The frame opens before compiling, with an empty struct pushed as its variables unless
    // kCommandWorkspaceOnTop says the container is already on top.
    if (how.options & kCommandOpenFrameFirst) {
        // The workspace's variables: the container on top, or none.
        if (!(how.options & kCommandWorkspaceOnTop)) status = pushEmptyStruct(ctx);
        if (status == kOk)
            status = enterFunctionFrame(ctx, storeReturn ? returnLocation : nullptr, nullptr, how.library, 0,
                                        how.nargout, 0, false, true, false);
        if (status != kOk) return status;
    }
    // Variables belong to the frame just opened, else to the frame that variableFrameIndex gives,
    // else to the base frame.
    int32_t variableFrame = (how.options & kCommandOpenFrameFirst) ? ctx->frameIndex : variableFrameIndex(ctx);
    if (variableFrame < 0 && frameAt(ctx, 0)->isBase()) variableFrame = 0;
    const bool workspace = variableFrame >= 0 && frameAt(ctx, variableFrame)->workspaceCapacity > 0;
    const bool quiet = variableFrame == ctx->frameIndex;  // nothing runs above the workspace
    // Compaction renumbers variables, so it runs only in the base workspace with nothing running
    // above it.
    if (workspace && quiet && frameAt(ctx, variableFrame)->isBase()) compactBaseWorkspace(frameAt(ctx, variableFrame));
    // When ans must exist and the table is full, 16 more slots are tried once.
    if (workspace && quiet && (how.options & kCommandEnsureAns) && !insertAns(frameAt(ctx, variableFrame))) {
        const int32_t got = growWorkspace(ctx, variableFrame, 16);
        if (got == 0 || !insertAns(frameAt(ctx, variableFrame))) return kVarTableOverflow;
    }

    uint16_t* code = nullptr;
    int32_t codeWords = 0;
    status = kVarTableOverflow;
    // A full variable table grows geometrically, up to the variables that
    // code can address, and the text is compiled again.
    auto growTable = [&]() {
        // The capacity doubles, growing by 16 at least, up to kMaxVariables: 8 becomes 24, 16
        // becomes 32 and 40 becomes 80.
        const int32_t have = frameAt(ctx, variableFrame)->workspaceCapacity;
        if (have >= kMaxVariables) return 0;
        const int32_t want = have < 16 ? 16 : have;
        return growWorkspace(ctx, variableFrame, want < kMaxVariables - have ? want : kMaxVariables - have);
    };
    // Compilation repeats after each growth for as long as the compiler reports a full variable
    // table. Without a workspace, or without further growth, the overflow stands.
    for (int32_t attempt = 0; status == kVarTableOverflow; ++attempt) {
        if (attempt > 0 && (!workspace || growTable() == 0)) break;
        CallFrame* vars = variableFrame >= 0 ? frameAt(ctx, variableFrame) : nullptr;
        int64_t freeBytes = 0;
        void* freeStart = nullptr;
        getFreeDataSpace(ctx, &freeBytes, &freeStart);
        // The code is built in the upper half of the free data space: halfCells 8-byte cells hold
        // halfCells * 4 code words.
        const int64_t halfCells = freeBytes / 16;
        if (halfCells < 16) return kDataOverflow;
        code = reinterpret_cast<uint16_t*>(ctx->dataCells() + ctx->dataTop + halfCells);
        const int64_t capacity = halfCells * 4 - 2;  // one word kept for var2struct
        VariableTable table;
        // A workspace frame lends its name table with its spare capacity. A function frame lends
        // its names, with capacity equal to its count.
        if (vars != nullptr && vars->workspaceCapacity > 0) {
            table.names = vars->workspaceName(0);
            table.count = vars->slotCount;
            table.capacity = vars->workspaceCapacity;
        } else if (vars != nullptr && vars->names != 0) {
            table.names = const_cast<char*>(namesAtPosition(ctx, vars->names, 0));
            table.count = table.names != nullptr ? vars->slotCount : 0;
            table.capacity = table.count;
        }
        CompileRequest request;
        request.scope = how.library;
        request.text = text;
        request.length = length;
        request.startLine = how.line;
        request.code = code;
        request.capacity = static_cast<int32_t>(capacity > 0x7FFFFFF0 ? 0x7FFFFFF0 : capacity);
        request.variables = &table;
        request.functionIndex = kCommandTextIndex;
        // Statements, or an expression giving the results asked for (the
        // variables' structure is the one result of statements).
        request.wanted = how.nargout > 0 && !(how.options & kCommandReturnVariables) ? how.nargout : 0;
        request.expressionCount = how.values;
        request.skipFunctionDefinitions = true;
        // Unknown names compile as calls by name when the options ask for it or when a read hook
        // exists.
        request.libraryCode = (how.options & kCommandCallsByName) != 0 || hasFunctionFileHook(ctx);
        // The ans rule applies when the workspace's first variable is ans.
        request.ansRule = workspace && table.count > 0 && std::strncmp(table.names, "ans", 32) == 0;
        ctx->errorFunction = -1;
        CompileResult result;
        status = compileFunction(ctx, request, &result);
        codeWords = result.length;
        // The compiler may add variables, so the workspace's count follows the table's count.
        if (status == kOk && workspace) frameAt(ctx, variableFrame)->slotCount = table.count;
    }
    if (status != kOk) {
        // On failure, the error line is reported and any frame opened here is unwound.
        if (errorLine != nullptr) *errorLine = ctx->errorLine;
        if (ctx->frameIndex != framesBefore) unwindCallFrames(ctx, ctx->frameIndex);
        return status;
    }
    // To return the variables, the final retexpr becomes var2struct and a new retexpr follows it
    // in the word kept spare.
    if ((how.options & kCommandReturnVariables) && codeWords > 0 && code[codeWords - 1] == kOpRetexpr) {
        code[codeWords - 1] = kOpVar2struct;
        code[codeWords++] = kOpRetexpr;
    }

    // The frame owns the code, which lies above it as a value.
    if (!(how.options & kCommandOpenFrameFirst)) {
        // An expression list returns as many values as it has expressions.
        const int32_t nargout = how.values != nullptr ? *how.values : how.nargout;
        status = enterFunctionFrame(ctx, storeReturn ? returnLocation : nullptr, nullptr, how.library, 0, nargout, 0,
                                    false, false, false);
        if (status != kOk) return status;
    }
    void* data = nullptr;
    // The code is copied into a block value above the new frame; memmove is used because both lie
    // in the data area.
    status = pushBlockValue(ctx, codeWords * 2, kBlockInterpreterValue, &data);
    if (status != kOk) {
        unwindCallFrames(ctx, ctx->frameIndex);
        return status;
    }
    std::memmove(data, code, static_cast<size_t>(codeWords) * 2);
    CallFrame* frame = currentFrame(ctx);
    frame->library = how.library;
    frame->inlineFlag = kFrameOwnsCode;
    // Functions the text named are compiled now; missing sources wait for the call.
    const int32_t ownFrame = ctx->frameIndex;
    // kFunNotFound is tolerated: those functions wait for their call.
    status = compilePendingFunctions(ctx);
    if (status != kOk && status != kFunNotFound) {
        unwindCallFrames(ctx, ownFrame);
        // Other errors unwind the frame and clear the code location.
        ctx->location = CodeLocation{};
        return status;
    }
    // Execution starts at the code value on top.
    setProgramCounter(ctx, kSegmentData, reinterpret_cast<const uint16_t*>(valueData(ctx, 0)));
    return kOk;
}

}  // namespace

int32_t compileCommandText(EngineContext* ctx, const char* text, int32_t length, int32_t nargout, int32_t library,
                           uint32_t options) {
    TextCompilation how;
    how.nargout = nargout;
    // An out-of-range library falls back to 0.
    how.library = library < 0 || library >= ctx->entryCount ? 0 : library;
    how.options = options;
    return compileText(ctx, text, length, how, nullptr);
}

int32_t compileTextInFrame(EngineContext* ctx, const char* text, int32_t length, int32_t* line) {
    TextCompilation how;
    how.library = currentLibrary(ctx);
    // Runs in the current library and records the return location.
    how.options = kCommandStoreReturn;
    if (line != nullptr) *line = 0;
    return compileText(ctx, text, length, how, line);
}

int32_t compileExpressionListInFrame(EngineContext* ctx, const char* text, int32_t length, int32_t* values,
                                     int32_t* line) {
    TextCompilation how;
    how.library = currentLibrary(ctx);
    how.options = kCommandStoreReturn;
    how.values = values;
    *values = 0;
    if (line != nullptr) *line = 0;
    return compileText(ctx, text, length, how, line);
}

int32_t pushCompiledExpression(EngineContext* ctx, const char* text, int32_t length, int32_t line, int32_t library,
                               int32_t results) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    if (library < 0 || library >= ctx->entryCount) library = 0;
    int64_t freeBytes = 0;
    void* freeStart = nullptr;
    getFreeDataSpace(ctx, &freeBytes, &freeStart);
    const int64_t halfCells = freeBytes / 16;
    if (halfCells < 16) return kDataOverflow;
    uint16_t* code = reinterpret_cast<uint16_t*>(ctx->dataCells() + ctx->dataTop + halfCells);
    // The code length is kept in one 16-bit word, so the capacity stays below 0x7FFF.
    const int64_t capacity = std::min<int64_t>(halfCells * 4, 0x7FFE);
    CompileRequest request;
    request.scope = library;
    request.text = text;
    request.length = length;
    request.startLine = line;
    request.code = code;
    request.capacity = static_cast<int32_t>(capacity);
    request.functionIndex = kInlineCodeIndex;
    request.wanted = results < 0 ? 0 : results;
    request.libraryCode = hasFunctionFileHook(ctx);
    ctx->errorFunction = -2;
    CompileResult result;
    int32_t status = compileFunction(ctx, request, &result);
    if (status != kOk) return status;
    // int16 n, n words of code, int16 0 (no source text).
    const int32_t words = result.length;
    void* data = nullptr;
    // The block is 2 * words + 4 bytes: the length word, the code and the trailing 0 word.
    status = pushBlockValue(ctx, 2 * words + 4, kBlockInlineFunction, &data);
    if (status != kOk) return status;
    auto* out = static_cast<uint16_t*>(data);
    std::memmove(out + 1, code, static_cast<size_t>(words) * 2);
    out[0] = static_cast<uint16_t>(words);
    out[1 + words] = 0;
    return kOk;
}

int32_t compileCommandFunction(EngineContext* ctx, const char* text, int32_t length) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    int32_t index = 0;
    // A function entry named _d_ is declared to receive the compiled text.
    int32_t status = declareFunction(ctx, "_d_", 3, nullptr, 0, 0, false, false, false, -1, &index);
    if (status != kOk) return status;
    FunctionEntry& e = functionEntryTable(ctx)[index];
    // The private and hidden bits are cleared from its first word.
    e.word1 = static_cast<int32_t>(static_cast<uint32_t>(e.word1) & ~(kEntryPrivate | kEntryHidden));
    // Its previous code is discarded before the text is compiled into it.
    discardFunctionCode(index, ctx);
    FunctionSourceRequest request;
    request.index = index;
    request.text = text;
    request.length = length;
    return compileFunctionEntry(ctx, request);
}

void bindCallByNameInstructions() {
    // feval and builtin get instruction handlers, and exist is bound as a core opcode.
    bindInstruction(kOpFeval, runFeval);
    bindInstruction(kOpBuiltin, runBuiltin);
    const CoreOpcodeBinding exist{kOpExist, builtinExist};
    bindCoreOpcodes(&exist, 1);
}

}  // namespace kvx
