// The compile driver: first pass, second pass, jump optimisation.
#include "engine/compiler/compiler.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compile_stmt.h"
#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/vm/frames.h"

namespace kvx {

namespace {

// A span of raw scratch bytes; the empty region has a null start and zero bytes.
struct Region {
    char* start = nullptr;
    int64_t bytes = 0;
};

// Rounds start up to the next multiple of alignment and drops the skipped bytes. For example, a
// start whose address is 2 more than a multiple of 4, with alignment 4, gives skip (4 - 2) % 4 =
// 2, so 10 bytes become 8; an aligned start gives skip 0.
Region aligned(char* start, int64_t bytes, int32_t alignment) {
    int64_t skip = (alignment - static_cast<int64_t>(reinterpret_cast<uintptr_t>(start) % alignment)) % alignment;
    // A region no longer than the skip comes back empty rather than as a zero-length span.
    if (bytes <= skip) return {};
    return {start + skip, bytes - skip};
}

// The free data-stack cells, less the code buffer when it lies among them
// (command text is compiled on the data stack).
Region freeDataRegion(EngineContext* ctx, const uint16_t* code, int32_t capacity) {
    char* start = reinterpret_cast<char*>(ctx->dataCells() + ctx->dataTop);
    char* end = reinterpret_cast<char*>(ctx->dataCells() + ctx->dataCapacity);
    if (end <= start) return {};
    const char* codeStart = reinterpret_cast<const char*>(code);
    const char* codeEnd = reinterpret_cast<const char*>(code + capacity);
    // When the code buffer does not overlap the free cells, they are all usable.
    if (codeEnd <= start || codeStart >= end) return {start, end - start};
    // When the code overlaps, the larger free piece is kept: for free bytes 0..1000 and code at
    // 200..600, below is 200 and above is 400, so the piece from 600 is returned. A tie goes to
    // the piece below.
    int64_t below = codeStart > start ? codeStart - start : 0;
    int64_t above = end > codeEnd ? end - codeEnd : 0;
    if (below >= above) return {start, below};
    return {const_cast<char*>(codeEnd), above};
}

void markErrorPlace(EngineContext* ctx, int32_t functionIndex) {
    // Writes nothing when there is no current frame, or when its header would run past the
    // descriptor capacity.
    if (ctx->frameIndex < 0 || ctx->frameIndex + kFrameHeaderWords > ctx->descCapacity) return;
    CallFrame* frame = reinterpret_cast<CallFrame*>(ctx->descriptorWords() + ctx->frameIndex);
    frame->line = ctx->errorLine;
    frame->function = functionIndex;
}

}  // namespace

// Runs in a fixed order: split the source into records, write the inline header, compile the
// statements, optimise jumps, then clear the error state. Each failure marks the error place in
// the current frame and returns its status, except the inline capacity check.
int32_t compileFunction(EngineContext* ctx, const CompileRequest& request, CompileResult* result) {
    std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
    const bool isFunction = request.functionIndex >= 0;
    const bool isInline = request.functionIndex == kInlineCodeIndex;

    // Scratch: the records on the free data stack; the variable names of a
    // function, the block stack and the pending entries on the free
    // descriptor stack.
    Region data = freeDataRegion(ctx, request.code, request.capacity);
    data = aligned(data.start, data.bytes, 4);
    // Descriptor cells are 4-byte words, so the free count times 4 gives the bytes; the region is
    // aligned to 8.
    Region desc{reinterpret_cast<char*>(ctx->descriptorWords() + ctx->descTop),
                int64_t{ctx->descCapacity - ctx->descTop} * 4};
    desc = aligned(desc.start, desc.bytes, 8);

    // The local table is used only when the caller supplies none; for non-function code it keeps
    // its default fields.
    VariableTable own;
    VariableTable* variables = request.variables;
    if (variables == nullptr) {
        variables = &own;
        if (isFunction) {
            // The name capacity is the smaller of a bound from the code capacity and half the free
            // descriptor bytes, clamped to 0..0x7FFF. For example, a capacity of 1700 words gives
            // 100 - kCompiledFunctionFixedWords from the header bound.
            int64_t byHeader = request.capacity / 17 - kCompiledFunctionFixedWords;
            int64_t byRoom = desc.bytes / 2 / kVariableNameBytes;
            int64_t capacity = byHeader < byRoom ? byHeader : byRoom;
            if (capacity < 0) capacity = 0;
            if (capacity > 0x7FFF) capacity = 0x7FFF;
            // The names are carved from the front of the descriptor region, and the region
            // advances past them.
            own.names = desc.start;
            own.capacity = static_cast<int32_t>(capacity);
            desc.start += capacity * kVariableNameBytes;
            desc.bytes -= capacity * kVariableNameBytes;
        }
    }

    // The lookup index over the names, where the free descriptor stack has
    // room for it; it lives only as long as this compilation.
    struct IndexRelease {
        VariableTable* table = nullptr;
        // The index lives in descriptor scratch, so the destructor clears it on every return path,
        // including errors. It runs only when this call built the index; a table that arrived with
        // slots keeps them.
        ~IndexRelease() {
            if (table != nullptr) {
                table->slots = nullptr;
                table->slotMask = 0;
            }
        }
    } indexRelease;
    if (variables->names != nullptr && variables->capacity > 0 && variables->slots == nullptr) {
        const int64_t words = variableIndexWords(variables->capacity);
        // The index is built only if it fits in half the remaining bytes; otherwise the slots stay
        // null.
        if (words * 4 <= desc.bytes / 2) {
            indexVariables(variables, reinterpret_cast<int32_t*>(desc.start));
            indexRelease.table = variables;
            desc.start += words * 4;
            desc.bytes -= words * 4;
        }
    }

    int64_t recordWords = data.bytes / 4;
    RecordBuffer records{reinterpret_cast<uint32_t*>(data.start),
                         static_cast<int32_t>(recordWords > 0x7FFFFFFF ? 0x7FFFFFFF : recordWords), 0};
    // Only function compilation gets header room; other code has zero header capacity.
    HeaderBuffer header{request.code, isFunction ? request.capacity : 0, 0};
    SplitOptions options;
    options.functionIndex = request.functionIndex;
    options.stopAtNextFunction = request.stopAtNextFunction;
    options.skipFunctionDefinitions = request.skipFunctionDefinitions;
    options.startLine = request.startLine;
    SplitResult split;
    int32_t status = splitFunctionSource(ctx, &records, request.text, request.length, &header, variables, options,
                                         &split);
    if (status != kOk) {
        markErrorPlace(ctx, request.functionIndex);
        return status;
    }

    int32_t headerWords = header.length;
    // Inline code gets its fixed header written here, with wanted and startLine truncated to 16
    // bits.
    if (isInline) {
        if (request.capacity < kCompiledFunctionFixedWords) return kCodeOverflow;
        request.code[0] = kFunctionNoNames;
        request.code[1] = 0;
        request.code[2] = 0;
        request.code[3] = static_cast<uint16_t>(request.wanted);
        request.code[4] = static_cast<uint16_t>(request.startLine);
        headerWords = kCompiledFunctionFixedWords;
    }

    CodeBuffer code{request.code, headerWords, request.capacity};
    StatementInput input;
    input.ctx = ctx;
    input.records = &records;
    input.variables = variables;
    input.scope = request.scope;
    input.functionIndex = request.functionIndex;
    input.constantDefinition = split.constantDefinition;
    input.wanted = request.wanted;
    input.expressionCount = request.expressionCount;
    input.libraryCode = request.libraryCode;
    input.ansRule = request.ansRule;
    // The statement compiler gets whatever descriptor bytes remain after the names and the index,
    // clamped to the int32 range.
    input.scratch = desc.start;
    input.scratchBytes = static_cast<int32_t>(desc.bytes > 0x7FFFFFFF ? 0x7FFFFFFF : desc.bytes);
    status = compileStatements(input, &code);
    if (status != kOk) {
        markErrorPlace(ctx, request.functionIndex);
        return status;
    }

    int32_t level = optimizationLevel(ctx);
    // Only the code after the header is optimised, and only above level 1; the last flag is set
    // above level 2.
    if (level > 1) optimizeJumps(request.code + headerWords, code.position - headerWords, level > 2);

    ctx->errorFunction = -1;
    ctx->errorLine = 0;
    ctx->throwAsCaller = 0;
    if (result) {
        // The length counts the header words as well as the body.
        result->length = code.position;
        result->headerWords = headerWords;
        result->endPosition = split.endPosition;
        result->nameStart = split.nameStart;
        result->nameLength = split.nameLength;
    }
    return kOk;
}

}  // namespace kvx
