// A context with the main built-in table, a capturing "+write" hook for
// descriptors 1 and 2, the core functions bound, and helpers that place
// hand-written bytecode in code memory and run it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/core_bindings.h"
#include "engine/compiler/bytecode.h"
#include "engine/context/block_memory.h"
#include "engine/context/symbols.h"
#include "engine/services/command_line.h"
#include "engine/services/function_entries.h"
#include "engine/services/snapshot.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/stack.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "engine_fixture.h"

namespace kvx::testing {

// Output written to descriptors 1 and 2 by the engine under test.
inline std::string& capturedOut() {
    static std::string text;
    return text;
}
inline std::string& capturedErr() {
    static std::string text;
    return text;
}

inline int32_t captureWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd == 1) capturedOut().append(text, static_cast<size_t>(length));
    else if (fd == 2) capturedErr().append(text, static_cast<size_t>(length));
    else return kBadFileID;
    return kOk;
}

inline const FunctionTableEntry* captureTable() {
    static FunctionTableEntry table[2] = {};
    if (table[0].name[0] == '\0') {
        std::strcpy(table[0].name, "+write");
        table[0].function = asTableFunction(captureWrite);
    }
    return table;
}

// Code words: an instruction list written as plain numbers.
using Code = std::vector<uint16_t>;

inline void appendDouble(Code& code, double x) {
    uint16_t w[4];
    std::memcpy(w, &x, 8);
    code.insert(code.end(), w, w + 4);
}

class VmTest : public ::testing::Test {
protected:
    explicit VmTest(int64_t bytes = 4 << 20) : block_(bytes) {}

    void SetUp() override {
        ctx = block_.create();
        ASSERT_NE(ctx, nullptr);
        resetEngine(ctx);
        ASSERT_EQ(registerFunctionTable(ctx, mainBuiltinTable()), kOk);
        ASSERT_EQ(registerFunctionTable(ctx, captureTable()), kOk);
        bindKvxCoreFunctions();
        capturedOut().clear();
        capturedErr().clear();
    }

    // Runs text as the host's command line to its end; an uncaught error's
    // frames are unwound back to the base workspace.
    int32_t runCommandLine(const std::string& text) {
        capturedOut().clear();
        capturedErr().clear();
        const int32_t status = runCommandText(ctx, text);
        while (ctx->frameIndex > 0) unwindCallFrames(ctx, ctx->frameIndex);
        return status;
    }

    int32_t intern(const char* name) {
        int32_t id = 0;
        EXPECT_EQ(internSymbol(ctx, name, -1, 32, &id), kOk);
        return id;
    }

    // Places a compiled function (header and code) in code memory and adds
    // its entry to the base library. Variables: outputs first, then inputs.
    int32_t addFunction(const char* name, int16_t flags, std::initializer_list<const char*> variables,
                        std::initializer_list<int16_t> inputs, int16_t outputs, const Code& body) {
        Code words = {static_cast<uint16_t>(flags), static_cast<uint16_t>(variables.size()),
                      static_cast<uint16_t>(inputs.size()), static_cast<uint16_t>(outputs), 1};
        for (int16_t i : inputs) words.push_back(static_cast<uint16_t>(i));
        for (const char* v : variables) {
            uint16_t n[16] = {};
            std::memcpy(n, v, std::strlen(v));
            words.insert(words.end(), n, n + 16);
        }
        const int32_t position = place(words, body);
        FunctionEntry* entries = reinterpret_cast<FunctionEntry*>(ctx->code());
        const int32_t index = ctx->entryCount++;
        entries[index] = FunctionEntry{intern(name), 0, position, 0};
        return index;
    }

    // Writes words (header) and body at the next free code position, keeping
    // the body 8-byte aligned relative to code memory; returns the position.
    int32_t place(const Code& header, const Code& body) {
        int32_t position = (ctx->nextCode + 3) & ~3;
        uint16_t* code = ctx->code();
        // Align the body start to 4 words so double operands keep their alignment.
        const int32_t bodyStart = (position + static_cast<int32_t>(header.size()) + 3) & ~3;
        position = bodyStart - static_cast<int32_t>(header.size());
        if (!header.empty()) std::memcpy(code + position, header.data(), header.size() * 2);
        std::memcpy(code + bodyStart, body.data(), body.size() * 2);
        ctx->nextCode = bodyStart + static_cast<int32_t>(body.size());
        return position;
    }

    // Opens a fragment frame over the base workspace and runs `body` from
    // code memory; the body ends with retexpr.
    int32_t runFragment(const Code& body, int32_t nargout = 0, uint8_t yieldMode = 0) {
        const int32_t position = place({}, body);
        EXPECT_EQ(enterFunctionFrame(ctx, nullptr, nullptr, 0, 0, nargout, 0, false, false, false), kOk);
        setProgramCounter(ctx, kSegmentCode, ctx->code() + position);
        return runInterpreter(ctx, yieldMode);
    }

    double topScalar() {
        double x = 0;
        EXPECT_EQ(getRealScalar(ctx, 0, &x), kOk);
        return x;
    }

    // Sets base-workspace variable `index` (0 is ans) to a name.
    void nameBaseVariable(int32_t index, const char* name) {
        CallFrame* base = frameAt(ctx, 0);
        std::memset(base->workspaceName(index), 0, 32);
        std::memcpy(base->workspaceName(index), name, std::strlen(name));
        if (base->slotCount <= index) base->slotCount = index + 1;
    }

    EngineContext* ctx = nullptr;

private:
    Block block_;
};

// A clock on which the pause interval of yield mode has always passed.
inline double alwaysElapsed(void*, int, int, void*) { return 1.0; }

// A snapshot writer that counts the pieces it is given.
class CountingWriter final : public SnapshotWriter {
public:
    bool writePiece(const void*, int64_t) override {
        ++pieces;
        return true;
    }
    int pieces = 0;
};

// Runs `program` to its end in yield mode, pausing wherever a pause may
// fall, and asks for a snapshot at every pause, which the engine must
// refuse while the program runs; the number of pauses.
inline int runRefusingSnapshots(EngineContext* ctx, const std::string& program) {
    ctx->clock = alwaysElapsed;
    capturedOut().clear();
    int32_t status = prepareCommandLine(ctx, program.data(), static_cast<int32_t>(program.size()));
    int pauses = 0;
    while (status == kSuspended) {
        status = runInterpreter(ctx, 1);
        if (status != kSuspended) break;
        ++pauses;
        CountingWriter refused;
        EXPECT_EQ(writeEngineSnapshot(refused, ctx), kInit);
        EXPECT_EQ(refused.pieces, 0);
    }
    EXPECT_EQ(status, kOk) << capturedErr();
    return pauses;
}

// Runs text in a block of `bytes`, growing the block (which may move it)
// at every `growEvery`-th pause of yield mode; the captured output.
inline std::string runGrowing(const std::string& text, int64_t bytes, int growEvery) {
    EngineBlock block;
    if (!block.map(bytes)) return "no block";
    EngineContext* ctx = nullptr;
    if (createEngineContext(bytes, block.data(), &ctx) != kOk) return "no context";
    resetEngine(ctx);
    registerFunctionTable(ctx, mainBuiltinTable());
    registerFunctionTable(ctx, captureTable());
    bindKvxCoreFunctions();
    ctx->clock = alwaysElapsed;
    capturedOut().clear();
    int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
    // A block too small for the compiler grows first, as a host does.
    while (status >= kStackOverflow && status <= kCodeOverflow && growEngineBlock(block, &ctx, status, 0)) {
        unwindCallFrames(ctx, 0);
        status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
    }
    int pauses = 0;
    int grown = 0;
    while (status == kSuspended) {
        if (growEvery > 0 && ++pauses % growEvery == 0 && grown < 6 && growEngineBlock(block, &ctx, kDataOverflow, 0))
            ++grown;
        status = runInterpreter(ctx, growEvery > 0 ? 1 : 0);
    }
    if (status != kOk) return "status " + std::to_string(status);
    return capturedOut() + "grown " + std::to_string(grown > 0);
}

}  // namespace kvx::testing
