// The value dump: exact element texts against the compiler's literal
// reader, single-line layout, buffer limits, nesting, native-class hooks,
// user breaks and the frame listing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "engine/compiler/compile_expr.h"
#include "engine/compiler/compile_internal.h"
#include "engine/textio/dump.h"
#include "engine/textio/numtext.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/strings.h"
#include "vm/vm_fixture.h"

namespace kvx::testing {
namespace {

// The number the compiler makes of a literal text (a leading "-" is the
// unary minus); `single` reads it as the "single" suffix does.
double compiledLiteral(const std::string& text, bool single) {
    // A leading minus is stripped because the literal compiler reads only the unsigned number; the
    // sign is put back on return, so "-2.5e9" compiles "2.5e9" and yields -2.5e9.
    const bool negative = !text.empty() && text[0] == '-';
    std::string literal = negative ? text.substr(1) : text;
    // The suffix makes the compiler take the single-precision path, so "0.1" is compiled as
    // "0.1single".
    if (single) literal += "single";
    uint16_t words[32] = {};
    CodeBuffer code{words, 0, 32};
    int32_t position = 0;
    // Both checks together require the whole text to be one literal: the read position must reach
    // the end, so a text the compiler stops reading early fails here.
    EXPECT_EQ(compileNumberLiteral(literal.data(), static_cast<int32_t>(literal.size()), &position, &code), kOk)
        << literal;
    EXPECT_EQ(position, static_cast<int32_t>(literal.size())) << literal;
    int32_t i = 0;
    while (i < code.position && words[i] == kOpNop) ++i;
    double value = 0;
    // The push opcode decides how the value is carried: 0 and 1 have their own opcodes, a small
    // integer follows as one signed 16-bit word, and any other value follows as 8 bytes of double.
    switch (words[i]) {
        case kOpPush0: value = 0; break;
        case kOpPush1: value = 1; break;
        case kOpPushrealint: value = static_cast<int16_t>(words[i + 1]); break;
        case kOpPushreal:
        case kOpPushsinglereal: std::memcpy(&value, words + i + 1, 8); break;
        default: ADD_FAILURE() << "unexpected opcode " << words[i] << " for " << literal;
    }
    // The compiled value is narrowed to float so that a single literal compares with what a single
    // actually holds.
    if (single) value = static_cast<float>(value);
    return negative ? -value : value;
}

// The formatter returns the number of characters written, which sets the string length; no
// terminator is relied on.
std::string numberText(double x, int32_t precision, bool single) {
    char buffer[64];
    const int32_t n = formatDumpNumber(buffer, sizeof buffer, x, precision, single);
    return std::string(buffer, static_cast<size_t>(n));
}

// Each finite nonzero double must be dumped as a text that compiles back to exactly the same bits.
TEST(DumpNumbers, RandomDoublesReadBackBitForBit) {
    // A fixed seed makes every run draw the same 100000 values.
    std::mt19937_64 random(20261212);
    int32_t checked = 0;
    for (int32_t k = 0; k < 100000; ++k) {
        uint64_t bits = random();
        // A share of subnormals and of small integers.
        if (k % 10 == 1) bits &= 0x800FFFFFFFFFFFFFull;
        double x;
        std::memcpy(&x, &bits, 8);
        // The top 24 bits of the draw are scaled by 2 to the power -(k % 20) and floored, giving
        // integers below 2^24.
        if (k % 10 == 2) x = std::floor(std::ldexp(static_cast<double>(bits >> 40), -static_cast<int>(k % 20)));
        if (k % 10 == 3) x = static_cast<double>(bits >> 32) / 4294967296.0;  // as rand draws
        // Powers of ten from 1e-20 to 1e19, each multiplied by 1 - 2^-52, 1 or 1 + 2^-52 as k % 3
        // is 0, 1 or 2, to test neighbours of round decimals.
        if (k % 10 == 4) x = std::pow(10.0, static_cast<int>(k % 40) - 20) * (1 + (k % 3 - 1) * 0x1p-52);
        // Infinities, NaNs and zeros are skipped, so fewer than 100000 values are checked; the
        // final bound requires that more than 90000 were.
        if (!std::isfinite(x) || x == 0) continue;
        const std::string text = numberText(x, 15, false);
        // Where the general-style text reads back, it is the text.
        char general[64];
        int32_t length = 0;
        formatDouble(general, 15, 'g', 0, true, false, false, false, false, false, sizeof general, x, &length);
        // When the 15-digit general text already compiles back to x, the dump must output exactly
        // that text; otherwise only the bit-exact round trip below is required.
        if (compiledLiteral(std::string(general, static_cast<size_t>(length)), false) == x) {
            ASSERT_EQ(text, std::string(general, static_cast<size_t>(length)));
        }
        const double back = compiledLiteral(text, false);
        uint64_t backBits;
        std::memcpy(&backBits, &back, 8);
        // The bits are taken again from x because the k % 10 cases 2 to 4 replaced x after the
        // draw.
        std::memcpy(&bits, &x, 8);
        ASSERT_EQ(backBits, bits) << text;
        ++checked;
    }
    EXPECT_GT(checked, 90000);
}

// The same round trip for singles: the mask 0x807FFFFF keeps the sign and the 23 mantissa bits,
// giving float subnormals.
TEST(DumpNumbers, RandomSinglesReadBackBitForBit) {
    std::mt19937 random(1212);
    for (int32_t k = 0; k < 100000; ++k) {
        uint32_t bits = random();
        if (k % 10 == 1) bits &= 0x807FFFFFu;
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f) || f == 0) continue;
        const std::string text = numberText(f, 15, true);
        // The text is compiled with the single suffix and narrowed before its bits are compared.
        const float back = static_cast<float>(compiledLiteral(text, true));
        uint32_t backBits;
        std::memcpy(&backBits, &back, 4);
        ASSERT_EQ(backBits, bits) << text;
    }
}

// Expected texts show the rules: the exponent has no "+" and no padding ("1e20", "1e-7"); 1/3
// needs 16 digits to read back; 9007199254740993.0 is already the double 9007199254740992; and
// precision 4 turns 1.0000001 into "1".
TEST(DumpNumbers, TextsKeepTheGeneralFormWhereItReadsBack) {
    const struct {
        double x;
        int32_t precision;
        bool single;
        const char* text;
    } cases[] = {
        {5, 15, false, "5"},
        {0.5, 15, false, "0.5"},
        {1e20, 15, false, "1e20"},
        {1.0 / 3, 15, false, "0.3333333333333333"},
        {0.1 + 0.2, 15, false, "0.30000000000000004"},
        {1.0000001, 15, false, "1.0000001"},
        {1e-7, 15, false, "1e-7"},
        {-2500000000.5, 15, false, "-2.5000000005e9"},
        {123456789.125, 15, false, "123456789.125"},
        {9007199254740993.0, 15, false, "9.007199254740992e15"},
        {1.0000001, 4, false, "1"},
        {1.0 / 3, 5, false, "0.33333"},
        {1.0000001, 15, true, "1.0000001"},
        {0.1, 15, true, "0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.x, c.precision, c.single), c.text) << c.x;
}

// Test table: a single-line dump into a string, the frame listing, and
// objects of three native classes: with both hooks, with "+dump" only and
// with neither.
int32_t dumpLine(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    char16_t buffer[8192];
    int32_t position = 0;
    // The dump advances position to the number of units written, which becomes the length of the
    // pushed string.
    const int32_t st = dumpValueAsSource(ctx, 8192, &position, -1, 0, true, 15, nullptr, buffer);
    return st != kOk ? st : pushWideString(ctx, position, buffer);
}

// The frame test reads this listing from the error stream.
int32_t listVariables(EngineContext* ctx, int32_t, int32_t, intptr_t) { return dumpFrameVariables(ctx, 15); }

// Takes no arguments and builds an object of the class given by the entry's data (1, 2 or 3,
// matching the class fields below): an 8-byte block whose first byte is 7, which the hooks print
// as "(7)".
int32_t makeObject(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    if (nargin != 0) return kTooManyArgin;
    ctx->currentClassId = tableClassId(0, static_cast<int32_t>(data));
    void* bytes = nullptr;
    const int32_t st = pushClassBlock(ctx, 8, &bytes);
    if (st == kOk) static_cast<uint8_t*>(bytes)[0] = 7;
    return st;
}

// Writes the class letter and the object's first byte: "w(7)".
template <typename Unit>
int32_t objectText(EngineContext* ctx, Unit* buffer, int32_t capacity, int32_t* length, char letter) {
    int32_t bytes = 0;
    void* data = nullptr;
    if (getClassBlock(ctx, 0, &bytes, &data) != kOk) return kWrongType;
    if (descriptorAt(ctx, 0)->third != ctx->currentClassId) return kIllegal;
    // The digit comes from the object's first byte: '0' + 7 gives '7'.
    const char text[] = {letter, '(', static_cast<char>('0' + static_cast<uint8_t*>(data)[0]), ')'};
    if (capacity < 4) return kDataOverflow;
    for (int32_t i = 0; i < 4; ++i) buffer[i] = static_cast<Unit>(text[i]);
    *length = 4;
    return kOk;
}
int32_t wideDump(EngineContext* ctx, char16_t* buffer, int32_t capacity, int32_t* length, intptr_t) {
    return objectText(ctx, buffer, capacity, length, 'w');
}
// Data 2 (the "+dump" of class 2) gives 'n'; any other data gives 'x', but class 1 objects print
// "w(7)" in the hook test because its "+wdump" is used.
int32_t narrowDump(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* length, intptr_t data) {
    return objectText(ctx, buffer, capacity, length, data == 2 ? 'n' : 'x');
}

// Builds one table row with minOut fixed at 0; the name is copied with strcpy, so it must fit the
// entry's name field.
FunctionTableEntry entry(const char* name, TableFunction function, int32_t classField, intptr_t data, int8_t maxIn,
                         int8_t maxOut) {
    FunctionTableEntry e{};
    std::strcpy(e.name, name);
    e.function = function;
    e.classField = classField;
    e.data = data;
    e.maxIn = maxIn;
    e.minOut = 0;
    e.maxOut = maxOut;
    return e;
}

// Registers the test functions and three native classes on a console-like context; each test then
// runs command lines and reads the captured output.
class DumpTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // As the console runner compiles (persistent declarations need it).
        ctx->compilerOption[0] = 1;
        ctx->optimisationLevel = 4;
        int32_t i = 0;
        // Function rows first, then the classes: rows that share a classField (1, 2 or 3) form one
        // class, with its "^" row followed by its hook rows.
        table_[i++] = entry("dumpline", dumpLine, 0, 0, 1, 1);
        table_[i++] = entry("listvars", listVariables, 0, 0, 0, 0);
        table_[i++] = entry("mkobj", makeObject, 0, 1, 0, 1);
        table_[i++] = entry("mkobj2", makeObject, 0, 2, 0, 1);
        table_[i++] = entry("mkobj3", makeObject, 0, 3, 0, 1);
        table_[i++] = entry("^wq", nullptr, 1, 0, 0, 0);
        table_[i++] = entry("+dump", asTableFunction(narrowDump), 1, 1, 0, 0);
        table_[i++] = entry("+wdump", asTableFunction(wideDump), 1, 0, 0, 0);
        table_[i++] = entry("^nq", nullptr, 2, 0, 0, 0);
        table_[i++] = entry("+dump", asTableFunction(narrowDump), 2, 2, 0, 0);
        table_[i++] = entry("^bare", nullptr, 3, 0, 0, 0);
        // table_ is a fixture member holding 11 rows, with the remaining entries left zeroed after
        // the last row.
        ASSERT_EQ(registerFunctionTable(ctx, table_), kOk);
    }

    // Runs one command line, requires kOk and returns what it wrote to standard output.
    std::string out(const std::string& text) {
        EXPECT_EQ(runCommandLine(text), kOk) << text;
        return capturedOut();
    }

    FunctionTableEntry table_[16] = {};
};

TEST_F(DumpTest, SingleLineAndMultiLineLayouts) {
    const struct {
        const char* value;
        const char* multi;
        const char* single;
    } cases[] = {
        {"[1 2; 3 4]", "[1,2\n3,4]", "[1,2; 3,4]"},
        {"{1, 'a'}", "{1,\n'a'}", "{1, 'a'}"},
        {"reshape({1, 2}, [1 2])", "reshape({1,\n2},[1,2])", "reshape({1, 2},[1,2])"},
        {"struct('a', 1, 'b', 'x')", "struct('a',1,\n'b','x')", "struct('a',1, 'b','x')"},
        {"['ab'; 'cd']", "['ab'\n'cd']", "['ab'\n'cd']"},
        {"int8([1 2; 3 4])", "int8([1,2\n3,4])", "int8([1,2; 3,4])"},
        {"{[1 2; 3 4], {true}}", "{[1,2\n3,4],\n{true}}", "{[1,2; 3,4], {true}}"},
        // Without a host encoder units above 255 take the escape.
        {"char([65 8364])", "'A\\u20ac'", "'A\\u20ac'"},
    };
    // Each value is dumped twice: dumpvar gives the multi-line layout, dumpline the single-line
    // one; the char matrix case keeps its line break in both.
    for (const auto& c : cases) {
        EXPECT_EQ(out(std::string("fprintf('%s', dumpvar(") + c.value + "))"), c.multi);
        EXPECT_EQ(out(std::string("fprintf('%s', dumpline(") + c.value + "))"), c.single);
    }
}

// Each output line must stay within 70 characters and each line followed by another must end with
// a comma, so breaks fall only between items.
TEST_F(DumpTest, LongRowsBreakAfterAnItemPastColumn59) {
    const std::string text = out("fprintf('%s', dumpvar((1:40) * 1.5))");
    size_t start = 0;
    int32_t lines = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 70u) << line;
        if (end < text.size()) {
            EXPECT_EQ(line.back(), ',');
        }
        ++lines;
        start = end + 1;
    }
    // Forty values in steps of 1.5 need more than two lines.
    EXPECT_GT(lines, 2);
    // The text reads back.
    EXPECT_EQ(out("fprintf('%d', same(eval(dumpvar((1:40) * 1.5)), (1:40) * 1.5))"), "1");
}

TEST_F(DumpTest, NativeClassesUseTheirHooks) {
    // "+wdump" is asked first; "+dump" text is widened.
    EXPECT_EQ(out("fprintf('%s', dumpvar({mkobj(), mkobj2()}))"), "{w(7),\nn(7)}");
    EXPECT_EQ(out("dumpvar(1, 'o', mkobj2())"), "o = n(7);\n");
    // A class with neither hook ends the dump there, without an error.
    EXPECT_EQ(out("fprintf('%s|', dumpvar({1, mkobj3(), 2}))"), "{1,\n|");
    EXPECT_EQ(out("dumpvar({1, mkobj3(), 2})"), "{1,\n");
}

// Counts calls to the cancel test, which reports a break from its third call onward.
int32_t gPolls = 0;
bool breakOnThirdPoll(void*) { return ++gPolls >= 3; }

// A dump written to a stream polls the cancel test and stops with kHalted, leaving partial output
// without its closing bracket; a dump assigned to a variable completes with kOk.
TEST_F(DumpTest, AUserBreakStopsAStreamDump) {
    gPolls = 0;
    ctx->cancelTest = breakOnThirdPoll;
    EXPECT_EQ(runCommandLine("dumpvar(reshape(1:400, [20 20]) / 7)"), kHalted);
    ctx->cancelTest = nullptr;
    EXPECT_GE(gPolls, 3);
    const std::string partial = capturedOut();
    EXPECT_FALSE(partial.empty());
    EXPECT_EQ(partial.find(']'), std::string::npos) << partial;
    // A text dump polls nothing.
    gPolls = 0;
    ctx->cancelTest = breakOnThirdPoll;
    EXPECT_EQ(runCommandLine("t = dumpvar(reshape(1:400, [20 20]) / 7);"), kOk);
    ctx->cancelTest = nullptr;
}

// Each value is 1 wrapped in `lists` single-element lists: 29 levels dump fine and 30 fail with
// kObjTooLarge.
TEST_F(DumpTest, NestingBeyondThirtyLevelsFailsWithBalancedStacks) {
    for (const int32_t lists : {29, 30}) {
        // The tops are read before the push, so the checks after the dump show that it removed the
        // value it was given, on success and on failure alike.
        const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
        ASSERT_EQ(pushDouble(ctx, 1), kOk);
        for (int32_t k = 0; k < lists; ++k) ASSERT_EQ(packValues(ctx, 1, 0, nullptr, 0), kOk);
        char16_t buffer[512];
        int32_t position = 0;
        const int32_t st = dumpValueAsSource(ctx, 512, &position, -1, 0, true, 15, nullptr, buffer);
        EXPECT_EQ(st, lists == 29 ? kOk : kObjTooLarge);
        EXPECT_EQ(ctx->descTop, descTop);
        EXPECT_EQ(ctx->dataTop, dataTop);
        if (lists == 29) {
            EXPECT_EQ(std::string(buffer, buffer + position), std::string(29, '{') + "1" + std::string(29, '}'));
        }
    }
}

// A list of four copies of 1/3 is built with one pack and three appends.
TEST_F(DumpTest, BufferModeReportsOverflowAndKeepsTheText) {
    ASSERT_EQ(pushDouble(ctx, 1.0 / 3), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, nullptr, 0), kOk);
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_EQ(pushDouble(ctx, 1.0 / 3), kOk);
        ASSERT_EQ(appendToList(ctx), kOk);
    }
    // Three descriptor words below the current top: where the top stands once the dump has removed
    // the list.
    const int32_t descTop = ctx->descTop - 3;
    char16_t buffer[80];
    int32_t position = 0;
    // Each element "0.3333333333333333, " takes 20 units, so four of them plus the braces cannot
    // fit in 80.
    EXPECT_EQ(dumpValueAsSource(ctx, 80, &position, -1, 0, true, 15, nullptr, buffer), kDataOverflow);
    EXPECT_EQ(ctx->descTop, descTop);
    ASSERT_GT(position, 0);
    // The text written before the overflow is kept and its length reported.
    EXPECT_EQ(std::string(buffer, buffer + position).substr(0, 20), "{0.3333333333333333,");
}

// Objects of classes written in KVX: the fields as a struct, a parent part
// (a field named after the parent class holding its object) nested.
TEST_F(DumpTest, ObjectsWriteTheirClassAndParentParts) {
    const int32_t base = intern("Base"), child = intern("Child");
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "b", 1), kOk);
    // Setting the descriptor's third word to a class symbol marks the struct as an object, which
    // the dump writes as class(struct(...), 'Base').
    descriptorAt(ctx, 0)->third = base;
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "a", 1), kOk);
    // The rotation puts the Base object above the struct holding 'a', so appendNamedField adds it
    // as the field 'Base' after 'a', as the expected text shows.
    ASSERT_EQ(rotateValues(ctx, 2, 1), kOk);
    ASSERT_EQ(appendNamedField(ctx, base), kOk);
    descriptorAt(ctx, 0)->third = child;
    char16_t buffer[256];
    int32_t position = 0;
    ASSERT_EQ(dumpValueAsSource(ctx, 256, &position, -1, 0, true, 15, nullptr, buffer), kOk);
    EXPECT_EQ(std::string(buffer, buffer + position),
              "class(struct('a',1, 'Base',class(struct('b',2), 'Base')), 'Child')");
}

// The listing goes to the error stream: each global and persistent declaration precedes its
// assignment, and the quote in 'it''s' is written as \'.
TEST_F(DumpTest, TheFrameListingCompilesBack) {
    const std::string define =
        "function r = listed()\n"
        "  global g\n"
        "  persistent p\n"
        "  g = 5; p = [1 2]; x = 'it''s';\n"
        "  listvars();\n"
        "  r = 0;\n"
        "endfunction\n"
        "listed();\n";
    ASSERT_EQ(runCommandLine(define), kOk) << capturedErr();
    const std::string listing = capturedErr();
    EXPECT_EQ(listing, "global g\ng = 5;\npersistent p\np = [1,2];\nx = 'it\\'s';\n");
    // The listing as the body of another function gives the same values.
    const std::string back = "function r = back()\n" + listing + "r = {g, p, x};\nendfunction\n" +
                             "fprintf('%d', same(back(), {5, [1 2], 'it''s'}));\n";
    EXPECT_EQ(out(back), "1");
}

}  // namespace
}  // namespace kvx::testing
