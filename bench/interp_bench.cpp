// Interpreter speed: each KVX program runs beside an equivalent C++
// function in the same process; the medians and their ratio are printed.
//   scalar loop  s = 0; for k = 1:10000000, s = s + 1/(k*k); end
//   recursion    fib(25) through a KVX function
//   deep calls   rec(20000) (r = rec(n - 1) + 1), in a fresh engine and again
//                after a call that made a local from a vector argument; a
//                call must cost the same at every depth, so both take alike
// The scalar loop also runs in yield mode (the mode handlers run in), to
// show what pausing costs.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace kvx::bench;

double timeIt(const std::function<void()>& f, int repeats) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(times);
}

volatile double gSink = 0;

void scalarLoop() {
    double s = 0;
    for (int k = 1; k <= 10000000; ++k) s = s + 1.0 / (static_cast<double>(k) * k);
    gSink = s;
}

// Kept a real recursion: no inlining or interprocedural rewriting of the calls.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noinline, noipa))
#endif
int fib(int n) {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

void report(const char* name, double kvx, double native, double target) {
    std::printf("%-22s KVX %9.4f s   C++ %9.6f s   ratio %7.1f   (target <= %.0f)\n", name, kvx, native,
                kvx / native, target);
}

}  // namespace

int main() {
    Engine engine(size_t{8} << 20);
    const int repeats = 5;
    const std::string loop = "s = 0; for k = 1:10000000, s = s + 1/(k*k); end";
    const std::string fibText =
        "function r = fib(n)\n  if n < 2\n    r = n;\n  else\n    r = fib(n - 1) + fib(n - 2);\n  end\nendfunction\n"
        "x = fib(25);\n";

    std::vector<double> kvxLoop, kvxYield, kvxFib;
    for (int i = 0; i < repeats; ++i) {
        kvxLoop.push_back(engine.run(loop, 0));
        kvxYield.push_back(engine.run(loop, 1));
        kvxFib.push_back(engine.run(fibText, 0));
    }
    if (median(kvxLoop) < 0 || median(kvxFib) < 0) {
        std::printf("a benchmark program failed to run\n");
        return 1;
    }
    const double nativeLoop = timeIt(scalarLoop, repeats);
    const double nativeFib = timeIt([] { gSink = fib(25); }, repeats);
    // Deep calls: the second figure must stay near the first.
    const std::string recText =
        "function r = rec(n)\n  if n == 0\n    r = 0;\n  else\n    r = rec(n - 1) + 1;\n  end\nendfunction\n"
        "x = rec(20000);\n";
    const std::string vectorCall = "function t(x)\n  y = 1;\nendfunction\nt([1 2 3]);\n";
    Engine deep(size_t{8} << 20);
    std::vector<double> fresh, afterVector;
    deep.run(recText, 0);  // the stacks' pages touched once
    for (int i = 0; i < repeats; ++i) fresh.push_back(deep.run(recText, 0));
    for (int i = 0; i < repeats; ++i) afterVector.push_back(deep.run(vectorCall + recText, 0));
    if (median(fresh) < 0 || median(afterVector) < 0) {
        std::printf("a benchmark program failed to run\n");
        return 1;
    }
    report("scalar loop", median(kvxLoop), nativeLoop, 40);
    report("fib(25)", median(kvxFib), nativeFib, 150);
    std::printf("%-22s KVX %9.4f s   outside yield mode %9.4f s   ratio %5.2f (limit 1.5)\n", "scalar loop, yield",
                median(kvxYield), median(kvxLoop), median(kvxYield) / median(kvxLoop));
    std::printf("%-22s KVX %9.4f s   after a vector call %9.4f s   ratio %5.2f (limit 1.5)\n", "rec(20000)",
                median(fresh), median(afterVector), median(afterVector) / median(fresh));
    return 0;
}
