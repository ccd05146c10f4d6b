// Encodings of pushed values, byte for byte, dims normalisation, size limits
// and the rule that a failed push leaves both stacks as they were.
#include <functional>

#include "engine/values/stack.h"
#include "value_test_fixture.h"

namespace kvx {
namespace {

using testing::bitsOf;
using testing::cellOf;
using testing::StackSnapshot;
using Words = std::vector<int32_t>;
using Cells = std::vector<uint64_t>;

// Adds nothing to ValueStackTest, so each test runs on a fresh context laid out in a 1 MiB block
// by SetUp.
class Encoding : public testing::ValueStackTest {};

// Each value is pushed onto the same context and never popped, and the checks read depth 0, so
// they see the value just pushed. A descriptor compares as three words: flags, size in data cells,
// and a third word.
TEST_F(Encoding, SpecialValuesAndScalars) {
    struct Case {
        std::function<int32_t(EngineContext*)> push;
        Words descriptor;
        Cells data;
    };
    // Worked example: the logical case stores a header cell of 129 and 2, a dims cell of 1 and 1,
    // then its byte in a third cell, so its size is 3. Complex scalars store the real bits, then
    // the imaginary bits.
    const Case cases[] = {
        {pushEmpty, {0, 0, 0}, {}},
        {pushVoid, {0x10, 0, 0}, {}},
        {pushNull, {2, 0, 2}, {}},
        {[](EngineContext* c) { return pushKey(c, -17); }, {0x20, 0, -17}, {}},
        {[](EngineContext* c) { return pushResumeMarker(c, 7); }, {0x40, 0, 7}, {}},
        {[](EngineContext* c) { return pushDouble(c, 2.5); }, {0, 1, 1}, {bitsOf(2.5)}},
        {pushInf, {0, 1, 1}, {0x7FF0000000000000ull}},
        {pushNaN, {0, 1, 1}, {0xFFF8000000000000ull}},
        {[](EngineContext* c) { return pushComplex(c, 3, 4); }, {1, 2, 1}, {bitsOf(3), bitsOf(4)}},
        // An imaginary part of exactly zero, of either sign, gives a real scalar.
        {[](EngineContext* c) { return pushComplex(c, 3, 0); }, {0, 1, 1}, {bitsOf(3)}},
        {[](EngineContext* c) { return pushComplex(c, 3, -0.0); }, {0, 1, 1}, {bitsOf(3)}},
        // A logical scalar keeps the low byte as given.
        {[](EngineContext* c) { return pushLogical(c, 0x102); }, {2, 3, 7}, {cellOf(129, 2), cellOf(1, 1), 2}},
        {[](EngineContext* c) { return pushZeroMatrix(c, 1, 1, 2); }, {1, 4, 2}, {0, 0, 0, 0}},
        {[](EngineContext* c) { return pushZeroMatrix(c, 0, 0, 5); }, {0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        // ASSERT stops at a failed push, since the checks that follow would otherwise read the
        // previous value.
        ASSERT_EQ(c.push(ctx), kOk);
        EXPECT_EQ(descriptor(0), c.descriptor);
        EXPECT_EQ(cells(0), c.data);
    }
}

// A 2-by-3 complex matrix takes 12 cells: six real doubles, then six imaginary ones right after
// them.
TEST_F(Encoding, PlainMatricesStoreRowsThenImaginaryParts) {
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 2, 3, &re, &im), kOk);
    EXPECT_EQ(descriptor(0), (Words{1, 12, 3}));
    EXPECT_EQ(im, re + 6);
    // A zero dimension gives the same all-zero descriptor as pushEmpty, whatever the other size.
    ASSERT_EQ(pushMatrix(ctx, 0, 3, &re, &im), kOk);
    EXPECT_EQ(descriptor(0), (Words{0, 0, 0}));
    // A null imaginary pointer yields a real matrix: flags 0 and one cell per element.
    ASSERT_EQ(pushMatrix(ctx, 4, 1, &re, nullptr), kOk);
    EXPECT_EQ(descriptor(0), (Words{0, 4, 1}));
}

// Typed arrays start with header words: a type code, the number of dims and the dims, padded to
// whole cells. Size counts header and data cells. For example, int16 [2 3 1 1] drops its trailing
// ones, so its header is four words (two cells) and six 2-byte elements fill two more, giving 4.
TEST_F(Encoding, TypedArraysInBytes) {
    struct Case {
        const char* what;
        std::function<int32_t(EngineContext*)> push;
        Words descriptor;
        Words headerAndData;  // data words; element bytes left unwritten are not compared
        // How many leading data words to compare; zero skips the data check.
        size_t compared;
    };
    // The lambdas capture these arrays by reference, and the arrays live until the loop below has
    // run every case.
    const int32_t d2311[] = {2, 3, 1, 1};
    const int32_t d05[] = {0, 5};
    const int32_t d203[] = {2, 0, 3};
    const int32_t d222[] = {2, 2, 2};
    const int32_t d13[] = {1, 3};
    const int32_t d2211[] = {2, 2, 1, 1};
    // In these cases the integer type code is the byte width plus 128 when unsigned (2 for int16,
    // 129 for uint8). A complex single array's code is one above the real one, and an empty one is
    // stored as real.
    const Case cases[] = {
        {"int16 [2 3 1 1] keeps two dims",
         [&](EngineContext* c) { return pushIntegerArray(c, 4, d2311, 2, 0, nullptr); }, {2, 4, 5},
         {2, 2, 2, 3}, 4},
        {"int16 [0 5] is 0-by-0", [&](EngineContext* c) { return pushIntegerArray(c, 2, d05, 2, 0, nullptr); },
         {2, 2, 5}, {2, 2, 0, 0}, 4},
        {"double [2 0 3] is []", [&](EngineContext* c) { return pushDoubleArray(c, 3, d203, nullptr, nullptr); },
         {0, 0, 0}, {}, 0},
        {"uint8 2x2x2 pads its header",
         [&](EngineContext* c) { return pushIntegerArray(c, 3, d222, 1, 1, nullptr); }, {2, 4, 5},
         {129, 3, 2, 2, 2, 0}, 6},
        {"double 2x2x2 is typed", [&](EngineContext* c) { return pushDoubleArray(c, 3, d222, nullptr, nullptr); },
         {2, 11, 5}, {64, 3, 2, 2, 2, 0}, 6},
        {"double 2x2x1x1 is plain",
         [&](EngineContext* c) { return pushDoubleArray(c, 4, d2211, nullptr, nullptr); }, {0, 4, 2}, {}, 0},
        {"single 1x3 complex", [&](EngineContext* c) {
             float* re;
             float* im;
             return pushSingleArray(c, 2, d13, &re, &im);
         }, {2, 5, 5}, {67, 2, 1, 3}, 4},
        {"single [0 5] complex is real 0-by-0", [&](EngineContext* c) {
             float* re;
             float* im;
             return pushSingleArray(c, 2, d05, &re, &im);
         }, {2, 2, 5}, {66, 2, 0, 0}, 4},
        {"char 1x3", [&](EngineContext* c) { return pushCharArray(c, 2, d13, nullptr); }, {2, 3, 6},
         {130, 2, 1, 3}, 4},
        {"string buffer of 0 units", [](EngineContext* c) { return pushStringBuffer(c, 0, nullptr); }, {2, 2, 6},
         {130, 2, 0, 0}, 4},
        {"logical 1x3", [&](EngineContext* c) { return pushLogicalArray(c, 2, d13, nullptr); }, {2, 3, 7},
         {129, 2, 1, 3}, 4},
        {"block of 5 bytes", [](EngineContext* c) { return pushBlockValue(c, 5, 4, nullptr); }, {2, 1, 4}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.push(ctx), kOk);
        EXPECT_EQ(descriptor(0), c.descriptor);
        // dataWords reads two int32 words per cell, so the slice below must not run past 2 * size.
        const Words words = dataWords(0);
        // Guards the slice: a value shorter than expected fails here instead of reading past the
        // vector.
        ASSERT_GE(words.size(), c.compared);
        EXPECT_EQ(Words(words.begin(), words.begin() + static_cast<long>(c.compared)), c.headerAndData);
    }
}

// Padding is checked by reading whole cells: the unused bytes of a value's last cell must be zero
// even when the stack held other bytes there.
TEST_F(Encoding, PaddingBytesAreZeroEvenOverDirtyStack) {
    // Dirty the free data space so that unwritten padding would show.
    std::memset(ctx->dataCells() + ctx->dataTop, 0xAB, 64 * 8);
    const int32_t dims[2] = {1, 3};
    void* data = nullptr;
    // Three uint8 elements fill three bytes of the cell after the two header cells. On a
    // little-endian layout that cell reads 0x030201 only if its other five bytes are zero.
    ASSERT_EQ(pushIntegerArray(ctx, 2, dims, 1, 0, &data), kOk);
    std::memcpy(data, "\x01\x02\x03", 3);
    EXPECT_EQ(cells(0).back(), 0x030201u);
    void* block = nullptr;
    // A block has no header: three bytes make one cell, compared whole.
    ASSERT_EQ(pushBlockValue(ctx, 3, 3, &block), kOk);
    std::memcpy(block, "abc", 3);
    EXPECT_EQ(cells(0), (Cells{0x636261u}));
    float* re = nullptr;
    // Three floats take 12 bytes, so the last cell holds one float in its low half and padding in
    // its high half.
    ASSERT_EQ(pushSingleArray(ctx, 2, dims, &re, nullptr), kOk);
    re[0] = re[1] = re[2] = 1.0f;
    EXPECT_EQ(cells(0).back() >> 32, 0u);
}

// normaliseDims needs no context. The table shows its rules: no dims means 1-by-1, one dim n
// becomes n-by-1, and negative sizes become 0. Trailing ones are dropped down to two dims, while
// inner ones are kept.
TEST(DimsNormalisation, Table) {
    struct Case {
        std::vector<int32_t> in;
        std::vector<int32_t> dims;
        int64_t numel;
    };
    const Case cases[] = {
        {{}, {1, 1}, 1},
        {{5}, {5, 1}, 5},
        {{-3}, {0, 1}, 0},
        {{2, 3, 1, 1}, {2, 3}, 6},
        {{1, 1, 1}, {1, 1}, 1},
        {{2, 1, 3}, {2, 1, 3}, 6},
        {{2, -1, 3}, {2, 0, 3}, 0},
        {{65536, 65536, 65536, 65536, 65536}, {65536, 65536, 65536, 65536, 65536}, int64_t{1} << 62},
    };
    for (const Case& c : cases) {
        NormalisedDims nd;
        ASSERT_EQ(normaliseDims(static_cast<int32_t>(c.in.size()), c.in.data(), &nd), kOk);
        EXPECT_EQ(std::vector<int32_t>(nd.dims, nd.dims + nd.ndims), c.dims);
        EXPECT_EQ(nd.numel, c.numel);
    }
    // One dim more than kMaxDims is refused as too large.
    std::vector<int32_t> many(kMaxDims + 1, 2);
    NormalisedDims nd;
    EXPECT_EQ(normaliseDims(static_cast<int32_t>(many.size()), many.data(), &nd), kObjTooLarge);
}

// Each request exceeds the 1 MiB block. Integer, char and logical arrays, and the 65536-by-32768
// matrix, fail with kDataOverflow. The 2-by-2-by-0x10000000 double and single arrays fail with
// kObjTooLarge, and a 3-byte integer width is refused as kWrongType.
TEST_F(Encoding, SizeLimitsAtCreation) {
    const int32_t ints[2] = {1, 0x10000000};
    EXPECT_EQ(pushIntegerArray(ctx, 2, ints, 1, 0, nullptr), kDataOverflow);
    EXPECT_EQ(pushCharArray(ctx, 2, ints, nullptr), kDataOverflow);
    EXPECT_EQ(pushLogicalArray(ctx, 2, ints, nullptr), kDataOverflow);
    const int32_t floats[3] = {2, 2, 0x10000000};
    EXPECT_EQ(pushDoubleArray(ctx, 3, floats, nullptr, nullptr), kObjTooLarge);
    EXPECT_EQ(pushSingleArray(ctx, 3, floats, nullptr, nullptr), kObjTooLarge);
    double* re = nullptr;
    EXPECT_EQ(pushMatrix(ctx, 65536, 32768, &re, nullptr), kDataOverflow);
    EXPECT_EQ(pushIntegerArray(ctx, 2, ints, 3, 0, nullptr), kWrongType);
    // No failed call left a value behind.
    EXPECT_EQ(valueCount(), 0);
}

// Every kind of push runs twice: once with too little descriptor room and once with one free data
// cell. Any failure must leave both stacks word for word as they were.
TEST_F(Encoding, FailedPushesLeaveBothStacksUnchanged) {
    const int32_t d23[2] = {2, 3};
    const int32_t d222[3] = {2, 2, 2};
    const std::vector<std::function<int32_t(EngineContext*)>> pushes = {
        pushEmpty,
        pushVoid,
        pushNull,
        [](EngineContext* c) { return pushKey(c, -3); },
        [](EngineContext* c) { return pushResumeMarker(c, 1); },
        [](EngineContext* c) { return pushDouble(c, 1); },
        pushInf,
        pushNaN,
        [](EngineContext* c) { return pushComplex(c, 1, 2); },
        [](EngineContext* c) { return pushLogical(c, 1); },
        [](EngineContext* c) { return pushZeroMatrix(c, 1, 4, 4); },
        [](EngineContext* c) {
            double* re;
            return pushMatrix(c, 4, 4, &re, nullptr);
        },
        [&](EngineContext* c) { return pushDoubleArray(c, 3, d222, nullptr, nullptr); },
        [&](EngineContext* c) { return pushSingleArray(c, 2, d23, nullptr, nullptr); },
        [&](EngineContext* c) { return pushIntegerArray(c, 2, d23, 8, 0, nullptr); },
        [&](EngineContext* c) { return pushCharArray(c, 2, d23, nullptr); },
        [](EngineContext* c) { return pushStringBuffer(c, 40, nullptr); },
        [&](EngineContext* c) { return pushLogicalArray(c, 2, d23, nullptr); },
        [](EngineContext* c) { return pushBlockValue(c, 100, 4, nullptr); },
        [](EngineContext* c) { return pushClassBlock(c, 100, nullptr); },
    };
    // One existing value sits below each attempt. The saved capacities restore full room after
    // each limited try.
    ASSERT_EQ(pushDouble(ctx, 42), kOk);
    const int32_t capacity = ctx->dataCapacity;
    const int32_t words = ctx->descCapacity;
    for (size_t i = 0; i < pushes.size(); ++i) {
        SCOPED_TRACE(i);
        // No descriptor room: every push fails (pushZeroMatrix with 3).
        limitDescriptorRoom(3);
        StackSnapshot before = snapshot();
        const int32_t st = pushes[i](ctx);
        // Running out of descriptor room may be reported as either overflow code, and the test
        // accepts both.
        EXPECT_TRUE(st == kStackOverflow || st == kDataOverflow) << st;
        EXPECT_EQ(snapshot(), before);
        ctx->descCapacity = words;
        // One free cell only: every push with data fails with 3.
        limitDataRoom(1);
        before = snapshot();
        const int32_t st2 = pushes[i](ctx);
        // A success is possible only for a value with no data cells. Popping it restores the
        // stacks for the next push.
        if (st2 == kOk) {
            EXPECT_EQ(descriptor(0)[1], 0);  // only values without data fit
            popValue(ctx);
        } else {
            EXPECT_EQ(st2, kDataOverflow);
            EXPECT_EQ(snapshot(), before);
        }
        // Restoring capacity before the next iteration keeps each limit independent of the last.
        ctx->dataCapacity = capacity;
    }
}

// The third descriptor word is the class id current at push time, 140 here. The 12 requested bytes
// round up to two cells and are read back as 16 bytes.
TEST_F(Encoding, ClassBlocksCarryTheCurrentClassId) {
    ctx->currentClassId = 9 + 128 + 3;
    void* data = nullptr;
    ASSERT_EQ(pushClassBlock(ctx, 12, &data), kOk);
    EXPECT_EQ(descriptor(0), (Words{2, 2, 140}));
    int32_t bytes = 0;
    void* read = nullptr;
    EXPECT_EQ(getClassBlock(ctx, 0, &bytes, &read), kOk);
    EXPECT_EQ(bytes, 16);
    EXPECT_EQ(read, data);
    // With another current class id the same block is refused, so reading checks the stored id
    // against the current one.
    ctx->currentClassId = 141;
    EXPECT_EQ(getClassBlock(ctx, 0, &bytes, &read), kWrongType);
}

// A record packs the descriptor into two cells, flags and size and then the third word, followed
// by the data. The 2-by-2 matrix therefore needs 2 plus 4 cells, 6 in all.
TEST_F(Encoding, RecordsRoundTrip) {
    pushRows(2, 2, {1, 2, 3, 4});
    pushText("hey");
    int32_t cellsNeeded = 0;
    ASSERT_EQ(getStoredSize(ctx, 1, &cellsNeeded), kOk);
    EXPECT_EQ(cellsNeeded, 6);
    std::vector<uint64_t> record(static_cast<size_t>(cellsNeeded));
    ASSERT_EQ(copyValueToRecord(ctx, 1, record.data()), kOk);
    EXPECT_EQ(record[0], cellOf(0, 4));
    EXPECT_EQ(record[1], cellOf(2, 0));
    // The copy goes on top, so the original matrix is now at depth 2, under the text.
    ASSERT_EQ(pushValueFromRecord(ctx, record.data()), kOk);
    EXPECT_EQ(descriptor(0), descriptor(2));
    EXPECT_EQ(cells(0), cells(2));
}

}  // namespace
}  // namespace kvx
