// Embedded data files: efopen on an instance's embeddedfile records, read
// through the engine's file built-ins as text or as Base64, seeks, end-of-file
// loops, closing and descriptors whose owner went away.
#include <string>

#include <gtest/gtest.h>

#include "app/model/embedded_files.h"
#include "app/model/record_queries.h"
#include "engine/services/command_line.h"
#include "engine/vm/vm.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

// The Base64 texts and their bytes, from CPython's base64.b64encode:
// bytes(range(0, 256, 7)) (37 bytes: the last quantum padded with "=") and
// bytes(range(0, 256, 7))[:36] + b"\x01\x02\x03" (39 bytes: no padding).
constexpr char kPadded[] = "AAcOFRwjKjE4P0ZNVFtiaXB3\r\nfoWMk5qhqK+2vcTL0tng5+71/A==\r\n";
constexpr char kUnpadded[] = "AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tng5+71AQID";

std::string bytesOf(int32_t count, bool tail) {
    std::string out;
    for (int32_t v = 0, k = 0; k < count; v += 7, ++k) out += std::to_string(tail && k >= 36 ? k - 35 : v) + " ";
    return out;
}

class EmbeddedFiles : public testing::HandlerFixture {
protected:
    void SetUp() override {
        HandlerFixture::SetUp();
        beginSection();
        embedded("crlf", "a\r\nb");
        embedded("mixed", "one\rtwo\r\nthree\n");
        embedded("padded", kPadded);
        embedded("unpadded", kUnpadded);
        // Damaged Base64: a character outside the alphabet, a lone character
        // left at the end, data after the padding, padding that does not
        // complete the last quantum.
        embedded("foreign", "AAcO*FRwj");
        embedded("lone", "AAcOF");
        embedded("after", "AAc=AAAA");
        embedded("overpadded", "AAcO====");
        embedded("spaced", " AAcO\tFRw=\r\n ");
        install();
    }
    void embedded(const char* name, const char* text) { rb.begin(kRecEmbeddedFile), rb.str(name).str(text), rb.end(); }

    // Runs KVX text as the instance's code; standard output in `out`.
    int32_t exec(const std::string& text, int32_t as = -2) {
        block()->runContext.instanceId = as == -2 ? id : as;
        host.standardOutput.clear();
        int32_t status = prepareCommandLine(ctx(), text.data(), static_cast<int32_t>(text.size()));
        while (status == kSuspended) status = runInterpreter(ctx(), 0);
        out = host.standardOutput;
        return status;
    }
    std::string out;
};

TEST_F(EmbeddedFiles, ReadsAndFailures) {
    struct Case {
        std::string call;
        int32_t status;
        std::string output;
    };
    const std::string loop = "b = []; while ~feof(f), b = [b; fread(f, 1)]; end; fprintf('%d ', b);";
    const Case cases[] = {
        // CR LF reads as one LF; a lone CR too.
        {"f = efopen('crlf'); fprintf('%d ', fread(f, 10));", kOk, "97 10 98 "},
        {"f = efopen('mixed', 'text'); fprintf('[%s]', fgetl(f), fgetl(f), fgetl(f));", kOk, "[one][two][three]"},
        // Seeking in decoded bytes: position 4, two bytes, then the position.
        {"f = efopen('padded', 'base64'); fseek(f, 4, 'bof'); fprintf('%d ', fread(f, 2), ftell(f));", kOk,
         "28 35 6 "},
        {"f = efopen('padded', 'base64'); fseek(f, -3, 'eof'); fprintf('%d ', fread(f, 9), ftell(f));", kOk,
         "238 245 252 37 "},
        {"f = efopen('padded', 'base64'); fread(f, 3); fseek(f, 2, 'cof'); fprintf('%d ', fread(f, 1));", kOk, "35 "},
        // End-of-file loops deliver every byte, the bytes pending after the
        // last quantum included.
        {"f = efopen('padded', 'base64'); " + loop, kOk, bytesOf(37, false)},
        {"f = efopen('unpadded', 'base64'); " + loop, kOk, bytesOf(39, true)},
        {"f = efopen('crlf'); " + loop, kOk, "97 10 98 "},
        {"efopen('missing')", kFileNotFound, ""},
        {"efopen('foreign', 'base64')", kBadBase64Data, ""},
        {"efopen('lone', 'base64')", kBadBase64Data, ""},
        {"efopen('after', 'base64')", kBadBase64Data, ""},
        {"efopen('overpadded', 'base64')", kBadBase64Data, ""},
        {"f = efopen('foreign'); fprintf('%d ', fread(f, 2));", kOk, "65 65 "},
        {"f = efopen('spaced', 'base64'); fprintf('%d ', fread(f, 9));", kOk, "0 7 14 21 28 "},
        {"efopen('crlf', 'Text')", kUnknownOpt, ""},
        {"f = efopen('crlf'); fprintf(f, 'x')", kIoErr, ""},
        {"for k = 1:32, efopen('crlf'); end; efopen('padded')", kTooManyOpenFiles, ""},
        // Closing -1 closes them all: 32 can be opened again.
        {"for k = 1:32, efopen('crlf'); end; fclose('all'); for k = 1:32, f = efopen('crlf'); end; fread(f, 1);",
         kOk, ""},
        {"f = efopen('crlf'); fclose(f); fread(f, 1)", kBadFileID, ""},
    };
    for (const Case& c : cases) {
        resetEmbeddedFiles();
        EXPECT_EQ(exec(c.call), c.status) << c.call;
        if (c.status == kOk) {
            EXPECT_EQ(out, c.output) << c.call;
        }
    }
}

// A descriptor reads its owner's record from any instance's code, and
// answers 302 once the owner's section is gone.
TEST_F(EmbeddedFiles, DescriptorsFollowTheirOwner) {
    resetEmbeddedFiles();
    int32_t other = -1;
    ASSERT_EQ(createInstance(block(), &other), 0);
    testing::RecordBuilder second;
    second.words = rb.words;
    second.section(other, 0, "other.hx");
    second.begin(kRecEmbeddedFile), second.str("crlf").str("XYZ"), second.end();
    ASSERT_TRUE(host.setRecordStream(second.words));

    ASSERT_EQ(exec("f = efopen('crlf');"), kOk);
    ASSERT_EQ(exec("g = efopen('crlf'); fprintf('%d ', fread(g, 1), fread(f, 1));", other), kOk);
    EXPECT_EQ(out, "88 97 ");
    // The first section removed: the other instance's records move down,
    // and its descriptor still reads its own text.
    ASSERT_GT(removeInstanceSection(id, block()), 0);
    EXPECT_EQ(exec("fprintf('%d ', fread(g, 2));", other), kOk);
    EXPECT_EQ(out, "89 90 ");
    EXPECT_EQ(exec("fread(f, 1)", other), kBadFileID);
    // efopen without a section of the running instance.
    EXPECT_EQ(exec("efopen('crlf')"), kBadContext);
}

}  // namespace
}  // namespace kvx
