// fft of random vectors of lengths 2^10 .. 2^20 and of the prime 10007: the
// engine's built-in (argument pushed, transform, result dropped) beside a
// plain in-place radix-2 reference (bit reversal, one twiddle table from
// std::polar, three nested loops) in the same run, for complex and real
// input. The prime length has no radix-2 reference; it is set beside a
// plain O(n^2) DFT loop. Median of repeated calls, milliseconds. With
// --tsv: one line per case, "name<TAB>engine ms<TAB>reference ms", for
// bench/compare_octave.sh.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "engine/context/context.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "lib/numerics/numerics_builtins.h"

namespace {

using kvx::bench::medianMs;
using Cd = std::complex<double>;

std::vector<double> randomValues(size_t n, uint32_t seed) {
    std::vector<double> v(n);
    uint32_t s = seed;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = (s >> 8) / double(1 << 24) * 2.0 - 1.0;
    }
    return v;
}

// The textbook iterative radix-2 transform, in place.
void referenceRadix2(std::vector<Cd>& a, const std::vector<Cd>& twiddles) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t step = n / len;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const Cd u = a[i + k], v = a[i + k + len / 2] * twiddles[k * step];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

void referenceDft(const std::vector<Cd>& x, std::vector<Cd>& out, const std::vector<Cd>& twiddles) {
    const size_t n = x.size();
    for (size_t k = 0; k < n; ++k) {
        Cd s = 0;
        size_t e = 0;
        for (size_t j = 0; j < n; ++j) {
            s += x[j] * twiddles[e];
            e += k;
            if (e >= n) e -= n;
        }
        out[k] = s;
    }
}

struct Engine {
    std::vector<uint64_t> block = std::vector<uint64_t>((512u << 20) / 8);
    kvx::EngineContext* ctx = nullptr;
    Engine() { kvx::createEngineContext(int64_t(block.size()) * 8, block.data(), &ctx); }

    // One call of fft on a 1-by-n row; false when it failed.
    bool fft(const std::vector<double>& re, const std::vector<double>* im) {
        double *pr = nullptr, *pi = nullptr;
        if (kvx::pushMatrix(ctx, 1, int32_t(re.size()), &pr, im ? &pi : nullptr) != kvx::kOk) return false;
        std::memcpy(pr, re.data(), re.size() * sizeof(double));
        if (im) std::memcpy(pi, im->data(), im->size() * sizeof(double));
        const bool ok = kvx::builtinFft(ctx, 1, 1, kvx::kFftForward) == kvx::kOk;
        kvx::popValue(ctx);
        return ok;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool tsv = argc > 1 && std::strcmp(argv[1], "--tsv") == 0;
    Engine engine;
    if (engine.ctx == nullptr) {
        std::fprintf(stderr, "no engine context\n");
        return 1;
    }
    if (!tsv) std::printf("%-8s %-7s %12s %14s %8s\n", "length", "input", "engine ms", "reference ms", "ratio");
    std::vector<size_t> lengths;
    for (size_t n = size_t{1} << 10; n <= size_t{1} << 20; n <<= 1) lengths.push_back(n);
    lengths.push_back(10007);
    for (const size_t n : lengths) {
        const bool powerOfTwo = (n & (n - 1)) == 0;
        const int repeats = n >= (size_t{1} << 18) ? 7 : n == 10007 ? 3 : 25;
        const std::vector<double> re = randomValues(n, 1), im = randomValues(n, 2);
        std::vector<Cd> twiddles(n);
        for (size_t k = 0; k < n; ++k) twiddles[k] = std::polar(1.0, -2.0 * M_PI * double(k) / double(n));
        std::vector<Cd> work(n), out(n);
        for (const bool complexInput : {true, false}) {
            bool ok = true;
            const double engineMs =
                medianMs(repeats, [&] { ok = engine.fft(re, complexInput ? &im : nullptr) && ok; });
            const double referenceMs = medianMs(repeats, [&] {
                for (size_t k = 0; k < n; ++k) work[k] = Cd(re[k], complexInput ? im[k] : 0.0);
                if (powerOfTwo)
                    referenceRadix2(work, twiddles);
                else
                    referenceDft(work, out, twiddles);
            });
            if (!ok) {
                std::fprintf(stderr, "fft failed at length %zu\n", n);
                return 1;
            }
            if (tsv)
                std::printf("fft %zu %s\t%.4f\t%.4f\n", n, complexInput ? "complex" : "real", engineMs, referenceMs);
            else
                std::printf("%-8zu %-7s %12.3f %14.3f %8.2f%s\n", n, complexInput ? "complex" : "real", engineMs,
                            referenceMs, engineMs / referenceMs, powerOfTwo ? "" : "  (reference: plain DFT)");
        }
    }
    return 0;
}
