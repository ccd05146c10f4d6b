// Moving values, scratch space and named arguments, checked against a
// plain model of the stack.
#include <algorithm>
#include <random>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "value_test_fixture.h"

namespace kvx {
namespace {

using testing::bitsOf;
using testing::StackSnapshot;

// One value as the model sees it: its descriptor and its cells.
struct ModelValue {
    // Compared whole between model and stack. The mixed-size test sums its second entry into the
    // expected data top, so that entry counts the value's data cells: a 1x4 row has {0, 4, 4}.
    std::vector<int32_t> descriptor;
    std::vector<uint64_t> cells;
    // Defaulted equality lets EXPECT_EQ compare whole models value by value.
    bool operator==(const ModelValue&) const = default;
};
using Model = std::vector<ModelValue>;  // deepest first

// Reads the live stack into model form, where depth 0 is the top value. The helpers walk depth
// downwards, so the lists they return run deepest first, like Model.
class Moves : public testing::ValueStackTest {
protected:
    // The top n values, deepest first.
    Model top(int32_t n) {
        Model m;
        // For n = 3 this reads depths 2, 1, 0, so m[0] is the deepest of the three.
        for (int32_t depth = n - 1; depth >= 0; --depth) m.push_back({descriptor(depth), cells(depth)});
        return m;
    }
    // Pushes a row of `length` distinct numbers (void for length -1).
    void pushTagged(int32_t tag, int32_t length) {
        // Length -1 gives a void value, so the random test mixes values with no cells among rows.
        if (length < 0) {
            ASSERT_EQ(pushVoid(ctx), kOk);
            return;
        }
        double* re = nullptr;
        ASSERT_EQ(pushMatrix(ctx, 1, length, &re, nullptr), kOk);
        // Tag 3 with length 2 gives 300, 301. Distinct tags keep every value's cells distinct, so
        // a value moved to the wrong place fails the comparison.
        for (int32_t i = 0; i < length; ++i) re[i] = tag * 100 + i;
    }
    std::vector<double> scalars(int32_t n) {
        std::vector<double> out;
        // Same deepest-first order as top(), but for scalars only.
        for (int32_t depth = n - 1; depth >= 0; --depth) out.push_back(scalarAt(depth));
        return out;
    }
};

TEST_F(Moves, EdgeCases) {
    // p, q, r: drop the two below the top one.
    for (double x : {1.0, 2.0, 3.0}) ASSERT_EQ(pushDouble(ctx, x), kOk);
    // Keep 1 from the top and drop the 2 under it: 1, 2, 3 becomes 3.
    ASSERT_EQ(dropValues(ctx, 1, 2), kOk);
    EXPECT_EQ(scalars(valueCount()), (std::vector<double>{3}));
    popValue(ctx);
    for (double x : {1.0, 2.0, 3.0, 4.0}) ASSERT_EQ(pushDouble(ctx, x), kOk);
    // With 1, 2, 3, 4, the values 2 and 3 go, so the top value 4 now sits on 1.
    ASSERT_EQ(dropValues(ctx, 1, 2), kOk);
    EXPECT_EQ(scalars(valueCount()), (std::vector<double>{1, 4}));
    // Keeping 0 and dropping all values empties the stack for the next part.
    dropValues(ctx, 0, valueCount());

    for (double x : {1.0, 2.0, 3.0}) ASSERT_EQ(pushDouble(ctx, x), kOk);  // x, y, z
    // The deepest k of the top n move to the top: x, y, z with k = 1 gives y, z, x.
    ASSERT_EQ(rotateValues(ctx, 3, 1), kOk);
    EXPECT_EQ(scalars(3), (std::vector<double>{2, 3, 1}));
    ASSERT_EQ(rotateValues(ctx, 3, 2), kOk);  // from y, z, x: x, y, z
    EXPECT_EQ(scalars(3), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(rotateValues(ctx, 3, 2), kOk);
    EXPECT_EQ(scalars(3), (std::vector<double>{3, 1, 2}));
    dropValues(ctx, 0, 3);

    for (double x : {1.0, 2.0, 3.0}) ASSERT_EQ(pushDouble(ctx, x), kOk);
    // Depth 1 and count 2 copy the two values whose top one lies at depth 1, so 1, 2 are copied
    // above 3.
    ASSERT_EQ(duplicateValues(ctx, 1, 2), kOk);
    EXPECT_EQ(scalars(5), (std::vector<double>{1, 2, 3, 1, 2}));
    ASSERT_EQ(duplicateValues(ctx, 0, 1), kOk);
    EXPECT_EQ(scalars(6), (std::vector<double>{1, 2, 3, 1, 2, 2}));
}

TEST_F(Moves, AgreeWithTheModelOnValuesOfMixedSizes) {
    // A fixed seed makes every round reproducible, and SCOPED_TRACE below names the failing round
    // and arguments.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        dropValues(ctx, 0, valueCount());
        // Between 1 and 7 values, each void or a row of 0 to 4 cells.
        const int32_t count = 1 + static_cast<int32_t>(random() % 7);
        for (int32_t i = 0; i < count; ++i) pushTagged(i + 1, static_cast<int32_t>(random() % 6) - 1);
        Model model = top(count);
        const int32_t op = static_cast<int32_t>(random() % 4);
        const int32_t n = 1 + static_cast<int32_t>(random() % count);
        // k runs from 0 to n inclusive, so each move also meets its whole-turn and boundary cases.
        const int32_t k = static_cast<int32_t>(random() % (n + 1));
        SCOPED_TRACE(::testing::Message() << "round " << round << " op " << op << " n " << n << " k " << k);
        switch (op) {
        case 0:
            ASSERT_EQ(rotateValues(ctx, n, k), kOk);
            // A shift of 0 or n is a whole turn. The model then rotates by 0, so rotateValues with
            // k = n must leave the order unchanged.
            std::rotate(model.end() - n, model.end() - n + (k >= 1 && k < n ? k : 0), model.end());
            break;
        case 1:
            ASSERT_EQ(reverseValues(ctx, n), kOk);
            std::reverse(model.end() - n, model.end());
            break;
        case 2: {
            // depth stays within 0..count-n, so the n copied values all exist. When count equals
            // n, only depth 0 fits.
            const int32_t depth = count - n > 0 ? static_cast<int32_t>(random() % (count - n + 1)) : 0;
            ASSERT_EQ(duplicateValues(ctx, depth, n), kOk);
            // The copy is taken before insert because inserting into the same vector can
            // invalidate the iterators it reads from.
            const Model copy(model.end() - depth - n, model.end() - depth);
            model.insert(model.end(), copy.begin(), copy.end());
            break;
        }
        default: {
            // keep is capped at n - 1 so at least one value is dropped. For n = 3 and k = 3, keep
            // is 2 and one value goes.
            const int32_t keep = k < n ? k : n - 1;
            ASSERT_EQ(dropValues(ctx, keep, n - keep), kOk);
            // The n - keep values below the kept top ones are erased, as dropValues does.
            model.erase(model.end() - n, model.end() - keep);
            break;
        }
        }
        ASSERT_EQ(valueCount(), static_cast<int32_t>(model.size()));
        EXPECT_EQ(top(valueCount()), model);
        // The data top is exactly the sum of the sizes.
        int64_t total = 0;
        for (const ModelValue& v : model) total += v.descriptor[1];
        // A mismatch here means a move left a gap or stray cells in the data area even though the
        // values compare equal.
        EXPECT_EQ(ctx->dataTop, total);
    }
}

TEST_F(Moves, DuplicationFailuresLeaveStacksUnchanged) {
    // The two rows hold 3 + 2 = 5 cells.
    pushTagged(1, 3);
    pushTagged(2, 2);
    // With data room limited to 5, the two copies' cells cannot fit, so the call must fail before
    // changing anything.
    limitDataRoom(5);
    StackSnapshot before = snapshot();
    EXPECT_EQ(duplicateValues(ctx, 0, 2), kDataOverflow);
    EXPECT_EQ(snapshot(), before);
    // Lifting the data capacity moves the failure to the descriptor side. A room of 6 matches the
    // three descriptor entries each of the two values already uses.
    ctx->dataCapacity += 100;
    limitDescriptorRoom(6);
    before = snapshot();
    EXPECT_EQ(duplicateValues(ctx, 0, 2), kStackOverflow);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Moves, SinkScratchValue) {
    pushTagged(1, 2);
    pushTagged(2, 1);
    pushTagged(3, 3);
    const Model before = top(3);
    double* re = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 1, 4, &re, nullptr), kOk);
    // The argument 3 covers the new value and the two it passes under. It lands at depth 2, and
    // the deepest value stays where it was.
    ASSERT_EQ(sinkScratchValue(ctx, 3), kOk);
    // The scratch value now lies at depth 2, the two values above it intact.
    EXPECT_EQ(descriptor(2), (std::vector<int32_t>{0, 4, 4}));
    const Model after = top(4);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(after[3], before[2]);
}

TEST_F(Moves, ScratchSpace) {
    void* p = nullptr;
    // Scratch is taken from the high end of the data area: zero cells points at its very end.
    ASSERT_EQ(reserveScratch(ctx, 0, &p), kOk);
    EXPECT_EQ(p, ctx->dataCells() + ctx->dataCapacity);
    ASSERT_EQ(reserveScratch(ctx, 10, &p), kOk);
    // Ten cells start ten cells below the end, while pushed values grow up from dataCells().
    EXPECT_EQ(p, ctx->dataCells() + ctx->dataCapacity - 10);
    pushTagged(1, 5);
    // One cell more than the free room between dataTop and capacity must fail.
    EXPECT_EQ(reserveScratch(ctx, ctx->dataCapacity - ctx->dataTop + 1, &p), kDataOverflow);
    int64_t bytes = 0;
    ASSERT_EQ(getFreeDataSpace(ctx, &bytes, &p), kOk);
    // Cells are 8 bytes, and 5 are used by the row. The earlier 10-cell reservation does not
    // reduce this count.
    EXPECT_EQ(bytes, (int64_t{ctx->dataCapacity} - 5) * 8);
    EXPECT_EQ(p, ctx->dataCells() + 5);
}

// The stack holds two positional numbers with one key/value pair between them. A key is a value
// flagged by pushKey, and the value after it is its argument.
class NamedArguments : public Moves {
protected:
    void SetUp() override {
        Moves::SetUp();
        // 5, key tol, 1e-6, 7 (7 on top)
        ASSERT_EQ(pushDouble(ctx, 5), kOk);
        ASSERT_EQ(pushKey(ctx, kTol), kOk);
        ASSERT_EQ(pushDouble(ctx, 1e-6), kOk);
        ASSERT_EQ(pushDouble(ctx, 7), kOk);
    }
    static constexpr int32_t kTol = -21;
};

TEST_F(NamedArguments, FindAndCount) {
    // The key lies within the top 4, so it is found. A different id, id 0, or a range of only the
    // top 2 (which excludes the key) all give -1.
    EXPECT_EQ(findNamedArgument(ctx, 4, kTol), 1);
    EXPECT_EQ(findNamedArgument(ctx, 4, -22), -1);
    EXPECT_EQ(findNamedArgument(ctx, 4, 0), -1);
    EXPECT_EQ(findNamedArgument(ctx, 2, kTol), -1);
    // The count is of key/value pairs within the top n: the top 2 hold none.
    EXPECT_EQ(countNamedArguments(ctx, 4), 1);
    EXPECT_EQ(countNamedArguments(ctx, 2), 0);
}

TEST_F(NamedArguments, MoveToTop) {
    // One pair moves. The positional values 5 and 7 close up below it in their old order.
    EXPECT_EQ(moveNamedArgumentsToTop(ctx, 4), 1);
    EXPECT_EQ(scalarAt(3), 5.0);
    EXPECT_EQ(scalarAt(2), 7.0);
    // A key carries flag 0x20 and no cells, and its id is in the third descriptor entry.
    EXPECT_EQ(descriptor(1), (std::vector<int32_t>{0x20, 0, kTol}));
    EXPECT_EQ(scalarAt(0), 1e-6);
}

TEST_F(NamedArguments, MoveSeveralRunsKeepsBothOrders) {
    dropValues(ctx, 0, 4);
    // 1, a=2, 3, b=4, c=5, 6
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushKey(ctx, -1), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    ASSERT_EQ(pushKey(ctx, -2), kOk);
    ASSERT_EQ(pushDouble(ctx, 4), kOk);
    ASSERT_EQ(pushKey(ctx, -3), kOk);
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    ASSERT_EQ(pushDouble(ctx, 6), kOk);
    // Nine values hold three pairs. The result has positionals 1, 3, 6 at the bottom and then a=2,
    // b=4, c=5, each group in its original order.
    EXPECT_EQ(moveNamedArgumentsToTop(ctx, 9), 3);
    const std::vector<std::vector<int32_t>> keys = {descriptor(5), descriptor(3), descriptor(1)};
    EXPECT_EQ(keys, (std::vector<std::vector<int32_t>>{{0x20, 0, -1}, {0x20, 0, -2}, {0x20, 0, -3}}));
    EXPECT_EQ(scalarAt(8), 1.0);
    EXPECT_EQ(scalarAt(7), 3.0);
    EXPECT_EQ(scalarAt(6), 6.0);
    EXPECT_EQ(scalarAt(4), 2.0);
    EXPECT_EQ(scalarAt(2), 4.0);
    EXPECT_EQ(scalarAt(0), 5.0);
}

TEST_F(NamedArguments, Take) {
    int32_t n = 4;
    double x = 0;
    // Taking the pair removes both the key and its value, and n drops by 2.
    ASSERT_EQ(takeNamedRealScalar(ctx, &n, kTol, &x), kOk);
    EXPECT_EQ(x, 1e-6);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(valueCount(), 2);
    EXPECT_EQ(scalarAt(1), 5.0);
    EXPECT_EQ(scalarAt(0), 7.0);
    const StackSnapshot before = snapshot();
    // Once the pair is gone, the lookup fails, and both n and the stack stay as they were.
    EXPECT_EQ(takeNamedRealScalar(ctx, &n, kTol, &x), kUnknownNamedArg);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(NamedArguments, ReaderErrorsRemoveNothing) {
    int32_t n = 4;
    int32_t i = 0;
    const StackSnapshot before = snapshot();
    // 1e-6 is not an integer, so the read fails and the pair stays on the stack.
    EXPECT_EQ(takeNamedInteger(ctx, &n, kTol, 0, &i), kNonIntArg);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(snapshot(), before);
    uint8_t b = 0;
    // The same nonzero value reads as true for a boolean, and only then is the pair removed.
    ASSERT_EQ(takeNamedBoolean(ctx, kTol, &n, &b), kOk);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(n, 2);
}

}  // namespace
}  // namespace kvx
