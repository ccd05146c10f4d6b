/*
 * Tests the engine's sprintf and fprintf built-ins by pushing a format and its arguments onto the
 * engine stacks, calling the built-in with an input count, and reading the resulting char array
 * back as plain text. A fixture creates a fresh context from its own memory block for each test.
 * Its push helper turns each test argument (a text, a row of doubles or a 1x1 int64 array) into a
 * stack value, and its sprintf helper wraps the call and checks what is left on the stacks. The
 * fprintf test registers a "+write" hook that records every write in a shared string, so exact
 * bytes can be compared per descriptor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "engine/context/context.h"
#include "engine/context/symbols.h"
#include "engine/services/tables.h"
#include "engine/textio/printf.h"
#include "engine/textio/streams.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

// A value argument: a text, a row of doubles, or an int64 scalar.
struct Int64Value { int64_t v; };
using Arg = std::variant<std::string, std::vector<double>, Int64Value>;

// Shared by every test, so it is cleared in SetUp and between sections. Each recorded write
// appends "fd:text|", so "1:x\r\n|" means one write of x, CR, LF to descriptor 1.
std::string g_written;
// Any descriptor other than 1 or 2 gets kBadFileID. A zero-length write returns kOk without being
// recorded, so probe calls never show up in g_written.
int32_t crlfWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 1 && fd != 2) return kBadFileID;
    if (length == 0) return kOk;  // probes
    g_written += std::to_string(fd) + ":" + std::string(text, length) + "|";
    return kOk;
}

class PrintfTest : public ::testing::Test {
protected:
    // Each test gets its own context, and the global record is emptied so writes from an earlier
    // test cannot leak into its expectations.
    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        g_written.clear();
    }
    void push(const Arg& a) {
        if (auto* s = std::get_if<std::string>(&a)) {
            ASSERT_EQ(pushString(ctx, static_cast<int32_t>(s->size()), s->data()), kOk);
        } else if (auto* row = std::get_if<std::vector<double>>(&a)) {
            // A row becomes a 1 x n real matrix whose real part is filled through re. For an empty
            // row the copy is skipped and a 1x0 matrix is pushed.
            double *re = nullptr, *im = nullptr;
            ASSERT_EQ(pushMatrix(ctx, 1, static_cast<int32_t>(row->size()), &re, &im), kOk);
            if (!row->empty()) std::memcpy(re, row->data(), row->size() * sizeof(double));
        } else {
            void* data = nullptr;
            const int32_t one[2] = {1, 1};
            // The int64 case pushes a 1x1 integer array with 8-byte elements and copies the raw
            // value bytes into it, so the full 64-bit range reaches the engine unrounded.
            ASSERT_EQ(pushIntegerArray(ctx, 2, one, 8, 0, &data), kOk);
            std::memcpy(data, &std::get<Int64Value>(a).v, 8);
        }
    }
    // Reads the char array on top of the stack and narrows each UTF-16 unit to char by a cast, so
    // only texts whose units fit in a char compare correctly.
    std::string topText() {
        char16_t* text = nullptr;
        int32_t length = 0;
        EXPECT_EQ(getCharArrayText(ctx, 0, &text, &length), kOk);
        std::string s;
        for (int32_t i = 0; i < length; ++i) s += static_cast<char>(text[i]);
        return s;
    }
    // sprintf(format, args...) -> text; the stacks must end with the result only.
    std::string sprintf(const std::string& format, const std::vector<Arg>& args, int32_t* status = nullptr) {
        push(format);
        for (const auto& a : args) push(a);
        // The input count is the format plus each argument, and one output is requested.
        int32_t st = builtinSprintf(ctx, 1 + static_cast<int32_t>(args.size()), 1, 0);
        if (status) *status = st;
        // A failed call leaves its inputs behind, so both stack tops are zeroed to let the next
        // table row start empty. The "<error>" marker then makes the row's comparison fail
        // visibly.
        if (st != kOk) {
            ctx->descTop = 0;
            ctx->dataTop = 0;
            return "<error>";
        }
        // Comparing against a fixed depth means any leftover input or any extra output value fails
        // the case.
        EXPECT_EQ(ctx->descTop, 3);
        std::string s = topText();
        // Popping the result keeps the stacks empty for the next call.
        popValue(ctx);
        return s;
    }

    testing::Block block{256 * 1024};
    EngineContext* ctx = nullptr;
};

TEST_F(PrintfTest, FormatsAgainstExactText) {
    using V = std::vector<double>;
    const double pi = 3.141592653589793;
    // The format is reused until the values run out. "%d," with {1,2,3} gives "1,2,3,". "%d %d\n"
    // with {1,2,3} writes "1 2\n" on the first pass, then "3 ", and stops at the next conversion
    // that has no value left. In the same way, "a%db" with no values stops after "a".
    struct Case { std::string format; std::vector<Arg> args; std::string expected; } cases[] = {
        {"%d,", {V{1, 2, 3}}, "1,2,3,"},
        {"%5.2f|", {V{pi}}, " 3.14|"},
        {"%-5d|", {V{7}}, "7    |"},
        {"%05.1f|%+d|% d", {V{-2.26, 3, 4}}, "-02.3|+3| 4"},
        {"%g", {V{0.1}}, "0.1"},
        {"%f", {V{1.0 / 3}}, "0.3333"},
        {"%e|%E", {V{12345, 0.5}}, "1.2345e4|5.0000E-1"},
        {"%x|%#x|%X|%o|%#o", {V{255, 255, 255, 8, 8}}, "ff|0xff|FF|10|010"},
        {"%x", {V{-1}}, "-1"},
        {"%d", {V{2.5}}, "3"},
        {"%d", {V{-2.5}}, "-2"},
        {"%d|%i", {V{NAN, INFINITY}}, "nan|inf"},
        {"%.3d|%5.3x", {V{7, 10}}, "007|  00a"},
        {"%d", {V{3e9}}, "3000000000"},
        {"%d", {Int64Value{-9223372036854775807LL - 1}}, "-9223372036854775808"},
        {"%x", {Int64Value{0x123456789ALL}}, "123456789a"},
        {"%s", {std::string("abc")}, "abc"},
        {"%s-%s", {std::string("ab"), std::string("cd")}, "ab-cd"},
        {"%.1s", {std::string("abc")}, "a"},
        {"%5s|%-4s|", {std::string("ab"), std::string("c")}, "   ab|c   |"},
        {"%s", {V{72, 105}}, "Hi"},
        {"%d %s|", {V{1, 72, 105}}, "1 Hi|"},
        {"%c%c", {V{72, 105}}, "Hi"},
        {"%3c|%-3c|", {V{65, 66}}, "  A|B  |"},
        {"a%db", {}, "a"},
        {"abc", {}, "abc"},
        {"abc", {V{1, 2}}, "abc"},
        {"%q", {}, "%q"},
        {"%5q", {V{1}}, "%q"},
        {"100%%", {}, "100%"},
        {"%*d|%.*f", {V{4, 7, 2, 1.25}}, "   7|1.25"},
        {"%d %d\n", {V{1, 2, 3}}, "1 2\n3 "},
        {"%d", {V{}, V{5}}, "5"},
        {"%k|%K", {V{0.05, 1.5e10}}, "0.05|15E9"},
        {"%P", {V{12345}}, "12.3450 k"},
        {"%g", {std::string("A")}, "65"},
        {"x%", {}, "x%"},
        {"a\\tb\\n", {}, "a\\tb\\n"},  // no backslash escapes in the engine
        {"a\tb", {}, "a\tb"},
    };
    // The format is streamed as the failure message, so a failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(sprintf(c.format, c.args), c.expected) << c.format;
}

TEST_F(PrintfTest, PrecisionArgumentAndErrors) {
    push(std::string("%f"));
    // The inputs are the format, the key interned for NPrec, the value 6 and the row. The lambda
    // runs first, so the key is on the stack before 6 is pushed.
    ASSERT_EQ(pushKey(ctx, [&] {
                  int32_t id = 0;
                  EXPECT_EQ(internSymbol(ctx, "NPrec", 5, 32, &id), kOk);
                  return id;
              }()),
              kOk);
    ASSERT_EQ(pushDouble(ctx, 6), kOk);
    push(std::vector<double>{1.0 / 3});
    // A named argument may stand anywhere among the inputs.
    ASSERT_EQ(builtinSprintf(ctx, 4, 1, 0), kOk);
    // Six decimals instead of the four a plain "%f" gives in the table show that the key and value
    // pair set the precision and was not printed as a value.
    EXPECT_EQ(topText(), "0.333333");
    popValue(ctx);
    EXPECT_EQ(ctx->descTop, 0);

    int32_t status = 0;
    sprintf("%d", {std::string("x"), std::vector<double>{}}, &status);
    EXPECT_EQ(status, kOk);
    // A numeric format is refused with kWrongType.
    ASSERT_EQ(pushDouble(ctx, 1), kOk);  // the format is not a char array
    EXPECT_EQ(builtinSprintf(ctx, 1, 1, 0), kWrongType);
    ctx->descTop = ctx->dataTop = 0;
    push(std::string("%d %d"));
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushNull(ctx), kOk);  // refused only when the engine reaches it
    // The format has two conversions, so the engine reaches the null argument and refuses it.
    EXPECT_EQ(builtinSprintf(ctx, 3, 1, 0), kWrongType);
    ctx->descTop = ctx->dataTop = 0;
    push(std::string("no values"));
    ASSERT_EQ(pushNull(ctx), kOk);
    // With no conversion in the format, the null argument is never read and the call succeeds.
    EXPECT_EQ(builtinSprintf(ctx, 2, 1, 0), kOk);
    EXPECT_EQ(topText(), "no values");
    ctx->descTop = ctx->dataTop = 0;
    // A call with zero inputs has no format at all.
    EXPECT_EQ(builtinSprintf(ctx, 0, 1, 0), kTooFewArgin);
}

TEST_F(PrintfTest, OutputBeyondHalfTheFreeStackOverflows) {
    int32_t status = 0;
    // The width is four units per cell of half the free data cells. For example, with 1000 free
    // cells the width is 2000 and overflows, while the width of 500 used below succeeds.
    const double freeUnits = 4.0 * (freeDataCells(ctx) / 2);
    sprintf("%*d", {std::vector<double>{freeUnits, 1}}, &status);
    EXPECT_EQ(status, kDataOverflow);
    EXPECT_EQ(ctx->descTop, 0);
    std::string wide = sprintf("%*d", {std::vector<double>{freeUnits / 4, 1}}, &status);
    EXPECT_EQ(status, kOk);
    // "%*d" pads the value 1 to the requested width, so the text length equals that width exactly.
    EXPECT_EQ(wide.size(), static_cast<size_t>(freeUnits / 4));
}

TEST_F(PrintfTest, FprintfUsesTheConsoleNewlineAndCountsBytes) {
    // Only the first entry is filled in; the second is left zeroed.
    FunctionTableEntry table[2] = {};
    table[0].function = asTableFunction(crlfWrite);
    std::strcpy(table[0].name, "+write");
    // The recorded writes show "\n" arriving at the hook as "\r\n", while sprintf at the end of
    // this block still returns a bare "\n".
    table[0].minIn = kWriteModeCrLf;
    ASSERT_EQ(registerFunctionTable(ctx, table), kOk);

    push(std::string("x\n"));
    // With no descriptor argument, the write goes to descriptor 1.
    ASSERT_EQ(builtinFprintf(ctx, 1, 0, 0), kOk);
    EXPECT_EQ(g_written, "1:x\r\n|");
    EXPECT_EQ(ctx->descTop, 0);
    EXPECT_EQ(sprintf("x\n", {}), "x\n");

    g_written.clear();
    // The leading 2 selects the descriptor. The newline inside the argument text is converted as
    // well, and the one requested output is the byte count after conversion: "a\r\nb=5" is 6
    // bytes.
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    push(std::string("%s=%d"));
    push(std::string("a\nb"));
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    ASSERT_EQ(builtinFprintf(ctx, 4, 1, 0), kOk);
    EXPECT_EQ(g_written, "2:a\r\nb=5|");
    double n = 0;
    ASSERT_EQ(popRealScalar(ctx, &n), kOk);
    EXPECT_EQ(n, 6);

    push(std::string("abc"));
    // With an output count of -1, the call leaves one value flagged kFlagVoid on top, and that
    // value is popped.
    ASSERT_EQ(builtinFprintf(ctx, 1, -1, 0), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->flags, kFlagVoid);
    popValue(ctx);

    // A descriptor that is not a real scalar.
    push(std::vector<double>{1, 2});
    push(std::string("abc"));
    // A 1x2 row in the descriptor position is refused as non-scalar.
    EXPECT_EQ(builtinFprintf(ctx, 2, 0, 0), kNonScalarArg);
    ctx->descTop = ctx->dataTop = 0;
    // The named argument "fd".
    g_written.clear();
    push(std::string("z"));
    // The key ctx->idFd followed by 2 selects descriptor 2 without a leading numeric argument.
    ASSERT_EQ(pushKey(ctx, ctx->idFd), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    ASSERT_EQ(builtinFprintf(ctx, 3, 0, 0), kOk);
    EXPECT_EQ(g_written, "2:z|");
    // Nothing is written when the engine fails.
    g_written.clear();
    push(std::string("%d"));
    ASSERT_EQ(pushNull(ctx), kOk);
    // The formatting fails before anything is written, so no partial output reaches the hook.
    EXPECT_EQ(builtinFprintf(ctx, 2, 0, 0), kWrongType);
    EXPECT_EQ(g_written, "");
}

}  // namespace
}  // namespace kvx
