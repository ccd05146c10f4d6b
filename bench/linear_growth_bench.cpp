// Work that must grow linearly with its input, at n = 10^3 ... 10^5 (cell
// reads up to 10^6): joining the n values of c{:}, a matrix literal of n
// items, isequal of cells nested n deep, a loop reading every element
// of an n-element cell with c{k}, c(k) and s(k).f, and a loop wrapping an
// anonymous function n times around the one before. Each is printed as time
// per item beside a reference measured in the same run, a loop of n
// indexed reads of a plain vector; the per-item cost of a linear case stays
// flat as n grows (a quadratic one grows with n).
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace kvx::bench;

struct Case {
    const char* name;
    std::vector<long> sizes;
    std::string (*setup)(long n);
    std::string (*timed)(long n);
};

std::string num(long n) { return std::to_string(n); }

std::string literal(long n) {
    std::string text = "x = [";
    for (long i = 0; i < n; ++i) text += i ? " a" : "a";
    return text + "];";
}

}  // namespace

int main() {
    Engine engine(size_t{160} << 20);
    const Case cases[] = {
        {"[c{:}]", {1000, 10000, 100000},
         [](long n) { return "c = num2cell(1:" + num(n) + ");"; }, [](long) { return std::string("x = [c{:}];"); }},
        {"literal", {1000, 10000, 32767}, [](long) { return std::string("a = 1;"); }, literal},
        {"isequal", {1000, 10000, 100000},
         [](long n) { return "c = 1; for k = 1:" + num(n) + ", c = {c}; end; d = c;"; },
         [](long) { return std::string("r = isequal(c, d);"); }},
        {"c{k}", {10000, 100000, 1000000}, [](long n) { return "c = num2cell(1:" + num(n) + ");"; },
         [](long n) { return "s = 0; for k = 1:" + num(n) + ", s = s + c{k}; end"; }},
        {"c(k)", {10000, 100000, 1000000}, [](long n) { return "c = num2cell(1:" + num(n) + ");"; },
         [](long n) { return "for k = 1:" + num(n) + ", x = c(k); end"; }},
        {"s(k).f", {10000, 100000, 1000000},
         [](long n) { return "clear s; for k = 1:" + num(n) + ", s(k).f = k; end"; },
         [](long n) { return "t = 0; for k = 1:" + num(n) + ", t = t + s(k).f; end"; }},
        {"@() f", {1000, 10000, 100000}, [](long) { return std::string("f = @(x) x;"); },
         [](long n) { return "for k = 1:" + num(n) + ", f = @(x) f(x) + 1; end"; }},
    };
    bool failed = false;
    for (const Case& c : cases) {
        for (long n : c.sizes) {
            std::vector<double> work, reference;
            for (int i = 0; i < 3; ++i) {
                if (engine.run(c.setup(n)) < 0) failed = true;
                work.push_back(engine.run(c.timed(n)));
                engine.run("v = 1:" + num(n) + ";");
                reference.push_back(engine.run("s = 0; for k = 1:" + num(n) + ", s = s + v(k); end"));
            }
            const double w = median(work), r = median(reference);
            if (w < 0 || r < 0) {
                std::printf("%s at %ld: a benchmark program failed to run\n", c.name, n);
                failed = true;
                continue;
            }
            std::printf("%-8s n = %8ld   %9.4f s   %8.1f ns per item   reference loop %8.1f ns per item\n", c.name,
                        n, w, 1e9 * w / double(n), 1e9 * r / double(n));
        }
    }
    return failed ? 1 : 0;
}
