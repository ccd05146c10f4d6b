// Variables of the running workspace, global and persistent variables, and
// the workspace queries.
#include "engine/vm/variables.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/record_index.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/services/library.h"
#include "engine/textio/display.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

using vm::record;

namespace {

// The function table sits at the start of code memory. For a global or persistent variable, the
// entry's word2 holds the heap block of its value (at most 0, or -1, when unset), word1 its
// interned name and word3 its owner (-1 for a global).
FunctionEntry* functionEntries(EngineContext* ctx) { return reinterpret_cast<FunctionEntry*>(ctx->code()); }

// A link record: {0x08, 4, 0, 0} then the words 0, 1, entry, 0, 0, 0,
// variable, 0.
constexpr int32_t kLinkCells = 6;
// Payload words of a link record, as opGlobal writes them: word 2 is the function-table entry
// holding the linked value and word 6 is the variable index.
int32_t* linkWords(EngineContext* ctx, int32_t block) { return reinterpret_cast<int32_t*>(record(ctx, block)->data()); }
// Block numbers of 0 or less mean an unset slot, so the record is read only for a positive block.
bool isLink(EngineContext* ctx, int32_t block) { return block > 0 && (record(ctx, block)->flags & kFlagLink) != 0; }

// Slot table and size of a frame's variables.
int32_t slotLimit(const CallFrame* frame) {
    // A workspace frame has room for variables beyond its current slotCount, so any index below
    // its capacity is accepted; any other frame has exactly slotCount slots.
    return frame->workspaceCapacity > 0 ? frame->workspaceCapacity : frame->slotCount;
}

// Writes the value on top into the block `*target` (reused when its size
// fits exactly, else replaced). The old value stays when no block is free.
int32_t storeTop(EngineContext* ctx, int32_t* target) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    const int32_t old = *target;
    // The old block is reused only when its cells equal the value's size plus the two header
    // cells. For example, a 2-by-2 real matrix of size 4 reuses a 6-cell block and nothing else.
    if (old > 0 && heapBlockCells(ctx, old) == d->size + 2) {
        // The record index caches positions inside this block, and the contents are about to
        // change, so those entries are dropped before the overwrite.
        forgetRecordIndex(ctx, old);
        ElementRecord* rec = record(ctx, old);
        rec->flags = d->flags;
        rec->size = d->size;
        rec->third = d->third;
        // A value stored straight into a variable carries no field name.
        rec->nameId = 0;
        if (d->size > 0)
            std::memcpy(rec->data(), ctx->dataCells() + ctx->dataTop - d->size, static_cast<size_t>(d->size) * 8);
    } else {
        int32_t block = 0;
        // The new block is taken before the old one is freed. A failed allocation therefore
        // returns with the variable's old value intact and the top value still on the stack.
        const int32_t status = vm::storeValueInNewBlock(ctx, 0, &block);
        if (status != kOk) return status;
        if (old > 0) freeHeapBlock(ctx, old);
        *target = block;
    }
    // Both branches reach the pop only on success, so the value leaves the stack exactly when it
    // has been stored.
    vm::popTop(ctx);
    return kOk;
}

// Expands a value sequence on top, which must hold exactly one value.
int32_t expandSingleValue(EngineContext* ctx) {
    // Only a value sequence needs expanding; any other value is assigned as it is.
    if (!vm::isContainer(descriptorAt(ctx, 0), kContainerSequence)) return kOk;
    int32_t count = 0;
    const int32_t status = expandList(ctx, &count);
    if (status != kOk) return status;
    // Assigning to one variable takes exactly one value. Zero or several expanded values are all
    // popped and the assignment fails with kFreeListAssignment.
    if (count != 1) {
        vm::popValues(ctx, count);
        return kFreeListAssignment;
    }
    return kOk;
}

// Null when variableFrameIndex reports no frame with variables (a negative index).
CallFrame* variableFrame(EngineContext* ctx) {
    const int32_t index = variableFrameIndex(ctx);
    return index >= 0 ? frameAt(ctx, index) : nullptr;
}

// Releases a slot's value; a link also releases the global's value.
void clearSlot(EngineContext* ctx, int32_t* slot) {
    // For a link, the global's value block is freed and its entry marked unset (-1) before the
    // slot itself is released. Entry numbers outside 1 to entryCount - 1 are left alone.
    if (isLink(ctx, *slot)) {
        const int32_t entry = linkWords(ctx, *slot)[2];
        if (entry > 0 && entry < ctx->entryCount) {
            FunctionEntry& e = functionEntries(ctx)[entry];
            if (e.word2 > 0) freeHeapBlock(ctx, e.word2);
            e.word2 = -1;
        }
    }
    releaseSlot(ctx, slot);
}

// True when code in code memory is running or waits for a return: its
// code must not move.
bool codeMemoryRunning(EngineContext* ctx) {
    if (ctx->location.segment == kSegmentCode) return true;
    // Walks from the current frame outward through previousFrameIndex. The first frame whose
    // return lands in the code segment decides the answer.
    for (int32_t i = ctx->frameIndex; i >= 0; i = previousFrameIndex(ctx, i))
        if (frameAt(ctx, i)->returnSegment == kSegmentCode) return true;
    return false;
}

}  // namespace

int32_t* findVariableSlot(EngineContext* ctx, int32_t variable) {
    // Fast path: the current frame has variables.
    CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr) return nullptr;
    // A frame without slots of its own defers to the innermost frame that has variables. An index
    // outside 0 to slotLimit - 1 gives null rather than a slot.
    if (frame->slotCount <= 0) {
        frame = variableFrame(ctx);
        if (frame == nullptr) return nullptr;
    }
    if (variable < 0 || variable >= slotLimit(frame)) return nullptr;
    return &frame->slots()[variable];
}

int32_t resolveVariableBlock(EngineContext* ctx, int32_t slot) {
    // A slot value of 0 or less is unset. A positive block without the link flag is the value
    // itself. A link resolves through its word 2 to the entry's word2, and gives -1 when that is
    // unset.
    if (slot <= 0) return -1;
    if (!(record(ctx, slot)->flags & kFlagLink)) return slot;
    const int32_t entry = linkWords(ctx, slot)[2];
    if (entry <= 0 || entry >= ctx->entryCount) return -1;
    const int32_t block = functionEntries(ctx)[entry].word2;
    return block > 0 ? block : -1;
}

int32_t variableLinkScope(EngineContext* ctx, int32_t slot) {
    if (!isLink(ctx, slot)) return 0;
    const int32_t entry = linkWords(ctx, slot)[2];
    if (entry <= 0 || entry >= ctx->entryCount) return 0;
    // Entry word3 is -1 for a global (owner -1 in opGlobal); any other value is the function that
    // owns a persistent variable.
    return functionEntries(ctx)[entry].word3 == -1 ? 1 : 2;
}

void recordVariableError(EngineContext* ctx, int32_t code, int32_t variable) {
    raiseErrorByCode(ctx, code, variable, 0, -1, nullptr);
}

void recordVariableNameError(EngineContext* ctx, int32_t code, const char* name32) {
    // The buffer is one byte longer than the 32-byte name field and zero-filled, so a name that
    // fills all 32 bytes still ends in a terminator.
    char name[kVariableNameBytes + 1] = {};
    if (name32 != nullptr) std::memcpy(name, name32, kVariableNameBytes);
    raiseErrorByCode(ctx, code, -1, 0, -1, name32 != nullptr ? name : nullptr);
}

int32_t assignTopToSlot(EngineContext* ctx, int32_t* slot) {
    // A global is stored through a local copy of its entry's block number. The entry is updated
    // only when storeTop succeeds, so a failure keeps the global's old block.
    if (isLink(ctx, *slot)) {
        const int32_t entry = linkWords(ctx, *slot)[2];
        if (entry <= 0 || entry >= ctx->entryCount) return kIllegal;
        int32_t block = functionEntries(ctx)[entry].word2;
        const int32_t status = storeTop(ctx, &block);
        if (status == kOk) functionEntries(ctx)[entry].word2 = block;
        return status;
    }
    return storeTop(ctx, slot);
}

int32_t opGetvar(EngineContext* ctx, int32_t variable) {
    int32_t* slot = findVariableSlot(ctx, variable);
    const int32_t block = slot != nullptr ? resolveVariableBlock(ctx, *slot) : -1;
    // A missing frame, an index out of range and an unset slot all raise kUndefVar with the
    // variable's name.
    if (block <= 0) {
        recordVariableError(ctx, kUndefVar, variable);
        return kUndefVar;
    }
    const int32_t status = vm::pushRecordValue(ctx, block);
    if (status != kOk) {
        // A stack overflow becomes kStackOverflow2; every other push failure is reported as
        // kDataOverflow4.
        const int32_t code = status == kStackOverflow ? kStackOverflow2 : kDataOverflow4;
        recordVariableError(ctx, code, variable);
        return code;
    }
    return kOk;
}

int32_t opSetvar(EngineContext* ctx, int32_t variable) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    // A void value assigns nothing: it is only popped, and the variable keeps what it held.
    if (vm::isVoid(d)) {
        vm::popTop(ctx);
        return kOk;
    }
    // Expansion runs before the slot lookup, so a sequence that does not hold exactly one value
    // fails before any variable changes.
    int32_t status = expandSingleValue(ctx);
    if (status != kOk) return status;
    int32_t* slot = findVariableSlot(ctx, variable);
    if (slot == nullptr) return kIllegal;
    status = assignTopToSlot(ctx, slot);
    if (status != kOk) recordVariableError(ctx, status, variable);
    return status;
}

int32_t opShowvar(EngineContext* ctx, int32_t variable) {
    const int32_t status = opGetvar(ctx, variable);
    if (status != kOk) return status;
    return showNamedValue(ctx, variable);
}

int32_t opSetshowvar(EngineContext* ctx, int32_t variable) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (vm::isVoid(d)) {
        vm::popTop(ctx);
        return kOk;
    }
    if (vm::isContainer(d, kContainerSequence)) {
        int32_t count = 0;
        int32_t status = expandList(ctx, &count);
        if (status != kOk) return status;
        // An empty sequence shows nothing and leaves the variable unchanged.
        if (count == 0) return kOk;
        // Reversed, the first value is on top: the first n - 1 values are
        // shown without a name, in order, and the last one is assigned.
        status = reverseValues(ctx, count);
        if (status != kOk) return status;
        for (int32_t k = 1; k < count; ++k) {
            status = displayValue(ctx, 1);
            if (status != kOk) return status;
        }
    }
    // The variable is read back after the store, so what is shown under its name is the stored
    // value.
    int32_t status = opSetvar(ctx, variable);
    if (status != kOk) return status;
    return opShowvar(ctx, variable);
}

int32_t opShowwithvarname(EngineContext* ctx, int32_t variable) { return showNamedValue(ctx, variable); }

int32_t opIncrement(EngineContext* ctx, int32_t variable, double step) {
    int32_t* slot = findVariableSlot(ctx, variable);
    const int32_t block = slot != nullptr ? resolveVariableBlock(ctx, *slot) : -1;
    if (block <= 0) {
        recordVariableError(ctx, kUndefVar, variable);
        return kUndefVar;
    }
    ElementRecord* rec = record(ctx, block);
    // Only plain matrices are stepped in place; containers and other blocks raise kWrongVarType.
    if (!isPlainMatrixFlags(rec->flags)) {
        recordVariableError(ctx, kWrongVarType, variable);
        return kWrongVarType;
    }
    // Only the real parts change: a complex value keeps its imaginary parts.
    const int32_t cells = (rec->flags & kFlagComplex) ? rec->size / 2 : rec->size;
    double* x = reinterpret_cast<double*>(rec->data());
    // For example, a complex 1-by-2 value has size 4, so cells is 2 and only x[0] and x[1] (the
    // real parts) change.
    for (int32_t i = 0; i < cells; ++i) x[i] += step;
    return kOk;
}

int32_t opClearop(EngineContext* ctx, int32_t variable) {
    int32_t* slot = findVariableSlot(ctx, variable);
    // An unknown variable is no error: the clear succeeds with nothing released.
    if (slot != nullptr) clearSlot(ctx, slot);
    return kOk;
}

int32_t opIsdefined(EngineContext* ctx, int32_t variable) {
    int32_t* slot = findVariableSlot(ctx, variable);
    const bool defined = slot != nullptr && resolveVariableBlock(ctx, *slot) > 0;
    return pushLogical(ctx, defined ? 1 : 0);
}

int32_t opGlobal(EngineContext* ctx, int32_t variable, int32_t persistent) {
    CallFrame* current = currentFrame(ctx);
    // A sandboxed frame may not declare globals or persistents.
    if (current != nullptr && current->sandbox) return kSecViolationGlobal;
    int32_t* slot = findVariableSlot(ctx, variable);
    if (slot == nullptr) return kIllegal;
    const char* name = getFrameVariableName(variable, ctx);
    if (name == nullptr) return kIllegal;
    // Names are fixed 32-byte fields that need not end in a terminator, so the length is bounded
    // by strnlen.
    const int32_t length = static_cast<int32_t>(strnlen(name, kVariableNameBytes));
    int32_t nameId = 0;
    int32_t status = internSymbol(ctx, name, length, kVariableNameBytes, &nameId);
    if (status != kOk) return status;
    // The owner of a persistent variable is the function running it.
    int32_t owner = -1;
    // The owner is the first frame, from the current one outward, that runs a function (function
    // index 0 or more); it stays -1 when none does.
    if (persistent) {
        for (int32_t i = ctx->frameIndex; i >= 0; i = previousFrameIndex(ctx, i)) {
            if (frameAt(ctx, i)->function >= 0) {
                owner = frameAt(ctx, i)->function;
                break;
            }
        }
    }
    FunctionEntry* entries = functionEntries(ctx);
    int32_t entry = -1;
    // Entry 0 is skipped. The entry for this name and owner must already exist, or kIllegal is
    // returned; this opcode only links and never creates an entry.
    for (int32_t i = 1; i < ctx->entryCount; ++i) {
        if (entries[i].kind == kEntryVariable && entries[i].word1 == nameId && entries[i].word3 == owner) {
            entry = i;
            break;
        }
    }
    if (entry < 0) return kIllegal;
    int32_t link = 0;
    // The link is allocated first. If the value block then fails, the link is freed and nothing
    // has changed.
    status = allocateHeapBlock(ctx, kLinkCells, true, &link);
    if (status != kOk) return status;
    // An entry with no value yet gets an empty record of size 0, so the variable reads as defined
    // and empty right after its declaration.
    if (entries[entry].word2 <= 0) {
        int32_t block = 0;
        status = allocateHeapBlock(ctx, 2, true, &block);
        if (status != kOk) {
            freeHeapBlock(ctx, link);
            return status;
        }
        ElementRecord* rec = record(ctx, block);
        *rec = ElementRecord{0, 0, 0, 0};
        entries[entry].word2 = block;
    }
    ElementRecord* rec = record(ctx, link);
    *rec = ElementRecord{kFlagLink, 4, 0, 0};
    int32_t* w = linkWords(ctx, link);
    const int32_t words[8] = {0, 1, entry, 0, 0, 0, variable, 0};
    std::memcpy(w, words, sizeof words);
    // The slot is looked up again after the allocations instead of reusing the earlier pointer.
    // Its old value is released before the link takes its place.
    slot = findVariableSlot(ctx, variable);
    releaseSlot(ctx, slot);
    *slot = link;
    return kOk;
}

int32_t opClear(EngineContext* ctx, int32_t nargin) {
    CallFrame* frame = variableFrame(ctx);
    // With no arguments, every slot of the innermost variable frame is cleared, links included,
    // which also frees the linked globals' values.
    if (nargin == 0) {
        if (frame != nullptr) {
            const int32_t n = slotLimit(frame);
            for (int32_t i = 0; i < n; ++i) clearSlot(ctx, &frame->slots()[i]);
        }
        return kOk;
    }
    if (nargin == 1) {
        char option[4] = {};
        int32_t length = 0;
        // Only the exact two-character argument "-f" selects clearing function code. Anything
        // else, including a string too long for the 4-byte buffer, falls through and is treated as
        // a variable name.
        if (copyStringArgument(ctx, 0, option, sizeof option, &length) == kOk && length == 2 && option[0] == '-' &&
            option[1] == 'f') {
            // Function code cannot be discarded from a function's workspace, or while code in code
            // memory runs or waits for a return.
            if (isInFunctionWorkspace(ctx) || codeMemoryRunning(ctx)) return kBadContext;
            for (int32_t i = 1; i < ctx->entryCount; ++i)
                if (functionEntries(ctx)[i].kind < 0) discardFunctionCode(i, ctx);
            vm::popTop(ctx);
            return kOk;
        }
    }
    for (int32_t k = nargin - 1; k >= 0; --k) {
        // Two bytes beyond the name field let a name longer than 32 bytes be detected and skipped
        // rather than matched on its first 32 bytes.
        char name[kVariableNameBytes + 2] = {};
        int32_t length = 0;
        const int32_t status = copyStringArgument(ctx, k, name, sizeof name, &length);
        if (status != kOk) return status;
        // A name that is empty, too long or matches no variable clears nothing. Only the first
        // slot whose name matches is cleared.
        if (frame == nullptr || length == 0 || length > kVariableNameBytes) continue;
        const int32_t n = frame->workspaceCapacity > 0 ? frame->slotCount : frame->slotCount;
        for (int32_t i = 0; i < n; ++i) {
            const char* v = frame->workspaceCapacity > 0 ? frame->workspaceName(i)
                                                         : namesAtPosition(ctx, frame->names, i);
            if (v != nullptr && std::strncmp(v, name, kVariableNameBytes) == 0) {
                clearSlot(ctx, &frame->slots()[i]);
                break;
            }
        }
    }
    // All nargin arguments are popped after the loop, whether or not any matched.
    vm::popValues(ctx, nargin);
    return kOk;
}

int32_t opVar2struct(EngineContext* ctx) {
    int32_t index = ctx->frameIndex;
    // Walks outward to the first frame that has slots or runs a function. When none is found, the
    // empty struct pushed below is the result.
    for (; index >= 0; index = previousFrameIndex(ctx, index)) {
        const CallFrame* f = frameAt(ctx, index);
        if (f->slotCount > 0 || f->function != -1) break;
    }
    int32_t status = pushEmptyStruct(ctx);
    if (status != kOk || index < 0) return status;
    CallFrame* frame = frameAt(ctx, index);
    // A frame without names (a negative position, or position 0 outside a workspace) gives the
    // empty struct.
    if (frame->names < 0 || (frame->workspaceCapacity == 0 && frame->names == 0)) return kOk;
    for (int32_t i = 0; i < frame->slotCount; ++i) {
        // The frame pointer is fetched anew on each pass rather than kept across the pushes below.
        frame = frameAt(ctx, index);
        const int32_t block = resolveVariableBlock(ctx, frame->slots()[i]);
        if (block <= 0) continue;
        const char* name = frame->workspaceCapacity > 0 ? frame->workspaceName(i) : namesAtPosition(ctx, frame->names, i);
        // Unset slots and slots without a name are skipped. Every other variable becomes a field
        // named after it, with the name cut at 32 bytes.
        if (name == nullptr || name[0] == '\0') continue;
        status = vm::pushRecordValue(ctx, block);
        if (status != kOk) return status;
        status = packValues(ctx, 1, 1, name, static_cast<int32_t>(strnlen(name, kVariableNameBytes)));
        if (status != kOk) return status;
    }
    return kOk;
}

void getCurrentVariableNames(EngineContext* ctx, int32_t* count, const char** names) {
    *count = 0;
    *names = nullptr;
    CallFrame* frame = variableFrame(ctx);
    // When no frame has variables, the base frame is used if one exists; otherwise the count stays
    // 0 and the names null.
    if (frame == nullptr) {
        CallFrame* base = ctx->frameIndex >= 0 ? frameAt(ctx, 0) : nullptr;
        if (base == nullptr || !base->isBase()) return;
        frame = base;
    }
    *count = frame->slotCount;
    // Only the address of variable 0's name is returned. The caller steps through the other
    // 32-byte names from there, up to the count.
    if (frame->workspaceCapacity > 0) *names = frame->workspaceName(0);
    else *names = namesAtPosition(ctx, frame->names, 0);
}

}  // namespace kvx
