// str2obj and split.
#include "engine/core/text_to_data.h"

#include "engine/compiler/data_expression.h"
#include "engine/context/errors.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

namespace {

// Statuses that steer the interpreter rather than report an error; a data
// expression never produces them, so one that does is refused.
bool isProtocolStatus(int32_t status) {
    return status == kSuspended || (status > kHalted && status < 600);
}

// Compilation statuses of text that is well formed but is not a list of
// expressions giving one value each.
bool isNotAnExpressionList(int32_t status) {
    return status == kUnexpectedStatement || status == kTooManyArgout || status == kTooFewArgout ||
           status == kIncorrectNargout;
}

}  // namespace

int32_t builtinStr2obj(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin != 1) return kIncorrectNargin;
    if (!isCharValue(ctx, 0)) return kWrongType47;
    const int32_t wanted = nargout < 1 ? 1 : nargout;
    // The text as the host's bytes (UTF-8 here), like every other source.
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    int32_t status = encodeStringArgument(ctx, 0, 1, &bytes, &length);
    if (status != kOk) return status;

    // The data expression's frame returns to no code: its retexpr ends the
    // nested run, after which the caller's code location comes back.
    const CodeLocation saved = ctx->location;
    const int32_t top = ctx->descTop;
    ctx->location = CodeLocation{};
    int32_t values = 0;
    status = compileExpressionListInFrame(ctx, reinterpret_cast<const char*>(bytes), length, &values, nullptr);
    if (status != kOk) {
        ctx->location = saved;
        if (!isNotAnExpressionList(status)) return status;
        // Well-formed text that is no list of values: a statement, an
        // assignment, a call that gives no value.
        clearErrorLocation(ctx);
        return raiseErrorByCode(ctx, kBadArg, -1, 0, -1, nullptr);
    }
    const int32_t frame = ctx->frameIndex;
    if (values != wanted || !isDataExpression(ctx)) {
        discardCompiledExpression(ctx);
        ctx->location = saved;
        if (values != wanted) return wanted > values ? kTooManyArgout : kTooFewArgout;
        return kBadArg;
    }
    clearErrorLocation(ctx);
    status = runInterpreter(ctx, 0);
    if (status != kOk) {
        if (ctx->frameIndex >= frame) unwindCallFrames(ctx, frame);
        while (ctx->descTop > top) vm::popTop(ctx);
        ctx->location = saved;
        return isProtocolStatus(status) ? kIllegal : status;
    }
    ctx->location = saved;
    // The text goes from beneath the values; the first value ends on top.
    status = dropValues(ctx, wanted, 1);
    if (status == kOk && wanted > 1) status = reverseValues(ctx, wanted);
    return status;
}

int32_t builtinSplit(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin != 2) return kIncorrectNargin;
    int32_t status = checkArgumentSignature(ctx, 2, "SS");
    if (status != kOk) return status;
    char16_t* text = nullptr;
    char16_t* delimiter = nullptr;
    int32_t n = 0, m = 0;
    status = getCharArrayText(ctx, 1, &text, &n);
    if (status == kOk) status = getCharArrayText(ctx, 0, &delimiter, &m);
    if (status != kOk) return status;
    if (m == 0) return kBadArg;  // no progress would be made
    // The arguments stay where they are below the list, so the pointers hold.
    status = pushEmptyList(ctx);
    auto append = [&](int32_t from, int32_t to) {
        if (status != kOk || to <= from) return;
        status = pushWideString(ctx, to - from, text + from);
        if (status == kOk) status = appendToList(ctx);
    };
    int32_t start = 0;
    for (int32_t p = 0; status == kOk && p + m <= n; ++p) {
        int32_t j = 0;
        while (j < m && text[p + j] == delimiter[j]) ++j;
        if (j < m) continue;
        append(start, p);
        start = p + m;
        p = start - 1;
    }
    append(start, n);
    if (status != kOk) return status;
    return dropValues(ctx, 1, 2);
}

}  // namespace kvx
