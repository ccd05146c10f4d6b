// sort: numeric classes along dimensions, options, index output, strings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/operator_test_support.h"
#include "engine/core/sort_builtin.h"
#include "engine/values/containers.h"
#include "engine/values/strings.h"

namespace kvx::testing {
namespace {

// NaN ends up last in both ascending and descending sorts, as the first two cases expect.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SortBuiltin : public OperatorTest {
protected:
    // Runs sort on the arguments; returns the status. Outputs stay on the stack.
    int32_t sortOf(std::vector<V> args, int32_t nargout, const char* option = nullptr, int extra = -1) {
        // Pushes the arguments, then the optional dimension, then the option, so the option is
        // always the last argument. n counts every push.
        for (const V& a : args) push(a);
        int32_t n = static_cast<int32_t>(args.size());
        if (extra >= 0) {
            push(D(extra));
            ++n;
        }
        if (option != nullptr) {
            EXPECT_EQ(pushString(ctx, -1, option), kOk);
            ++n;
        }
        return builtinSort(ctx, n, nargout);
    }
};

// An empty option works as the default, and "d" is accepted for descending. The char, logical,
// int8 and single cases keep their class.
TEST_F(SortBuiltin, VectorsAndOptions) {
    struct Case {
        V x;
        const char* option;
        V sorted;
    } cases[] = {
        {Row({3, kNaN, 1, 2}), nullptr, Row({1, 2, 3, kNaN})},
        {Row({3, kNaN, 1, 2}), "descend", Row({3, 2, 1, kNaN})},
        {Row({3, 1, 2}), "", Row({1, 2, 3})},
        {Col({2, 3, 1}), "ascend", Col({1, 2, 3})},
        {As("int8", Row({-1, 5, -128})), nullptr, As("int8", Row({-128, -1, 5}))},
        {Str("hello"), nullptr, Str("ehllo")},
        {Lg({1, 0, 1, 0}), "d", Lg({1, 1, 0, 0})},
        {As("single", Row({2, -1, 0.5})), nullptr, As("single", Row({-1, 0.5, 2}))},
        {Cx(Row({0, -1, 1, 0}), {1, 0, 0, -1}), nullptr, Cx(Row({0, 0, -1, 1}), {-1, 1, 0, 0})},
        {Empty(), nullptr, Empty()},
    };
    for (const Case& c : cases) {
        // Records the depth so that each case can check that exactly one output was added.
        // popValue then returns the stack to that depth for the next case.
        const int32_t base = depth();
        ASSERT_EQ(sortOf({c.x}, 1, c.option), kOk) << c.x;
        EXPECT_EQ(depth(), base + 1);
        EXPECT_PRED2(sameValue, readV(ctx), c.sorted);
        popValue(ctx);
    }
}

TEST_F(SortBuiltin, IndexOutputKeepsEqualValuesInOrder) {
    // The index output is second from the top. Equal values keep their input order, so the
    // ascending indices are 2,4,1,3 and the descending ones are 1,3,2,4.
    ASSERT_EQ(sortOf({Row({2, 1, 2, 1})}, 2), kOk);
    EXPECT_PRED2(sameValue, readV(ctx, 0), Row({1, 1, 2, 2}));
    EXPECT_PRED2(sameValue, readV(ctx, 1), Row({2, 4, 1, 3}));
    popValue(ctx);
    popValue(ctx);
    ASSERT_EQ(sortOf({Row({2, 1, 2, 1})}, 2, "d"), kOk);
    EXPECT_PRED2(sameValue, readV(ctx, 0), Row({2, 2, 1, 1}));
    EXPECT_PRED2(sameValue, readV(ctx, 1), Row({1, 3, 2, 4}));
    popValue(ctx);
    popValue(ctx);
    // Class-generic path: uint16 with equal elements.
    ASSERT_EQ(sortOf({As("uint16", Row({7, 3, 7, 3}))}, 2, "d"), kOk);
    EXPECT_PRED2(sameValue, readV(ctx, 0), As("uint16", Row({7, 7, 3, 3})));
    EXPECT_PRED2(sameValue, readV(ctx, 1), Row({1, 3, 2, 4}));
}

// Real doubles sort stably: -0 and +0 keep their order, with and without
// the index, in both directions, and also when the data stack has no room
// for the radix sort's scratch (the in-place merge sort gives the same).
TEST_F(SortBuiltin, EqualDoublesKeepTheirOrderAlsoOnAFullDataStack) {
    std::vector<double> x;
    // Values are 1.5 where k%7 is 3, -0 where k%3 is 0, and +0 otherwise. For example, k=0 gives
    // -0, k=1 gives +0 and k=3 gives 1.5, for six 1.5s in all.
    for (int k = 0; k < 40; ++k) x.push_back(k % 7 == 3 ? 1.5 : (k % 3 == 0 ? -0.0 : 0.0));
    for (const bool fullStack : {false, true}) {
        if (fullStack) {
            int64_t bytes = 0;
            getFreeDataSpace(ctx, &bytes, nullptr);
            double* filler = nullptr;
            // Fills the data stack so that only about 2000 doubles' worth of space remains. The
            // filler stays below every sort in this pass.
            ASSERT_EQ(pushMatrix(ctx, 1, int32_t(bytes / 8) - 2000, &filler, nullptr), kOk);
        }
        for (const char* option : {"ascend", "descend"}) {
            for (const int32_t nargout : {1, 2}) {
                ASSERT_EQ(sortOf({Row(x)}, nargout, option), kOk);
                const std::vector<double> sorted = readV(ctx, 0).re;
                // The zeros in input order, then the 1.5s (before them when descending).
                std::vector<double> zeros, want;
                // v == 0.0 holds for both -0 and +0, so zeros keeps each sign in input order. The
                // signbit check below is what tells the two apart.
                for (double v : x)
                    if (v == 0.0) zeros.push_back(v);
                const std::vector<double> ones(x.size() - zeros.size(), 1.5);
                const bool ascending = option[0] == 'a';
                want = ascending ? zeros : ones;
                want.insert(want.end(), ascending ? ones.begin() : zeros.begin(), ascending ? ones.end() : zeros.end());
                ASSERT_EQ(sorted.size(), want.size());
                for (size_t k = 0; k < want.size(); ++k)
                    EXPECT_TRUE(sorted[k] == want[k] && std::signbit(sorted[k]) == std::signbit(want[k]))
                        << option << " nargout " << nargout << (fullStack ? " full stack" : "") << " at " << k;
                // Pops the outputs but not the filler, which the remaining cases of this pass also
                // need.
                for (int32_t k = 0; k < nargout; ++k) popValue(ctx);
            }
        }
    }
}

TEST_F(SortBuiltin, AlongDimensions) {
    ASSERT_EQ(sortOf({M(2, 2, {3, 1, 2, 4})}, 1), kOk);
    // Dimension 1 sorts each column independently.
    EXPECT_PRED2(sameValue, readV(ctx), M(2, 2, {2, 1, 3, 4}));
    popValue(ctx);
    ASSERT_EQ(sortOf({M(2, 2, {3, 1, 2, 4})}, 1, nullptr, 2), kOk);
    // Sorting along dimension 2 orders each row instead.
    EXPECT_PRED2(sameValue, readV(ctx), M(2, 2, {1, 3, 2, 4}));
    popValue(ctx);
    // Dimension 5 has one element per slice, so the values are unchanged and every index is 1.
    ASSERT_EQ(sortOf({M(2, 2, {3, 1, 2, 4})}, 2, nullptr, 5), kOk);
    EXPECT_PRED2(sameValue, readV(ctx, 0), M(2, 2, {3, 1, 2, 4}));
    EXPECT_PRED2(sameValue, readV(ctx, 1), M(2, 2, {1, 1, 1, 1}));
    popValue(ctx);
    popValue(ctx);
    // Third dimension of a 1x2x2 int32 array, descending, with the option last.
    ASSERT_EQ(sortOf({Nd({1, 2, 2}, {1, 5, 3, 2}, "int32")}, 2, "descend", 3), kOk);
    EXPECT_PRED2(sameValue, readV(ctx, 0), Nd({1, 2, 2}, {3, 5, 1, 2}, "int32"));
    EXPECT_PRED2(sameValue, readV(ctx, 1), Nd({1, 2, 2}, {2, 1, 1, 2}));
}

TEST_F(SortBuiltin, Uint64AboveTwoToTheThirtyTwo) {
    push(As("uint64", Row({0, 0, 0})));
    uint64_t* data = nullptr;
    ArrayView view;
    ASSERT_EQ(viewArray(ctx, 0, &view), kOk);
    // Overwrites the raw 64-bit elements in place through the view. The expected order 9, 2^32+7,
    // 2^33 holds only if all 64 bits are compared.
    data = static_cast<uint64_t*>(view.elements);
    data[0] = (1ull << 32) + 7;
    data[1] = 1ull << 33;
    data[2] = 9;
    ASSERT_EQ(builtinSort(ctx, 1, 1), kOk);
    ASSERT_EQ(viewArray(ctx, 0, &view), kOk);
    data = static_cast<uint64_t*>(view.elements);
    EXPECT_EQ(data[0], 9u);
    EXPECT_EQ(data[1], (1ull << 32) + 7);
    EXPECT_EQ(data[2], 1ull << 33);
}

TEST_F(SortBuiltin, StringsOfAListOrCellGiveAList) {
    for (const char* s : {"b", "a", "ab", "a"}) ASSERT_EQ(pushString(ctx, -1, s), kOk);
    ASSERT_EQ(packValues(ctx, 4, 0, nullptr, 0), kOk);
    // Two outputs are asked for, so the index row sits at depth 1 under the sorted list.
    ASSERT_EQ(builtinSort(ctx, 1, 2), kOk);
    ASSERT_TRUE(isContainerFlags(descriptorAt(ctx, 0)->flags));
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerList);
    EXPECT_PRED2(sameValue, readV(ctx, 1), Row({2, 4, 3, 1}));
    const char* want[] = {"a", "a", "ab", "b"};
    for (int32_t k = 1; k <= 4; ++k) {
        // Pushes element k (counted from 1) of the list on top, reads it as text, then pops it.
        ASSERT_EQ(pushContainerElement(ctx, 0, k), kOk);
        char text[8] = {};
        int32_t length = 0;
        ASSERT_EQ(copyStringArgument(ctx, 0, text, sizeof text, &length), kOk);
        EXPECT_STREQ(text, want[k - 1]);
        popValue(ctx);
    }
    popValue(ctx);
    popValue(ctx);
    // A cell array also gives a list.
    const int32_t dims[2] = {1, 2};
    ASSERT_EQ(pushCellArray(ctx, 2, dims), kOk);
    // The cell's two elements are empty values rather than strings, so the cell is refused.
    ASSERT_EQ(builtinSort(ctx, 1, 1), kWrongType);  // [] elements are no strings
}

TEST_F(SortBuiltin, Errors) {
    const int32_t base = depth();
    EXPECT_EQ(sortOf({Row({1, 2})}, 1, "x"), kUnknownOpt);
    ctx->descTop = base * 3;
    ctx->dataTop = 0;
    // A dimension of 0 is refused.
    EXPECT_EQ(sortOf({Row({1, 2})}, 1, nullptr, 0), kBadDim);
    ctx->descTop = 0;
    ctx->dataTop = 0;
    push(Row({1, 2}));
    push(Row({1, 2}));
    // A non-scalar second argument is refused as the dimension.
    EXPECT_EQ(builtinSort(ctx, 2, 1), kNonScalarArg);
    ctx->descTop = 0;
    ctx->dataTop = 0;
    push(Row({1, 2}));
    push(D(1.5));
    EXPECT_EQ(builtinSort(ctx, 2, 1), kNonIntArg);
    ctx->descTop = 0;
    ctx->dataTop = 0;
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, nullptr, 0), kOk);
    // A list holding a number is refused; only lists of strings are sorted.
    EXPECT_EQ(builtinSort(ctx, 1, 1), kWrongType);
    ctx->descTop = 0;
    ctx->dataTop = 0;
    ASSERT_EQ(pushString(ctx, -1, "a"), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, nullptr, 0), kOk);
    push(D(1));
    push(D(1));
    // With a list, the extra dimension arguments make too many inputs.
    EXPECT_EQ(builtinSort(ctx, 3, 1), kTooManyArgin);
    // No output asked: the arguments go and nothing is left.
    ctx->descTop = 0;
    ctx->dataTop = 0;
    push(Row({2, 1}));
    // With nargout 0, the input is consumed and nothing is pushed.
    EXPECT_EQ(builtinSort(ctx, 1, 0), kOk);
    EXPECT_EQ(depth(), 0);
}

}  // namespace
}  // namespace kvx::testing
