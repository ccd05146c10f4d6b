// sum(x), max(x) and sqrt(x) over a row of 10^7 doubles: the core built-ins
// on the value stacks beside plain C++ loops over the same data, in one run.
// Refilling the argument before each call is excluded from the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/context/context.h"
#include "engine/core/elementwise_math.h"
#include "engine/core/minmax.h"
#include "engine/core/sums_stats.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace {

constexpr int32_t kCount = 10000000;

const std::vector<double>& source() {
    static const std::vector<double> x = [] {
        std::vector<double> v(kCount);
        for (int32_t i = 0; i < kCount; ++i) v[size_t(i)] = 1.0 + std::fabs(std::sin(i * 0.37)) * 100.0;
        return v;
    }();
    return x;
}

// One engine context in a block big enough for the row and its result (the
// data stack takes an eighth of the block).
struct Engine {
    static constexpr int64_t kBlockBytes = int64_t{768} << 20;
    std::unique_ptr<uint64_t[]> block{new uint64_t[kBlockBytes / 8]};
    kvx::EngineContext* ctx = nullptr;
    int32_t baseDesc = 0;
    int32_t baseData = 0;

    Engine() {
        if (kvx::createEngineContext(kBlockBytes, block.get(), &ctx) != kvx::kOk) ctx = nullptr;
        if (ctx) {
            baseDesc = ctx->descTop;
            baseData = ctx->dataTop;
        }
    }
    // Clears the stacks and pushes the 1-by-10^7 row.
    bool pushRow() {
        ctx->descTop = baseDesc;
        ctx->dataTop = baseData;
        double* re = nullptr;
        if (kvx::pushMatrix(ctx, 1, kCount, &re, nullptr) != kvx::kOk) return false;
        std::memcpy(re, source().data(), sizeof(double) * size_t(kCount));
        return true;
    }
};

using Builtin = int32_t (*)(kvx::EngineContext*, int32_t, int32_t);

void runBuiltin(benchmark::State& state, Builtin f) {
    static Engine engine;
    if (!engine.ctx) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!engine.pushRow()) {
            state.SkipWithError("push failed");
            return;
        }
        state.ResumeTiming();
        if (f(engine.ctx, 1, 1) != kvx::kOk) {
            state.SkipWithError("built-in failed");
            return;
        }
        benchmark::DoNotOptimize(kvx::valueData(engine.ctx, 0)[0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCount));
}

void BM_CoreSum(benchmark::State& state) { runBuiltin(state, kvx::builtinSum); }
void BM_CoreMax(benchmark::State& state) { runBuiltin(state, kvx::builtinMax); }
void BM_CoreSqrt(benchmark::State& state) { runBuiltin(state, kvx::builtinSqrt); }

// The same work as plain loops over a vector, refilled the same way.
template <class Loop>
void runLoop(benchmark::State& state, Loop loop) {
    static std::vector<double> x(kCount);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(x.data(), source().data(), sizeof(double) * size_t(kCount));
        state.ResumeTiming();
        benchmark::DoNotOptimize(loop(x.data(), kCount));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCount));
}

void BM_LoopSum(benchmark::State& state) {
    runLoop(state, [](const double* x, int32_t n) {
        double s = 0;
        for (int32_t i = 0; i < n; ++i) s += x[i];
        return s;
    });
}

void BM_LoopMax(benchmark::State& state) {
    runLoop(state, [](const double* x, int32_t n) {
        double m = x[0];
        for (int32_t i = 1; i < n; ++i)
            if (x[i] > m) m = x[i];
        return m;
    });
}

void BM_LoopSqrt(benchmark::State& state) {
    runLoop(state, [](double* x, int32_t n) {
        for (int32_t i = 0; i < n; ++i) x[i] = std::sqrt(x[i]);
        return x[n - 1];
    });
}

}  // namespace

BENCHMARK(BM_CoreSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreMax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopMax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreSqrt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopSqrt)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
