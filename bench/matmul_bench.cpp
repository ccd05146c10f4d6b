// A 500-by-500 real product: the core `*` operator (mtimes on the value
// stacks, cache-blocked kernel) beside a naive triple loop and beside dgemm
// from the system BLAS, all in one run. Reported as GFLOP/s (2 n^3 flops).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/context/context.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "lib/linalg/matrix_ops.h"

// Declared here with every argument passed by pointer, as Fortran BLAS expects, and linked against
// the system library.
extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                       const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                       const double* beta, double* c, const int* ldc);

namespace {

// Each product takes 2 * 500^3 = 2.5e8 flops, so one product per second reads as 0.25 GFLOP/s.
constexpr int kN = 500;

// Row-major n-by-n data sin(0.37 i + phase); A and B differ only in phase, and all three
// benchmarks get the same inputs.
std::vector<double> filled(int n, double phase) {
    std::vector<double> m(size_t(n) * n);
    for (size_t i = 0; i < m.size(); ++i) m[i] = std::sin(double(i) * 0.37 + phase);
    return m;
}

void setFlops(benchmark::State& state, int n) {
    // kIsIterationInvariantRate multiplies the per-product figure by the iteration count and
    // divides by elapsed time, so the counter is a rate.
    state.counters["GFLOP/s"] =
        benchmark::Counter(2.0 * n * n * n / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CoreMtimes(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto a = filled(n, 0.0), b = filled(n, 1.0);
    // 256 MB held as uint64_t words for 8-byte alignment; its size in bytes is passed to the
    // context.
    std::vector<uint64_t> block((256u << 20) / 8);
    kvx::EngineContext* ctx = nullptr;
    if (kvx::createEngineContext(int64_t(block.size()) * 8, block.data(), &ctx) != kvx::kOk) {
        state.SkipWithError("no context");
        return;
    }
    // The two pushes and copies, about 2 MB each, fall inside the timed loop, so core times
    // include filling the value stack.
    for (auto _ : state) {
        double *pa = nullptr, *pb = nullptr;
        kvx::pushMatrix(ctx, n, n, &pa, nullptr);
        std::memcpy(pa, a.data(), sizeof(double) * a.size());
        kvx::pushMatrix(ctx, n, n, &pb, nullptr);
        std::memcpy(pb, b.data(), sizeof(double) * b.size());
        if (kvx::core::mtimes(ctx, 2, 1) != kvx::kOk) {
            state.SkipWithError("mtimes failed");
            return;
        }
        double* pc = nullptr;
        kvx::getMatrix(ctx, 0, nullptr, nullptr, &pc, nullptr);
        benchmark::DoNotOptimize(pc[0]);
        // One value is popped each iteration, so repeated iterations start from the same stack
        // state.
        kvx::popValue(ctx);
    }
    setFlops(state, n);
}

void BM_NaiveTripleLoop(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto a = filled(n, 0.0), b = filled(n, 1.0);
    std::vector<double> c(size_t(n) * n);
    for (auto _ : state) {
        // i-j-k order with no blocking: b is read down a column with stride n, the access the
        // blocked kernel is compared against.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += a[size_t(i) * n + k] * b[size_t(k) * n + j];
                c[size_t(i) * n + j] = s;
            }
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    setFlops(state, n);
}

void BM_BlasDgemm(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto a = filled(n, 0.0), b = filled(n, 1.0);
    std::vector<double> c(size_t(n) * n);
    const double one = 1.0, zero = 0.0;
    for (auto _ : state) {
        // Row-major C = A B is column-major C^T = B^T A^T.
        dgemm_("N", "N", &n, &n, &n, &one, b.data(), &n, a.data(), &n, &zero, c.data(), &n);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    setFlops(state, n);
}

}  // namespace

// Each runs once with n = kN and reports milliseconds per product.
BENCHMARK(BM_CoreMtimes)->Arg(kN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveTripleLoop)->Arg(kN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlasDgemm)->Arg(kN)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
