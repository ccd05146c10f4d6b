/*
 * Checks the engine's seeded random generator on a context built in a fixed-size block. It covers
 * the first raw words each generator type yields from its default seeds, the lookup of generator
 * names, how seed arrays are stored per type, and how drawRandomNumber turns raw words into raw,
 * uniform, range and normal values. Every draw advances the state in ctx->random, so each test
 * seeds explicitly before it reads words. The normal-draw tests replay the stream on a copied
 * context to predict exactly which words a draw consumes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/context/context.h"
#include "engine/core/random.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

class RandomTest : public ::testing::Test {
protected:
    // Each test gets a fresh context from a 32 KiB block; ASSERT_NE ends the test on failed
    // creation, so later uses of ctx never see null.
    void SetUp() override { ctx = block.create(); ASSERT_NE(ctx, nullptr); }
    testing::Block block{32 * 1024};
    EngineContext* ctx = nullptr;
};

// One row per generator type, with the three words expected right after seeding that type with no
// seed array.
struct CheckValues {
    int32_t type;
    uint32_t first, second, third;
};

TEST_F(RandomTest, FirstRawWordsFromDefaultSeeds) {
    const CheckValues table[] = {{1, 769445856u, 742012328u, 2121196314u},
                                 {2, 1013633918u, 1129852723u, 1275092524u},
                                 {3, 470211272u, 101027544u, 1457850878u},
                                 {4, 2797693339u, 1207622418u, 2162684654u},
                                 {5, 820856226u, 2331188998u, 4033440000u}};
    for (const CheckValues& c : table) {
        // A count of 0 with a null array selects the type on its default seeds; the same context
        // is reused across rows, so each reseed must fully replace the previous type's state.
        seedRandomGenerator(ctx, 0, c.type, nullptr);
        EXPECT_EQ(nextRandomWord(ctx), c.first) << c.type;
        EXPECT_EQ(nextRandomWord(ctx), c.second) << c.type;
        EXPECT_EQ(nextRandomWord(ctx), c.third) << c.type;
    }
}

// A fresh context is already on type 1 with kDefaultSeeds, so its first word equals the type-1 row
// of the table above without any seeding call.
TEST_F(RandomTest, NewContextStartsOnKissWithDefaults) {
    EXPECT_EQ(ctx->random.type, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->random.word[i], kDefaultSeeds[i]);
    EXPECT_EQ(nextRandomWord(ctx), 769445856u);
}

TEST_F(RandomTest, GeneratorNames) {
    int32_t id = -1;
    // "default" resolves to the same id as "kiss".
    EXPECT_EQ(findRandomGenerator("default", -1, &id), kOk);
    EXPECT_EQ(id, 1);
    const std::pair<const char*, int32_t> names[] = {
        {"kiss", 1}, {"original", 2}, {"mcg16807", 3}, {"overton32", 4}, {"mwc", 5}};
    for (const auto& [name, expected] : names) {
        EXPECT_EQ(findRandomGenerator(name, -1, &id), kOk);
        EXPECT_EQ(id, expected);
    }
    id = -1;
    // Matching is exact: a changed case, a prefix, a trailing space or the empty string gives
    // kUnknownOpt and leaves id at -1.
    for (const char* bad : {"Kiss", "kis", "kiss ", ""}) {
        EXPECT_EQ(findRandomGenerator(bad, -1, &id), kUnknownOpt) << bad;
        EXPECT_EQ(id, -1);
    }
    // With length 4 only "kiss" is compared, so the longer string still resolves.
    EXPECT_EQ(findRandomGenerator("kissing", 4, &id), kOk);  // counted length
}

TEST_F(RandomTest, SeedingRules) {
    const uint32_t mwcSeed[2] = {5, 0};
    // Seeding type 5 with {5, 0} stores 5 but leaves word[1] at 521288629, not the zero given, and
    // clears word[2].
    seedRandomGenerator(ctx, 2, 5, mwcSeed);
    EXPECT_EQ(ctx->random.word[0], 5u);
    EXPECT_EQ(ctx->random.word[1], 521288629u);
    EXPECT_EQ(ctx->random.word[2], 0u);

    const uint32_t seven = 7, zeros[2] = {0, 0};
    // For type 2, word[1] reads 1 both after a single seed word and after an explicit zero, so a
    // zero never remains there.
    seedRandomGenerator(ctx, 1, 2, &seven);
    EXPECT_EQ(ctx->random.word[0], 7u);
    EXPECT_EQ(ctx->random.word[1], 1u);
    seedRandomGenerator(ctx, 2, 2, zeros);
    EXPECT_EQ(ctx->random.word[0], 0u);
    EXPECT_EQ(ctx->random.word[1], 1u);

    // A zero seed for type 3 leaves the same word as the defaults give.
    seedRandomGenerator(ctx, 1, 3, zeros);
    EXPECT_EQ(ctx->random.word[0], 1144108930u);
    seedRandomGenerator(ctx, 0, 3, nullptr);
    EXPECT_EQ(ctx->random.word[0], 1144108930u);

    // Type 4 adds differently masked parts of the seed to its three default words; e.g. s =
    // 0x12345678 gives word[0] = 0x345678 + 735593496 = 739023504, and a zero seed leaves the
    // defaults.
    seedRandomGenerator(ctx, 1, 4, zeros);
    EXPECT_EQ(ctx->random.word[0], 735593496u);
    EXPECT_EQ(ctx->random.word[1], 1640766258u);
    EXPECT_EQ(ctx->random.word[2], 481793190u);
    const uint32_t s = 0x12345678u;
    seedRandomGenerator(ctx, 1, 4, &s);
    EXPECT_EQ(ctx->random.word[0], (s & 0xFFFFFFu) + 735593496u);
    EXPECT_EQ(ctx->random.word[1], (s & 0xFFFFFu) + 1640766258u);
    EXPECT_EQ(ctx->random.word[2], (s >> 13) + 481793190u);
    // All-zero words for type 4 make every raw word 0, the state the normal-draw test below relies
    // on.
    seedRandomGenerator(ctx, 2, 4, zeros);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(nextRandomWord(ctx), 0u);

    // Type 0 keeps the current generator.
    seedRandomGenerator(ctx, 0, 0, nullptr);
    EXPECT_EQ(ctx->random.type, 4);
}

TEST_F(RandomTest, McgFixedPoint) {
    // Both 2^31 - 1 and 2^31 + 1 reach 2147483647 by the second word and stay there, and a uniform
    // draw of that state is exactly 1.0, so this type reaches the closed upper end.
    for (uint32_t seed : {2147483647u, 2147483649u}) {
        seedRandomGenerator(ctx, 1, 3, &seed);
        nextRandomWord(ctx);
        EXPECT_EQ(nextRandomWord(ctx), 2147483647u);
        EXPECT_EQ(drawRandomNumber(ctx, kDrawUniform), 1.0);
    }
}

TEST_F(RandomTest, DrawKinds) {
    seedRandomGenerator(ctx, 0, 1, nullptr);
    EXPECT_EQ(drawRandomNumber(ctx, kDrawRaw), 769445856.0);
    EXPECT_EQ(drawRandomNumber(ctx, kDrawUniform), 742012328.0 / 4294967296.0);
    // kDrawRange reports the raw word span 2^32 without drawing; the variates fixture divides by
    // it.
    EXPECT_EQ(drawRandomNumber(ctx, kDrawRange), 4294967296.0);
    EXPECT_EQ(drawRandomNumber(ctx, 9), 0.0);
    EXPECT_EQ(nextRandomWord(ctx), 2121196314u);  // range and unknown kinds drew nothing
}

TEST_F(RandomTest, NormalDrawUsesLogOfFirstAndSineOfSecond) {
    seedRandomGenerator(ctx, 0, 1, nullptr);
    const double u1 = 769445856.0 / 4294967296.0, u2 = 742012328.0 / 4294967296.0;
    // Box–Muller: the first uniform goes into the logarithm, the second into the sine, so swapping
    // their order would change the value.
    EXPECT_EQ(drawRandomNumber(ctx, kDrawNormal), std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * M_PI * u2));
}

TEST_F(RandomTest, NormalDrawNeverInfinite) {
    // overton32 with zero streams produces only zeros: the bounded redraw
    // gives NaN (0 * Inf), never an infinite value.
    const uint32_t zeros[2] = {0, 0};
    seedRandomGenerator(ctx, 2, 4, zeros);
    // isinf rather than isfinite is checked, because NaN is the accepted outcome here.
    EXPECT_FALSE(std::isinf(drawRandomNumber(ctx, kDrawNormal)));
}

TEST_F(RandomTest, NormalDrawRedrawsAZeroFirstUniform) {
    // "original" with a zero xorshift stream returns its congruential state;
    // this state makes the next raw word exactly 0.
    ctx->random.type = 2;
    // With word[1] zero, the copy shows the first word is 0 and yields the two words the draw must
    // use after skipping it.
    ctx->random.word[0] = 634785765u;
    ctx->random.word[1] = 0;
    EngineContext copy = *ctx;
    EXPECT_EQ(nextRandomWord(&copy), 0u);
    const double u1 = nextRandomWord(&copy) / 4294967296.0;
    const double u2 = nextRandomWord(&copy) / 4294967296.0;
    // A zero first uniform would make log(0) infinite; the draw must discard that word and use the
    // next two.
    const double z = drawRandomNumber(ctx, kDrawNormal);
    EXPECT_TRUE(std::isfinite(z));
    EXPECT_EQ(z, std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * M_PI * u2));
}

}  // namespace
}  // namespace kvx
