// The short road for plain calls and returns. A call site remembers what
// its last call entered (the callee's entry and the header facts the frame
// needs), valid while the function tables and code memory are as they were:
// the same test the general path's callee memo makes, so both roads always
// enter the same function.
#include "engine/vm/direct_calls.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/heap_lists.h"
#include "engine/services/function_entries.h"
#include "engine/services/library.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/moved_calls.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx::vm {

namespace {

// Inputs bound on the short road; a call with more takes the general path.
constexpr int32_t kDirectInputs = 16;

struct CallSite {
    const EngineContext* ctx = nullptr;
    const uint16_t* pc = nullptr;
    int32_t nameId = 0, library = -1;
    int32_t entryCount = 0, nextCode = 0, symbolBytes = 0;
    int32_t index = -1;
    FunctionEntry entry{};
    // The header's first four words (flags, variables, inputs, outputs),
    // compared at each call, and what follows from them.
    uint64_t header = 0;
    int32_t body = 0;          // code units from the header to the first instruction
    int32_t variables = 0, inputs = 0, outputs = 0;
    int32_t names = 0;         // frame word 21
    int32_t sandbox = -1;      // -1: the caller's; else the function's own
    int32_t calleeLibrary = 0, methodClass = 0;
};
constexpr int32_t kCallSites = 128;
thread_local CallSite gCallSites[kCallSites];

CallSite& callSite(const EngineContext* ctx, const uint16_t* pc) {
    const uint64_t key = (reinterpret_cast<uintptr_t>(pc) >> 1) ^ (reinterpret_cast<uintptr_t>(ctx) >> 4);
    return gCallSites[(key ^ (key >> 9)) % kCallSites];
}

bool siteHolds(const CallSite& s, EngineContext* ctx, const uint16_t* pc, int32_t nameId, int32_t library) {
    if (s.ctx != ctx || s.pc != pc || s.nameId != nameId || s.library != library || s.entryCount != ctx->entryCount ||
        s.nextCode != ctx->nextCode || s.symbolBytes != ctx->symbolBytesNegated)
        return false;
    const FunctionEntry& e = functionEntryTable(ctx)[s.index];
    if (std::memcmp(&e, &s.entry, sizeof e) != 0) return false;
    uint64_t header;
    std::memcpy(&header, ctx->code() + e.word2, sizeof header);
    return header == s.header;
}

// Fills the site from the general path's memo; false when the callee is not
// known or is no plain compiled function.
bool learnSite(CallSite& s, EngineContext* ctx, const uint16_t* pc, int32_t nameId, int32_t library) {
    const int32_t index = rememberedUserCallee(ctx, nameId, library);
    if (index <= 0 || index >= ctx->entryCount) return false;
    const FunctionEntry entry = functionEntryTable(ctx)[index];
    if (entry.kind >= 0 || entry.word2 <= 0) return false;
    const uint16_t* code = ctx->code() + entry.word2;
    const int16_t* h = reinterpret_cast<const int16_t*>(code);
    const int32_t flags = h[0];
    if (flags & (kFunctionVarargin | kFunctionNamedargin | kFunctionVarargout | kFunctionConstant)) return false;
    s.ctx = ctx;
    s.pc = pc;
    s.nameId = nameId;
    s.library = library;
    s.entryCount = ctx->entryCount;
    s.nextCode = ctx->nextCode;
    s.symbolBytes = ctx->symbolBytesNegated;
    s.index = index;
    s.entry = entry;
    std::memcpy(&s.header, code, sizeof s.header);
    s.variables = h[1];
    s.inputs = h[2];
    s.outputs = h[3];
    s.body = compiledHeaderWords(flags, s.inputs, s.variables);
    s.names = (flags & kFunctionNoNames) ? 0 : entry.word2 + kCompiledFunctionFixedWords + s.inputs;
    s.sandbox = (flags & kFunctionTrusted) ? 0 : (flags & kFunctionEntryBit30) ? 1 : -1;
    s.calleeLibrary = entryLibrary(entry);
    s.methodClass = entryMethodClass(entry);
    return true;
}

}  // namespace

const uint16_t* enterCallDirect(EngineContext* ctx, const uint16_t* pc) {
    if (ctx->location.segment != kSegmentCode) return nullptr;
    const int32_t nameId = static_cast<int16_t>(pc[0]);
    const int32_t n = static_cast<int16_t>(pc[1]);
    const int32_t m = static_cast<int16_t>(pc[2]);
    if (nameId >= 0 || n < 0 || n > kDirectInputs || !frameHoldsValues(ctx, n)) return nullptr;
    CallFrame* caller = currentFrame(ctx);
    int32_t library = caller != nullptr ? caller->library : 0;
    if (library < 0 || library >= ctx->entryCount) library = 0;
    CallSite& s = callSite(ctx, pc);
    if (!siteHolds(s, ctx, pc, nameId, library) && !learnSite(s, ctx, pc, nameId, library)) return nullptr;
    // Count errors are the general path's to raise.
    if (n > s.inputs || m > s.outputs) return nullptr;
    // Inputs that choose a method or name an input take the general path.
    for (int32_t depth = 0; depth < n; ++depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        if (d->flags == kFlagKey || (isContainerFlags(d->flags) && d->third < 0)) return nullptr;
    }
    const int32_t variables = s.variables;
    const int32_t shift = kFrameHeaderWords + variables;
    if (!descriptorRoom(ctx, shift)) return nullptr;

    // Each input into a variable block of its own; nothing is changed until
    // all of them have one.
    const uint16_t* code = ctx->code() + s.entry.word2;
    const int16_t* declared = reinterpret_cast<const int16_t*>(code) + kCompiledFunctionFixedWords;
    int32_t blocks[kDirectInputs];
    for (int32_t k = 0; k < n; ++k) {
        blocks[k] = -1;
        const int32_t variable = declared[k];
        if (variable < 0 || variable >= variables) continue;
        if (storeValueInNewBlock(ctx, n - 1 - k, &blocks[k]) != kOk) {
            for (int32_t j = 0; j < k; ++j)
                if (blocks[j] > 0) heap_lists::release(ctx, blocks[j]);
            return nullptr;
        }
    }
    popValues(ctx, n);
    const int32_t base = ctx->descTop;
    int32_t* slots = ctx->descriptorWords() + base + kFrameHeaderWords;
    for (int32_t i = 0; i < variables; ++i) slots[i] = -1;
    for (int32_t k = 0; k < n; ++k)
        if (blocks[k] > 0) slots[declared[k]] = blocks[k];

    const int32_t returnOffset =
        static_cast<int32_t>(reinterpret_cast<const char*>(pc + 3) - reinterpret_cast<const char*>(ctx->code()));
    writePlainFrameHeader(ctx, base,
                          {kSegmentCode, returnOffset, s.calleeLibrary, s.methodClass, variables,
                           m >= 0 ? m : (s.outputs > 0 ? -1 : -2), n, m >= 0 ? m : 1, 0,
                           s.sandbox >= 0 ? s.sandbox : caller != nullptr ? caller->sandbox : 0, s.index, s.names});
    ctx->descTop = base + shift;
    ctx->frameIndex = base;

    const uint16_t* first = code + s.body;
    ctx->location.segment = kSegmentCode;
    ctx->location.nested = 0;
    ctx->location.offset =
        static_cast<int32_t>(reinterpret_cast<const char*>(first) - reinterpret_cast<const char*>(ctx->code()));
    return first;
}

const uint16_t* returnDirect(EngineContext* ctx) {
    const int32_t index = ctx->frameIndex;
    if (index < 0) return nullptr;
    CallFrame* frame = frameAt(ctx, index);
    const int32_t r = frame->nargoutRequested;
    if (r < 0 || r > 1 || r != frame->nargoutDelivered || frame->reentry != 0 ||
        frame->returnSegment != kSegmentCode || frame->workspaceCapacity != 0 || frame->inlineFlag != 0)
        return nullptr;
    const int32_t count = frame->slotCount;
    // Nothing may lie above the slots: the statement that returns has ended.
    if (ctx->descTop != index + kFrameHeaderWords + count) return nullptr;
    int32_t* slots = frame->slots();
    int32_t block = -1;
    const int32_t returnOffset = frame->returnOffset;
    if (r == 1) {
        // An array result (which the general return may hand to the variable
        // storing it) takes the general path.
        if (count < 1 || (block = slots[0]) <= 0) return nullptr;
        const ElementRecord* rec = record(ctx, block);
        if ((rec->flags & kFlagLink) || rec->size >= kMovedArgumentCells || !dataRoom(ctx, rec->size) ||
            !descriptorRoom(ctx, 3 - (kFrameHeaderWords + count)))
            return nullptr;
    }
    for (int32_t i = r; i < count; ++i)
        if (slots[i] > 0) heap_lists::release(ctx, slots[i]);
    ctx->frameIndex = previousFrameIndex(ctx, index);
    ctx->descTop = index;
    if (r == 1) {
        pushRecordValue(ctx, block);  // room was checked above
        heap_lists::release(ctx, block);
    }
    ctx->location.segment = kSegmentCode;
    ctx->location.nested = 0;
    ctx->location.offset = returnOffset;
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(ctx->code()) + returnOffset);
}

}  // namespace kvx::vm
