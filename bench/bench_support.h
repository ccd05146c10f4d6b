// What the interpreter benchmarks share: an engine in an owned block that
// compiles and times KVX text (output dropped, errors to stderr), and the
// median of repeated timings.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/core_bindings.h"
#include "engine/context/context.h"
#include "engine/services/command_line.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"

namespace kvx::bench {

using Clock = std::chrono::steady_clock;

inline int32_t discardOutput(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd == 2) std::fwrite(text, 1, static_cast<size_t>(length), stderr);
    return fd == 1 || fd == 2 ? kOk : kBadFileID;
}

struct Engine {
    std::vector<uint64_t> cells;
    EngineContext* ctx = nullptr;

    explicit Engine(size_t cellCount) : cells(cellCount) {
        static FunctionTableEntry table[2] = {};
        std::strcpy(table[0].name, "+write");
        table[0].function = asTableFunction(discardOutput);
        createEngineContext(static_cast<int64_t>(cells.size() * 8), cells.data(), &ctx);
        resetEngine(ctx);
        ctx->compilerOption[0] = 1;
        ctx->optimisationLevel = 4;
        registerManifestTables(ctx);
        registerFunctionTable(ctx, table);
        bindKvxCoreFunctions();
    }

    // Compiles and runs the text; seconds spent running (compilation
    // excluded), -1 on failure.
    double run(const std::string& text, uint8_t yieldMode = 0) {
        if (prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size())) != kSuspended) return -1;
        const auto start = Clock::now();
        int32_t status;
        do status = runInterpreter(ctx, yieldMode);
        while (status == kSuspended);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        unwindCallFrames(ctx, 0);
        return status == kOk ? seconds : -1;
    }
};

// Seconds of one run of the text in an engine that may draw (a host's),
// compilation included; -1 on failure.
inline double runTimedText(EngineContext* ctx, const std::string& text) {
    const auto start = Clock::now();
    int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
    while (status == kSuspended) status = runInterpreter(ctx, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == kOk ? seconds : -1;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of `repeats` timed runs of body, in milliseconds.
template <typename Body>
double medianMs(int repeats, Body body) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

}  // namespace kvx::bench
