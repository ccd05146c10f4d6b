// Moving a variable's array into a call whose result replaces it. While the
// call runs, the variable is unset in its frame; nothing can read it there:
// the frame belongs to a function (its variables end with it when an error
// leaves it), it has no handler that could catch an error and go on using
// the variable, and code run by the callee reaches its own variables, never
// its caller's. When the call returns, its result is stored in the
// variable as the statement says.
#include "engine/vm/moved_calls.h"

#include "engine/compiler/bytecode.h"
#include "engine/context/heap_lists.h"
#include "engine/services/library.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/direct_calls.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx::vm {

namespace {

// A plain local: a value block that is no global's link.
bool plainLocal(EngineContext* ctx, const CallFrame* frame, int32_t variable) {
    if (variable < 0 || variable >= frame->slotCount) return false;
    const int32_t block = frame->slots()[variable];
    return block > 0 && !(record(ctx, block)->flags & kFlagLink);
}

// Arrays, text, cells and structs; no object (whose class may choose the
// function called).
bool movableValue(const ElementRecord* rec) {
    if (isContainerFlags(rec->flags)) return rec->third >= kContainerList && rec->third < kContainerSequence;
    if (isBlockFlags(rec->flags)) return rec->third >= kBlockTypedArray && rec->third <= kBlockLogicalArray;
    return isPlainMatrixFlags(rec->flags);
}

}  // namespace

bool findMovedCall(EngineContext* ctx, const uint16_t* pc, int32_t* pushes, const uint16_t** call) {
    const CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr || frame->isBase() || frame->workspaceCapacity > 0 || frame->catchSegment != 0 ||
        frame->function < 0 || frame->inlineFlag != 0 || frame->slotCount <= 0)
        return false;
    const int32_t variable = static_cast<int16_t>(pc[0]);
    if (!plainLocal(ctx, frame, variable)) return false;
    const ElementRecord* rec = record(ctx, frame->slots()[variable]);
    if (rec->size < kMovedArgumentCells || !movableValue(rec)) return false;
    const uint16_t* q = pc + 1;
    int32_t count = 0;
    for (;; ++count) {
        const int32_t op = static_cast<int16_t>(q[0]);
        if (op == kOpCall) break;
        if (count == kMaxMovedPushes) return false;
        if (op == kOpGetvar) {
            const int32_t other = static_cast<int16_t>(q[1]);
            if (other == variable || !plainLocal(ctx, frame, other)) return false;
            q += 2;
        } else if (op == kOpPushrealint) {
            q += 2;
        } else if (op == kOpPush0 || op == kOpPush1) {
            q += 1;
        } else {
            return false;
        }
    }
    const int32_t nargin = static_cast<int16_t>(q[2]);
    const int32_t nargout = static_cast<int16_t>(q[3]);
    if (nargout != 1 || q[4] != kOpSetvar || static_cast<int16_t>(q[5]) != variable) return false;
    if (nargin < count + 1 || !frameHoldsValues(ctx, nargin - count - 1)) return false;
    int64_t cells = 0;
    for (const uint16_t* p = pc + 1; p < q; p += p[0] == kOpPush0 || p[0] == kOpPush1 ? 1 : 2)
        cells += p[0] == kOpGetvar ? record(ctx, frame->slots()[static_cast<int16_t>(p[1])])->size : 1;
    // Room for the stand-in and the pushes, so that they cannot fail.
    if (!descriptorRoom(ctx, 3 * (int64_t{count} + 1)) || !dataRoom(ctx, cells)) return false;
    *pushes = count;
    *call = q;
    return true;
}

void handOverMovedInput(EngineContext* ctx, int32_t nargin, int32_t movedDepth, int32_t callerFrame, int32_t slot) {
    CallFrame* callee = currentFrame(ctx);
    const FunctionEntry& entry = functionEntryTable(ctx)[callee->function];
    const int16_t* h = reinterpret_cast<const int16_t*>(ctx->code() + entry.word2);
    const int32_t variable = h[kCompiledFunctionFixedWords + nargin - 1 - movedDepth];
    if (variable < 0 || variable >= callee->slotCount) return;
    int32_t* parameter = &callee->slots()[variable];
    int32_t* moved = &frameAt(ctx, callerFrame)->slots()[slot];
    if (*parameter > 0) heap_lists::release(ctx, *parameter);
    *parameter = *moved;
    *moved = -1;
}

int32_t runMovedCall(EngineContext* ctx, const uint16_t* pc, int32_t pushes, const uint16_t* call) {
    const int32_t callerFrame = ctx->frameIndex;
    const CallFrame* frame = currentFrame(ctx);
    uint64_t* data = nullptr;
    pushRaw(ctx, 0, 0, 0, &data);  // the stand-in: an empty value
    for (const uint16_t* p = pc + 1; p < call; p += p[0] == kOpPush0 || p[0] == kOpPush1 ? 1 : 2) {
        switch (p[0]) {
            case kOpGetvar: pushRecordValue(ctx, frame->slots()[static_cast<int16_t>(p[1])]); break;
            case kOpPushrealint: pushScalar(ctx, static_cast<int16_t>(p[1])); break;
            default: pushScalar(ctx, p[0] == kOpPush1 ? 1.0 : 0.0); break;
        }
    }
    if (enterCallDirect(ctx, call + 1) != nullptr) {
        handOverMovedInput(ctx, static_cast<int16_t>(call[2]), pushes, callerFrame, static_cast<int16_t>(pc[0]));
        return kOk;
    }
    storeProgramCounter(call + 4, ctx);
    const int32_t library = frame->library;
    return callFunctionByIdMovingInput(ctx, static_cast<int16_t>(call[1]), library, static_cast<int16_t>(call[2]), 1,
                                       pushes, callerFrame, static_cast<int16_t>(pc[0]));
}

}  // namespace kvx::vm
