// The functional built-ins beside a KVX for loop that makes the same calls,
// in the same run: arrayfun over a double row, cellfun and map over a cell,
// 100000 elements each, with a one-line function. Each built-in should take
// at most 1.2 times its loop (it does no more work per element).
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace kvx::bench;

struct Case {
    const char* name;
    std::string builtin;
    std::string loop;
    int loopRepeats;  // c{k} in a loop walks the cell from its start: slow
};

}  // namespace

int main() {
    Engine engine(size_t{64} << 20);
    const std::string setup = "f = @(x) x + 1; a = 1:100000; c = num2cell(a);";
    const Case cases[] = {
        {"arrayfun", "r = arrayfun(f, a);", "r = zeros(1, 100000); for k = 1:100000, r(k) = f(a(k)); end", 5},
        {"cellfun", "r = cellfun(f, c);", "r = zeros(1, 100000); for k = 1:100000, r(k) = f(c{k}); end", 1},
        {"map", "r = map(f, c);", "r = cell(1, 100000); for k = 1:100000, r{k} = f(c{k}); end", 1},
    };
    const int repeats = 5;
    bool failed = false;
    for (const Case& c : cases) {
        std::vector<double> builtin, loop;
        for (int i = 0; i < repeats; ++i) builtin.push_back(engine.run(setup + c.builtin));
        for (int i = 0; i < c.loopRepeats; ++i) loop.push_back(engine.run(setup + c.loop));
        if (median(builtin) < 0 || median(loop) < 0) {
            std::printf("%s: a benchmark program failed to run\n", c.name);
            failed = true;
            continue;
        }
        std::printf("%-9s built-in %8.4f s   loop %8.4f s   ratio %5.2f (limit 1.2)\n", c.name, median(builtin),
                    median(loop), median(builtin) / median(loop));
    }
    return failed ? 1 : 0;
}
