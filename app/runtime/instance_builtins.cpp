// Instance built-ins and the instance-library source hook.
#include "app/runtime/instance_builtins.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/model/block.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/gui_commands.h"
#include "app/runtime/handler_engine.h"
#include "engine/context/errors.h"
#include "engine/context/symbols.h"
#include "engine/context/status.h"
#include "engine/core/string_builtins.h"
#include "engine/textio/dump.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"

namespace kvx {

namespace {

// The run context only counts when it has a block; every caller treats a null result as having no
// application to work on.
RunContext* runContextOf(EngineContext* ctx) {
    RunContext* rc = blockRunContext(ctx);
    return rc != nullptr && rc->block != nullptr ? rc : nullptr;
}

// Drops the nargin arguments from the top of the stack, then pushes a void value only when nargout
// is negative; a failed drop is returned before anything is pushed.
int32_t finishStatement(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    const int32_t status = nargin > 0 ? dropValues(ctx, 0, nargin) : kOk;
    if (status != kOk) return status;
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

// A numeric argument as an instance id; 47 for anything else.
int32_t readInstanceId(EngineContext* ctx, int32_t depth, int32_t* id) {
    // Text is rejected before the numeric read, so a char argument never becomes an id.
    if (isCharValue(ctx, depth)) return kWrongType47;
    double x = 0;
    // After the read, a value outside the int32 range, or NaN because both comparisons fail,
    // becomes -1; a fraction truncates toward zero, so 3.7 gives id 3.
    if (getRealScalar(ctx, depth, &x) != kOk) return kWrongType47;
    *id = x >= -2147483648.0 && x <= 2147483647.0 ? static_cast<int32_t>(x) : -1;
    return kOk;
}

// The public handler `name` of the instance: its descriptor offset from the
// section record and the descriptor.
int32_t findPublicHandler(AppBlockHeader* block, int32_t id, const char* name, int32_t length, int32_t* offset,
                          HandlerDescriptor* d) {
    int32_t section = 0;
    if (findInstanceSection(block, id, &section) != kOk) return kHxInvalidFigureId;
    const RecordStream s = recordStreamOf(block);
    // Each public handler record holds its code and word count at pos, the handler name from
    // pos+2, and the descriptor right after the name; everything must end before pos+words.
    for (int32_t pos : findAllRecords(block, id, kRecPublicHandler)) {
        int32_t code = 0, words = 0, next = 0;
        StringRef text{};
        // A record whose header or name cannot be read is skipped, and the search goes on to the
        // next one.
        if (!recordAt(s, pos, &code, &words) || !readStringAt(s, pos + 2, pos + words, &text, &next)) continue;
        // The name must match byte for byte and in length, so "Foo" and "foo" are different
        // handlers.
        if (text.length != length || std::memcmp(text.text, name, static_cast<size_t>(length)) != 0) continue;
        // Once the name matches, an unreadable descriptor ends the search with kHxUndefElement;
        // later records with the same name are not tried.
        if (!readHandlerDescriptor(s, next, pos + words, d)) return kHxUndefElement;
        *offset = next - section;
        // The offset is kept relative to the section record, so rereadDescriptor can add it to the
        // section's position found again after the stream may have changed.
        return kOk;
    }
    return kHxUndefElement;
}

// The descriptor at `offset` from the instance's section record, read again
// after a call that may have changed the stream.
int32_t rereadDescriptor(AppBlockHeader* block, int32_t id, int32_t offset, HandlerDescriptor* d) {
    int32_t section = 0;
    // A missing section gives kHxNonexistentInstance here, where findPublicHandler gives
    // kHxInvalidFigureId.
    if (findInstanceSection(block, id, &section) != kOk) return kHxNonexistentInstance;
    const RecordStream s = recordStreamOf(block);
    // The sum is formed in 64 bits, so a large offset cannot wrap around and pass the bound.
    if (offset < 0 || int64_t{section} + offset >= s.length) return kHxUndefElement;
    // The descriptor is read only up to the section's end, so it cannot run into the next section.
    return readHandlerDescriptor(s, section + offset, sectionEndIn(s, section), d) ? int32_t{kOk}
                                                                                   : int32_t{kHxUndefElement};
}

// Puts the target's _xdata back as it was before the call: the copy below
// the caller's values, or no value.
void restoreXdata(AppBlockHeader* block, int32_t target, bool hadValue, int32_t depth) {
    if (hadValue) {
        storeVariableFromStack(block, target, 0, kVarXdata, depth);
    } else {
        // With no earlier value, the slot is marked stale instead of stored, so the target again
        // reads as having no _xdata.
        markStale(variableStoreOf(block), target, 0, kVarXdata);
    }
}

}  // namespace

int32_t builtinHxcall(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    if (rc == nullptr) return kBadContext;
    AppBlockHeader* block = rc->block;
    int32_t target = -1;
    int32_t status = readInstanceId(ctx, nargin - 1, &target);
    if (status != kOk) return status;
    // The target needs both an instance record and a nonzero library, because the handler runs in
    // that library.
    if (findInstanceRecord(target, block) == nullptr || getInstanceLibrary(target, block) == 0)
        return kHxInvalidFigureId;
    if (!isCharValue(ctx, nargin - 2)) return kWrongType47;
    uint8_t* name = nullptr;
    int32_t nameLength = 0;
    status = encodeStringArgument(ctx, nargin - 2, 0, &name, &nameLength);
    if (status != kOk) return status;
    int32_t offset = 0;
    HandlerDescriptor d;
    status = findPublicHandler(block, target, reinterpret_cast<const char*>(name), nameLength, &offset, &d);
    if (status != kOk) return status;
    // The output count is taken now, because the descriptor is read again after the run and must
    // still agree with it.
    const int32_t nout = d.nout;
    const int32_t library = getInstanceLibrary(target, block);
    const int32_t caller = rc->instanceId;

    // The stack from here: the arguments, the previous _xdata (when there
    // was one), the input; the input goes into _xdata.
    VariableStoreHeader* store = variableStoreOf(block);
    // The stack takes the previous _xdata first so it can be put back if any later step fails.
    const bool hadXdata = hasValue(store, target, 0, kVarXdata);
    if (hadXdata) status = pushVariableValue(kVarXdata, 0, block, target);
    if (status != kOk) return status;
    // kept counts the values left beneath the result. For example, three arguments plus a previous
    // _xdata gives 4.
    const int32_t kept = nargin + (hadXdata ? 1 : 0);
    // The input is the top argument, one deeper when the old _xdata copy sits above it. It is
    // duplicated to the top, stored as _xdata from depth 0, and the copy is dropped. With fewer
    // than three arguments, an empty value becomes the input.
    status = nargin >= 3 ? duplicateValues(ctx, hadXdata ? 1 : 0, 1) : pushEmpty(ctx);
    if (status == kOk) status = storeVariableFromStack(block, target, 0, kVarXdata, 0);
    if (status == kOk) status = dropValues(ctx, 0, 1);
    // The makes the handler reads; a nested run resets the run context and
    // the event's handler fields, which are put back after the call.
    const RunContext before = *rc;
    const AppEventState event = block->event;
    const int32_t recordingSubplot = block->recording.subplot;
    const auto putBack = [&](AppBlockHeader* b) {
        b->event.handlerKind = event.handlerKind;
        b->event.xdataOffset = event.xdataOffset;
        b->event.xdataLength = event.xdataLength;
        b->recording.subplot = recordingSubplot;
    };
    // The block is passed by its holder because the update may reallocate it; rc and block are
    // both fetched again right after.
    if (status == kOk) status = updateMakeVariables(&rc->block, target, offset, 0, false);
    rc = runContextOf(ctx);
    // Only instanceId and plainRun are restored from the snapshot; the other run-context fields
    // stay as the nested run left them.
    rc->instanceId = before.instanceId;
    rc->plainRun = before.plainRun;
    block = rc->block;
    putBack(block);
    if (status != kOk) {
        // The input copy is already dropped, so the old _xdata copy, when there is one, is at
        // depth 0.
        restoreXdata(block, target, hadXdata, 0);
        return status;
    }

    // The handler's call, in the target's library and run context, run here
    // to its end.
    const InstanceRecord* inst = findInstanceRecord(target, block);
    const uint8_t sandboxed = inst != nullptr ? inst->sandboxed : 0;
    // A private copy of callCellCount+2 cells of 8 bytes each, so the pushed function value does
    // not read from the stream while it changes. For example, 3 call cells copy 5 cells, which is
    // 40 bytes.
    std::vector<uint64_t> image(static_cast<size_t>(d.callCellCount) + 2);
    std::memcpy(image.data(), d.callImage, (static_cast<size_t>(d.callCellCount) + 2) * 8);
    const CodeLocation saved = ctx->location;
    // Each stack value takes 3 descriptor slots, so counts measured from top are divided by 3
    // below.
    const int32_t top = ctx->descTop;
    ctx->location = CodeLocation{};
    rc->instanceId = target;
    status = pushValueFromRecord(ctx, image.data());
    int32_t frame = -1;
    if (status == kOk) {
        status = callFunctionValue(1, ctx, false, library, nout, false);
        // The frame index is recorded so that a failed run can unwind exactly the frames this call
        // opened.
        frame = ctx->frameIndex;
        // Only the handler's own frame is marked sandboxed, and only when the target is.
        if (status == kOk && sandboxed && currentFrame(ctx) != nullptr) currentFrame(ctx)->sandbox = 1;
        if (status == kOk) {
            ctx->location.nested = 1;  // the run ends where the call returns
            status = runInterpreter(ctx, 0);
        }
    }
    ctx->location = saved;
    rc->instanceId = caller;
    block = rc->block;
    putBack(block);
    if (status != kOk) {
        // On failure the frames opened by the call are unwound, and any values left above top are
        // dropped. For example, 6 extra slots means 2 values are dropped.
        if (frame >= 0 && ctx->frameIndex >= frame) unwindCallFrames(ctx, frame);
        if (ctx->descTop > top) dropValues(ctx, 0, (ctx->descTop - top) / 3);
        restoreXdata(block, target, hadXdata, 0);
        return status;
    }
    // Fewer values than the descriptor's nout counts as an error; the extra values are not dropped
    // here.
    if ((ctx->descTop - top) / 3 < nout) return kTooFewArgout;

    // The outputs, the first on top: all but _xdata into the target's
    // variables; the _xdata output is kept for the caller.
    int32_t xdataDepth = -1;
    // The run may have rewritten the stream, so the descriptor is read again at the same relative
    // offset and must still report the same output count.
    status = rereadDescriptor(block, target, offset, &d);
    if (status == kOk && d.nout != nout) status = kHxUndefElement;
    // Each stored output is dropped at once, so depth only moves past the kept _xdata output. For
    // outputs [a, _xdata, b]: a is stored from depth 0; _xdata is noted at depth 0 and depth
    // becomes 1; b is stored from depth 1. _xdata is left on top.
    for (int32_t k = 0, depth = 0; k < nout && status == kOk; ++k) {
        if (d.outputs[k] == kOutXdata) {
            xdataDepth = depth++;
            continue;
        }
        status = storeVariableFromStack(block, target, 0, d.outputs[k], depth);
        if (status == kOk) status = dropValues(ctx, depth, 1);
    }
    if (status != kOk) return status;
    if (nout > 0) {
        // Redraw and the stale marks on dependents happen only when the handler gave outputs.
        if (InstanceRecord* t = findInstanceRecord(target, block)) t->flags |= kInstanceRedraw;
        markDependentsStale(block, target, offset);
    }
    // left is 1 when the _xdata output stays on the stack above the arguments.
    const int32_t left = xdataDepth >= 0 ? 1 : 0;
    // The result is the handler's _xdata output, or an empty value when it has none; dropping from
    // depth 1 removes the kept values beneath it.
    if (nargout >= 1) {
        if (left == 0) status = pushEmpty(ctx);
        if (status == kOk) status = dropValues(ctx, 1, kept);  // the arguments beneath the result
        return status;
    }
    // With no output requested, the arguments, the old _xdata copy and any _xdata output are all
    // dropped.
    status = dropValues(ctx, 0, kept + left);
    if (status != kOk) return status;
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

int32_t builtinHxcurrentinstance(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    // Gives -1 when no application is running.
    return pushDouble(ctx, rc != nullptr ? rc->instanceId : -1);
}

int32_t builtinHxinstances(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    const int32_t n = rc != nullptr ? rc->block->instanceCount : 0;
    double* v = nullptr;
    // A 1-by-n row of ids in instance-record order; with no instances it is 0-by-0.
    const int32_t status = pushMatrix(ctx, n > 0 ? 1 : 0, n > 0 ? n : 0, &v, nullptr);
    if (status != kOk) return status;
    for (int32_t i = 0; i < n; ++i) v[i] = instanceRecordAt(rc->block, i)->id;
    return kOk;
}

int32_t builtinHxinstancetitle(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    if (rc == nullptr) return kBadContext;
    int32_t id = -1;
    // The id is the top argument. A non-numeric id returns error 47 directly, while an unknown id
    // or an unreadable title raises a named error.
    int32_t status = readInstanceId(ctx, 0, &id);
    if (status != kOk) return status;
    static constexpr char kBadId[] = "hx:badInstanceId";
    static constexpr char kBadIdText[] = "Bad HX instance ID";
    static constexpr char kTitle[] = "hx:title";
    static constexpr char kTitleText[] = "Cannot get title of HX instance";
    if (findInstanceRecord(id, rc->block) == nullptr)
        return raiseErrorById(ctx, kBadId, sizeof kBadId - 1, kBadIdText, sizeof kBadIdText - 1);
    status = dropValues(ctx, 0, nargin);
    // 't' selects the title text of the instance.
    if (status == kOk) status = pushInstanceText('t', rc->block, id);
    if (status != kOk) return raiseErrorById(ctx, kTitle, sizeof kTitle - 1, kTitleText, sizeof kTitleText - 1);
    return kOk;
}

// The arguments are an optional instance id (deepest), the command name, and an optional mode ("e"
// or "c") on top. Without a mode the command is performed.
int32_t builtinHxguicmd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    if (rc == nullptr) return kBadContext;
    AppBlockHeader* block = rc->block;
    // A leading argument that is not text is the instance id.
    int32_t depth = nargin - 1;
    int32_t instance = rc->instanceId;
    // A single non-text argument is not taken as an id; it fails the name check below.
    if (nargin >= 2 && !isCharValue(ctx, depth)) {
        const int32_t status = readInstanceId(ctx, depth, &instance);
        if (status != kOk) return status;
        --depth;
    }
    if (findInstanceRecord(instance, block) == nullptr) return kHxInvalidFigureId;
    if (!isCharValue(ctx, depth)) return kWrongType47;
    uint8_t* name = nullptr;
    int32_t nameLength = 0;
    int32_t status = encodeStringArgument(ctx, depth, 0, &name, &nameLength);
    if (status != kOk) return status;
    const int32_t id = findGuiCommandId(nameLength, reinterpret_cast<const char*>(name));
    // A command id of 0 means the name is not a known command.
    if (id == 0) return kUnknownOpt;
    char mode = 0;
    // A value above the name is the mode; only its first character counts.
    if (depth > 0) {
        char text[32] = {};
        int32_t length = 0;
        if (!isCharValue(ctx, 0)) return kUnknownOpt;
        status = copyStringArgument(ctx, 0, text, sizeof text, &length);
        if (status != kOk || length < 1) return kUnknownOpt;
        // OR-ing in 0x20 lowercases a letter, so "Enabled" and "e" both give 'e'.
        mode = static_cast<char>(text[0] | 0x20);
        if (mode != 'e' && mode != 'c') return kUnknownOpt;
    }
    bool answer = false;
    bool mixed = false;
    constexpr int32_t kSandboxCommand = 42;
    if (mode == 'e') {
        // The sandbox can only be switched on: enabled while it is off.
        answer = id == kSandboxCommand ? !isInstanceSandboxed(instance, block)
                                       : isGuiCommandEnabled(id, instance, block);
    } else if (mode == 'c') {
        answer = isGuiCommandChecked(&mixed, block, id, instance);
    } else if (id == kSandboxCommand) {
        // One way only: an application may give up its rights, never regain them.
        answer = !isInstanceSandboxed(instance, block);
        // The answer reports the state before the switch. The flag is set only when the instance
        // has a section.
        if (answer && hasInstanceSection(block, instance)) setInstanceSandbox(instance, block, true);
    } else {
        status = performGuiCommand(id, block, instance);
        if (status != kOk) return status;
        // After a performed command, the answer is whether the command is still enabled.
        answer = isGuiCommandEnabled(id, instance, block);
    }
    status = dropValues(ctx, 0, nargin);
    if (status != kOk) return status;
    // In a statement call, a performed command pushes void, while a query pushes its answer.
    if (nargout < 0) return mode == 0 ? pushVoid(ctx) : pushLogical(ctx, answer ? 1 : 0);
    // The last output is pushed first.
    if (nargout >= 2) status = pushLogical(ctx, mixed ? 1 : 0);
    if (status == kOk && nargout >= 1) status = pushLogical(ctx, answer ? 1 : 0);
    return status;
}

int32_t builtinHxselect(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    InstanceRecord* inst = rc != nullptr ? findInstanceRecord(rc->instanceId, rc->block) : nullptr;
    if (inst == nullptr) return kBadContext;
    // The product is taken in 64 bits and capped at kMaxSubplots, so a large grid cannot overflow
    // the count.
    const int64_t cells = int64_t{inst->rows} * inst->columns;
    const int32_t n = cells > kMaxSubplots ? kMaxSubplots : static_cast<int32_t>(cells);
    if (nargin > 0) {
        if (isCharValue(ctx, 0)) return kWrongType47;
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        double* re = nullptr;
        double* im = nullptr;
        if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im) != kOk) return kWrongType47;
        int32_t mask = 0;
        for (int32_t k = 0; k < numel; ++k) {
            const double x = re[k];
            // The negated check also rejects NaN; the imaginary part is ignored, and 2.5 selects
            // subplot 2.
            if (!(x >= 1 && x <= n)) return kOutOfRangeArg;
            // Subplot k sets bit k-1, so [1 3] gives mask 5. Repeated values set the same bit, and
            // an empty array clears the selection.
            mask |= 1 << (static_cast<int32_t>(x) - 1);
        }
        // The new mask replaces the old selection instead of merging with it.
        inst->selectedMask = mask;
        inst->flags |= kInstanceRepaint | kInstanceViewRefresh;
        const int32_t status = dropValues(ctx, 0, nargin);
        if (status != kOk) return status;
        // When an output is wanted, control falls through and returns the selection just set.
        if (nargout < 1) return nargout < 0 ? pushVoid(ctx) : kOk;
    }
    std::vector<double> selected;
    // Bits at or above n are not reported, even if they are set in the mask.
    for (int32_t i = 0; i < n; ++i)
        if (inst->selectedMask & (1 << i)) selected.push_back(i + 1);
    double* v = nullptr;
    const auto count = static_cast<int32_t>(selected.size());
    const int32_t status = pushMatrix(ctx, count > 0 ? 1 : 0, count, &v, nullptr);
    if (status != kOk) return status;
    std::copy(selected.begin(), selected.end(), v);
    return kOk;
}

// The source text is the deepest argument; with two or more arguments, the top one must be a
// struct whose fields become data assignments.
int32_t builtinHxload(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    if (rc == nullptr) return kBadContext;
    const int32_t sourceDepth = nargin - 1;
    if (!isCharValue(ctx, sourceDepth)) return kWrongType47;
    if (rc->block->hooks->createWindow == nullptr) return kHxCreateFigureUnsupported;
    // The data structure as KVX source: one assignment per field.
    std::u16string dataText;
    if (nargin > 1) {
        int32_t fields = 0;
        ElementRecord* first = nullptr;
        if (getContainerElements(ctx, 0, &fields, &first) != kOk) return kWrongType47;
        for (int32_t k = 1; k <= fields; ++k) {
            int32_t nameId = 0;
            int32_t status = getFieldNameId(ctx, 0, k, &nameId);
            if (status != kOk) return kInvalidKey;
            const char* symbol = nullptr;
            int32_t length = 0;
            if (getSymbolName(ctx, nameId, &symbol, &length) != kOk || length <= 0) return kInvalidKey;
            const std::string fieldName(symbol, static_cast<size_t>(length));
            status = pushStructField(ctx, 0, nameId);
            if (status != kOk) return status;
            // Each field is written into a 65536-unit buffer; position returns how many units were
            // written.
            std::vector<char16_t> text(1 << 16);
            int32_t position = 0;
            status = dumpValueAsSource(ctx, static_cast<int32_t>(text.size()), &position, -1, length, false,
                                       kDefaultDumpPrecision, fieldName.c_str(), text.data());
            if (status != kOk) return status;
            dataText.append(text.data(), static_cast<size_t>(position));
        }
    }
    std::string data;
    // Units above 255 become '?' so the data text fits in single bytes.
    for (char16_t c : dataText) data += static_cast<char>(c < 256 ? c : '?');
    uint8_t* source = nullptr;
    int32_t sourceLength = 0;
    int32_t status = encodeStringArgument(ctx, sourceDepth, 0, &source, &sourceLength);
    if (status != kOk) return status;
    const std::string text(reinterpret_cast<const char*>(source), static_cast<size_t>(sourceLength));

    AppBlockHeader** holder = &rc->block;
    AppSource app;
    app.text = text.data();
    app.length = static_cast<int32_t>(text.size());
    // Without a data argument, the data pointer is null and its length is 0.
    app.data = nargin > 1 ? data.data() : nullptr;
    app.dataLength = static_cast<int32_t>(data.size());
    const RunContext saved = *rc;
    int32_t id = -1;
    status = compileApplication(app, holder, &id);
    // Compiling can replace the block and the run context, so rc is fetched again and only
    // instanceId and plainRun are restored.
    rc = runContextOf(ctx);
    rc->instanceId = saved.instanceId;
    rc->plainRun = saved.plainRun;
    if (status != kOk) return status;
    AppBlockHeader* block = rc->block;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    inst->flags |= kInstanceLoading;
    const HostHooks* hooks = block->hooks;
    // If the window cannot be created, the new section and instance are removed, so a failed load
    // leaves no instance behind.
    if (!hooks->createWindow(block, id, &inst->hostWindow, hooks->windowData)) {
        removeInstanceSection(id, block);
        deleteInstance(block, id);
        return kHxCannotCreateFigure;
    }
    // The record is looked up again after each hook call, because a hook may change the block's
    // records.
    inst = findInstanceRecord(id, block);
    if (hooks->windowRequest != nullptr) {
        const char* title = nullptr;
        int32_t titleLength = 0;
        if (pushInstanceText('t', block, id) == kOk) {
            char16_t* units = nullptr;
            std::string bytes;
            if (getCharArrayText(ctx, 0, &units, &titleLength) == kOk)
                for (int32_t i = 0; i < titleLength; ++i) bytes += static_cast<char>(units[i]);
            popValue(ctx);
            title = bytes.c_str();
            hooks->windowRequest(block, id, kWindowSetTitle, title, nullptr, inst->hostWindow, hooks->windowData);
        }
    }
    inst = findInstanceRecord(id, block);
    // A plain assignment: the flags become exactly init-pending and compile-pending, which also
    // clears the loading flag.
    inst->flags = kInstanceInitPending | kInstanceCompilePending;
    inst->initFailed = 0;
    if (nargout < 1) return finishStatement(ctx, nargin, nargout);
    status = dropValues(ctx, 0, nargin);
    return status != kOk ? status : pushDouble(ctx, id);
}

int32_t builtinHxvariables(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    RunContext* rc = runContextOf(ctx);
    if (rc == nullptr) return kBadContext;
    int32_t id = -1;
    int32_t status = readInstanceId(ctx, 0, &id);
    if (status != kOk) return status;
    AppBlockHeader* block = rc->block;
    if (findInstanceRecord(id, block) == nullptr) return kHxNonexistentInstance;
    // The result is a struct with one field for each declared variable that currently has a value;
    // variables without a value get no field.
    status = dropValues(ctx, 0, nargin);
    if (status == kOk) status = pushEmptyStruct(ctx);
    for (int32_t var : declaredVariables(block, id, true)) {
        if (status != kOk) break;
        if (!hasValue(variableStoreOf(block), id, 0, var)) continue;
        const char* name = nullptr;
        int32_t length = 0;
        // A variable whose name cannot be read is left out instead of failing the call.
        if (getVariableName(&name, &length, variableNamesOf(block), var) != kOk) continue;
        const std::string field(name, static_cast<size_t>(length));
        status = pushVariableValue(var, 0, block, id);
        if (status == kOk) status = packValues(ctx, 1, 1, field.c_str(), length);
    }
    return status;
}

int32_t builtinFindstr(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // The warning goes to stream 2, and then strfind runs on the same arguments.
    int32_t status = writeText(ctx, 2, "Warning: call to obsolete function findstr, replaced by strfind", -1);
    if (status == kOk) status = writeNewline(ctx, 2);
    if (status != kOk) return status;
    return core::strfind(ctx, nargin, nargout);
}

int32_t instanceLibraryHook(EngineContext* ctx, const char* name, const char* extension, const char*, char* buffer,
                            int32_t size, int32_t* length, int32_t start, int32_t* firstLine, uint8_t* sandboxed,
                            intptr_t) {
    static constexpr char kPrefix[] = "_HX_";
    // Only names beginning with _HX_ are served; for example, "_HX_Foo" looks up the instance
    // named Foo.
    if (name == nullptr || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return kFileNotFound;
    // An empty extension is accepted, as is "kvl" with or without a leading dot.
    if (extension != nullptr && extension[0] != '\0') {
        const char* ext = extension[0] == '.' ? extension + 1 : extension;
        if (std::strcmp(ext, "kvl") != 0) return kFileNotFound;
    }
    RunContext* rc = runContextOf(ctx);
    if (rc == nullptr) return kFileNotFound;
    AppBlockHeader* block = rc->block;
    const int32_t id = findInstanceByName(block, name + sizeof kPrefix - 1);
    if (id < 0) return kFileNotFound;
    *length = 0;
    if (firstLine != nullptr) *firstLine = 0;
    if (sandboxed != nullptr) *sandboxed = isInstanceSandboxed(id, block) ? 1 : 0;
    const RecordStream s = recordStreamOf(block);
    // A source record keeps the text offset at pos+2, the block length at pos+3, the first line at
    // pos+4 and the text from pos+5, so it needs at least 6 words.
    for (int32_t pos : findAllRecords(block, id, kRecSource)) {
        int32_t code = 0, words = 0, next = 0;
        if (!recordAt(s, pos, &code, &words) || words < 6) continue;
        const int32_t offset = s.words[pos + 2];
        const int32_t blockLength = s.words[pos + 3];
        // A negative length marks a record with no function block, which is skipped.
        if (blockLength < 0) continue;
        StringRef text{};
        // From here on, every outcome returns kOk; an unreadable string or a block outside the
        // text leaves length 0.
        if (!readStringAt(s, pos + 5, pos + words, &text, &next)) return kOk;
        if (offset < 0 || int64_t{offset} + blockLength > text.length || start < 0) return kOk;
        // Reading starts at start, clamped to the block. For example, with a length of 100 and a
        // start of 30, 70 units are left; with a start of 150, none are left.
        const int32_t from = start < blockLength ? start : blockLength;
        int32_t n = blockLength - from;
        if (buffer != nullptr) {
            // With a buffer, the count is capped at size; without one, length reports what is left
            // to read.
            if (n > size) n = size > 0 ? size : 0;
            std::memcpy(buffer, text.text + offset + from, static_cast<size_t>(n));
        }
        *length += n;
        // Only the first usable record is served, and its first line is reported.
        if (firstLine != nullptr && *firstLine == 0) *firstLine = s.words[pos + 4];
        return kOk;
    }
    // An instance with no usable source record gives an empty text with kOk, not kFileNotFound.
    return kOk;
}

}  // namespace kvx
