// c = a .* b + c over 10^7 doubles: the arithmetic kernel on the value
// stacks (times, then plus) beside the plain C++ loop over the same data, in
// one run. Pushing the operands, as the interpreter does when it reads the
// variables, and storing the result back are excluded from the timing; the
// two kernel calls are measured.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/context/context.h"
#include "engine/core/arith.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace {

constexpr int32_t kCount = 10000000;

struct Data {
    std::vector<double> a, b, c;
    Data() : a(kCount), b(kCount), c(kCount) {
        for (int32_t i = 0; i < kCount; ++i) {
            a[size_t(i)] = std::sin(i * 0.37);
            b[size_t(i)] = 0.5 + std::cos(i * 0.11) * 0.25;
            c[size_t(i)] = i * 1e-7;
        }
    }
};

Data& sharedData() {
    static Data data;
    return data;
}

// One engine whose data stack holds three operands of 10^7 doubles: the
// context is created small and its data stack then given the whole block.
struct Engine {
    static constexpr int64_t kBlockBytes = int64_t{320} << 20;
    std::unique_ptr<uint64_t[]> block{new uint64_t[kBlockBytes / 8]};
    kvx::EngineContext* ctx = nullptr;

    Engine() {
        if (kvx::createEngineContext(int64_t{16} << 20, block.get(), &ctx) != kvx::kOk) {
            ctx = nullptr;
            return;
        }
        kvx::rebaseContext(kBlockBytes, kvx::kDataOverflow, ctx);
    }
    bool push(const std::vector<double>& v) {
        double* re = nullptr;
        if (kvx::pushMatrix(ctx, 1, kCount, &re, nullptr) != kvx::kOk) return false;
        std::memcpy(re, v.data(), sizeof(double) * v.size());
        return true;
    }
};

void BM_KernelTimesPlus(benchmark::State& state) {
    Data& data = sharedData();
    static Engine engine;
    kvx::EngineContext* ctx = engine.ctx;
    if (!ctx) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ctx->descTop = 0;
        ctx->dataTop = 0;
        if (!engine.push(data.a) || !engine.push(data.b)) {
            state.SkipWithError("no room");
            return;
        }
        state.ResumeTiming();
        int32_t st = kvx::core::times(ctx, 2, 1);
        state.PauseTiming();
        if (st || !engine.push(data.c)) {
            state.SkipWithError("times failed");
            return;
        }
        state.ResumeTiming();
        st = kvx::core::plus(ctx, 2, 1);
        state.PauseTiming();
        if (st) {
            state.SkipWithError("plus failed");
            return;
        }
        std::memcpy(data.c.data(), kvx::valueData(ctx, 0), sizeof(double) * size_t(kCount));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kCount});
}

void BM_CppLoop(benchmark::State& state) {
    Data& data = sharedData();
    double* a = data.a.data();
    double* b = data.b.data();
    double* c = data.c.data();
    for (auto _ : state) {
        for (int32_t i = 0; i < kCount; ++i) c[i] = a[i] * b[i] + c[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kCount});
}

BENCHMARK(BM_KernelTimesPlus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CppLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
