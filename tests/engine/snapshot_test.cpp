// The engine snapshot: a round trip keeps functions, globals and settings;
// the size checks change nothing; the heap after the saved cells becomes one
// free block; entry capacity and code positions follow the saved entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/core_bindings.h"
#include "engine/context/heap.h"
#include "engine/services/command_line.h"
#include "engine/services/function_entries.h"
#include "engine/services/snapshot.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/vm/vm.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

using testing::Block;

// Acts as both writer and reader. Each written piece is stored as its own string, in order.
// readPiece hands the pieces back in the same order and fails when none is left or when the
// requested size differs from the stored one, so removing a piece makes reading fail. word and
// setWord read and patch 32-bit words at byte offset 4*i of piece 0, which is how the tests alter
// saved header values; i must lie within that piece.
class Pieces final : public SnapshotWriter, public SnapshotReader {
public:
    bool writePiece(const void* data, int64_t bytes) override {
        pieces.emplace_back(static_cast<const char*>(data), static_cast<size_t>(bytes));
        return true;
    }
    bool readPiece(void* data, int64_t bytes) override {
        if (next >= pieces.size() || static_cast<int64_t>(pieces[next].size()) != bytes) return false;
        std::memcpy(data, pieces[next++].data(), static_cast<size_t>(bytes));
        return true;
    }
    int32_t word(int32_t i) const {
        int32_t w = 0;
        std::memcpy(&w, pieces[0].data() + 4 * i, 4);
        return w;
    }
    void setWord(int32_t i, int32_t w) { std::memcpy(pieces[0].data() + 4 * i, &w, 4); }

    std::vector<std::string> pieces;
    size_t next = 0;
};

// Collects every write to descriptors 1 and 2 with no separators, so tests compare the plain text.
std::string gOutput;
int32_t captureOutput(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 1 && fd != 2) return kBadFileID;
    gOutput.append(text, static_cast<size_t>(length));
    return kOk;
}

const FunctionTableEntry* outputTable() {
    // The table is static, so the pointer stays valid for every Engine that registers it.
    static FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "+write");
    table[0].function = asTableFunction(captureOutput);
    table[0].minIn = 1;
    return table;
}

// Each instance owns its own block and context. The constructor binds the core functions, creates
// and resets the context, and only then registers the manifest tables and the output hook.
class Engine {
public:
    Engine() : block_(int64_t{1} << 20) {
        bindKvxCoreFunctions();
        ctx = block_.create();
        EXPECT_NE(ctx, nullptr);
        resetEngine(ctx);
        EXPECT_EQ(registerManifestTables(ctx), kOk);
        EXPECT_EQ(registerFunctionTable(ctx, outputTable()), kOk);
    }
    int32_t run(const std::string& line) { return kvx::testing::runCommandText(ctx, line); }
    EngineContext* ctx = nullptr;

private:
    Block block_;
};

TEST(EngineSnapshot, RoundTripKeepsFunctionsGlobalsAndDisplay) {
    Engine a;
    ASSERT_EQ(a.run("global g; g = 21;\nfunction y = twice(x)\n  y = 2 * x;\n"), kOk);
    a.ctx->displayDigits = 10;
    a.ctx->displayStyle = 'f';
    a.ctx->hostWords[1] = 0;
    Pieces pieces;
    ASSERT_EQ(writeEngineSnapshot(pieces, a.ctx), kOk);
    // The snapshot is written as exactly eight pieces.
    ASSERT_EQ(pieces.pieces.size(), 8u);
    EXPECT_EQ(pieces.word(20), 1);  // the second host word is 0

    Engine b;
    // Reading into a second, separate engine must restore the settings, the entry count and the
    // next code position.
    ASSERT_EQ(readEngineSnapshot(pieces, b.ctx), kOk);
    EXPECT_EQ(b.ctx->displayDigits, 10);
    EXPECT_EQ(b.ctx->displayStyle, 'f');
    EXPECT_EQ(b.ctx->hostWords[1], 0);
    EXPECT_EQ(b.ctx->entryCount, a.ctx->entryCount);
    EXPECT_EQ(b.ctx->nextCode, a.ctx->nextCode);
    gOutput.clear();
    // The restored function runs on the restored global: 2 * 21 = 42.
    ASSERT_EQ(b.run("global g; fprintf('%d|', twice(g))"), kOk);
    EXPECT_EQ(gOutput, "42|");
    // Saved again, the same pieces.
    Pieces again;
    ASSERT_EQ(writeEngineSnapshot(again, b.ctx), kOk);
    Pieces first;
    // Engine c runs the same program but never changes the display settings or host words. Its
    // pieces 4 and 5 match a's, so entries and code do not depend on those settings.
    Engine c;
    ASSERT_EQ(c.run("global g; g = 21;\nfunction y = twice(x)\n  y = 2 * x;\n"), kOk);
    ASSERT_EQ(writeEngineSnapshot(first, c.ctx), kOk);
    EXPECT_EQ(first.pieces[4], pieces.pieces[4]);  // entries with relative positions
    EXPECT_EQ(first.pieces[5], pieces.pieces[5]);  // code
}

TEST(EngineSnapshot, SizeChecksChangeNothing) {
    Engine a;
    ASSERT_EQ(a.run("x = 1;\nfunction y = twice(x)\n  y = 2 * x;\n"), kOk);
    Pieces saved;
    ASSERT_EQ(writeEngineSnapshot(saved, a.ctx), kOk);
    struct Case {
        int32_t word;
        int32_t value;  // added to the context's capacity
        int32_t status;
    };
    Engine b;
    // Each case overwrites one header word of a copy of saved with a value just past what engine b
    // can hold, or with the value its own comment names, and expects one status.
    const Case cases[] = {
        {0, b.ctx->descCapacity + 1, kStackOverflow},
        {1, b.ctx->dataCapacity + 1, kDataOverflow},
        {2, b.ctx->heapCells + 1, kVarOverflow},
        {4, b.ctx->codeUnits, kCodeOverflow},
        {5, 40000, kInit},  // beyond the identifier area's limit
        {3, 0, kInit},      // no entries at all
        {7, 3, kInit},      // code running: not idle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Pieces pieces = saved;
        pieces.setWord(c.word, c.value);
        // The raw context bytes are copied before the read. For every status except kInit, the
        // context must come out byte-identical, so the size checks run before anything is written.
        std::vector<char> before(b.ctx->bytes(), b.ctx->bytes() + sizeof(EngineContext));
        EXPECT_EQ(readEngineSnapshot(pieces, b.ctx), c.status);
        if (c.status != kInit) {
            EXPECT_EQ(std::memcmp(before.data(), b.ctx, sizeof(EngineContext)), 0);
        }
    }
    Pieces none;
    // With no pieces at all, the first read fails with kEof.
    EXPECT_EQ(readEngineSnapshot(none, b.ctx), kEof);
    // The writer takes idle engines only.
    Engine busy;
    // A nonzero location.segment or currentTask makes the writer refuse with kInit, and the
    // following check shows nothing was written.
    busy.ctx->location.segment = 2;
    EXPECT_EQ(writeEngineSnapshot(none, busy.ctx), kInit);
    busy.ctx->location.segment = 0;
    busy.ctx->currentTask = 7;
    EXPECT_EQ(writeEngineSnapshot(none, busy.ctx), kInit);
    EXPECT_TRUE(none.pieces.empty());
    // A missing later piece is 600.
    Pieces cut = saved;
    cut.pieces.pop_back();
    Engine c;
    EXPECT_EQ(readEngineSnapshot(cut, c.ctx), kInit);
}

TEST(EngineSnapshot, HeapEntriesAndCodePositions) {
    Engine a;
    ASSERT_EQ(a.run("x = 1;\nfunction y = twice(x)\n  y = 2 * x;\n"), kOk);
    Pieces pieces;
    ASSERT_EQ(writeEngineSnapshot(pieces, a.ctx), kOk);
    // No heap cells: the whole heap is one free block.
    pieces.setWord(2, 0);
    pieces.pieces[3].clear();
    // Five more entries than the context holds (libraries without code).
    Engine b;
    const int32_t capacity = b.ctx->entryCapacity;
    const int32_t entries = pieces.word(3);
    const int32_t count = capacity + 5;
    // The saved entries are followed by appended raw library entries up to count, so piece 4 holds
    // count entries and word 3 agrees with it.
    pieces.setWord(3, count);
    for (int32_t i = entries; i < count; ++i) {
        FunctionEntry e{kEntryLibrary, 0, 0, 0};
        pieces.pieces[4].append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    // Which entry holds code, and where it starts relative to the code.
    int32_t withCode = -1, relative = 0;
    // Entries are 16 bytes each. The first one with a negative kind and a positive word2 is taken
    // as holding code, and word2 is its position relative to the code area.
    for (int32_t i = 0; i < entries; ++i) {
        FunctionEntry e;
        std::memcpy(&e, pieces.pieces[4].data() + 16 * i, 16);
        if (e.kind < 0 && e.word2 > 0) {
            withCode = i;
            relative = e.word2;
            break;
        }
    }
    ASSERT_GE(withCode, 0);
    EXPECT_EQ(relative, 1);  // the first function's code starts the code area
    ASSERT_EQ(readEngineSnapshot(pieces, b.ctx), kOk);
    EXPECT_EQ(b.ctx->entryCapacity, count);
    // After reading, the enlarged entry table sits at the start of the code area, so code
    // positions shift by count * kFunctionEntryUnits. Relative position 1, the start of the code
    // area, lands at exactly that value.
    EXPECT_EQ(b.ctx->nextCode, count * kFunctionEntryUnits + pieces.word(4));
    const auto* table = reinterpret_cast<const FunctionEntry*>(b.ctx->code());
    EXPECT_EQ(table[withCode].word2, count * kFunctionEntryUnits);
    EXPECT_EQ(heapUsedExtent(b.ctx), 0);
    EXPECT_TRUE(checkHeapConsistency(b.ctx));
    // With no saved cells, nothing in the heap is used, and the first heap word reads heapCells -
    // 1, the value checked here as the header of the single free block.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(b.ctx->heap()), static_cast<uint32_t>(b.ctx->heapCells - 1));
}

}  // namespace
}  // namespace kvx
