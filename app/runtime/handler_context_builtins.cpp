// Handler-context built-ins, the modal dialog and the instance-variable hook.
#include "app/runtime/handler_context_builtins.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/model/block.h"
#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/handler_engine.h"
#include "engine/compiler/bytecode.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/textio/dump.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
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
// -1 when no block holds the engine; runningInstance then never searches.
int32_t runningId(EngineContext* ctx) {
    const RunContext* rc = blockRunContext(ctx);
    return rc != nullptr ? rc->instanceId : -1;
}
// Null both when no block holds the engine and when the block has no record for the running id.
InstanceRecord* runningInstance(EngineContext* ctx) {
    AppBlockHeader* block = blockOf(ctx);
    return block != nullptr ? findInstanceRecord(runningId(ctx), block) : nullptr;
}

// The name of a handler kind for _event; null for the kinds that have none.
const char* eventName(int32_t kind) {
    // Kinds not listed, such as 33, give null, so _event pushes an empty string.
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

// Zero or negative counts skip dropValues and answer kOk.
int32_t dropArguments(EngineContext* ctx, int32_t n) { return n > 0 ? dropValues(ctx, 0, n) : kOk; }

// Drops the arguments; a statement call leaves void.
int32_t endWithoutOutput(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    // A failed drop is returned before anything is pushed.
    const int32_t status = dropArguments(ctx, nargin);
    if (status != kOk) return status;
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

// Converts only kWrongType; every other status passes through unchanged.
int32_t asWrongType47(int32_t status) { return status == kWrongType ? kWrongType47 : status; }

}  // namespace

// `data` is the standard-variable id. With a running instance the block's value is pushed, with a
// flag for application instances. Without one, kStdV gives an empty struct, kStdStr1 gives null
// and every other id gives an empty value.
int32_t builtinStandardVariable(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    const auto id = static_cast<int32_t>(data);
    if (const InstanceRecord* inst = runningInstance(ctx))
        return pushStandardVariable(id, blockOf(ctx), inst->id, inst->kind == kInstanceApplication);
    if (id == kStdV) return pushEmptyStruct(ctx);
    if (id == kStdStr1) return pushNull(ctx);
    return pushEmpty(ctx);
}

// Application instances always answer false, whatever firstRun holds.
int32_t builtinFirstrun(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    const InstanceRecord* inst = runningInstance(ctx);
    const bool first = inst != nullptr && inst->kind != kInstanceApplication && inst->firstRun != 0;
    return pushLogical(ctx, first ? 1 : 0);
}

int32_t builtinEvent(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    // A redraw that mouse processing asked for itself names no event.
    const InstanceRecord* inst = runningInstance(ctx);
    // blockOf cannot be null here, since inst was found through it.
    const char* name = inst != nullptr && !inst->rerunScript ? eventName(blockOf(ctx)->event.handlerKind) : nullptr;
    return pushString(ctx, name != nullptr ? static_cast<int32_t>(std::strlen(name)) : 0, name != nullptr ? name : "");
}

int32_t builtinKey(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    if (runningInstance(ctx) == nullptr) return pushString(ctx, 0, "");
    const char16_t code = blockOf(ctx)->event.keyCode;
    static const char* const kArrows[4] = {"up", "down", "left", "right"};
    // Codes 0xF700 to 0xF703 become "up", "down", "left" and "right". Code 0 gives an empty
    // string. Any other code is pushed as a one-unit UTF-16 string.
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

// data 'w' gives (e[1] - e[0]) times unitScaleX; any other value gives |e[2] - e[3]| times
// unitScaleY, with factor 1 without a driver. Example: extent {10, 110, 50, 20} and factors 1 give
// width 100 and height 30.
int32_t builtinFigureExtent(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    const InstanceRecord* inst = runningInstance(ctx);
    if (inst == nullptr) return pushDouble(ctx, 0.0);
    const DrawingDriver* driver = blockOf(ctx)->hooks->drawingDriver;
    const double* e = inst->figureExtent;
    if (data == 'w') return pushDouble(ctx, (e[1] - e[0]) * (driver != nullptr ? driver->constants().unitScaleX : 1.0));
    return pushDouble(ctx, std::fabs(e[2] - e[3]) * (driver != nullptr ? driver->constants().unitScaleY : 1.0));
}

// For kOutXdata an instance variable kVarXdata, when stored, overrides the block's current xdata
// text. Other outputs always convert that text according to `data`.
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

// Characters are rejected before the boolean conversion. The cursor flag is set whenever a block
// exists, even without a running instance.
int32_t builtinCursor(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin != 1) return kIncorrectNargin;
    if (isCharValue(ctx, 0)) return kWrongType47;
    uint8_t on = 0;
    const int32_t status = getBooleanScalar(ctx, 0, &on);
    if (status != kOk) return asWrongType47(status);
    if (AppBlockHeader* block = blockOf(ctx)) block->event.cursorShown = on != 0 ? 1 : 0;
    return endWithoutOutput(ctx, nargin, nargout);
}

// messageShown is set before the text is encoded, so it holds even if encoding fails. Without a
// statusText hook the argument is only dropped. Example: "ready\r\nnext" reaches the host as
// "ready".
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

// Characters and logicals are refused before the numeric conversion. `data` becomes the idle mode
// and the argument becomes the due value; without a running instance both are dropped.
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

// Three checks must all pass: the frame's function index lies within the entry table, its code
// position lies strictly between 0 and nextCode, and the code word there carries
// kFunctionConstant. Only then is the function index pushed as a double.
int32_t builtinAuto(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    const CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr || frame->function < 0 || frame->function >= ctx->entryCount) return kBadContext;
    const int32_t position = functionEntryTable(ctx)[frame->function].word2;
    if (position <= 0 || position >= ctx->nextCode) return kBadContext;
    if ((static_cast<int16_t>(ctx->code()[position]) & kFunctionConstant) == 0) return kBadContext;
    return pushDouble(ctx, frame->function);
}

// --- dialog ---------------------------------------------------------------

namespace {

// The defaults equal the defaults that builtinDialog passes to the option readers, so a missing
// option keeps them.
struct DialogSettings {
    int32_t precision = 15;
    bool okIsDefault = true;
    bool singleLine = false;
    bool noChangeIsCancel = false;
    std::string title;
    std::string prompt;
};

// Works on a duplicate pushed on top and always drops it, so the value at `depth` stays in place.
// A non-char value or a failed encoding gives an empty string.
std::string textAt(EngineContext* ctx, int32_t depth) {
    if (!isCharValue(ctx, depth)) return {};
    if (duplicateValues(ctx, depth, 1) != kOk) return {};
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    std::string out;
    if (encodeStringArgument(ctx, 0, 0, &bytes, &length) == kOk) out.assign(reinterpret_cast<char*>(bytes), length);
    dropValues(ctx, 0, 1);
    return out;
}

// pushOption leaves the option's value on top; it is read as text and dropped. A missing option
// gives an empty string.
std::string optionText(EngineContext* ctx, int32_t depth, const char* name) {
    if (pushOption(ctx, depth, name, kDialogOptions) != kOk) return {};
    std::string out = textAt(ctx, 0);
    dropValues(ctx, 0, 1);
    return out;
}

// The values as KVX source in the engine's character set, within `room`
// bytes: each value only while more than 50 remain, "..." below 30.
std::string valuesAsText(EngineContext* ctx, int32_t n, const DialogSettings& settings, int32_t room) {
    // `bytes` allows 3 bytes per UTF-16 unit. Depth n - 1 - i reads the deepest value first, so
    // the text follows argument order. Example, room 100: at 75 bytes the loop stops, 25 < 30
    // left, "..." makes 78; at 99 bytes the text is cut to 97 and ends at 100.
    std::string text;
    std::vector<char16_t> wide(static_cast<size_t>(room) + 1);
    std::vector<char> bytes(static_cast<size_t>(room) * 3 + 1);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t left = room - static_cast<int32_t>(text.size());
        if (left <= 50) break;
        if (duplicateValues(ctx, n - 1 - i, 1) != kOk) break;
        int32_t units = 0;
        // More than one value is always dumped on one line, so the comma-separated list stays a
        // single line.
        const bool oneLine = settings.singleLine || n > 1;
        if (dumpValueAsSource(ctx, left, &units, -1, 0, oneLine, settings.precision, nullptr, wide.data()) != kOk)
            break;
        int32_t length = 0;
        if (!encodeCharsetText(ctx, units, wide.data(), 0, bytes.data(), static_cast<int32_t>(bytes.size()), &length))
            break;
        if (i > 0) text.push_back(',');
        text.append(bytes.data(), static_cast<size_t>(length));
    }
    if (room - static_cast<int32_t>(text.size()) < 30) {
        if (static_cast<int32_t>(text.size()) > room - 3) text.resize(static_cast<size_t>(room > 3 ? room - 3 : 0));
        text += "...";
    }
    return text;
}

// The results after Cancel.
int32_t dialogCancelled(EngineContext* ctx, int32_t nargin, int32_t nargout, int32_t n) {
    // No outputs pushes at most void. nargout equal to n has no ok flag to report, so
    // kHandlerCancelled is returned. nargout of n + 1 gives false followed by n empty values.
    if (nargout <= 0) return endWithoutOutput(ctx, nargin, nargout);
    if (nargout == n) return kHandlerCancelled;
    int32_t status = dropArguments(ctx, nargin);
    if (status == kOk) status = pushLogical(ctx, 0);
    for (int32_t i = 0; status == kOk && i < n; ++i) status = pushEmpty(ctx);
    return status;
}

}  // namespace

// The first argument (deepest, at depth count - 1) is the prompt text or the option values. The
// other n are the values to edit. Example, n = 2: nargout 2 gives the values, 3 adds the ok flag
// first, 1 is too few. A statement call with n = 1 still returns the value.
int32_t builtinDialog(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    AppBlockHeader* block = blockOf(ctx);
    if (block == nullptr) return kBadContext;
    int32_t count = nargin;
    if (countNamedArguments(ctx, count) > 0) {
        const int32_t status = collectOptionArguments(ctx, &count, -4, 0, kDialogOptions);
        if (status != kOk) return status;
    }
    if (count < 1) return kTooFewArgin;
    const int32_t n = count - 1;
    if (n == 1 && nargout < 1) nargout = 1;
    if (n > 0 && nargout < n) return kTooFewArgout;
    if (nargout > n + 1) return kTooManyArgout;
    const HostHooks* hooks = block->hooks;
    // Without a host dialog hook, every call ends as if the user cancelled.
    if (hooks->dialog == nullptr) return dialogCancelled(ctx, count, nargout, n);

    DialogSettings settings;
    const int32_t first = count - 1;
    if (isCharValue(ctx, first)) {
        settings.prompt = textAt(ctx, first);
    } else {
        double precision = 15;
        uint8_t flag = 0;
        if (getRealOption(ctx, first, "NPrec", kDialogOptions, 15, &precision) == kOk && std::isfinite(precision))
            settings.precision = static_cast<int32_t>(std::fmin(17, std::fmax(1, std::trunc(precision))));
        if (getBooleanOption(ctx, first, "OKIsDefault", kDialogOptions, 1, &flag) == kOk) settings.okIsDefault = flag;
        if (getBooleanOption(ctx, first, "SingleLine", kDialogOptions, 0, &flag) == kOk) settings.singleLine = flag;
        if (getBooleanOption(ctx, first, "NoChangeIsCancel", kDialogOptions, 0, &flag) == kOk)
            settings.noChangeIsCancel = flag;
        settings.title = optionText(ctx, first, "Title");
        settings.prompt = optionText(ctx, first, "Prompt");
    }

    // Idle processing waits while the dialog is open.
    InstanceRecord* inst = runningInstance(ctx);
    // resumeIdle looks the instance up again after each dialog and restores state 2 only when it
    // was 2 before and the instance still exists.
    const bool idleSuspended = inst != nullptr && inst->idleState == 2;
    if (idleSuspended) inst->idleState = 0;
    auto resumeIdle = [&] {
        if (InstanceRecord* again = runningInstance(ctx); idleSuspended && again != nullptr) again->idleState = 2;
    };

    // With no values the host gets no buffer; it is told only whether the caller wants the ok
    // flag.
    if (n == 0) {
        const bool ok = hooks->dialog(settings.title.data(), static_cast<int32_t>(settings.title.size()),
                                      settings.prompt.data(), static_cast<int32_t>(settings.prompt.size()), nullptr, 0,
                                      nullptr, nargout == 1, settings.okIsDefault, hooks->dialogData);
        resumeIdle();
        const int32_t status = dropArguments(ctx, count);
        if (status != kOk) return status;
        if (nargout == 1) return pushLogical(ctx, ok ? 1 : 0);
        return nargout < 0 ? pushVoid(ctx) : kOk;
    }

    // The text lives here between the dialogs; the display-list heap lends
    // the host's buffer afresh for each showing.
    void* scratch = nullptr;
    int32_t room = 0;
    getScratchBuffer(block, &scratch, &room);
    // The scratch buffer is checked once here for valuesAsText and then again before each showing.
    if (scratch == nullptr || room < 100) {
        resumeIdle();
        return kHxPlotOverflow;
    }
    // `original` is kept for the NoChangeIsCancel comparison; `text` carries the user's edits from
    // one showing to the next.
    const std::string original = valuesAsText(ctx, n, settings, room);
    std::string text = original;
    for (;;) {
        getScratchBuffer(block, &scratch, &room);
        if (scratch == nullptr || room < 100) {
            resumeIdle();
            return kHxPlotOverflow;
        }
        char* buffer = static_cast<char*>(scratch);
        // The text is clipped to the room of this showing.
        const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), static_cast<size_t>(room)));
        std::memcpy(buffer, text.data(), static_cast<size_t>(length));
        int32_t edited = length;
        const bool ok = hooks->dialog(settings.title.data(), static_cast<int32_t>(settings.title.size()),
                                      settings.prompt.data(), static_cast<int32_t>(settings.prompt.size()), buffer,
                                      room, &edited, true, settings.okIsDefault, hooks->dialogData);
        // The host's count is clamped to 0 to room before the buffer is read back.
        if (edited < 0) edited = 0;
        if (edited > room) edited = room;
        text.assign(buffer, static_cast<size_t>(edited));
        if (!ok || (settings.noChangeIsCancel && text == original)) {
            resumeIdle();
            return dialogCancelled(ctx, count, nargout, n);
        }
        // Text that does not evaluate to n values shows the dialog again with the user's edited
        // text, until it parses or the user cancels.
        if (evaluateDataText(ctx, text.data(), static_cast<int32_t>(text.size()), n) != kOk) continue;
        resumeIdle();
        // Stack: arguments, then the n results (the last on top).
        int32_t status = reverseValues(ctx, n);
        // The true flag is rotated beneath the n values, so it becomes the first output.
        // dropValues then removes the count arguments lying below the results.
        if (status == kOk && nargout == n + 1) {
            status = pushLogical(ctx, 1);
            if (status == kOk) status = rotateValues(ctx, n + 1, n);
        }
        const int32_t results = nargout == n + 1 ? n + 1 : n;
        if (status == kOk) status = dropValues(ctx, results, count);
        return status;
    }
}

// --- the instance-variable hook -------------------------------------------

namespace {

// Appends `var` once to the input list of the record being compiled.
int32_t appendReferencedVariable(AppBlockHeader* block, int32_t var) {
    // The record being compiled must be the last one in the stream: nin, nout, the nout outputs,
    // then the nin inputs. Example: at 10, nin 1, nout 2 gives end 15; the new variable goes to
    // word 15, nin becomes 2 and the length 16. A duplicate returns kOk unchanged.
    const int32_t at = block->recordingInputs;
    if (at < 0 || int64_t{at} + 2 > block->recordStreamLength) return kHxVarNotFound;
    auto* words = reinterpret_cast<int32_t*>(regionData(block, kRegionRecordStream));
    const int32_t nin = words[at];
    const int32_t nout = words[at + 1];
    const int64_t end = int64_t{at} + 2 + nout + nin;
    if (nin < 0 || nout < 0 || end != block->recordStreamLength) return kHxVarNotFound;
    const int32_t* inputs = words + at + 2 + nout;
    for (int32_t i = 0; i < nin; ++i)
        if (inputs[i] == var) return kOk;
    // The region size is counted in bytes, hence 4 bytes per word.
    if ((end + 1) * 4 > block->regionSize[kRegionRecordStream]) return kHxNotEnoughMemForHXFile;
    words[end] = var;
    words[at] = nin + 1;
    block->recordStreamLength += 1;
    return kOk;
}

}  // namespace

// At run time the variable name comes from the first argument, and the stored value replaces the
// arguments. At compile time the scope must be the instance's library, and a found variable is
// only added to the record's inputs.
int32_t instanceVariableHook(EngineContext* ctx, const char* name, int32_t length, int32_t scope, int32_t run,
                             int32_t nargin, int32_t, intptr_t) {
    const RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr) return kHxVarNotFound;
    AppBlockHeader* block = rc->block;
    const int32_t id = rc->instanceId;
    char text[kGenericNameMax + 1] = {};
    if (run) {
        if (nargin < 1) return kHxVarNotFound;
        int32_t n = 0;
        // Depth nargin - 1 is the first argument, copied into `text`, which limits names to
        // kGenericNameMax bytes.
        const int32_t status = copyStringArgument(ctx, nargin - 1, text, sizeof text, &n);
        if (status != kOk) return kHxVarNotFound;
        name = text;
        length = n;
    } else if (scope != getInstanceLibrary(id, block)) {
        return kHxVarNotFound;
    }
    const InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kBadContext;
    int32_t var = 0;
    if (name == nullptr || length <= 0 || findVariableId(name, variableNamesOf(block), length, &var) != kOk)
        return kHxVarNotFound;
    if (!run && var >= kFirstStandardId && var <= kLastStandardId) {
        // Noted for the entries that take _param, then left to its built-in.
        appendReferencedVariable(block, var);
        return kHxVarNotFound;
    }
    // Reserved ids and variables that this instance's set does not hold are left to other
    // resolvers.
    if (var <= kLastReservedId || !variableSetContains(variableStoreOf(block), var, id)) return kHxVarNotFound;
    if (!run) return appendReferencedVariable(block, var);
    const int32_t status = dropArguments(ctx, nargin);
    if (status != kOk) return status;
    // The level argument is 1 when the instance takes its inputs from the previous level, else 0.
    return pushVariableValue(var, inst->inputsFromPreviousLevel ? 1 : 0, block, id);
}

}  // namespace kvx
