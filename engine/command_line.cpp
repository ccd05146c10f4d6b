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
constexpr int32_t kLibraryMask = 0x1FFFFFFF;
// Kind given to the entry of a function that a later definition replaced.
constexpr int32_t kReplacedEntry = 3;

FunctionEntry* entries(EngineContext* ctx) { return reinterpret_cast<FunctionEntry*>(ctx->code()); }

int32_t findLibrary(EngineContext* ctx, int32_t nameId) {
    for (int32_t i = 1; i < ctx->entryCount; ++i)
        if (entries(ctx)[i].kind == kEntryLibrary && entries(ctx)[i].word1 == nameId) return i;
    return -1;
}

int32_t appendEntry(EngineContext* ctx, const FunctionEntry& entry, int32_t* index) {
    if (ctx->entryCount >= ctx->entryCapacity) return kTooManyUserFun;
    entries(ctx)[ctx->entryCount] = entry;
    *index = ctx->entryCount++;
    return kOk;
}

int32_t commandLibrary(EngineContext* ctx, int32_t* index) {
    int32_t nameId = 0;
    int32_t status = internSymbol(ctx, kCommandLibrary, -1, 32, &nameId);
    if (status != kOk) return status;
    *index = findLibrary(ctx, nameId);
    if (*index > 0) return kOk;
    return appendEntry(ctx, FunctionEntry{kEntryLibrary, nameId, 0, 0}, index);
}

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

namespace {

// Declares and compiles every function defined in the text as a function of
// library `library`.
int32_t compileTextFunctions(EngineContext* ctx, const char* text, int32_t length, int32_t library) {
    int32_t position = 0;
    int32_t line = 1;
    while (position < length) {
        skipBlanks(ctx, &position, text, length, true, true, &line);
        if (position >= length) break;
        int32_t at = position;
        if (matchKeyword(length, text, &at, "function")) {
            // One function: from its header to the next header.
            const int32_t headerLine = line;
            // Name of the function: the first pass reports it.
            int32_t index = -1;
            int32_t status = appendEntry(ctx, FunctionEntry{-1, library, -1, 0}, &index);
            if (status != kOk) return status;
            uint16_t* code = ctx->code() + ctx->nextCode;
            const int64_t room = int64_t{ctx->codeUnits} - ctx->nextCode - ctx->symbolAreaBytes() / 2 - 8;
            if (room < 64) {
                --ctx->entryCount;
                return kCodeOverflow;
            }
            CompileRequest request;
            request.scope = library;
            request.text = text + position;
            request.length = length - position;
            request.startLine = headerLine;
            request.code = code;
            request.capacity = static_cast<int32_t>(room > 0x7FFFFFF0 ? 0x7FFFFFF0 : room);
            request.functionIndex = index;
            request.stopAtNextFunction = true;
            request.libraryCode = true;
            CompileResult split;
            ctx->errorFunction = index;
            status = compileFunction(ctx, request, &split);
            const int32_t words = split.length;
            if (status != kOk) {
                --ctx->entryCount;
                return status;
            }
            int32_t nameId = 0;
            status = internSymbol(ctx, text + position + split.nameStart, split.nameLength, 32, &nameId);
            if (status != kOk) {
                --ctx->entryCount;
                return status;
            }
            // A later definition of the same name in the same library replaces the earlier one.
            for (int32_t i = 1; i < ctx->entryCount - 1; ++i) {
                FunctionEntry& e = entries(ctx)[i];
                if (e.kind == nameId && (e.word1 & kLibraryMask) == library) e.kind = kReplacedEntry;
            }
            entries(ctx)[index].kind = nameId;
            entries(ctx)[index].word2 = ctx->nextCode;
            ctx->nextCode += (words + 3) & ~3;
            // Continue after the function.
            for (int32_t k = position; k < position + split.endPosition; ++k)
                if (text[k] == '\n') ++line;
            position += split.endPosition;
            continue;
        }
        // Skip one statement.
        char scratch[4096];
        ScannedStatement scanned;
        const int32_t before = position;
        int32_t status = scanStatement(ctx, text, length, &position, scratch, sizeof scratch, false, &scanned, &line);
        if (status != kOk || position <= before) {
            // Statements the scanner cannot take are reported when the
            // command text is compiled; move on to the next line.
            while (position < length && text[position] != '\n') ++position;
        }
    }
    return kOk;
}

}  // namespace

int32_t prepareCommandLine(EngineContext* ctx, const char* text, int32_t length) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    clearErrorLocation(ctx);
    int32_t library = 0;
    int32_t status = commandLibrary(ctx, &library);
    if (status == kOk) status = compileTextFunctions(ctx, text, length, library);
    if (status == kOk) status = compileCommandText(ctx, text, length, 0, 0);
    if (status == kOk) return kSuspended;
    if (status != kDebugging && status != kSuspended) {
        std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
        reportUncaughtError(ctx, status, true);
    }
    return status;
}

}  // namespace kvx
