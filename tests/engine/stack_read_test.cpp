// Readers, scalar readers, conditions and the two argument checkers.
#include <cmath>
#include <functional>
#include <limits>

#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "value_test_fixture.h"

namespace kvx {
namespace {

using testing::StackSnapshot;
using Words = std::vector<int32_t>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class Readers : public testing::ValueStackTest {
protected:
    // Packs n doubles 0..n-1 into one list value, which reports ndims 1 with n items.
    void pushList(int32_t n) {
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(pushDouble(ctx, i), kOk);
        ASSERT_EQ(packValues(ctx, n, 0, nullptr, 0), kOk);
    }
    void pushStruct1() {
        ASSERT_EQ(pushDouble(ctx, 1), kOk);
        // The name "f" with count 1 makes the packed value the one-field struct that the cases
        // call a struct.
        ASSERT_EQ(packValues(ctx, 1, 0, "f", 1), kOk);
    }
    void pushCell(int32_t rows, int32_t cols) {
        const int32_t dims[2] = {rows, cols};
        ASSERT_EQ(pushCellArray(ctx, 2, dims), kOk);
    }
    // Returns ndims, then the dimensions, then numel. At least two dimensions are copied, so a
    // three-item list gives 1, 1, 3, 3.
    std::vector<int32_t> shapeOf(int32_t depth, int32_t* status) {
        int32_t ndims = 0, numel = -1;
        int32_t dims[kMaxDims] = {};
        *status = getDimensions(ctx, depth, &ndims, dims, &numel);
        // Braces make a one-element vector holding ndims, not a vector of ndims zeros.
        std::vector<int32_t> out{ndims};
        out.insert(out.end(), dims, dims + (ndims < 2 ? 2 : ndims));
        out.push_back(numel);
        return out;
    }
};

TEST_F(Readers, DimensionsOfEveryKind) {
    struct Case {
        const char* what;
        std::function<void()> push;
        int32_t status;
        std::vector<int32_t> shape;  // ndims, dims..., numel
    };
    const int32_t d234[3] = {2, 3, 4};
    // A 1x2 complex matrix counts 2 elements, not 4 doubles, and a 2x3x4 int8 array counts 24. []
    // and an empty list report 0 by 0 with numel 0, and a list puts its item count after a leading
    // 1.
    const Case cases[] = {
        {"plain 2x3", [&] { pushRows(2, 3, {1, 2, 3, 4, 5, 6}); }, kOk, {2, 2, 3, 6}},
        {"complex 1x2", [&] { ASSERT_EQ(pushMatrix(ctx, 1, 2, nullptr, nullptr), kOk); }, kOk, {2, 1, 2, 2}},
        {"[]", [&] { ASSERT_EQ(pushEmpty(ctx), kOk); }, kOk, {2, 0, 0, 0}},
        {"int8 2x3x4", [&] { ASSERT_EQ(pushIntegerArray(ctx, 3, d234, 1, 0, nullptr), kOk); }, kOk,
         {3, 2, 3, 4, 24}},
        {"string", [&] { pushText("abc"); }, kOk, {2, 1, 3, 3}},
        {"list of 3", [&] { pushList(3); }, kOk, {1, 1, 3, 3}},
        {"empty list", [&] { pushList(0); }, kOk, {1, 0, 0, 0}},
        {"struct", [&] { pushStruct1(); }, kOk, {1, 1, 1, 1}},
        {"cell 2x3", [&] { pushCell(2, 3); }, kOk, {2, 2, 3, 6}},
        {"value sequence",
         [&] {
             pushList(2);
             // Overwriting the descriptor's third word turns the packed list into a value
             // sequence, which getDimensions refuses with kWrongType.
             descriptorAt(ctx, 0)->third = kContainerSequence;
         },
         kWrongType, {}},
        {"void", [&] { ASSERT_EQ(pushVoid(ctx), kOk); }, kWrongType, {}},
        {"null", [&] { ASSERT_EQ(pushNull(ctx), kOk); }, kWrongType, {}},
    };
    // Each value is read at depth 0 and must leave the stack as it was; the shape is compared only
    // when the read succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        const StackSnapshot before = snapshot();
        int32_t st = -1;
        const std::vector<int32_t> shape = shapeOf(0, &st);
        EXPECT_EQ(st, c.status);
        if (st == kOk) {
            EXPECT_EQ(shape, c.shape);
        }
        EXPECT_EQ(snapshot(), before);
        popValue(ctx);
    }
}

TEST_F(Readers, MatrixReadersAndPop) {
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 2, 1, &re, &im), kOk);
    re[0] = 1;
    re[1] = 2;
    im[0] = 3;
    im[1] = 4;
    int32_t rows = 0, cols = 0;
    double* r2 = nullptr;
    double* i2 = nullptr;
    ASSERT_EQ(getMatrix(ctx, 0, &rows, &cols, &r2, &i2), kOk);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 1);
    EXPECT_EQ(r2, re);
    // getMatrix hands back the stored arrays themselves, and the imaginary part starts right after
    // the rows*cols real values: here re + 2.
    EXPECT_EQ(i2, re + 2);
    pushText("x");
    EXPECT_EQ(getMatrix(ctx, 0, &rows, &cols, &r2, &i2), kWrongType);
    // Reader and popper both refuse the text with kWrongType; the failed pop leaves the text for
    // popValue to remove, exposing the matrix again.
    EXPECT_EQ(popMatrix(ctx, &rows, &cols, &r2, &i2), kWrongType);
    popValue(ctx);
    ASSERT_EQ(popMatrix(ctx, &rows, &cols, &r2, &i2), kOk);
    EXPECT_EQ(valueCount(), 0);
    EXPECT_EQ(i2[1], 4.0);  // still readable until the next push
}

TEST_F(Readers, TypedArrayReadersCheckTheClass) {
    pushSingles({1, 2});
    pushInts<int16_t>(2, false, {1, 2});
    pushText("ab");
    ASSERT_EQ(pushLogical(ctx, 1), kOk);
    int32_t bytes = 0;
    uint8_t uns = 9;
    void* data = nullptr;
    // Depth counts down from the top: the logical at 0, the text at 1, the int16 at 2 and the
    // singles at 3. Logical data reads as 1-byte unsigned integers and text as 2-byte unsigned,
    // while the single array is refused.
    EXPECT_EQ(getIntegerArray(ctx, 0, nullptr, nullptr, nullptr, &bytes, &uns, &data), kOk);
    EXPECT_EQ(bytes, 1);
    EXPECT_EQ(uns, 1);
    EXPECT_EQ(getIntegerArray(ctx, 1, nullptr, nullptr, nullptr, &bytes, &uns, &data), kOk);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(uns, 1);
    EXPECT_EQ(getIntegerArray(ctx, 2, nullptr, nullptr, nullptr, &bytes, &uns, &data), kOk);
    EXPECT_EQ(uns, 0);
    EXPECT_EQ(getIntegerArray(ctx, 3, nullptr, nullptr, nullptr, &bytes, &uns, &data), kWrongType);
    float* f = nullptr;
    // Singles are read by the single reader alone here: it refuses the int16 array, and the double
    // reader refuses the singles.
    EXPECT_EQ(getSingleArray(ctx, 3, nullptr, nullptr, nullptr, &f, nullptr), kOk);
    EXPECT_EQ(getSingleArray(ctx, 2, nullptr, nullptr, nullptr, &f, nullptr), kWrongType);
    double* d = nullptr;
    EXPECT_EQ(getDoubleArray(ctx, 3, nullptr, nullptr, nullptr, &d, nullptr), kWrongType);
    EXPECT_EQ(isCharValue(ctx, 1), 1);
    EXPECT_EQ(isCharValue(ctx, 2), 0);
    EXPECT_EQ(isLogicalValue(ctx, 0), 1);
    EXPECT_EQ(isNullValue(ctx, 0), 0);
}

TEST_F(Readers, CharArrayTextZeroTerminatesInPlace) {
    pushText("abcd");
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    char16_t* text = nullptr;
    int32_t n = 0;
    // Asking for the length reads the text as it stands, giving n = 4.
    ASSERT_EQ(getCharArrayText(ctx, 1, &text, &n), kOk);
    EXPECT_EQ(n, 4);
    // Without a length the string becomes a 1-by-5 row ending in 0, and the
    // value above it moves up with it.
    ASSERT_EQ(getCharArrayText(ctx, 1, &text, nullptr), kOk);
    // descriptor and dataWords pin the exact layout after the growth, and the returned pointer
    // reads as a zero-terminated u16string.
    EXPECT_EQ(descriptor(1), (Words{2, 4, 6}));
    EXPECT_EQ(dataWords(1), (Words{130, 2, 1, 5, 0x620061, 0x640063, 0, 0}));
    EXPECT_EQ(std::u16string(text), u"abcd");
    EXPECT_EQ(scalarAt(0), 5.0);
    // An empty string gives a one-unit row holding the terminator.
    ASSERT_EQ(pushStringBuffer(ctx, 0, nullptr), kOk);
    ASSERT_EQ(getCharArrayText(ctx, 0, &text, nullptr), kOk);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(descriptor(0), (Words{2, 3, 6}));
    // Not enough room for the growth: 3, nothing changed.
    pushText("wxyz");
    // With data room limited to 1, the growth cannot happen, so the call fails with kDataOverflow
    // and the snapshot shows no partial change.
    limitDataRoom(1);
    const StackSnapshot before = snapshot();
    EXPECT_EQ(getCharArrayText(ctx, 0, &text, nullptr), kDataOverflow);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Readers, MarkersAndBlocks) {
    ASSERT_EQ(pushResumeMarker(ctx, 77), kOk);
    int32_t value = 0;
    // getResumeMarker answers 1 with the stored number when the value is a marker, and 0 for a
    // block value; these are answers, not status codes.
    EXPECT_EQ(getResumeMarker(ctx, 0, &value), 1);
    EXPECT_EQ(value, 77);
    ASSERT_EQ(pushBlockValue(ctx, 9, 4, nullptr), kOk);
    EXPECT_EQ(getResumeMarker(ctx, 0, &value), 0);
    int32_t bytes = 0, subtype = 0;
    void* data = nullptr;
    // getBlockValue takes the depth as its third argument. A 9-byte request reads back as 16 bytes
    // with subtype 4, and depth 1, the marker, is refused.
    EXPECT_EQ(getBlockValue(ctx, &bytes, 0, &subtype, &data), kOk);
    EXPECT_EQ(bytes, 16);
    EXPECT_EQ(subtype, 4);
    EXPECT_EQ(getBlockValue(ctx, &bytes, 1, &subtype, &data), kWrongType);
}

TEST_F(Readers, IntegerScalar) {
    struct Case {
        const char* what;
        std::function<void()> push;
        bool nonNegative;
        int32_t status;
        int32_t value;
    };
    // With nonNegative set, 3e9 passes and comes back as the int32 bit pattern of 3000000000u,
    // while a negative value or 2^32 gives kNonPosIntArg. Without it, 3e9, 2.5 and NaN give
    // kNonIntArg and -2^31 passes. An int64 of 2^40+5 reads as 5, its low 32 bits, yet its sign is
    // still checked. A char yields its code.
    const Case cases[] = {
        {"uint8 200", [&] { pushInts<uint8_t>(1, true, {200}); }, false, kOk, 200},
        {"int8 -3 non-negative", [&] { pushInts<int8_t>(1, false, {-3}); }, true, kNonPosIntArg, 0},
        {"int8 -3", [&] { pushInts<int8_t>(1, false, {-3}); }, false, kOk, -3},
        {"uint16 65535", [&] { pushInts<uint16_t>(2, true, {65535}); }, true, kOk, 65535},
        {"2.5", [&] { pushRow({2.5}); }, false, kNonIntArg, 0},
        {"3e9 non-negative", [&] { pushRow({3e9}); }, true, kOk, static_cast<int32_t>(3000000000u)},
        {"3e9", [&] { pushRow({3e9}); }, false, kNonIntArg, 0},
        {"-1 non-negative", [&] { pushRow({-1}); }, true, kNonPosIntArg, 0},
        {"2^32 non-negative", [&] { pushRow({4294967296.0}); }, true, kNonPosIntArg, 0},
        {"-2^31", [&] { pushRow({-2147483648.0}); }, false, kOk, INT32_MIN},
        {"NaN", [&] { pushRow({kNaN}); }, false, kNonIntArg, 0},
        {"int64 2^40 + 5", [&] { pushInts<int64_t>(8, false, {(int64_t{1} << 40) + 5}); }, false, kOk, 5},
        {"int64 -1 non-negative", [&] { pushInts<int64_t>(8, false, {-1}); }, true, kNonPosIntArg, 0},
        {"uint32 3e9 non-negative", [&] { pushInts<uint32_t>(4, true, {3000000000u}); }, true, kOk,
         static_cast<int32_t>(3000000000u)},
        {"single 7", [&] { pushSingles({7}); }, false, kOk, 7},
        {"complex 1+2i", [&] { ASSERT_EQ(pushComplex(ctx, 1, 2), kOk); }, false, kWrongType, 0},
        {"row of two", [&] { pushRow({1, 2}); }, false, kNonScalarArg, 0},
        {"int8 pair", [&] { pushInts<int8_t>(1, false, {1, 2}); }, false, kNonScalarArg, 0},
        {"char x", [&] { pushText("x"); }, false, kOk, 'x'},
        {"struct", [&] { pushStruct1(); }, false, kWrongType, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        StackSnapshot before = snapshot();
        // -99 is a sentinel, and value is compared only on success.
        int32_t value = -99;
        EXPECT_EQ(getIntegerScalar(ctx, 0, c.nonNegative, &value), c.status);
        EXPECT_EQ(snapshot(), before);
        if (c.status == kOk) {
            EXPECT_EQ(value, c.value);
        }
        // The pop variant pops only on success.
        EXPECT_EQ(popIntegerScalar(ctx, c.nonNegative, &value), c.status);
        // After a failure the value must still be there unchanged, so the test removes it; either
        // way each case ends with an empty stack.
        if (c.status != kOk) {
            EXPECT_EQ(snapshot(), before);
            popValue(ctx);
        }
        EXPECT_EQ(valueCount(), 0);
    }
}

TEST_F(Readers, RealComplexAndBooleanScalars) {
    ASSERT_EQ(pushComplex(ctx, 1, 2), kOk);
    double re = 0, im = 0;
    // getRealScalar takes a real double scalar: complex and single give kWrongType, and the 1x2
    // row gives kNonScalarArg.
    EXPECT_EQ(getRealScalar(ctx, 0, &re), kWrongType);
    EXPECT_EQ(getComplexScalar(ctx, 0, &re, &im), kOk);
    EXPECT_EQ(im, 2.0);
    ASSERT_EQ(popComplexScalar(ctx, &re, &im), kOk);
    pushRow({1, 2});
    EXPECT_EQ(getRealScalar(ctx, 0, &re), kNonScalarArg);
    pushSingles({1});
    EXPECT_EQ(getRealScalar(ctx, 0, &re), kWrongType);
    ASSERT_EQ(pushDouble(ctx, -4), kOk);
    ASSERT_EQ(popRealScalar(ctx, &re), kOk);
    EXPECT_EQ(re, -4.0);

    struct Case {
        const char* what;
        std::function<void()> push;
        int32_t status;
        uint8_t value;
    };
    // NaN and nonzero values read as 1, and logical 2 is normalised to 1. A double must be a real
    // scalar, and a two-element row is kWrongType here rather than kNonScalarArg. A single array
    // is judged by its first element ([0 1] gives 0) unless it is empty. The int64 sets only bit
    // 40, so the whole 64-bit word counts, whereas getIntegerScalar would see 0 in its low 32
    // bits.
    const Case cases[] = {
        {"NaN", [&] { pushRow({kNaN}); }, kOk, 1},
        {"zero", [&] { pushRow({0}); }, kOk, 0},
        {"complex scalar", [&] { ASSERT_EQ(pushComplex(ctx, 0, 1), kOk); }, kWrongType, 0},
        {"row", [&] { pushRow({1, 1}); }, kWrongType, 0},
        {"single 0 0: first element", [&] { pushSingles({0, 1}); }, kOk, 0},
        {"single NaN", [&] { pushSingles({std::nanf("")}); }, kOk, 1},
        {"empty single", [&] { ASSERT_EQ(pushSingleArray(ctx, 2, std::vector<int32_t>{0, 0}.data(), nullptr,
                                                         nullptr),
                                         kOk); },
         kWrongType, 0},
        {"logical 2", [&] { ASSERT_EQ(pushLogical(ctx, 2), kOk); }, kOk, 1},
        {"int64 high half only", [&] { pushInts<int64_t>(8, false, {int64_t{1} << 40}); }, kOk, 1},
        {"int8 pair", [&] { pushInts<int8_t>(1, false, {1, 1}); }, kWrongType, 0},
        {"string", [&] { pushText("ab"); }, kWrongType, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        const StackSnapshot before = snapshot();
        uint8_t value = 9;
        EXPECT_EQ(getBooleanScalar(ctx, 0, &value), c.status);
        if (c.status == kOk) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(snapshot(), before);
        popValue(ctx);
    }
}

TEST_F(Readers, SingleComplexBooleanReadsTheImaginaryPartOfTheFirstElement) {
    pushSingles({0, 0});
    void* im = nullptr;
    // Unlike the double complex scalar refused above, this complex single array of real zeros
    // reads as 1, because the first element's imaginary part is set to 1.
    ASSERT_EQ(makeTopComplex(ctx, &im), kOk);
    static_cast<float*>(im)[0] = 1;
    uint8_t value = 0;
    ASSERT_EQ(getBooleanScalar(ctx, 0, &value), kOk);
    EXPECT_EQ(value, 1);
}

TEST_F(Readers, Conditions) {
    struct Case {
        const char* what;
        std::function<void()> push;
        int32_t status;
        uint8_t value;
    };
    // [1 0] and int64 [1 0] are false despite holding a nonzero, [1 NaN] is true since NaN is not
    // zero, and 0+1i is true through its imaginary part. Empty values, null and the empty string
    // are false. A struct and void fail with kWrongBoolType rather than kWrongType.
    const Case cases[] = {
        {"[]", [&] { ASSERT_EQ(pushEmpty(ctx), kOk); }, kOk, 0},
        {"[1 NaN]", [&] { pushRow({1, kNaN}); }, kOk, 1},
        {"[1 0]", [&] { pushRow({1, 0}); }, kOk, 0},
        {"0+1i", [&] { ASSERT_EQ(pushComplex(ctx, 0, 1), kOk); }, kOk, 1},
        {"null", [&] { ASSERT_EQ(pushNull(ctx), kOk); }, kOk, 0},
        {"int8 [1 -1]", [&] { pushInts<int8_t>(1, false, {1, -1}); }, kOk, 1},
        {"int64 [1 0]", [&] { pushInts<int64_t>(8, false, {1, 0}); }, kOk, 0},
        {"string", [&] { pushText("ab"); }, kOk, 1},
        {"empty string", [&] { pushText(""); }, kOk, 0},
        {"single [1 0]", [&] { pushSingles({1, 0}); }, kOk, 0},
        {"struct", [&] { pushStruct1(); }, kWrongBoolType, 0},
        {"void", [&] { ASSERT_EQ(pushVoid(ctx), kOk); }, kWrongBoolType, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        const StackSnapshot before = snapshot();
        uint8_t value = 9;
        EXPECT_EQ(testCondition(ctx, 0, &value), c.status);
        if (c.status == kOk) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(popCondition(ctx, &value), c.status);
        // popCondition gives the same status; on failure the value remains and is dropped here, so
        // every case leaves an empty stack.
        if (c.status != kOk) popValue(ctx);
        EXPECT_EQ(valueCount(), 0);
    }
}

// --- argument signatures ---

class Signatures : public Readers {
protected:
    // Pushes one argument described by a short token.
    void pushArg(const std::string& token) {
        // An unknown token fails the test at once, so a typo in the table cannot pass unnoticed.
        if (token == "5") ASSERT_EQ(pushDouble(ctx, 5), kOk);
        else if (token == "7") ASSERT_EQ(pushDouble(ctx, 7), kOk);
        else if (token == "2.5") ASSERT_EQ(pushDouble(ctx, 2.5), kOk);
        else if (token == "1+i") ASSERT_EQ(pushComplex(ctx, 1, 1), kOk);
        else if (token == "[1 2]") pushRow({1, 2});
        else if (token == "[1 2.5]") pushRow({1, 2.5});
        else if (token == "'x'") pushText("x");
        else if (token == "'xy'") pushText("xy");
        else if (token == "single") pushSingles({1});
        else if (token == "int8") pushInts<int8_t>(1, false, {1});
        else if (token == "true") ASSERT_EQ(pushLogical(ctx, 1), kOk);
        else if (token == "list") pushList(2);
        else if (token == "cell") pushCell(1, 2);
        else if (token == "struct") pushStruct1();
        else if (token == "ref") ASSERT_EQ(pushBlockValue(ctx, 8, kBlockFunctionReference, nullptr), kOk);
        else if (token == "key") ASSERT_EQ(pushKey(ctx, -40), kOk);
        else if (token == "native") ASSERT_EQ(pushBlockValue(ctx, 8, 9, nullptr), kOk);
        else if (token == "object") {
            pushList(1);
            // Setting the descriptor's third word to 7 makes what the table calls an object: ?
            // accepts it and a null signature refuses it.
            descriptorAt(ctx, 0)->third = 7;
        } else FAIL() << token;
    }
};

TEST_F(Signatures, Table) {
    struct Case {
        const char* signature;
        std::vector<std::string> args;
        int32_t status;
    };
    const Case cases[] = {
        {"r[s", {"5"}, kOk},
        {"r[s", {"5", "'x'"}, kOk},
        {"r[s", {"5", "'xy'"}, kWrongType47},
        {"r[s", {}, kWrongType47},
        {"S+", {"'x'"}, kOk},
        {"S+", {"'x'", "'xy'", "'x'"}, kOk},
        {"S+", {"'x'", "5"}, kWrongType47},
        {"S+", {}, kWrongType47},
        {"$rr", {"5", "key", "'x'", "7"}, kOk},
        {"rr", {"5", "key", "'x'", "7"}, kWrongType47},
        {"r*", {"5", "struct", "list"}, kOk},
        {"r", {"5", "struct"}, kOk},
        {"rr", {"5"}, kWrongType47},
        {"r+", {"5"}, kOk},
        {"A", {"1+i"}, kOk},
        {"a", {"1+i"}, kWrongType47},
        {"c", {"1+i"}, kOk},
        {"C", {"[1 2]"}, kOk},
        {"I", {"[1 2]"}, kOk},
        {"I", {"[1 2.5]"}, kWrongType47},
        {"i", {"2.5"}, kWrongType47},
        {"i", {"5"}, kOk},
        {"R", {"1+i"}, kWrongType47},
        {"B", {"single"}, kOk},
        {"b", {"single"}, kOk},
        {"B", {"5"}, kWrongType47},
        {"j", {"int8"}, kOk},
        {"j", {"'x'"}, kOk},
        {"j", {"5"}, kWrongType47},
        {"L", {"true"}, kOk},
        {"L", {"int8"}, kWrongType47},
        {"E", {"list"}, kOk},
        {"E", {"cell"}, kOk},
        {"e", {"list"}, kWrongType47},
        {"l", {"list"}, kOk},
        {"T", {"struct"}, kOk},
        {"t", {"struct"}, kOk},
        {"t", {"list"}, kWrongType47},
        {"f", {"ref"}, kOk},
        {"?", {"object"}, kOk},
        {"x", {"5"}, kWrongType47},
        {"", {"5"}, kOk},
        {nullptr, {"5", "list", "struct"}, kOk},
        {nullptr, {"5", "object"}, kWrongType47},
        {nullptr, {"native", "5"}, kWrongType47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signature ? c.signature : "(null)") + " on " + std::to_string(c.args.size()));
        for (const std::string& a : c.args) pushArg(a);
        const StackSnapshot before = snapshot();
        // The checker only reads, so the snapshot must match, and dropValues then clears the stack
        // for the next case.
        EXPECT_EQ(checkArgumentSignature(ctx, static_cast<int32_t>(c.args.size()), c.signature), c.status);
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(dropValues(ctx, 0, valueCount()), kOk);
    }
}

// --- size arguments ---

TEST_F(Readers, SizeArguments) {
    struct Case {
        const char* what;
        std::function<void()> push;
        int32_t n;
        int32_t status;
        std::vector<int32_t> dims;
        int32_t numel;
    };
    // A single scalar gives a square, truncating 3.9 to 3. A vector gives its entries as
    // dimensions, and separate arguments give one each but must be integers, so 1.5 fails with
    // kNonIntArg. A zero or negative size, as in [2 0 4] or (2, -1), gives 0 by 0 with numel 0.
    // Seventeen dimensions, a product of 2^31 (65536 times 32768) and the scalar 16384 give
    // kObjTooLarge.
    const Case cases[] = {
        {"none", [] {}, 0, kOk, {1, 1}, 1},
        {"(3)", [&] { pushRow({3}); }, 1, kOk, {3, 3}, 9},
        {"(3.9)", [&] { pushRow({3.9}); }, 1, kOk, {3, 3}, 9},
        {"(0)", [&] { pushRow({0}); }, 1, kOk, {0, 0}, 0},
        {"(-2)", [&] { pushRow({-2}); }, 1, kOk, {0, 0}, 0},
        {"(16384)", [&] { pushRow({16384}); }, 1, kObjTooLarge, {}, 0},
        {"([2 0 4])", [&] { pushRow({2, 0, 4}); }, 1, kOk, {0, 0}, 0},
        {"([2 3])", [&] { pushRow({2, 3}); }, 1, kOk, {2, 3}, 6},
        {"(2, 3, 4)",
         [&] {
             pushRow({2});
             pushRow({3});
             pushRow({4});
         },
         3, kOk, {2, 3, 4}, 24},
        {"(2, -1)",
         [&] {
             pushRow({2});
             pushRow({-1});
         },
         2, kOk, {0, 0}, 0},
        {"(2, 1.5)",
         [&] {
             pushRow({2});
             pushRow({1.5});
         },
         2, kNonIntArg, {}, 0},
        {"('a')", [&] { pushText("a"); }, 1, kWrongType, {}, 0},
        {"17 dims in a vector", [&] { pushRow({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); }, 1,
         kObjTooLarge, {}, 0},
        {"product over 2^31-1",
         [&] {
             pushRow({65536});
             pushRow({32768});
         },
         2, kObjTooLarge, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        const StackSnapshot before = snapshot();
        int32_t ndims = 0, numel = -1;
        int32_t dims[16] = {};
        // The third argument is the depth of the first size argument; with c.n values pushed in
        // order, the first sits at depth c.n - 1.
        EXPECT_EQ(parseSizeArguments(ctx, c.n, c.n - 1, &ndims, dims, &numel), c.status);
        if (c.status == kOk) {
            EXPECT_EQ(std::vector<int32_t>(dims, dims + ndims), c.dims);
            EXPECT_EQ(numel, c.numel);
        }
        EXPECT_EQ(snapshot(), before);
        dropValues(ctx, 0, valueCount());
    }
    // The first argument may lie below other values.
    pushRow({2});
    pushRow({5});
    pushText("top");
    int32_t ndims = 0, numel = 0;
    int32_t dims[16] = {};
    // The two sizes sit at depths 2 and 1 under the text, so starting at depth 2 reads 2 then 5,
    // in push order.
    ASSERT_EQ(parseSizeArguments(ctx, 2, 2, &ndims, dims, &numel), kOk);
    EXPECT_EQ(std::vector<int32_t>(dims, dims + ndims), (std::vector<int32_t>{2, 5}));
}

}  // namespace
}  // namespace kvx
