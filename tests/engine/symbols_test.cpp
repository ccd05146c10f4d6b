/*
 * Tests the symbol area of an engine context: the names interned at creation, lookup and interning
 * rules, refusals, and the limits of the area and of the code room it needs. Each test creates its
 * own block and context, so symbol ids are known in advance.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/context/context.h"
#include "engine/context/symbols.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

TEST(Symbols, CreationInternsTheSevenNamesInOrder) {
    testing::Block block(64 * 1024);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    // Each entry takes its length plus one byte, and an id is minus the area size just after its
    // entry. So "dim" gives -(1 + 3) = -4, "fd" gives -(4 + 1 + 2) = -7, and "throwAsCaller" gives
    // -(24 + 1 + 13) = -38.
    const std::pair<const char*, int32_t> expected[] = {{"dim", -4},   {"fd", -7},    {"id", -10},
                                                        {"tol", -14},  {"type", -19}, {"subs", -24},
                                                        {"throwAsCaller", -38}};
    for (const auto& [name, id] : expected) {
        EXPECT_EQ(findSymbol(ctx, name, -1), id) << name;
        const char* text = nullptr;
        int32_t length = 0;
        ASSERT_EQ(getSymbolName(ctx, id, &text, &length), kOk);
        EXPECT_EQ(std::string(text, length), name);
    }
    EXPECT_EQ(ctx->symbolAreaBytes(), 38);
}

TEST(Symbols, InterningIsCaseSensitiveAndIdempotent) {
    testing::Block block(64 * 1024);
    EngineContext* ctx = block.create();
    int32_t id = 0;
    ASSERT_EQ(internSymbol(ctx, "dim", 3, 32, &id), kOk);
    EXPECT_EQ(id, -4);
    EXPECT_EQ(ctx->symbolAreaBytes(), 38);
    ASSERT_EQ(internSymbol(ctx, "Dim", 3, 32, &id), kOk);
    // A new name follows the seven: -(38 + 1 + 3) = -42.
    EXPECT_EQ(id, -42);
    EXPECT_EQ(findSymbol(ctx, "Dim", -1), -42);
    // 0 means no match, and prefixes do not match.
    EXPECT_EQ(findSymbol(ctx, "di", -1), 0);
    EXPECT_EQ(findSymbol(ctx, "dimx", 3), -4);  // explicit length
}

TEST(Symbols, Refusals) {
    testing::Block block(64 * 1024);
    EngineContext* ctx = block.create();
    int32_t id = 123;
    EXPECT_EQ(internSymbol(ctx, "", 0, 0, &id), kNullName);
    const std::string name33(33, 'a');
    EXPECT_EQ(internSymbol(ctx, name33.c_str(), -1, 32, &id), kNameTooLong);
    const std::string name256(256, 'b');
    // 255 bytes is the longest name even when a larger maximum is passed. Each refusal leaves id
    // as it was.
    EXPECT_EQ(internSymbol(ctx, name256.c_str(), -1, 1000, &id), kNameTooLong);
    EXPECT_EQ(id, 123);
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(getSymbolName(ctx, 0, &text, &length), kInvalidKey);
}

TEST(Symbols, AreaLimitAndCodeRoom) {
    testing::Block block(1 << 20);
    EngineContext* ctx = block.create();
    // Fill the area with 255-byte names up to its limit of 32766 bytes.
    int32_t id = 0, status = kOk, count = 0;
    while (status == kOk) {
        std::string name(255, 'a');
        // The first two characters differ per name, so each one is new and takes 256 bytes.
        name[0] = static_cast<char>('A' + count % 26);
        name[1] = static_cast<char>('A' + count / 26);
        status = internSymbol(ctx, name.c_str(), -1, 255, &id);
        ++count;
    }
    EXPECT_EQ(status, kSymbTableTooLarge);
    EXPECT_LE(ctx->symbolAreaBytes(), kMaxSymbolAreaBytes);

    testing::Block tight(64 * 1024);
    EngineContext* small = tight.create();
    small->nextCode = small->codeUnits - small->symbolAreaBytes() / 2 - 2;  // 4 bytes of room at most
    // The refused name leaves the area at its 38 bytes.
    EXPECT_EQ(internSymbol(small, "abcdefgh", -1, 32, &id), kCodeOverflow);
    EXPECT_EQ(small->symbolAreaBytes(), 38);
}

}  // namespace
}  // namespace kvx
