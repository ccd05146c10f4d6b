// The data step of initialisation: an application's input handler reads
// the data text through the instance-input "+read" hook; without one the
// generated data function _d_ assigns the text's variables, and its
// special outputs go to the subplot and instance-text built-ins.
#include <cstring>
#include <string>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/redraw.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/host_run.h"

namespace kvx {

namespace {

// These are the extra outputs the generated data function declares after the instance's variables,
// in this order. runDataFunction addresses them by index, 0 for _plots through 11 for _winsize, so
// the order must not change. The stack depth of special output s is the variable count plus s.
constexpr const char* kSpecialOutputs[] = {"_plots",    "_plotprops",  "_plot3d",    "_plotsync",
                                           "_plotpos",  "_plotsize",   "_plotspring", "_plotparam",
                                           "_title",    "_version",    "_help",      "_winsize"};
// Must equal the number of names in kSpecialOutputs, because it sizes both the generated text and
// the output count of the run.
constexpr int32_t kSpecialCount = 12;

// Recognises the marker string that the generated function assigns to every output before the data
// runs. An output the data never set therefore reads as undefined, and it is neither stored nor
// passed on. Only a char value of exactly six UTF-16 units equal to the marker matches; any other
// type or length counts as defined.
bool isUndefText(EngineContext* ctx, int32_t depth) {
    if (!isCharValue(ctx, depth)) return false;
    char16_t* text = nullptr;
    int32_t length = 0;
    if (getCharArrayText(ctx, depth, &text, &length) != kOk || length != 6) return false;
    static constexpr char kUndef[] = "_undef";
    for (int32_t i = 0; i < 6; ++i)
        if (text[i] != static_cast<char16_t>(kUndef[i])) return false;
    return true;
}

// Calls the built-in `name` with copies of the values at `depths` as its
// arguments; a missing built-in is skipped.
void callBuiltinWith(EngineContext* ctx, const char* name, const int32_t* depths, int32_t n) {
    // A built-in missing from the tables, or found without a function, makes the whole call a
    // no-op.
    const FunctionTableEntry* e = findTableEntry(ctx, name, nullptr, 0, nullptr);
    if (e == nullptr || e->function == nullptr) return;
    // Each copy pushes one value and shifts the originals down by one, hence depths[i] + i. With
    // depths {12, 13}, the first copy comes from depth 12 and the second from depth 14, where the
    // value once at 13 now lies. The copies end up in argument order, and the built-in is called
    // with no outputs.
    for (int32_t i = 0; i < n; ++i)
        if (duplicateValues(ctx, depths[i] + i, 1) != kOk) return;
    callBuiltinByPointer(ctx, e->function, n, 0);
}

int32_t runInputHandler(AppBlockHeader** holder, int32_t id, int32_t pos, const char* text, int32_t length) {
    AppBlockHeader* block = *holder;
    int32_t status = kOk;
    // The data lies in the record stream, which may move: keep its place
    // there and rewind to its start on every retry.
    const char* streamStart = regionData(block, kRegionRecordStream);
    // The text must lie wholly inside the record stream, whose length is counted in 4-byte words.
    // It is kept as an offset from the block start rather than as a pointer, because the block may
    // be reallocated while it grows.
    if (text < streamStart || text + length > streamStart + int64_t{block->recordStreamLength} * 4)
        return kHxUndefElement;
    const int64_t inStream = text - streamStart;
    const int32_t offset = descriptorOffset(block, id, pos, 0);
    // A retry happens only when growing can cure the error and growForError reports success in its
    // low bit. Every retry re-reads the block through holder and restarts the input at the text's
    // start.
    for (;;) {
        block = *holder;
        block->inputDataOffset = regionOffset(block, kRegionRecordStream) + inStream;
        block->inputLength = length;
        HandlerRun run = handlerRun(id, offset, kRecInput, "input");
        run.handlerFd = block->inputFd;
        run.growOnMemoryError = false;
        // The input offsets are cleared after each run, so instanceInputHook answers end-of-file
        // outside a handler run.
        status = runHandler(holder, run);
        (*holder)->inputDataOffset = 0;
        (*holder)->inputLength = 0;
        if (!isGrowableError(status) || (growForError(holder, status) & 1) == 0) return status;
    }
}

// Runs _d_ with no inputs and one output per declared variable plus the twelve special outputs,
// sandboxed when the instance record says so. After a successful run the outputs stay on the stack
// until the final drop.
int32_t runDataFunction(AppBlockHeader** holder, int32_t id, const char* data, int32_t length) {
    AppBlockHeader* block = *holder;
    std::string text;
    int32_t variables = 0;
    int32_t status = buildDataFunctionText(block, id, data, length, &text, &variables);
    if (status != kOk) return status;
    EngineContext* ctx = blockEngine(block);
    status = compileCommandFunction(ctx, text.data(), static_cast<int32_t>(text.size()));
    if (status != kOk) return status;
    const int32_t nout = variables + kSpecialCount;
    const InstanceRecord* inst = findInstanceRecord(id, block);
    status = runFunctionByName(ctx, "_d_", 0, 0, nout, inst != nullptr ? inst->sandboxed : 0);
    if (status != kOk) return status;
    // Results: the first output on top.
    const std::vector<int32_t> vars = declaredVariables(block, id, true);
    for (size_t k = 0; k < vars.size() && status == kOk; ++k) {
        const auto depth = static_cast<int32_t>(k);
        if (!isUndefText(ctx, depth)) status = storeVariableFromStack(block, id, 0, vars[k], depth);
    }
    if (status == kOk) {
        // The built-ins below see the run context's instance id set to this instance; only that
        // field is restored afterwards, through holder.
        RunContext saved = block->runContext;
        block->runContext.instanceId = id;
        auto depthOf = [&](int32_t special) { return variables + special; };
        auto defined = [&](int32_t special) { return !isUndefText(ctx, depthOf(special)); };
        // The subplot built-ins run only when _plots is defined. _plotprops is passed together
        // with _plot3d as a second argument when that is defined too. The remaining plot outputs
        // follow in the table's order, which calls subplotspring before subplotsize.
        if (defined(0)) {
            int32_t d[2] = {depthOf(0), 0};
            callBuiltinWith(ctx, "subplots", d, 1);
            if (defined(1)) {
                d[0] = depthOf(1);
                d[1] = depthOf(2);
                callBuiltinWith(ctx, "subplotprops", d, defined(2) ? 2 : 1);
            }
            static constexpr struct {
                int32_t special;
                const char* name;
            } kPlotCalls[] = {{3, "subplotsync"}, {4, "subplotpos"}, {6, "subplotspring"}, {5, "subplotsize"},
                              {7, "subplotparam"}};
            for (const auto& c : kPlotCalls)
                if (defined(c.special)) {
                    const int32_t d1 = depthOf(c.special);
                    callBuiltinWith(ctx, c.name, &d1, 1);
                }
        }
        // The title, version, help and window-size outputs are passed on whether or not _plots is
        // defined.
        static constexpr struct {
            int32_t special;
            const char* name;
        } kTextCalls[] = {{8, "hxtitle"}, {9, "hxversion"}, {10, "hxhelp"}, {11, "hxwindowsize"}};
        for (const auto& c : kTextCalls)
            if (defined(c.special)) {
                const int32_t d1 = depthOf(c.special);
                callBuiltinWith(ctx, c.name, &d1, 1);
            }
        (*holder)->runContext.instanceId = saved.instanceId;
    }
    // Every output of the run is dropped, including when storing a variable failed.
    dropValues(blockEngine(*holder), 0, nout);
    return status;
}

}  // namespace

// Serves the block's input descriptor from the data handed to the input
// handler: up to `size` bytes, the rest kept for the next request.
int32_t instanceInputHook(EngineContext* ctx, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    *count = 0;
    // Only reads on the block's own input descriptor are served; any other descriptor gives
    // kBadFileID.
    const RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return kBadFileID;
    AppBlockHeader* block = rc->block;
    if (fd != block->inputFd) return kBadFileID;
    // Input that is cleared, used up, or would reach past the block reads as end-of-file.
    if (block->inputDataOffset <= 0 || block->inputLength <= 0) return kEof;
    if (block->inputDataOffset + block->inputLength > block->blockBytes) return kEof;
    // Reads advance through the data. With 10 bytes left and size 4, successive calls return 4, 4
    // and 2 bytes, then end-of-file.
    const int32_t n = size < block->inputLength ? size : block->inputLength;
    if (n > 0 && buffer != nullptr)
        std::memcpy(buffer, reinterpret_cast<const char*>(block) + block->inputDataOffset, static_cast<size_t>(n));
    block->inputDataOffset += n;
    block->inputLength -= n;
    *count = n;
    return kOk;
}

// Builds the source of the data function. For variables x and y it yields "function
// [x,y,_plots,...,_winsize]=f; x='_undef'; y='_undef'; _plots='_undef';..." followed by a space
// and the data text, so the data's own assignments override the markers. On failure *out is left
// empty, and *variables may hold a partial count.
int32_t buildDataFunctionText(AppBlockHeader* block, int32_t id, const char* data, int32_t length, std::string* out,
                              int32_t* variables) {
    *variables = 0;
    out->clear();
    // The buffer the text must fit: the free record-stream space, else the
    // largest free display-list block.
    int64_t room = int64_t{block->regionSize[kRegionRecordStream]} - int64_t{block->recordStreamLength} * 4;
    // Room is measured in bytes and must exceed the data by 1024. When the free record-stream
    // space falls short, the largest free display-list block, counted in 8-byte cells, is tried
    // instead.
    if (room < int64_t{length} + 1024) {
        double* scratch = nullptr;
        int32_t cells = 0, total = 0;
        findLargestFreeDisplayBlock(displayListHeapOf(block), &scratch, &cells, true, &total);
        room = int64_t{cells} * 8;
        if (room < int64_t{length} + 1024) return kHxExhaustedRsrc;
    }
    std::string names;
    std::string undef;
    for (int32_t var : declaredVariables(block, id, true)) {
        const char* name = nullptr;
        int32_t n = 0;
        if (getVariableName(&name, &n, variableNamesOf(block), var) != kOk) return kHxVarNotFound;
        names.append(name, static_cast<size_t>(n)).append(",");
        undef.append(name, static_cast<size_t>(n)).append("='_undef'; ");
        ++*variables;
    }
    std::string text = "function [" + names;
    for (int32_t s = 0; s < kSpecialCount; ++s) {
        text += kSpecialOutputs[s];
        text += s + 1 < kSpecialCount ? "," : "]=";
    }
    text += "f; ";
    text += undef;
    for (int32_t s = 0; s < kSpecialCount; ++s) {
        text += kSpecialOutputs[s];
        text += "='_undef';";
    }
    text += ' ';
    if (data != nullptr && length > 0) text.append(data, static_cast<size_t>(length));
    // The finished text, markers included, must also fit that room.
    if (static_cast<int64_t>(text.size()) > room) return kHxExhaustedRsrc;
    *out = std::move(text);
    return kOk;
}

// An instance with an input record gets its data through the input handler; otherwise the data
// runs as code inside the generated function.
int32_t runInputStep(AppBlockHeader** holder, int32_t id, const char* text, int32_t length) {
    if (findInstanceRecord(id, *holder) == nullptr) return kHxNonexistentInstance;
    int32_t pos = -1;
    if (findNextRecord(*holder, id, &pos, kRecInput) == kOk) return runInputHandler(holder, id, pos, text, length);
    return runDataFunction(holder, id, text, length);
}

}  // namespace kvx
