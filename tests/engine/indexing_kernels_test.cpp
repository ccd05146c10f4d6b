// The indexing kernels on values on the stack: storage order, subscript
// checks, reading, assignment with growth and class change, deletion plans
// and element offset arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/operator_test_support.h"
#include "engine/context/heap.h"
#include "engine/values/containers.h"
#include "engine/values/indexing.h"

namespace kvx::testing {
namespace {

// Every helper empties the value stack before pushing, so each case starts at depth 0 and
// positions counted from the top are fixed by what the helper pushed.
class IndexingKernels : public OperatorTest {
protected:
    // Checking the heap after every test makes a kernel that damages the block layout fail in the
    // test that ran it, not in a later one.
    void TearDown() override { EXPECT_TRUE(checkHeapConsistency(ctx)); }

    // Pushes the target and the subscripts (nullptr entries are colons) and
    // converts them; returns the colon mask.
    uint32_t pushSubscripts(std::vector<const V*> subs) {
        // Bit i is set when position i is a colon, e.g. {nullptr, &two} gives mask 1. Colons push
        // nothing, so the stack holds only the non-colon subscripts, in order.
        uint32_t mask = 0;
        for (size_t i = 0; i < subs.size(); ++i) {
            if (subs[i] == nullptr) mask |= 1u << i;
            else push(*subs[i]);
        }
        int32_t count = 0;
        // The total count and the mask together tell the converter which positions have a pushed
        // value. The count it returns is not used here.
        EXPECT_EQ(convertSubscripts(&count, mask, static_cast<int32_t>(subs.size()), ctx, true), kOk);
        return mask;
    }

    // target(subs...) read through the kernel; the result stays on top.
    int32_t read(const V& target, std::vector<const V*> subs) {
        ctx->descTop = ctx->dataTop = 0;
        push(target);
        const uint32_t mask = pushSubscripts(subs);
        ArrayTarget t;
        // Positions count down from the top. The target lies under the nv pushed subscripts, and
        // since the stack was emptied first, depth() - 1 equals nv.
        EXPECT_EQ(describeStackArray(ctx, static_cast<int32_t>(depth()) - 1, &t), kOk);
        // The Reading test expects depth 2 afterwards: the subscripts are gone and the result sits
        // above the target.
        return gatherSelection(ctx, t, static_cast<int32_t>(subs.size()), mask);
    }

    // target(subs...) = value through the kernel; the new target on top.
    int32_t assign(const V* target, const V& value, std::vector<const V*> subs) {
        ctx->descTop = ctx->dataTop = 0;
        // With no target, assignSelection gets a null ArrayTarget and builds a new value. For
        // example, assigning 5 at position 3 gives Row({0, 0, 5}).
        if (target != nullptr) push(*target);
        push(value);
        const uint32_t mask = pushSubscripts(subs);
        int32_t nv = 0;
        // Only non-colon subscripts take a stack slot, so the value is nv below the top and the
        // target nv + 1 below.
        for (const V* s : subs) nv += s != nullptr;
        ArrayTarget t;
        if (target != nullptr) {
            EXPECT_EQ(describeStackArray(ctx, nv + 1, &t), kOk);
        }
        bool built = false;
        const int32_t st = assignSelection(target ? &t : nullptr, ctx, nv, static_cast<int32_t>(subs.size()), mask, &built);
        if (st != kOk) return st;
        // When built is false the kernel wrote into the target below. Popping the nv subscripts
        // and the value leaves that target on top for readV. When built is true the new value is
        // already on top.
        if (!built) {
            // Written in place: bring the target to the top.
            for (int32_t i = 0; i < nv + 1; ++i) popValue(ctx);
        }
        return kOk;
    }
};

TEST_F(IndexingKernels, StorageOrderAndDimensionSplit) {
    const int32_t dims[3] = {2, 3, 4};
    const int32_t s21[2] = {1, 0};
    EXPECT_EQ(subscriptsToLinearIndex(2, s21, 2, dims), 3);
    const int32_t s213[3] = {1, 0, 2};
    EXPECT_EQ(subscriptsToLinearIndex(3, s213, 3, dims), 0 + 3 * (1 + 2 * 2));
    int64_t outer = 0, length = 0, inner = 0;
    int32_t dim = 0;
    // For each dimension, outer * length * inner is 24, the element count of 2x3x4, and length is
    // the size of the chosen dimension.
    splitDimensions(&dim, &outer, &length, &inner, 3, dims);
    EXPECT_EQ((std::vector<int64_t>{outer, length, inner}), (std::vector<int64_t>{4, 2, 3}));
    dim = 1;
    splitDimensions(&dim, &outer, &length, &inner, 3, dims);
    EXPECT_EQ((std::vector<int64_t>{outer, length, inner}), (std::vector<int64_t>{8, 3, 1}));
    dim = 2;
    splitDimensions(&dim, &outer, &length, &inner, 3, dims);
    EXPECT_EQ((std::vector<int64_t>{outer, length, inner}), (std::vector<int64_t>{1, 4, 6}));
    const int32_t row[2] = {1, 5};
    // With -1 the call picks a dimension itself. For the 1x5 row it writes back 1, the dimension
    // of length 5.
    dim = -1;
    splitDimensions(&dim, &outer, &length, &inner, 2, row);
    EXPECT_EQ(dim, 1);
    EXPECT_EQ(length, 5);
}

TEST_F(IndexingKernels, Reading) {
    const V A = M(2, 3, {1, 2, 3, 4, 5, 6});
    const V four = D(4), one = D(1), two = D(2), col13 = Col({1, 3}), row31 = Row({3, 1});
    const V mask = Lg({1, 0, 1});
    struct Case {
        V target;
        std::vector<const V*> subs;
        V want;
    } cases[] = {
        {A, {&four}, D(4)},
        {A, {&two, &one}, D(4)},
        {A, {nullptr}, Col({1, 2, 3, 4, 5, 6})},
        {A, {nullptr, &two}, Col({2, 5})},
        {A, {&row31, &row31}, M(2, 2, {0, 0, 0, 0})},  // placeholder, replaced below
        {Row({10, 20, 30}), {&col13}, Row({10, 30})},
        {Col({10, 20, 30}), {&row31}, Col({30, 10})},
        {M(2, 2, {1, 2, 3, 4}), {&col13}, Col({1, 3})},
        {Row({10, 20, 30}), {&mask}, Row({10, 30})},
        {Str("abc"), {&row31}, Str("ca")},
        {As("int16", Row({-1, 7, 9})), {&two}, S(7, "int16")},
        {Cx(Row({1, 2}), {3, 4}), {&two}, Z(2, 4)},
    };
    cases[4].subs = {&two, &row31};
    cases[4].want = Row({6, 4});
    for (const Case& c : cases) {
        ASSERT_EQ(read(c.target, c.subs), kOk) << c.target;
        EXPECT_EQ(depth(), 2);
        EXPECT_PRED2(sameValue, readV(ctx), c.want);
    }
    // A 2x3x4 array: x(2, 1, 4) and x(:, :, 2).
    std::vector<double> values(24);
    // The values 1..24 are in storage order. x(2,1,4) = 22 and x(:,:,2) = 7..12 show that each
    // page holds six consecutive stored values.
    for (int k = 0; k < 24; ++k) values[k] = k + 1;
    const V x = Nd({2, 3, 4}, values);
    const V three = D(3);
    ASSERT_EQ(read(x, {&two, &one, &four}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), D(22));
    ASSERT_EQ(read(x, {nullptr, nullptr, &two}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), M(2, 3, {7, 8, 9, 10, 11, 12}));
    // The result keeps the trailing 3x4 shape as 1x3x4 instead of being flattened to one row.
    ASSERT_EQ(read(x, {&two, nullptr}), kOk);  // the final colon covers pages
    EXPECT_PRED2(sameValue, readV(ctx), Nd({1, 3, 4}, {4, 5, 6, 10, 11, 12, 16, 17, 18, 22, 23, 24}));
    (void)three;
}

TEST_F(IndexingKernels, ReadingErrors) {
    const V A = M(2, 3, {1, 2, 3, 4, 5, 6});
    const V seven = D(7), zero = D(0), short_ = Lg({1, 0}), one = D(1);
    EXPECT_EQ(read(A, {&seven}), kIndexOutOfRange);
    EXPECT_EQ(read(A, {&zero}), kIndexOutOfRange);
    EXPECT_EQ(read(Row({1, 2, 3}), {&short_}), kIncompSizeSel);
    const V x = Nd({2, 3, 4}, std::vector<double>(24, 1.0));
    // Two non-colon subscripts on a 3-d array fail, while the same count ending in a colon
    // succeeds.
    EXPECT_EQ(read(x, {&one, &one}), kWrongNumInd);
    // Seventeen subscripts give kBadDim rather than a range error, though each one is 1.
    std::vector<const V*> many(17, &one);
    EXPECT_EQ(read(A, many), kBadDim);
    // Conversion: not numeric, not an integer, beyond int32.
    ctx->descTop = ctx->dataTop = 0;
    push(A);
    // An empty list as the subscript supplies a value that is not numeric.
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    int32_t count = 0;
    EXPECT_EQ(convertSubscripts(&count, 0, 1, ctx, true), kBadIndexType);
    ctx->descTop = ctx->dataTop = 0;
    push({A, D(1.5)});
    EXPECT_EQ(convertSubscripts(&count, 0, 1, ctx, true), kNonIntegerIndex);
    ctx->descTop = ctx->dataTop = 0;
    // 1e10 is a whole number, so the failure is one of range, not of type.
    push({A, D(1e10)});
    EXPECT_EQ(convertSubscripts(&count, 0, 1, ctx, true), kIndexOutOfRange);
}

TEST_F(IndexingKernels, AssignmentWithGrowthAndClasses) {
    const V A = M(2, 3, {1, 2, 3, 4, 5, 6});
    const V one = D(1), two = D(2), three = D(3), five = D(5), seven = D(7), pair = Row({1, 1});
    // A(1,5) on a 2x3 matrix widens it to 2x5, and the new cells are zero.
    ASSERT_EQ(assign(&A, D(7), {&one, &five}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), M(2, 5, {1, 2, 3, 0, 7, 4, 5, 6, 0, 0}));
    // A linear position past the end of a matrix is rejected. Rows and columns grow along their
    // length instead, as the next two cases show.
    EXPECT_EQ(assign(&A, D(1), {&seven}), kIndexOutOfRange);
    const V r = Row({1, 2, 3});
    ASSERT_EQ(assign(&r, D(1), {&seven}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), Row({1, 2, 3, 0, 0, 0, 1}));
    const V c = Col({1, 2});
    ASSERT_EQ(assign(&c, D(9), {&three}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), Col({1, 2, 9}));
    ASSERT_EQ(assign(nullptr, D(5), {&three}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), Row({0, 0, 5}));
    const V B = M(2, 2, {1, 2, 3, 4});
    // A complex value turns the whole real matrix complex, and the untouched cells get zero
    // imaginary parts.
    ASSERT_EQ(assign(&B, Z(0, 1), {&two}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), Cx(M(2, 2, {1, 0, 3, 4}), {0, 1, 0, 0}));
    ASSERT_EQ(assign(&B, Row({8, 9}), {&pair}), kOk);  // repeated position: the last wins
    EXPECT_PRED2(sameValue, readV(ctx), M(2, 2, {9, 2, 3, 4}));
    ASSERT_EQ(assign(&B, D(0), {nullptr, &two}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), M(2, 2, {1, 0, 3, 0}));
    EXPECT_EQ(assign(&B, Row({1, 2, 3}), {nullptr}), kIncompAsgnSize);
    const V l = Lg({0, 0});
    // Any nonzero value stored into a logical array becomes 1.
    ASSERT_EQ(assign(&l, D(256), {&one}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), Lg({1, 0}));
    const V t = Str("abc");
    ASSERT_EQ(assign(&t, D(65), {&two}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), Str("aAc"));
    const V n = As("int8", Row({1, 2}));
    // 300 stored into int8 gives 44, which is 300 - 256, so the value wraps instead of saturating.
    ASSERT_EQ(assign(&n, D(300), {&two}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), As("int8", Row({1, 44})));
    ASSERT_EQ(assign(&n, D(3), {&three}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), As("int8", Row({1, 2, 3})));
    const V g = M(2, 2, {1, 2, 3, 4});
    // A third subscript of 2 on a 2x2 matrix adds a second page, zero-filled except for the
    // assigned cell.
    ASSERT_EQ(assign(&g, D(5), {&two, &two, &two}), kOk);
    EXPECT_PRED2(sameValue, readV(ctx), Nd({2, 2, 2}, {1, 2, 3, 4, 0, 0, 0, 5}));
    ctx->descTop = ctx->dataTop = 0;
    push(A);
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    push(one);
    int32_t count = 0;
    ASSERT_EQ(convertSubscripts(&count, 0, 1, ctx, false), kOk);
    ArrayTarget at;
    ASSERT_EQ(describeStackArray(ctx, 2, &at), kOk);
    bool built = false;
    // Here the value is the empty list pushed above A, and putting it into the numeric matrix
    // gives kWrongType47.
    EXPECT_EQ(assignSelection(&at, ctx, 1, 1, 0, &built), kWrongType47);
}

TEST_F(IndexingKernels, DeletionPlans) {
    const int32_t dims33[2] = {3, 3};
    const V two = D(2), one = D(1), both = Row({3, 1, 3});
    struct Case {
        std::vector<const V*> subs;
        int32_t status;
        std::vector<int32_t> dims;
        std::vector<int64_t> kept;
    } cases[] = {
        {{nullptr, &two}, kOk, {3, 2}, {0, 2, 3, 5, 6, 8}},
        {{&both, nullptr}, kOk, {1, 3}, {3, 4, 5}},
        {{&one, &two}, kDelMultipleDim, {}, {}},
        {{&both}, kOk, {1, 7}, {1, 3, 4, 5, 6, 7, 8}},
        {{nullptr, nullptr}, kOk, {0, 0}, {}},
    };
    // Each case deletes from a 3x3 array. For {3, 1, 3}, the repeated 3 removes only one element,
    // so 9 - 2 leaves a 1x7 row.
    for (const Case& c : cases) {
        ctx->descTop = ctx->dataTop = 0;
        const uint32_t mask = pushSubscripts(c.subs);
        DeletionPlan plan;
        ASSERT_EQ(prepareDeletion(ctx, 2, dims33, static_cast<int32_t>(c.subs.size()), mask, &plan), c.status);
        if (c.status != kOk) continue;
        EXPECT_TRUE(plan.deletes);
        EXPECT_EQ(std::vector<int32_t>(plan.dims, plan.dims + plan.ndims), c.dims);
        std::vector<int64_t> kept;
        // The callback gets each kept source offset with its destination. Requiring to to equal
        // the count so far proves that destinations are dense and in order.
        forEachKeptElement(plan, [&](int64_t from, int64_t to) {
            EXPECT_EQ(to, static_cast<int64_t>(kept.size()));
            kept.push_back(from);
        });
        EXPECT_EQ(kept, c.kept);
    }
    // A column stays a column; an empty selection deletes nothing.
    const int32_t column[2] = {3, 1};
    ctx->descTop = ctx->dataTop = 0;
    uint32_t mask = pushSubscripts({&two});
    DeletionPlan plan;
    ASSERT_EQ(prepareDeletion(ctx, 2, column, 1, mask, &plan), kOk);
    EXPECT_EQ(std::vector<int32_t>(plan.dims, plan.dims + 2), (std::vector<int32_t>{2, 1}));
    const V none = Empty();
    ctx->descTop = ctx->dataTop = 0;
    mask = pushSubscripts({&none});
    ASSERT_EQ(prepareDeletion(ctx, 2, column, 1, mask, &plan), kOk);
    EXPECT_FALSE(plan.deletes);
}

TEST_F(IndexingKernels, OffsetArraysRearrangeContainers) {
    // A 2x2 cell {1, 2; 3, 4}: offsets, then the cell rebuilt from the
    // transposed offsets is the transposed cell.
    const int32_t dims[2] = {2, 2};
    for (int32_t k = 1; k <= 4; ++k) {
        ASSERT_EQ(pushDouble(ctx, k), kOk);
    }
    // The four doubles are packed into one container and reshaped to 2x2 before their offsets are
    // taken.
    ASSERT_EQ(packValues(ctx, 4, 0, nullptr, 0), kOk);
    ASSERT_EQ(reshapeContainer(ctx, 2, dims), kOk);
    // The offset array is int32 with the container's shape, one entry per element.
    ASSERT_EQ(makeElementOffsetArray(ctx, 0, false), kOk);
    ArrayTarget offsets;
    ASSERT_EQ(describeStackArray(ctx, 0, &offsets), kOk);
    EXPECT_EQ(offsets.code, kCodeInt32);
    EXPECT_EQ(std::vector<int32_t>(offsets.dims, offsets.dims + 2), (std::vector<int32_t>{2, 2}));
    int32_t* o = static_cast<int32_t*>(offsets.re);
    // Swapping entries 1 and 2 of a 2x2 offset array transposes it, so the rebuilt cell reads 1,
    // 3, 2, 4.
    std::swap(o[1], o[2]);
    ASSERT_EQ(rebuildContainerFromOffsets(1, -1, ctx), kOk);
    for (int32_t k = 1; k <= 4; ++k) {
        ASSERT_EQ(pushContainerElement(ctx, 0, k), kOk);
        double x = 0;
        ASSERT_EQ(popRealScalar(ctx, &x), kOk);
        EXPECT_EQ(x, (std::vector<double>{1, 3, 2, 4})[k - 1]);
    }
    // An empty offset array gives an empty list.
    const int32_t none[2] = {0, 0};
    int32_t* data = nullptr;
    ASSERT_EQ(pushIntegerArray(ctx, 2, none, 4, 0, reinterpret_cast<void**>(&data)), kOk);
    // With a 0x0 offset array, the rebuild yields a list container of size 0 and no elements.
    ASSERT_EQ(rebuildContainerFromOffsets(1, -1, ctx), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerList);
    EXPECT_EQ(descriptorAt(ctx, 0)->size, 0);
}

TEST_F(IndexingKernels, ListElementsBySubscript) {
    for (int32_t k = 1; k <= 3; ++k) ASSERT_EQ(pushDouble(ctx, 10 * k), kOk);
    ASSERT_EQ(packValues(ctx, 3, 0, nullptr, 0), kOk);
    push(Row({3, 1}));
    // The subscript row [3 1] is converted in place before the elements it names are collected.
    ASSERT_EQ(int8(ctx, 0, 4, 0, 1), kOk);
    int32_t count = 0;
    ElementRecord* first = nullptr;
    ASSERT_EQ(getContainerElements(ctx, 1, &count, &first), kOk);
    // Position 3 of the list holds 30, so the first gathered element is 30.
    ASSERT_EQ(gatherListElements(ctx, first, count, false), kOk);
    ASSERT_EQ(pushContainerElement(ctx, 0, 1), kOk);
    double x = 0;
    ASSERT_EQ(popRealScalar(ctx, &x), kOk);
    EXPECT_EQ(x, 30);
    popValue(ctx);
    push(D(4));
    ASSERT_EQ(int8(ctx, 0, 4, 0, 1), kOk);
    ASSERT_EQ(getContainerElements(ctx, 1, &count, &first), kOk);
    // Subscript 4 on a three-element list is out of range.
    EXPECT_EQ(gatherListElements(ctx, first, count, false), kIndexOutOfRange);
    popValue(ctx);
    push(D(1));
    EXPECT_EQ(gatherListElements(ctx, first, count, false), kIllegal);
}

}  // namespace
}  // namespace kvx::testing
