/*
 * Tests the text output of the engine's display built-ins. The fixture creates a context in a 256
 * KiB block and registers a one-entry function table whose +write function appends to g_out for
 * streams 1 and 2. disp() then calls builtinDisp on the top value, returns the captured text and
 * checks that the value's 3 descriptor words were popped. Helpers push matrices, strings and
 * integer arrays and call builtinFormat, whose settings stay in the context for later displays.
 * Rational output is covered through builtinRat, approximateRational and formatRational.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/context/context.h"
#include "engine/context/symbols.h"
#include "engine/services/tables.h"
#include "engine/textio/display.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

std::string g_out;
// Writes to streams other than 1 and 2 return kBadFileID, which builtinDisp passes back when a
// value is sent to such a stream.
int32_t recordWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 1 && fd != 2) return kBadFileID;
    g_out.append(text, static_cast<size_t>(length));
    return kOk;
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        table[0] = FunctionTableEntry{};
        table[0].function = asTableFunction(recordWrite);
        std::strcpy(table[0].name, "+write");
        table[0].minIn = 1;  // LF
        table[1] = FunctionTableEntry{};
        ASSERT_EQ(registerFunctionTable(ctx, table), kOk);
        g_out.clear();
    }
    // disp of the value on top; returns what was written.
    std::string disp() {
        g_out.clear();
        const int32_t before = ctx->descTop;
        EXPECT_EQ(builtinDisp(ctx, 1, 0, 0), kOk);
        // Each value on the stack occupies 3 descriptor words, so a correct disp lowers descTop by
        // exactly 3.
        EXPECT_EQ(ctx->descTop, before - 3) << "disp must pop its value";
        return g_out;
    }
    void matrix(int32_t rows, int32_t cols, std::vector<double> re, std::vector<double> im = {}) {
        double *r = nullptr, *i = nullptr;
        // An empty imaginary vector passes a null pointer, which pushes a real matrix.
        ASSERT_EQ(pushMatrix(ctx, rows, cols, &r, im.empty() ? nullptr : &i), kOk);
        std::copy(re.begin(), re.end(), r);
        if (!im.empty()) std::copy(im.begin(), im.end(), i);
    }
    void text(const char* s) { ASSERT_EQ(pushString(ctx, -1, s), kOk); }
    int32_t format(std::vector<const char*> args) {
        for (const char* a : args) text(a);
        // The option strings are pushed as arguments first, and the status is returned so tests
        // can expect kUnknownOpt.
        return builtinFormat(ctx, static_cast<int32_t>(args.size()), 0, 0);
    }
    template <typename T>
    void integers(int32_t bytes, bool isUnsigned, std::vector<int32_t> dims, std::vector<T> values) {
        void* data = nullptr;
        ASSERT_EQ(pushIntegerArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), bytes, isUnsigned, &data),
                  kOk);
        // The values are copied as raw bytes, so T must match the element width given in bytes.
        std::memcpy(data, values.data(), values.size() * sizeof(T));
    }

    testing::Block block{256 * 1024};
    EngineContext* ctx = nullptr;
    FunctionTableEntry table[2];
};

TEST_F(DisplayTest, PlainMatricesInTheCreationSettings) {
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    // With the creation settings, a real scalar is right-aligned in 10 columns.
    EXPECT_EQ(disp(), "         3\n");
    matrix(2, 2, {1, 2.5, -3, 1e10});
    EXPECT_EQ(disp(), "         1       2.5\n        -3      1e10\n");
    ASSERT_EQ(pushEmpty(ctx), kOk);
    EXPECT_EQ(disp(), " []\n");
    ASSERT_EQ(pushComplex(ctx, 1, 2), kOk);
    EXPECT_EQ(disp(), "       1 +      2j\n");
    matrix(1, 2, {1, 2}, {0, -0.5});
    EXPECT_EQ(disp(), std::string(7, ' ') + "1" + std::string(16, ' ') + "2 -    0.5j\n");
    ASSERT_EQ(pushDouble(ctx, NAN), kOk);
    EXPECT_EQ(disp(), "       nan\n");
}

TEST_F(DisplayTest, FormatModes) {
    // Calling format with no options changes the settings from the creation ones. After it, 3
    // shows in 6 columns instead of 10.
    ASSERT_EQ(format({}), kOk);
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    EXPECT_EQ(disp(), "     3\n");
    ASSERT_EQ(pushDouble(ctx, 3.14159), kOk);
    EXPECT_EQ(disp(), "    3.1416\n");
    ASSERT_EQ(format({"long"}), kOk);
    ASSERT_EQ(pushDouble(ctx, 0.5), kOk);
    EXPECT_EQ(disp(), "    0.500000000000000\n");
    ASSERT_EQ(format({"short", "e"}), kOk);
    ASSERT_EQ(pushDouble(ctx, 1234.5), kOk);
    EXPECT_EQ(disp(), "  1.2345e3\n");
    ASSERT_EQ(format({"short", "eng"}), kOk);
    ASSERT_EQ(pushDouble(ctx, 12345), kOk);
    EXPECT_EQ(disp(), " 12.3450e3\n");
    ASSERT_EQ(format({"int", "x"}), kOk);
    matrix(1, 2, {255, 16.7});
    // Integer modes truncate toward zero. In hex, 16.7 shows as 10 (that is, 16), and in decimal,
    // -7.9 shows as -7. The u option drops the sign and shows 7.
    EXPECT_EQ(disp(), "    ff    10\n");
    ASSERT_EQ(format({"int"}), kOk);
    matrix(1, 2, {-7.9, 12});
    EXPECT_EQ(disp(), "    -7    12\n");
    ASSERT_EQ(format({"int", "u"}), kOk);
    matrix(1, 2, {-7.9, 12});
    EXPECT_EQ(disp(), "     7    12\n");
    ASSERT_EQ(format({"bank"}), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    EXPECT_EQ(disp(), "    2.00\n");
    ASSERT_EQ(format({"rat"}), kOk);
    matrix(1, 2, {0.75, -2});
    EXPECT_EQ(disp(), "3/4 -2 \n");
    ASSERT_EQ(pushComplex(ctx, 0.5, 0.25), kOk);
    // In rat mode, entries are separated by a trailing space, and the imaginary unit follows the
    // numerator, as in 1j/4.
    EXPECT_EQ(disp(), "1/2+1j/4 \n");
    ASSERT_EQ(format({"+"}), kOk);
    matrix(1, 4, {1, -1, 0, 0}, {0, 0, 1, 0});
    EXPECT_EQ(disp(), "+-I \n");
    ASSERT_EQ(format({"i"}), kOk);
    EXPECT_EQ(ctx->imaginaryUnit, 'i');

    // Rejected combinations include e with compact, q with short, f with int, and option names in
    // the wrong case. The tops are cleared by hand before each next case.
    EXPECT_EQ(format({"short", "q"}), kUnknownOpt);
    ctx->descTop = ctx->dataTop = 0;
    EXPECT_EQ(format({"compact", "e"}), kUnknownOpt);
    ctx->descTop = ctx->dataTop = 0;
    EXPECT_EQ(format({"int", "f"}), kUnknownOpt);
    ctx->descTop = ctx->dataTop = 0;
    EXPECT_EQ(format({"Short"}), kUnknownOpt);
    ctx->descTop = ctx->dataTop = 0;
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // An option argument that is not a string gives kWrongType.
    EXPECT_EQ(builtinFormat(ctx, 1, 0, 0), kWrongType);
}

TEST_F(DisplayTest, TypedArrays) {
    integers<int8_t>(1, false, {1, 1}, {12});
    // An integer scalar is followed directly by its class name, while a larger array gets a size
    // and class header line.
    EXPECT_EQ(disp(), "   12int8\n");
    integers<uint16_t>(2, true, {1, 1}, {7});
    EXPECT_EQ(disp(), "     7uint16\n");
    integers<int8_t>(1, false, {2, 3}, {1, -2, 3, 4, 5, -128});
    EXPECT_EQ(disp(), "2x3 int8 array\n    1   -2    3\n    4    5 -128\n");
    ctx->displayStyle = 'x';
    integers<int8_t>(1, false, {1, 2}, {-1, 10});
    // The x style prints integers as hex in two's complement, so int8 -1 shows as 0xff.
    EXPECT_EQ(disp(), "1x2 int8 array\n 0xff  0xa\n");
    ctx->displayStyle = '+';
    integers<int32_t>(4, false, {1, 3}, {-5, 0, 5});
    EXPECT_EQ(disp(), "1x3 int32 array\n- +\n");
    ctx->displayStyle = 'g';

    float* f = nullptr;
    float* fi = nullptr;
    const int32_t one[2] = {1, 1};
    ASSERT_EQ(pushSingleArray(ctx, 2, one, &f, nullptr), kOk);
    f[0] = 3;
    EXPECT_EQ(disp(), "         3single\n");
    const int32_t pair[2] = {1, 2};
    ASSERT_EQ(pushSingleArray(ctx, 2, pair, &f, nullptr), kOk);
    f[0] = 0.5f;
    f[1] = 2;
    EXPECT_EQ(disp(), "1x2 single array\n       0.5         2\n");
    ASSERT_EQ(pushSingleArray(ctx, 2, one, &f, &fi), kOk);
    f[0] = 1;
    fi[0] = 2;
    EXPECT_EQ(disp(), "       1 +      2j (single)\n");

    const int32_t cube[3] = {2, 1, 2};
    double* re = nullptr;
    ASSERT_EQ(pushDoubleArray(ctx, 3, cube, &re, nullptr), kOk);
    for (int i = 0; i < 4; ++i) re[i] = i + 1;
    // Arrays with three dimensions print one (:,:,k) page at a time. The four-dimensional case
    // below prints only its header.
    EXPECT_EQ(disp(), "2x1x2 array\n(:,:,1) =\n         1\n         2\n(:,:,2) =\n         3\n         4\n");
    const int32_t four[4] = {1, 1, 2, 2};
    ASSERT_EQ(pushDoubleArray(ctx, 4, four, &re, nullptr), kOk);
    EXPECT_EQ(disp(), "1x1x2x2 array\n");
}

TEST_F(DisplayTest, CharAndLogical) {
    text("ab");
    EXPECT_EQ(disp(), "ab\n");
    text("one\ntwo");
    EXPECT_EQ(disp(), "one\ntwo\n");
    text("");
    // An empty string shows as '' rather than as a blank line.
    EXPECT_EQ(disp(), " ''\n");
    char16_t* units = nullptr;
    const int32_t twoRows[2] = {2, 2};
    ASSERT_EQ(pushCharArray(ctx, 2, twoRows, &units), kOk);
    std::memcpy(units, u"abcd", 8);
    EXPECT_EQ(disp(), "ab\ncd\n");
    // With the UTF-8 encoder, code unit 0xE9 is written as two bytes.
    ctx->encoder = utf8EncodeCallback;
    ASSERT_EQ(pushCharArray(ctx, 2, std::vector<int32_t>{1, 1}.data(), &units), kOk);
    units[0] = 0xE9;
    EXPECT_EQ(disp(), "\xC3\xA9\n");

    ASSERT_EQ(pushLogical(ctx, 1), kOk);
    EXPECT_EQ(disp(), "true\n");
    uint8_t* bits = nullptr;
    const int32_t row[2] = {1, 3};
    ASSERT_EQ(pushLogicalArray(ctx, 2, row, &bits), kOk);
    bits[0] = 1, bits[1] = 0, bits[2] = 1;
    EXPECT_EQ(disp(), " T F T\n");
    const int32_t none[2] = {0, 0};
    ASSERT_EQ(pushLogicalArray(ctx, 2, none, &bits), kOk);
    EXPECT_EQ(disp(), "0x0 logical array\n");
}

TEST_F(DisplayTest, ContainersAndSpecialValues) {
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // packValues with a field name and 0 wraps the top value as field a. With 1, it adds a field
    // to the struct beneath, so the result shows both fields.
    ASSERT_EQ(packValues(ctx, 1, 0, "a", 1), kOk);
    text("xy");
    ASSERT_EQ(packValues(ctx, 1, 1, "b", 1), kOk);
    EXPECT_EQ(disp(), "a: 1\nb: 'xy'\n");

    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushDouble(ctx, 2.5), kOk);
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    EXPECT_EQ(disp(), " {1,2.5}\n");

    // Entries: nested values described briefly.
    matrix(2, 3, {1, 2, 3, 4, 5, 6});
    integers<int8_t>(1, false, {1, 1}, {12});
    ASSERT_EQ(pushLogical(ctx, 0), kOk);
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    ASSERT_EQ(pushNull(ctx), kOk);
    text("a\tb");
    ASSERT_EQ(pushComplex(ctx, 1, -2), kOk);
    ASSERT_EQ(pushEmpty(ctx), kOk);
    text("this text is far too long to quote");
    ASSERT_EQ(packValues(ctx, 9, 0, nullptr, 0), kOk);
    // Inside a list, non-scalars are summarised by kind and size, tabs become ?, and a
    // 34-character string is too long to quote, so it shows as its size.
    EXPECT_EQ(disp(), " {real 2x3,12int8,false,list,null,'a?b',1-2j,[],1x34 char array}\n");

    const int32_t dims[2] = {2, 2};
    ASSERT_EQ(pushCellArray(ctx, 2, dims), kOk);
    EXPECT_EQ(disp(), "2x2 cell array\n");
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    EXPECT_EQ(disp(), " (empty struct)\n");
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(disp(), " {}\n");
    ASSERT_EQ(pushNull(ctx), kOk);
    EXPECT_EQ(disp(), "null\n");

    // A struct array of 2 elements with 3 fields.
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(pushDouble(ctx, k), kOk);
        ASSERT_EQ(packValues(ctx, 1, 0, "p", 1), kOk);
        ASSERT_EQ(pushDouble(ctx, k), kOk);
        ASSERT_EQ(packValues(ctx, 1, 1, "q", 1), kOk);
        ASSERT_EQ(pushDouble(ctx, k), kOk);
        ASSERT_EQ(packValues(ctx, 1, 1, "r", 1), kOk);
    }
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    // listToStructArray turns the list of two 3-field structs into a 2x1 struct array.
    ASSERT_EQ(listToStructArray(ctx), kOk);
    EXPECT_EQ(disp(), "2x1 struct array (3 fields)\n");

    ASSERT_EQ(pushVoid(ctx), kOk);
    // A void value writes nothing at all.
    EXPECT_EQ(disp(), "");

    // Function reference: int16 length, int16 library, the name.
    void* block = nullptr;
    ASSERT_EQ(pushBlockValue(ctx, 4 + 4, kBlockFunctionReference, &block), kOk);
    const int16_t head[2] = {3, 0};
    std::memcpy(block, head, 4);
    std::memcpy(static_cast<char*>(block) + 4, "sin", 4);
    EXPECT_EQ(disp(), "@sin\n");
    ASSERT_EQ(pushBlockValue(ctx, 8, kBlockInlineFunction, &block), kOk);
    EXPECT_EQ(disp(), "<inline function>\n");
}

TEST_F(DisplayTest, LooseDisplayAndStreams) {
    ctx->displayLoose = 1;
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    // Loose display adds a blank line before and after the value.
    EXPECT_EQ(disp(), "\n         3\n\n");
    ctx->displayLoose = 0;
    // A stream nobody claims.
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    ASSERT_EQ(pushKey(ctx, ctx->idFd), kOk);
    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    // The fd named argument directs output to stream 9, which the registered writer refuses.
    EXPECT_EQ(builtinDisp(ctx, 3, 0, 0), kBadFileID);
    ctx->descTop = ctx->dataTop = 0;
    // Capture stream.
    char capture[64];
    ctx->captureBuffer = capture;
    ctx->captureCapacity = sizeof capture;
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    // Output to kCaptureStream goes into captureBuffer and advances capturePosition instead of
    // calling a writer.
    ASSERT_EQ(displayValue(ctx, kCaptureStream), kOk);
    EXPECT_EQ(std::string(capture, ctx->capturePosition), "         2\n");
    // Too many inputs.
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    // disp accepts only one positional input, so two give kBadArg.
    EXPECT_EQ(builtinDisp(ctx, 2, 0, 0), kBadArg);
}

TEST_F(DisplayTest, NamedValueHeader) {
    // Outside any call frame the variable has no name.
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    ASSERT_EQ(showNamedValue(ctx, 0), kOk);
    EXPECT_EQ(g_out, "??? =\n         3\n");
    g_out.clear();
    ctx->displayLoose = 1;
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    ASSERT_EQ(showNamedValue(ctx, 0), kOk);
    EXPECT_EQ(g_out, "\n??? =\n\n         3\n\n");
    EXPECT_EQ(ctx->descTop, 0);
    // An object of a class written in KVX is left to its own display method.
    int32_t classId = 0;
    ASSERT_EQ(internSymbol(ctx, "point", 5, 32, &classId), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "x", 1), kOk);
    // Setting the descriptor's third word to a class id turns the struct into an object of class
    // point.
    descriptorAt(ctx, 0)->third = classId;
    // showNamedValue refuses the object with kWrongType47 and leaves the value on the stack.
    EXPECT_EQ(showNamedValue(ctx, 0), kWrongType47);
    EXPECT_EQ(ctx->descTop, 3);
    g_out.clear();
    ctx->displayLoose = 0;
    // disp leaves it to the class's disp method too (the interpreter falls
    // back to the engine's display when there is none).
    EXPECT_EQ(builtinDisp(ctx, 1, 0, 0), kWrongType47);
    EXPECT_EQ(g_out, "");
    // displayValue still shows the object directly: a class heading line, then its fields.
    ASSERT_EQ(displayValue(ctx, 1), kOk);
    EXPECT_EQ(g_out, " point object\nx: 1\n");
}

bool g_cancel = false;
bool cancelAfterFirst(void*) { return g_cancel; }

TEST_F(DisplayTest, CancelStopsAfterALine) {
    g_cancel = true;
    ctx->cancelTest = cancelAfterFirst;
    matrix(3, 1, {1, 2, 3});
    g_out.clear();
    // The cancel test is consulted after each line, so only the first row is written before
    // kHalted.
    EXPECT_EQ(builtinDisp(ctx, 1, 0, 0), kHalted);
    EXPECT_EQ(g_out, "         1\n");
    g_cancel = false;
}

TEST_F(DisplayTest, Rat) {
    ASSERT_EQ(pushDouble(ctx, 0.75), kOk);
    // With one output, rat gives back the approximated value itself, which for 0.75 is exact.
    ASSERT_EQ(builtinRat(ctx, 1, 1, 0), kOk);
    double x = 0;
    ASSERT_EQ(popRealScalar(ctx, &x), kOk);
    EXPECT_EQ(x, 0.75);
    matrix(1, 2, {0.75, -1.0 / 3});
    ASSERT_EQ(builtinRat(ctx, 1, 2, 0), kOk);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    // With two outputs, the numerators are on top (index 0) and the denominators beneath, so -1/3
    // gives -1 over 3.
    ASSERT_EQ(getMatrix(ctx, 0, &rows, &cols, &re, &im), kOk);
    EXPECT_EQ(std::vector<double>(re, re + 2), (std::vector<double>{3, -1}));
    ASSERT_EQ(getMatrix(ctx, 1, &rows, &cols, &re, &im), kOk);
    EXPECT_EQ(std::vector<double>(re, re + 2), (std::vector<double>{4, 3}));
    ctx->descTop = ctx->dataTop = 0;

    const double pi = 3.141592653589793;
    ASSERT_EQ(pushDouble(ctx, pi), kOk);
    ASSERT_EQ(pushDouble(ctx, 1e-3), kOk);
    // A second positional input is the tolerance. With 1e-3, 333/106 is the first fraction close
    // enough.
    ASSERT_EQ(builtinRat(ctx, 2, 2, 0), kOk);
    double n = 0, d = 0;
    ASSERT_EQ(popRealScalar(ctx, &n), kOk);
    ASSERT_EQ(popRealScalar(ctx, &d), kOk);
    EXPECT_EQ(n, 333);  // 22/7 is 1.3e-3 away
    EXPECT_EQ(d, 106);
    EXPECT_LE(std::fabs(n / d - pi), 1e-3);

    ASSERT_EQ(pushDouble(ctx, pi), kOk);
    ASSERT_EQ(pushKey(ctx, ctx->idTol), kOk);
    ASSERT_EQ(pushDouble(ctx, 1e-6), kOk);
    // The tol named argument works the same way; with 1e-6 it reaches 355/113.
    ASSERT_EQ(builtinRat(ctx, 3, 2, 0), kOk);
    ASSERT_EQ(popRealScalar(ctx, &n), kOk);
    ASSERT_EQ(popRealScalar(ctx, &d), kOk);
    EXPECT_EQ(n, 355);
    EXPECT_EQ(d, 113);

    // No inputs give kTooFewArgin, a non-numeric value gives kWrongType, and an unrelated named
    // argument such as dim gives kUnknownNamedArg.
    EXPECT_EQ(builtinRat(ctx, 0, 1, 0), kTooFewArgin);
    ASSERT_EQ(pushNull(ctx), kOk);
    EXPECT_EQ(builtinRat(ctx, 1, 1, 0), kWrongType);
    ctx->descTop = ctx->dataTop = 0;
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushKey(ctx, ctx->idDim), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    EXPECT_EQ(builtinRat(ctx, 3, 1, 0), kUnknownNamedArg);
}

TEST(RationalText, ContinuedFractions) {
    double n = 0, d = 0;
    // Zero becomes 0/1, and for a negative value the sign goes on the numerator, so -2.5 becomes
    // -5/2.
    approximateRational(0, 1e-6, 9, &n, &d);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(d, 1);
    approximateRational(-2.5, 1e-9, 9, &n, &d);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(d, 2);
    char b[64];
    int32_t pos = 0;
    // A purely imaginary value puts the unit letter after the numerator, -0.5 giving -1i/2. Whole
    // parts print without a denominator, and zero prints as 0.
    formatRational(b, &pos, 64, 0, -0.5, -1, 'i');
    EXPECT_EQ(std::string(b, pos), "-1i/2");
    pos = 0;
    formatRational(b, &pos, 64, 2, 3, -1, 'j');
    EXPECT_EQ(std::string(b, pos), "2+3j");
    pos = 0;
    formatRational(b, &pos, 64, 0, 0, -1, 'j');
    EXPECT_EQ(std::string(b, pos), "0");
}

}  // namespace
}  // namespace kvx
