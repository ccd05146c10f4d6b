// Calls by name and the host's command line. Functions defined on a command
// line live in the library "_cli", which the base library sees; the
// statements run in the base workspace from a fragment on the data stack.
#include "engine/command_line.h"

#include <cstring>

#include "engine/bytecode.h"
#include "engine/compiler.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/function_entries.h"
#include "engine/library.h"
#include "engine/heap.h"
#include "engine/moves.h"
#include "engine/scanner.h"
#include "engine/stack.h"
#include "engine/statements.h"
#include "engine/strings.h"
#include "engine/symbols.h"
#include "engine/tables.h"
#include "engine/variables.h"
#include "engine/vm.h"
#include "engine/vm_internal.h"

namespace kvx {

namespace {

constexpr char kCommandLibrary[] = "_cli";

}  // namespace

namespace {

// Removes the unset variables of the base workspace from its table ("ans"
// stays), so that command text sees only the variables that exist.
void compactBaseWorkspace(EngineContext* ctx, CallFrame* base) {
    int32_t kept = 1;
    for (int32_t i = 1; i < base->slotCount; ++i) {
        if (base->slots()[i] == -1) continue;
        if (kept != i) {
            base->slots()[kept] = base->slots()[i];
            std::memcpy(base->workspaceName(kept), base->workspaceName(i), kVariableNameBytes);
            base->slots()[i] = -1;
            std::memset(base->workspaceName(i), 0, kVariableNameBytes);
        }
        ++kept;
    }
    for (int32_t i = kept; i < base->workspaceCapacity; ++i) {
        base->slots()[i] = -1;
        std::memset(base->workspaceName(i), 0, kVariableNameBytes);
    }
    base->slotCount = base->slotCount > 0 ? kept : 0;
    (void)ctx;
}

// Gives the base workspace frame `more` further variable slots; only while
// it is the current frame, with everything above it moved up.
int32_t growBaseWorkspace(EngineContext* ctx, int32_t more) {
    if (ctx->frameIndex != 0) return kVarTableOverflow;
    CallFrame* base = frameAt(ctx, 0);
    const int32_t capacity = base->workspaceCapacity;
    const int32_t end = kFrameHeaderWords + 9 * capacity;
    const int32_t above = ctx->descTop - end;
    const int32_t shift = 9 * more;
    if (!vm::descriptorRoom(ctx, shift + 1024)) return kStackOverflow;
    int32_t* words = ctx->descriptorWords();
    std::memmove(words + end + shift, words + end, static_cast<size_t>(above) * 4);
    // Names move up by `more` words; the new slots and names are empty.
    char* oldNames = reinterpret_cast<char*>(words + kFrameHeaderWords + capacity);
    char* newNames = reinterpret_cast<char*>(words + kFrameHeaderWords + capacity + more);
    std::memmove(newNames, oldNames, static_cast<size_t>(capacity) * kVariableNameBytes);
    for (int32_t i = capacity; i < capacity + more; ++i) words[kFrameHeaderWords + i] = -1;
    std::memset(newNames + static_cast<size_t>(capacity) * kVariableNameBytes, 0,
                static_cast<size_t>(more) * kVariableNameBytes);
    base->workspaceCapacity = capacity + more;
    ctx->descTop += shift;
    return kOk;
}

}  // namespace

int32_t compileCommandText(EngineContext* ctx, const char* text, int32_t length, int32_t nargout, int32_t library) {
    if (ctx->frameIndex < 0) return kBadContext;
    const int32_t variableFrame = variableFrameIndex(ctx);
    CallFrame* base = variableFrame >= 0 ? frameAt(ctx, variableFrame) : nullptr;
    const bool inBase = base != nullptr && base->isBase();
    if (inBase) compactBaseWorkspace(ctx, base);

    int32_t status = kVarTableOverflow;
    int32_t codeWords = 0;
    uint16_t* code = nullptr;
    for (int32_t attempt = 0; status == kVarTableOverflow && attempt < 64; ++attempt) {
        if (inBase && attempt > 0) {
            status = growBaseWorkspace(ctx, 16);
            if (status != kOk) return kVarTableOverflow;
        }
        base = variableFrame >= 0 ? frameAt(ctx, variableFrame) : nullptr;
        // Compile into the upper half of the free data stack.
        int64_t freeBytes = 0;
        void* freeStart = nullptr;
        getFreeDataSpace(ctx, &freeBytes, &freeStart);
        const int64_t halfCells = freeBytes / 16;
        if (halfCells < 16) return kDataOverflow;
        code = reinterpret_cast<uint16_t*>(ctx->dataCells() + ctx->dataTop + halfCells);
        const int32_t capacityWords = static_cast<int32_t>(halfCells * 4 > 0x7FFFFFF0 ? 0x7FFFFFF0 : halfCells * 4);
        VariableTable table;
        if (base != nullptr && base->workspaceCapacity > 0) {
            table.names = base->workspaceName(0);
            table.count = base->slotCount;
            table.capacity = base->workspaceCapacity;
        } else if (base != nullptr) {
            // A function's variables: its names, no room for new ones.
            table.names = const_cast<char*>(namesAtPosition(ctx, base->names, 0));
            table.count = base->slotCount;
            table.capacity = base->slotCount;
        }
        CompileRequest request;
        request.scope = library;
        request.text = text;
        request.length = length;
        request.startLine = 1;
        request.code = code;
        request.capacity = capacityWords;
        request.variables = &table;
        request.functionIndex = kCommandTextIndex;
        request.skipFunctionDefinitions = true;
        request.libraryCode = true;
        request.ansRule = inBase && table.count > 0 && std::strncmp(table.names, "ans", 4) == 0;
        ctx->errorFunction = -1;
        CompileResult result;
        status = compileFunction(ctx, request, &result);
        codeWords = result.length;
        if (status == kOk && base != nullptr && base->workspaceCapacity > 0) base->slotCount = table.count;
    }
    if (status != kOk) return status;

    // A fragment frame owns the code, which lies above it as a value.
    status = enterFunctionFrame(ctx, nullptr, nullptr, library, 0, nargout, 0, false, false, false);
    if (status != kOk) return status;
    void* data = nullptr;
    status = pushBlockValue(ctx, codeWords * 2, kBlockInterpreterValue, &data);
    if (status != kOk) {
        unwindCallFrames(ctx, ctx->frameIndex);
        return status;
    }
    std::memmove(data, code, static_cast<size_t>(codeWords) * 2);
    CallFrame* frame = currentFrame(ctx);
    frame->library = library;
    frame->inlineFlag = kFrameOwnsCode;
    setProgramCounter(ctx, kSegmentData, static_cast<const uint16_t*>(data));
    return kOk;
}

int32_t prepareCommandLine(EngineContext* ctx, const char* text, int32_t length) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    clearErrorLocation(ctx);
    // Functions defined on the line live in "_cli", which the base library uses.
    int32_t library = 0;
    int32_t status = findOrCreateLibrary(kCommandLibrary, 4, ctx, true, &library);
    if (status == kOk) {
        LibraryText request;
        request.library = library;
        request.text = text;
        request.length = length;
        status = compileLibraryText(request, ctx, nullptr);
        // Statements outside every function are the command itself; missing
        // sources of other functions surface when they are called.
        if (status == kExpectedFunHeader || status == kFunNotFound) status = kOk;
    }
    if (status == kOk && !isLibraryUsed(ctx, 0, library)) status = addLibraryUse(ctx, 0, library);
    if (status == kOk) status = compileCommandText(ctx, text, length, 0, 0);
    if (status == kOk) return kSuspended;
    if (status != kDebugging && status != kSuspended) reportUncaughtError(ctx, status, true);
    return status;
}

}  // namespace kvx
