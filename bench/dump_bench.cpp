// The value dump of a 1000-by-1000 matrix of random doubles (every element
// through the exact read-back check) beside a C++ loop that writes the same
// numbers with std::to_chars into one buffer, in the same run. The dump runs
// in stream mode to a descriptor whose output is dropped (as dumpvar(x)
// writes) and in buffer mode (as t = dumpvar(x) returns the text); dumpvar
// itself runs on a matrix from rand(1000) for comparison. Target: at most
// 4 times the reference.
#include <algorithm>
#include <charconv>
#include <ctime>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/textio/dump.h"
#include "engine/values/stack.h"

namespace {

using namespace kvx::bench;

volatile size_t gSink = 0;
constexpr int32_t kSide = 1000;
constexpr int kRepeats = 9;

// Thread CPU time, and the fastest of the repeats: the machine may be
// shared, and the load only ever adds time.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The numbers, comma-separated, shortest round-trip digits.
double referenceSeconds(const std::vector<double>& values) {
    std::vector<char> buffer(values.size() * 26 + 16);
    std::vector<double> times;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        const double start = cpuSeconds();
        char* p = buffer.data();
        char* const end = buffer.data() + buffer.size();
        for (const double x : values) {
            p = std::to_chars(p, end, x).ptr;
            *p++ = ',';
        }
        gSink = gSink + static_cast<size_t>(p - buffer.data());
        times.push_back(cpuSeconds() - start);
    }
    return fastest(times);
}

// Dumps the matrix once (pushed anew each time, not timed); fd -1 dumps
// into `text`.
double dumpSeconds(kvx::EngineContext* ctx, const std::vector<double>& values, int32_t fd,
                   std::vector<char16_t>& text) {
    double* re = nullptr;
    if (kvx::pushMatrix(ctx, kSide, kSide, &re, nullptr) != kvx::kOk) return -1;
    std::copy(values.begin(), values.end(), re);
    int32_t position = 0;
    const double start = cpuSeconds();
    const int32_t status = kvx::dumpValueAsSource(ctx, static_cast<int32_t>(text.size()), &position, fd, 0, false,
                                                  kvx::kDefaultDumpPrecision, nullptr, text.data());
    const double seconds = cpuSeconds() - start;
    gSink = gSink + static_cast<size_t>(position);
    return status == kvx::kOk ? seconds : -1;
}

}  // namespace

int main() {
    Engine engine(size_t{64} << 20);
    // Uniform numbers in [0, 1) on a 2^-32 grid, as rand draws them.
    std::mt19937 random(2026);
    std::vector<double> values(static_cast<size_t>(kSide) * kSide);
    for (double& x : values) x = static_cast<double>(random()) / 4294967296.0;

    std::vector<char16_t> text(values.size() * 24);
    std::vector<double> stream, buffer, builtin;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        stream.push_back(dumpSeconds(engine.ctx, values, 1, text));
        buffer.push_back(dumpSeconds(engine.ctx, values, -1, text));
    }
    if (engine.run("x = rand(1000);") < 0) return 1;
    for (int repeat = 0; repeat < kRepeats; ++repeat) builtin.push_back(engine.run("dumpvar(x);"));
    const double reference = referenceSeconds(values);
    if (fastest(stream) < 0 || fastest(buffer) < 0 || fastest(builtin) < 0) {
        std::printf("a dump failed\n");
        return 1;
    }
    std::printf("dump, stream mode    %8.4f s   to_chars %8.4f s   ratio %5.2f   (target <= 4)\n", fastest(stream),
                reference, fastest(stream) / reference);
    std::printf("dump, buffer mode    %8.4f s   to_chars %8.4f s   ratio %5.2f   (target <= 4)\n", fastest(buffer),
                reference, fastest(buffer) / reference);
    std::printf("dumpvar(rand(1000))  %8.4f s   to_chars %8.4f s   ratio %5.2f\n", fastest(builtin), reference,
                fastest(builtin) / reference);
    return 0;
}
