// Interpreter speed: each KVX program runs beside an equivalent C++
// function in the same process; the medians and their ratio are printed.
//   scalar loop  s = 0; for k = 1:10000000, s = s + 1/(k*k); end
//   recursion    fib(25) through a KVX function
// The scalar loop also runs in yield mode (the mode handlers run in), to
// show what pausing costs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/builtin_manifest.h"
#include "engine/command_line.h"
#include "engine/context.h"
#include "engine/frames.h"
#include "engine/streams.h"
#include "engine/tables.h"
#include "engine/vm.h"
#include "engine/core/core_bindings.h"

namespace {

using namespace kvx;
using Clock = std::chrono::steady_clock;

int32_t discardOutput(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd == 2) std::fwrite(text, 1, static_cast<size_t>(length), stderr);
    return fd == 1 || fd == 2 ? kOk : kBadFileID;
}

struct Engine {
    std::vector<uint64_t> cells = std::vector<uint64_t>(size_t{8} << 20);
    EngineContext* ctx = nullptr;

    Engine() {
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

    // Compiles and runs the text; seconds spent running (compilation excluded).
    double run(const std::string& text, uint8_t yieldMode) {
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeIt(const std::function<void()>& f, int repeats) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(times);
}

volatile double gSink = 0;

void scalarLoop() {
    double s = 0;
    for (int k = 1; k <= 10000000; ++k) s = s + 1.0 / (static_cast<double>(k) * k);
    gSink = s;
}

// Kept a real recursion: no inlining or interprocedural rewriting of the calls.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noinline, noipa))
#endif
int fib(int n) {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

void report(const char* name, double kvx, double native, double target) {
    std::printf("%-22s KVX %9.4f s   C++ %9.6f s   ratio %7.1f   (target <= %.0f)\n", name, kvx, native,
                kvx / native, target);
}

}  // namespace

int main() {
    Engine engine;
    const int repeats = 5;
    const std::string loop = "s = 0; for k = 1:10000000, s = s + 1/(k*k); end";
    const std::string fibText =
        "function r = fib(n)\n  if n < 2\n    r = n;\n  else\n    r = fib(n - 1) + fib(n - 2);\n  end\nendfunction\n"
        "x = fib(25);\n";

    std::vector<double> kvxLoop, kvxYield, kvxFib;
    for (int i = 0; i < repeats; ++i) {
        kvxLoop.push_back(engine.run(loop, 0));
        kvxYield.push_back(engine.run(loop, 1));
        kvxFib.push_back(engine.run(fibText, 0));
    }
    if (median(kvxLoop) < 0 || median(kvxFib) < 0) {
        std::printf("a benchmark program failed to run\n");
        return 1;
    }
    const double nativeLoop = timeIt(scalarLoop, repeats);
    const double nativeFib = timeIt([] { gSink = fib(25); }, repeats);
    report("scalar loop", median(kvxLoop), nativeLoop, 40);
    report("fib(25)", median(kvxFib), nativeFib, 150);
    std::printf("%-22s KVX %9.4f s   outside yield mode %9.4f s   ratio %5.2f (limit 1.5)\n", "scalar loop, yield",
                median(kvxYield), median(kvxLoop), median(kvxYield) / median(kvxLoop));
    return 0;
}
