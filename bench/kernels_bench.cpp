// The interpreter kernels (bench/kernels.h): each runs in KVX and as the
// same algorithm in C++ in one process; the medians, their ratio and the
// time per operation against its goal are printed. The result of every KVX
// run is checked against the C++ one.
//
//   kernels_bench [--repeats N] [--tsv] [NAME-PART ...]
//
// NAME-PART selects the kernels whose name contains it; --tsv prints
// "name<TAB>KVX seconds<TAB>C++ seconds" lines for compare_interpreters.sh.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kernels.h"

namespace {

using namespace kvx::bench;

volatile double gSink = 0;

double timeNative(double (*f)(), int repeats, double* check) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        *check = f();
        gSink = *check;
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(times);
}

bool selected(const Kernel& k, const std::vector<std::string>& parts) {
    if (parts.empty()) return true;
    for (const std::string& p : parts)
        if (std::strstr(k.name, p.c_str()) != nullptr) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 5;
    bool tsv = false;
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--tsv") == 0) tsv = true;
        else parts.emplace_back(argv[i]);
    }
    // 256 MB: the 10^6 appends need 8 MB of value and its spare room.
    Engine engine(size_t{32} << 20);
    int failures = 0;
    std::vector<double> appendTimes;  // the 10^5 and 10^6 a(end+1) medians
    if (!tsv)
        std::printf("%-22s %10s %10s %8s %10s %8s\n", "kernel", "KVX s", "C++ s", "ratio", "ns/op", "goal");
    for (const Kernel& k : kernels()) {
        if (!selected(k, parts)) continue;
        double check = 0;
        const double native = timeNative(k.native, repeats, &check);
        char verify[160];
        std::snprintf(verify, sizeof verify,
                      "if ~(abs(check - %.17g) <= 1e-9 * abs(%.17g)), error('%s gave %%g', check); end\n", check,
                      check, k.name);
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i) {
            const double t = engine.run(k.kvx + verify);
            if (t < 0) break;
            times.push_back(t);
        }
        engine.run("clear");
        if (times.size() != static_cast<size_t>(repeats)) {
            std::printf("%-22s failed\n", k.name);
            ++failures;
            continue;
        }
        const double kvx = median(times);
        if (std::strstr(k.name, "a(end+1)") != nullptr) appendTimes.push_back(kvx);
        if (tsv) {
            std::printf("%s\t%.6f\t%.6f\n", k.name, kvx, native);
            continue;
        }
        const double ns = kvx / k.operations * 1e9;
        char goal[16] = "-";
        if (k.targetNsPerOp > 0) std::snprintf(goal, sizeof goal, "%s%.0f", ns <= k.targetNsPerOp ? "ok " : "> ",
                                               k.targetNsPerOp);
        std::printf("%-22s %10.4f %10.6f %8.1f %10.1f %8s\n", k.name, kvx, native, kvx / native, ns, goal);
    }
    if (!tsv && appendTimes.size() == 2)
        std::printf("10^6 appends / 10^5 appends: %.1f (goal at most 12: constant time per append)\n",
                    appendTimes[1] / appendTimes[0]);
    return failures == 0 ? 0 : 1;
}
