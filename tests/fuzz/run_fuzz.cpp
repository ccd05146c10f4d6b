// libFuzzer target: any program text, prepared as the command line and run,
// either runs or ends with an error code; the engine never crashes, hangs
// or reads or writes out of bounds. Each input gets a fresh engine in a
// modest block that never grows, so running out of room must end in an
// error too. Output is discarded and fopen opens nothing; the cancel test asks to stop after a
// bounded number of polls, so every loop ends. Inputs of odd length run in
// yield mode (paused at every backward jump and return, then resumed), so
// the suspend and resume paths are exercised as well. run_fuzz.dict holds
// the language's words and built-in names, for -dict=.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/core_bindings.h"
#include "engine/context/context.h"
#include "engine/services/command_line.h"
#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/vm.h"

namespace {

using namespace kvx;

constexpr int64_t kBlockBytes = int64_t{512} << 10;
constexpr int64_t kPollLimit = 200;  // cancel polls before the run is asked to stop
constexpr int kResumeLimit = 20000;  // resumptions after a pause

int64_t gPolls = 0;

bool cancelAfterLimit(void*) { return ++gPolls >= kPollLimit; }

// A clock on which the pause interval of yield mode has always passed.
double elapsedClock(void*, int, int, void*) { return 1.0; }

int32_t discardOutput(EngineContext*, int32_t fd, const char*, int32_t, intptr_t) {
    return fd == 1 || fd == 2 ? kOk : kBadFileID;
}

int32_t controlOutput(EngineContext*, int32_t fd, int32_t, int32_t*, intptr_t) {
    return fd == 1 || fd == 2 ? kOk : kBadFileID;
}

// fopen that opens nothing, so that no input writes files.
int32_t openNothing(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    const int32_t status = dropValues(ctx, 0, nargin);
    return status != kOk ? status : pushDouble(ctx, -1);
}

const FunctionTableEntry* outputTable() {
    static FunctionTableEntry table[4] = {};
    if (table[0].function == nullptr) {
        std::strcpy(table[0].name, "+write");
        table[0].function = asTableFunction(discardOutput);
        table[0].minIn = 1;  // a newline is LF
        std::strcpy(table[1].name, "+iocontrol");
        table[1].function = asTableFunction(controlOutput);
        std::strcpy(table[2].name, "fopen");
        table[2].function = openNothing;
        table[2].minIn = 1;
        table[2].maxIn = 2;
        table[2].minOut = 1;
        table[2].maxOut = 1;
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static bool bound = false;
    if (!bound) {
        bindKvxCoreFunctions();
        bound = true;
    }
    // A fresh block per input, so that no state carries over from one input
    // to the next and every fault reproduces from its input alone.
    std::vector<uint64_t> block(static_cast<size_t>(kBlockBytes / 8), 0);
    EngineContext* ctx = nullptr;
    if (createEngineContext(kBlockBytes, block.data(), &ctx) != kOk) __builtin_trap();
    resetEngine(ctx);
    ctx->compilerOption[0] = 1;
    ctx->optimisationLevel = 4;
    ctx->cancelTest = cancelAfterLimit;
    ctx->clock = elapsedClock;
    ctx->bomTest = utf8ByteOrderMarkLength;
    ctx->decoder = utf8DecodeCallback;
    ctx->encoder = utf8EncodeCallback;
    if (registerManifestTables(ctx) != kOk || registerFunctionTable(ctx, outputTable()) != kOk) __builtin_trap();
    gPolls = 0;

    // The text is copied to an exact-size buffer so that reading past it is caught.
    std::vector<char> text(data, data + size);
    int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
    if (status != kSuspended) return 0;
    const uint8_t yieldMode = size & 1;
    for (int resumed = 0; resumed < kResumeLimit; ++resumed) {
        status = runInterpreter(ctx, yieldMode);
        if (status != kSuspended) break;
    }
    return 0;
}
