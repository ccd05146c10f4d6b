// The make-cycle check of an HX application with n variables, each made
// from the one before (n - 1 dependencies, no cycle), for n = 10^3 .. 10^5,
// beside a reference measured in the same run: one pass over the same
// dependencies as plain arrays (an edge count per variable). The check
// should grow as the reference does, linearly: its time per variable stays
// flat from row to row. The application is compiled first (not timed) in a
// block large enough not to grow.
//
//   make_cycle_bench [MAX_N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/runtime/app_compiler.h"
#include "app/runtime/headless_host.h"
#include "app/runtime/host_core.h"

using namespace kvx;
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 5;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string chainSource(int32_t n) {
    std::string s = "title \"Chain\"\nvariable v0 = 1\n";
    for (int32_t i = 1; i < n; ++i) s += "variable v" + std::to_string(i) + " = v" + std::to_string(i - 1) + " + 1\n";
    return s;
}

volatile int64_t gSink = 0;

// The same dependencies as arrays: one pass that counts each variable's.
double referenceSeconds(int32_t n) {
    std::vector<int32_t> from(static_cast<size_t>(n)), count(static_cast<size_t>(n));
    for (int32_t i = 1; i < n; ++i) from[static_cast<size_t>(i)] = i - 1;
    double best = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
        const auto t0 = Clock::now();
        std::fill(count.begin(), count.end(), 0);
        for (int32_t i = 1; i < n; ++i) ++count[static_cast<size_t>(from[static_cast<size_t>(i)])];
        gSink = gSink + count[0];
        best = std::min(best, seconds(t0, Clock::now()));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t maxN = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::printf("%8s %12s %12s %14s %14s\n", "n", "check s", "reference s", "check ns/var", "ratio");
    for (int32_t n = 1000; n <= maxN; n *= 10) {
        for (int32_t m : {n, 3 * n}) {
            if (m > maxN) break;
            HeadlessHost host;
            HostSettings settings;
            settings.memMin = settings.memMax = kMemSettingMax;
            HostCore core;
            if (core.startUp(settings, host.services()) != kOk) return 1;
            const std::string text = chainSource(m);
            AppSource source;
            source.text = text.data();
            source.length = static_cast<int32_t>(text.size());
            int32_t id = -1;
            if (compileApplication(source, core.holder(), &id) != kOk || id < 0) {
                std::fprintf(stderr, "cannot compile %d variables\n", m);
                return 1;
            }
            double best = 1e9;
            for (int r = 0; r < kRepeats; ++r) {
                const auto t0 = Clock::now();
                if (checkMakeCycles(core.block(), id) != kOk) return 1;
                best = std::min(best, seconds(t0, Clock::now()));
            }
            const double reference = referenceSeconds(m);
            std::printf("%8d %12.6f %12.6f %14.1f %14.1f\n", m, best, reference, best / m * 1e9, best / reference);
        }
    }
    return 0;
}
