// ode45 on the Van der Pol oscillator (mu = 1, [0, 200]) with a KVX
// derivative, timed through the engine, and a KVX loop calling the same
// derivative directly as many times as the solver evaluated it. Prints
// seconds, evaluations and the ratio (target: a call through the solver at
// most 3 times the cost of a direct call).
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace kvx::bench;

const char* const kDerivative =
    "function dy = vdp(t, y)\n"
    "  global evaluations\n"
    "  evaluations = evaluations + 1;\n"
    "  dy = [y(2); (1 - y(1)^2) * y(2) - y(1)];\n"
    "endfunction\n"
    "global evaluations\n";

}  // namespace

int main() {
    Engine engine(size_t{16} << 20);
    const int repeats = 5;
    const std::string derivative = kDerivative;
    // The solver; its last run leaves the number of evaluations in the global.
    const std::string solve = derivative + "evaluations = 0;\n[t, y] = ode45(@vdp, [0 200], [2; 0]);\n";
    // The same derivative called directly as many times (the count read
    // first, the loop timed with it).
    const std::string direct = derivative +
                               "n = evaluations; y = [2; 0];\n"
                               "for k = 1:n, d = vdp(1.5, y); end\n"
                               "evaluations = n;\n";
    std::vector<double> solver, called;
    for (int i = 0; i < repeats; ++i) {
        solver.push_back(engine.run(solve));
        called.push_back(engine.run(direct));
    }
    if (median(solver) < 0 || median(called) < 0) {
        std::printf("a benchmark program failed to run\n");
        return 1;
    }
    std::fflush(stdout);
    engine.run("global evaluations\nfprintf(2, 'evaluations per solve: %d\\n', evaluations);\n");
    std::printf("ode45 Van der Pol [0, 200]   KVX %9.4f s\n", median(solver));
    std::printf("direct calls, as many       KVX %9.4f s   solver/direct %5.2f   (target <= 3)\n", median(called),
                median(solver) / median(called));
    return 0;
}
