// rlocus of loops of degree 4 (2 zeros) and 8 (3 zeros) under automatic
// limits. The tracer runs in the view and tolerance of the drawn subplot; in
// the same run, a reference makes as many computePolyRootsByQuadratics
// calls on the same blended polynomials (recorded by the tracer's probe) in
// a plain loop. Prints the medians per trace, their ratio, and the time of a
// whole KVX call (clf and the driver included). Targets: the trace within 3
// times the bare root finding; a whole call at degree 8 under 10 ms.
//
//   rlocus_bench [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/model/instances.h"
#include "bench_support.h"
#include "engine/services/command_line.h"
#include "engine/vm/vm.h"
#include "graphics/figures/root_locus_plot.h"
#include "lib/control/root_locus.h"
#include "lib/numerics/polynomials.h"
#include "figure_host.h"

using namespace kvx;
namespace {

using bench::Clock;
using bench::median;
constexpr int kCalls = 20;  // traces per timed run

double runText(EngineContext* ctx, const std::string& text) { return bench::runTimedText(ctx, text); }

std::string row(const std::vector<double>& v) {
    std::string s = "[";
    for (double x : v) s += std::to_string(x) + " ";
    return s + "]";
}

struct Loop {
    const char* name;
    std::vector<double> num, den;
};

volatile double gSink;

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(5, std::atoi(argv[1])) : 21;
    kvx::testing::TestHost host;
    if (!kvx::bench::createFigureHost(host, int64_t{16} << 20)) return 1;
    EngineContext* ctx = host.engine();

    // (s + 2)(s + 3) over (s + 0.5)(s + 1)(s^2 + 2s + 5); degree 8: poles
    // -0.5, -1, -3, -4, -1 +- 2i, -2 +- i under zeros -1.5, -2.5, -6.
    const Loop loops[] = {
        {"degree 4", {1, 5, 6}, {1, 3.5, 8.5, 8.5, 2.5}},
        {"degree 8", {1, 10, 27.75, 22.5}, {1, 14.5, 92, 342.5, 829, 1325.5, 1328, 717.5, 150}},
    };
    std::vector<double> block(int64_t{1} << 16);
    std::vector<double> probeX(int64_t{1} << 16);
    for (const Loop& loop : loops) {
        const std::string call = "rlocus(" + row(loop.num) + ", " + row(loop.den) + ");";
        if (runText(ctx, call) < 0 || runText(ctx, "clf; " + call) < 0) {
            std::fprintf(stderr, "%s failed\n", loop.name);
            return 1;
        }
        AppBlockHeader* b = host.block();
        const RootLocusView view = rootLocusView(&findInstanceRecord(b->currentInstanceId, b)->subplots[0].axes);
        const int32_t numDegree = static_cast<int32_t>(loop.num.size()) - 1;
        const int32_t denDegree = static_cast<int32_t>(loop.den.size()) - 1;
        const int64_t budget = 500 * int64_t{denDegree};

        RootLocusProbe probe{probeX.data(), static_cast<int64_t>(probeX.size()), 0};
        const int64_t written = traceRootLocus(loop.den.data(), denDegree, loop.num.data(), numDegree, budget, view,
                                               block.data(), static_cast<int64_t>(block.size()), &probe);
        if (probe.count > probe.capacity) return 1;
        // The polynomials the tracer solved, in its order.
        std::vector<std::vector<double>> polys;
        for (int64_t i = 0; i < probe.count; ++i) {
            const double x = probeX[static_cast<size_t>(i)];
            if (x < 1) {
                std::vector<double> p(static_cast<size_t>(denDegree) + 1);
                blendRootLocusPolynomial(denDegree, loop.den.data(), loop.num.data(), numDegree, p.data(), x);
                polys.push_back(p);
            } else {
                polys.push_back(loop.num);
            }
        }

        const std::string clearOnly = "for k = 1:" + std::to_string(kCalls) + ", clf; end";
        const std::string calls = "for k = 1:" + std::to_string(kCalls) + ", clf; " + call + " end";
        std::vector<double> tracer, reference, whole;
        std::vector<double> copy(static_cast<size_t>(denDegree) + 1), re(copy.size()), im(copy.size());
        for (int r = 0; r < repeats; ++r) {
            auto start = Clock::now();
            for (int k = 0; k < kCalls; ++k)
                gSink = static_cast<double>(traceRootLocus(loop.den.data(), denDegree, loop.num.data(), numDegree,
                                                           budget, view, block.data(),
                                                           static_cast<int64_t>(block.size())));
            tracer.push_back(std::chrono::duration<double>(Clock::now() - start).count() / kCalls);
            start = Clock::now();
            for (int k = 0; k < kCalls; ++k) {
                double acc = 0;
                for (const std::vector<double>& p : polys) {
                    std::memcpy(copy.data(), p.data(), sizeof(double) * p.size());
                    computePolyRootsByQuadratics(static_cast<int32_t>(p.size()) - 1, copy.data(), re.data(),
                                                 im.data());
                    acc += re[0];
                }
                gSink = acc;
            }
            reference.push_back(std::chrono::duration<double>(Clock::now() - start).count() / kCalls);
            const double clear = runText(ctx, clearOnly), both = runText(ctx, calls);
            if (clear < 0 || both < 0) return 1;
            whole.push_back((both - clear) / kCalls);
        }
        const double t = median(tracer), c = median(reference), w = median(whole);
        std::printf("%-9s %4lld root finds %5lld words  trace %8.1f us  reference %8.1f us  ratio %5.2f  "
                    "whole call %8.1f us\n",
                    loop.name, static_cast<long long>(probe.count), static_cast<long long>(written), t * 1e6,
                    c * 1e6, t / c, w * 1e6);
    }
    return 0;
}
