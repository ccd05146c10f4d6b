// The sandbox rule over every registered table: each function row outside
// the "!" libraries of its table gives 403 from sandboxed code, however the
// call reaches it; the rows of "!" libraries run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm_fixture.h"

namespace kvx {
namespace {

using testing::capturedOut;

class SandboxTest : public testing::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // The tables the application registers after the main one.
        int32_t count = 0;
        const ManifestTable* tables = builtinManifest(&count);
        for (int32_t i = 1; i < count; ++i) ASSERT_EQ(registerFunctionTable(ctx, tables[i].entries), kOk);
    }
};

// Source text of a call of `name` with counts its row accepts.
std::string callText(const FunctionTableEntry& e, const std::string& callee) {
    std::string args;
    for (int32_t i = 0; i < e.minIn; ++i) args += i == 0 ? "0" : ",0";
    std::string outputs;
    if (e.minOut > 1) {
        outputs = "[";
        for (int32_t i = 0; i < e.minOut; ++i) outputs += (i == 0 ? "o" : ",o") + std::to_string(i);
        outputs += "] = ";
    }
    return outputs + callee + "(" + args + ")";
}

// Quotes text for a KVX string literal.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

TEST_F(SandboxTest, EveryRowOutsideTheLibrariesIsRefusedOnEveryRoad) {
    int32_t refused = 0;
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
        const RegisteredTable& table = ctx->tables()[t];
        for (int32_t i = 0; i < table.count; ++i) {
            const FunctionTableEntry& e = table.entries[i];
            if (entryKind(e) != EntryKind::Function || e.classField > 0) continue;
            int32_t index = 0;
            for (int32_t before = 0; before < t; ++before) index += ctx->tables()[before].count;
            if (checkSandboxAccess(ctx, index + i) == kOk) continue;
            ++refused;
            const std::string name = e.name;
            std::string args;
            for (int32_t k = 0; k < e.minIn; ++k) args += ",0";
            const std::vector<std::string> roads = {
                callText(e, name),
                "feval(" + quoted(name) + args + ")",
                "builtin(" + quoted(name) + args + ")",
                "eval(" + quoted(callText(e, name)) + ")",
                "h = @" + name + "; " + callText(e, "h"),
                "h = str2fun(" + quoted(name) + "); " + callText(e, "h"),
            };
            for (const std::string& road : roads) {
                const std::string text = "sandbox(" + quoted(road) + ")";
                EXPECT_EQ(runCommandLine(text), kSecViolation) << text;
            }
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(SandboxTest, LibraryRowsRunAndHandlersInsideDoNotCatchTheRefusal) {
    EXPECT_EQ(runCommandLine("s = sandbox('x = sind(30);'); disp(s.x)"), kOk);
    EXPECT_EQ(capturedOut(), "       0.5\n");
    // The handler inside the sandbox is passed over; the outer one catches.
    EXPECT_EQ(runCommandLine("try, sandbox('try, info, catch, disp(1), end'), catch, disp(2), end"), kOk);
    EXPECT_EQ(capturedOut(), "         2\n");
    EXPECT_EQ(runCommandLine("sandbox('global g')"), kSecViolationGlobal);
}

}  // namespace
}  // namespace kvx
