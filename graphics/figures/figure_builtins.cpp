// Figure built-ins.
#include "graphics/figures/figure_builtins.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/model/block.h"
#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/languages.h"
#include "app/model/record_queries.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "engine/context/errors.h"
#include "engine/services/tables.h"
#include "engine/textio/dump.h"
#include "engine/textio/numtext.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// Engines that no block holds have no figures: the built-ins answer 400.
RunContext* runContextOf(EngineContext* ctx) { return blockRunContext(ctx); }
// Returns null when the engine has no run context, and each built-in that calls it then answers
// kBadContext.
AppBlockHeader* blockOf(EngineContext* ctx) {
    RunContext* rc = runContextOf(ctx);
    return rc != nullptr ? rc->block : nullptr;
}
// Looks up the record for the run context's instance id, so the result can be null either for an
// engine without a block or for an id with no record left.
InstanceRecord* runningInstance(EngineContext* ctx) {
    RunContext* rc = runContextOf(ctx);
    return rc != nullptr ? findInstanceRecord(rc->instanceId, rc->block) : nullptr;
}

// Removes the n argument values; with zero or fewer arguments nothing is touched and kOk is
// returned.
int32_t dropArguments(EngineContext* ctx, int32_t n) { return n > 0 ? dropValues(ctx, 0, n) : kOk; }
// A negative nargout gets a void value pushed after the arguments are dropped, while zero or more
// pushes nothing, leaving any results to the caller.
int32_t finishStatement(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    const int32_t status = dropArguments(ctx, nargin);
    if (status != kOk) return status;
    return nargout < 0 ? pushVoid(ctx) : kOk;
}
// Pushes one result after dropping the arguments.
int32_t finishWithDouble(EngineContext* ctx, int32_t nargin, double value) {
    const int32_t status = dropArguments(ctx, nargin);
    if (status != kOk) return status;
    return pushDouble(ctx, value);
}

// Forwards a window request to the host hook together with the hook's own data. The result is
// false when no hook is installed, otherwise whatever the hook answers; drawnow and figure ignore
// it, and hxwindowsize uses false to push an empty value.
bool windowRequest(AppBlockHeader* block, int32_t id, int32_t code, const char* text, int32_t* size,
                   int32_t hostWindow) {
    const HostHooks* hooks = block->hooks;
    if (hooks->windowRequest == nullptr) return false;
    return hooks->windowRequest(block, id, code, text, size, hostWindow, hooks->windowData);
}

// Application instances and unknown ids both fail this test, so figure(id), currentfigure(id) and
// drawnow(id) reject them with kHxInvalidFigureId.
bool isPlainFigure(AppBlockHeader* block, int32_t id) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    return inst != nullptr && inst->plainFigure != 0;
}

// Makes `id` the figure that receives plot commands: run context and the
// list reopened for appending.
int32_t openFigureForPlots(AppBlockHeader* block, int32_t id) {
    // The whole run context is replaced, so built-ins that run later see `id` as their running
    // instance.
    block->runContext = RunContext{block, id, 1, {}, 0, 0};
    const int32_t status = openDisplayList(false, id, block);
    // Both callers zero layoutWord just before this call, so appending restarts at subplot 0.
    block->recording.subplot = block->layoutWord;
    // The open status is returned only after the run context and subplot are already set, so they
    // stay changed even when opening fails.
    return status;
}

}  // namespace

int32_t createFigure(AppBlockHeader* block) {
    const HostHooks* hooks = block->hooks;
    // Without a window callback, a figure can still be made in single-instance mode; it then has
    // no host window.
    if (hooks->createWindow == nullptr && !block->singleInstance) return kHxCreateFigureUnsupported;
    int32_t id = -1;
    const int32_t status = createInstance(block, &id);
    if (status != kOk) return status;
    if (hooks->createWindow != nullptr) {
        InstanceRecord* inst = findInstanceRecord(id, block);
        // The instance exists before the host is asked for a window, so a refusal must delete it
        // again to leave no record without a window.
        if (!hooks->createWindow(block, id, &inst->hostWindow, hooks->windowData)) {
            deleteInstance(block, id);
            return kHxCannotCreateFigure;
        }
    }
    // The record is fetched again after the hook rather than reusing `inst`, which is only set
    // when a window callback exists.
    findInstanceRecord(id, block)->plainFigure = 1;
    block->currentInstanceId = id;
    block->layoutWord = 0;
    // A list open for another owner is committed (an empty one freed).
    if (block->recording.owner != -1) commitOpenDisplayList(block);
    return openFigureForPlots(block, id);
}

// With no argument a new figure is created and becomes current, and nothing is dropped. With one
// argument an existing plain figure becomes current. A positive nargout pushes the id, zero pushes
// nothing, and a negative one pushes void.
int32_t builtinFigure(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    AppBlockHeader* block = blockOf(ctx);
    if (block == nullptr) return kBadContext;
    if (nargin == 0) {
        const int32_t status = createFigure(block);
        if (status != kOk) return status;
        if (nargout < 1) return nargout < 0 ? pushVoid(ctx) : kOk;
        return pushDouble(ctx, block->currentInstanceId);
    }
    int32_t id = 0;
    int32_t status = getIntegerScalar(ctx, 0, 0, &id);
    if (status != kOk) return status;
    if (!isPlainFigure(block, id)) return kHxInvalidFigureId;
    block->currentInstanceId = id;
    block->layoutWord = 0;
    // Unlike createFigure, the open list is committed here whatever its owner.
    commitOpenDisplayList(block);
    status = openFigureForPlots(block, id);
    if (status != kOk) return status;
    // The window is brought forward only after the list is reopened, and a missing hook or a
    // refusal is not an error.
    windowRequest(block, id, kWindowBringForward, nullptr, nullptr, findInstanceRecord(id, block)->hostWindow);
    if (nargout < 1) return finishStatement(ctx, nargin, nargout);
    return finishWithDouble(ctx, nargin, id);
}

// The current id is pushed even when nargout is zero, and whether or not it was just changed.
int32_t builtinCurrentfigure(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    AppBlockHeader* block = blockOf(ctx);
    if (block == nullptr) return kBadContext;
    if (nargin > 0) {
        int32_t id = 0;
        const int32_t status = getIntegerScalar(ctx, 0, 0, &id);
        if (status != kOk) return status;
        if (!isPlainFigure(block, id)) return kHxInvalidFigureId;
        block->currentInstanceId = id;
    }
    return finishWithDouble(ctx, nargin, block->currentInstanceId);
}

int32_t builtinDrawnow(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    AppBlockHeader* block = blockOf(ctx);
    if (block == nullptr) return kBadContext;
    // Without an argument the current figure is redrawn, but it must still pass the plain-figure
    // test.
    int32_t id = block->currentInstanceId;
    if (nargin > 0) {
        const int32_t status = getIntegerScalar(ctx, 0, 0, &id);
        if (status != kOk) return status;
    }
    if (!isPlainFigure(block, id)) return kHxInvalidFigureId;
    windowRequest(block, id, kWindowRedrawNow, nullptr, nullptr, findInstanceRecord(id, block)->hostWindow);
    return finishStatement(ctx, nargin, nargout);
}

int32_t builtinFiguretitle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    AppBlockHeader* block = blockOf(ctx);
    if (block == nullptr) return kBadContext;
    // Only a character argument is accepted; its encoded bytes go to the host as the window title.
    if (!isCharValue(ctx, 0)) return kWrongType47;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    const int32_t status = encodeStringArgument(ctx, 0, 1, &bytes, &length);
    if (status != kOk) return status;
    // The title goes to the current figure, not to the running instance, and kIllegal is returned
    // when the current id has no record.
    const InstanceRecord* inst = findInstanceRecord(block->currentInstanceId, block);
    if (inst == nullptr) return kIllegal;
    windowRequest(block, inst->id, kWindowSetTitle, reinterpret_cast<const char*>(bytes), nullptr, inst->hostWindow);
    return finishStatement(ctx, nargin, nargout);
}

// Acts only on the run context's instance during a plain run. A missing record is no error. The
// layout is reset to one subplot before subplot 0 is emptied, the recording buffer is reset, the
// display list is freed, and both subplot counters are zeroed.
int32_t builtinClf(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    if (rc == nullptr || !rc->plainRun) return kBadContext;
    AppBlockHeader* block = rc->block;
    const int32_t id = rc->instanceId;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return finishStatement(ctx, nargin, nargout);
    setSubplotLayout(id, block, 1, 1);
    setSubplotFigure(block, id, 0, 0, kNoFigure, true);
    block->recording.used = 0;
    freeDisplayList(id, displayListHeapOf(block));
    block->layoutWord = 0;
    block->recording.subplot = 0;
    // The earlier pointer is not reused; the record is looked up again before subplot 0's axes
    // state is cleared.
    inst = findInstanceRecord(id, block);
    clearAxesState(&inst->subplots[0].axes);
    // Marks the instance for repainting; nothing is drawn here.
    inst->flags |= kInstanceRepaint;
    return finishStatement(ctx, nargin, nargout);
}

int32_t builtinRedraw(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    const RunContext* rc = runContextOf(ctx);
    if (rc == nullptr || !rc->plainRun) return kBadContext;
    // A missing instance record is skipped silently and the call still succeeds.
    if (InstanceRecord* inst = runningInstance(ctx)) inst->flags |= kInstanceRedraw;
    return finishStatement(ctx, nargin, nargout);
}

int32_t builtinProgress(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    double x = 0.0;
    const int32_t status = getRealScalar(ctx, 0, &x);
    if (status != kOk) return status;
    InstanceRecord* inst = runningInstance(ctx);
    if (inst == nullptr) return kBadContext;
    // Clamps to the range -1 to 1. For example, -0.3 becomes -1.0, 1.7 becomes 1.0 and 0.4 stays
    // 0.4. A NaN fails both tests and is stored as NaN.
    inst->progress = x < 0 ? -1.0 : x > 1 ? 1.0 : x;
    return finishStatement(ctx, nargin, nargout);
}

// Always returns kHandlerCancelled without dropping arguments or pushing a result. Only an
// argument of false sets cancelRequested; no argument, or true, leaves it unchanged.
int32_t builtinCancel(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin > 0) {
        uint8_t on = 1;
        const int32_t status = getBooleanScalar(ctx, 0, &on);
        if (status != kOk) return status;
        AppBlockHeader* block = blockOf(ctx);
        if (!on && block != nullptr) block->event.cancelRequested = 1;
    }
    return kHandlerCancelled;
}

// The data word is the text letter. A character argument sets that text, and any other argument
// clears it to empty. After setting, the text is pushed back only when nargout is positive.
int32_t builtinInstanceText(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    AppBlockHeader* block = blockOf(ctx);
    if (block == nullptr) return kBadContext;
    const InstanceRecord* inst = runningInstance(ctx);
    if (inst == nullptr) return kBadContext;
    const auto letter = static_cast<char>(data);
    const int32_t id = inst->id;
    if (nargin > 0) {
        int32_t status = kOk;
        if (isCharValue(ctx, 0)) {
            uint8_t* bytes = nullptr;
            int32_t length = 0;
            status = encodeStringArgument(ctx, 0, 1, &bytes, &length);
            if (status == kOk) status = setInstanceText(reinterpret_cast<const char*>(bytes), block, id, length, letter);
        } else {
            status = setInstanceText("", block, id, 0, letter);
        }
        if (status == kOk) status = dropArguments(ctx, nargin);
        if (status != kOk) return status;
        if (nargout < 0) return pushVoid(ctx);
        if (nargout == 0) return kOk;
    }
    // Reached either with no argument or after a set with a positive nargout, so the value pushed
    // is the text as it now stands.
    return pushInstanceText(letter, block, id);
}

// An empty argument requests no resize, but the argument is still dropped. Any count other than 0
// or 2 fails with kBadSize. Without an argument, the host's size is reported as a 1-by-2 row.
int32_t builtinHxwindowsize(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    AppBlockHeader* block = blockOf(ctx);
    if (block == nullptr) return kBadContext;
    InstanceRecord* inst = runningInstance(ctx);
    const int32_t id = inst != nullptr ? inst->id : -1;
    const int32_t window = inst != nullptr ? inst->hostWindow : 0;
    if (nargin > 0) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        double* re = nullptr;
        double* im = nullptr;
        double converted[2] = {0, 0};
        int32_t status = getDimensions(ctx, 0, &ndims, dims, &numel);
        if (status != kOk) return status;
        if (numel != 0) {
            if (numel != 2) return kBadSize;
            // Character values are never converted. When reading doubles fails, an integer array
            // is tried next, and failing that gives kWrongType47.
            if (!isCharValue(ctx, 0) && getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im) != kOk) {
                int32_t bytes = 0;
                uint8_t isUnsigned = 0;
                void* ints = nullptr;
                status = getIntegerArray(ctx, 0, &ndims, dims, &numel, &bytes, &isUnsigned, &ints);
                if (status != kOk) return kWrongType47;
                for (int32_t i = 0; i < 2; ++i) {
                    int64_t v = 0;
                    // The element width comes from the array, so element i starts i * bytes into
                    // the data.
                    const auto* p = static_cast<const uint8_t*>(ints) + static_cast<ptrdiff_t>(i) * bytes;
                    if (isUnsigned) {
                        uint64_t u = 0;
                        std::memcpy(&u, p, static_cast<size_t>(bytes));
                        v = static_cast<int64_t>(u);
                    } else {
                        int64_t s = 0;
                        std::memcpy(&s, p, static_cast<size_t>(bytes));
                        // Sign-extends narrow integers. For example, with bytes = 2 and the 16
                        // bits all set, shift is 48; moving the value to the top and shifting it
                        // back arithmetically gives -1. Eight-byte values have shift 0 and are
                        // used as read.
                        const int shift = 64 - 8 * bytes;
                        v = shift > 0 ? static_cast<int64_t>(static_cast<uint64_t>(s) << shift) >> shift : s;
                    }
                    converted[i] = static_cast<double>(v);
                }
                re = converted;
            }
            // A character argument arrives here with re still null.
            if (re == nullptr) return kWrongType47;
            int32_t size[2] = {static_cast<int32_t>(roundedLow32(re[0])), static_cast<int32_t>(roundedLow32(re[1]))};
            // When suppressResize is set, one resize request is skipped; the flag is cleared after
            // every attempt, whether or not a request was sent.
            if (inst != nullptr && !inst->suppressResize) windowRequest(block, id, kWindowResize, nullptr, size, window);
            if (inst != nullptr) inst->suppressResize = 0;
        }
        const int32_t dropped = dropArguments(ctx, nargin);
        if (dropped != kOk) return dropped;
        if (nargout < 1) return nargout < 0 ? pushVoid(ctx) : kOk;
    }
    int32_t size[2] = {0, 0};
    // An empty value is pushed when there is no hook or the host does not report a size.
    if (!windowRequest(block, id, kWindowReportSize, nullptr, size, window)) return pushEmpty(ctx);
    double* re = nullptr;
    const int32_t status = pushMatrix(ctx, 1, 2, &re, nullptr);
    if (status != kOk) return status;
    re[0] = size[0];
    re[1] = size[1];
    return kOk;
}

int32_t builtinIdlestate(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    InstanceRecord* inst = runningInstance(ctx);
    if (inst == nullptr) return kBadContext;
    if (nargin > 0) {
        uint8_t on = 0;
        const int32_t status = getBooleanScalar(ctx, 0, &on);
        if (status != kOk) return status;
        // Any nonzero boolean is stored as 1.
        inst->idleEnabled = on != 0 ? 1 : 0;
        const int32_t dropped = dropArguments(ctx, nargin);
        if (dropped != kOk) return dropped;
        if (nargout < 1) return nargout < 0 ? pushVoid(ctx) : kOk;
    }
    return pushLogical(ctx, inst->idleEnabled);
}

int32_t builtinHxcurrentlanguage(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    AppBlockHeader* block = blockOf(ctx);
    if (block == nullptr) return kBadContext;
    const InstanceRecord* inst = runningInstance(ctx);
    if (inst == nullptr) return kBadContext;
    const int32_t id = inst->id;
    if (nargin > 0) {
        if (!isCharValue(ctx, 0)) return kWrongType47;
        // The language text is copied into a fixed buffer of 256 bytes, and copyStringArgument is
        // given that size.
        char text[256] = {};
        int32_t length = 0;
        int32_t status = copyStringArgument(ctx, 0, text, sizeof text, &length);
        if (status != kOk) return status;
        status = selectInstanceLanguage(text, id, block);
        if (status != kOk) return status;
        status = dropArguments(ctx, nargin);
        if (status != kOk) return status;
        if (nargout < 1) return nargout < 0 ? pushVoid(ctx) : kOk;
    }
    const char* code = nullptr;
    const char* name = nullptr;
    int32_t codeLength = 0, nameLength = 0;
    // When no language can be read, empty code and name strings are pushed instead of an error.
    if (getInstanceLanguage(block, id, &code, &codeLength, &name, &nameLength) != kOk) {
        code = name = "";
        codeLength = nameLength = 0;
    }
    // The name is pushed first and only when at least two outputs are asked for; the code is
    // always pushed last.
    if (nargout >= 2) {
        const int32_t status = pushCharsetString(ctx, nameLength, name);
        if (status != kOk) return status;
    }
    return pushCharsetString(ctx, codeLength, code);
}

}  // namespace kvx
