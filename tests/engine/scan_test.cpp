// Line reading and fscanf against a scripted "+read" hook for descriptor 0:
// partial lines that wait for input (502 with a resume marker), end of
// file, and a long line scanned with every output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/textio/numtext.h"
#include "engine/textio/scan.h"
#include "engine/values/strings.h"
#include "vm/vm_fixture.h"

namespace kvx::testing {
namespace {

// The script: texts handed out a byte at a time; an empty text is a pause
// (nothing available yet, once); after the last text, end of file.
struct Script {
    std::vector<std::string> steps;
    size_t step = 0;
    size_t offset = 0;
    int32_t pauses = 0;
};
Script& script() {
    static Script s;
    return s;
}

int32_t scriptedRead(EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    if (fd != 0) return kBadFileID;
    Script& s = script();
    *count = 0;
    while (*count < size && s.step < s.steps.size()) {
        const std::string& text = s.steps[s.step];
        if (text.empty()) {
            if (*count > 0) break;
            ++s.step;
            ++s.pauses;
            return kOk;  // nothing yet
        }
        buffer[(*count)++] = text[s.offset++];
        if (s.offset == text.size()) {
            ++s.step;
            s.offset = 0;
        }
    }
    return *count == 0 && size > 0 ? kEof : kOk;
}

class ScanTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        std::strcpy(table_[0].name, "+read");
        table_[0].function = asTableFunction(scriptedRead);
        ASSERT_EQ(registerFunctionTable(ctx, table_), kOk);
        script() = Script{};
    }

    std::string topText() {
        char16_t* units = nullptr;
        int32_t n = 0;
        EXPECT_EQ(getCharArrayText(ctx, 0, &units, &n), kOk);
        return std::string(units, units + n);
    }

    FunctionTableEntry table_[2] = {};
};

TEST_F(ScanTest, APartialLineWaitsAndResumes) {
    script().steps = {"ab", "", "cd\nnext"};
    const int32_t descTop = ctx->descTop;
    ASSERT_EQ(pushDouble(ctx, 0), kOk);
    ASSERT_EQ(core::fgetl(ctx, 1, 1), kStatusNoInput);
    int32_t marker = -1;
    ASSERT_EQ(getResumeMarker(ctx, 0, &marker), 1);
    EXPECT_EQ(marker, 2);
    // Called again, the built-in finds its marker and reads on.
    ASSERT_EQ(core::fgetl(ctx, 1, 1), kOk);
    EXPECT_EQ(topText(), "abcd");
    EXPECT_EQ(ctx->descTop, descTop + 3);
    popValue(ctx);
    // fgets keeps the newline; the rest of the input has none: end of file
    // ends the line.
    ASSERT_EQ(pushDouble(ctx, 0), kOk);
    ASSERT_EQ(core::fgets(ctx, 1, 1), kOk);
    EXPECT_EQ(topText(), "next");
}

TEST_F(ScanTest, TheInterpreterRunsAWaitingReadAgain) {
    script().steps = {"ab", "", "cd\n", "", "1 2", "", " 3\n"};
    EXPECT_EQ(runCommandLine("fprintf('[%s]', fgetl(0)); fprintf(' %g', fscanf('%d'))"), kOk);
    EXPECT_EQ(capturedOut(), "[abcd] 1 2 3");
    EXPECT_EQ(script().pauses, 3);
}

TEST_F(ScanTest, EndOfFileGivesAnEmptyLine) {
    EXPECT_EQ(runCommandLine("a = fgetl(0); b = fgets(0); c = fscanf('%d'); fprintf('%d %d %d', numel(a), numel(b), numel(c))"),
              kOk);
    EXPECT_EQ(capturedOut(), "0 0 0");
    EXPECT_EQ(runCommandLine("fread(0)"), kEof);
}

TEST_F(ScanTest, FgetlLimitsTheLine) {
    script().steps = {"abcdef\n"};
    EXPECT_EQ(runCommandLine("fprintf('[%s]', fgetl(0, 3)); fprintf('[%s]', fgetl(0))"), kOk);
    EXPECT_EQ(capturedOut(), "[abc][def]");
}

// With the UTF-8 decoder a limit counts units of the line, not bytes read:
// whole characters come back and none is lost or skipped. A character of
// two units that the limit has no room for waits for the next read; a
// limit of one unit takes it whole rather than never getting past it.
TEST_F(ScanTest, ALimitCountsUnitsAndKeepsWholeCharacters) {
    ctx->decoder = utf8DecodeCallback;
    struct Row {
        std::string input;
        std::string program;
        std::string out;
    } rows[] = {
        {"\xE2\x82\xAC\n", "for k = 1:3, fprintf('%d ', double(fgetl(0, 2))); fprintf('|'); end", "8364 |||"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "ab",
         "for k = 1:6, fprintf('%d ', double(fgetl(0, 1))); fprintf('|'); end", "233 |8364 |55357 56832 |97 |98 ||"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "ab",
         "for k = 1:4, fprintf('%d ', double(fgets(0, 3))); fprintf('|'); end", "233 8364 |55357 56832 97 |98 ||"},
        {"a\xF0\x9F\x98\x80" "b\n", "for k = 1:4, fprintf('%d ', double(fgets(0, 2))); fprintf('|'); end",
         "97 |55357 56832 |98 10 ||"},
        {"\xE2\x82\xAC\xE2\x82\xAC\r\n\xC3\xA9\n",
         "for k = 1:3, fprintf('%d ', double(fgets(0, 5))); fprintf('|'); end", "8364 8364 10 |233 10 ||"},
        {"x\xE2\x82\xAC", "fprintf('%d ', double(fgetl(0, 0))); fprintf('|%d ', double(fgetl(0)))", "|120 |8364 "},
    };
    for (const Row& row : rows) {
        script() = Script{};
        script().steps = {row.input};
        EXPECT_EQ(runCommandLine(row.program.c_str()), kOk) << row.program;
        EXPECT_EQ(capturedOut(), row.out) << row.program;
        capturedOut().clear();
    }
}

// A read that has to wait in the middle of a character keeps its first
// bytes for when the rest arrives.
TEST_F(ScanTest, APauseInsideACharacterLosesNothing) {
    ctx->decoder = utf8DecodeCallback;
    script().steps = {"a\xE2\x82", "", "\xAC" "b\n", "\xF0\x9F", "", "\x98\x80\n"};
    EXPECT_EQ(runCommandLine("fprintf('%d ', double(fgetl(0))); fprintf('|'); fprintf('%d ', double(fgets(0, 4)))"), kOk);
    EXPECT_EQ(capturedOut(), "97 8364 98 |55357 56832 10 ");
    EXPECT_EQ(script().pauses, 2);
}

TEST_F(ScanTest, FscanfScansALongLineWithEveryOutput) {
    std::string line;
    for (int32_t k = 0; k < 5000; ++k) line += std::to_string(k % 10) + " ";
    script().steps = {line + "\nnext line\n"};
    ASSERT_EQ(pushDouble(ctx, 0), kOk);
    ASSERT_EQ(pushString(ctx, 2, "%d"), kOk);
    const int32_t descTop = ctx->descTop;
    ASSERT_EQ(core::fscanf(ctx, 2, 3), kOk);
    EXPECT_EQ(ctx->descTop, descTop + 3);  // three outputs in place of two inputs
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(getMatrix(ctx, 0, &rows, &cols, &re, &im), kOk);
    ASSERT_EQ(rows, 5000);
    ASSERT_EQ(cols, 1);
    for (int32_t k = 0; k < 5000; ++k) ASSERT_EQ(re[k], k % 10) << k;
    double count = 0, consumed = 0;
    ASSERT_EQ(getRealScalar(ctx, 1, &count), kOk);
    ASSERT_EQ(getRealScalar(ctx, 2, &consumed), kOk);
    EXPECT_EQ(count, 5000);
    EXPECT_EQ(consumed, static_cast<double>(line.size()));
}

}  // namespace
}  // namespace kvx::testing
