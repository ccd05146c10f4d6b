/*
 * Tests the reshape family of built-ins (reshape, squeeze, permute and ipermute, repmat, meshgrid
 * and ndgrid, sub2ind and ind2sub). Each test pushes arguments onto the context's stacks, calls
 * the built-in directly and compares what it leaves against values built with the support helpers.
 * Single-output cases go through the fixture's check table, and refusals go through failsWith with
 * the expected status. checkOutputs handles built-ins with several outputs and expects output 1 on
 * top of the stack. Container cases build lists and structs with packValues and read cell contents
 * back by walking element records.
 */
#include "engine/core/reshape.h"

#include <numeric>

#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

// Fills n consecutive values starting at `from`: iota(4) is 1,2,3,4 and iota(24, 0) is 0..23.
// Because each element's value is its position plus `from`, reordering tests can see where every
// element ended up.
std::vector<double> iota(int n, double from = 1) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

class Reshape : public OperatorTest {
protected:
    // Runs f and compares every output (output 1 on top).
    void checkOutputs(Builtin f, std::vector<V> args, int32_t nargout, std::vector<V> want) {
        // Both stacks start empty so that depth() counts only what f leaves. The same reset after
        // the loop keeps stale outputs away from later calls in the same test.
        ctx->descTop = ctx->dataTop = 0;
        for (const V& a : args) push(a);
        // nargin is the number of pushed arguments. If the status is bad, ASSERT returns from this
        // helper before the reads below run.
        ASSERT_EQ(f(ctx, static_cast<int32_t>(args.size()), nargout), kOk);
        ASSERT_EQ(depth(), static_cast<int32_t>(want.size()));
        for (size_t j = 0; j < want.size(); ++j) {
            // Depth 0 is the top of the stack, so want[0] is compared with output 1 and want[j]
            // with output j+1.
            const V got = readV(ctx, static_cast<int32_t>(j));
            EXPECT_TRUE(sameValue(got, want[j])) << "output " << j + 1 << ": got " << got << ", wanted " << want[j];
        }
        ctx->descTop = ctx->dataTop = 0;
    }
};

TEST_F(Reshape, ReshapeInStorageOrder) {
    check({
        {"reshape(1:6, 2, 3)", reshape, {Row(iota(6)), D(2), D(3)}, M(2, 3, iota(6))},
        {"reshape(1:6, [3 2])", reshape, {Row(iota(6)), Row({3, 2})}, M(3, 2, iota(6))},
        {"reshape(1:6, [], 2)", reshape, {Row(iota(6)), Empty(), D(2)}, M(3, 2, iota(6))},
        {"reshape([1 2; 3 4])", reshape, {M(2, 2, {1, 2, 3, 4})}, Col({1, 2, 3, 4})},
        {"reshape(1:8, 2, 2, 2)", reshape, {Row(iota(8)), D(2), D(2), D(2)}, Nd({2, 2, 2}, iota(8))},
        {"reshape N-D back to 2-D", reshape, {Nd({2, 2, 2}, iota(8)), D(4), D(2)}, M(4, 2, iota(8))},
        {"reshape int8 keeps class", reshape, {Row(iota(4), "int8"), D(2), D(2)}, M(2, 2, iota(4), "int8")},
        {"reshape char", reshape, {Str("abcd"), D(2), D(2)}, M(2, 2, {'a', 'b', 'c', 'd'}, "char")},
        {"reshape complex", reshape, {Cx(Row({1, 2}), {3, 4}), D(2), D(1)}, Cx(Col({1, 2}), {3, 4})},
        {"trailing ones dropped", reshape, {Row(iota(6)), Row({2, 3, 1, 1})}, M(2, 3, iota(6))},
        {"reshape(x, 6) is a column", reshape, {Row(iota(6)), D(6)}, Col(iota(6))},
    });
    // Six elements cannot fill rows of 4, so the [] dimension has no whole size to take.
    EXPECT_TRUE(failsWith(ctx, reshape, {Row(iota(6)), D(4), Empty()}, kBadSize));
    // At most one [] placeholder is accepted, and two are refused with a different code than an
    // impossible size.
    EXPECT_TRUE(failsWith(ctx, reshape, {Row(iota(6)), Empty(), Empty()}, kBadArg));
    // The product of the sizes is 6, but negative sizes are still refused.
    EXPECT_TRUE(failsWith(ctx, reshape, {Row(iota(6)), D(-2), D(-3)}, kBadSize));
    EXPECT_TRUE(failsWith(ctx, reshape, {Row(iota(6)), D(2.5), D(2)}, kNonIntArg));
    // A 17-element size row is refused as out of range rather than as a bad size.
    EXPECT_TRUE(failsWith(ctx, reshape, {Row(iota(6)), Row(iota(17))}, kOutOfRangeArg));
    // int8 data reshapes fine (see above), but an int8 size argument is refused.
    EXPECT_TRUE(failsWith(ctx, reshape, {Row(iota(6)), S(6, "int8")}, kWrongType));
}

// The 1-by-3 case shows that a 2-D row also comes back as a column, and a scalar is returned
// unchanged.
TEST_F(Reshape, Squeeze) {
    check({
        {"squeeze(ones(1,1,3))", squeeze, {Nd({1, 1, 3}, {1, 1, 1})}, Col({1, 1, 1})},
        {"squeeze(ones(1,3))", squeeze, {Row({1, 1, 1})}, Col({1, 1, 1})},
        {"squeeze(ones(2,1,3))", squeeze, {Nd({2, 1, 3}, iota(6))}, M(2, 3, iota(6))},
        {"squeeze scalar", squeeze, {D(4)}, D(4)},
    });
}

TEST_F(Reshape, Permute) {
    // 2-by-3-by-4 with element value = its linear position.
    const V x = Nd({2, 3, 4}, iota(24, 0));
    // Expected permute(x, [3 1 2]) computed from the storage-order rule.
    std::vector<double> want(24);
    // Element (b,c,a) of x holds c + 3*(b + 2*a), so the second index varies fastest, then the
    // first, then the third. The result's (a,b,c) is stored at b + 2*(a + 4*c). For example, a=1,
    // b=0, c=2 gives want[18] = 2 + 3*2 = 8.
    for (int a = 0; a < 4; ++a)          // result dim 1: x's dim 3
        for (int b = 0; b < 2; ++b)      // result dim 2: x's dim 1
            for (int c = 0; c < 3; ++c)  // result dim 3: x's dim 2
                want[b + 2 * (a + 4 * c)] = c + 3 * (b + 2 * a);
    // An order longer than the value's dims adds trailing singleton dimensions. An empty x is
    // returned unchanged even with [1 1], which is refused for a 2-by-3 matrix below.
    check({
        {"permute(x, [3 1 2])", permute, {x, Row({3, 1, 2})}, Nd({4, 2, 3}, want)},
        {"permute 2-D by [2 1] transposes", permute, {M(2, 3, iota(6)), Row({2, 1})}, M(3, 2, {1, 4, 2, 5, 3, 6})},
        {"permute complex single", permute, {Cx(M(1, 2, {1, 2}, "single"), {3, 4}), Row({2, 1})},
         Cx(M(2, 1, {1, 2}, "single"), {3, 4})},
        {"permute with an order longer than the dims", permute, {Row({1, 2}), Row({3, 1, 2})},
         Nd({1, 1, 2}, {1, 2})},
        {"ipermute undoes permute", ipermute, {Nd({4, 2, 3}, want), Row({3, 1, 2})}, x},
        {"empty x unchanged", permute, {Empty(), Row({1, 1})}, Empty()},
    });
    // [1 1] repeats a dimension, and [1 3] leaves out dimension 2 of a 2-D matrix. Both are
    // refused as non-permutations.
    EXPECT_TRUE(failsWith(ctx, permute, {M(2, 3, iota(6)), Row({1, 1})}, kNonPermutation));
    EXPECT_TRUE(failsWith(ctx, permute, {M(2, 3, iota(6)), Row({1, 3})}, kNonPermutation));
    // permute refuses an int8 order with kWrongType, while repmat refuses an int8 count with
    // kWrongType47 below.
    EXPECT_TRUE(failsWith(ctx, permute, {M(2, 3, iota(6)), Row({1, 2}, "int8")}, kWrongType));
}

TEST_F(Reshape, Repmat) {
    // A single count tiles both dimensions, so [1 2] by 2 is 2-by-4. A zero count gives an empty
    // result of the input's class.
    check({
        {"repmat([1 2], 2)", repmat, {Row({1, 2}), D(2)}, M(2, 4, {1, 2, 1, 2, 1, 2, 1, 2})},
        {"repmat([1 2], 2, 1)", repmat, {Row({1, 2}), D(2), D(1)}, M(2, 2, {1, 2, 1, 2})},
        {"repmat([1 2], [1 2 2])", repmat, {Row({1, 2}), Row({1, 2, 2})}, Nd({1, 4, 2}, {1, 2, 1, 2, 1, 2, 1, 2})},
        {"repmat(5, 0)", repmat, {D(5), D(0)}, Empty()},
        {"repmat('ab', 1, 2)", repmat, {Str("ab"), D(1), D(2)}, Str("abab")},
        {"repmat int8 0 count is empty int8", repmat, {S(1, "int8"), D(0), D(3)}, Empty("int8")},
        {"repmat complex column", repmat, {Cx(Col({1, 2}), {3, 4}), D(1), D(2)},
         Cx(M(2, 2, {1, 1, 2, 2}), {3, 3, 4, 4})},
        {"repmat matrix", repmat, {M(2, 2, {1, 2, 3, 4}), Row({2, 2})},
         M(4, 4, {1, 2, 1, 2, 3, 4, 3, 4, 1, 2, 1, 2, 3, 4, 3, 4})},
    });
    // An empty count argument is refused as out of range, not as a bad size.
    EXPECT_TRUE(failsWith(ctx, repmat, {D(1), Empty()}, kOutOfRangeArg));
    EXPECT_TRUE(failsWith(ctx, repmat, {D(1), S(2, "int8")}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, repmat, {D(1), D(1.5), D(2)}, kNonIntArg));
}

TEST_F(Reshape, ContainersRearrangeByElement) {
    // repmat of the list (7, 8) by [2 1] is a 2-by-2 cell.
    ASSERT_EQ(pushDouble(ctx, 7), kOk);
    ASSERT_EQ(pushDouble(ctx, 8), kOk);
    // Packs the two doubles just pushed into one list value, which replaces them on the stack.
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);  // list (7, 8)
    push({D(2), D(1)});
    // The list is tiled like a 1-by-2 row, so a 2-by-1 tiling gives a 2-by-2 cell whose element
    // order is 7, 8, 7, 8.
    ASSERT_EQ(repmat(ctx, 3, 1), kOk);
    ASSERT_EQ(depth(), 1);
    int32_t nd = 0, dims[kMaxDims], numel = 0;
    ElementRecord* first = nullptr;
    ASSERT_EQ(getCellArgument(ctx, 0, &nd, dims, &numel, &first), kOk);
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(dims[1], 2);
    double got[4];
    // Each element's double is copied out of its record as 8 raw bytes, and next() steps to the
    // following element.
    for (int i = 0; i < 4; ++i, first = first->next()) std::memcpy(&got[i], first->data(), 8);
    EXPECT_EQ(got[0], 7);
    EXPECT_EQ(got[1], 8);
    EXPECT_EQ(got[2], 7);
    EXPECT_EQ(got[3], 8);
    // permute of the 2-by-2 cell by [2 1] transposes it.
    push(Row({2, 1}));
    // Works on the cell that repmat left on top; nargin 2 counts that cell and the order row.
    ASSERT_EQ(permute(ctx, 2, 1), kOk);
    ASSERT_EQ(getCellArgument(ctx, 0, &nd, dims, &numel, &first), kOk);
    for (int i = 0; i < 4; ++i, first = first->next()) std::memcpy(&got[i], first->data(), 8);
    EXPECT_EQ(got[0], 7);
    EXPECT_EQ(got[1], 7);
    EXPECT_EQ(got[2], 8);
    EXPECT_EQ(got[3], 8);
}

TEST_F(Reshape, ContainersReshapeAndTileToEmpty) {
    // reshape of a list of four to 2-by-2 gives a cell in storage order.
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(pushDouble(ctx, i), kOk);
    ASSERT_EQ(packValues(ctx, 4, 0, nullptr, 0), kOk);
    push({D(2), D(2)});
    // The list of four counts as one argument, and the two sizes are the other two.
    ASSERT_EQ(reshape(ctx, 3, 1), kOk);
    ASSERT_EQ(depth(), 1);
    int32_t nd = 0, dims[kMaxDims], numel = 0;
    ElementRecord* first = nullptr;
    ASSERT_EQ(getCellArgument(ctx, 0, &nd, dims, &numel, &first), kOk);
    EXPECT_EQ(numel, 4);
    EXPECT_EQ(dims[0], 2);
    // repmat of a struct with a zero count is an empty struct.
    ctx->descTop = ctx->dataTop = 0;
    // An empty struct followed by packValues with one name gives a struct whose field a holds the
    // double just pushed.
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(packValues(ctx, 1, 1, "a", 1), kOk);
    push(D(0));
    // A zero count keeps the kind kContainerStruct with size 0 rather than making a struct array.
    ASSERT_EQ(repmat(ctx, 2, 1), kOk);
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStruct);
    EXPECT_EQ(descriptorAt(ctx, 0)->size, 0);
    // repmat of a struct by [1 2] is a 1-by-2 struct array of the same field.
    ctx->descTop = ctx->dataTop = 0;
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    ASSERT_EQ(packValues(ctx, 1, 1, "a", 1), kOk);
    push(Row({1, 2}));
    // Tiling by [1 2] turns the single struct into a struct array with two elements that share the
    // one field.
    ASSERT_EQ(repmat(ctx, 2, 1), kOk);
    int32_t fields = 0;
    ASSERT_EQ(getContainerArgument(ctx, 0, 's', &nd, dims, &numel, &fields, &first), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStructArray);
    EXPECT_EQ(numel, 2);
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(dims[1], 2);
}

TEST_F(Reshape, Grids) {
    // meshgrid repeats x along the rows and y down the columns. ndgrid swaps those roles, and with
    // a single vector it uses that vector for both outputs.
    checkOutputs(meshgrid, {Row({1, 2, 3}), Row({10, 11})}, 2,
                 {M(2, 3, {1, 2, 3, 1, 2, 3}), M(2, 3, {10, 10, 10, 11, 11, 11})});
    checkOutputs(meshgrid, {Row({1, 2})}, 1, {M(2, 2, {1, 2, 1, 2})});
    checkOutputs(ndgrid, {Row({1, 2}), Row({1, 2, 3})}, 2, {M(2, 3, {1, 1, 1, 2, 2, 2}), M(2, 3, {1, 2, 3, 1, 2, 3})});
    checkOutputs(ndgrid, {Row({1, 2, 3})}, 2,
                 {M(3, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3}), M(3, 3, {1, 2, 3, 1, 2, 3, 1, 2, 3})});
    // The result class follows the first input, so int8 with double gives int8.
    checkOutputs(ndgrid, {Row({1, 2}, "int8"), Row({5, 6})}, 1, {M(2, 2, {1, 1, 2, 2}, "int8")});
    std::vector<double> g(24);
    // Output 1 of ndgrid holds the first vector's value at index i, repeated over j and k. It is
    // stored with the second index varying fastest: for example, i=1, j=0, k=0 sets g[3] = 2.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k) g[j + 3 * (i + 2 * k)] = i + 1;
    checkOutputs(ndgrid, {Row({1, 2}), Row({1, 2, 3}), Row({1, 2, 3, 4})}, 1, {Nd({2, 3, 4}, g)});
    // Three outputs from two input vectors are refused.
    EXPECT_TRUE(failsWith(ctx, ndgrid, {Row({1, 2}), Row({1, 2, 3})}, kTooManyArgout, 3));
}

TEST_F(Reshape, IndexConversion) {
    // For a 2-by-3 size, subscript (r,c) maps to (r-1)*3 + c, so (2,1) gives 4 and (1,2) gives 2.
    // A single subscript is passed through unchanged, extra trailing subscripts of 1 are accepted,
    // and a scalar size 3 acts like [3 3].
    check({
        {"sub2ind([2 3], 2, 1)", sub2ind, {Row({2, 3}), D(2), D(1)}, D(4)},
        {"sub2ind([2 3], 1, 2)", sub2ind, {Row({2, 3}), D(1), D(2)}, D(2)},
        {"sub2ind([2 3], [1 2], 3)", sub2ind, {Row({2, 3}), Row({1, 2}), D(3)}, Row({3, 6})},
        {"sub2ind([2 3], 5) passes the index", sub2ind, {Row({2, 3}), D(5)}, D(5)},
        {"sub2ind([2 3 4], 2, 3, 4)", sub2ind, {Row({2, 3, 4}), D(2), D(3), D(4)}, D(24)},
        {"sub2ind([2 3], 2, 3, 1)", sub2ind, {Row({2, 3}), D(2), D(3), D(1)}, D(6)},
        {"sub2ind(3, 3, 3)", sub2ind, {D(3), D(3), D(3)}, D(9)},
    });
    // There must be as many subscripts as dimensions: two subscripts for three dims, none at all,
    // or two for a 17-element size are all refused as too few.
    EXPECT_TRUE(failsWith(ctx, sub2ind, {Row({2, 3, 4}), D(1), D(1)}, kTooFewArgin));
    EXPECT_TRUE(failsWith(ctx, sub2ind, {Row({2, 3})}, kTooFewArgin));
    EXPECT_TRUE(failsWith(ctx, sub2ind, {Row(iota(17)), D(1), D(1)}, kTooFewArgin));
    // Row 3 exceeds 2 and column 0 is below 1. A third subscript of 2 exceeds the implied trailing
    // size of 1.
    EXPECT_TRUE(failsWith(ctx, sub2ind, {Row({2, 3}), D(3), D(1)}, kIndexOutOfRange));
    EXPECT_TRUE(failsWith(ctx, sub2ind, {Row({2, 3}), D(1), D(0)}, kIndexOutOfRange));
    EXPECT_TRUE(failsWith(ctx, sub2ind, {Row({2, 3}), D(1), D(1), D(2)}, kIndexOutOfRange));
    // Subscript vectors must have matching sizes.
    EXPECT_TRUE(failsWith(ctx, sub2ind, {Row({2, 3}), Row({1, 2}), Row({1, 2, 3})}, kIncompSize));

    // This is the inverse of sub2ind: index 4 of a 2-by-3 gives (2,1). Asking three outputs of a
    // 2-D size adds a trailing subscript of 1.
    checkOutputs(ind2sub, {Row({2, 3}), D(4)}, 2, {D(2), D(1)});
    checkOutputs(ind2sub, {Row({2, 3}), Row({1, 6})}, 2, {Row({1, 2}), Row({1, 3})});
    checkOutputs(ind2sub, {Row({2, 3}), D(5)}, 3, {D(2), D(2), D(1)});
    checkOutputs(ind2sub, {Row({2, 3, 4}), D(24)}, 3, {D(2), D(3), D(4)});
    // Only one output is refused, as are indices outside 1..6.
    EXPECT_TRUE(failsWith(ctx, ind2sub, {Row({2, 3}), D(4)}, kTooFewArgout, 1));
    EXPECT_TRUE(failsWith(ctx, ind2sub, {Row({2, 3}), D(7)}, kIndexOutOfRange, 2));
    EXPECT_TRUE(failsWith(ctx, ind2sub, {Row({2, 3}), D(0)}, kIndexOutOfRange, 2));
    // Seventeen outputs are too many, yet a 17-element size with 16 outputs is refused as too few
    // outputs.
    EXPECT_TRUE(failsWith(ctx, ind2sub, {Row({2, 3}), D(1)}, kTooManyArgout, 17));
    EXPECT_TRUE(failsWith(ctx, ind2sub, {Row(iota(17)), D(1)}, kTooFewArgout, 16));
}

}  // namespace
}  // namespace kvx::testing
