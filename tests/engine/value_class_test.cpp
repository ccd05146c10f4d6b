// Class order, the common class of several values, element-wise argument
// description and the conversions between classes.
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/values/containers.h"
#include "engine/values/stack.h"
#include "value_test_fixture.h"

namespace kvx {
namespace {

using testing::bitsOf;
using testing::cellOf;
using testing::StackSnapshot;
using Words = std::vector<int32_t>;
using Cells = std::vector<uint64_t>;

// Passing this as the subtype makes pushScalarOf push a plain double through pushDouble instead of
// a typed block.
constexpr int32_t kPlain = 0;

class Classes : public testing::ValueStackTest {
protected:
    // A 1-by-1 value of element code `code` in block subtype `subtype`
    // (kPlain for a plain double) holding x.
    void pushScalarOf(int32_t code, int32_t subtype, double x) {
        // The plain case ignores the code.
        if (subtype == kPlain) {
            ASSERT_EQ(pushDouble(ctx, x), kOk);
            return;
        }
        if (isSingleCode(code)) {
            float* re = nullptr;
            // Zero dimensions with null dims, and exactly one element is written.
            ASSERT_EQ(pushSingleArray(ctx, 0, nullptr, &re, nullptr), kOk);
            *re = static_cast<float>(x);
            return;
        }
        void* data = nullptr;
        if (subtype == kBlockCharArray) {
            ASSERT_EQ(pushCharArray(ctx, 0, nullptr, reinterpret_cast<char16_t**>(&data)), kOk);
        } else if (subtype == kBlockLogicalArray) {
            ASSERT_EQ(pushLogicalArray(ctx, 0, nullptr, reinterpret_cast<uint8_t**>(&data)), kOk);
        } else {
            // In an integer element code, the low 7 bits give the byte width and 0x80 marks it
            // unsigned, the same split the checks below rely on.
            ASSERT_EQ(pushIntegerArray(ctx, 0, nullptr, code & 0x7F, (code & 0x80) != 0, &data), kOk);
        }
        // Non-negative unsigned values convert directly, so 2^63 fits in uint64. Negative values
        // go through int64, so -1 becomes all ones instead of an undefined double-to-unsigned
        // conversion.
        const auto v = (code & 0x80) && x >= 0 ? static_cast<uint64_t>(x)
                                               : static_cast<uint64_t>(static_cast<int64_t>(x));
        // Copies only the first width bytes of the 64-bit pattern into the element.
        std::memcpy(data, &v, static_cast<size_t>(code & 0x7F));
    }

    int32_t codeAt(int32_t depth) {
        int32_t code = 0;
        // Returns 0 if the lookup fails, and the EXPECT records the failure.
        EXPECT_EQ(getElementCode(ctx, depth, &code), kOk);
        return code;
    }

    // Element 0 of the integer array on top, zero-extended.
    uint64_t topIntegerBits() {
        ArrayView v;
        EXPECT_EQ(viewArray(ctx, 0, &v), kOk);
        uint64_t bits = 0;
        // Copies only the element's width into a zeroed word, so int8 -1 reads as 0xFF and not as
        // a sign-extended value.
        std::memcpy(&bits, v.elements, static_cast<size_t>(elementCodeBytes(v.code)));
        return bits;
    }

    ValueDescriptor* pushStruct() {
        EXPECT_EQ(pushDouble(ctx, 1), kOk);
        // Wraps the pushed double into a struct value, used wherever a non-numeric argument must
        // be refused.
        EXPECT_EQ(packValues(ctx, 1, 0, "a", 1), kOk);
        return descriptorAt(ctx, 0);
    }
};

TEST(ClassOrder, RanksDoubleSingleThenIntegersBySizeUnsignedFirst) {
    const int32_t ascending[] = {kCodeInt8,   kCodeUint8, kCodeInt16, kCodeUint16, kCodeInt32, kCodeUint32,
                                 kCodeInt64,  kCodeUint64, kCodeSingle, kCodeDouble};
    // Each code must rank strictly above the one before it, so at every size the unsigned code
    // outranks the signed one, and single and double rank above all integers.
    for (size_t i = 1; i < std::size(ascending); ++i)
        EXPECT_LT(numericClassRank(ascending[i - 1]), numericClassRank(ascending[i])) << i;
    EXPECT_EQ(numericClassRank(kCodeSingleComplex), numericClassRank(kCodeSingle));
    EXPECT_EQ(numericClassRank(kCodeDoubleComplex), numericClassRank(kCodeDouble));
    // A code outside this list ranks 0.
    EXPECT_EQ(numericClassRank(3), 0);
}

TEST_F(Classes, IntegerConversionsStrictAndWrapping) {
    // bytes and isUnsigned describe the target; status is the expected result, and bits is the
    // expected zero-extended element when the call succeeds.
    struct Case {
        const char* what;
        int32_t code, subtype;
        double x;
        int32_t bytes;
        bool isUnsigned, strict;
        int32_t status;
        uint64_t bits;
    };
    constexpr int32_t T = kBlockTypedArray;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Non-strict conversion truncates toward zero and then wraps modulo the target width: 200 to
    // int8 is 0xC8, -2.5 is -2 (0xFE), 256.7 to uint8 is 256 mod 256 = 0, and -32769 to int16 is
    // 0x7FFF. NaN and infinities give 0. Strict conversion refuses fractions and NaN with
    // kNonIntArg, and values outside the target range, including Inf and 2^63 for int64, with
    // kOutOfRangeArg; -2^63 still fits.
    const Case cases[] = {
        {"int16 of uint8 200", kCodeUint8, T, 200, 2, false, false, kOk, 200},
        {"uint8 of int8 -1", kCodeInt8, T, -1, 1, true, false, kOk, 255},
        {"uint16 of int8 -1", kCodeInt8, T, -1, 2, true, false, kOk, 0xFFFF},
        {"int8 of 200", kCodeDouble, kPlain, 200, 1, false, false, kOk, 0xC8},
        {"int8 of 200 strict", kCodeDouble, kPlain, 200, 1, false, true, kOutOfRangeArg, 0},
        {"int8 of 2.5", kCodeDouble, kPlain, 2.5, 1, false, false, kOk, 2},
        {"int8 of 2.5 strict", kCodeDouble, kPlain, 2.5, 1, false, true, kNonIntArg, 0},
        {"int8 of -2.5", kCodeDouble, kPlain, -2.5, 1, false, false, kOk, 0xFE},
        {"uint8 of 256.7", kCodeDouble, kPlain, 256.7, 1, true, false, kOk, 0},
        {"int16 of -32769", kCodeDouble, kPlain, -32769, 2, false, false, kOk, 0x7FFF},
        {"int32 of 2^32 + 5", kCodeDouble, kPlain, 4294967301.0, 4, false, false, kOk, 5},
        {"int32 of NaN", kCodeDouble, kPlain, nan, 4, false, false, kOk, 0},
        {"int32 of NaN strict", kCodeDouble, kPlain, nan, 4, false, true, kNonIntArg, 0},
        {"int64 of NaN", kCodeDouble, kPlain, nan, 8, false, false, kOk, 0},
        {"int64 of -Inf", kCodeDouble, kPlain, -inf, 8, false, false, kOk, 0},
        {"int64 of Inf strict", kCodeDouble, kPlain, inf, 8, false, true, kOutOfRangeArg, 0},
        {"int64 of 1e19 wraps", kCodeDouble, kPlain, 1e19, 8, false, false, kOk, 10000000000000000000ull},
        {"int64 of -1e19 wraps", kCodeDouble, kPlain, -1e19, 8, false, false, kOk,
         0ull - 10000000000000000000ull},
        {"int64 of 2^63 strict", kCodeDouble, kPlain, 9223372036854775808.0, 8, false, true, kOutOfRangeArg, 0},
        {"int64 of -2^63 strict", kCodeDouble, kPlain, -9223372036854775808.0, 8, false, true, kOk,
         0x8000000000000000ull},
        {"uint64 of -1", kCodeDouble, kPlain, -1, 8, true, false, kOk, ~0ull},
        {"uint64 of 1e19 strict", kCodeDouble, kPlain, 1e19, 8, true, true, kOk, 10000000000000000000ull},
        {"uint64 of 2^64 wraps to 0", kCodeDouble, kPlain, 18446744073709551616.0, 8, true, false, kOk, 0},
        {"uint32 of int64 -1 strict", kCodeInt64, T, -1, 4, true, true, kOutOfRangeArg, 0},
        {"int8 of uint64 255 strict", kCodeUint64, T, 255, 1, false, true, kOutOfRangeArg, 0},
        {"int8 of uint64 255", kCodeUint64, T, 255, 1, false, false, kOk, 0xFF},
        {"int64 of uint64 2^63 strict", kCodeUint64, T, 9223372036854775808.0, 8, false, true, kOutOfRangeArg,
         0},
        {"int16 of char A", kCodeChar, kBlockCharArray, 65, 2, false, true, kOk, 65},
        {"uint8 of logical 1", kCodeLogical, kBlockLogicalArray, 1, 1, true, true, kOk, 1},
        {"int8 of single 127 strict", kCodeSingle, T, 127, 1, false, true, kOk, 127},
        {"int8 of single 128 strict", kCodeSingle, T, 128, 1, false, true, kOutOfRangeArg, 0},
        {"int64 of single -3.75", kCodeSingle, T, -3.75, 8, false, false, kOk, ~0ull - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case converts the single value at depth 0 in place and pops it at the end, so the
        // cases do not affect one another.
        pushScalarOf(c.code, c.subtype, c.x);
        const StackSnapshot before = snapshot();
        ASSERT_EQ(int8(ctx, 0, c.bytes, c.isUnsigned, c.strict), c.status);
        // A refused conversion must leave the stack byte for byte as it was.
        if (c.status != kOk) {
            EXPECT_EQ(snapshot(), before);
        } else {
            EXPECT_EQ(descriptor(0)[2], kBlockTypedArray);
            // For example, uint16 is expected as 2 | 0x80.
            EXPECT_EQ(codeAt(0), c.bytes | (c.isUnsigned ? 0x80 : 0));
            EXPECT_EQ(topIntegerBits(), c.bits);
        }
        popValue(ctx);
    }
}

TEST_F(Classes, IntegerConversionOfArraysKeepsDepthAndNeighbours) {
    pushRow({1, -2, 300, 4.9});
    pushText("zz");
    const Cells textCells = cells(0);
    // Converts the row at depth 1 to non-strict int16 while the string above it stays as it was.
    ASSERT_EQ(int8(ctx, 1, 2, 0, 0), kOk);
    EXPECT_EQ(cells(0), textCells);
    EXPECT_EQ(descriptor(1), (Words{2, 3, 5}));
    // The four int16 values pack two per 32-bit word with the lower element in the low half:
    // 0xFFFE0001 is 1 then -2, and 0x0004012C is 300 (0x12C) then 4, so 4.9 was truncated.
    EXPECT_EQ(dataWords(1), (Words{2, 2, 1, 4, static_cast<int32_t>(0xFFFE0001u), 0x0004012C}));
    // Back to double: the array grows under the string.
    ASSERT_EQ(double_(ctx, 1, 0, nullptr), kOk);
    EXPECT_EQ(cells(0), textCells);
    EXPECT_EQ(descriptor(1), (Words{0, 4, 4}));
    // The fraction lost in the int16 step does not return: 4.9 comes back as 4.
    EXPECT_EQ(cells(1), (Cells{bitsOf(1), bitsOf(-2), bitsOf(300), bitsOf(4)}));
}

TEST_F(Classes, ConversionToDoubleAndSingle) {
    struct Case {
        const char* what;
        std::function<void()> push;
        bool toSingle;
        Words descriptor;
        Cells data;
    };
    const int32_t d222[3] = {2, 2, 2};
    // uint64 max rounds to the nearest double, 2^64. int32 16777217 has no exact single, so it
    // becomes 16777216 (0x4B800000). Two singles share one cell: 1.5 (0x3FC00000) low and 2.5
    // (0x40200000) high, and likewise a complex scalar's real 1 and imaginary 2. A 3-D int8 array
    // stays a typed block with 8 doubles. An empty int16 array becomes [] with no data cells.
    const Case cases[] = {
        {"int8 row", [&] { pushInts<int8_t>(1, false, {1, -2, 3}); }, false, {0, 3, 3},
         {bitsOf(1), bitsOf(-2), bitsOf(3)}},
        {"char row", [&] { pushText("ab"); }, false, {0, 2, 2}, {bitsOf(97), bitsOf(98)}},
        {"uint64 max", [&] { pushInts<uint64_t>(8, true, {~0ull}); }, false, {0, 1, 1},
         {bitsOf(18446744073709551616.0)}},
        {"int32 rounds to single", [&] { pushInts<int32_t>(4, false, {16777217}); }, true, {2, 3, 5},
         {cellOf(66, 2), cellOf(1, 1), 0x4B800000u}},
        {"plain row to single", [&] { pushRow({1.5, 2.5}); }, true, {2, 3, 5},
         {cellOf(66, 2), cellOf(1, 2), 0x402000003FC00000ull}},
        {"complex scalar to single", [&] { ASSERT_EQ(pushComplex(ctx, 1, 2), kOk); }, true, {2, 3, 5},
         {cellOf(67, 2), cellOf(1, 1), 0x400000003F800000ull}},
        {"single row to double", [&] { pushSingles({0.5f, -1.0f, 3.0f}); }, false, {0, 3, 3},
         {bitsOf(0.5), bitsOf(-1), bitsOf(3)}},
        {"int8 2x2x2 to double stays typed",
         [&] {
             void* data = nullptr;
             ASSERT_EQ(pushIntegerArray(ctx, 3, d222, 1, 0, &data), kOk);
             // Setting all 8 bytes to 1 makes each int8 element of the 2-by-2-by-2 array equal to
             // 1.
             std::memset(data, 1, 8);
         },
         false, {2, 11, 5},
         {cellOf(64, 3), cellOf(2, 2), cellOf(2, 0), bitsOf(1), bitsOf(1), bitsOf(1), bitsOf(1), bitsOf(1),
          bitsOf(1), bitsOf(1), bitsOf(1)}},
        {"empty int16 to double is []",
         [&] {
             const int32_t empty[2] = {0, 4};
             // No data pointer is requested because a 0-by-4 array has no elements.
             ASSERT_EQ(pushIntegerArray(ctx, 2, empty, 2, 0, nullptr), kOk);
         },
         false, {0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        // Starts at a value the call never reports, so the check proves the flag was written.
        uint8_t changed = 9;
        ASSERT_EQ(double_(ctx, 0, c.toSingle, &changed), kOk);
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(descriptor(0), c.descriptor);
        EXPECT_EQ(cells(0), c.data);
        // Already in the class: nothing changes.
        const StackSnapshot after = snapshot();
        // A second call on a value already in the target class reports 0 and leaves the stack
        // unchanged.
        ASSERT_EQ(double_(ctx, 0, c.toSingle, &changed), kOk);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(snapshot(), after);
        popValue(ctx);
    }
}

TEST_F(Classes, NegativeDepthConvertsEachTopValue) {
    pushInts<int8_t>(1, false, {5});
    pushRow({1, 2});
    pushText("a");
    uint8_t changed = 0;
    // Depth -3 converts each of the top three values: the int8 scalar, the double row and the text
    // all become single.
    ASSERT_EQ(double_(ctx, -3, 1, &changed), kOk);
    EXPECT_EQ(changed, 1);
    for (int32_t depth = 0; depth < 3; ++depth) EXPECT_EQ(codeAt(depth), kCodeSingle);
    float* re = nullptr;
    ASSERT_EQ(getSingleArray(ctx, 1, nullptr, nullptr, nullptr, &re, nullptr), kOk);
    EXPECT_EQ(re[0], 1.0f);
    EXPECT_EQ(re[1], 2.0f);
}

TEST_F(Classes, Logical) {
    struct Case {
        const char* what;
        std::function<void()> push;
        std::vector<uint8_t> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Any nonzero part makes an element true: NaN counts as nonzero, both signed zeros are false,
    // and a complex value with only an imaginary part is true.
    const Case cases[] = {
        {"NaN", [&] { pushRow({nan}); }, {1}},
        {"zeros of both signs", [&] { pushRow({0, -0.0, 3}); }, {0, 0, 1}},
        {"imaginary part only", [&] { ASSERT_EQ(pushComplex(ctx, 0, 1), kOk); }, {1}},
        {"int16", [&] { pushInts<int16_t>(2, false, {0, 5, -256}); }, {0, 1, 1}},
        {"int8 in place", [&] { pushInts<int8_t>(1, false, {0, -3}); }, {0, 1}},
        {"single NaN", [&] { pushSingles({std::nanf(""), 0.0f}); }, {1, 0}},
        {"char", [&] { pushText("a"); }, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        ASSERT_EQ(logical(ctx, 0), kOk);
        EXPECT_EQ(isLogicalValue(ctx, 0), 1);
        uint8_t* data = nullptr;
        int32_t numel = 0;
        // The logical result is read back as a one-byte integer array.
        ASSERT_EQ(getIntegerArray(ctx, 0, nullptr, nullptr, &numel, nullptr, nullptr,
                                  reinterpret_cast<void**>(&data)),
                  kOk);
        EXPECT_EQ(std::vector<uint8_t>(data, data + numel), c.expected);
        // The padding after the last byte is zero.
        const Cells all = cells(0);
        // Selects the bytes after the last element in the final cell; for example, 3 elements give
        // ~0 << 24. A multiple of 8 leaves no padding, so the mask is 0.
        const uint64_t mask = numel % 8 == 0 ? 0 : ~0ull << (8 * (numel % 8));
        EXPECT_EQ(all.back() & mask, 0u);
        popValue(ctx);
    }
}

TEST_F(Classes, MakeComplexThenRealRestoresSingleRow) {
    pushSingles({1.5f, -2.0f, 4.0f});
    const Words before = descriptor(0);
    const Cells data = cells(0);
    void* im = nullptr;
    ASSERT_EQ(makeTopComplex(ctx, &im), kOk);
    EXPECT_EQ(descriptor(0), (Words{2, 5, 5}));
    EXPECT_EQ(codeAt(0), kCodeSingleComplex);
    float* re = nullptr;
    float* im2 = nullptr;
    ASSERT_EQ(getSingleArray(ctx, 0, nullptr, nullptr, nullptr, &re, &im2), kOk);
    EXPECT_EQ(im, im2);
    // The imaginary part follows the real part directly; three floats fill one and a half cells,
    // so im[0] shares the last real cell.
    EXPECT_EQ(im2, re + 3);
    EXPECT_EQ(im2[0], 0.0f);
    EXPECT_EQ(im2[2], 0.0f);
    im2[0] = 7.0f;  // shares the last real cell; real() must clear it
    // Dropping the imaginary part must give back the exact original cells, including the half cell
    // that held 7.
    ASSERT_EQ(real(ctx), kOk);
    EXPECT_EQ(descriptor(0), before);
    EXPECT_EQ(cells(0), data);
}

TEST_F(Classes, MakeComplexAndRealOnDoubles) {
    pushRows(2, 2, {1, 2, 3, 4});
    void* im = nullptr;
    ASSERT_EQ(makeTopComplex(ctx, &im), kOk);
    EXPECT_EQ(descriptor(0), (Words{1, 8, 2}));
    // The real values come first, followed by four zeroed imaginary cells, so the imaginary
    // pointer is data + 4.
    EXPECT_EQ(cells(0), (Cells{bitsOf(1), bitsOf(2), bitsOf(3), bitsOf(4), 0, 0, 0, 0}));
    EXPECT_EQ(im, valueData(ctx, 0) + 4);
    // Already complex: the same address, nothing changes.
    void* again = nullptr;
    ASSERT_EQ(makeTopComplex(ctx, &again), kOk);
    EXPECT_EQ(again, im);
    EXPECT_EQ(descriptor(0), (Words{1, 8, 2}));
    ASSERT_EQ(real(ctx), kOk);
    // The four imaginary cells are released again.
    EXPECT_EQ(descriptor(0), (Words{0, 4, 2}));
    const int32_t d222[3] = {2, 2, 2};
    double* re = nullptr;
    ASSERT_EQ(pushDoubleArray(ctx, 3, d222, &re, nullptr), kOk);
    ASSERT_EQ(makeTopComplex(ctx, &im), kOk);
    // For the 2-by-2-by-2 double, eight imaginary cells are added, taking the cell count from 11
    // to 19.
    EXPECT_EQ(descriptor(0), (Words{2, 19, 5}));
    EXPECT_EQ(codeAt(0), kCodeDoubleComplex);
    ASSERT_EQ(real(ctx), kOk);
    EXPECT_EQ(descriptor(0), (Words{2, 11, 5}));
    EXPECT_EQ(codeAt(0), kCodeDouble);
    // Real values of other classes are left as they are.
    pushInts<int8_t>(1, false, {1});
    const StackSnapshot s = snapshot();
    EXPECT_EQ(real(ctx), kOk);
    EXPECT_EQ(snapshot(), s);
}

TEST_F(Classes, CommonClass) {
    struct Case {
        const char* what;
        int32_t code1, subtype1, code2, subtype2;
        int32_t expected;
    };
    constexpr int32_t T = kBlockTypedArray;
    // The higher rank wins (uint8 with int16 gives int16, int16 with uint16 gives uint16), except
    // that char with int8 gives uint16 and logical with int8 gives uint8.
    const Case cases[] = {
        {"uint8 and int16", kCodeUint8, T, kCodeInt16, T, kCodeInt16},
        {"int16 and uint16", kCodeInt16, T, kCodeUint16, T, kCodeUint16},
        {"int32 and single", kCodeInt32, T, kCodeSingle, T, kCodeSingle},
        {"char and int8", kCodeChar, kBlockCharArray, kCodeInt8, T, kCodeUint16},
        {"logical and int8", kCodeLogical, kBlockLogicalArray, kCodeInt8, T, kCodeUint8},
        {"int8 and double", kCodeInt8, T, kCodeDouble, kPlain, kCodeDouble},
        {"single and double", kCodeSingle, T, kCodeDouble, kPlain, kCodeDouble},
        {"int64 and uint8", kCodeInt64, T, kCodeUint8, T, kCodeInt64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pushScalarOf(c.code1, c.subtype1, 1);
        pushScalarOf(c.code2, c.subtype2, 2);
        ASSERT_EQ(convertToCommonClass(ctx, 2), kOk);
        EXPECT_EQ(codeAt(0), c.expected);
        EXPECT_EQ(codeAt(1), c.expected);
        // When both become double, the values 1 and 2 must stay at their original depths.
        if (c.expected == kCodeDouble) {
            EXPECT_EQ(scalarAt(1), 1.0);
            EXPECT_EQ(scalarAt(0), 2.0);
        }
        popValue(ctx);
        popValue(ctx);
    }
    const StackSnapshot empty = snapshot();
    // Zero values is a no-op.
    EXPECT_EQ(convertToCommonClass(ctx, 0), kOk);
    EXPECT_EQ(snapshot(), empty);
}

TEST_F(Classes, FailedConversionsLeaveBothStacksUnchanged) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::function<int32_t()> op;
        int32_t status;
        int32_t room;  // free data cells left before the operation, 0: no limit
    };
    const Case cases[] = {
        {"strict non-integer", [&] { pushRow({1, 2.5}); }, [&] { return int8(ctx, 0, 1, 0, 1); }, kNonIntArg, 0},
        {"strict out of range", [&] { pushRow({1, 300}); }, [&] { return int8(ctx, 0, 1, 0, 1); },
         kOutOfRangeArg, 0},
        {"bad byte count", [&] { pushRow({1}); }, [&] { return int8(ctx, 0, 3, 0, 0); }, kWrongType, 0},
        {"struct to double", [&] { pushStruct(); }, [&] { return double_(ctx, 0, 0, nullptr); }, kWrongType, 0},
        {"void to single", [&] { ASSERT_EQ(pushVoid(ctx), kOk); }, [&] { return double_(ctx, 0, 1, nullptr); },
         kWrongType, 0},
        {"several with a struct deepest",
         [&] {
             pushStruct();
             pushInts<int8_t>(1, false, {1, 2});
             pushText("abc");
         },
         [&] { return double_(ctx, -3, 0, nullptr); }, kWrongType, 0},
        {"int8 to double without room", [&] { pushInts<int8_t>(1, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}); },
         [&] { return double_(ctx, 0, 0, nullptr); }, kDataOverflow, 2},
        {"several to double: each fits, not all",
         [&] {
             // Two 9-element int8 arrays with 8 free cells: as the case name says, each conversion
             // fits alone but not both together, and depth -2 must refuse the whole batch without
             // converting the first array.
             pushInts<int8_t>(1, false, {1, 2, 3, 4, 5, 6, 7, 8, 9});
             pushInts<int8_t>(1, false, {1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         [&] { return double_(ctx, -2, 0, nullptr); }, kDataOverflow, 8},
        {"to int64 without room", [&] { pushInts<int8_t>(1, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}); },
         [&] { return int8(ctx, 0, 8, 0, 0); }, kDataOverflow, 4},
        {"logical of a struct", [&] { pushStruct(); }, [&] { return logical(ctx, 0); }, kWrongType, 0},
        {"common class with a struct",
         [&] {
             pushInts<int8_t>(1, false, {1});
             pushStruct();
         },
         [&] { return convertToCommonClass(ctx, 2); }, kWrongType, 0},
        {"common class without room",
         [&] {
             // The common class here is int64, so the 8 int8 elements need 64 bytes, 8 cells,
             // which is more than the 4 cells left.
             pushInts<int8_t>(1, false, {1, 2, 3, 4, 5, 6, 7, 8});
             pushInts<int64_t>(8, false, {1});
         },
         [&] { return convertToCommonClass(ctx, 2); }, kDataOverflow, 4},
        {"complex without room", [&] { pushRow({1, 2, 3}); }, [&] { return makeTopComplex(ctx, nullptr); },
         kDataOverflow, 3},
        {"real of a struct", [&] { pushStruct(); }, [&] { return real(ctx); }, kWrongType, 0},
    };
    // Some cases shrink the capacity, so it is saved here and restored after each case.
    const int32_t capacity = ctx->dataCapacity;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the fixture's empty base instead of popping, so a failed setup
        // cannot leak into the next case.
        ctx->descTop = baseDescTop;
        ctx->dataTop = 0;
        c.setup();
        // Limits the free data cells so that the operation runs out of room, not the setup.
        if (c.room > 0) limitDataRoom(c.room);
        const StackSnapshot before = snapshot();
        EXPECT_EQ(c.op(), c.status);
        EXPECT_EQ(snapshot(), before);
        ctx->dataCapacity = capacity;
    }
}

TEST_F(Classes, PrepareElementwise) {
    pushRows(2, 2, {1, 2, 3, 4});
    pushSingles({5});
    pushInts<uint16_t>(2, true, {1, 2, 3, 4});
    // Reshapes the 1-by-4 uint16 on top into 2-by-2 so that all three arguments agree in size.
    ASSERT_EQ(reshapeValue(ctx, 2, std::array<int32_t, 2>{2, 2}.data()), kOk);
    double* re[3] = {};
    double* im[3] = {};
    float* sre[3] = {};
    float* sim[3] = {};
    void* ints[3] = {};
    int32_t bytes[3] = {};
    uint8_t uns[3] = {};
    uint8_t nonScalar[3] = {};
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims] = {};
    // The per-argument outputs are indexed from the top of the stack: index 0 is the uint16, index
    // 1 the single scalar and index 2 the deepest double matrix.
    ASSERT_EQ(prepareElementwise(ctx, 3, &ndims, dims, &numel, re, im, sre, sim, ints, bytes, uns, nonScalar), kOk);
    EXPECT_EQ(ndims, 2);
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(dims[1], 2);
    EXPECT_EQ(numel, 4);
    EXPECT_EQ(nonScalar[0], 1);
    EXPECT_EQ(nonScalar[1], 0);
    EXPECT_EQ(nonScalar[2], 1);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(uns[0], 1);
    EXPECT_EQ(sre[1][0], 5.0f);
    EXPECT_EQ(sim[1], nullptr);
    EXPECT_EQ(re[2][3], 4.0);
    EXPECT_EQ(im[2], nullptr);
    // Without integer outputs the uint16 argument is refused.
    EXPECT_EQ(prepareElementwise(ctx, 3, &ndims, dims, &numel, re, im, sre, sim, nullptr, nullptr, nullptr,
                                 nonScalar),
              kWrongType);
    // A 1-by-4 row does not match a 2-by-2 matrix: no implicit expansion.
    pushRow({1, 2, 3, 4});
    // Only the top two values are checked here: the new 1-by-4 row and the 2-by-2 uint16.
    EXPECT_EQ(prepareElementwise(ctx, 2, &ndims, dims, &numel, re, im, sre, sim, ints, bytes, uns, nonScalar),
              kIncompSize);
    // All scalars: 1-by-1.
    pushRow({7});
    pushRow({8});
    // Both values are doubles, so no single or integer outputs are needed.
    ASSERT_EQ(prepareElementwise(ctx, 2, &ndims, dims, &numel, re, im, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nonScalar),
              kOk);
    EXPECT_EQ(numel, 1);
    EXPECT_EQ(dims[0], 1);
    EXPECT_EQ(dims[1], 1);
}

}  // namespace
}  // namespace kvx
