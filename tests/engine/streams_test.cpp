/*
 * Tests the engine's text streams: writes, reads, newline modes, redirection, the stream-control
 * and close built-ins, and file id reservation. Fake hooks registered through a function table
 * stand in for the host. Each one logs what it receives into g_log or moves the globals g_inputPos
 * and g_filePos, so the expectations compare that log or those globals. SetUp clears every shared
 * global before each test, and registerHooks must run before any test that expects hook output.
 * Without it, the engine's default handling of the standard descriptors is what gets checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/context/context.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/stack.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

// What the test hooks saw: "<hook>:<fd>:<bytes>" per call.
std::vector<std::string> g_log;

// Console write hook that claims descriptors 1 and 3 and logs each call as "A:<fd>:<text>".
// Returning kBadFileID for any other descriptor leaves it unclaimed. The tests expect the engine
// to then offer it to the next "+write" hook, which is how descriptor 2 reaches fileWrite.
int32_t consoleWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 1 && fd != 3) return kBadFileID;
    g_log.push_back("A:" + std::to_string(fd) + ":" + std::string(text, length));
    return kOk;
}

// File write hook for descriptors 2 and 5. It is registered with data word 77, and "?" is appended
// whenever another data word arrives, so each expected log line without "?" also checks that the
// entry's data was passed through.
int32_t fileWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t data) {
    if (fd != 2 && fd != 5) return kBadFileID;
    g_log.push_back("B:" + std::to_string(fd) + ":" + std::string(text, length) + (data == 77 ? "" : "?"));
    return kOk;
}

// A byte source for descriptor 0 and a seekable "file" for descriptor 9.
std::string g_input;
// Read position in g_input. byteRead advances it, and tests reset it to 0 whenever they assign new
// input.
size_t g_inputPos = 0;
// Position of the fake file behind descriptor 9, moved only by fileControl's seek operations.
int32_t g_filePos = 0;
const int32_t kFileSize = 100;
// Makes tell fail with kIoErr, to check that ftell then reports -1 rather than an error status.
bool g_tellFails = false;

// Copies up to size bytes from g_input into buffer. At the end of input it still returns kOk with
// count 0, which the line-mode test expects readStream to turn into kStatusNoInput.
int32_t byteRead(EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    if (fd != 0) return kBadFileID;
    *count = 0;
    while (*count < size && g_inputPos < g_input.size()) buffer[(*count)++] = g_input[g_inputPos++];
    return kOk;
}

// Seek, tell and end-of-file control for descriptor 9 over a file of kFileSize bytes. Seeking from
// the end adds the offset to 100, so -5 lands at 95. Any other operation gets kNotSupported, which
// builtinClc passes back to its caller.
int32_t fileControl(EngineContext*, int32_t fd, int32_t op, int32_t* value, intptr_t) {
    if (fd != 9) return kBadFileID;
    switch (op) {
    case kStreamSeekStart: g_filePos = *value; return kOk;
    case kStreamSeekEnd: g_filePos = kFileSize + *value; return kOk;
    case kStreamTell:
        if (g_tellFails) return kIoErr;
        *value = g_filePos;
        return kOk;
    case kStreamEof: *value = g_filePos >= kFileSize; return kOk;
    default: return kNotSupported;
    }
}

// closeA sets bit 1 and closeB sets bit 2, so the value tells which close hooks ran: 2 for
// descriptor 5 alone, 3 for both.
int32_t g_closed = 0;
// Both close hooks accept -1 as well as their own descriptor. Closing "all" expects both of them
// to run.
int32_t closeA(EngineContext*, int32_t fd, intptr_t) {
    if (fd != -1 && fd != 3) return kBadFileID;
    g_closed |= 1;
    return kOk;
}
int32_t closeB(EngineContext*, int32_t fd, intptr_t) {
    if (fd != -1 && fd != 5) return kBadFileID;
    g_closed |= 2;
    return kOk;
}

// Builds one table row. The entry is zeroed first, so copying at most sizeof name - 1 bytes always
// leaves a terminating zero. The write hooks' newline mode travels in minIn.
FunctionTableEntry hookEntry(const char* name, TableFunction fn, int8_t mode, intptr_t data = 0) {
    FunctionTableEntry e{};
    e.function = fn;
    e.data = data;
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.minIn = mode;
    return e;
}

class StreamsTest : public ::testing::Test {
protected:
    // The hook globals are shared by every test, so they are reset here before each one.
    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        g_log.clear();
        g_input.clear();
        g_inputPos = 0;
        g_filePos = 0;
        g_tellFails = false;
        g_closed = 0;
    }
    void registerHooks() {
        table[0] = hookEntry("+write", asTableFunction(consoleWrite), kWriteModeCrLf);
        table[1] = hookEntry("+write", nullptr, 1);  // not filled in: passed over
        table[2] = hookEntry("+write", asTableFunction(fileWrite), 1, 77);
        table[3] = hookEntry("+read", asTableFunction(byteRead), 0);
        table[4] = hookEntry("+iocontrol", asTableFunction(fileControl), 0);
        table[5] = hookEntry("+fclose", asTableFunction(closeA), 0);
        table[6] = hookEntry("+fclose", asTableFunction(closeB), 0);
        // All-zero row that ends the table; registration stops there.
        table[7] = FunctionTableEntry{};
        ASSERT_EQ(registerFunctionTable(ctx, table), kOk);
    }
    // Pushes each argument as a double and calls builtinRedirect with nargin equal to the argument
    // count, so an empty list gives the no-argument form.
    int32_t redirect(std::vector<double> args, int32_t nargout = 0) {
        for (double a : args) EXPECT_EQ(pushDouble(ctx, a), kOk);
        return builtinRedirect(ctx, static_cast<int32_t>(args.size()), nargout, 0);
    }
    double popDouble() {
        double x = 0;
        EXPECT_EQ(popRealScalar(ctx, &x), kOk);
        return x;
    }

    testing::Block block{256 * 1024};
    EngineContext* ctx = nullptr;
    FunctionTableEntry table[8];
};

TEST_F(StreamsTest, WithoutHooksStandardStreamsAcceptAndOthersAreUnclaimed) {
    // Without hooks, descriptors 1, 2 and 3 accept writes while 5 is refused, and reading
    // descriptor 0 reports kEof instead of waiting for input.
    EXPECT_EQ(writeText(ctx, 1, "x", -1), kOk);
    EXPECT_EQ(writeText(ctx, 3, "x", -1), kOk);
    EXPECT_EQ(writeNewline(ctx, 2), kOk);
    EXPECT_EQ(writeText(ctx, 5, "x", -1), kBadFileID);
    EXPECT_EQ(writeText(ctx, kCaptureStream, "x", -1), kOk);  // no capture buffer: dropped
    int32_t count = 0;
    char b[4];
    EXPECT_EQ(readStream(ctx, 0, b, 4, 1, &count), kEof);
    EXPECT_EQ(readStream(ctx, 4, b, 4, 1, &count), kBadFileID);
}

TEST_F(StreamsTest, CaptureBufferCollectsAndReportsOverflow) {
    char capture[8];
    ctx->captureBuffer = capture;
    ctx->captureCapacity = 8;
    EXPECT_EQ(writeText(ctx, kCaptureStream, "abc", 3), kOk);
    EXPECT_EQ(writeNewline(ctx, kCaptureStream), kOk);
    // "abc", a newline and "2.5" bring the position to 7 of the 8 bytes.
    EXPECT_EQ(writeNumber(ctx, kCaptureStream, 2.5), kOk);
    EXPECT_EQ(std::string(capture, ctx->capturePosition), "abc\n2.5");
    // "xy" needs 2 bytes but only 1 is free, so the whole write fails and no partial byte is
    // added.
    EXPECT_EQ(writeText(ctx, kCaptureStream, "xy", 2), kDataOverflow);
    EXPECT_EQ(ctx->capturePosition, 7);
}

TEST_F(StreamsTest, HooksReceiveTheNewlineOfTheirMode) {
    registerHooks();
    EXPECT_EQ(writeText(ctx, 1, "hi", -1), kOk);
    // Each hook gets its own mode's newline: CR LF for the console hook registered with
    // kWriteModeCrLf, and "\n" for the file hook.
    EXPECT_EQ(writeNewline(ctx, 1), kOk);
    EXPECT_EQ(writeNewline(ctx, 2), kOk);
    EXPECT_EQ(writeText(ctx, 7, "x", 1), kBadFileID);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A:1:hi", "A:1:\r\n", "B:2:\n"}));
    char newline[3];
    // Fills three bytes: the newline stdout uses, padded with zero.
    getStdoutNewline(ctx, newline);
    EXPECT_EQ(std::string(newline, 3), std::string("\r\n\0", 3));
    // Descriptor 5 counts as writable because fileWrite claims it, though nothing was written
    // there. No hook claims 7.
    EXPECT_EQ(checkStreamWritable(ctx, 5), kOk);
    EXPECT_EQ(checkStreamWritable(ctx, 7), kBadFileID);
    EXPECT_EQ(checkStreamWritable(ctx, 1), kOk);
}

TEST_F(StreamsTest, RedirectionReplacesOrCopies) {
    registerHooks();
    // Two arguments replace the destination, so stdout output goes only to descriptor 2.
    ASSERT_EQ(redirect({1, 2}), kOk);
    writeText(ctx, 1, "x", 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"B:2:x"}));

    g_log.clear();
    // A third argument of 1 copies instead: the text still goes to stdout and also to descriptor
    // 2.
    ASSERT_EQ(redirect({1, 2, 1}), kOk);
    writeText(ctx, 1, "y", 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A:1:y", "B:2:y"}));

    // 2 -> 1 while 1 goes to 2: a loop, nothing changes.
    EXPECT_NE(redirect({2, 1}), kOk);
    // The refused redirection leaves descriptor 2 pointing at itself.
    EXPECT_EQ(redirectTarget(ctx, 2), 2);
    ctx->descTop = 0;  // a failing built-in leaves its inputs to the caller
    ctx->dataTop = 0;

    g_log.clear();
    ASSERT_EQ(redirect({1, 5, 1}), kOk);
    // Each destination gets the newline of its own hook's mode.
    writeNewline(ctx, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A:1:\r\n", "B:5:\n"}));

    // Output form: [target, copy] of one source, or both as columns.
    ASSERT_EQ(redirect({1}, 1), kOk);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    // For stdout, after the copying redirect to 5, the row is [target, copy flag] = [5, 1].
    ASSERT_EQ(getMatrix(ctx, 0, &rows, &cols, &re, &im), kOk);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(re[0], 5);
    EXPECT_EQ(re[1], 1);
    popValue(ctx);
    ASSERT_EQ(redirect({}, 1), kOk);
    ASSERT_EQ(getMatrix(ctx, 0, &rows, &cols, &re, &im), kOk);
    ASSERT_EQ(rows * cols, 4);
    // With no source the result holds four values, in storage order the targets 5 and 2, then the
    // copy flags 1 and 0.
    EXPECT_EQ(std::vector<double>(re, re + 4), (std::vector<double>{5, 2, 1, 0}));
    popValue(ctx);

    g_log.clear();
    // With no output requested, the redirection of the source is listed as text on stdout. Only
    // the console hook's lines for descriptor 1 are joined to read it back.
    ASSERT_EQ(redirect({1}), kOk);
    ASSERT_FALSE(g_log.empty());
    std::string listed;
    for (const auto& line : g_log)
        if (line.rfind("A:1:", 0) == 0) listed += line.substr(4);
    EXPECT_EQ(listed, "stdout (fd=1) -> fd=5 copy\r\n");

    // Redirecting descriptor 3 to 1 is refused with kBadFileID, even though the console hook
    // writes descriptor 3.
    EXPECT_EQ(redirect({3, 1}), kBadFileID);
}

TEST_F(StreamsTest, OptionalOutputOfRedirectIsVoid) {
    registerHooks();
    // nargout -1 makes the output optional. The two inputs stay on the descriptor stack with a
    // void value above them, giving 3 entries.
    ASSERT_EQ(redirect({1, 2}, -1), kOk);
    ASSERT_EQ(ctx->descTop, 3);
    EXPECT_EQ(descriptorAt(ctx, 0)->flags, kFlagVoid);
}

TEST_F(StreamsTest, LineModeReadsEndAtCrOrLfAndTakeCrLfAsOneLineEnd) {
    registerHooks();
    g_input = std::string("ab\r\ncd\n", 7);
    char b[16];
    int32_t count = 0;
    // The CR LF after "ab" counts as one line end and comes back as a single "\n".
    ASSERT_EQ(readStream(ctx, 0, b, 16, 1, &count), kOk);
    EXPECT_EQ(std::string(b, count), "ab\n");
    ASSERT_EQ(readStream(ctx, 0, b, 16, 1, &count), kOk);
    EXPECT_EQ(std::string(b, count), "cd\n");
    // Once the hook has nothing more, line mode reports kStatusNoInput with count 0, where the
    // engine without hooks reports kEof.
    EXPECT_EQ(readStream(ctx, 0, b, 16, 1, &count), kStatusNoInput);
    EXPECT_EQ(count, 0);
    // A long line comes in pieces.
    g_input = "abcdef\n";
    g_inputPos = 0;
    ASSERT_EQ(readStream(ctx, 0, b, 4, 1, &count), kOk);
    EXPECT_EQ(std::string(b, count), "abcd");
    // Whole-request reads leave line ends to the hook.
    g_input = "x\r\ny";
    g_inputPos = 0;
    // Mode 0 passes the bytes through unchanged, CR included.
    ASSERT_EQ(readStream(ctx, 0, b, 16, 0, &count), kOk);
    EXPECT_EQ(std::string(b, count), "x\r\ny");
}

TEST_F(StreamsTest, ControlBuiltins) {
    registerHooks();
    g_filePos = 30;
    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    // At position 30 of a 100-byte file, 100 - 30 = 70 bytes are unread. The later check shows the
    // call puts the position back after measuring.
    ASSERT_EQ(builtinFionread(ctx, 1, 1, 0), kOk);
    EXPECT_EQ(popDouble(), 70);
    EXPECT_EQ(g_filePos, 30);

    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    ASSERT_EQ(builtinFtell(ctx, 1, 1, 0), kOk);
    EXPECT_EQ(popDouble(), 30);
    g_tellFails = true;
    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    ASSERT_EQ(builtinFtell(ctx, 1, 1, 0), kOk);
    // A failing tell still returns kOk, with -1 as the position.
    EXPECT_EQ(popDouble(), -1);
    g_tellFails = false;

    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    ASSERT_EQ(pushDouble(ctx, -5), kOk);
    char16_t* origin = nullptr;
    ASSERT_EQ(pushStringBuffer(ctx, 3, &origin), kOk);
    std::memcpy(origin, u"eof", 6);
    // Origin "eof" with offset -5 seeks to 100 - 5 = 95, and the result 0 reports success.
    ASSERT_EQ(builtinFseek(ctx, 3, 1, 0), kOk);
    EXPECT_EQ(popDouble(), 0);
    EXPECT_EQ(g_filePos, 95);

    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    ASSERT_EQ(pushDouble(ctx, 0), kOk);
    ASSERT_EQ(pushStringBuffer(ctx, 1, &origin), kOk);
    origin[0] = u'q';
    // An unknown origin fails with kUnknownOpt, and the stacks are then emptied by hand.
    EXPECT_EQ(builtinFseek(ctx, 3, 0, 0), kUnknownOpt);
    ctx->descTop = 0;
    ctx->dataTop = 0;

    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    // frewind seeks to 0, and since no output is asked for it leaves nothing on the stack.
    ASSERT_EQ(builtinFrewind(ctx, 1, 0, 0), kOk);
    EXPECT_EQ(g_filePos, 0);
    EXPECT_EQ(ctx->descTop, 0);

    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    ASSERT_EQ(builtinFeof(ctx, 1, 1, 0), kOk);
    uint8_t atEnd = 1;
    ASSERT_EQ(popBooleanScalar(ctx, &atEnd), kOk);
    // At position 0 of a 100-byte file, feof is false.
    EXPECT_EQ(atEnd, 0);

    // clc: op 6 is not supported by the file hook.
    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    EXPECT_EQ(builtinClc(ctx, 1, 0, 0), kNotSupported);
}

TEST_F(StreamsTest, CloseAndDescriptors) {
    registerHooks();
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    // Closing descriptor 5 reaches only closeB, which sets bit 2.
    ASSERT_EQ(builtinFclose(ctx, 1, 0, 0), kOk);
    EXPECT_EQ(g_closed, 2);
    g_closed = 0;
    char16_t* text = nullptr;
    ASSERT_EQ(pushStringBuffer(ctx, 3, &text), kOk);
    std::memcpy(text, u"all", 6);
    // The text "all" closes through both hooks, so bits 1 and 2 are set.
    ASSERT_EQ(builtinFclose(ctx, 1, 0, 0), kOk);
    EXPECT_EQ(g_closed, 3);
    ASSERT_EQ(pushStringBuffer(ctx, 3, &text), kOk);
    std::memcpy(text, u"any", 6);
    // Any other text is refused with kUnknownOpt and stays on the stack, hence the pop.
    EXPECT_EQ(builtinFclose(ctx, 1, 0, 0), kUnknownOpt);
    popValue(ctx);
    // No hook claims descriptor 8.
    EXPECT_EQ(closeStream(ctx, 8), kBadFileID);
    ASSERT_EQ(pushNull(ctx), kOk);
    EXPECT_EQ(builtinFclose(ctx, 1, 0, 0), kWrongType47);

    // Ids are handed out in consecutive blocks: 32 from 1024, so the next block starts at 1024 +
    // 32 = 1056.
    EXPECT_EQ(reserveFileIds(ctx, 32), 1024);
    EXPECT_EQ(reserveFileIds(ctx, 1), 1056);
}

}  // namespace
}  // namespace kvx
