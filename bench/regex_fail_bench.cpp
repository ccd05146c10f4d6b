// Searches that fail at every start: regexp(s, p) on n = 1,000 ... 16,000
// 'a's for loops over an item of several units followed by a unit that never
// comes, '(a)*c' and '(?:a|b)*c', and a loop over a backreference,
// '(.)\1*x'. Beside each, in the same run, a plain scan of the same text,
// regexp(s, 'c'). Without backreferences a loop remembers the ends it has
// seen refused, so a search costs time linear in n: the time per unit and the
// ratio to the scan stay flat as n grows. The backreference loop steps back
// through its run in constant work per count but runs again from every
// start, so its time per unit grows with n, and at 16,000 units its work
// budget ends it with "regexp:match" instead of letting it run for minutes.
// Arguments: the largest n, then patterns to run instead.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

int main(int argc, char** argv) {
    using namespace kvx::bench;
    const long limit = argc > 1 ? std::atol(argv[1]) : 16000;
    Engine engine(size_t{32} << 20);
    // As written in a KVX string, where a backslash is doubled.
    std::vector<std::string> patterns = {"(a)*c", "(?:a|b)*c", "(.)\\\\1*x"};
    if (argc > 2) patterns.assign(argv + 2, argv + argc);
    std::printf("%-10s %6s %12s %10s %12s %8s\n", "pattern", "n", "time", "per unit", "scan/unit", "ratio");
    for (const std::string& pattern : patterns) {
        for (long n : {1000L, 2000L, 4000L, 16000L}) {
            if (n > limit) continue;
            const std::string text = "s = repmat('a', 1, " + std::to_string(n) + "); ";
            std::vector<double> times, scans;
            bool failed = false;
            // Three runs, one when a run takes seconds.
            for (int i = 0; i < 3 && !failed && (times.empty() || times.back() < 2.0); ++i) {
                const auto start = Clock::now();
                failed = engine.run(text + "[a, b] = regexp(s, '" + pattern + "');") < 0;
                times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                scans.push_back(engine.run(text + "[a, b] = regexp(s, 'c');"));
            }
            const double t = median(times), scan = median(scans);
            if (failed) {
                std::printf("%-10s %6ld %10.3f s  stopped with an error (the work budget)\n", pattern.c_str(), n,
                            times.back());
                continue;
            }
            std::printf("%-10s %6ld %10.3f s %7.1f ns %9.1f ns %8.1f\n", pattern.c_str(), n, t, t / n * 1e9,
                        scan / n * 1e9, t / scan);
        }
    }
    return 0;
}
