// The transform kernels against the definition computed in long double, the
// paired real path against its complex copy, round trips, and the built-ins'
// failure on a short data stack.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "core/operator_test_support.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/fft.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {
namespace {

using Cl = std::complex<long double>;

std::vector<double> randomValues(int64_t n, uint32_t seed) {
    std::vector<double> v(static_cast<size_t>(n));
    uint32_t s = seed * 2654435761u + 7;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = (s >> 8) / double(1 << 24) * 2.0 - 1.0;
    }
    return v;
}

// X_k = sum_j x_j e^(-+2 pi i jk/n) (divided by n for the inverse).
std::vector<Cl> definition(const std::vector<double>& re, const std::vector<double>& im, bool inverse) {
    const int64_t n = static_cast<int64_t>(re.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<Cl> w(static_cast<size_t>(n));
    for (int64_t j = 0; j < n; ++j)
        w[j] = Cl(std::cos(2 * pi * j / n), (inverse ? 1 : -1) * std::sin(2 * pi * j / n));
    std::vector<Cl> out(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        Cl s = 0;
        int64_t e = 0;
        for (int64_t j = 0; j < n; ++j) {
            s += Cl(re[j], im.empty() ? 0.0 : im[j]) * w[e];
            e += k;
            if (e >= n) e -= n;
        }
        out[k] = inverse ? s / static_cast<long double>(n) : s;
    }
    return out;
}

struct Transformed {
    int32_t code;
    std::vector<double> re, im;
};

// Runs computeFft on `sequences` interleaved sequences held in x, with
// `spare` cells of scratch beyond the minimum.
Transformed transform(const std::vector<double>& re, const std::vector<double>* im, int64_t length,
                      int64_t sequences, bool inverse, int64_t spare = 0) {
    Transformed t;
    t.re.assign(re.size(), NAN);
    t.im.assign(re.size(), NAN);
    std::vector<double> scratch(static_cast<size_t>(fftScratchCells(length) + spare));
    t.code = computeFft(t.im.data(), sequences, re.data(), im ? im->data() : nullptr, length, sequences, t.re.data(),
                        inverse, scratch.data(), static_cast<int64_t>(scratch.size()), nullptr);
    return t;
}

// Largest distance from the definition over the largest input magnitude.
double relativeError(const Transformed& t, const std::vector<Cl>& want, int64_t sequence, int64_t sequences,
                     double largest) {
    double worst = 0.0;
    for (size_t k = 0; k < want.size(); ++k) {
        const size_t at = static_cast<size_t>(sequence + int64_t(k) * sequences);
        const Cl got(t.re[at], t.im[at]);
        worst = std::max(worst, static_cast<double>(std::abs(got - want[k])));
    }
    return worst / largest;
}

std::vector<int64_t> lengthsUnderTest() {
    std::vector<int64_t> lengths;
    for (int64_t n = 1; n <= 200; ++n) lengths.push_back(n);
    for (int64_t p = 256; p <= 4096; p *= 2) lengths.push_back(p);
    for (int64_t p = 243; p <= 2187; p *= 3) lengths.push_back(p);
    lengths.push_back(5 * 7 * 11);
    lengths.push_back(2 * 3 * 5 * 7 * 11);
    lengths.push_back(4099);  // a prime: one direct transform
    return lengths;
}

// Complex input, forward and inverse, one and two interleaved sequences;
// one real sequence (even lengths: through the half-length transform).
TEST(Fft, AgreesWithTheDefinition) {
    for (const int64_t n : lengthsUnderTest()) {
        for (const int64_t sequences : {int64_t{1}, int64_t{2}}) {
            for (const bool real : {false, true}) {
                if ((sequences == 2 || real) && n > 200 && n != 2 * 3 * 5 * 7 * 11) continue;
                if (real && sequences == 2) continue;  // pairs: PairedRealSequencesAgreeWithTheirComplexCopy
                const std::vector<double> re = randomValues(n * sequences, uint32_t(n)),
                                          im = randomValues(n * sequences, uint32_t(n) + 99);
                const double tol = 4.0 * double(n) * std::log2(double(n) + 1.0) * 0x1p-52;
                for (const bool inverse : {false, true}) {
                    const Transformed t = transform(re, real ? nullptr : &im, n, sequences, inverse);
                    ASSERT_EQ(t.code, 0);
                    for (int64_t s = 0; s < sequences; ++s) {
                        std::vector<double> r(n), i(n);
                        for (int64_t j = 0; j < n; ++j) {
                            r[j] = re[s + j * sequences];
                            i[j] = real ? 0.0 : im[s + j * sequences];
                        }
                        const double scale = inverse ? 1.0 / double(n) : 1.0;
                        EXPECT_LE(relativeError(t, definition(r, i, inverse), s, sequences, std::sqrt(2.0) * scale),
                                  tol)
                            << "n = " << n << ", sequences " << sequences << (inverse ? ", inverse" : "")
                            << (real ? ", real" : "");
                    }
                }
            }
        }
    }
}

// The transform of x in long double: radix 2 on halves of even lengths,
// the definition on odd ones (twiddles from cosl and sinl).
std::vector<Cl> longDoubleTransform(const std::vector<Cl>& x, bool inverse) {
    const size_t n = x.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    if (n % 2 == 1) {
        std::vector<Cl> w(n), out(n);
        for (size_t j = 0; j < n; ++j) {
            const long double a = 2 * pi * static_cast<long double>(j) / n;
            w[j] = Cl(cosl(a), (inverse ? 1 : -1) * sinl(a));
        }
        for (size_t k = 0; k < n; ++k) {
            Cl s = 0;
            for (size_t j = 0, e = 0; j < n; ++j, e = (e + k) % n) s += x[j] * w[e];
            out[k] = s;
        }
        return out;
    }
    std::vector<Cl> even(n / 2), odd(n / 2);
    for (size_t j = 0; j < n / 2; ++j) {
        even[j] = x[2 * j];
        odd[j] = x[2 * j + 1];
    }
    const std::vector<Cl> e = longDoubleTransform(even, inverse), o = longDoubleTransform(odd, inverse);
    std::vector<Cl> out(n);
    for (size_t k = 0; k < n / 2; ++k) {
        const long double a = 2 * pi * static_cast<long double>(k) / n;
        const Cl t = Cl(cosl(a), (inverse ? 1 : -1) * sinl(a)) * o[k];
        out[k] = e[k] + t;
        out[k + n / 2] = e[k] - t;
    }
    return out;
}

// Long transforms stay within a few units of rounding of the exact values
// (relative to the largest output): the twiddle factors of every span are
// accurate whatever the index, so long spans gather no error of their own.
TEST(Fft, LongTransformsStayNearTheExactValues) {
    const int64_t lengths[] = {int64_t{1} << 16, 3 << 13, 5 * 7 * (1 << 10)};
    for (const int64_t n : lengths) {
        for (const bool real : {false, true}) {
            const std::vector<double> re = randomValues(n, uint32_t(n) + 5), im = randomValues(n, uint32_t(n) + 6);
            std::vector<Cl> x(static_cast<size_t>(n));
            for (int64_t j = 0; j < n; ++j) x[j] = Cl(re[j], real ? 0.0 : im[j]);
            const std::vector<Cl> want = longDoubleTransform(x, false);
            long double largest = 0;
            for (const Cl& v : want) largest = std::max(largest, std::abs(v));
            const Transformed t = transform(re, real ? nullptr : &im, n, 1, false);
            ASSERT_EQ(t.code, 0);
            EXPECT_LE(relativeError(t, want, 0, 1, static_cast<double>(largest)), 1e-14)
                << "n = " << n << (real ? ", real" : "");
        }
    }
}

// Real input with an even number of sequences is transformed in pairs; the
// result agrees with the complex copy to rounding, for lengths of every
// kind, and an odd sequence count leaves the last one unpaired.
// Long prime factors, alone or combined with others, go through the chirp
// transform when the scratch has room for it (else they are summed
// directly, as AgreesWithTheDefinition checks): the result stays within
// rounding of the exact values, forward and inverse.
TEST(Fft, LongPrimeFactorsWithRoomStayNearTheExactValues) {
    for (const int64_t n : {int64_t{67}, int64_t{1031}, int64_t{2 * 1031}, int64_t{4 * 3 * 131}}) {
        for (const bool real : {false, true}) {
            for (const bool inverse : {false, true}) {
                const std::vector<double> re = randomValues(n, uint32_t(n) + 1), im = randomValues(n, uint32_t(n));
                std::vector<Cl> x(static_cast<size_t>(n));
                for (int64_t j = 0; j < n; ++j) x[j] = Cl(re[j], real ? 0.0 : im[j]);
                std::vector<Cl> want = longDoubleTransform(x, inverse);
                long double largest = 0;
                for (Cl& v : want) {
                    if (inverse) v /= static_cast<long double>(n);
                    largest = std::max(largest, std::abs(v));
                }
                const Transformed t = transform(re, real ? nullptr : &im, n, 1, inverse, 64 * n);
                ASSERT_EQ(t.code, 0);
                EXPECT_LE(relativeError(t, want, 0, 1, static_cast<double>(largest)), 1e-14)
                    << "n = " << n << (real ? ", real" : "") << (inverse ? ", inverse" : "");
            }
        }
    }
}

TEST(Fft, PairedRealSequencesAgreeWithTheirComplexCopy) {
    for (const int64_t n : {int64_t{4}, int64_t{1}, int64_t{2}, int64_t{6}, int64_t{7}, int64_t{12}, int64_t{64}}) {
        for (const int64_t sequences : {int64_t{6}, int64_t{3}}) {
            const std::vector<double> re = randomValues(n * sequences, uint32_t(n * 3 + sequences));
            const std::vector<double> zeros(re.size(), 0.0);
            for (const bool inverse : {false, true}) {
                const Transformed paired = transform(re, nullptr, n, sequences, inverse);
                const Transformed full = transform(re, &zeros, n, sequences, inverse);
                ASSERT_EQ(paired.code, 0);
                for (size_t k = 0; k < re.size(); ++k) {
                    EXPECT_NEAR(paired.re[k], full.re[k], 1e-14 * double(n)) << n << " " << k;
                    EXPECT_NEAR(paired.im[k], full.im[k], 1e-14 * double(n)) << n << " " << k;
                }
            }
        }
    }
}

TEST(Fft, InverseOfForwardGivesTheInput) {
    for (const int64_t n : {int64_t{1}, int64_t{8}, int64_t{30}, int64_t{97}, int64_t{1000}, int64_t{1024}}) {
        const std::vector<double> re = randomValues(n, 5), im = randomValues(n, 6);
        const Transformed f = transform(re, &im, n, 1, false);
        const Transformed b = transform(f.re, &f.im, n, 1, true);
        for (int64_t k = 0; k < n; ++k) {
            EXPECT_NEAR(b.re[k], re[k], 1e-13) << n;
            EXPECT_NEAR(b.im[k], im[k], 1e-13) << n;
        }
    }
}

// The radix-2 kernel copies tile by tile, runs its spans block by block
// (near blocks inside far blocks) and two at a time, two indices at once;
// the result is bit for bit that of the plain order, span after span over
// the whole sequence, with the same twiddles.
TEST(Fft, Radix2LoopOrderLeavesTheResultUnchanged) {
    for (const int64_t m : {int64_t{8}, int64_t{1} << 13, int64_t{1} << 14, int64_t{1} << 15, int64_t{1} << 16,
                            int64_t{1} << 17}) {
        for (const bool inverse : {false, true}) {
            const std::vector<double> re = randomValues(m, 21), im = randomValues(m, 22);
            std::vector<double> tw(2 * size_t(m)), outRe(m), outIm(m);
            makeRadix2Twiddles(m, inverse, tw.data());
            computeFftRadix2(re.data(), im.data(), 1, outRe.data(), outIm.data(), 1, m, inverse, tw.data());
            std::vector<double> wr(m), wi(m);
            int bits = 0;
            while ((int64_t{1} << bits) < m) ++bits;
            const double scale = inverse ? 1.0 / double(m) : 1.0;
            for (int64_t t = 0; t < m; ++t) {
                int64_t r = 0;
                for (int b = 0; b < bits; ++b) r |= ((t >> b) & 1) << (bits - 1 - b);
                wr[r] = re[t] * scale;
                wi[r] = im[t] * scale;
            }
            for (int64_t half = 1; half < m; half *= 2) {
                const double* tr = tw.data() + 2 * (half - 1);
                const double* ti = tr + half;
                for (int64_t h = 0; h < m; h += 2 * half)
                    for (int64_t i = 0; i < half; ++i) {
                        const int64_t a = h + i, b = a + half;
                        const double pr = tr[i] * wr[b] - ti[i] * wi[b], pi = tr[i] * wi[b] + ti[i] * wr[b];
                        const double yr = wr[a], yi = wi[a];
                        wr[a] = yr + pr;
                        wi[a] = yi + pi;
                        wr[b] = yr - pr;
                        wi[b] = yi - pi;
                    }
            }
            EXPECT_EQ(outRe, wr) << m;
            EXPECT_EQ(outIm, wi) << m;
        }
    }
}

// Too little scratch: 2 and nothing written.
TEST(Fft, ShortScratchTouchesNothing) {
    for (const int64_t n : {int64_t{1024}, int64_t{1009}, int64_t{96}}) {
        const std::vector<double> re = randomValues(n, 1);
        std::vector<double> outRe(n, 7.0), outIm(n, 7.0);
        std::vector<double> scratch(static_cast<size_t>(fftScratchCells(n)), 5.0);
        EXPECT_EQ(computeFft(outIm.data(), 1, re.data(), nullptr, n, 1, outRe.data(), false, scratch.data(),
                             static_cast<int64_t>(scratch.size()) - 1, nullptr),
                  2);
        for (int64_t k = 0; k < n; ++k) EXPECT_TRUE(outRe[k] == 7.0 && outIm[k] == 7.0);
        for (double s : scratch) EXPECT_EQ(s, 5.0);
    }
}

// A data stack that holds the result but not the scratch: 3, and the
// argument is left as it was.
TEST(Fft, ShortDataStackGivesOverflowWithTheArgumentIntact) {
    const int32_t n = 1009;
    for (const intptr_t word : {kFftForward, kFftInverse}) {
        testing::Block block(1024 * 1024);
        EngineContext* ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        // Fill the stack so that about 3n cells stay free: room for the
        // result (2n) but not for the scratch (about 3n + 2).
        int64_t bytes = 0;
        getFreeDataSpace(ctx, &bytes, nullptr);
        const int32_t filler = int32_t(bytes / 8) - n - 3 * n - 8;
        ASSERT_GT(filler, 0);
        double *fill = nullptr, *re = nullptr;
        ASSERT_EQ(pushMatrix(ctx, 1, filler, &fill, nullptr), kOk);
        ASSERT_EQ(pushMatrix(ctx, 1, n, &re, nullptr), kOk);
        const std::vector<double> x = randomValues(n, 3);
        std::copy(x.begin(), x.end(), re);
        EXPECT_EQ(builtinFft(ctx, 1, 1, word), kDataOverflow);
        const testing::V top = testing::readV(ctx, 0);
        EXPECT_EQ(top.re, x);
        EXPECT_FALSE(top.isComplex);
    }
}

// The paired path of a real 4-by-6 matrix along its first dimension (six
// interleaved columns) against the same matrix made complex, through fft.
TEST(Fft, RealMatrixColumnsMatchTheComplexCopy) {
    testing::Block block(256 * 1024);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    const std::vector<double> x = randomValues(24, 11);
    testing::V real = testing::M(4, 6, x);
    testing::V complex = testing::Cx(real, std::vector<double>(24, 0.0));
    testing::V a, b;
    ASSERT_EQ(testing::pushV(ctx, real), kOk);
    ASSERT_EQ(builtinFft(ctx, 1, 1, kFftForward), kOk);
    a = testing::readV(ctx, 0);
    popValue(ctx);
    ASSERT_EQ(testing::pushV(ctx, complex), kOk);
    ASSERT_EQ(builtinFft(ctx, 1, 1, kFftForward), kOk);
    b = testing::readV(ctx, 0);
    ASSERT_EQ(a.dims, b.dims);
    ASSERT_TRUE(a.isComplex && b.isComplex);
    for (size_t k = 0; k < a.re.size(); ++k) {
        EXPECT_NEAR(a.re[k], b.re[k], 1e-14);
        EXPECT_NEAR(a.im[k], b.im[k], 1e-14);
    }
}

}  // namespace
}  // namespace kvx
