// fminsearch on Rosenbrock's function from [-1.2 1], fzero of cos(x) - x,
// fminbnd and quad of a smooth function, each with a KVX function argument,
// timed through the engine; as the reference, in the same run, a KVX loop
// calling the same function directly as many times as the built-in
// evaluated it. Prints seconds, evaluation counts and the ratios (the
// overhead of the re-entrant calls over plain calls).
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace kvx::bench;

struct Case {
    const char* label;
    const char* function;  // KVX function `f` counting its calls in `evaluations`
    const char* call;      // the built-in call, repeated `times` times
    const char* argument;  // a point to call f at directly
    int times;
};

const Case kCases[] = {
    {"fminsearch Rosenbrock [-1.2 1]", "  y = 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2;\n",
     "x = fminsearch(@f, [-1.2 1]);", "[-1.2 1]", 20},
    {"fzero cos(x) - x from 1", "  y = cos(x) - x;\n", "x = fzero(@f, 1);", "0.5", 2000},
    {"fminbnd x^4 - 3x on [0, 2]", "  y = x^4 - 3 * x;\n", "x = fminbnd(@f, [0 2]);", "0.5", 2000},
    {"quad exp(-x^2) on [0, 3]", "  y = exp(-x^2);\n", "q = quad(@f, 0, 3);", "0.5", 200},
};

std::string functionText(const Case& c) {
    return std::string("function y = f(x)\n  global evaluations\n  evaluations = evaluations + 1;\n") + c.function +
           "endfunction\nglobal evaluations\n";
}

}  // namespace

int main() {
    Engine engine(size_t{16} << 20);
    const int repeats = 5;
    for (const Case& c : kCases) {
        const std::string f = functionText(c);
        const std::string times = std::to_string(c.times);
        const std::string solve = f + "evaluations = 0;\nfor k = 1:" + times + "\n  " + c.call + "\nend\n";
        // As many direct calls (the count read first, the loop timed with it).
        const std::string direct = f + "n = evaluations; p = " + c.argument +
                                   ";\nfor k = 1:n, v = f(p); end\nevaluations = n;\n";
        std::vector<double> solver, called;
        for (int i = 0; i < repeats; ++i) {
            solver.push_back(engine.run(solve));
            called.push_back(engine.run(direct));
        }
        if (median(solver) < 0 || median(called) < 0) {
            std::printf("a benchmark program failed to run: %s\n", c.label);
            return 1;
        }
        std::fflush(stdout);
        engine.run(f + "fprintf(2, '%-32s evaluations per call: %d\\n', '" + c.label + "', evaluations / " + times +
                   ");\n");
        std::fflush(stdout);
        std::printf("%-32s x%-5d KVX %8.4f s   direct calls %8.4f s   built-in/direct %5.2f\n", c.label, c.times,
                    median(solver), median(called), median(solver) / median(called));
        std::fflush(stdout);
    }
    return 0;
}
