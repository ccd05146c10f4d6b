// The lapack group at 1000-by-1000: A*B, A\b (b 1000-by-1) and A\B (B
// 1000-by-1000) run through the engine beside the same LAPACK and BLAS
// routines called directly on column-order copies, in the same run and on
// the same libraries. A is non-symmetric and well conditioned, so both
// sides factor by LU. Prints the provider, the medians and their ratios
// (target: the engine within 1.2 times the direct calls).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "lib/linalg/lapack_bridge.h"

namespace {

using namespace kvx::bench;

constexpr int kN = 1000;
constexpr int kRepeats = 5;

double timeIt(const std::function<void()>& f) {
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(times);
}

// The same matrices the KVX text builds: a(i, j) = sin(0.37 (i n + j)) + n (i == j).
std::vector<double> columnOrder(double phase, int rows, int cols, double diagonal) {
    std::vector<double> m(size_t(rows) * cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m[size_t(i) + size_t(rows) * j] =
                std::sin(0.37 * (double(i) * cols + j) + phase) + (i == j ? diagonal : 0.0);
    return m;
}

std::string providerOf(void* symbol) {
    Dl_info info{};
    return dladdr(symbol, &info) != 0 && info.dli_fname ? info.dli_fname : "unknown";
}

void report(const char* what, double engine, double direct) {
    std::printf("%-16s engine %8.4f s   direct %8.4f s   ratio %5.2f (target <= 1.2)\n", what, engine, direct,
                engine / direct);
}

}  // namespace

int main() {
    std::printf("BLAS from %s\nLAPACK from %s\n", providerOf(reinterpret_cast<void*>(&dgemm_)).c_str(),
                providerOf(reinterpret_cast<void*>(&dgesv_)).c_str());
    Engine engine(size_t{48} << 20);
    const std::string n = std::to_string(kN);
    const std::string setup =
        "n = " + n + "; [J, I] = meshgrid(0:n-1, 0:n-1);"
        "A = sin(0.37 * (I * n + J)) + n * eye(n); B = sin(0.37 * (I * n + J) + 1);"
        "b = sin(0.37 * (0:n-1)' + 2);";
    if (engine.run(setup) < 0) {
        std::printf("the set-up program failed to run\n");
        return 1;
    }
    std::vector<double> product, vector, matrix;
    for (int i = 0; i < kRepeats; ++i) {
        product.push_back(engine.run("C = A * B;"));
        vector.push_back(engine.run("x = A \\ b;"));
        matrix.push_back(engine.run("X = A \\ B;"));
    }
    if (*std::min_element(product.begin(), product.end()) < 0 || *std::min_element(vector.begin(), vector.end()) < 0 ||
        *std::min_element(matrix.begin(), matrix.end()) < 0) {
        std::printf("a benchmark program failed to run\n");
        return 1;
    }

    const std::vector<double> a = columnOrder(0.0, kN, kN, kN), b = columnOrder(1.0, kN, kN, 0.0),
                              rhs = columnOrder(2.0, kN, 1, 0.0);
    std::vector<double> c(size_t(kN) * kN), f(a.size()), x(b.size());
    std::vector<int32_t> ipiv(kN);
    const double one = 1.0, zero = 0.0;
    const int32_t nn = kN, nrhs1 = 1;
    int32_t info = 0;
    const double directProduct = timeIt([&] {
        dgemm_("N", "N", &nn, &nn, &nn, &one, a.data(), &nn, b.data(), &nn, &zero, c.data(), &nn, 1, 1);
    });
    const double directVector = timeIt([&] {
        f = a;
        std::copy(rhs.begin(), rhs.end(), x.begin());
        dgesv_(&nn, &nrhs1, f.data(), &nn, ipiv.data(), x.data(), &nn, &info);
    });
    const double directMatrix = timeIt([&] {
        f = a;
        x = b;
        dgesv_(&nn, &nn, f.data(), &nn, ipiv.data(), x.data(), &nn, &info);
    });
    report("A*B", median(product), directProduct);
    report("A\\b", median(vector), directVector);
    report("A\\B", median(matrix), directMatrix);
    return 0;
}
