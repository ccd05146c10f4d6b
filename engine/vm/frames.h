// Call frames: the per-call records kept inside the descriptor stack, opened
// for user functions, inline functions, code fragments, constant definitions
// and command workspaces, and left by `ret` and `retexpr`.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// The 22-word frame header. Slots follow it: one word per variable (-1 no
// value, else the heap index of the variable's record); a workspace frame has
// `workspaceCapacity` slots followed by as many 32-byte names.
struct CallFrame {
    int32_t returnSegment;     // 0: opened without a return location; 6: base workspace
    int32_t returnOffset;
    int32_t previousDistance;  // words back to the previous frame's header
    int32_t catchSegment;      // 0: no handler armed
    int32_t catchOffset;
    int32_t catchKeep;         // values of enclosing loops/switches kept by the handler
    int32_t inlineFlag;        // 1: runs an inline function, whose value lies just above the
                               // slots; 2: its code (a fragment) lies there as a value
    int32_t stopSegment;       // debugger words, 0 in this system
    int32_t stopOffset;
    int32_t library;           // -1 in the base workspace
    int32_t methodClass;
    int32_t slotCount;         // variable slots in use
    int32_t nargoutRequested;  // -1 not said (outputs declared), -2 not said (none declared)
    int32_t nargin;
    int32_t nargoutDelivered;
    int32_t workspaceCapacity; // 0 for frames that are no workspaces
    int32_t reentry;
    int32_t sandbox;
    int32_t line;
    int32_t function;          // -1 none, -2 an inline function
    int32_t stopMode;
    int32_t names;             // 0 none; >0 code position of a name table; <0 minus a data-stack byte offset

    int32_t* slots() { return reinterpret_cast<int32_t*>(this + 1); }
    const int32_t* slots() const { return reinterpret_cast<const int32_t*>(this + 1); }
    // Descriptor words taken by the slots (and a workspace frame's names).
    int32_t slotWords() const { return workspaceCapacity > 0 ? 9 * workspaceCapacity : slotCount; }
    // Name of workspace variable i (32 bytes, NUL-padded).
    char* workspaceName(int32_t i) {
        return reinterpret_cast<char*>(slots() + workspaceCapacity) + 32 * static_cast<int64_t>(i);
    }
    bool isBase() const { return returnSegment == 6; }
};
static_assert(sizeof(CallFrame) == 88, "call frame header is 22 words");

constexpr int32_t kFrameHeaderWords = 22;
constexpr int32_t kBaseWorkspaceSegment = 6;
constexpr int32_t kFrameRunsInline = 1;
constexpr int32_t kFrameOwnsCode = 2;

// Frame at a descriptor-word index, the current frame (null when none).
inline CallFrame* frameAt(EngineContext* ctx, int32_t index) {
    return reinterpret_cast<CallFrame*>(ctx->descriptorWords() + index);
}
inline CallFrame* currentFrame(EngineContext* ctx) {
    return ctx->frameIndex >= 0 ? frameAt(ctx, ctx->frameIndex) : nullptr;
}
// Index of the frame that was current when the frame at `index` was opened, or -1.
inline int32_t previousFrameIndex(EngineContext* ctx, int32_t index) {
    const int32_t distance = frameAt(ctx, index)->previousDistance;
    return distance > 0 ? index - distance : -1;
}
// Innermost frame (from the current one outward) that has a variable slot in
// use or is a workspace (a workspace without variables yet still hides the
// variables of the frames below it), or -1.
int32_t variableFrameIndex(EngineContext* ctx);

// What the frame of a function binding positional inputs records; the
// header's other words (handler, inline flag, debugger words, workspace
// capacity, stop mode) are zero.
struct PlainFrameFacts {
    int32_t returnSegment, returnOffset;
    int32_t library, methodClass;
    int32_t slotCount;
    int32_t nargoutRequested, nargin, nargoutDelivered;
    int32_t reentry, sandbox, function, names;
};
// Writes every header word of such a frame at descriptor word `base` once
// (a zero-fill first costs more than the whole binding of a small call).
inline void writePlainFrameHeader(EngineContext* ctx, int32_t base, const PlainFrameFacts& f) {
    CallFrame* frame = frameAt(ctx, base);
    frame->returnSegment = f.returnSegment;
    frame->returnOffset = f.returnOffset;
    frame->previousDistance = ctx->frameIndex >= 0 ? base - ctx->frameIndex : -1;
    frame->catchSegment = 0;
    frame->catchOffset = 0;
    frame->catchKeep = 0;
    frame->inlineFlag = 0;
    frame->stopSegment = 0;
    frame->stopOffset = 0;
    frame->library = f.library;
    frame->methodClass = f.methodClass;
    frame->slotCount = f.slotCount;
    frame->nargoutRequested = f.nargoutRequested;
    frame->nargin = f.nargin;
    frame->nargoutDelivered = f.nargoutDelivered;
    frame->workspaceCapacity = 0;
    frame->reentry = f.reentry;
    frame->sandbox = f.sandbox;
    frame->line = -1;
    frame->function = f.function;
    frame->stopMode = 0;
    frame->names = f.names;
}

// Opens a frame above the inputs and binds them. `returnLocation` holds
// three words like the context's code location (segment, nested flag word,
// offset) or is null. `code` is a compiled function header or null.
int32_t enterFunctionFrame(EngineContext* ctx, const int32_t* returnLocation, const uint16_t* code, int32_t library,
                           int32_t methodClass, int32_t nargout, int32_t nargin, bool inlineCall, bool workspace,
                           bool reentry);
int32_t returnFromFunction(EngineContext* ctx);
int32_t returnExpressionResults(EngineContext* ctx);
int32_t unwindCallFrames(EngineContext* ctx, int32_t stop);
// Values on the stack above the current frame (its slots), or all values outside any frame.
inline int32_t countFrameValues(EngineContext* ctx) {
    CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr) return ctx->descTop / 3;
    return (ctx->descTop - ctx->frameIndex - kFrameHeaderWords - frame->slotWords()) / 3;
}
// True when the current frame holds at least n values (n never negative):
// a count read from code is checked so before it is used.
inline bool frameHoldsValues(EngineContext* ctx, int32_t n) { return n >= 0 && n <= countFrameValues(ctx); }
bool isInFunctionWorkspace(EngineContext* ctx);
bool isInsideHiddenFunction(EngineContext* ctx);
// Outermost frame of the chain (up to the run's outermost frame) that runs a
// function marked hidden, or -1.
int32_t hiddenFrameIndex(EngineContext* ctx);
const char* getFrameVariableName(int32_t variable, EngineContext* ctx);
void getDescriptorTop(EngineContext* ctx, int32_t* index);
void getCodeLocation(EngineContext* ctx, int32_t words[2]);
void setCodeLocation(EngineContext* ctx, const int32_t words[2]);

// Releases the heap block of one slot (following nothing: a global link
// record is released as a block of its own) and sets the slot to -1.
void releaseSlot(EngineContext* ctx, int32_t* slot);
// Releases every variable of a frame.
void releaseFrameVariables(EngineContext* ctx, CallFrame* frame);

// The `nargin` and `nargout` opcodes (operand 0 or 1).
int32_t opNargin(EngineContext* ctx, int32_t operand);
int32_t opNargout(EngineContext* ctx, int32_t operand);

// The `fevalfreelistargs` instruction: the top n values are the arguments
// and the function (a name on top, or `[]` on top when the first argument
// is the function); value sequences among them are spread into their
// elements and the function is called with nargout outputs. Opens the
// callee's frame with the current code location as its return location.
int32_t callWithFreeListArguments(EngineContext* ctx, int32_t n, int32_t nargout);

}  // namespace kvx
