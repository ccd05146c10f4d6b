// Error texts for the shell's message boxes, and the HX table as the engine
// sees it.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "engine/context/errors.h"
#include "test_host.h"

namespace kvx {
namespace {

using testing::TestHost;

// The table ends at the first row with a null message. Each identifier must start with "HX:".
TEST(HxErrors, TableHoldsEveryCodeOnce) {
    std::set<int32_t> codes;
    int32_t rows = 0;
    for (const ErrorTableEntry* row = hxErrorTable(); row->message != nullptr; ++row, ++rows) {
        codes.insert(row->code);
        EXPECT_EQ(std::strncmp(row->identifier, "HX:", 3), 0) << row->code;
    }
    // Row count equal to distinct codes means no code repeats. 64 distinct codes from 10000 to
    // 10063 leave no gap.
    EXPECT_EQ(rows, static_cast<int32_t>(codes.size()));
    EXPECT_EQ(*codes.begin(), 10000);
    EXPECT_EQ(*codes.rbegin(), 10063);
    EXPECT_EQ(codes.size(), 64u);
}

TEST(HxErrors, TextWithoutABlock) {
    struct Case {
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {600, "Initialization error"},
        {-5, "KVX error -5"},
        {29, "KVX error 29"},
        {10007, "Circular make dependence"},
        {10005, "Too small Undo buffer"},
        {10100, "Error 10100"},
        {10050, "\"endmenu\" not matching \"beginmenu\""},
    };
    // Without a block, engine codes such as -5 and 29 get the generic "KVX error n" text. 600 and
    // HX codes keep fixed texts, and the unknown 10100 gives "Error n".
    for (const Case& c : cases) EXPECT_STREQ(getErrorText(c.code, nullptr), c.text) << c.code;
}

TEST(HxErrors, TextWithABlock) {
    TestHost host;
    ASSERT_EQ(host.create(1 << 20), kOk);
    EngineContext* ctx = host.engine();
    // No line recorded yet.
    EXPECT_STREQ(getErrorText(10007, host.block()), "Circular make dependence");
    EXPECT_STREQ(getErrorText(29, host.block()), "Index out of range");
    recordErrorLocation(ctx, 10007, 12);
    EXPECT_STREQ(getErrorText(10007, host.block()), "Circular make dependence (line 12)");
    EXPECT_STREQ(getErrorText(10100, host.block()), "Error 10100 (line 12)");
    EXPECT_STREQ(getErrorText(600, host.block()), "Initialization error");
    // The engine's own message of the current error.
    setCurrentError(ctx, 21, "Bad size: 3 by 4", -1, false);
    EXPECT_STREQ(getErrorText(21, host.block()), "Bad size: 3 by 4");
    // The engine sees the HX rows like its own.
    EXPECT_EQ(findErrorCode(ctx, "HX:initInstanceFailed", -1), 10063);
}

TEST(HxErrors, LongEngineMessagesAreCut) {
    TestHost host;
    ASSERT_EQ(host.create(1 << 20), kOk);
    const std::string text(400, 'm');
    setCurrentError(host.engine(), 10, text.c_str(), static_cast<int32_t>(text.size()), false);
    const char* shown = getErrorText(10, host.block());
    // A 400-character engine message is shown as its first 252 characters only.
    EXPECT_EQ(std::strlen(shown), 252u);
    EXPECT_EQ(std::string(shown), text.substr(0, 252));
}

}  // namespace
}  // namespace kvx
