// eval and deal.
#include "engine/core/eval_deal.h"

#include "engine/compiler/bytecode.h"
#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/vm.h"

namespace kvx::core {

// A negative nargout is taken as one output, or as a pushed void result when there are no inputs;
// with one input, m outputs are that input and m - 1 duplicates of it, and zero outputs drop it.
int32_t deal(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin < 0) return kBadArg;
    int32_t m = nargout;
    if (m < 0) {
        if (nargin == 0) return pushVoid(ctx);
        m = 1;
    }
    if (nargin == 1) {
        if (m == 0) return dropValues(ctx, 0, 1);
        for (int32_t copy = 1; copy < m; ++copy) {
            const int32_t status = duplicateValues(ctx, 0, 1);
            if (status != kOk) return status;
        }
        return kOk;
    }
    if (nargin < m) return kTooManyArgout;
    // The last nargin - m inputs are dropped: deal(a, b, c) with two outputs drops c, and
    // reversing a, b leaves a on top.
    int32_t status = dropValues(ctx, 0, nargin - m);
    // Output 1 ends on top.
    if (status == kOk && m > 1) status = reverseValues(ctx, m);
    return status;
}

int32_t evalText(EngineContext* ctx, int32_t nargout, int32_t library) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isBlockFlags(d->flags) || d->third != kBlockCharArray) return kWrongType47;
    char16_t* units = nullptr;
    int32_t count = 0;
    int32_t status = getCharArrayText(ctx, 0, &units, &count);
    if (status != kOk) return status;
    // The text in its 8-bit form goes to the far end of the free data stack,
    // which is withheld from the stack while the text is compiled.
    int64_t freeBytes = 0;
    void* freeStart = nullptr;
    getFreeDataSpace(ctx, &freeBytes, &freeStart);
    // The text gets the upper half of the free space: 1000 free bytes give a room of 500 bytes at
    // offset 500 and withhold 500 / 8 + 1 = 63 cells.
    const int64_t room = freeBytes / 2;
    if (room < 8 || room > 0x7FFFFFF0) return kDataOverflow;
    char* text = static_cast<char*>(freeStart) + (freeBytes - room);
    int32_t length = 0;
    if (!encodeCharsetText(ctx, count, units, 0, text, static_cast<int32_t>(room), &length)) return kDataOverflow;
    const int64_t withheld = (freeBytes - (text - static_cast<char*>(freeStart))) / 8 + 1;
    // Popping the char array only frees space below the encoded text; a negative nargout gets a
    // void result and then compiles with no outputs.
    popValue(ctx);
    if (nargout < 0) {
        status = pushVoid(ctx);
        if (status != kOk) return status;
        nargout = 0;
    }
    const int32_t capacity = ctx->dataCapacity;
    ctx->dataCapacity -= static_cast<int32_t>(withheld);
    status = compileCommandText(ctx, text, length, nargout, library, kCommandCallsByName | kCommandStoreReturn);
    ctx->dataCapacity = capacity;
    return status;
}

int32_t evalInstruction(EngineContext* ctx, const uint16_t* operands) {
    // The operand is read as int16, so a negative nargout reaches evalText.
    return evalText(ctx, static_cast<int16_t>(operands[0]), currentLibrary(ctx));
}

void bindEvalDeal() {
    const CoreOpcodeBinding binding{kOpDeal, deal};
    bindCoreOpcodes(&binding, 1);
    bindInstruction(kOpEval, evalInstruction);
}

}  // namespace kvx::core
