// A lazy loop over an item of several units, regexp(s, '(?:a|b)*?$') on a
// text of n = 10^4 ... 10^6 'a's, beside the same search with a one-unit
// item, '[ab]*?$', in the same run. Each request for one more iteration
// costs constant work, so both grow linearly: the time per unit stays flat
// and their ratio stays the same as n grows.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

int main() {
    using namespace kvx::bench;
    Engine engine(size_t{16} << 20);
    bool failed = false;
    std::printf("%9s %14s %14s %8s\n", "n", "(?:a|b)*?$", "[ab]*?$", "ratio");
    for (int n = 10000; n <= 1000000; n *= 10) {
        const std::string text = "s = repmat('a', 1, " + std::to_string(n) + "); ";
        std::vector<double> lazy, reference;
        for (int i = 0; i < 3; ++i) {
            lazy.push_back(engine.run(text + "[a, b] = regexp(s, '(?:a|b)*?$');"));
            reference.push_back(engine.run(text + "[a, b] = regexp(s, '[ab]*?$');"));
        }
        if (median(lazy) < 0 || median(reference) < 0) {
            std::printf("%9d: a benchmark program failed to run\n", n);
            failed = true;
            continue;
        }
        std::printf("%9d %9.2f ns/u %9.2f ns/u %8.2f\n", n, median(lazy) / n * 1e9, median(reference) / n * 1e9,
                    median(lazy) / median(reference));
    }
    return failed ? 1 : 0;
}
