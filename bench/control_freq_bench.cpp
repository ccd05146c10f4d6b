// bodemag, bodephase and an adaptive nyquist of a degree-8 loop, as KVX
// calls through the LTI plot driver, against a C++ reference that evaluates
// the same transfer function by complex Horner at as many points, in the
// same run (for nyquist, as many as its tracer evaluated). Each Bode call
// draws 200 points into a figure's subplot (the list is cleared first, in
// both the timed call and a timed clear alone, whose time is subtracted).
// Prints the medians per call and the ratios. Targets: at most 3 times the
// reference and under 1 ms per call.
//
//   control_freq_bench [REPEATS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/services/command_line.h"
#include "engine/vm/vm.h"
#include "lib/control/nyquist_nichols.h"
#include "figure_host.h"

using namespace kvx;
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 50;  // calls per timed run

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds of one run of the text, -1 on failure.
double runText(EngineContext* ctx, const std::string& text) {
    const auto start = Clock::now();
    int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
    while (status == kSuspended) status = runInterpreter(ctx, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == kOk ? seconds : -1;
}

// (s + 1)^8 under s + 2.
const double kNum[] = {1, 2};
const double kDen[] = {1, 8, 28, 56, 70, 56, 28, 8, 1};

volatile double gSink;

enum class Measure { kMagnitude, kPhase, kPoint };

double referenceCall(int points, Measure measure) {
    double acc = 0;
    const double step = 10.0 / (points - 1);
    for (int i = 0; i < points; ++i) {
        const std::complex<double> s(0, i * step);
        std::complex<double> n = 0, d = 0;
        for (double c : kNum) n = n * s + c;
        for (double c : kDen) d = d * s + c;
        const std::complex<double> g = n / d;
        acc += measure == Measure::kPhase ? std::arg(g) : measure == Measure::kMagnitude ? std::abs(g) : g.real();
    }
    return acc;
}

// The evaluations of nyquist(num, den) as it traces in an automatic view.
int nyquistEvaluations() {
    TraceModel m;
    m.num = kNum;
    m.numDegree = 1;
    m.den = kDen;
    m.denDegree = 8;
    TraceSettings s;
    s.maxPoints = 400 * 8;
    s.tolX = s.tolY = 0.05;
    s.xMin = s.yMin = -50;
    s.xMax = s.yMax = 50;
    int64_t count = 0;
    s.evaluations = &count;
    std::vector<double> out(1 << 16);
    traceNyquistContinuous(m, s, out.data(), static_cast<int64_t>(out.size()));
    return static_cast<int>(count);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(5, std::atoi(argv[1])) : 41;
    kvx::testing::TestHost host;
    if (!kvx::bench::createFigureHost(host, int64_t{16} << 20)) return 1;
    EngineContext* ctx = host.engine();
    if (runText(ctx, "num = [1 2]; den = [1 8 28 56 70 56 28 8 1]; bodemag(num, den);") < 0) return 1;
    if (runText(ctx, "clf; bodemag(num, den);") < 0) return 1;
    // The call drew its 200 points.
    if (host.block()->recording.used < 2 * 200 + 13) return 1;

    std::string clearOnly = "for k = 1:" + std::to_string(kCalls) + ", clf; end";
    const char* names[] = {"bodemag", "bodephase", "nyquist"};
    const int nyquistPoints = nyquistEvaluations();
    for (int which = 0; which < 3; ++which) {
        const std::string calls =
            "for k = 1:" + std::to_string(kCalls) + ", clf; " + names[which] + "(num, den); end";
        std::vector<double> engine, reference;
        for (int r = 0; r < repeats; ++r) {
            const double clear = runText(ctx, clearOnly);
            const double both = runText(ctx, calls);
            if (clear < 0 || both < 0) {
                std::fprintf(stderr, "%s failed\n", names[which]);
                return 1;
            }
            engine.push_back((both - clear) / kCalls);
            const auto start = Clock::now();
            const Measure measure = which == 0 ? Measure::kMagnitude : which == 1 ? Measure::kPhase : Measure::kPoint;
            const int points = which == 2 ? nyquistPoints : 200;
            for (int k = 0; k < kCalls; ++k) gSink = referenceCall(points, measure);
            reference.push_back(std::chrono::duration<double>(Clock::now() - start).count() / kCalls);
        }
        const double e = median(engine), c = median(reference);
        std::printf("%-10s engine %8.1f us  reference %8.1f us  ratio %5.2f", names[which], e * 1e6, c * 1e6, e / c);
        if (which == 2) std::printf("  (%d evaluations)", nyquistPoints);
        std::printf("\n");
    }
    return 0;
}
