// Layout of the engine context in its memory block: creation, growth,
// moving, clearing and reset.
#include "engine/context/context.h"

#include <cstring>

#include "engine/context/heap.h"
#include "engine/context/symbols.h"
#include "engine/core/random.h"
#include "engine/services/function_entries.h"

namespace kvx {

namespace {

constexpr int64_t kMaxBlock = 2147483647;  // 2^31 - 1

int64_t roundDown8(int64_t v) { return v & ~int64_t{7}; }

// Sizes of the four areas, in their own units.
struct AreaSizes {
    int64_t descWords;
    int64_t dataCells;
    int64_t heapCells;
    int64_t codeUnits;
};

// Cells taken at the low end of the data-stack region by the table registry,
// the copied entries and the named memory blocks.
int64_t registryCells(const EngineContext* ctx) {
    return tableRecordCells(ctx->tableCount) + copiedEntryCells(ctx->copiedCount) + ctx->namedBlockCells;
}

void writeEmptyHeader(EngineContext* ctx) {
    std::memset(ctx, 0, sizeof(EngineContext));
    ctx->api = sharedEngineApi();
    ctx->frameIndex = -1;
    ctx->sliceSeconds = 0.05;
    ctx->taskWord = 1;
    ctx->snapshotWords[0] = -1;
    ctx->errorFunction = -1;
    ctx->errorLine = -1;
    ctx->lastErrorRecord = -1;
    ctx->currentErrorRecord = -1;
    ctx->optimisationLevel = 1;
    ctx->displayDigits = 4;
    ctx->displayStyle = 'g';
    ctx->imaginaryUnit = 'j';
    ctx->hostWords[0] = 24;
    ctx->hostWords[1] = -1;
    ctx->firstHostDescriptor = 1024;
    ctx->stdoutStream = 1;
    ctx->stderrStream = 2;
    ctx->libraryExtension = "kvl";
    ctx->helpExtension = "hlp";
    // Debugger state: the words that clearing sets to -1 start at -1 too.
    for (int i = 0; i < 4; ++i) ctx->debugger[i] = -1;
}

// Moves `bytes` bytes from `from` to `to` (either direction).
void moveBytes(char* base, int64_t to, int64_t from, int64_t bytes) {
    if (bytes > 0 && to != from) std::memmove(base + to, base + from, static_cast<size_t>(bytes));
}

// Zeroes the bytes of [at, at + bytes) that are not zero already, eight at
// a time (code memory need not be aligned to 8), so that pages the block
// never used stay untouched.
void clearBytes(char* base, int64_t at, int64_t bytes) {
    char* p = base + at;
    const char* end = p + bytes;
    for (; end - p >= 8; p += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p, 8);
        if (word != 0) std::memset(p, 0, 8);
    }
    if (p < end) std::memset(p, 0, static_cast<size_t>(end - p));
}

}  // namespace

int64_t tableRecordCells(int32_t tables) {
    return tables > 0 ? (int64_t{tables} * int64_t{sizeof(RegisteredTable)}) / 8 + 1 : 0;
}

int64_t copiedEntryCells(int32_t entries) {
    return entries > 0 ? (int64_t{entries} * int64_t{sizeof(FunctionTableEntry)}) / 8 + 1 : 0;
}

int64_t contextBlockBytes(const EngineContext* ctx) {
    return ctx->codeOffset + int64_t{ctx->codeUnits} * 2;
}

int32_t createEngineContext(int64_t blockBytes, void* block, EngineContext** out) {
    if (blockBytes < kMinimumBlockBytes || blockBytes > kMaxBlock || block == nullptr)
        return kInit;
    if (reinterpret_cast<uintptr_t>(block) % 8 != 0) return kInit;
    if (!runCreationSelfChecks()) return kInit;

    const int64_t r = blockBytes - kContextHeaderBytes;
    const int64_t dc = roundDown8((r / 8) >> 3);
    const int64_t hc = roundDown8(((3 * r) / 8) >> 3);
    const int64_t sw = roundDown8((r / 8) >> 2);
    const int64_t cu = roundDown8((r - 4 * sw - 8 * hc - 8 * dc) >> 1);

    auto* ctx = static_cast<EngineContext*>(block);
    writeEmptyHeader(ctx);
    ctx->dataOffset = kContextHeaderBytes;
    ctx->dataCapacity = static_cast<int32_t>(dc);
    ctx->heapOffset = ctx->dataOffset + dc * 8;
    ctx->heapCells = static_cast<int32_t>(hc);
    ctx->descOffset = ctx->heapOffset + hc * 8;
    ctx->descCapacity = static_cast<int32_t>(sw);
    ctx->codeOffset = ctx->descOffset + sw * 4;
    ctx->codeUnits = static_cast<int32_t>(cu);
    ctx->tablesOffset = ctx->dataOffset;
    ctx->copiedOffset = ctx->dataOffset;
    ctx->namedBlocksOffset = ctx->dataOffset;

    initialiseHeap(ctx);

    int64_t capacity = cu / 256;
    if (capacity < 100) capacity = cu / 128;
    ctx->entryCapacity = static_cast<int32_t>(capacity);
    ctx->nextCode = static_cast<int32_t>(capacity * kFunctionEntryUnits);
    std::memset(ctx->code(), 0, sizeof(FunctionEntry));
    ctx->entryCount = 1;

    const uint32_t zeroSeed = 0;
    seedRandomGenerator(ctx, 1, 1, &zeroSeed);

    static const char* const kNames[] = {"dim", "fd", "id", "tol", "type", "subs", "throwAsCaller"};
    int32_t* const ids[] = {&ctx->idDim,  &ctx->idFd,   &ctx->idId,           &ctx->idTol,
                            &ctx->idType, &ctx->idSubs, &ctx->idThrowAsCaller};
    for (int i = 0; i < 7; ++i) {
        int32_t status = internSymbol(ctx, kNames[i], -1, 255, ids[i]);
        if (status != 0) return status;
    }
    *out = ctx;
    return kOk;
}

void convertContextToOffsets(EngineContext* ctx) {
    // Area references are offsets already; only the entry pointers of tables
    // copied into the block are absolute and must become offsets.
    RegisteredTable* tables = ctx->tables();
    for (int32_t i = 0; i < ctx->tableCount; ++i) {
        if (!tables[i].copied) continue;
        auto address = reinterpret_cast<const char*>(tables[i].entries);
        tables[i].entries =
            reinterpret_cast<const FunctionTableEntry*>(static_cast<intptr_t>(address - ctx->bytes()));
    }
}

void rebaseContext(int64_t newSize, int32_t overflowCode, EngineContext* ctx, int64_t zeroFrom) {
    // Entry pointers of copied tables back into absolute form.
    auto rebaseTables = [ctx]() {
        RegisteredTable* tables = ctx->tables();
        for (int32_t i = 0; i < ctx->tableCount; ++i) {
            if (!tables[i].copied) continue;
            auto offset = reinterpret_cast<intptr_t>(tables[i].entries);
            tables[i].entries = reinterpret_cast<const FunctionTableEntry*>(ctx->bytes() + offset);
        }
    };
    rebaseTables();
    if (newSize <= 0) return;
    if (newSize > kMaxBlock) return;

    const int64_t reserved = registryCells(ctx);
    const int64_t room = newSize - kContextHeaderBytes;
    AreaSizes now{ctx->descCapacity, ctx->dataCapacity, ctx->heapCells, ctx->codeUnits};
    AreaSizes next = now;
    // Bytes left for the four areas after the spare cell and the registry.
    const int64_t free = room - 8 - reserved * 8;
    if (free <= 0) return;

    switch (overflowCode) {
        case 1:
        case 2:
            next.descWords = (free - 8 * now.dataCells - 8 * now.heapCells - 2 * now.codeUnits) / 4;
            break;
        case 3:
        case 4:
            next.dataCells = (free - 4 * now.descWords - 8 * now.heapCells - 2 * now.codeUnits) / 8;
            break;
        case 5:
            next.heapCells = (free - 4 * now.descWords - 8 * now.dataCells - 2 * now.codeUnits) / 8;
            break;
        case 6:
            next.codeUnits = (free - 4 * now.descWords - 8 * now.dataCells - 8 * now.heapCells) / 2;
            break;
        default:
            next.descWords = (free / 8) >> 2;
            next.dataCells = (free / 8) >> 3;
            next.heapCells = ((3 * free) / 8) >> 3;
            next.codeUnits = (free - 4 * next.descWords - 8 * next.dataCells - 8 * next.heapCells) >> 1;
            break;
    }
    // The function-entry table may grow with code memory; the compiled code
    // then moves up by the entries added.
    int64_t newCapacity = next.codeUnits / 256;
    if (newCapacity < ctx->entryCapacity) newCapacity = ctx->entryCapacity;
    const int64_t addedUnits = (newCapacity - ctx->entryCapacity) * kFunctionEntryUnits;
    if (next.descWords < now.descWords || next.dataCells < now.dataCells ||
        next.heapCells < now.heapCells || next.codeUnits < now.codeUnits ||
        next.codeUnits < ctx->nextCode + addedUnits + ctx->symbolAreaBytes() / 2 + 1 ||
        next.descWords > INT32_MAX || next.dataCells > INT32_MAX || next.heapCells > INT32_MAX ||
        next.codeUnits > INT32_MAX)
        return;  // an area would shrink: keep the layout in force

    // New offsets: registry records, copied entries, named blocks, data
    // stack, heap, descriptor stack, code memory.
    const int64_t tableBytes = tableRecordCells(ctx->tableCount) * 8;
    const int64_t copiedBytes = copiedEntryCells(ctx->copiedCount) * 8;
    const int64_t newTables = kContextHeaderBytes;
    const int64_t newCopied = newTables + tableBytes;
    const int64_t newNamed = newCopied + copiedBytes;
    const int64_t newData = newNamed + int64_t{ctx->namedBlockCells} * 8;
    const int64_t newHeap = newData + next.dataCells * 8;
    const int64_t newDesc = newHeap + next.heapCells * 8;
    const int64_t newCode = newDesc + next.descWords * 4;

    char* base = ctx->bytes();
    // Copy from the highest address down so nothing is overwritten before it
    // is copied: identifiers, code, function entries, descriptor stack, heap,
    // data stack, named blocks, copied entries, table records.
    const int64_t symBytes = ctx->symbolAreaBytes();
    const int64_t oldCodeEnd = ctx->codeOffset + int64_t{ctx->codeUnits} * 2;
    const int64_t newCodeEnd = newCode + next.codeUnits * 2;
    moveBytes(base, newCodeEnd - symBytes, oldCodeEnd - symBytes, symBytes);
    const int64_t oldEntriesUnits = int64_t{ctx->entryCapacity} * kFunctionEntryUnits;
    moveBytes(base, newCode + (oldEntriesUnits + addedUnits) * 2, ctx->codeOffset + oldEntriesUnits * 2,
              (ctx->nextCode - oldEntriesUnits) * 2);
    // The entries in use move; the unused ones, added ones included, read 0.
    // Reading a page the engine never touched can back it, so the part of
    // them that lies in fresh pages is not looked at.
    const int64_t usedEntriesUnits = int64_t{ctx->entryCount} * kFunctionEntryUnits;
    moveBytes(base, newCode, ctx->codeOffset, usedEntriesUnits * 2);
    const int64_t unusedStart = newCode + usedEntriesUnits * 2;
    int64_t unusedEnd = newCode + (oldEntriesUnits + addedUnits) * 2;
    if (unusedEnd > zeroFrom) unusedEnd = zeroFrom > unusedStart ? zeroFrom : unusedStart;
    clearBytes(base, unusedStart, unusedEnd - unusedStart);
    moveBytes(base, newDesc, ctx->descOffset, int64_t{ctx->descTop} * 4);
    // Only the heap's blocks up to the last one in use move: the free cells
    // above it become one free block below, and untouched pages stay so.
    const int64_t heapUsed = heapUsedExtent(ctx);
    moveBytes(base, newHeap, ctx->heapOffset, heapUsed * 8);
    moveBytes(base, newData, ctx->dataOffset, int64_t{ctx->dataTop} * 8);
    moveBytes(base, newNamed, ctx->namedBlocksOffset, int64_t{ctx->namedBlockCells} * 8);
    moveBytes(base, newCopied, ctx->copiedOffset, copiedBytes);
    moveBytes(base, newTables, ctx->tablesOffset, tableBytes);

    const int64_t oldCopied = ctx->copiedOffset;
    ctx->tablesOffset = newTables;
    ctx->copiedOffset = newCopied;
    ctx->namedBlocksOffset = newNamed;
    ctx->dataOffset = newData;
    ctx->dataCapacity = static_cast<int32_t>(next.dataCells);
    ctx->heapOffset = newHeap;
    ctx->descOffset = newDesc;
    ctx->descCapacity = static_cast<int32_t>(next.descWords);
    ctx->codeOffset = newCode;
    ctx->codeUnits = static_cast<int32_t>(next.codeUnits);

    // Code positions held by function entries move with the code.
    if (addedUnits > 0) {
        auto* entries = reinterpret_cast<FunctionEntry*>(ctx->code());
        for (int32_t i = 0; i < ctx->entryCount; ++i) {
            if (entries[i].kind != kEntryVariable && entries[i].word2 > 0)
                entries[i].word2 += static_cast<int32_t>(addedUnits);
        }
        ctx->nextCode += static_cast<int32_t>(addedUnits);
        ctx->entryCapacity = static_cast<int32_t>(newCapacity);
    }

    // The heap keeps its blocks; the cells above the last block in use,
    // added ones included, become one free block.
    if (next.heapCells > heapUsed)
        moveHeapCells(ctx, 0, static_cast<int32_t>(heapUsed), 0, static_cast<int32_t>(next.heapCells));
    ctx->heapCells = static_cast<int32_t>(next.heapCells);
    forgetHeapSearchAids(ctx);

    // Copied tables' entry pointers follow the copied-entries area.
    RegisteredTable* tables = ctx->tables();
    for (int32_t i = 0; i < ctx->tableCount; ++i) {
        if (!tables[i].copied) continue;
        auto address = reinterpret_cast<const char*>(tables[i].entries);
        tables[i].entries = reinterpret_cast<const FunctionTableEntry*>(address + (newCopied - oldCopied));
    }
}

bool chooseGrownBlockSize(int64_t limit, int64_t* newSize, int64_t requested, int64_t current) {
    if (requested >= 1 && current >= requested) {
        *newSize = current;
        return true;
    }
    if (limit <= 0) limit = kMaxBlock;
    if (current >= limit - limit / 16) return false;
    int64_t size = requested;
    if (requested < 1) size = current > (int64_t{1} << 30) ? kMaxBlock : current + current / 2;
    if (size > limit) size = limit;
    *newSize = size;
    return true;
}

void clearEngineStacks(EngineContext* ctx) {
    ctx->frameIndex = -1;
    ctx->lastErrorRecord = -1;
    ctx->currentErrorRecord = -1;
    for (int i = 0; i < 4; ++i) ctx->debugger[i] = -1;
    ctx->debugger[4] = 0;
    ctx->debugger[5] = 0;
    ctx->descTop = 0;
    ctx->dataTop = 0;

    clearHeapMarks(ctx);
    const auto* entries = reinterpret_cast<const FunctionEntry*>(ctx->code());
    for (int32_t i = 0; i < ctx->entryCount; ++i) {
        if (entries[i].kind == kEntryVariable && entries[i].word2 > 0) markHeapBlock(ctx, entries[i].word2);
    }
    freeUnmarkedHeapBlocks(ctx);
}

void resetEngine(EngineContext* ctx) {
    clearEngineStacks(ctx);
    int32_t* frame = ctx->descriptorWords();
    static const int32_t kHeader[22] = {6, 0, -1, 0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 16, 0, 0, -1, -1, 0, 0};
    const int32_t keep = frame[1];
    std::memcpy(frame, kHeader, sizeof kHeader);
    frame[1] = keep;
    for (int i = 0; i < 16; ++i) frame[22 + i] = -1;
    char* names = reinterpret_cast<char*>(frame + 38);
    std::memset(names, 0, 16 * 32);
    std::memcpy(names, "ans", 3);
    ctx->frameIndex = 0;
    ctx->descTop = kBaseFrameWords;
}

}  // namespace kvx
