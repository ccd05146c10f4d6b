/*
 * Tests the shape-query built-ins ndims, size, length, numel and isempty on arrays of several
 * classes, on containers (lists, structs, cells and struct arrays) and on values that have no
 * shape. The fixture's helpers build containers directly on the context's stacks. run applies a
 * built-in to the value on top, reads its single result and empties both stacks, so each query
 * needs a fresh push. For several outputs of size, the results are read by depth, with output 1 on
 * top.
 */
#include "engine/core/shape_queries.h"

#include "engine/values/containers.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

class ShapeQueries : public OperatorTest {
protected:
    // Pushes a list of n scalars, a struct of `fields` fields or a cell.
    void pushList(int32_t n) {
        // Pushes the values 0..n-1 and packs them into a single list. For n of 0, nothing is
        // pushed and the list is empty.
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(pushDouble(ctx, i), kOk);
        ASSERT_EQ(packValues(ctx, n, 0, nullptr, 0), kOk);
    }
    void pushStruct(int32_t fields) {
        ASSERT_EQ(pushEmptyStruct(ctx), kOk);
        // Only three names are available, so `fields` must stay at 3 or below.
        const char* names[] = {"a", "b", "c"};
        for (int32_t i = 0; i < fields; ++i) {
            ASSERT_EQ(pushDouble(ctx, i), kOk);
            // Each pass pushes the value i and packs it into the struct below as field names[i].
            ASSERT_EQ(packValues(ctx, 1, 1, names[i], 1), kOk);
        }
    }
    void pushCell(std::vector<int32_t> dims) {
        ASSERT_EQ(pushCellArray(ctx, static_cast<int32_t>(dims.size()), dims.data()), kOk);
    }
    V run(Builtin f, int32_t nargin = 1, int32_t nargout = 1) {
        // EXPECT rather than ASSERT, so a failing call still reaches the reset below and does not
        // leave values behind for later queries.
        EXPECT_EQ(f(ctx, nargin, nargout), kOk);
        EXPECT_EQ(depth(), 1);
        V v = readV(ctx);
        ctx->descTop = ctx->dataTop = 0;
        return v;
    }
};

// length is the largest dimension, so 2-by-3-by-4 gives 4. The expected isempty is derived from
// numel in the loop.
TEST_F(ShapeQueries, ArraysOfEveryClass) {
    struct Case {
        const char* what;
        V x;
        double ndims;
        V size;
        double numel, length;
    } cases[] = {
        {"scalar", D(5), 2, Row({1, 1}), 1, 1},
        {"2x3 char", M(2, 3, {97, 98, 99, 100, 101, 102}, "char"), 2, Row({2, 3}), 6, 3},
        {"int8 2x3x4", Nd({2, 3, 4}, std::vector<double>(24, 1), "int8"), 3, Row({2, 3, 4}), 24, 4},
        {"empty", Empty(), 2, Row({0, 0}), 0, 0},
        {"complex row", Cx(Row({1, 2}), {3, 4}), 2, Row({1, 2}), 2, 2},
        {"logical column", Col({1, 0, 1}, "logical"), 2, Row({3, 1}), 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(runsTo(ctx, ndims, {c.x}, D(c.ndims))) << c.what;
        EXPECT_TRUE(runsTo(ctx, size, {c.x}, c.size)) << c.what;
        EXPECT_TRUE(runsTo(ctx, numel, {c.x}, D(c.numel))) << c.what;
        EXPECT_TRUE(runsTo(ctx, length, {c.x}, D(c.length))) << c.what;
        EXPECT_TRUE(runsTo(ctx, isempty, {c.x}, Lg({c.numel == 0 ? 1.0 : 0.0}))) << c.what;
    }
}

TEST_F(ShapeQueries, ZeroRowsKeepTheirColumns) {
    uint64_t* data = nullptr;
    // Each query needs its own push because run clears both stacks. length gives 3 here, which
    // shows the zero dimension is not what length reports.
    ASSERT_EQ(pushValueSlot(ctx, 0, 0, 3, &data), kOk);  // a 0-by-3 plain matrix
    EXPECT_TRUE(sameValue(run(length), D(3)));
    ASSERT_EQ(pushValueSlot(ctx, 0, 0, 3, &data), kOk);
    EXPECT_TRUE(sameValue(run(size), Row({0, 3})));
    ASSERT_EQ(pushValueSlot(ctx, 0, 0, 3, &data), kOk);
    EXPECT_TRUE(sameValue(run(isempty), Lg({1})));
}

TEST_F(ShapeQueries, SizeAlongADimension) {
    // A dimension past ndims has size 1: dimension 3 of a 2-by-3, and dimension 5 of a
    // 2-by-3-by-4.
    EXPECT_TRUE(runsTo(ctx, size, {M(2, 3, std::vector<double>(6)), D(3)}, D(1)));
    EXPECT_TRUE(runsTo(ctx, size, {M(2, 3, std::vector<double>(6)), D(2)}, D(3)));
    EXPECT_TRUE(runsTo(ctx, size, {Empty(), D(3)}, D(0)));
    EXPECT_TRUE(runsTo(ctx, size, {Nd({2, 3, 4}, std::vector<double>(24), "single"), D(3)}, D(4)));
    EXPECT_TRUE(runsTo(ctx, size, {Nd({2, 3, 4}, std::vector<double>(24), "single"), D(5)}, D(1)));
    // The dimension must be a positive, integer, real scalar. With a dimension argument, only one
    // output is allowed.
    EXPECT_TRUE(failsWith(ctx, size, {D(1), D(0)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, size, {D(1), D(1.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, size, {D(1), Row({1, 2})}, kNonScalarArg));
    EXPECT_TRUE(failsWith(ctx, size, {D(1), Z(1, 1)}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, size, {D(1), D(1)}, kTooManyArgout, 2));
}

TEST_F(ShapeQueries, SeveralOutputsEndWithOutputOneOnTop) {
    push(M(2, 3, std::vector<double>(6)));
    // nargin 1 with nargout 3 gives one value per dimension. For a 2-D array the third is 1.
    ASSERT_EQ(size(ctx, 1, 3), kOk);
    ASSERT_EQ(depth(), 3);
    EXPECT_TRUE(sameValue(readV(ctx, 0), D(2)));
    EXPECT_TRUE(sameValue(readV(ctx, 1), D(3)));
    EXPECT_TRUE(sameValue(readV(ctx, 2), D(1)));
    ctx->descTop = ctx->dataTop = 0;
    push(Empty());
    ASSERT_EQ(size(ctx, 1, 3), kOk);
    // An empty array gives 0 for every output, including the third.
    for (int32_t d = 0; d < 3; ++d) EXPECT_TRUE(sameValue(readV(ctx, d), D(0)));
    ctx->descTop = ctx->dataTop = 0;
    push(Nd({2, 3, 4}, std::vector<double>(24)));  // trailing dims are not folded
    ASSERT_EQ(size(ctx, 1, 2), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), D(2)));
    EXPECT_TRUE(sameValue(readV(ctx, 1), D(3)));
}

TEST_F(ShapeQueries, Containers) {
    pushList(3);
    // A list is sized like a 1-by-n row, but an empty list is 0-by-0. ndims of a list or a struct
    // is reported as 1.
    EXPECT_TRUE(sameValue(run(size), Row({1, 3})));
    pushList(0);
    EXPECT_TRUE(sameValue(run(size), Row({0, 0})));
    pushList(5);
    EXPECT_TRUE(sameValue(run(length), D(5)));
    pushList(5);
    EXPECT_TRUE(sameValue(run(ndims), D(1)));
    pushList(0);
    EXPECT_TRUE(sameValue(run(isempty), Lg({1})));
    pushStruct(2);
    EXPECT_TRUE(sameValue(run(size), Row({1, 1})));
    pushStruct(2);
    EXPECT_TRUE(sameValue(run(numel), D(1)));
    pushStruct(2);
    EXPECT_TRUE(sameValue(run(ndims), D(1)));
    // A struct with no fields counts as empty; one field makes it non-empty.
    pushStruct(0);
    EXPECT_TRUE(sameValue(run(isempty), Lg({1})));
    pushStruct(1);
    EXPECT_TRUE(sameValue(run(isempty), Lg({0})));
    pushCell({2, 3});
    EXPECT_TRUE(sameValue(run(size), Row({2, 3})));
    pushCell({1, 1});
    EXPECT_TRUE(sameValue(run(isempty), Lg({0})));
    pushCell({0, 0});
    EXPECT_TRUE(sameValue(run(isempty), Lg({1})));
    pushCell({2, 3, 4});
    // length of a 2-by-3-by-4 cell is its largest dimension, 4.
    EXPECT_TRUE(sameValue(run(length), D(4)));
    // [m, n, p] of a list of two: 1, 2 and 1.
    pushList(2);
    // For three outputs of a two-element list, the readings run from output 1 on top.
    ASSERT_EQ(size(ctx, 1, 3), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), D(1)));
    EXPECT_TRUE(sameValue(readV(ctx, 1), D(2)));
    EXPECT_TRUE(sameValue(readV(ctx, 2), D(1)));
}

TEST_F(ShapeQueries, StructArrays) {
    // Two structs stacked into a 2-by-1 struct array, then an empty one.
    pushStruct(1);
    pushStruct(1);
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    // Turns the list of two structs on top into a struct array, which size reports as 2-by-1.
    ASSERT_EQ(listToStructArray(ctx), kOk);
    EXPECT_TRUE(sameValue(run(size), Row({2, 1})));
    pushStruct(1);
    pushStruct(1);
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    ASSERT_EQ(listToStructArray(ctx), kOk);
    EXPECT_TRUE(sameValue(run(isempty), Lg({0})));
    // A struct array without elements is empty.
    uint64_t* data = nullptr;
    // Builds a struct array slot directly and fills its dims record with 0, 0, 1. isempty is
    // therefore true, and size drops the trailing 1 to give [0 0].
    ASSERT_EQ(pushValueSlot(ctx, kFlagContainer, dimsRecordCells(3), kContainerStructArray, &data), kOk);
    const int32_t values[3] = {0, 0, 1};
    writeDimsRecord(data, 3, values);
    EXPECT_TRUE(sameValue(run(isempty), Lg({1})));
    ASSERT_EQ(pushValueSlot(ctx, kFlagContainer, dimsRecordCells(3), kContainerStructArray, &data), kOk);
    writeDimsRecord(data, 3, values);
    EXPECT_TRUE(sameValue(run(size), Row({0, 0})));
}

TEST_F(ShapeQueries, ValuesWithoutShapeAreRefused) {
    // Every query refuses both a null value and a function reference block with kWrongType47. The
    // stacks are reset between the two pushes.
    for (Builtin f : {ndims, size, length, numel, isempty}) {
        ASSERT_EQ(pushNull(ctx), kOk);
        EXPECT_EQ(f(ctx, 1, 1), kWrongType47);
        ctx->descTop = ctx->dataTop = 0;
        void* data = nullptr;
        ASSERT_EQ(pushBlockValue(ctx, 8, kBlockFunctionReference, &data), kOk);
        EXPECT_EQ(f(ctx, 1, 1), kWrongType47);
        ctx->descTop = ctx->dataTop = 0;
    }
}

}  // namespace
}  // namespace kvx::testing
