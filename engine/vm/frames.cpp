// Call frames: the chain of frames, their variables and names, unwinding,
// and the code location as the host sees it.
#include "engine/vm/frames.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/context.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

using vm::record;

// Returns the innermost frame that has slots or a workspace, or -1 when no frame has either.
int32_t variableFrameIndex(EngineContext* ctx) {
    for (int32_t i = ctx->frameIndex; i >= 0; i = previousFrameIndex(ctx, i))
        if (frameAt(ctx, i)->slotCount > 0 || frameAt(ctx, i)->workspaceCapacity > 0) return i;
    return -1;
}

// Setting the slot to -1 marks it unset, so releasing it again does nothing.
void releaseSlot(EngineContext* ctx, int32_t* slot) {
    if (*slot > 0) freeHeapBlock(ctx, *slot);
    *slot = -1;
}

void releaseFrameVariables(EngineContext* ctx, CallFrame* frame) {
    int32_t* slots = frame->slots();
    // A workspace frame releases every slot up to its capacity; other frames release their
    // slotCount.
    const int32_t n = frame->workspaceCapacity > 0 ? frame->workspaceCapacity : frame->slotCount;
    for (int32_t i = 0; i < n; ++i) releaseSlot(ctx, &slots[i]);
}

namespace {

// A positive position counts code units into code memory, and a negative one counts bytes into the
// data cells. For example, -40 means 40 bytes past dataCells. Zero means the frame has no names.
const char* namesAt(EngineContext* ctx, int32_t position) {
    if (position > 0) return reinterpret_cast<const char*>(ctx->code() + position);
    if (position < 0) return reinterpret_cast<const char*>(ctx->dataCells()) - position;
    return nullptr;
}

}  // namespace

const char* namesAtPosition(EngineContext* ctx, int32_t position, int32_t variable) {
    const char* names = namesAt(ctx, position);
    // Names are fixed-width, so variable 3's name starts 3 * kVariableNameBytes past the start.
    return names ? names + kVariableNameBytes * variable : nullptr;
}

// `stop` chooses where unwinding ends. With 0 it unwinds to the base frame and clears the
// location. With -1 it stops at a frame that has a stopSegment. A positive value stops below that
// index. The base frame is never removed.
int32_t unwindCallFrames(EngineContext* ctx, int32_t stop) {
    if (stop == 0) ctx->location = CodeLocation{};
    while (ctx->frameIndex >= 0) {
        const int32_t index = ctx->frameIndex;
        CallFrame* frame = frameAt(ctx, index);
        if (frame->isBase()) break;
        if (stop == -1 && frame->stopSegment != 0) break;
        if (stop > 0 && index < stop) break;
        const int32_t floor = index + kFrameHeaderWords + frame->slotWords();
        while (ctx->descTop > floor) vm::popTop(ctx);
        releaseFrameVariables(ctx, frame);
        const int32_t distance = frame->previousDistance;
        ctx->descTop = index;
        ctx->frameIndex = distance > 0 ? index - distance : -1;
        // A frame with no positive previousDistance is the last one in the chain.
        if (distance <= 0) break;
    }
    return kOk;
}

bool isInFunctionWorkspace(EngineContext* ctx) {
    const int32_t index = variableFrameIndex(ctx);
    return index >= 0 && !frameAt(ctx, index)->isBase();
}

bool isInsideHiddenFunction(EngineContext* ctx) { return hiddenFrameIndex(ctx) >= 0; }

int32_t hiddenFrameIndex(EngineContext* ctx) {
    // The function entries sit at the start of code memory. A user-function entry (kind < 0) with
    // bit 29 of word1 set counts as hidden.
    const FunctionEntry* entries = reinterpret_cast<const FunctionEntry*>(ctx->code());
    int32_t outermost = -1;
    for (int32_t i = ctx->frameIndex; i >= 0; i = previousFrameIndex(ctx, i)) {
        const int32_t function = frameAt(ctx, i)->function;
        if (function >= 0 && function < ctx->entryCount && entries[function].kind < 0 &&
            (entries[function].word1 & (1 << 29)))
            outermost = i;
        if (frameAt(ctx, i)->returnSegment == 0) break;
    }
    return outermost;
}

const char* getFrameVariableName(int32_t variable, EngineContext* ctx) {
    const int32_t index = variableFrameIndex(ctx);
    if (index < 0 || variable < 0) return nullptr;
    CallFrame* frame = frameAt(ctx, index);
    if (frame->workspaceCapacity > 0)
        return variable < frame->workspaceCapacity ? frame->workspaceName(variable) : nullptr;
    if (variable >= frame->slotCount) return nullptr;
    return namesAtPosition(ctx, frame->names, variable);
}

void getDescriptorTop(EngineContext* ctx, int32_t* index) { *index = ctx->descTop; }

void getCodeLocation(EngineContext* ctx, int32_t words[2]) {
    words[0] = ctx->location.segment;
    words[1] = ctx->location.offset;
}

void setCodeLocation(EngineContext* ctx, const int32_t words[2]) {
    ctx->location.segment = words[0];
    // Setting a location always clears the nested part.
    ctx->location.nested = 0;
    ctx->location.offset = words[1];
}

}  // namespace kvx
