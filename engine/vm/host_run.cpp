// Host entry points that run code.
#include "engine/vm/host_run.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"

namespace kvx {

namespace {

// Copies at most the buffer's size of the name into throwerName, zero-padded, and clears the
// error's function and line so the report names no code position. It then reports the status as
// uncaught and clears the code location before returning the status unchanged.
int32_t refuse(EngineContext* ctx, const char* name, int32_t status) {
    std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
    std::memcpy(ctx->throwerName, name, strnlen(name, sizeof ctx->throwerName));
    ctx->errorFunction = -1;
    ctx->errorLine = 0;
    ctx->throwAsCaller = 0;
    reportUncaughtError(ctx, status, false);
    ctx->location = CodeLocation{};
    return status;
}

}  // namespace

int32_t runFunctionByName(EngineContext* ctx, const char* name, int32_t library, int32_t nargin, int32_t nargout,
                          uint8_t sandboxed) {
    // The name is measured up to 64 bytes, so a longer or unterminated name is resolved by its
    // first 64 bytes only.
    const int32_t length = static_cast<int32_t>(strnlen(name, 64));
    int32_t dispatchClass = 0;
    int32_t index = -1;
    // A negative index means nothing was resolved. A kNullName status is passed on as it stands;
    // any other status, including a count error from a built-in, becomes kUndefFun.
    int32_t status = resolveFunction(&dispatchClass, ctx, name, length, library, nargin, nargout, &index, nullptr,
                                     nullptr, nullptr);
    // Only user functions run this way: a built-in's count errors do not apply.
    if (index < 0) return refuse(ctx, name, status == kNullName ? kNullName : kUndefFun);
    const FunctionEntry* entries = functionEntryTable(ctx);
    // word2 of the entry is the code position of the compiled function header; zero or negative
    // means the name has no compiled user code to run.
    if (entries[index].word2 <= 0) return refuse(ctx, name, kUndefFun);
    const uint16_t* header = ctx->code() + entries[index].word2;
    // No return location, and neither inline, workspace nor re-entry, so this frame is the
    // outermost one of the run.
    status = enterFunctionFrame(ctx, nullptr, header, entryLibrary(entries[index]), entryMethodClass(entries[index]),
                                nargout, nargin, false, false, false);
    if (status != kOk) return refuse(ctx, name, status);
    CallFrame* frame = currentFrame(ctx);
    // enterFunctionFrame takes no sandbox argument, so the word is set on the new frame before any
    // of its code runs.
    frame->sandbox = sandboxed ? 1 : 0;
    const int16_t flags = static_cast<int16_t>(header[0]);
    // The header's length depends on its flag word and its third and second words; execution
    // starts at the first instruction after it.
    const int32_t words = compiledHeaderWords(flags, static_cast<int16_t>(header[2]), static_cast<int16_t>(header[1]));
    setProgramCounter(ctx, kSegmentCode, header + words);
    return runInterpreter(ctx, 0);
}

// Searches every registered table in order, and the first entry holding this pointer wins. The
// class id of that table entry is set before the call so the built-in sees it as the current
// class.
int32_t callBuiltinByPointer(EngineContext* ctx, TableFunction function, int32_t nargin, int32_t nargout) {
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
        const RegisteredTable& table = ctx->tables()[t];
        for (int32_t i = 0; i < table.count; ++i) {
            const FunctionTableEntry& e = table.entries[i];
            if (e.function != function) continue;
            ctx->currentClassId = tableClassId(t, e.classField);
            return function(ctx, nargin, nargout, entryDataWord(ctx, e));
        }
    }
    // Reached only when no table holds the function: it gets the host data pointer as its data
    // word, and currentClassId is left as it was.
    return function(ctx, nargin, nargout, reinterpret_cast<intptr_t>(ctx->hostData));
}

}  // namespace kvx
