// sort of random doubles, 10^4 to 10^6 of them: the engine's built-in
// (argument pushed, sort, results dropped) beside std::sort of a copy, and
// with the index output or 'descend' beside std::stable_sort of (value,
// position) pairs, in the same run. Median of repeated calls, milliseconds.
// With --tsv: one line per case, "name<TAB>engine ms<TAB>reference ms", for
// bench/compare_octave.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "engine/context/context.h"
#include "engine/core/sort_builtin.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"

namespace {

using kvx::bench::medianMs;

// Linear congruential generator mod 2^32, seeded so that equal seeds give equal data; each value
// is the top 24 bits of the state over 2^24 plus its low 8 bits times 2^-32, so it lies in [0, 1),
// e.g. state 0x01000000 gives 65536 / 2^24 = 0.00390625.
std::vector<double> randomValues(size_t n, uint32_t seed) {
    std::vector<double> v(n);
    uint32_t s = seed;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = (s >> 8) / double(1 << 24) + (s & 255) * 0x1p-32;
    }
    return v;
}

struct Engine {
    // 256 MiB of 8-byte words handed to the engine as its whole memory block.
    std::vector<uint64_t> block = std::vector<uint64_t>((256u << 20) / 8);
    kvx::EngineContext* ctx = nullptr;
    // main treats a context still null after this as a failed start.
    Engine() { kvx::createEngineContext(int64_t(block.size()) * 8, block.data(), &ctx); }

    // One call of sort on an n-by-1 column; false when it failed.
    bool sort(const std::vector<double>& x, int32_t nargout, bool descending) {
        double* p = nullptr;
        // Pushes an n-by-1 column and gets a pointer to its cells, which the memcpy then fills.
        if (kvx::pushMatrix(ctx, int32_t(x.size()), 1, &p, nullptr) != kvx::kOk) return false;
        std::memcpy(p, x.data(), x.size() * sizeof(double));
        int32_t nargin = 1;
        if (descending) {
            if (kvx::pushString(ctx, -1, "descend") != kvx::kOk) return false;
            nargin = 2;
        }
        // The argument (and 'descend') are on the stack; the builtin leaves nargout results there.
        const bool ok = kvx::builtinSort(ctx, nargin, nargout) == kvx::kOk;
        // Popping every result brings the stack back to its earlier depth, so repeated calls don't
        // pile up values.
        for (int32_t k = 0; k < nargout; ++k) kvx::popValue(ctx);
        return ok;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool tsv = argc > 1 && std::strcmp(argv[1], "--tsv") == 0;
    Engine engine;
    if (engine.ctx == nullptr) {
        std::fprintf(stderr, "no engine context\n");
        return 1;
    }
    if (!tsv) std::printf("%-8s %-12s %12s %14s %8s\n", "length", "call", "engine ms", "reference ms", "ratio");
    for (const size_t n : {size_t{10000}, size_t{100000}, size_t{1000000}}) {
        // Nine repeats at a million elements, 25 at the smaller lengths.
        const int repeats = n >= 1000000 ? 9 : 25;
        // Seeding with n gives each length fixed data, shared by the engine and reference timings.
        const std::vector<double> x = randomValues(n, uint32_t(n));
        std::vector<double> copy(n);
        std::vector<std::pair<double, int32_t>> pairs(n);
        struct Call {
            const char* name;
            int32_t nargout;
            bool descending;
        } calls[] = {{"sort", 1, false}, {"sort-index", 2, false}, {"sort-descend", 1, true}};
        for (const Call& call : calls) {
            bool ok = true;
            const double engineMs =
                medianMs(repeats, [&] { ok = engine.sort(x, call.nargout, call.descending) && ok; });
            const double referenceMs = medianMs(repeats, [&] {
                if (call.nargout == 1 && !call.descending) {
                    // The copy is inside the timed lambda, as the engine's push and memcpy are.
                    std::copy(x.begin(), x.end(), copy.begin());
                    std::sort(copy.begin(), copy.end());
                    return;
                }
                // Index output or 'descend': (value, position) pairs under stable_sort, so equal
                // values keep their order.
                for (size_t k = 0; k < n; ++k) pairs[k] = {x[k], int32_t(k)};
                std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
                    return call.descending ? a.first > b.first : a.first < b.first;
                });
            });
            if (!ok) {
                std::fprintf(stderr, "sort failed at length %zu\n", n);
                return 1;
            }
            // TSV line: name and length separated by a space, then tab-separated times, e.g. "sort
            // 10000<TAB>engine<TAB>reference".
            if (tsv)
                std::printf("%s %zu\t%.4f\t%.4f\n", call.name, n, engineMs, referenceMs);
            else
                std::printf("%-8zu %-12s %12.3f %14.3f %8.2f\n", n, call.name, engineMs, referenceMs,
                            engineMs / referenceMs);
        }
    }
    return 0;
}
