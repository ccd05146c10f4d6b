// The interpreter's code locations (a segment and an offset, so that code
// stays addressable when the block moves), posted-event delivery, task
// yields and calls of registered built-ins by opcode.
#include <cstring>

#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/values/stack.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

// Returns null, so a static-segment location loads as a null program counter and
// storeProgramCounter leaves its offset as it was.
const uint16_t* staticCodeBase() { return nullptr; }

// Turns the saved location back into a pointer: the offset is in bytes from the named segment's
// base, and that base is read afresh on each call, so a location saved before the code, data or
// heap moved still reaches the same instruction. An unknown segment gives null.
const uint16_t* loadProgramCounter(EngineContext* ctx) {
    const int32_t offset = ctx->location.offset;
    switch (ctx->location.segment) {
        case kSegmentCode: return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(ctx->code()) + offset);
        case kSegmentData:
            return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(ctx->dataCells()) + offset);
        case kSegmentHeap:
            return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(ctx->heap()) + offset);
        case kSegmentStatic: {
            const uint16_t* base = staticCodeBase();
            return base != nullptr ? reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(base) + offset)
                                   : nullptr;
        }
        default: return nullptr;
    }
}

// Keeps pc as a byte offset from the base of the segment already set in the location, which must
// be set first because it picks the base. An unknown segment, a null base or a null pc leaves the
// offset unchanged.
void storeProgramCounter(const uint16_t* pc, EngineContext* ctx) {
    const char* base = nullptr;
    switch (ctx->location.segment) {
        case kSegmentCode: base = reinterpret_cast<const char*>(ctx->code()); break;
        case kSegmentData: base = reinterpret_cast<const char*>(ctx->dataCells()); break;
        case kSegmentHeap: base = reinterpret_cast<const char*>(ctx->heap()); break;
        case kSegmentStatic: base = reinterpret_cast<const char*>(staticCodeBase()); break;
        default: return;
    }
    if (base != nullptr && pc != nullptr)
        ctx->location.offset = static_cast<int32_t>(reinterpret_cast<const char*>(pc) - base);
}

// The segment is set before storing because storeProgramCounter picks its base from it; nested and
// offset are cleared first, so a pc that cannot be stored leaves offset 0 rather than one from the
// previous segment.
void setProgramCounter(EngineContext* ctx, int32_t segment, const uint16_t* pc) {
    ctx->location.segment = segment;
    ctx->location.nested = 0;
    ctx->location.offset = 0;
    storeProgramCounter(pc, ctx);
}

// Takes the oldest event off the front of the queue before running it: the rest shift down one
// place and the freed last slot is cleared. The running pc is saved to the location first and
// reloaded at the end, because the handler may move the stacks or the heap.
void deliverPostedEvent(EngineContext* ctx, const uint16_t** pc) {
    if (ctx->eventCount <= 0) return;
    const PostedEvent event = ctx->events[0];
    for (int32_t i = 1; i < ctx->eventCount; ++i) ctx->events[i - 1] = ctx->events[i];
    --ctx->eventCount;
    ctx->events[ctx->eventCount] = PostedEvent{};
    if (pc != nullptr) storeProgramCounter(*pc, ctx);
    if (event.callback != nullptr) {
        event.callback(ctx, event.argument);
    } else if (event.argument != nullptr) {
        // A packed call: a double n, then n + 1 element records.
        const int32_t descTop = ctx->descTop;
        const int32_t frameIndex = ctx->frameIndex;
        double count = 0;
        std::memcpy(&count, event.argument, sizeof count);
        // The count is a double at the start of the argument, with the records right after it.
        // Negative, huge or NaN counts give -1 (NaN fails both comparisons), and then nothing is
        // pushed and the status is kTooFewArgin. With n = 2, three records are pushed: the first
        // is what callFunctionValue reads as the function's name, the other two are its inputs.
        const int32_t n = count >= 0 && count < 1e6 ? static_cast<int32_t>(count) : -1;
        int32_t status = n >= 0 ? kOk : kTooFewArgin;
        const ElementRecord* rec =
            reinterpret_cast<const ElementRecord*>(static_cast<const char*>(event.argument) + 8);
        int32_t pushed = 0;
        for (int32_t k = 0; status == kOk && k <= n; ++k, rec = rec->next()) {
            status = pushValueFromRecord(ctx, rec);
            if (status == kOk) ++pushed;
        }
        if (status == kOk) status = callFunctionValue(n + 1, ctx, false, 0, 0, true);
        // On failure, frames are unwound back to the entry frame index plus one (0 with no frame),
        // and only the values this call pushed are popped, never going below the saved descriptor
        // top.
        if (status != kOk) {
            unwindCallFrames(ctx, frameIndex >= 0 ? frameIndex + 1 : 0);
            while (ctx->descTop > descTop && pushed-- > 0) vm::popTop(ctx);
        }
    }
    // A called function may have moved the location, so the pc the caller continues from is
    // reloaded from it.
    if (pc != nullptr) *pc = loadProgramCounter(ctx);
}

// Saves the pc, then lets switchTask(-1) choose another task. If that leaves a location to run,
// the pc is reloaded and false tells the loop to go on. With no segment left, returns true after
// switching back to task 0, unless the yield both began and ended in task 0.
bool yieldToNextTask(EngineContext* ctx, const uint16_t** pc) {
    storeProgramCounter(*pc, ctx);
    const int32_t before = ctx->currentTask;
    switchTask(-1, ctx);
    if (ctx->location.segment != kSegmentNone) {
        if (ctx->yieldTest == nullptr) ctx->yieldUser = nullptr;
        *pc = loadProgramCounter(ctx);
        return false;
    }
    if (before != 0 || ctx->currentTask != 0) switchTask(0, ctx);
    return true;
}

// Opcodes from kFirstTableOpcode on index the registered tables; an opcode below that, a missing
// entry or one without a function gives kIllegal. The class id of the entry's table is set before
// the call.
int32_t callRegisteredByOpcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout) {
    const FunctionTableEntry* entry = getTableEntryByIndex(ctx, opcode - kFirstTableOpcode);
    if (opcode < kFirstTableOpcode || entry == nullptr || entry->function == nullptr) return kIllegal;
    int32_t table = 0, position = 0;
    locateTableEntry(ctx, opcode - kFirstTableOpcode, &table, &position);
    ctx->currentClassId = tableClassId(table, entry->classField);
    return entry->function(ctx, nargin, nargout, entryDataWord(ctx, *entry));
}

}  // namespace kvx
