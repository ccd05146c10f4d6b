// Opening call frames and binding their inputs, returning from them with
// their outputs, and the nargin and nargout instructions.
#include "engine/vm/frames.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/context.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/heap_lists.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/moved_calls.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

using vm::record;

namespace {

const int16_t* headerWords(const uint16_t* code) { return reinterpret_cast<const int16_t*>(code); }

// Where the names of a function's variables are, as frame word 21 keeps it.
int32_t namesPosition(EngineContext* ctx, const uint16_t* code) {
    const int16_t* h = headerWords(code);
    if (h[0] & kFunctionNoNames) return 0;
    const uint16_t* names = code + kCompiledFunctionFixedWords + h[2];
    const uint16_t* base = ctx->code();
    if (names >= base && names < base + ctx->codeUnits) return static_cast<int32_t>(names - base);
    const char* data = reinterpret_cast<const char*>(ctx->dataCells());
    const char* at = reinterpret_cast<const char*>(names);
    if (at >= data && at < data + int64_t{ctx->dataCapacity} * 8) return -static_cast<int32_t>(at - data);
    return 0;
}

// Declared input whose name equals the text of an interned identifier.
int32_t findInputByName(EngineContext* ctx, const uint16_t* code, int32_t nameId) {
    const int16_t* h = headerWords(code);
    if (h[0] & kFunctionNoNames) return -2;
    const char* text = nullptr;
    int32_t length = 0;
    if (getSymbolName(ctx, nameId, &text, &length) != kOk || length > kVariableNameBytes) return -2;
    const char* names = reinterpret_cast<const char*>(code + kCompiledFunctionFixedWords + h[2]);
    for (int32_t i = 0; i < h[2]; ++i) {
        const int32_t variable = h[kCompiledFunctionFixedWords + i];
        if (variable < 0 || variable >= h[1]) continue;
        const char* name = names + kVariableNameBytes * variable;
        if (std::strncmp(name, text, static_cast<size_t>(length)) == 0 &&
            (length == kVariableNameBytes || name[length] == '\0'))
            return i;
    }
    return -2;
}

// Undoes a failed binding: releases what was bound and drops the inputs
// still on the stack, leaving the stacks as they were below the frame.
int32_t abandonFrame(EngineContext* ctx, int32_t frameIndex, int32_t slotCount, int32_t status) {
    CallFrame* frame = frameAt(ctx, frameIndex);
    for (int32_t i = 0; i < slotCount; ++i) releaseSlot(ctx, &frame->slots()[i]);
    while (ctx->descTop > frameIndex + kFrameHeaderWords + frame->slotWords()) vm::popTop(ctx);
    ctx->descTop = frameIndex;
    return status;
}

// Opens a command workspace frame over the container of named values on top.
int32_t enterWorkspaceFrame(EngineContext* ctx, const int32_t* returnLocation, int32_t library, int32_t nargout) {
    int32_t count = 0;
    ElementRecord* first = nullptr;
    int32_t status = getContainerElements(ctx, 0, &count, &first);
    if (status != kOk) return status;
    const int32_t capacity = count > 0 ? count : 1;
    const int32_t base = ctx->descTop - 3;  // the header replaces the container's descriptor
    const int64_t words = kFrameHeaderWords + 9 * int64_t{capacity};
    if (!vm::descriptorRoom(ctx, base - ctx->descTop + words)) return kStackOverflow;
    // The container's data stay on the data stack until the frame is
    // complete; its descriptor is kept aside.
    const ValueDescriptor container = *descriptorAt(ctx, 0);
    CallFrame* frame = frameAt(ctx, base);
    std::memset(frame, 0, static_cast<size_t>(words) * 4);
    for (int32_t i = 0; i < capacity; ++i) frame->slots()[i] = -1;
    frame->workspaceCapacity = capacity;
    uint64_t* data = ctx->dataCells() + ctx->dataTop - container.size;
    ElementRecord* rec = reinterpret_cast<ElementRecord*>(data);
    for (int32_t i = 0; i < count; ++i, rec = rec->next()) {
        int32_t block = 0;
        status = allocateHeapBlock(ctx, rec->size + 2, true, &block);
        if (status != kOk) {
            for (int32_t j = 0; j < i; ++j) releaseSlot(ctx, &frame->slots()[j]);
            // Put the container back as it was.
            int32_t* d = ctx->descriptorWords() + base;
            d[0] = container.flags;
            d[1] = container.size;
            d[2] = container.third;
            ctx->descTop = base + 3;
            return status;
        }
        std::memcpy(heapPayload(ctx, block), rec, static_cast<size_t>(rec->size + 2) * 8);
        record(ctx, block)->nameId = 0;
        frame->slots()[i] = block;
        const char* text = nullptr;
        int32_t length = 0;
        if (rec->nameId != 0 && getSymbolName(ctx, rec->nameId, &text, &length) == kOk) {
            if (length > kVariableNameBytes) length = kVariableNameBytes;
            std::memcpy(frame->workspaceName(i), text, static_cast<size_t>(length));
        }
    }
    ctx->dataTop -= container.size;
    frame->returnSegment = returnLocation ? returnLocation[0] : 0;
    frame->returnOffset = returnLocation ? returnLocation[2] : 0;
    frame->previousDistance = ctx->frameIndex >= 0 ? base - ctx->frameIndex : -1;
    frame->library = library;
    frame->slotCount = count;
    frame->nargoutRequested = nargout >= 0 ? nargout : -2;
    frame->nargoutDelivered = nargout >= 0 ? nargout : 1;
    frame->sandbox = returnLocation && ctx->frameIndex >= 0 ? currentFrame(ctx)->sandbox : 0;
    frame->line = -1;
    frame->function = -1;
    ctx->descTop = static_cast<int32_t>(base + words);
    ctx->frameIndex = base;
    return kOk;
}

// The common call: a function without varargin, namedargin, varargout or
// constant definition, called with positional inputs only. kNotPlain hands
// every other call to the general path.
constexpr int32_t kNotPlain = -1;

int32_t enterPlainFunctionFrame(EngineContext* ctx, const int32_t* returnLocation, const uint16_t* code,
                                int32_t library, int32_t methodClass, int32_t m, int32_t n, bool reentry) {
    const int16_t* h = headerWords(code);
    const int16_t flags = h[0];
    if (flags & (kFunctionVarargin | kFunctionNamedargin | kFunctionVarargout | kFunctionConstant)) return kNotPlain;
    for (int32_t depth = 1; depth < n; ++depth)
        if (descriptorAt(ctx, depth)->flags == kFlagKey) return kNotPlain;
    const int32_t variables = h[1], inputs = h[2], outputs = h[3];
    if (n > inputs) return kTooManyArgin;
    if (m > outputs) return kTooManyArgout;
    const int32_t base = ctx->descTop - 3 * n;
    const int32_t shift = kFrameHeaderWords + variables;
    if (!vm::descriptorRoom(ctx, shift)) return kStackOverflow;
    int32_t* words = ctx->descriptorWords();
    // Each input goes straight from the stack into its variable block; the
    // frame's header then takes the place of the first input.
    int32_t blocks[64];
    const int32_t bound = n < 64 ? n : 64;
    if (n > 64) return kNotPlain;
    for (int32_t k = n - 1; k >= 0; --k) {
        const int32_t variable = h[kCompiledFunctionFixedWords + k];
        blocks[k] = -1;
        if (variable >= 0 && variable < variables) {
            const int32_t status = vm::storeValueInNewBlock(ctx, 0, &blocks[k]);
            if (status != kOk) {
                for (int32_t j = k + 1; j < bound; ++j)
                    if (blocks[j] > 0) freeHeapBlock(ctx, blocks[j]);
                return status;  // the inputs left are still on the stack
            }
        }
        vm::popTop(ctx);
    }
    CallFrame* caller = currentFrame(ctx);
    int32_t* slots = words + base + kFrameHeaderWords;
    for (int32_t i = 0; i < variables; ++i) slots[i] = -1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t variable = h[kCompiledFunctionFixedWords + k];
        if (variable >= 0 && variable < variables) slots[variable] = blocks[k];
    }
    writePlainFrameHeader(ctx, base,
                          {returnLocation ? returnLocation[0] : 0, returnLocation ? returnLocation[2] : 0, library,
                           methodClass, variables, m >= 0 ? m : (outputs > 0 ? -1 : -2), n, m >= 0 ? m : 1,
                           reentry ? 1 : 0, returnLocation && caller != nullptr ? caller->sandbox : 0, -1,
                           namesPosition(ctx, code)});
    ctx->descTop = base + shift;
    ctx->frameIndex = base;
    return kOk;
}

}  // namespace

int32_t enterFunctionFrame(EngineContext* ctx, const int32_t* returnLocation, const uint16_t* code, int32_t library,
                           int32_t methodClass, int32_t nargout, int32_t nargin, bool inlineCall, bool workspace,
                           bool reentry) {
    if (!frameHoldsValues(ctx, nargin + (inlineCall ? 1 : 0))) return kBadContext;
    int32_t n = nargin;
    int32_t m = nargout;
    if (workspace) {
        if (n > 0 || inlineCall) return kIllegal;
        return enterWorkspaceFrame(ctx, returnLocation, library, m);
    }
    if (code != nullptr && !inlineCall) {
        const int32_t status = enterPlainFunctionFrame(ctx, returnLocation, code, library, methodClass, m, n, reentry);
        if (status != kNotPlain) return status;
    }

    bool constant = false;
    if (inlineCall) {
        // The inline function value lies below the inputs: its code header
        // follows the 16-bit code length at the start of its data.
        const ValueDescriptor* f = descriptorAt(ctx, n);
        if (!vm::isBlock(f, kBlockInlineFunction)) return kWrongType47;
        code = reinterpret_cast<const uint16_t*>(valueData(ctx, n)) + 1;
        constant = (headerWords(code)[0] & kFunctionConstant) != 0;
        if (!constant) {
            const char* source = nullptr;
            int32_t length = 0;
            ElementRecord* captured = nullptr;
            int32_t status = getInlineFunction(ctx, n, &source, &length, &captured);
            if (status != kOk) return status;
            if (captured != nullptr) {
                status = pushValueFromRecord(ctx, captured);
                if (status != kOk) return status;
                rotateValues(ctx, n + 1, n);
                ++n;
                code = reinterpret_cast<const uint16_t*>(valueData(ctx, n)) + 1;
            }
        }
    } else if (code != nullptr) {
        constant = (headerWords(code)[0] & kFunctionConstant) != 0;
    }

    int16_t flags = 0, variables = 0, inputs = 0, outputs = 0;
    int32_t positional = n;
    int32_t pairs = 0;
    if (code != nullptr) {
        const int16_t* h = headerWords(code);
        flags = h[0];
        variables = h[1];
        inputs = h[2];
        outputs = h[3];
    }
    if (constant) {
        if (n > 0) return kTooManyArgin;
        if (m > 1) return kTooManyArgout;
        if (m < 0) m = 1;
        code = nullptr;  // a constant runs as a fragment: no variables
        variables = 0;
        positional = 0;
    } else if (code != nullptr) {
        pairs = countNamedArguments(ctx, n);  // keys lie at depths 1..n-1
        positional = n - 2 * pairs;
        if (!(flags & kFunctionVarargin)) {
            if (flags & kFunctionNamedargin) {
                if (positional > inputs - 1) return kTooManyArgin;
            } else if (positional + pairs > inputs) {
                return kTooManyArgin;
            }
        }
        if (!(flags & kFunctionVarargout) && m > outputs) return kTooManyArgout;
    }

    // Pack namedargin and varargin; count the inputs that are bound.
    const int32_t seenNargin = positional;
    bool emptyVarargin = false;
    if (code != nullptr && !constant) {
        int32_t p = positional;
        if (flags & kFunctionNamedargin) {
            int32_t status = packNamedArguments(ctx, n, pairs);
            if (status != kOk) return status;
            n = n - 2 * pairs + 1;
            pairs = 0;
            ++p;
        }
        if (flags & kFunctionVarargin) {
            const int32_t e = p - inputs + 1;
            if (e >= 0) {
                if (pairs > 0) moveNamedArgumentsToTop(ctx, n);
                const int32_t above = 2 * pairs + ((flags & kFunctionNamedargin) ? 1 : 0);
                int32_t status = kOk;
                if (above > 0) status = rotateValues(ctx, above + e, e);
                if (status == kOk) status = packValues(ctx, e, 0, nullptr, 0);
                if (status == kOk && above > 0) status = rotateValues(ctx, above + 1, above);
                if (status != kOk) return status;
                n = n - e + 1;
                p = p - e + 1;
            } else {
                emptyVarargin = true;
            }
        }
        positional = p;
    }

    // Place the header where the first input (or the inline value) lies.
    const int32_t below = n + (inlineCall ? 1 : 0);
    const int32_t base = ctx->descTop - 3 * below;
    const int32_t slotWords = variables;
    const int32_t shift = kFrameHeaderWords + slotWords;
    if (!vm::descriptorRoom(ctx, shift)) return kStackOverflow;
    int32_t* words = ctx->descriptorWords();
    std::memmove(words + base + shift, words + base, static_cast<size_t>(3 * below) * 4);
    ctx->descTop += shift;
    CallFrame* frame = frameAt(ctx, base);
    std::memset(frame, 0, sizeof(CallFrame));
    frame->slotCount = variables;
    for (int32_t i = 0; i < slotWords; ++i) frame->slots()[i] = -1;

    // Bind from the last input to the first.
    if (code != nullptr) {
        const int16_t* h = headerWords(code);
        const int16_t* declared = h + kCompiledFunctionFixedWords;
        int32_t position = positional;  // positional inputs still to bind
        const bool named = (flags & kFunctionNamedargin) != 0;
        const bool varargin = (flags & kFunctionVarargin) != 0;
        for (int32_t left = n; left > 0;) {
            int32_t input;
            const ValueDescriptor* d1 = left >= 2 ? descriptorAt(ctx, 1) : nullptr;
            const bool isPair = d1 != nullptr && d1->flags == kFlagKey;
            if (isPair) {
                input = findInputByName(ctx, code, d1->third);
                if (input < 0) return abandonFrame(ctx, base, variables, kUnknownNamedArg);
            } else {
                --position;
                input = position;
                if (named && position == positional - 1) input = inputs - 1;
                else if (varargin && !emptyVarargin && position == positional - (named ? 2 : 1))
                    input = inputs - (named ? 2 : 1);
            }
            const int32_t variable = input < inputs ? declared[input] : -1;
            if (variable >= 0 && variable < variables) {
                int32_t* slot = &frame->slots()[variable];
                if (*slot != -1) return abandonFrame(ctx, base, variables, kNamedArgReassign);
                int32_t block = 0;
                const int32_t status = vm::storeValueInNewBlock(ctx, 0, &block);
                if (status != kOk) return abandonFrame(ctx, base, variables, status);
                frame = frameAt(ctx, base);
                frame->slots()[variable] = block;
            }
            vm::popTop(ctx);
            --left;
            if (isPair) {
                vm::popTop(ctx);  // the key
                --left;
            }
        }
        if (emptyVarargin) {
            const int32_t variable = declared[inputs - ((flags & kFunctionNamedargin) ? 2 : 1)];
            if (variable >= 0 && variable < variables && frame->slots()[variable] == -1) {
                int32_t status = pushEmptyList(ctx);
                int32_t block = 0;
                if (status == kOk) status = vm::storeValueInNewBlock(ctx, 0, &block);
                if (status == kOk) vm::popTop(ctx);
                if (status != kOk) return abandonFrame(ctx, base, variables, status);
                frame = frameAt(ctx, base);
                frame->slots()[variable] = block;
            }
        }
    }
    // A fragment keeps its inputs above the frame; an inline function's value
    // stays as the first value above the slots.

    frame = frameAt(ctx, base);
    CallFrame* caller = currentFrame(ctx);
    frame->returnSegment = returnLocation ? returnLocation[0] : 0;
    frame->returnOffset = returnLocation ? returnLocation[2] : 0;
    frame->previousDistance = ctx->frameIndex >= 0 ? base - ctx->frameIndex : -1;
    frame->inlineFlag = inlineCall ? kFrameRunsInline : 0;
    frame->library = library;
    frame->methodClass = methodClass;
    frame->slotCount = variables;
    frame->nargoutRequested = m >= 0 ? m : (outputs > 0 ? -1 : -2);
    frame->nargin = code != nullptr ? seenNargin : n;
    if (flags & kFunctionVarargout) frame->nargoutDelivered = outputs - 1;
    else frame->nargoutDelivered = m >= 0 ? m : 1;
    frame->reentry = reentry ? 1 : 0;
    frame->sandbox = returnLocation && caller != nullptr ? caller->sandbox : 0;
    frame->line = -1;
    frame->function = inlineCall ? -2 : -1;
    frame->names = code != nullptr ? namesPosition(ctx, code) : 0;
    ctx->frameIndex = base;
    return kOk;
}

namespace {

// The block holding a variable's value, following a global link; -1 unset.
int32_t valueBlock(EngineContext* ctx, int32_t slot) { return resolveVariableBlock(ctx, slot); }

// Restores the caller's code location from a frame.
void restoreCallerLocation(EngineContext* ctx, const CallFrame* frame) {
    ctx->location.segment = frame->returnSegment == kBaseWorkspaceSegment ? 0 : frame->returnSegment;
    ctx->location.nested = 0;
    ctx->location.offset = frame->returnOffset;
}

// Calls a re-entrant built-in again with the results on top.
int32_t reenter(EngineContext* ctx, bool reentry, int32_t results) {
    if (!reentry || ctx->location.segment == 0) return kOk;
    const uint16_t* pc = loadProgramCounter(ctx);
    if (pc == nullptr) return kOk;
    const int32_t opcode = pc[-3];
    const int32_t nargout = static_cast<int16_t>(pc[-1]);
    return callRegisteredByOpcode(ctx, opcode, ~results, nargout);
}

// A single array result that the caller's next instruction stores in a
// variable (`v = f(...)`): the output's block becomes the variable's block, and the
// store is done, instead of copying the value onto the stack and from there
// into the variable. The caller's location then follows the store. False,
// with nothing changed, where the store would do more than that (a global's
// link, a comma-separated sequence).
bool moveIntoStoredVariable(EngineContext* ctx, int32_t block) {
    if (ctx->location.segment == 0) return false;
    const uint16_t* pc = loadProgramCounter(ctx);
    if (pc == nullptr || pc[0] != kOpSetvar) return false;
    const ElementRecord* rec = record(ctx, block);
    if (isContainerFlags(rec->flags) && rec->third == kContainerSequence) return false;
    int32_t* slot = findVariableSlot(ctx, static_cast<int16_t>(pc[1]));
    if (slot == nullptr || (*slot > 0 && (record(ctx, *slot)->flags & kFlagLink))) return false;
    if (*slot > 0) heap_lists::release(ctx, *slot);
    *slot = block;
    ctx->location.offset += 2 * static_cast<int32_t>(sizeof(uint16_t));
    return true;
}

// The common return: the requested outputs are the first r variables, all
// set and none of them linked to a global. kNotPlain hands every other
// return to the general path.
int32_t returnPlainOutputs(EngineContext* ctx, CallFrame* frame, int32_t r) {
    int32_t* slots = frame->slots();
    if (r > frame->slotCount) return kNotPlain;
    int32_t blocks[8];
    for (int32_t i = 0; i < r; ++i) {
        blocks[i] = slots[i];
        if (blocks[i] <= 0 || (record(ctx, blocks[i])->flags & kFlagLink)) return kNotPlain;
    }
    if (!vm::descriptorRoom(ctx, int64_t{7} * r - (kFrameHeaderWords + frame->slotWords()))) return kNotPlain;
    const int32_t index = ctx->frameIndex;
    const int32_t floor = index + kFrameHeaderWords + frame->slotWords();
    while (ctx->descTop > floor) vm::popTop(ctx);
    for (int32_t i = r; i < frame->slotCount; ++i)
        if (slots[i] > 0) heap_lists::release(ctx, slots[i]);
    // The results are pushed over the header: what is still needed of it is
    // read first.
    const bool reentry = frame->reentry != 0;
    ctx->frameIndex = previousFrameIndex(ctx, index);
    ctx->descTop = index;
    if (r == 1 && !reentry && record(ctx, blocks[0])->size >= vm::kMovedArgumentCells &&
        moveIntoStoredVariable(ctx, blocks[0]))
        return kOk;
    int32_t status = kOk;
    int32_t pushed = 0;
    for (int32_t k = r - 1; k >= 0 && status == kOk; --k) {
        status = vm::pushRecordValue(ctx, blocks[k]);
        if (status == kOk) ++pushed;
    }
    for (int32_t i = 0; i < r; ++i) heap_lists::release(ctx, blocks[i]);
    if (status != kOk) {
        vm::popValues(ctx, pushed);
        return status == kDataOverflow ? kDataOverflow4 : status;
    }
    return reenter(ctx, reentry, r);
}

}  // namespace

int32_t returnFromFunction(EngineContext* ctx) {
    CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr) {
        ctx->location = CodeLocation{};
        return kOk;
    }
    restoreCallerLocation(ctx, frame);
    const int32_t index = ctx->frameIndex;
    const int32_t r = frame->nargoutRequested;
    int32_t f = frame->nargoutDelivered;
    if (r >= 0 && r == f && r <= 8) {
        const int32_t status = returnPlainOutputs(ctx, frame, r);
        if (status != kNotPlain) return status;
    }

    // varargout: how many elements the list after the fixed outputs holds.
    int32_t varargoutCount = 0;
    int32_t varargoutBlock = -1;
    int32_t results = 0;
    bool varargout = f < r || (r == -1 && f < 1);
    if (varargout) {
        if (f < frame->slotCount) varargoutBlock = valueBlock(ctx, frame->slots()[f]);
        if (varargoutBlock > 0) {
            const ElementRecord* rec = record(ctx, varargoutBlock);
            if (!(rec->flags & kFlagContainer)) return kVarargoutNotList;
            const ElementRecord* e = reinterpret_cast<const ElementRecord*>(rec->data());
            const ElementRecord* end = reinterpret_cast<const ElementRecord*>(rec->data() + rec->size);
            for (; e < end; e = e->next()) ++varargoutCount;
            if (rec->third == kContainerCell && varargoutCount > 0) --varargoutCount;  // the dims record
        }
    }
    if (r == -2) {
        results = 0;
    } else if (r >= 0) {
        if (f > r) f = r;
        for (int32_t i = 0; i < f; ++i) {
            if (i >= frame->slotCount || valueBlock(ctx, frame->slots()[i]) <= 0) {
                recordVariableError(ctx, kUndefVar, i);
                return kUndefVar;
            }
        }
        if (varargout && varargoutCount < r - f) return kNotEnoughVarargoutEl;
        results = r;
    } else {  // r == -1
        if (f >= 1) {
            results = frame->slotCount > 0 && valueBlock(ctx, frame->slots()[0]) > 0 ? 1 : 0;
            f = results;
        } else {
            results = varargoutCount > 0 ? 1 : 0;
            f = 0;
        }
    }

    // Leave the frame; the returned blocks stay allocated until copied. A
    // global's value is copied and stays the global's.
    const CallFrame saved = *frame;
    if (f > 64) return kTooManyArgout;
    int32_t outBlock[64];
    int32_t owned[66];
    int32_t ownedCount = 0;
    int32_t listBlock = -1;
    {
        const int32_t floor = index + kFrameHeaderWords + frame->slotWords();
        while (ctx->descTop > floor) vm::popTop(ctx);
        int32_t* slots = frame->slots();
        for (int32_t i = 0; i < frame->slotCount; ++i) {
            const bool isList = i == saved.nargoutDelivered && results > f;
            const bool kept = i < f || isList;
            const bool linked = slots[i] > 0 && (record(ctx, slots[i])->flags & kFlagLink) != 0;
            const int32_t block = valueBlock(ctx, slots[i]);
            if (kept && block > 0) {
                if (i < f) outBlock[i] = block;
                if (isList) listBlock = block;
                if (linked) freeHeapBlock(ctx, slots[i]);  // the link record only
                else owned[ownedCount++] = block;
                slots[i] = -1;
            } else {
                releaseSlot(ctx, &slots[i]);
            }
        }
    }
    ctx->frameIndex = previousFrameIndex(ctx, index);
    ctx->descTop = index;

    int32_t status = kOk;
    int32_t pushed = 0;
    if (!vm::descriptorRoom(ctx, int64_t{7} * results)) status = kStackOverflow;
    // From the last result down to the first, so that output 1 ends on top.
    for (int32_t k = results - 1; k >= 0 && status == kOk; --k) {
        if (k >= f) {
            // Element k - f of the varargout list.
            const ElementRecord* rec = record(ctx, listBlock);
            const ElementRecord* e = reinterpret_cast<const ElementRecord*>(rec->data());
            if (rec->third == kContainerCell) e = e->next();
            for (int32_t j = 0; j < k - f; ++j) e = e->next();
            status = pushValueFromRecord(ctx, e);
            if (status != kOk) status = status == kStackOverflow ? kStackOverflow : kDataOverflow4;
        } else {
            status = vm::pushRecordValue(ctx, outBlock[k]);
            if (status == kDataOverflow) {
                status = kDataOverflow4;
                recordVariableNameError(ctx, kDataOverflow4,
                                        saved.names ? namesAtPosition(ctx, saved.names, k) : nullptr);
            }
        }
        if (status == kOk) ++pushed;
    }
    // The returned blocks are released whether or not the copies fitted.
    for (int32_t i = 0; i < ownedCount; ++i) freeHeapBlock(ctx, owned[i]);
    if (status != kOk) {
        vm::popValues(ctx, pushed);
        return status;
    }
    // No result where the caller did not say how many it wants: void.
    if ((r == -2 || (r == -1 && results == 0)) && !saved.reentry) {
        status = pushVoid(ctx);
        if (status != kOk) return status;
    }
    return reenter(ctx, saved.reentry != 0, results);
}

int32_t returnExpressionResults(EngineContext* ctx) {
    CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr) {
        ctx->location = CodeLocation{};
        return kOk;
    }
    const int32_t index = ctx->frameIndex;
    const int32_t available = countFrameValues(ctx);
    int32_t keep = frame->nargoutRequested;
    bool pushVoidResult = false;
    if (keep < 0) {
        keep = available > 0 ? 1 : 0;
        pushVoidResult = keep == 0;
    }
    if (keep > available) return kTooFewArgout;
    restoreCallerLocation(ctx, frame);
    const CallFrame saved = *frame;
    // Drop the values between the kept ones and the slots, release the
    // variables, then slide the kept descriptors down over the frame.
    int32_t status = dropValues(ctx, keep, available - keep);
    if (status != kOk) return status;
    frame = frameAt(ctx, index);
    releaseFrameVariables(ctx, frame);
    const int32_t from = ctx->descTop - 3 * keep;
    int32_t* words = ctx->descriptorWords();
    std::memmove(words + index, words + from, static_cast<size_t>(3 * keep) * 4);
    ctx->descTop = index + 3 * keep;
    ctx->frameIndex = saved.previousDistance > 0 ? index - saved.previousDistance : -1;
    if (pushVoidResult && !saved.reentry) {
        status = pushVoid(ctx);
        if (status != kOk) return status;
    }
    return reenter(ctx, saved.reentry != 0, keep);
}

namespace {

int32_t pushArityOf(EngineContext* ctx, int32_t operand, bool inputs, int32_t word) {
    if (operand == 0) {
        CallFrame* frame = currentFrame(ctx);
        const int32_t value = frame != nullptr ? (inputs ? frame->nargin : frame->nargoutRequested) : 0;
        (void)word;
        return pushDouble(ctx, value > 0 ? value : 0);
    }
    int32_t maxOut = 0, maxIn = 0;
    CallFrame* frame = currentFrame(ctx);
    const int32_t status = getFunctionArity(&maxOut, 0, ctx, 0, frame ? frame->library : 0, &maxIn);
    if (status != kOk) return status;
    vm::popTop(ctx);
    return pushDouble(ctx, inputs ? maxIn : maxOut);
}

}  // namespace

int32_t vm::spliceSequences(EngineContext* ctx, int32_t* count) {
    bool any = false;
    for (int32_t depth = 0; depth < *count && !any; ++depth) any = isContainer(descriptorAt(ctx, depth), kContainerSequence);
    if (!any) return kOk;
    // `done` values on top are final; the next one lies just below them.
    int32_t done = 0;
    for (int32_t left = *count; left > 0; --left) {
        if (!isContainer(descriptorAt(ctx, done), kContainerSequence)) {
            ++done;
            continue;
        }
        int32_t status = done > 0 ? rotateValues(ctx, done + 1, 1) : kOk;  // the sequence to the top
        int32_t elements = 0;
        if (status == kOk) status = expandList(ctx, &elements);
        if (status == kOk && done > 0) status = rotateValues(ctx, done + elements, done);
        if (status != kOk) return status;
        done += elements;
    }
    *count = done;
    return kOk;
}

int32_t callWithFreeListArguments(EngineContext* ctx, int32_t n, int32_t nargout) {
    if (n < 1) return kTooFewArgin;
    if (n > countFrameValues(ctx)) return kBadContext;
    // With [] on top the function is the first argument (feval) and is
    // spread like the others; otherwise the name on top goes beneath them.
    const ValueDescriptor* top = vm::top(ctx);
    const bool functionFirst = top->flags == 0 && top->size == 0;
    int32_t count = n - 1;
    int32_t status = kOk;
    if (functionFirst) vm::popTop(ctx);
    else if (count > 0) status = rotateValues(ctx, n, count);
    if (status != kOk) return status;
    status = vm::spliceSequences(ctx, &count);
    if (status != kOk) return status;
    const int32_t values = functionFirst ? count : count + 1;
    if (values < 1) return kTooFewArgin;
    return callFunctionValue(values, ctx, false, currentLibrary(ctx), nargout, true);
}

int32_t opNargin(EngineContext* ctx, int32_t operand) { return pushArityOf(ctx, operand, true, 13); }
int32_t opNargout(EngineContext* ctx, int32_t operand) { return pushArityOf(ctx, operand, false, 12); }

}  // namespace kvx
