// Catch handlers, cancel requests and the uncaught-error report.
#include "engine/vm/exec_errors.h"

#include <cstring>

#include "engine/context/errors.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

// `keep` is the number of the frame's values that unwindToCatch leaves in place when this handler
// is entered.
void opSetcatch(EngineContext* ctx, const uint16_t* after, int32_t offset, int32_t keep) {
    CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr) return;
    frame->catchKeep = keep;
    // An offset of zero or less disarms the handler; a catchSegment of 0 is what unwindToCatch
    // reads as "no handler armed".
    if (offset <= 0) {
        frame->catchSegment = 0;
        frame->catchOffset = 0;
        return;
    }
    // The handler's location in the running segment.
    const CodeLocation saved = ctx->location;
    // storeProgramCounter turns the handler's address into a segment and offset by writing
    // ctx->location, so the running location is saved before it and put back afterwards.
    storeProgramCounter(after + offset, ctx);
    frame->catchSegment = ctx->location.segment;
    frame->catchOffset = ctx->location.offset;
    ctx->location = saved;
}

// This runs in two passes. The first walks outward, releasing the variables of every frame it
// passes. The second pops each inner frame's values down to the end of its slots and drops its
// header. The stopping frame keeps its variables.
bool unwindToCatch(EngineContext* ctx, bool security, CodeLocation* handler) {
    int32_t index = ctx->frameIndex;
    int32_t stop = -1;
    while (index >= 0) {
        CallFrame* frame = frameAt(ctx, index);
        // Under `security`, a frame with a nonzero sandbox has its handler ignored and is unwound
        // like any other frame.
        const bool applies = frame->catchSegment != 0 && !(security && frame->sandbox);
        if (applies) {
            stop = index;
            break;
        }
        // The search ends at the base frame or at a frame with no return segment. That frame's
        // variables are not released, because the break comes first.
        if (frame->isBase() || frame->returnSegment == 0) break;
        releaseFrameVariables(ctx, frame);
        index = previousFrameIndex(ctx, index);
    }
    if (stop < 0) return false;
    // Cut the frames above the stopping frame, innermost first.
    while (ctx->frameIndex != stop) {
        const int32_t inner = ctx->frameIndex;
        CallFrame* frame = frameAt(ctx, inner);
        const int32_t floor = inner + kFrameHeaderWords + frame->slotWords();
        while (ctx->descTop > floor) vm::popTop(ctx);
        ctx->descTop = inner;
        ctx->frameIndex = previousFrameIndex(ctx, inner);
    }
    CallFrame* frame = frameAt(ctx, stop);
    // A frame with the inline flag keeps one value beyond catchKeep. For example, keep 2, an
    // inline frame and 5 values pops 2 of them.
    const int32_t keep = frame->catchKeep + (frame->inlineFlag ? 1 : 0);
    const int32_t values = countFrameValues(ctx);
    if (values > keep) vm::popValues(ctx, values - keep);
    handler->segment = frame->catchSegment;
    handler->nested = 0;
    handler->offset = frame->catchOffset;
    return true;
}

// Each found entry is passed back to findTableEntry as the place to continue from, so the loop
// ends when the search returns null.
void runAbortHandlers(EngineContext* ctx) {
    // The first "+onabort" in search order, then every later one in table
    // order, each called once.
    const FunctionTableEntry* entry = findTableEntry(ctx, "+onabort", nullptr, 0, nullptr);
    while (entry != nullptr) {
        if (entry->function != nullptr) {
            // The stored pointer is cast through a generic function pointer to the hook's
            // signature. The hook's result is ignored.
            auto hook = reinterpret_cast<int32_t (*)(EngineContext*, intptr_t)>(reinterpret_cast<void (*)()>(entry->function));
            hook(ctx, entryDataWord(ctx, *entry));
        }
        entry = findTableEntry(ctx, "+onabort", entry, 0, nullptr);
    }
}

bool pollUserBreak(EngineContext* ctx) {
    // With no cancelTest installed, the host can never ask to stop.
    if (ctx->cancelTest == nullptr || !ctx->cancelTest(ctx->cancelUser)) return false;
    runAbortHandlers(ctx);
    return true;
}

int32_t checkBreakOnSuspend(EngineContext* ctx) { return pollUserBreak(ctx) ? kHalted : kSuspended; }

namespace {

// The line reads "-> " then the function's location (or "(inline)" for function -2), then ";" and
// the line number. Text past the 160-byte buffer is dropped by `append`.
void writeFrameLine(EngineContext* ctx, const CallFrame* frame) {
    char line[160];
    int32_t length = 0;
    auto append = [&](const char* text, int32_t n) {
        if (n > static_cast<int32_t>(sizeof line) - length) n = static_cast<int32_t>(sizeof line) - length;
        if (n > 0) std::memcpy(line + length, text, static_cast<size_t>(n));
        length += n;
    };
    append("-> ", 3);
    if (frame->function == -2) {
        append("(inline)", 8);
    } else {
        char location[kFunctionLocationBytes];
        int32_t n = 0;
        formatFunctionLocation(ctx, &n, frame->function, location);
        append(location, n);
    }
    append(";", 1);
    char digits[16];
    int32_t d = 0;
    // The line is widened to 64 bits before being negated, so the most negative int32 is printed
    // without overflow. Its digits are produced lowest first and then written in reverse.
    int64_t value = frame->line;
    if (value < 0) {
        append("-", 1);
        value = -value;
    }
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (d > 0) append(&digits[--d], 1);
    writeText(ctx, 2, line, length);
    writeNewline(ctx, 2);
}

void writeRecursionCount(EngineContext* ctx, int32_t count) {
    char text[40];
    int32_t length = 0;
    char digits[16];
    int32_t d = 0;
    // `count` is the number of repeats after the frame already printed, so the total is one more.
    // For example, three identical frames print one frame line and then "3 recursive calls".
    int32_t value = count + 1;
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (d > 0) text[length++] = digits[--d];
    // The 16 bytes are exactly " recursive calls" without a terminator; the length is passed
    // explicitly.
    std::memcpy(text + length, " recursive calls", 16);
    length += 16;
    writeText(ctx, 2, text, length);
    writeNewline(ctx, 2);
}

}  // namespace

void reportErrorWithCallStack(EngineContext* ctx, int32_t code) {
    int32_t start = ctx->frameIndex;
    // With throwAsCaller, the report starts at the caller of the current frame.
    if (ctx->throwAsCaller && start >= 0) {
        const int32_t caller = previousFrameIndex(ctx, start);
        if (caller >= 0) start = caller;
    }
    // Errors inside hidden library code are reported at the call from
    // visible code.
    const int32_t hidden = hiddenFrameIndex(ctx);
    // The error's function and line become those of the frame that called the outermost hidden
    // frame. The thrower name becomes the hidden function's name, copied into a zero-filled buffer
    // and cut to the buffer's size.
    if (hidden >= 0) {
        const CallFrame* h = frameAt(ctx, hidden);
        const int32_t caller = previousFrameIndex(ctx, hidden);
        ctx->errorFunction = caller >= 0 ? frameAt(ctx, caller)->function : -1;
        ctx->errorLine = caller >= 0 ? frameAt(ctx, caller)->line : -1;
        std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
        if (h->function == -2) {
            std::memcpy(ctx->throwerName, "(inline)", 8);
        } else if (h->function >= 0) {
            const char* name = nullptr;
            int32_t length = 0;
            if (getFunctionName(ctx, h->function, &length, &name) == kOk) {
                if (length > static_cast<int32_t>(sizeof ctx->throwerName)) length = sizeof ctx->throwerName;
                std::memcpy(ctx->throwerName, name, static_cast<size_t>(length));
            }
        }
        start = hidden;
    }
    reportUncaughtError(ctx, code, false);
    if (start < 0) return;

    // The callers, outward; recursion folded into a count.
    int32_t pendingFunction = -3, pendingLine = 0, repeats = 0;
    int32_t walked = 0;
    // A start frame with no return segment has no callers to list.
    if (frameAt(ctx, start)->returnSegment == 0) return;
    // The walk starts at the caller of `start` and is capped at 1000000 frames. Frames whose
    // function is -1 print nothing.
    for (int32_t i = previousFrameIndex(ctx, start); i >= 0 && walked < 1000000; i = previousFrameIndex(ctx, i), ++walked) {
        const CallFrame* frame = frameAt(ctx, i);
        if (frame->function != -1) {
            // A frame with the same function and line as the last printed one only adds to the
            // repeat count.
            if (frame->function == pendingFunction && frame->line == pendingLine) {
                ++repeats;
            } else {
                if (repeats > 0) writeRecursionCount(ctx, repeats);
                repeats = 0;
                writeFrameLine(ctx, frame);
                pendingFunction = frame->function;
                pendingLine = frame->line;
            }
        }
        // The frame that ends the chain is printed before the walk stops.
        if (frame->returnSegment == 0 || frame->isBase()) break;
    }
    if (repeats > 0) writeRecursionCount(ctx, repeats);
}

}  // namespace kvx
