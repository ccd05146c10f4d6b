// Handler-context built-ins.
#include "app/runtime/handler_context_builtins.h"

#include <cmath>
#include <cstring>

#include "app/model/block.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/variable_store.h"
#include "app/runtime/handler_engine.h"
#include "engine/compiler/bytecode.h"
#include "engine/services/library.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/frames.h"
#include "graphics/figures/drawing_driver.h"

namespace kvx {

namespace {

// Engines that no block holds run no handler: every built-in answers as
// without an instance.
AppBlockHeader* blockOf(EngineContext* ctx) {
    const RunContext* rc = blockRunContext(ctx);
    return rc != nullptr ? rc->block : nullptr;
}
int32_t runningId(EngineContext* ctx) {
    const RunContext* rc = blockRunContext(ctx);
    return rc != nullptr ? rc->instanceId : -1;
}
InstanceRecord* runningInstance(EngineContext* ctx) {
    AppBlockHeader* block = blockOf(ctx);
    return block != nullptr ? findInstanceRecord(runningId(ctx), block) : nullptr;
}

// The name of a handler kind for _event; null for the kinds that have none.
const char* eventName(int32_t kind) {
    switch (kind) {
        case 31: return "mousedown";
        case 32: return "mousedrag";
        case 34: return "mouseup";
        case 35: return "mousedoubleclick";
        case 36: return "mouseover";
        case 37: return "mouseout";
        case 38: return "mousescroll";
        case 39: return "dragin";
        case 40: return "dragout";
        case 41: return "draw";
        default: return nullptr;
    }
}

// Drops the arguments; a statement call leaves void.
int32_t endWithoutOutput(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    const int32_t status = nargin > 0 ? dropValues(ctx, 0, nargin) : kOk;
    if (status != kOk) return status;
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

int32_t asWrongType47(int32_t status) { return status == kWrongType ? kWrongType47 : status; }

}  // namespace

int32_t builtinStandardVariable(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    const auto id = static_cast<int32_t>(data);
    if (const InstanceRecord* inst = runningInstance(ctx))
        return pushStandardVariable(id, blockOf(ctx), inst->id, inst->kind == kInstanceApplication);
    if (id == kStdV) return pushEmptyStruct(ctx);
    if (id == kStdStr1) return pushNull(ctx);
    return pushEmpty(ctx);
}

int32_t builtinFirstrun(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    const InstanceRecord* inst = runningInstance(ctx);
    const bool first = inst != nullptr && inst->kind != kInstanceApplication && inst->firstRun != 0;
    return pushLogical(ctx, first ? 1 : 0);
}

int32_t builtinEvent(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    // A redraw that mouse processing asked for itself names no event.
    const InstanceRecord* inst = runningInstance(ctx);
    const char* name = inst != nullptr && !inst->rerunScript ? eventName(blockOf(ctx)->event.handlerKind) : nullptr;
    return pushString(ctx, name != nullptr ? static_cast<int32_t>(std::strlen(name)) : 0, name != nullptr ? name : "");
}

int32_t builtinKey(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    if (runningInstance(ctx) == nullptr) return pushString(ctx, 0, "");
    const char16_t code = blockOf(ctx)->event.keyCode;
    static const char* const kArrows[4] = {"up", "down", "left", "right"};
    if (code >= 0xF700 && code <= 0xF703) {
        const char* name = kArrows[code - 0xF700];
        return pushString(ctx, static_cast<int32_t>(std::strlen(name)), name);
    }
    if (code == 0) return pushString(ctx, 0, "");
    return pushWideString(ctx, 1, &code);
}

int32_t builtinFd(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    if (runningInstance(ctx) == nullptr) return pushEmpty(ctx);
    return pushDouble(ctx, blockOf(ctx)->event.handlerFd);
}

int32_t builtinFigureExtent(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    const InstanceRecord* inst = runningInstance(ctx);
    if (inst == nullptr) return pushDouble(ctx, 0.0);
    const DrawingDriver* driver = blockOf(ctx)->hooks->drawingDriver;
    const double* e = inst->figureExtent;
    if (data == 'w') return pushDouble(ctx, (e[1] - e[0]) * (driver != nullptr ? driver->constants().unitScaleX : 1.0));
    return pushDouble(ctx, std::fabs(e[2] - e[3]) * (driver != nullptr ? driver->constants().unitScaleY : 1.0));
}

int32_t builtinXdata(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    const InstanceRecord* inst = runningInstance(ctx);
    if (inst == nullptr) return pushString(ctx, 0, "");
    AppBlockHeader* block = blockOf(ctx);
    if (data == kOutXdata && hasValue(variableStoreOf(block), inst->id, 0, kVarXdata))
        return pushVariableValue(kVarXdata, 0, block, inst->id);
    int32_t length = 0;
    const char* text = currentXdataText(block, &length);
    return pushXdataValue(block, static_cast<int32_t>(data), text, length);
}

int32_t builtinCursor(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin != 1) return kIncorrectNargin;
    if (isCharValue(ctx, 0)) return kWrongType47;
    uint8_t on = 0;
    const int32_t status = getBooleanScalar(ctx, 0, &on);
    if (status != kOk) return asWrongType47(status);
    if (AppBlockHeader* block = blockOf(ctx)) block->event.cursorShown = on != 0 ? 1 : 0;
    return endWithoutOutput(ctx, nargin, nargout);
}

int32_t builtinMsg(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin != 1) return kIncorrectNargin;
    if (!isCharValue(ctx, 0)) return kWrongType47;
    AppBlockHeader* block = blockOf(ctx);
    const int32_t id = runningId(ctx);
    if (InstanceRecord* inst = runningInstance(ctx)) inst->messageShown = 1;
    const HostHooks* hooks = block != nullptr ? block->hooks : nullptr;
    if (hooks != nullptr && hooks->statusText != nullptr) {
        uint8_t* bytes = nullptr;
        int32_t length = 0;
        const int32_t status = encodeStringArgument(ctx, 0, 1, &bytes, &length);
        if (status != kOk) return status;
        // The first line only; the encoded text is zero-terminated.
        int32_t cut = 0;
        while (cut < length && bytes[cut] != '\r' && bytes[cut] != '\n') ++cut;
        bytes[cut] = 0;
        hooks->statusText(block, id, reinterpret_cast<const char*>(bytes), hooks->statusData);
    }
    return endWithoutOutput(ctx, nargin, nargout);
}

int32_t builtinIdle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    if (nargin != 1) return kIncorrectNargin;
    if (isCharValue(ctx, 0) || isLogicalValue(ctx, 0)) return kWrongType47;
    double value = 0.0;
    const int32_t status = getRealScalar(ctx, 0, &value);
    if (status != kOk) return asWrongType47(status);
    if (InstanceRecord* inst = runningInstance(ctx)) {
        inst->idleMode = static_cast<int32_t>(data);
        inst->idleDue = value;
    }
    return endWithoutOutput(ctx, nargin, nargout);
}

int32_t builtinAuto(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    const CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr || frame->function < 0 || frame->function >= ctx->entryCount) return kBadContext;
    const int32_t position = functionEntryTable(ctx)[frame->function].word2;
    if (position <= 0 || position >= ctx->nextCode) return kBadContext;
    if ((static_cast<int16_t>(ctx->code()[position]) & kFunctionConstant) == 0) return kBadContext;
    return pushDouble(ctx, frame->function);
}

}  // namespace kvx
