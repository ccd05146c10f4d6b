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

namespace {

using namespace kvx::bench;

const char* const kQuicksort =
    "function a = qsort(a)\n"
    "  stack = zeros(1, 200);\n"
    "  top = 2; stack(1) = 1; stack(2) = numel(a);\n"
    "  while top > 0\n"
    "    hi = stack(top); lo = stack(top - 1); top = top - 2;\n"
    "    while lo < hi\n"
    "      p = a(floor((lo + hi) / 2));\n"
    "      i = lo; j = hi;\n"
    "      while i <= j\n"
    "        while a(i) < p\n"
    "          i = i + 1;\n"
    "        end\n"
    "        while a(j) > p\n"
    "          j = j - 1;\n"
    "        end\n"
    "        if i <= j\n"
    "          t = a(i); a(i) = a(j); a(j) = t;\n"
    "          i = i + 1; j = j - 1;\n"
    "        end\n"
    "      end\n"
    "      if j - lo < hi - i\n"
    "        if i < hi\n"
    "          top = top + 2; stack(top - 1) = i; stack(top) = hi;\n"
    "        end\n"
    "        hi = j;\n"
    "      else\n"
    "        if lo < j\n"
    "          top = top + 2; stack(top - 1) = lo; stack(top) = j;\n"
    "        end\n"
    "        lo = i;\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "endfunction\n";

// The same algorithm in C++ (one-based positions kept for equal work).
void quicksort(std::vector<double>& a) {
    int stack[200];
    int top = 1;
    stack[0] = 0;
    stack[1] = static_cast<int>(a.size()) - 1;
    while (top > 0) {
        int hi = stack[top], lo = stack[top - 1];
        top -= 2;
        while (lo < hi) {
            const double p = a[(lo + hi) / 2];
            int i = lo, j = hi;
            while (i <= j) {
                while (a[i] < p) ++i;
                while (a[j] > p) --j;
                if (i <= j) {
                    std::swap(a[i], a[j]);
                    ++i;
                    --j;
                }
            }
            if (j - lo < hi - i) {
                if (i < hi) {
                    top += 2;
                    stack[top - 1] = i;
                    stack[top] = hi;
                }
                hi = j;
            } else {
                if (lo < j) {
                    top += 2;
                    stack[top - 1] = lo;
                    stack[top] = j;
                }
                lo = i;
            }
        }
    }
}

}  // namespace

int main() {
    Engine engine(size_t{16} << 20);
    const int repeats = 5;
    const std::string program = std::string(kQuicksort) +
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
        quicksort(a);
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
