// ode45 on the Van der Pol oscillator (mu = 1, [0, 200]) with a KVX
// derivative, timed through the engine; the same call in GNU Octave
// (octave-cli, when it is installed) in the same run; and a KVX loop calling
// the same derivative directly as many times as the solver evaluated it.
// Prints seconds, evaluations and the ratios (targets: at least 10 times
// faster than Octave; a call through the solver at most 3 times the cost of
// a direct call).
#include <cstdio>
#include <cstdlib>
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

// Seconds of the best of three Octave runs (timed inside Octave), or -1
// without Octave.
double timeOctave() {
    if (std::system("command -v octave-cli > /dev/null 2>&1") != 0) return -1;
    const std::string script =
        "octave-cli --norc --quiet --eval \""
        "vdp = @(t, y) [y(2); (1 - y(1)^2) * y(2) - y(1)]; "
        "ode45(vdp, [0 200], [2; 0]); "
        "best = Inf; for k = 1:3, tic; [t, y] = ode45(vdp, [0 200], [2; 0]); best = min(best, toc); end; "
        "printf('%.9f\\n', best);\"";
    FILE* pipe = popen(script.c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    pclose(pipe);
    return seconds;
}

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
    const double octave = timeOctave();
    std::printf("ode45 Van der Pol [0, 200]   KVX %9.4f s\n", median(solver));
    std::printf("direct calls, as many       KVX %9.4f s   solver/direct %5.2f   (target <= 3)\n", median(called),
                median(solver) / median(called));
    if (octave > 0) {
        std::printf("the same in Octave              %9.4f s   Octave/KVX %7.1f   (target >= 10)\n", octave,
                    octave / median(solver));
    } else {
        std::printf("Octave (octave-cli) is not installed: no comparison\n");
    }
    return 0;
}
