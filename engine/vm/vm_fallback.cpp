// The object-method fallback: methods of KVX classes, the integer, char and
// logical retry, and methods of native classes.
#include "engine/vm/vm_fallback.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/symbols.h"
#include "engine/services/tables.h"
#include "engine/textio/display.h"
#include "engine/values/moves.h"
#include "engine/values/objects.h"
#include "engine/values/stack.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/varref.h"
#include "engine/vm/vm.h"

namespace kvx {

namespace {

enum class IndexKind { None, Read, Assign, Extent };

struct MethodCall {
    char name[33] = {};
    int32_t n = 0;
    int32_t m = 0;
    IndexKind index = IndexKind::None;
    bool display = false;
    int32_t depth = -1;       // depth of the indexed value (indexing opcodes)
    int32_t skipAfter = 0;    // words of a following setvarfromref the assignment absorbs
};

int32_t nonColons(uint32_t mask, int32_t n) {
    int32_t count = 0;
    for (int32_t i = 0; i < n && i < 32; ++i) {
        if (!((mask >> i) & 1u)) ++count;
    }
    return count;
}

void setName(MethodCall* call, const char* name) {
    std::strncpy(call->name, name, sizeof call->name - 1);
}

// The method, its counts and the depth of the indexed value for the failing
// instruction; false when the instruction has no fallback.
bool describeCall(EngineContext* ctx, const uint16_t* start, MethodCall* call) {
    const int32_t op = start[0];
    const uint16_t* next = start + getInstructionLength(start);
    switch (op) {
        case kOpShowvar:
        case kOpSetshowvar:
        case kOpShowwithvarname:
            setName(call, "disp");
            call->n = 1;
            call->display = true;
            return true;
        case kOpExtractfield:
        case kOpExtractindfield:
        case kOpExtractlistel: {
            const bool assign = *next == kOpSetvarfromref;
            setName(call, assign ? "subsasgn" : "subsref");
            call->n = assign ? 3 : 2;
            call->m = 1;
            call->index = assign ? IndexKind::Assign : IndexKind::Read;
            call->skipAfter = assign ? 1 : 0;
            call->depth = op == kOpExtractfield     ? 0
                          : op == kOpExtractindfield ? 1
                                                     : nonColons(static_cast<uint16_t>(start[2]),
                                                                 static_cast<int16_t>(start[1]));
            return true;
        }
        case kOpExtractmat:
        case kOpGetvarindfromref:
            setName(call, "subsref");
            call->n = 2;
            call->m = static_cast<int16_t>(start[3]);
            call->index = IndexKind::Read;
            call->depth = nonColons(static_cast<uint16_t>(start[2]), static_cast<int16_t>(start[1]));
            return true;
        case kOpSetvarindfromref:
            setName(call, "subsasgn");
            call->n = 3;
            call->m = 1;
            call->index = IndexKind::Assign;
            // The whole store the compiler puts after it is the fragment's.
            call->skipAfter = *next == kOpSetvarfromref ? 1 : 0;
            call->depth = nonColons(static_cast<uint16_t>(start[2]), static_cast<int16_t>(start[1]));
            return true;
        case kOpGetexprbeg:
        case kOpGetexprend:
        case kOpGetexprmatrixrow:
        case kOpGetexprmatrixcol: {
            static const char* const kNames[] = {"beginning", "end", "matrixrow", "matrixcol"};
            setName(call, kNames[op - kOpGetexprbeg]);
            call->n = 3;
            call->m = 1;
            call->index = IndexKind::Extent;
            call->depth = static_cast<int16_t>(start[1]);
            return true;
        }
        default:
            break;
    }
    if (op >= kOpExtractfield && op <= kOpSetvarindfromref) return false;  // other indexing: no method
    if (op == kOpFevalfreelistargs) return false;  // its values were rearranged
    // The class built-ins take objects as they are: their errors are theirs
    // (a parent given twice to class stays 39).
    if (op >= kOpClass && op <= kOpIsnull) return false;
    if (getInstructionArity(start, &call->n, &call->m) != kOk) return false;
    if (op >= kFirstTableOpcode) {
        const FunctionTableEntry* e = getTableEntryByIndex(ctx, op - kFirstTableOpcode);
        if (e == nullptr) return false;
        std::memcpy(call->name, e->name, 32);
    } else {
        getOpcodeName(op, ctx, call->name, false);
    }
    call->display = op == kOpShow;
    return call->name[0] != '\0';
}

bool isKvxObject(int32_t flags, int32_t third) {
    return isContainerFlags(flags) && (third < kContainerList || third > kContainerSequence);
}

// Flags and subtype of the value at depth, through a variable reference.
void valueKind(EngineContext* ctx, int32_t depth, int32_t* flags, int32_t* third) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    *flags = d->flags;
    *third = d->third;
    if (isVariableReference(d)) {
        if (const ElementRecord* e = designatedRecord(ctx, depth)) {
            *flags = e->flags;
            *third = e->third;
        }
    }
}

int32_t arrangeArguments(EngineContext* ctx, const uint16_t* start, IndexKind kind) {
    switch (kind) {
        case IndexKind::Read: return buildSubsrefArguments(ctx, start);
        case IndexKind::Assign: return buildSubsasgnArguments(ctx, start);
        case IndexKind::Extent: return buildExtentArguments(ctx, start);
        default: return kOk;
    }
}

// "Class::method", cut to the 32 bytes of the thrower name.
void setMethodThrower(EngineContext* ctx, int32_t classId, const char* method) {
    const char* text = nullptr;
    int32_t length = 0;
    if (getSymbolName(ctx, classId, &text, &length) != kOk) return;
    char name[80] = {};
    if (length > 28) length = 28;
    std::memcpy(name, text, static_cast<size_t>(length));
    std::memcpy(name + length, "::", 2);
    std::strncpy(name + length + 2, method, 33);
    std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
    std::memcpy(ctx->throwerName, name, sizeof ctx->throwerName - 1);
}

int32_t callerLibrary(EngineContext* ctx) {
    const CallFrame* frame = currentFrame(ctx);
    return frame != nullptr && frame->library > 0 ? frame->library : 0;
}

// True when the running method belongs to the object's class or to one of
// its parents (the object at depth, through a variable reference).
bool insideOwnMethod(EngineContext* ctx, int32_t depth, int32_t classId) {
    const CallFrame* frame = currentFrame(ctx);
    const int32_t methodClass = frame != nullptr ? frame->methodClass : 0;
    if (methodClass == 0) return false;
    if (methodClass == classId) return true;
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    const uint64_t* data = valueData(ctx, depth);
    int32_t cells = d->size;
    if (isVariableReference(d)) {
        const ElementRecord* e = designatedRecord(ctx, depth);
        if (e == nullptr) return false;
        data = e->data();
        cells = e->size;
    }
    int32_t offset = 0, size = 0;
    return findObjectClassPart(classId, ctx, data, cells, methodClass, &offset, &size) == kOk;
}

// The value on top shown by the engine's own display; execution goes on
// after the failing instruction.
int32_t showBuiltIn(EngineContext* ctx, const uint16_t* start, FallbackOutcome* outcome) {
    storeProgramCounter(start + getInstructionLength(start), ctx);
    const int32_t shown = displayValue(ctx, 1);
    if (shown == kOk) *outcome = FallbackOutcome::Resumed;
    return shown;
}

// Status of callKvxMethod when no method exists and the error stands.
constexpr int32_t kFallbackDeclined = -1;

// True when a user function of that name is chosen for the value at depth
// (through a variable reference) as its only input.
bool hasUserMethod(EngineContext* ctx, const char* name, int32_t length, int32_t library, int32_t depth) {
    if (duplicateValues(ctx, depth, 1) != kOk) return false;
    if (isVariableReference(descriptorAt(ctx, 0)) && replaceReferenceByCopy(ctx, 0) != kOk) {
        popValue(ctx);
        return false;
    }
    int32_t userIndex = -1, opcode = -1, dispatch = 0;
    const FunctionTableEntry* entry = nullptr;
    const CoreFunctionEntry* core = nullptr;
    resolveFunction(&dispatch, ctx, name, length, library, 1, 1, &userIndex, &entry, &opcode, &core);
    popValue(ctx);
    return userIndex >= 0;
}

// Step 3: a method written in KVX code.
int32_t callKvxMethod(EngineContext* ctx, const uint16_t* start, const MethodCall& call, int32_t classId,
                      FallbackOutcome* outcome) {
    const int32_t length = static_cast<int32_t>(std::strlen(call.name));
    const int32_t nameId = findSymbol(ctx, call.name, length);
    if (nameId == 0 && call.index != IndexKind::None) return kFallbackDeclined;
    if (nameId == 0 && call.display) return showBuiltIn(ctx, start, outcome);  // no class has a disp method
    if (nameId == 0) {
        setMethodThrower(ctx, classId, call.name);
        return kUndefFun;
    }
    const int32_t library = callerLibrary(ctx);
    // An indexing instruction on an object whose class has no such method
    // keeps its own error (42 for a private field read from outside).
    if (call.index != IndexKind::None && !hasUserMethod(ctx, call.name, length, library, call.depth))
        return kFallbackDeclined;
    if (int32_t st = arrangeArguments(ctx, start, call.index)) return st;
    const uint16_t* after = start + getInstructionLength(start) + call.skipAfter;
    storeProgramCounter(after, ctx);
    int32_t status = kOk;
    if (call.index == IndexKind::Assign) {
        // reference, value, S, rhs: the method's result is stored back
        // through the pending reference by a fragment.
        const uint16_t words[] = {kOpCall, static_cast<uint16_t>(nameId), 3, 1, kOpRolln, 2, 1, kOpSetvarfromref};
        status = enterCodeFragment(0, 0, ctx, words, 8, 4, library);
    } else {
        status = callFunctionByName(ctx, call.name, length, library, call.n, call.m, true, false, true);
        if (status == kUndefFunOrVar && call.display) {
            // No disp method: the engine's own display.
            status = displayValue(ctx, 1);
        } else if (status == kUndefFunOrVar) {
            status = kUndefFun;
        }
    }
    if (status == kOk) {
        *outcome = FallbackOutcome::Resumed;
        return kOk;
    }
    setMethodThrower(ctx, classId, call.name);
    if (status == kUndefFun) {
        if (ctx->currentErrorRecord > 0) freeHeapBlock(ctx, ctx->currentErrorRecord);
        ctx->currentErrorRecord = -1;
        raiseErrorByCode(ctx, kUndefFun, -1, nameId, -1, nullptr);
    }
    return status;
}

// Step 5: a method of a native class in the registered tables.
int32_t callNativeMethod(EngineContext* ctx, int32_t status, const uint16_t* start, const MethodCall& call,
                         int32_t subtype, FallbackOutcome* outcome) {
    const int32_t n = call.n, m = call.m;
    int32_t global = 0;
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
        const RegisteredTable& table = ctx->tables()[t];
        for (int32_t i = 0; i < table.count; ++i, ++global) {
            const FunctionTableEntry& e = table.entries[i];
            if (e.function == nullptr || tableClassId(t, e.classField) != subtype) continue;
            if (std::strncmp(e.name, call.name, 32) != 0) continue;
            if (e.minIn > n || (e.maxIn < kUnlimitedCount && e.maxIn < n)) continue;
            if (m >= 0 ? (e.minOut > m || (e.maxOut < kUnlimitedCount && e.maxOut < m)) : e.minOut > 1) continue;
            if (int32_t st = arrangeArguments(ctx, start, call.index)) return st;
            storeProgramCounter(start + getInstructionLength(start) + call.skipAfter, ctx);
            ctx->currentClassId = subtype;
            int32_t called = kOk;
            const int32_t instructionError = ctx->currentErrorRecord;
            if (call.index == IndexKind::Assign) {
                const uint16_t words[] = {static_cast<uint16_t>(kFirstTableOpcode + global), 3, 1, kOpRolln, 2, 1,
                                          kOpSetvarfromref};
                called = enterCodeFragment(0, 0, ctx, words, 7, 4, callerLibrary(ctx));
            } else {
                // The method records its own message apart: a new record may
                // take the heap block of the instruction's, so the two are
                // told apart by when they were made, not by their index.
                ctx->currentErrorRecord = -1;
                called = e.function(ctx, n, call.index != IndexKind::None ? 1 : m, entryDataWord(ctx, e));
                const int32_t own = ctx->currentErrorRecord;
                if (called == kOk || (own < 0 && called == status)) {
                    if (own > 0) freeHeapBlock(ctx, own);
                    ctx->currentErrorRecord = instructionError;
                } else {
                    // A failure of the method's own does not keep the failed
                    // instruction's message.
                    if (instructionError > 0) freeHeapBlock(ctx, instructionError);
                    ctx->currentErrorRecord = own;
                }
            }
            if (called != kOk) return called;
            *outcome = FallbackOutcome::Resumed;
            return kOk;
        }
    }
    return status;
}

}  // namespace

int32_t runObjectMethodFallback(EngineContext* ctx, int32_t status, const uint16_t* start, FallbackOutcome* outcome) {
    *outcome = FallbackOutcome::Stands;
    MethodCall call;
    if (!describeCall(ctx, start, &call)) return status;
    const bool indexing = call.depth >= 0;
    const int32_t examined = indexing ? call.depth + 1 : call.n;
    if (call.n < 0 || !frameHoldsValues(ctx, examined)) return status;

    // The class: the indexed value, or the first KVX object among the inputs.
    int32_t classId = 0, blockSubtype = -1;
    if (indexing) {
        int32_t flags = 0, third = 0;
        valueKind(ctx, call.depth, &flags, &third);
        if (isKvxObject(flags, third)) classId = third;
        else if (isBlockFlags(flags)) blockSubtype = third;
    } else {
        for (int32_t depth = call.n - 1; depth >= 0; --depth) {
            const ValueDescriptor* d = descriptorAt(ctx, depth);
            if (isKvxObject(d->flags, d->third)) {
                classId = d->third;
                break;
            }
            if (isBlockFlags(d->flags) && blockSubtype < 0) blockSubtype = d->third;
        }
    }
    if (classId != 0) {
        if ((indexing || call.display) && insideOwnMethod(ctx, indexing ? call.depth : 0, classId)) {
            // Inside its own class's methods an object is indexed and shown
            // the built-in way: its subsref would otherwise call itself.
            if (!call.display) return status;
            return showBuiltIn(ctx, start, outcome);
        }
        const int32_t st = callKvxMethod(ctx, start, call, classId, outcome);
        return st == kFallbackDeclined ? status : st;
    }

    // Integer, char and logical values reach functions that take doubles
    // only: converted in place, the instruction runs again. Every retry
    // converts at least one value and a double is never converted again, so
    // the retries of one execution end.
    if (!indexing && (blockSubtype == kBlockTypedArray || blockSubtype == kBlockCharArray ||
                      blockSubtype == kBlockLogicalArray)) {
        uint8_t changed = 0;
        const int32_t converted = call.n > 0 ? double_(ctx, -call.n, 0, &changed) : kOk;
        if (converted != kOk && converted != kWrongType) return converted;
        if (!changed) return status;
        *outcome = FallbackOutcome::Retry;
        return kOk;
    }
    if (blockSubtype < kBlockFirstNativeClass) return status;
    return callNativeMethod(ctx, status, start, call, blockSubtype, outcome);
}

}  // namespace kvx
