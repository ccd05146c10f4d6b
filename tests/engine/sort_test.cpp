// The Shell-sort family: orders, tie rules, NaN placement, strides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/values/sort.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Picks integers from -50 to 50 and halves them, so a pick of 7 gives 3.5; with only 101 possible
// values, the larger sizes hold many duplicates.
std::vector<double> randomValues(int n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(-50, 50);
    std::vector<double> v(n);
    for (double& x : v) x = pick(random) * 0.5;
    return v;
}

TEST(ShellSort, DoublesMatchAnOrdinarySortAtEverySize) {
    for (int n : {0, 1, 2, 3, 4, 5, 13, 14, 40, 41, 121, 1000}) {
        for (bool descending : {false, true}) {
            // Seeding with the size gives each case fixed data, and want is the same data sorted
            // by std::sort in the requested direction.
            std::vector<double> v = randomValues(n, static_cast<uint32_t>(n)), want = v;
            if (descending) std::sort(want.begin(), want.end(), std::greater<double>());
            else std::sort(want.begin(), want.end());
            shellSortDoubles(n, v.data(), 1, descending);
            EXPECT_EQ(v, want) << "n " << n << (descending ? " descending" : "");
        }
    }
}

// Descending is not a plain reversal: NaNs sort after the numbers in either direction.
TEST(ShellSort, NaNGoesLastInBothDirections) {
    std::vector<double> v = {3, kNaN, 1, kNaN, 2};
    shellSortDoubles(5, v.data(), 1, false);
    // Only the numeric prefix goes through EXPECT_EQ, since NaN compares unequal to itself.
    EXPECT_EQ((std::vector<double>{v[0], v[1], v[2]}), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(std::isnan(v[3]) && std::isnan(v[4]));
    v = {3, kNaN, 1, 2};
    shellSortDoubles(4, v.data(), 1, true);
    EXPECT_EQ((std::vector<double>{v[0], v[1], v[2]}), (std::vector<double>{3, 2, 1}));
    EXPECT_TRUE(std::isnan(v[3]));
}

TEST(ShellSort, StridedItemsSortWithoutTouchingTheOthers) {
    // Column 1 of a 4-by-3 matrix stored row by row: items 1, 4, 7, 10.
    std::vector<double> m = {0, 9, 0, 0, 7, 0, 0, 8, 0, 0, 6, 0};
    // From m[1] with stride 3, the items 9, 7, 8, 6 sit at offsets 1, 4, 7 and 10; they become 6,
    // 7, 8, 9 and the zeros between them stay put.
    shellSortDoubles(4, m.data() + 1, 3, false);
    EXPECT_EQ(m, (std::vector<double>{0, 6, 0, 0, 7, 0, 0, 8, 0, 0, 9, 0}));
}

TEST(ShellSort, CompanionOrdersTiesAndNaNsByTheSmallerCompanion) {
    for (bool descending : {false, true}) {
        std::vector<double> v = {2, kNaN, 1, 2, kNaN, 1};
        std::vector<double> c = {1, 2, 3, 4, 5, 6};
        // Ascending, the 1s carry companions 3 and 6, the 2s carry 1 and 4, and the NaNs carry 2
        // and 5. Descending swaps the groups of 1s and 2s, yet each tie still lists its smaller
        // companion first and the NaNs stay last.
        shellSortWithCompanion(6, v.data(), c.data(), 1, descending);
        const std::vector<double> want = descending ? std::vector<double>{1, 4, 3, 6, 2, 5}
                                                    : std::vector<double>{3, 6, 1, 4, 2, 5};
        EXPECT_EQ(c, want);
    }
}

TEST(ShellSort, ComplexByModulusThenAbsoluteRealThenImaginary) {
    // 1i, -1, 1, -1i: |re| 0 first, and -1i before 1i.
    std::vector<double> re = {0, -1, 1, 0}, im = {1, 0, 0, -1}, c = {1, 2, 3, 4};
    // All four have modulus 1, so the absolute real part decides: 1i and -1i lead, with -1i first
    // by its lower imaginary part. -1 and 1 tie on all three keys, and their expected order 2, 3
    // matches both their companions and their starting order.
    shellSortComplex(4, c.data(), re.data(), im.data(), 1, false);
    EXPECT_EQ(c[0], 4);
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(std::vector<double>(c.begin() + 2, c.end()), (std::vector<double>{2, 3}));
    // Descending reverses the keys; a NaN part still goes last.
    re = {1, kNaN, 3, 0};
    im = {0, 0, 0, 2};
    // A null companion sorts the two parts alone; moduli 1, NaN, 3 and 2 come out as 3, then 2i,
    // then 1, then the NaN.
    shellSortComplex(4, nullptr, re.data(), im.data(), 1, true);
    EXPECT_EQ(re[0], 3);
    EXPECT_EQ(im[1], 2);
    EXPECT_EQ(re[2], 1);
    EXPECT_TRUE(std::isnan(re[3]));
}

TEST(ShellSort, IntegerMembers) {
    std::vector<int32_t> v = {5, -2, 9, 0, -2};
    shellSortInts(v.data(), 5);
    EXPECT_EQ(v, (std::vector<int32_t>{-2, -2, 0, 5, 9}));
    std::vector<int32_t> keys = {3, 1, 2}, comp = {30, 10, 20};
    shellSortIntPairs(keys.data(), comp.data(), 3);
    EXPECT_EQ(comp, (std::vector<int32_t>{10, 20, 30}));
    std::vector<double> values = {2.5, 0.5, 1.5};
    std::vector<int32_t> index = {0, 1, 2};
    // index ends as 1, 2, 0, the starting positions of 0.5, 1.5 and 2.5.
    shellSortWithIndex(3, index.data(), values.data(), 1);
    EXPECT_EQ(index, (std::vector<int32_t>{1, 2, 0}));
}

TEST(ShellSort, IndicesByCallbackAreStableInBothDirections) {
    const std::vector<int16_t> data = {2, -1, 2, -1, 0};
    SortComparatorRecord record{data.data(), nullptr, 1, 1};
    std::vector<int32_t> order(5);
    // Key -1 sits at 1 and 3, 0 at 4, and 2 at 0 and 2; descending keeps equal keys in index order
    // too, giving 0, 2, 4, 1, 3.
    shellSortIndicesByCallback(5, compareInt16Items, order.data(), &record, false);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 4, 0, 2}));
    shellSortIndicesByCallback(5, compareInt16Items, order.data(), &record, true);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 4, 1, 3}));
    int32_t one = 7;
    // The order array is written, not read: 7 comes back as 0, and a count of 0 leaves the null
    // array untouched.
    shellSortIndicesByCallback(1, compareInt16Items, &one, &record, false);
    EXPECT_EQ(one, 0);
    shellSortIndicesByCallback(0, compareInt16Items, nullptr, &record, false);
}

TEST(ShellSort, SixtyFourBitComparatorsUseTheWholeWord) {
    const std::vector<uint64_t> u = {(1ull << 32) + 1, 5, 1ull << 33, 1ull << 32};
    SortComparatorRecord record{u.data(), nullptr, 1, 1};
    std::vector<int32_t> order(4);
    // Unsigned order is 5, 2^32, 2^32+1, 2^33; the low 32 bits alone (1, 5, 0, 0) would order them
    // differently.
    shellSortIndicesByCallback(4, integerComparator(8, true), order.data(), &record, false);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 0, 2}));
    const std::vector<int64_t> s = {-(1ll << 40), 3, -1};
    SortComparatorRecord signedRecord{s.data(), nullptr, 1, 1};
    order.resize(3);
    // Read as signed, -2^40 and -1 precede 3; read as unsigned, -1 would come last.
    shellSortIndicesByCallback(3, integerComparator(8, false), order.data(), &signedRecord, false);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1}));
}

TEST(ShellSort, SingleComparatorKeepsNaNLastWhenDescending) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> data = {1, nan, 3, 2};
    std::vector<int32_t> order(4);
    SortComparatorRecord ascending{data.data(), nullptr, 1, 1};
    shellSortIndicesByCallback(4, compareSingleItems, order.data(), &ascending, false);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 2, 1}));
    SortComparatorRecord descending{data.data(), nullptr, 0, 1};
    shellSortIndicesByCallback(4, compareSingleItems, order.data(), &descending, true);
    // Both directions put the NaN at index 1 last: 1, 2, 3 ascending and 3, 2, 1 descending.
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 0, 1}));
}

TEST(ShellSort, StringItemsInCodeUnitOrderWithPrefixesFirst) {
    testing::Block block(1 << 20);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    for (const char* s : {"b", "a", "ab", "", "\xc3\xa9"}) ASSERT_EQ(pushUtf8String(ctx, -1, s), kOk);
    StringItems items{ctx, 0, 5};
    std::vector<int32_t> order(5);
    shellSortIndicesByCallback(5, compareStringItems, order.data(), &items, false);
    // The empty string (index 3) leads, 'a' precedes its extension 'ab', and the two-byte
    // non-ASCII string follows all the ASCII ones.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2, 0, 4}));
}

}  // namespace
}  // namespace kvx
