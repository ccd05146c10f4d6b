// Reading and writing the engine snapshot.
#include "engine/services/snapshot.h"

#include <cstring>
#include <vector>

#include "engine/context/heap.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/vm/frames.h"

namespace kvx {
namespace {

// Positions of the fields within the header words; positions 13 and 14 carry the other two
// snapshot words, and unset positions are written as zero.
enum HeaderWord : int32_t {
    kDescTop = 0,
    kDataTop = 1,
    kHeapSaved = 2,
    kEntries = 3,
    kCodeLength = 4,
    kSymbolBytes = 5,
    kFrame = 6,
    kSegment = 7,
    kNested = 8,
    kOffset = 9,
    kTaskHead = 10,
    kTaskWord = 11,
    kSnapshot0 = 12,
    kDigits = 15,
    kStyle = 16,
    kImaginary = 17,
    kLoose = 18,
    kHostWord0 = 19,
    kHostWord1Zero = 20,
};

// Each word goes out lowest byte first whatever the host order: 0x01020304 becomes 04 03 02 01.
void toLittleEndian(int32_t words[kSnapshotHeaderWords], uint8_t bytes[kSnapshotHeaderBytes]) {
    for (int32_t i = 0; i < kSnapshotHeaderWords; ++i) {
        const auto w = static_cast<uint32_t>(words[i]);
        for (int32_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(w >> (8 * b));
    }
}

void fromLittleEndian(const uint8_t bytes[kSnapshotHeaderBytes], int32_t words[kSnapshotHeaderWords]) {
    for (int32_t i = 0; i < kSnapshotHeaderWords; ++i) {
        uint32_t w = 0;
        for (int32_t b = 3; b >= 0; --b) w = (w << 8) | bytes[i * 4 + b];
        words[i] = static_cast<int32_t>(w);
    }
}

// The identifier area is a chain of (length byte, name) entries that ends
// exactly at the end of code memory.
bool identifiersParse(const EngineContext* ctx) {
    // pos counts up from minus the area size: a 6-byte area with lengths 2 and 2 steps -6, -3, 0
    // and parses; a zero length, or an entry running past the end, fails.
    const uint8_t* end = ctx->codeEnd();
    int64_t pos = -int64_t{ctx->symbolAreaBytes()};
    while (pos < 0) {
        const int32_t len = end[pos];
        if (len == 0) return false;
        pos += len + 1;
    }
    return pos == 0;
}

// The restored state is one the engine can run on.
bool restoredStateIsSound(EngineContext* ctx) {
    if (!checkHeapConsistency(ctx) || !identifiersParse(ctx)) return false;
    const FunctionEntry* entries = reinterpret_cast<const FunctionEntry*>(ctx->code());
    const int64_t codeStart = int64_t{ctx->entryCapacity} * kFunctionEntryUnits;
    for (int32_t i = 0; i < ctx->entryCount; ++i) {
        const FunctionEntry& e = entries[i];
        // A negative kind is a distance back from the end of code memory and must lie inside the
        // identifier area.
        if (e.kind < 0 && -int64_t{e.kind} > ctx->symbolAreaBytes()) return false;
        if (e.word2 <= 0) continue;
        // Variable entries hold a heap index, all others a code position from the end of the entry
        // table up to nextCode.
        if (e.kind == kEntryVariable) {
            if (e.word2 >= ctx->heapCells) return false;
        } else if (e.word2 < codeStart || e.word2 >= ctx->nextCode) {
            return false;
        }
    }
    // An idle engine: no code running, no task.
    if (ctx->location.segment != 0 || ctx->taskListHead != 0) return false;
    // Only the base workspace may be open, and its slots hold heap indices.
    if (ctx->frameIndex == -1) return true;
    if (ctx->frameIndex != 0 || ctx->descTop < kFrameHeaderWords) return false;
    const CallFrame* frame = frameAt(ctx, 0);
    if (!frame->isBase() || frame->slotCount < 0 || frame->workspaceCapacity < 0 ||
        frame->workspaceCapacity > ctx->descCapacity || frame->slotCount > ctx->descCapacity)
        return false;
    // With a workspace capacity the slot region takes 9 words per entry, otherwise one word per
    // slot; it must fit under descTop, and slotCount may not exceed the capacity.
    const int64_t slotWords = frame->workspaceCapacity > 0 ? 9 * int64_t{frame->workspaceCapacity} : frame->slotCount;
    if (kFrameHeaderWords + slotWords > ctx->descTop || frame->slotCount > (frame->workspaceCapacity > 0
                                                                                ? frame->workspaceCapacity
                                                                                : frame->slotCount))
        return false;
    for (int32_t s = 0; s < frame->slotCount; ++s) {
        const int32_t slot = frame->slots()[s];
        // -1 marks an empty slot; any other value must be a heap index from 1 up.
        if (slot != -1 && (slot < 1 || slot >= ctx->heapCells)) return false;
    }
    return true;
}

}  // namespace

// Checked before writing; stricter than the reader's test, it also requires no current task and
// nothing running, reading the frame straight from the descriptor area.
bool isSnapshotIdle(const EngineContext* ctx) {
    if (ctx->location.segment != 0 || ctx->currentTask != 0 || ctx->taskListHead != 0 || ctx->running != 0)
        return false;
    if (ctx->frameIndex == -1) return true;
    return ctx->frameIndex == 0 && ctx->descTop >= kFrameHeaderWords &&
           reinterpret_cast<const CallFrame*>(reinterpret_cast<const int32_t*>(ctx->bytes() + ctx->descOffset))
               ->isBase();
}

int32_t readEngineSnapshot(SnapshotReader& in, EngineContext* ctx) {
    uint8_t raw[kSnapshotHeaderBytes];
    if (!in.readPiece(raw, kSnapshotHeaderBytes)) return kEof;
    int32_t w[kSnapshotHeaderWords];
    fromLittleEndian(raw, w);
    for (int32_t i = kDescTop; i <= kSymbolBytes; ++i)
        if (w[i] < 0) return kInit;
    if (w[kEntries] < 1 || w[kSymbolBytes] > kMaxSymbolAreaBytes) return kInit;
    // Sizes first: nothing changes when an area is too small.
    if (w[kDescTop] > ctx->descCapacity) return kStackOverflow;
    if (w[kDataTop] > ctx->dataCapacity) return kDataOverflow;
    if (w[kHeapSaved] > ctx->heapCells) return kVarOverflow;
    // The table keeps its capacity unless the saved entries need more, and code is placed after
    // the larger table.
    const int64_t capacity = w[kEntries] > ctx->entryCapacity ? w[kEntries] : ctx->entryCapacity;
    // Symbol bytes count as 2-byte code units, rounded up: 5 bytes need 3 units.
    const int64_t needed = capacity * kFunctionEntryUnits + w[kCodeLength] + (int64_t{w[kSymbolBytes]} + 1) / 2;
    if (needed > ctx->codeUnits) return kCodeOverflow;

    ctx->descTop = w[kDescTop];
    ctx->dataTop = w[kDataTop];
    ctx->frameIndex = w[kFrame];
    ctx->location.segment = w[kSegment];
    ctx->location.nested = static_cast<uint8_t>(w[kNested]);
    ctx->location.offset = w[kOffset];
    ctx->taskListHead = w[kTaskHead];
    ctx->taskWord = w[kTaskWord];
    for (int32_t i = 0; i < 3; ++i) ctx->snapshotWords[i] = w[kSnapshot0 + i];
    ctx->displayDigits = w[kDigits];
    ctx->displayStyle = static_cast<char>(w[kStyle]);
    ctx->imaginaryUnit = static_cast<char>(w[kImaginary]);
    ctx->displayLoose = static_cast<uint8_t>(w[kLoose]);
    ctx->hostWords[0] = w[kHostWord0];
    // Only whether the second host word was zero is saved, so it returns as 0 or -1.
    ctx->hostWords[1] = w[kHostWord1Zero] != 0 ? 0 : -1;
    ctx->currentTask = 0;

    // Pieces follow writeEngineSnapshot's order: 4-byte descriptor words, then 8-byte data and
    // heap cells.
    if (!in.readPiece(ctx->descriptorWords(), int64_t{w[kDescTop]} * 4) ||
        !in.readPiece(ctx->dataCells(), int64_t{w[kDataTop]} * 8) ||
        !in.readPiece(ctx->heap(), int64_t{w[kHeapSaved]} * 8))
        return kInit;
    // The cells past the restored extent get one block header: with 100 heap cells and 60
    // restored, cell 60 is zeroed and its first four bytes hold 39.
    if (w[kHeapSaved] < ctx->heapCells) {
        ctx->heap()[w[kHeapSaved]] = 0;
        *reinterpret_cast<uint32_t*>(ctx->heap() + w[kHeapSaved]) =
            static_cast<uint32_t>(ctx->heapCells - w[kHeapSaved] - 1);
    }
    forgetHeapSearchAids(ctx);

    ctx->entryCount = w[kEntries];
    if (w[kEntries] > ctx->entryCapacity) ctx->entryCapacity = w[kEntries];
    if (!in.readPiece(ctx->code(), int64_t{w[kEntries]} * 16)) return kInit;
    auto* entries = reinterpret_cast<FunctionEntry*>(ctx->code());
    // Saved code positions are 1-based and relative; adding shift places them after this table:
    // with 64 units, a saved 37 becomes 100, undoing the writer's 100 - 64 + 1.
    const int32_t shift = ctx->entryCapacity * kFunctionEntryUnits - 1;
    for (int32_t i = 0; i < ctx->entryCount; ++i) {
        FunctionEntry& e = entries[i];
        if (e.kind != kEntryVariable && e.word2 > 0) {
            if (e.word2 > INT32_MAX - shift) return kInit;
            e.word2 += shift;
        }
    }
    // nextCode follows this context's table capacity, not the writer's.
    ctx->nextCode = ctx->entryCapacity * kFunctionEntryUnits + w[kCodeLength];
    if (!in.readPiece(ctx->code() + int64_t{ctx->entryCapacity} * kFunctionEntryUnits, int64_t{w[kCodeLength]} * 2))
        return kInit;
    ctx->symbolBytesNegated = -w[kSymbolBytes];
    // The identifiers fill the last bytes of code memory, where identifiersParse expects them to
    // end.
    if (!in.readPiece(ctx->codeEnd() - w[kSymbolBytes], w[kSymbolBytes])) return kInit;
    uint8_t trailer[4];
    if (!in.readPiece(trailer, 4)) return kInit;
    // Even a complete read fails unless heap, identifiers, entries and frame pass
    // restoredStateIsSound.
    return restoredStateIsSound(ctx) ? kOk : kInit;
}

int32_t writeEngineSnapshot(SnapshotWriter& out, const EngineContext* ctx) {
    if (!isSnapshotIdle(ctx)) return kInit;
    const int64_t codeStart = int64_t{ctx->entryCapacity} * kFunctionEntryUnits;
    int32_t w[kSnapshotHeaderWords] = {};
    w[kDescTop] = ctx->descTop;
    w[kDataTop] = ctx->dataTop;
    // Only the used extent of the heap is saved; the reader turns the rest into one block.
    w[kHeapSaved] = static_cast<int32_t>(heapUsedExtent(ctx));
    w[kEntries] = ctx->entryCount;
    w[kCodeLength] = static_cast<int32_t>(ctx->nextCode - codeStart);
    w[kSymbolBytes] = ctx->symbolAreaBytes();
    w[kFrame] = ctx->frameIndex;
    w[kSegment] = ctx->location.segment;
    w[kNested] = ctx->location.nested;
    w[kOffset] = ctx->location.offset;
    w[kTaskHead] = ctx->taskListHead;
    w[kTaskWord] = ctx->taskWord;
    for (int32_t i = 0; i < 3; ++i) w[kSnapshot0 + i] = ctx->snapshotWords[i];
    w[kDigits] = ctx->displayDigits;
    w[kStyle] = static_cast<uint8_t>(ctx->displayStyle);
    w[kImaginary] = static_cast<uint8_t>(ctx->imaginaryUnit);
    w[kLoose] = ctx->displayLoose;
    w[kHostWord0] = ctx->hostWords[0];
    w[kHostWord1Zero] = ctx->hostWords[1] == 0 ? 1 : 0;
    uint8_t raw[kSnapshotHeaderBytes];
    toLittleEndian(w, raw);

    const char* base = ctx->bytes();
    // The entries with code positions relative to the code area.
    const auto* entries = reinterpret_cast<const FunctionEntry*>(base + ctx->codeOffset);
    // The live entries keep absolute positions and ctx is const, so a copy is rewritten to
    // relative ones.
    std::vector<FunctionEntry> stored(entries, entries + ctx->entryCount);
    for (FunctionEntry& e : stored)
        if (e.kind != kEntryVariable && e.word2 > 0) e.word2 = static_cast<int32_t>(e.word2 - codeStart + 1);
    const uint8_t trailer[4] = {0, 0, 0, 0};
    const bool written =
        out.writePiece(raw, kSnapshotHeaderBytes) &&
        out.writePiece(base + ctx->descOffset, int64_t{w[kDescTop]} * 4) &&
        out.writePiece(base + ctx->dataOffset, int64_t{w[kDataTop]} * 8) &&
        out.writePiece(base + ctx->heapOffset, int64_t{w[kHeapSaved]} * 8) &&
        out.writePiece(stored.data(), int64_t{w[kEntries]} * 16) &&
        out.writePiece(base + ctx->codeOffset + codeStart * 2, int64_t{w[kCodeLength]} * 2) &&
        out.writePiece(ctx->codeEnd() - w[kSymbolBytes], w[kSymbolBytes]) && out.writePiece(trailer, 4);
    // Any failed piece gives kEof; pieces already written stay written.
    return written ? kOk : kEof;
}

}  // namespace kvx
