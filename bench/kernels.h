// The interpreter kernels: each as KVX text and as the same algorithm in
// C++. kernels_bench runs both in one process; compare_interpreters.sh runs
// the Lua and Python versions (kernels.lua, kernels.py) beside them.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kvx::bench {

// One row of the table that kernels_bench walks: it times native, appends to kvx a check that
// `check` equals native's result to within 1e-9 relative, then divides the KVX median by
// operations for the ns/op column and compares that with targetNsPerOp.
struct Kernel {
    const char* name;
    std::string kvx;        // sets `check` to a number the C++ version also returns
    double (*native)();     // the same algorithm; returns the check value
    double operations;      // calls, iterations or appends, for the time per operation
    double targetNsPerOp;   // the speed goal per operation (0: none; compared by hand)
};

// Kept real calls: no inlining or interprocedural rewriting.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noinline, noipa))
#endif
inline int fibNative(int n) {
    // Makes 2*fib(n+1) - 1 calls in all: for n = 25 that is 2*121393 - 1 = 242785, the operations
    // count of the fib(25) row.
    return n < 2 ? n : fibNative(n - 1) + fibNative(n - 2);
}

// fib(25) = 75025, the value the KVX `check = fib(25)` must reproduce.
inline double fibKernel() { return fibNative(25); }

// The sum is reset on each of the 500 outer passes, so the result is the last pass's sum of 1/k^2
// for k = 1..10000, and the work is 500 * 10000 = 5e6 inner iterations.
inline double piSumKernel() {
    double sum = 0;
    for (int j = 0; j < 500; ++j) {
        sum = 0;
        for (int k = 1; k <= 10000; ++k) sum = sum + 1.0 / (static_cast<double>(k) * k);
    }
    return sum;
}

// The sum of 1..10^7 is 50000005000000, below 2^53, so every partial sum is an exact double and
// both sides agree bit for bit.
inline double additionsKernel() {
    double s = 0;
    for (int k = 1; k <= 10000000; ++k) s = s + k;
    return s;
}

// The quicksort of the KVX function qsort (kQuicksortFunction), one-based
// positions kept for equal work.
inline void quicksortInPlace(std::vector<double>& a) {
    // Holds (lo, hi) pairs, two slots each. The larger part is pushed and the smaller one is
    // sorted next, so the pending pairs stay near log2(n): about 13 of the 100 room for 5000
    // values.
    int stack[200];
    // top indexes the hi of the topmost pair, one below the KVX top = 2 because the array is
    // zero-based; popping the last pair takes top to -1 and ends the loop.
    int top = 1;
    stack[0] = 0;
    // For an empty vector hi is -1, so the first pair has lo > hi and nothing is touched.
    stack[1] = static_cast<int>(a.size()) - 1;
    while (top > 0) {
        int hi = stack[top], lo = stack[top - 1];
        top -= 2;
        while (lo < hi) {
            // Zero-based floor((lo+hi)/2) selects the same element as the KVX floor((lo+hi)/2) on
            // one-based lo+1, hi+1, so both sides pick identical pivots.
            const double p = a[(lo + hi) / 2];
            int i = lo, j = hi;
            // Hoare partition: both scans stop at values equal to p, which keeps them inside
            // lo..hi. When the loop ends, j < i, lo..j holds values <= p and i..hi values >= p.
            while (i <= j) {
                while (a[i] < p) ++i;
                while (a[j] > p) --j;
                if (i <= j) {
                    std::swap(a[i], a[j]);
                    ++i;
                    --j;
                }
            }
            // Compares the left part's span (j - lo) with the right part's (hi - i) to decide
            // which one waits on the stack.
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

// The pseudo-random sequence both sides sort: x(k+1) = mod(x(k) * 16807, 2^31 - 1).
inline double quicksortKernel() {
    std::vector<double> a(5000);
    double x = 42;
    for (double& v : a) {
        // Park–Miller step: x * 16807 stays below 2^46, so the product is an exact double, and
        // truncating through int64_t does what fix() does in the KVX text. Each v lies in (0, 1).
        x = x * 16807 - 2147483647.0 * static_cast<double>(static_cast<int64_t>(x * 16807 / 2147483647.0));
        v = x / 2147483647.0;
    }
    quicksortInPlace(a);
    // The smallest plus the largest value, or -1 when the order is wrong, which can never match
    // the KVX check.
    return std::is_sorted(a.begin(), a.end()) ? a[0] + a[4999] : -1;
}

// Iterations of z = z^2 + c (at most 80) over c = r/10 + i*1i/10, r -20..5, i -10..10.
inline double mandelbrotKernel() {
    // 26 values of r times 21 of i gives 546 points, the operations count. n starts at 1, so n - 1
    // is the number of completed iterations, between 0 and 80 per point.
    double count = 0;
    for (int r = -20; r <= 5; ++r) {
        for (int i = -10; i <= 10; ++i) {
            const double cr = r / 10.0, ci = i / 10.0;
            double zr = cr, zi = ci;
            int n = 1;
            // Comparing the squared modulus with 4 is the same test as |z| <= 2, made without a
            // square root.
            while (n <= 80 && zr * zr + zi * zi <= 4) {
                // The new real part goes into t because zi's update still needs the old zr.
                const double t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
                ++n;
            }
            count += n - 1;
        }
    }
    return count;
}

// The same iterations with complex arithmetic: z = z*z + c while |z| <= 2.
inline double complexMandelbrotKernel() {
    double count = 0;
    for (int r = -20; r <= 5; ++r) {
        for (int i = -10; i <= 10; ++i) {
            const double cr = r / 10.0, ci = i / 10.0;
            double zr = cr, zi = ci;
            int n = 1;
            // Tests the modulus itself, as the KVX abs(z) does, instead of its square.
            while (n <= 80 && std::hypot(zr, zi) <= 2) {
                const double t = zr * zr - zi * zi + cr;
                // Spells out the imaginary part of z*z as zr*zi + zi*zr, term by term, rather than
                // folding it into 2*zr*zi.
                zi = zr * zi + zi * zr + ci;
                zr = t;
                ++n;
            }
            count += n - 1;
        }
    }
    return count;
}

// A recursive quicksort of n numbers (Hoare partition around the middle
// element), both halves by recursion.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noinline, noipa))
#endif
inline void quicksortRecursive(std::vector<double>& v, int lo, int hi) {
    // Ranges of zero or one element end the recursion.
    if (lo >= hi) return;
    const double p = v[static_cast<size_t>((lo + hi) / 2)];
    int i = lo, j = hi;
    while (i <= j) {
        while (v[static_cast<size_t>(i)] < p) ++i;
        while (v[static_cast<size_t>(j)] > p) --j;
        if (i <= j) {
            std::swap(v[static_cast<size_t>(i)], v[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
    }
    // Each call recurses into both parts. This mirrors rqsort, which passes v in and assigns the
    // returned array back.
    quicksortRecursive(v, lo, j);
    quicksortRecursive(v, i, hi);
}

constexpr int kRecursiveSortCount = 20000;

inline double recursiveQuicksortKernel() {
    // Element 0 is never filled or sorted, so positions 1..20000 match the KVX indices; is_sorted
    // starts at begin() + 1 to skip it.
    std::vector<double> v(kRecursiveSortCount + 1);  // one-based
    double x = 42;
    for (int k = 1; k <= kRecursiveSortCount; ++k) {
        x = x * 16807 - 2147483647.0 * static_cast<double>(static_cast<int64_t>(x * 16807 / 2147483647.0));
        v[static_cast<size_t>(k)] = x / 2147483647.0;
    }
    quicksortRecursive(v, 1, kRecursiveSortCount);
    return std::is_sorted(v.begin() + 1, v.end()) ? v[1] + v[kRecursiveSortCount] : -1;
}

// Returns N + N, e.g. 200000 for N = 100000. The struct row gets the same figure: s starts with
// one element, so after 100000 appends s(end).f + numel(s) - 1 = 100000 + 100001 - 1.
template <int N>
double appendsKernel() {
    std::vector<double> a;
    for (int k = 1; k <= N; ++k) a.push_back(k);
    return a[N - 1] + static_cast<double>(a.size());
}

// A KVX quicksort (indexed reads and swaps, an explicit stack).
inline const char* const kQuicksortFunction =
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

// Builds the 5000 values with the same generator, sorts them with qsort, and raises an error if
// the result differs from the built-in sort before setting check.
inline std::string quicksortKvx() {
    return std::string(kQuicksortFunction) +
           "a = zeros(1, 5000); x = 42;\n"
           "for k = 1:5000, x = x * 16807 - 2147483647 * fix(x * 16807 / 2147483647); a(k) = x / 2147483647; end\n"
           "b = qsort(a);\n"
           "if ~isequal(b, sort(a)), error('quicksort gave a wrong order'); end\n"
           "check = b(1) + b(5000);\n";
}

// The recursive quicksort, written so that each call takes the array and
// gives it back: v = rqsort(v, lo, hi).
inline const char* const kRecursiveQuicksortFunction =
    "function v = rqsort(v, lo, hi)\n"
    "  if lo < hi\n"
    "    p = v(floor((lo + hi) / 2));\n"
    "    i = lo; j = hi;\n"
    "    while i <= j\n"
    "      while v(i) < p\n"
    "        i = i + 1;\n"
    "      end\n"
    "      while v(j) > p\n"
    "        j = j - 1;\n"
    "      end\n"
    "      if i <= j\n"
    "        t = v(i); v(i) = v(j); v(j) = t;\n"
    "        i = i + 1; j = j - 1;\n"
    "      end\n"
    "    end\n"
    "    v = rqsort(v, lo, j);\n"
    "    v = rqsort(v, i, hi);\n"
    "  end\n"
    "endfunction\n";

inline std::string recursiveQuicksortKvx() {
    return std::string(kRecursiveQuicksortFunction) +
           "a = zeros(1, 20000); x = 42;\n"
           "for k = 1:20000, x = x * 16807 - 2147483647 * fix(x * 16807 / 2147483647); a(k) = x / 2147483647; end\n"
           "b = rqsort(a, 1, 20000);\n"
           "if ~isequal(b, sort(a)), error('recursive quicksort gave a wrong order'); end\n"
           "check = b(1) + b(20000);\n";
}

// The table is rebuilt on each call. A goal of 0 prints "-", and the three 10^5 append rows share
// one native function because their checks are all 200000.
inline std::vector<Kernel> kernels() {
    return {
        {"fib(25)",
         "function r = fib(n)\n  if n < 2\n    r = n;\n  else\n    r = fib(n - 1) + fib(n - 2);\n  end\nendfunction\n"
         "check = fib(25);\n",
         fibKernel, 242785, 25},
        {"pi_sum 500 x 10000",
         "for j = 1:500, s = 0; for k = 1:10000, s = s + 1/(k*k); end, end\ncheck = s;\n", piSumKernel, 5e6, 12},
        {"quicksort 5000", quicksortKvx(), quicksortKernel, 5000, 0},
        {"recursive qsort 20000", recursiveQuicksortKvx(), recursiveQuicksortKernel, 20000, 0},
        {"mandelbrot 26 x 21",
         "count = 0;\n"
         "for r = -20:5\n  for i = -10:10\n    cr = r / 10; ci = i / 10; zr = cr; zi = ci; n = 1;\n"
         "    while n <= 80 && zr * zr + zi * zi <= 4\n"
         "      t = zr * zr - zi * zi + cr; zi = 2 * zr * zi + ci; zr = t; n = n + 1;\n    end\n"
         "    count = count + n - 1;\n  end\nend\ncheck = count;\n",
         mandelbrotKernel, 546, 0},
        {"complex mandelbrot",
         "count = 0;\n"
         "for r = -20:5\n  for i = -10:10\n    c = complex(r / 10, i / 10); z = c; n = 1;\n"
         "    while n <= 80 && abs(z) <= 2\n      z = z*z + c; n = n + 1;\n    end\n"
         "    count = count + n - 1;\n  end\nend\ncheck = count;\n",
         complexMandelbrotKernel, 546, 0},
        {"10^7 additions", "s = 0; for k = 1:10000000, s = s + k; end\ncheck = s;\n", additionsKernel, 1e7, 12},
        {"10^5 a(end+1) = k", "a = []; for k = 1:100000, a(end+1) = k; end\ncheck = a(end) + numel(a);\n",
         appendsKernel<100000>, 1e5, 100},
        {"10^5 c{end+1} = k", "c = {}; for k = 1:100000, c{end+1} = k; end\ncheck = c{end} + numel(c);\n",
         appendsKernel<100000>, 1e5, 100},
        {"10^5 s(end+1).f = k",
         "s = struct('f', 0); for k = 1:100000, s(end+1).f = k; end\ncheck = s(end).f + numel(s) - 1;\n",
         appendsKernel<100000>, 1e5, 100},
        {"10^6 a(end+1) = k", "a = []; for k = 1:1000000, a(end+1) = k; end\ncheck = a(end) + numel(a);\n",
         appendsKernel<1000000>, 1e6, 0},
    };
}

}  // namespace kvx::bench
