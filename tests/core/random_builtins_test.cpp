// rand, randn, randi and rng: shapes and classes, streams reproduced from a
// seed and from a saved rng state, limits, and errors.
#include <cstring>
#include <string>

#include "engine/context/symbols.h"
#include "engine/core/random.h"
#include "engine/core/random_builtins.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

// These tests check the rand, randn, randi and rng builtins. The `call` helper pushes the
// arguments, runs one builtin, reads its single result and then rewinds both stack tops.
// `expectedDraws` copies the generator state, draws values and puts the state back, so a test can
// predict the values the next builtin call will produce. `pushField` reads a field of the struct
// that rng returns. Because `call` rewinds to the stack height it saw on entry, a struct pushed
// beforehand stays in place and later calls can use it.
class RandomBuiltinsTest : public OperatorTest {
protected:
    // Runs f on args with one output and returns the result (status in *st).
    V call(Builtin f, std::vector<V> args, int32_t* st = nullptr, int32_t nargout = 1) {
        // Both tops are saved, so the stack can be put back exactly whether the builtin succeeds
        // or fails.
        const int32_t base = ctx->descTop, baseData = ctx->dataTop;
        for (const V& a : args) pushV(ctx, a);
        const int32_t s = f(ctx, static_cast<int32_t>(args.size()), nargout);
        if (st) *st = s;
        V got;
        // On failure, or when nothing was pushed, the caller gets a default V instead of reading a
        // slot that was never written.
        if (s == kOk && ctx->descTop > base) got = readV(ctx, 0);
        if (s == kOk) {
            // On success the arguments must be consumed and one result must fill three descriptor
            // slots; when nargout is 0 nothing may stay.
            EXPECT_EQ(ctx->descTop, base + (nargout != 0 ? 3 : 0)) << "one result expected";
        }
        // The rewind runs on every path, so leftovers from a failed call cannot shift the stack
        // for the next call.
        ctx->descTop = base;
        ctx->dataTop = baseData;
        return got;
    }

    // The uniform draws the generator gives next (without touching state).
    std::vector<double> expectedDraws(int32_t kind, int n) {
        // RandomState is copied by value, and the copy is written back afterwards, so the draws
        // predict the stream instead of using it up.
        const RandomState saved = ctx->random;
        std::vector<double> v;
        for (int i = 0; i < n; ++i) v.push_back(drawRandomNumber(ctx, kind));
        ctx->random = saved;
        return v;
    }

    // Field `name` of the struct on top, pushed above it.
    void pushField(const char* name) {
        // The test treats an id of 0 as a name that was not found.
        const int32_t id = findSymbol(ctx, name, -1);
        ASSERT_NE(id, 0);
        // The field is read from the struct at position 0 and pushed above it, so callers drop it
        // before reading further fields.
        ASSERT_EQ(pushStructField(ctx, 0, id), kOk);
    }
};

TEST_F(RandomBuiltinsTest, ShapesAndClasses) {
    // With no arguments the result is a 1-by-1 double drawn from [0, 1).
    V x = call(builtinRand, {});
    ASSERT_EQ(x.dims, (std::vector<int32_t>{1, 1}));
    EXPECT_GE(x.re[0], 0);
    EXPECT_LT(x.re[0], 1);
    // Two sizes give rows by columns, and a row of sizes gives N-D dims directly.
    EXPECT_EQ(call(builtinRand, {D(2), D(3)}).dims, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(call(builtinRandn, {Row({2, 1, 3})}).dims, (std::vector<int32_t>{2, 1, 3}));
    // A single size n gives an n-by-n result, here in class single.
    V s = call(builtinRand, {D(3), Str("single")});
    EXPECT_EQ(s.cls, "single");
    EXPECT_EQ(s.dims, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(call(builtinRand, {D(2), Str("double")}).cls, "double");
    // A size of 0 gives a 0-by-0 empty.
    EXPECT_EQ(call(builtinRand, {D(0)}).dims, (std::vector<int32_t>{0, 0}));
    // The "raw" option yields whole numbers no larger than the largest 32-bit unsigned value.
    V raw = call(builtinRand, {D(2), Str("raw")});
    for (double r : raw.re) {
        EXPECT_EQ(r, std::floor(r));
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 4294967295.0);
    }
    int32_t st = 0;
    // Only rand accepts "raw"; randn reports it as an unknown option, and so is an unknown class
    // name such as "float".
    call(builtinRandn, {D(2), Str("raw")}, &st);
    EXPECT_EQ(st, kUnknownOpt);
    call(builtinRand, {D(2), Str("float")}, &st);
    EXPECT_EQ(st, kUnknownOpt);
    // A string in a size position is a type error, not an unknown option.
    call(builtinRand, {D(2), Str("x"), Str("double")}, &st);
    EXPECT_EQ(st, kWrongType47);
    // The struct is pushed by hand because `call` takes only V arguments.
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    EXPECT_EQ(builtinRand(ctx, 1, 1), kWrongType47);  // a struct is no size
}

TEST_F(RandomBuiltinsTest, DrawsFollowTheGeneratorInStorageOrder) {
    // Six uniform draws must fill the 2-by-3 result in storage order, matching how M lays out its
    // list.
    const std::vector<double> u = expectedDraws(kDrawUniform, 6);
    EXPECT_TRUE(sameValue(call(builtinRand, {D(2), D(3)}), M(2, 3, u)));
    const std::vector<double> g = expectedDraws(kDrawNormal, 2);
    EXPECT_TRUE(sameValue(call(builtinRandn, {D(1), D(2)}), Row(g)));
}

TEST_F(RandomBuiltinsTest, SeedingFormRestartsTheStream) {
    // The seed form returns an empty value and selects generator type 1.
    EXPECT_TRUE(sameValue(call(builtinRand, {Str("seed"), D(5)}), Empty()));
    EXPECT_EQ(ctx->random.type, 1);
    const V a = call(builtinRand, {D(1), D(4)});
    // Reseeding switches back to type 1 and restarts the same stream even after another generator
    // was chosen.
    ctx->random.type = 3;  // another generator meanwhile
    call(builtinRand, {Str("seed"), D(5)});
    EXPECT_TRUE(sameValue(call(builtinRand, {D(1), D(4)}), a));
    // Seeds wrap modulo 2^32: -1 is 4294967295.
    call(builtinRand, {Str("seed"), D(-1)});
    const RandomState wrapped = ctx->random;
    const uint32_t word = 4294967295u;
    // Seeding one word 4294967295 directly with type 1 must give exactly the state that seed -1
    // produced.
    seedRandomGenerator(ctx, 1, 1, &word);
    EXPECT_EQ(std::memcmp(&wrapped, &ctx->random, sizeof wrapped), 0);
    int32_t st = 0;
    // A five-element seed is rejected with kBadSize.
    call(builtinRand, {Str("seed"), Row({1, 2, 3, 4, 5})}, &st);
    EXPECT_EQ(st, kBadSize);
}

TEST_F(RandomBuiltinsTest, Randi) {
    // 1000 draws from 1..6 come from the fixture's fixed stream, so every face is expected to
    // appear.
    V x = call(builtinRandi, {D(6), D(1), D(1000)});
    ASSERT_EQ(x.re.size(), 1000u);
    // The array has seven slots so each value indexes directly; slot 0 stays unused.
    bool seen[7] = {};
    for (double v : x.re) {
        ASSERT_TRUE(v >= 1 && v <= 6 && v == std::floor(v)) << v;
        seen[static_cast<int>(v)] = true;
    }
    for (int k = 1; k <= 6; ++k) EXPECT_TRUE(seen[k]) << k;
    // A range [10 12] with one size 2 gives a 2-by-2 of values 10, 11 or 12.
    V y = call(builtinRandi, {Row({10, 12}), D(2)});
    EXPECT_EQ(y.dims, (std::vector<int32_t>{2, 2}));
    for (double v : y.re) EXPECT_TRUE(v == 10 || v == 11 || v == 12) << v;
    // From the uniform draws: floor(u * m) + 1.
    const std::vector<double> u = expectedDraws(kDrawUniform, 3);
    // The range [-2, 2] has m = 5 values, so floor(u·5)+1 is shifted by -3; for example u = 0.5
    // gives floor(2.5)-2 = 0.
    V z = call(builtinRandi, {Row({-2, 2}), D(1), D(3)});
    for (int k = 0; k < 3; ++k) EXPECT_EQ(z.re[k], std::floor(u[k] * 5) - 2);
    EXPECT_EQ(call(builtinRandi, {D(6), D(2), Str("uint8")}).cls, "uint8");
    EXPECT_EQ(call(builtinRandi, {D(6), D(2), Str("int64")}).cls, "int64");
    EXPECT_EQ(call(builtinRandi, {D(6), D(2), Str("single")}).cls, "single");
    // An empty class string falls back to double.
    EXPECT_EQ(call(builtinRandi, {D(6), Str("")}).cls, "double");
    // randi(1) can only give 1.
    EXPECT_EQ(call(builtinRandi, {D(1)}).re, std::vector<double>{1});
}

TEST_F(RandomBuiltinsTest, RandiErrors) {
    // Each row is one argument list and the status it must fail with; option names are
    // case-sensitive, so "Int8" is unknown.
    struct Bad {
        std::vector<V> args;
        int32_t code;
    } cases[] = {
        {{D(6), D(2), Str("Int8")}, kUnknownOpt},
        {{Row({1, 2.5})}, kNonIntArg},
        {{Row({1, 2, 3})}, kBadSize},
        {{Empty()}, kBadSize},
        {{D(0)}, kOutOfRangeArg},   // an empty range
        {{Row({5, 3})}, kOutOfRangeArg},  // an inverted range
        {{D(INFINITY)}, kOutOfRangeArg},
        {{Str("a")}, kWrongType47},
        {{Z(1, 1)}, kWrongType47},
        {{D(6), Str("x"), D(2)}, kWrongType47},  // a size that is not double
    };
    // `call` rewinds after each failure, so one bad case cannot leave arguments behind for the
    // next.
    for (const Bad& b : cases) {
        int32_t st = 0;
        call(builtinRandi, b.args, &st);
        EXPECT_EQ(st, b.code);
    }
}

TEST_F(RandomBuiltinsTest, SavedStateGivesTheSameStream) {
    for (const char* name : {"kiss", "original", "mcg16807", "overton32", "mwc"}) {
        // With nargout 0, rng seeds the named generator and leaves nothing on the stack.
        call(builtinRng, {D(42), Str(name)}, nullptr, 0);
        call(builtinRand, {D(1), D(3)});  // move away from the seed
        // The state struct is pushed below later calls, which rewind to the height above it, so it
        // survives the draws.
        ASSERT_EQ(builtinRng(ctx, 0, 1), kOk);
        // The saved struct is on top: draw, restore a copy, draw again.
        const V x = call(builtinRand, {D(1), D(5)});
        // rng consumes the copy it restores from, and the original struct is dropped at the end of
        // each pass.
        ASSERT_EQ(duplicateValues(ctx, 0, 1), kOk);
        ASSERT_EQ(builtinRng(ctx, 1, 0), kOk);
        const V y = call(builtinRand, {D(1), D(5)});
        EXPECT_TRUE(sameValue(x, y)) << name;
        dropValues(ctx, 0, 1);
    }
}

// A state word of 0 is restored as 0, not replaced by a default word.
TEST_F(RandomBuiltinsTest, ZeroStateWordsAreRestoredExactly) {
    const uint32_t seed[4] = {7, 8, 9, 10};
    seedRandomGenerator(ctx, 4, 1, seed);
    // The state is set by hand so that a word of 0 goes through the save-and-restore round trip.
    ctx->random.word[2] = 0;  // the kiss congruential word passes through 0
    ASSERT_EQ(builtinRng(ctx, 0, 1), kOk);
    const RandomState before = ctx->random;
    const V x = call(builtinRand, {D(1), D(4)});
    ASSERT_EQ(builtinRng(ctx, 1, 0), kOk);
    EXPECT_EQ(std::memcmp(&before, &ctx->random, sizeof before), 0);
    EXPECT_TRUE(sameValue(call(builtinRand, {D(1), D(4)}), x));
    // overton32 whose last words are 0 reports a one-word state.
    ctx->random.type = 4;
    // Type 4 with trailing zero words makes rng report the state as the single word 5.
    ctx->random.word[0] = 5;
    ctx->random.word[1] = ctx->random.word[2] = ctx->random.word[3] = 0;
    ASSERT_EQ(builtinRng(ctx, 0, 1), kOk);
    pushField("state");
    EXPECT_TRUE(sameValue(readV(ctx, 0), D(5)));
    dropValues(ctx, 0, 1);
    const RandomState overton = ctx->random;
    ctx->random.type = 1;
    // The type was switched to 1, so an exact match shows the restore took both the type and the
    // zero words from the struct.
    ASSERT_EQ(builtinRng(ctx, 1, 0), kOk);
    EXPECT_EQ(std::memcmp(&overton, &ctx->random, sizeof overton), 0);
}

TEST_F(RandomBuiltinsTest, RngStruct) {
    // Naming mcg16807 selects generator type 3.
    call(builtinRng, {Str("mcg16807")}, nullptr, 0);
    EXPECT_EQ(ctx->random.type, 3);
    ASSERT_EQ(builtinRng(ctx, 0, 1), kOk);
    pushField("type");
    EXPECT_TRUE(sameValue(readV(ctx, 0), Str("mcg16807")));
    dropValues(ctx, 0, 1);
    pushField("rawmax");
    EXPECT_TRUE(sameValue(readV(ctx, 0), D(2147483647)));
    dropValues(ctx, 0, 1);
    pushField("state");
    EXPECT_TRUE(sameValue(readV(ctx, 0), D(1144108930)));
    // This drops both the field and the struct beneath it.
    dropValues(ctx, 0, 2);
    // Field order: type, state, rawmax.
    ASSERT_EQ(builtinRng(ctx, 0, 1), kOk);
    int32_t id = 0;
    // Index 2 gives "state", which fits the order type, state, rawmax when fields are counted from
    // 1.
    ASSERT_EQ(getFieldNameId(ctx, 0, 2, &id), kOk);
    EXPECT_EQ(id, findSymbol(ctx, "state", -1));
    dropValues(ctx, 0, 1);

    // rng(1, 'mwc') must match seeding generator type 5 with the word 1.
    call(builtinRng, {D(1), Str("mwc")}, nullptr, 0);
    const RandomState viaRng = ctx->random;
    const uint32_t one = 1;
    seedRandomGenerator(ctx, 1, 5, &one);
    EXPECT_EQ(std::memcmp(&viaRng, &ctx->random, sizeof viaRng), 0);

    // A struct without "type" selects kiss; without "state" seeds with 0.
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    // The comparison below shows that an empty struct gives the state of type 1 seeded with 0.
    ASSERT_EQ(builtinRng(ctx, 1, 0), kOk);
    const RandomState viaStruct = ctx->random;
    const uint32_t zero = 0;
    seedRandomGenerator(ctx, 1, 1, &zero);
    EXPECT_EQ(std::memcmp(&viaStruct, &ctx->random, sizeof viaStruct), 0);
}

TEST_F(RandomBuiltinsTest, RngResultsAndErrors) {
    const int32_t base = ctx->descTop;
    // A nargout of -1 is the statement form.
    ASSERT_EQ(builtinRng(ctx, 0, -1), kOk);  // a statement with no argument shows the struct
    EXPECT_EQ(ctx->descTop, base + 3);
    EXPECT_TRUE(isStructValue(ctx, 0));
    dropValues(ctx, 0, 1);
    push(D(5));
    // With an argument, the statement form leaves one void-flagged descriptor instead of a struct.
    ASSERT_EQ(builtinRng(ctx, 1, -1), kOk);  // rng(5) as a statement: void
    EXPECT_EQ(descriptorAt(ctx, 0)->flags, kFlagVoid);
    dropValues(ctx, 0, 1);
    push(D(5));
    // With nargout 0 the stack returns to its height before the call.
    ASSERT_EQ(builtinRng(ctx, 1, 0), kOk);
    EXPECT_EQ(ctx->descTop, base);

    int32_t st = 0;
    // Two numbers are a type error, an unknown generator name is an unknown option, and a
    // five-element state is a size error.
    call(builtinRng, {D(1), D(2)}, &st, 0);
    EXPECT_EQ(st, kWrongType);
    call(builtinRng, {Str("twister")}, &st, 0);
    EXPECT_EQ(st, kUnknownOpt);
    call(builtinRng, {Row({1, 2, 3, 4, 5})}, &st, 0);
    EXPECT_EQ(st, kBadSize);
}

}  // namespace
}  // namespace kvx::testing
