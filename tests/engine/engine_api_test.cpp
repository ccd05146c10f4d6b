// The engine service table: the layout extension libraries compile against
// (engine/services/extension_api.h) against the engine's own structures, and the
// table every context carries.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "engine/context/errors.h"
#include "engine/services/engine_api.h"
#include "engine/services/extension_api.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

using testing::Block;

// Each extension-side type must match the engine's type in size and field offsets, which is what
// allows the table cast in SlotsReachTheEngineServices.
TEST(EngineApi, HeaderLayoutsAreTheEngines) {
    EXPECT_EQ(sizeof(KvxFunctionTableEntry), sizeof(FunctionTableEntry));
    EXPECT_EQ(offsetof(KvxFunctionTableEntry, function), offsetof(FunctionTableEntry, function));
    EXPECT_EQ(offsetof(KvxFunctionTableEntry, data), offsetof(FunctionTableEntry, data));
    EXPECT_EQ(offsetof(KvxFunctionTableEntry, classField), offsetof(FunctionTableEntry, classField));
    EXPECT_EQ(offsetof(KvxFunctionTableEntry, name), offsetof(FunctionTableEntry, name));
    EXPECT_EQ(offsetof(KvxFunctionTableEntry, minIn), offsetof(FunctionTableEntry, minIn));
    EXPECT_EQ(offsetof(KvxFunctionTableEntry, maxIn), offsetof(FunctionTableEntry, maxIn));
    EXPECT_EQ(offsetof(KvxFunctionTableEntry, minOut), offsetof(FunctionTableEntry, minOut));
    EXPECT_EQ(offsetof(KvxFunctionTableEntry, maxOut), offsetof(FunctionTableEntry, maxOut));

    EXPECT_EQ(sizeof(KvxErrorTableEntry), sizeof(ErrorTableEntry));
    EXPECT_EQ(offsetof(KvxErrorTableEntry, identifier), offsetof(ErrorTableEntry, identifier));
    EXPECT_EQ(offsetof(KvxErrorTableEntry, message), offsetof(ErrorTableEntry, message));

    EXPECT_EQ(sizeof(KvxOption), sizeof(OptionList));
    EXPECT_EQ(offsetof(KvxOption, kind), offsetof(OptionList, kind));
    EXPECT_EQ(offsetof(KvxOption, hidden), offsetof(OptionList, hidden));
    EXPECT_EQ(offsetof(KvxOption, defaults), offsetof(OptionList, defaults));

    EXPECT_EQ(sizeof(KvxEventPoster), sizeof(EventPoster));
    EXPECT_EQ(offsetof(KvxEventPoster, post), offsetof(EventPoster, post));
    EXPECT_EQ(offsetof(KvxEventPoster, cookie), offsetof(EventPoster, cookie));

    // The service table sits at offset 0 of the engine context.
    EXPECT_EQ(offsetof(EngineContext, api), 0u);
    // The table holds 132 pointer slots, the count the slot tests below iterate over.
    EXPECT_EQ(sizeof(KvxEngineApi), 132 * sizeof(void*));
    EXPECT_EQ(KVX_EXTENSIONS_VERSION, 63000);
    EXPECT_EQ(KVX_INSTALL_MAGIC, 97);
}

// Creates an engine context in a fresh block and takes its extension-side view, through which each
// test reaches the service table.
class ServiceTable : public ::testing::Test {
protected:
    Block block{200000};
    EngineContext* ctx = nullptr;
    KvxContext* ext = nullptr;

    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        ext = extensionContext(ctx);
    }
};

// The context's table must be the shared one, and all 132 slots, read as raw pointers, must be
// set.
TEST_F(ServiceTable, EverySlotButTheReservedOneIsSet) {
    ASSERT_EQ(block.status(), kOk);
    const KvxEngineApi* api = kvx_api(ext);
    ASSERT_EQ(static_cast<const void*>(api), static_cast<const void*>(sharedEngineApi()));
    void* slots[132];
    std::memcpy(slots, api, sizeof slots);
    for (int slot = 0; slot < 132; ++slot) EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    // Slot 75 has no service: calling it anyway is refused, never a crash.
    EXPECT_EQ(api->reserved(ext), kNotSupported);
}

TEST_F(ServiceTable, VersionTextNeedsNoContext) {
    // The version text is the same whether read through a context's table or the shared one.
    EXPECT_STREQ(kvx_api(ext)->getEngineVersion(), "KVX 7.1");
    EXPECT_STREQ(sharedEngineApi()->getEngineVersion(), "KVX 7.1");
}

TEST_F(ServiceTable, SlotsReachTheEngineServices) {
    const KvxEngineApi* api = kvx_api(ext);
    // A complex value pushed through one slot comes back unchanged through another.
    ASSERT_EQ(api->pushComplex(ext, 1.5, -2), kOk);
    double re = 0, im = 0;
    ASSERT_EQ(api->popComplexScalar(ext, &re, &im), kOk);
    EXPECT_EQ(re, 1.5);
    EXPECT_EQ(im, -2);

    // Function lookup goes through the same registry the engine uses.
    KvxFunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "probe");
    // The cast relies on the layout checks in HeaderLayoutsAreTheEngines.
    ASSERT_EQ(registerFunctionTable(ctx, reinterpret_cast<const FunctionTableEntry*>(table)), kOk);
    int32_t index = -1;
    // Lookup returns a pointer into the caller's own table, and the index it reports leads back to
    // the same row.
    EXPECT_EQ(api->findTableEntry(ext, "probe", nullptr, 0, &index), &table[0]);
    EXPECT_EQ(api->getTableEntryByIndex(ext, index), &table[0]);

    // Stream output and an error raised by identifier.
    const int32_t code = api->raiseErrorById(ext, "ext:own", -1, "Own failure", -1);
    EXPECT_LT(code, 0);  // an identifier no table knows is interned
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(api->getSymbolName(ext, code, &text, &length), kOk);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "ext:own");
}

// Slots 66 and 68 are one service: the same request gives the same value.
TEST_F(ServiceTable, TextBufferSlotsBehaveAlike) {
    const KvxEngineApi* api = kvx_api(ext);
    for (int32_t request : {5, 0, -2}) {
        // The request is passed by pointer and may come back changed, so both slots must report
        // the same resulting value.
        int32_t first = request, second = request;
        KvxChar16* a = nullptr;
        KvxChar16* b = nullptr;
        ASSERT_EQ(api->pushTextBuffer(ext, &first, &a), kOk);
        int32_t ndimsA = 0, numelA = 0, dimsA[kMaxDims];
        ASSERT_EQ(getDimensions(ctx, 0, &ndimsA, dimsA, &numelA), kOk);
        // Each buffer is popped before the next is pushed, so both slots start from the same stack
        // state.
        popValue(ctx);
        ASSERT_EQ(api->pushTextBufferAlias(ext, &second, &b), kOk);
        int32_t ndimsB = 0, numelB = 0, dimsB[kMaxDims];
        ASSERT_EQ(getDimensions(ctx, 0, &ndimsB, dimsB, &numelB), kOk);
        popValue(ctx);
        EXPECT_EQ(first, second) << request;
        EXPECT_EQ(a, b) << request;
        EXPECT_EQ(numelA, numelB) << request;
    }
}

}  // namespace
}  // namespace kvx
