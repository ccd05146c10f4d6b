// Runs KVX programs that read XML: an engine with the built-in tables, a
// "+read" hook serving bytes on a descriptor a few bytes per read, and a
// "+write" hook collecting standard output. An uncaught error is appended
// to the output as "error: MESSAGE".
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/core_bindings.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/services/command_line.h"
#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/vm/vm.h"
#include "engine_fixture.h"

namespace kvx::testing {

constexpr int32_t kXmlFd = 2000;
constexpr int32_t kFailingFd = 2001;  // every read fails

struct ServedXml {
    std::string bytes;
    size_t position = 0;
    size_t chunk = 1 << 20;  // bytes a read delivers at most
    std::string out;
};
inline ServedXml g_xml;

inline int32_t serveXml(EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    if (fd == kFailingFd) return kUnknown;
    if (fd != kXmlFd) return kBadFileID;
    const size_t n = std::min({static_cast<size_t>(size), g_xml.chunk, g_xml.bytes.size() - g_xml.position});
    std::memcpy(buffer, g_xml.bytes.data() + g_xml.position, n);
    g_xml.position += n;
    *count = static_cast<int32_t>(n);
    return n == 0 ? kEof : kOk;
}

inline int32_t collectOutput(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 1 && fd != 2) return kBadFileID;
    if (fd == 1 && length > 0) g_xml.out.append(text, static_cast<size_t>(length));
    return kOk;
}

class XmlPrograms : public ::testing::Test {
protected:
    XmlPrograms() : block_(8 << 20) {}

    void SetUp() override {
        static const bool bound = (bindKvxCoreFunctions(), true);
        (void)bound;
        ctx = block_.create();
        ASSERT_NE(ctx, nullptr);
        resetEngine(ctx);
        ctx->bomTest = utf8ByteOrderMarkLength;
        ctx->decoder = utf8DecodeCallback;
        ctx->encoder = utf8EncodeCallback;
        ASSERT_EQ(registerManifestTables(ctx), kOk);
        io_[0] = hookEntry("+read", asTableFunction(serveXml));
        io_[1] = hookEntry("+write", asTableFunction(collectOutput));
        io_[2] = FunctionTableEntry{};
        ASSERT_EQ(registerFunctionTable(ctx, io_), kOk);
        g_xml = ServedXml{};
    }
    void TearDown() override { EXPECT_TRUE(checkHeapConsistency(ctx)); }

    static FunctionTableEntry hookEntry(const char* name, TableFunction f) {
        FunctionTableEntry e{};
        e.function = f;
        std::strncpy(e.name, name, sizeof e.name - 1);
        e.minIn = 1;  // reads: the whole request; writes: LF newlines
        return e;
    }

    // Runs the program with `xml` served on descriptor 2000; returns what
    // it wrote.
    std::string run(const std::string& program, const std::string& xml = "", size_t chunk = 1 << 20) {
        g_xml.bytes = xml;
        g_xml.position = 0;
        g_xml.chunk = chunk;
        g_xml.out.clear();
        int32_t status = prepareCommandLine(ctx, program.data(), static_cast<int32_t>(program.size()));
        if (status == kSuspended) {
            do status = runInterpreter(ctx, 0);
            while (status == kSuspended);
        }
        if (status != kOk) {
            char text[256];
            int32_t length = 0;
            getErrorMessage(ctx, status, text, true, sizeof text, &length);
            g_xml.out += "error: " + std::string(text, static_cast<size_t>(length)) + "\n";
        }
        return g_xml.out;
    }

    Block block_;
    EngineContext* ctx = nullptr;
    FunctionTableEntry io_[3];
};

}  // namespace kvx::testing
