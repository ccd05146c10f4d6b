// Line reading and fscanf against a scripted "+read" hook for descriptor 0:
// partial lines that wait for input (502 with a resume marker), end of
// file, and a long line scanned with every output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
