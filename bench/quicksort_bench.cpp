// Indexed reads and swaps: a quicksort of 100000 random doubles written in
// KVX beside the same algorithm in C++, in the same run; the medians and
// their ratio are printed (target: at most 60 times the C++ time). A second
// figure shows that storing one element into a large array costs the same
// whatever the array's size (no copy of the array).
#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kernels.h"

using namespace kvx::bench;

int main() {
    Engine engine(size_t{16} << 20);
    const int repeats = 5;
    const std::string program = std::string(kQuicksortFunction) +
                                "a = rand(1, 100000); b = qsort(a);\n"
                                "if ~isequal(b, sort(a)), error('quicksort gave a wrong order'); end\n";
    std::vector<double> kvx, native;
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int r = 0; r < repeats; ++r) {
        kvx.push_back(engine.run(program));
        std::vector<double> a(100000);
        for (double& x : a) x = uniform(random);
        const auto start = Clock::now();
        quicksortInPlace(a);
        native.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!std::is_sorted(a.begin(), a.end())) return 1;
    }
    if (median(kvx) < 0) {
        std::printf("the KVX quicksort failed to run\n");
        return 1;
    }
    std::printf("%-28s KVX %9.4f s   C++ %9.6f s   ratio %7.1f   (target <= 60)\n", "quicksort 100000 doubles",
                median(kvx), median(native), median(kvx) / median(native));
    // One element stored 100000 times into arrays of 10^3 and 10^6 elements.
    const double small = engine.run("x = zeros(1, 1000); for k = 1:100000, x(7) = k; end");
    const double large = engine.run("x = zeros(1, 1000000); for k = 1:100000, x(7) = k; end");
    std::printf("%-28s 10^3 elements %9.4f s   10^6 elements %9.4f s   ratio %5.2f (no copy: about 1)\n",
                "x(7) = k, 100000 times", small, large, large / small);
    return small < 0 || large < 0 ? 1 : 0;
}
