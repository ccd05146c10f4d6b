/*
 * Tests the distribution kernels against the context's raw word stream: how many words each kernel
 * takes, that the gamma kernel follows its rejection schemes word for word, and that sample
 * moments match the distributions. Every check first reseeds type 1 with the same two words, so
 * any draw can be replayed. wordsTaken runs a draw, notes the word that follows it, reseeds, and
 * counts the words before that word reappears. uniform() rebuilds a kernel's uniform from one raw
 * word divided by the range that drawRandomNumber reports, so reference loops here consume words
 * exactly as the kernels do.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/context/context.h"
#include "engine/core/random.h"
#include "engine_fixture.h"
#include "lib/numerics/distributions.h"
#include "lib/numerics/random_variates.h"

namespace kvx {
namespace {

class RandomVariates : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
    }
    // Fixed seed for type 1; a kernel run and its reference loop only agree when both start from
    // this call.
    void seed() {
        const uint32_t words[2] = {12345, 678};
        seedRandomGenerator(ctx, 2, 1, words);
    }
    // kDrawRange takes no word, so this consumes exactly one raw word and divides it by 2^32.
    double uniform() { return nextRandomWord(ctx) / drawRandomNumber(ctx, kDrawRange); }
    // The raw words a draw took: the word after it is found again in the
    // replayed stream.
    int wordsTaken(const std::function<bool(double*)>& draw, double* value = nullptr) {
        // The draw starts from a fresh seed, and the word right after it is kept as a marker.
        seed();
        double x = 0;
        EXPECT_TRUE(draw(&x));
        if (value) *value = x;
        const uint32_t next = nextRandomWord(ctx);
        // Replaying from the same seed, the marker's index is the word count: a draw using two
        // words leaves the third as marker, found at n = 2; -1 if not found within 1000 words.
        seed();
        for (int n = 0; n < 1000; ++n)
            if (nextRandomWord(ctx) == next) return n;
        return -1;
    }
    testing::Block block{32 * 1024};
    EngineContext* ctx = nullptr;
};

// A kernel with its two parameters and the exact number of raw words it must take; 0 marks
// parameters it must refuse.
struct WordCase {
    const char* what;
    VariateKernel kernel;
    double p1, p2;
    int words;
};

TEST_F(RandomVariates, FixedWordCounts) {
    // Chi-square with 2 degrees and gamma with shape 1 each take one word, t with 2 degrees takes
    // three, and a non-integer chi-square degree such as 2.5 is refused.
    const WordCase cases[] = {
        {"normal", normalVariate, 0, 1, 2},         {"uniform", uniformVariate, 0, 1, 1},
        {"gamma a = 1", gammaVariate, 1, 2, 1},     {"chi2 of 2", chiSquareVariate, 2, 0, 1},
        {"t of 2", studentVariate, 2, 0, 3},        {"exp", exponentialVariate, 2, 0, 1},
        {"rayleigh", rayleighVariate, 1, 0, 1},     {"cauchy", cauchyVariate, 0, 1, 1},
        {"half-normal", halfNormalVariate, 1, 0, 2}, {"laplace", laplaceVariate, 0, 1, 1},
        {"lognormal", logNormalVariate, 0, 1, 2},   {"weibull", weibullVariate, 2, 1, 1},
        {"f of 2, 2", fVariate, 2, 2, 2},           {"chi of 2", chiVariate, 2, 0, 1},
        {"beta of 1, 1", betaVariate, 1, 1, 2},     {"nakagami m = 1", nakagamiVariate, 1, 2, 1},
        // Outside the domain: NaN without a draw.
        {"normal sigma < 0", normalVariate, 0, -1, 0}, {"uniform b < a", uniformVariate, 1, 0, 0},
        {"chi2 of 2.5", chiSquareVariate, 2.5, 0, 0},  {"t of 0", studentVariate, 0, 0, 0},
        {"weibull a = 0", weibullVariate, 0, 1, 0},    {"gamma a < 0", gammaVariate, -1, 1, 0},
        {"lognormal sigma < 0", logNormalVariate, 0, -1, 0},
    };
    for (const WordCase& c : cases) {
        double x = 0;
        // wordsTaken also expects a true return, so refused parameters are reported through a NaN
        // value, not through false.
        EXPECT_EQ(wordsTaken([&](double* out) { return c.kernel(ctx, c.p1, c.p2, out); }, &x), c.words) << c.what;
        if (c.words == 0) {
            EXPECT_TRUE(std::isnan(x)) << c.what;
        }
    }
}

// Best's method XG replayed from the raw stream: pairs (u, v) until one is
// accepted, the variate scaled by b.
TEST_F(RandomVariates, GammaAboveOneReplaysBestsRejection) {
    // Shapes above 1 use the paired-uniform branch; the scale 3 passed to the kernel multiplies
    // the accepted x.
    for (double a : {1.5, 2.5, 7.0}) {
        seed();
        int words = 0;
        double expected = 0;
        for (;;) {
            const double u = uniform();
            const double v = uniform();
            words += 2;
            // w = u(1 - u) lies in (0, 1/4]; y is the offset from the mode a - 1, stretched by
            // sqrt((3a - 0.75)/w).
            const double w = u * (1 - u);
            const double y = std::sqrt((3 * a - 0.75) / w) * (u - 0.5);
            const double x = a - 1 + y;
            // A nonpositive x is rejected, but its two words are already counted.
            if (x <= 0) continue;
            const double z = 64 * w * w * w * v * v;
            // A cheap polynomial bound accepts first; only when it fails is the logarithmic test
            // evaluated.
            if (z <= 1 - 2 * y * y / x || std::log(z) <= 2 * ((a - 1) * std::log(x / (a - 1)) - y)) {
                expected = x * 3;
                break;
            }
        }
        double value = 0;
        // The value is compared with EXPECT_EQ, so the kernel's arithmetic must reproduce the
        // reference exactly, not just closely.
        EXPECT_EQ(wordsTaken([&](double* out) { return gammaVariate(ctx, a, 3, out); }, &value), words) << a;
        EXPECT_EQ(value, expected) << a;
    }
}

// Joehnk's method replayed: pairs until s + t <= 1, then a third word.
TEST_F(RandomVariates, GammaBelowOneReplaysJoehnk) {
    for (double a : {0.2, 0.5, 0.9}) {
        seed();
        int words = 0;
        double expected = 0;
        for (;;) {
            const double s = std::pow(uniform(), 1 / a);
            const double t = std::pow(uniform(), 1 / (1 - a));
            words += 2;
            if (s + t <= 1) {
                // The accepted ratio s/(s+t) times an exponential -log(u) from the third word
                // gives the shape-a variate, then scale 2.
                expected = -std::log(uniform()) * s / (s + t) * 2;
                ++words;
                break;
            }
        }
        double value = 0;
        EXPECT_EQ(wordsTaken([&](double* out) { return gammaVariate(ctx, a, 2, out); }, &value), words) << a;
        EXPECT_EQ(value, expected) << a;
    }
}

// Kernel parameters with the exact mean and variance of the distribution they select.
struct MomentCase {
    const char* what;
    VariateKernel kernel;
    double p1, p2;
    double mean, variance;
};

// Sample means and variances over 10^5 draws lie within 5 standard errors
// (the variance's from the sample's fourth central moment).
TEST_F(RandomVariates, SampleMomentsMatchTheDistributions) {
    const double pi = 3.141592653589793;
    const double g15 = std::tgamma(1.5);
    // Chi with 3 degrees and Nakagami with m = 2, spread 3 both have second moment 3, so each
    // variance is 3 minus the mean squared.
    const double chiMean = std::sqrt(2.0) * std::tgamma(2) / g15;
    const double nakMean = std::tgamma(2.5) / std::tgamma(2) * std::sqrt(3.0 / 2);
    // The expected moments fix the parameter conventions: exponential's p1 is a rate (2 gives mean
    // 0.5), gamma's p2 is a scale (2.5, 2 give mean 5, variance 10), Weibull takes shape 2 then
    // scale 3.
    const MomentCase cases[] = {
        {"normal", normalVariate, 1, 2, 1, 4},
        {"uniform", uniformVariate, 1, 3, 2, 1.0 / 3},
        {"gamma 2.5, 2", gammaVariate, 2.5, 2, 5, 10},
        {"gamma 0.5, 1", gammaVariate, 0.5, 1, 0.5, 0.5},
        {"beta 2, 3", betaVariate, 2, 3, 0.4, 0.04},
        {"exp rate 2", exponentialVariate, 2, 0, 0.5, 0.25},
        {"chi2 3", chiSquareVariate, 3, 0, 3, 6},
        {"t 5", studentVariate, 5, 0, 0, 5.0 / 3},
        {"f 5, 10", fVariate, 5, 10, 1.25, 2.0 * 100 * 13 / (5 * 64 * 6)},
        {"laplace", laplaceVariate, 1, 2, 1, 8},
        {"rayleigh", rayleighVariate, 2, 0, 2 * std::sqrt(pi / 2), (4 - pi) / 2 * 4},
        {"weibull", weibullVariate, 2, 3, 3 * g15, 9 * (1 - g15 * g15)},
        {"half-normal", halfNormalVariate, 2, 0, 2 * std::sqrt(2 / pi), 4 * (1 - 2 / pi)},
        {"lognormal", logNormalVariate, 0, 0.5, std::exp(0.125), (std::exp(0.25) - 1) * std::exp(0.25)},
        {"chi 3", chiVariate, 3, 0, chiMean, 3 - chiMean * chiMean},
        {"nakagami 2, 3", nakagamiVariate, 2, 3, nakMean, 3 - nakMean * nakMean},
    };
    // For the normal case, sigma 2, the mean tolerance is 5 * sqrt(4 / 1e5) ≈ 0.032.
    const int n = 100000;
    std::vector<double> x(n);
    for (const MomentCase& c : cases) {
        seed();
        // ASSERT ends the whole test at the first false return instead of checking moments of a
        // partial sample.
        for (double& v : x) ASSERT_TRUE(c.kernel(ctx, c.p1, c.p2, &v)) << c.what;
        double mean = 0;
        for (double v : x) mean += v;
        mean /= n;
        double m2 = 0;
        double m4 = 0;
        for (double v : x) {
            // d is the squared deviation from the sample mean, so m4 sums fourth powers.
            const double d = (v - mean) * (v - mean);
            m2 += d;
            m4 += d * d;
        }
        m2 /= n;
        m4 /= n;
        EXPECT_NEAR(mean, c.mean, 5 * std::sqrt(c.variance / n)) << c.what;
        // The variance tolerance uses the sample's own spread of squared deviations, (m4 -
        // m2^2)/n, since no exact fourth moment is listed.
        EXPECT_NEAR(m2, c.variance, 5 * std::sqrt((m4 - m2 * m2) / n)) << c.what;
    }
}

}  // namespace
}  // namespace kvx
