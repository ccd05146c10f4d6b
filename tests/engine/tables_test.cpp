/*
 * Tests the registry of function tables: registering zero-terminated arrays of entries, finding
 * entries by name, index and class id, calling them, checking argument counts, and this project's
 * own registered set. Each registration puts the newest table first, shifting the indices and
 * class ids of older ones. It also takes a record from the top of the data area, moving values and
 * named blocks. Tables are referenced in place unless copyTables is set.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/package_format.h"
#include "engine/context/context.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine_fixture.h"
#include "source_paths.h"

namespace kvx {
namespace {

using testing::Block;

// maxIn and maxOut are set to 64 so that argument counts never stand in the way of a call.
FunctionTableEntry entry(const char* name, int32_t classField = 0, TableFunction f = nullptr, intptr_t data = 0) {
    FunctionTableEntry e{};
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.classField = classField;
    e.function = f;
    e.data = data;
    e.maxIn = 64;
    e.maxOut = 64;
    return e;
}

// A table built from names; the terminator is added.
struct Table {
    std::vector<FunctionTableEntry> rows;
    // The zeroed entry pushed last is the terminator the registry stops at.
    Table(std::initializer_list<FunctionTableEntry> list) : rows(list) { rows.push_back(FunctionTableEntry{}); }
    const FunctionTableEntry* data() const { return rows.data(); }
};

class Tables : public ::testing::Test {
protected:
    Block block{200000};
    EngineContext* ctx = nullptr;
    void SetUp() override { ctx = block.create(); ASSERT_NE(ctx, nullptr); }
};

TEST_F(Tables, EmptyTableIsNotRegistered) {
    Table empty{};
    // A table that starts with its terminator, and a null pointer, both return kOk but add
    // nothing.
    EXPECT_EQ(registerFunctionTable(ctx, empty.data()), kOk);
    EXPECT_EQ(registerFunctionTable(ctx, nullptr), kOk);
    EXPECT_EQ(ctx->tableCount, 0);
}

TEST_F(Tables, SameAddressTwiceIsRefusedAndChangesNothing) {
    Table a{entry("f")};
    ASSERT_EQ(registerFunctionTable(ctx, a.data()), kOk);
    const int64_t dataOffset = ctx->dataOffset;
    // The same table address is refused with kInit, and no data room is taken.
    EXPECT_EQ(registerFunctionTable(ctx, a.data()), kInit);
    EXPECT_EQ(ctx->tableCount, 1);
    EXPECT_EQ(ctx->dataOffset, dataOffset);
}

TEST_F(Tables, ClassFieldRange) {
    struct Case {
        int32_t classField;
        int32_t status;
    };
    // Class fields must lie in -127..127. A field of 128 or -128 refuses the whole table.
    for (const Case c : {Case{127, kOk}, Case{-127, kOk}, Case{128, kInit}, Case{-128, kInit}}) {
        Block b{200000};
        EngineContext* fresh = b.create();
        Table t{entry("f"), entry("g", c.classField)};
        EXPECT_EQ(registerFunctionTable(fresh, t.data()), c.status) << c.classField;
        EXPECT_EQ(fresh->tableCount, c.status == kOk ? 1 : 0);
    }
}

TEST_F(Tables, NewestTableComesFirstAndShiftsOlderIndices) {
    Table a{entry("a0"), entry("a1", -1), entry("shared")};
    Table b{entry("b0"), entry("shared")};
    ASSERT_EQ(registerFunctionTable(ctx, a.data()), kOk);
    int32_t index = -1;
    ASSERT_NE(findTableEntry(ctx, "a1", nullptr, 0, &index), nullptr);
    // Indices count entries across all tables, terminators excluded.
    EXPECT_EQ(index, 1);
    // A class id is 9 plus the absolute class field plus 128 per table ahead of the entry's own,
    // so -1 in the first table gives 10.
    EXPECT_EQ(findNativeClassName(ctx, 10), std::string("a1"));

    ASSERT_EQ(registerFunctionTable(ctx, b.data()), kOk);
    // Two entries of b come before the three of a: 5 in all.
    EXPECT_EQ(countTableEntries(ctx), 5);
    EXPECT_STREQ(getTableEntryByIndex(ctx, 0)->name, "b0");
    EXPECT_STREQ(getTableEntryByIndex(ctx, 1)->name, "shared");
    EXPECT_STREQ(getTableEntryByIndex(ctx, 2)->name, "a0");
    EXPECT_STREQ(getTableEntryByIndex(ctx, 4)->name, "shared");
    // An index of 5 or a negative index is out of range and gives null.
    EXPECT_EQ(getTableEntryByIndex(ctx, 5), nullptr);
    EXPECT_EQ(getTableEntryByIndex(ctx, -1), nullptr);

    // The newer table's entry shadows the older one of the same name.
    const FunctionTableEntry* first = findTableEntry(ctx, "shared", nullptr, 0, &index);
    EXPECT_EQ(first, &b.rows[1]);
    EXPECT_EQ(index, 1);
    // Passing the previous hit continues the search after it.
    const FunctionTableEntry* second = findTableEntry(ctx, "shared", first, 0, &index);
    EXPECT_EQ(second, &a.rows[2]);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(findTableEntry(ctx, "shared", second, 0, &index), nullptr);
    EXPECT_EQ(findTableEntry(ctx, "share", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(findTableEntry(ctx, "Shared", nullptr, 0, nullptr), nullptr);

    // Class ids of A's classes moved by 128.
    EXPECT_EQ(tableClassId(1, -1), 138);
    EXPECT_EQ(findNativeClassName(ctx, 138), std::string("a1"));
    EXPECT_EQ(findNativeClassName(ctx, 10), nullptr);
    EXPECT_EQ(findTableEntry(ctx, "a1", nullptr, 138, nullptr), &a.rows[1]);
    // A negative class id matches as well as the positive one.
    EXPECT_EQ(findTableEntry(ctx, "a1", nullptr, -138, nullptr), &a.rows[1]);
    EXPECT_EQ(findTableEntry(ctx, "a1", nullptr, 10, nullptr), nullptr);
}

TEST_F(Tables, ClassNameMarkerNamesTheClass) {
    Table t{entry("!lib"), entry("^Point", 2), entry("point", -2), entry("plus", 2)};
    ASSERT_EQ(registerFunctionTable(ctx, t.data()), kOk);
    // Class 2 in this single table has id 9 + 2 = 11. It is named by the "^" entry, without the
    // marker.
    EXPECT_EQ(findNativeClassName(ctx, 11), std::string("Point"));
}

TEST_F(Tables, RegistrationMovesTheDataStackAndNamedBlocks) {
    // Values and a named block in place before registering.
    ASSERT_EQ(pushDouble(ctx, 1.5), kOk);
    ASSERT_EQ(pushDouble(ctx, -2.5), kOk);
    void* blockData = nullptr;
    ASSERT_EQ(getNamedDataBlock(ctx, "state", 20, &blockData), kOk);
    std::memcpy(blockData, "named!", 6);
    const int32_t capacity = ctx->dataCapacity;

    std::vector<Table> tables;
    for (int i = 0; i < 9; ++i) tables.push_back(Table{entry("f"), entry("g")});
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(registerFunctionTable(ctx, tables[i].data()), kOk);
        // Each registration takes tableRecordCells for the current count from the data capacity.
        // Named blocks start 8 bytes per record cell after tablesOffset.
        EXPECT_EQ(ctx->dataCapacity + tableRecordCells(ctx->tableCount), capacity);
        EXPECT_EQ(ctx->namedBlocksOffset, ctx->tablesOffset + 8 * tableRecordCells(ctx->tableCount));
    }
    double top = 0;
    ASSERT_EQ(getRealScalar(ctx, 0, &top), kOk);
    // The values pushed earlier survive the moves in their order.
    EXPECT_EQ(top, -2.5);
    ASSERT_EQ(getRealScalar(ctx, 1, &top), kOk);
    EXPECT_EQ(top, 1.5);
    ASSERT_EQ(getNamedDataBlock(ctx, "state", 20, &blockData), kOk);
    EXPECT_EQ(std::memcmp(blockData, "named!", 6), 0);
    // Index 0 is the first entry of the last table registered.
    EXPECT_EQ(getTableEntryByIndex(ctx, 0), &tables[8].rows[0]);
}

TEST_F(Tables, CopiedTablesLiveInTheBlockAndFollowIt) {
    ctx->copyTables = 1;
    Table a{entry("a0"), entry("a1")};
    Table b{entry("b0")};
    ASSERT_EQ(registerFunctionTable(ctx, a.data()), kOk);
    ASSERT_EQ(registerFunctionTable(ctx, b.data()), kOk);
    // Three rows of a and two of b, terminators included, are copied into the block.
    EXPECT_EQ(ctx->copiedCount, 5);  // terminators included
    const FunctionTableEntry* e = getTableEntryByIndex(ctx, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "a1");
    EXPECT_NE(e, &a.rows[1]);
    EXPECT_GE(reinterpret_cast<const char*>(e), ctx->bytes());
    // The copy lies inside the block, ahead of its data area.
    EXPECT_LT(reinterpret_cast<const char*>(e), ctx->bytes() + ctx->dataOffset);
    // The caller's tables may go away.
    std::memset(a.rows.data(), 0, a.rows.size() * sizeof(FunctionTableEntry));
    EXPECT_STREQ(getTableEntryByIndex(ctx, 1)->name, "a0");
    EXPECT_STREQ(getTableEntryByIndex(ctx, 0)->name, "b0");
}

TEST_F(Tables, NoRoomLeavesTheRegistryUnchanged) {
    Table a{entry("f")};
    // Leave 100 + 2 free cells: the first record needs 3.
    double* re = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 1, ctx->dataCapacity - ctx->dataTop - 102, &re, nullptr), kOk);
    ASSERT_EQ(tableRecordCells(1), 3);
    const int64_t dataOffset = ctx->dataOffset;
    // With 102 cells free the record does not fit, and both the registry and the data offset stay
    // as they were.
    EXPECT_EQ(registerFunctionTable(ctx, a.data()), kDataOverflow);
    EXPECT_EQ(ctx->tableCount, 0);
    EXPECT_EQ(ctx->dataOffset, dataOffset);
    // One cell more is enough.
    ASSERT_EQ(dropValues(ctx, 0, 1), kOk);
    ASSERT_EQ(pushMatrix(ctx, 1, ctx->dataCapacity - ctx->dataTop - 103, &re, nullptr), kOk);
    EXPECT_EQ(registerFunctionTable(ctx, a.data()), kOk);
}

TEST_F(Tables, SandboxAllowsOnlyLibraryEntries) {
    Table t{entry("first"), entry("!lib"), entry("open"), entry("@grp"), entry("closed"), entry("!lib2"),
            entry("open2")};
    ASSERT_EQ(registerFunctionTable(ctx, t.data()), kOk);
    // Only entries after a "!" marker pass. "@grp" ends that run, so "closed" is refused until
    // "!lib2" opens another.
    EXPECT_EQ(checkSandboxAccess(ctx, 0), kSecViolation);  // first entry of its table
    EXPECT_EQ(checkSandboxAccess(ctx, 2), kOk);
    EXPECT_EQ(checkSandboxAccess(ctx, 4), kSecViolation);
    EXPECT_EQ(checkSandboxAccess(ctx, 6), kOk);
    // With the last argument true, the call is refused at the same index.
    EXPECT_EQ(callTableEntry(ctx, 4, 0, 0, true), kSecViolation);
}

// Stores nargin * 100 + nargout in spare[0] and the data word in spare[1].
int32_t recordCall(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    ctx->spare[0] = nargin * 100 + nargout;
    ctx->spare[1] = static_cast<int32_t>(data);
    return kOk;
}

TEST_F(Tables, CallsByIndex) {
    Table t{entry("!lib"), entry("fn", -1, recordCall, 7), entry("host", 0, recordCall), entry("method", 1, recordCall),
            entry("+hook", 0, recordCall)};
    ASSERT_EQ(registerFunctionTable(ctx, t.data()), kOk);
    ctx->hostData = reinterpret_cast<void*>(intptr_t{99});
    // nargin 2 and nargout 1 give 201, and data 7 arrives. Class field -1 of the first table sets
    // the current class id to 10.
    EXPECT_EQ(callTableEntry(ctx, 1, 2, 1, true), kOk);
    EXPECT_EQ(ctx->spare[0], 201);
    EXPECT_EQ(ctx->spare[1], 7);
    EXPECT_EQ(ctx->currentClassId, 10);
    EXPECT_EQ(callTableEntry(ctx, 2, 0, 0, false), kOk);
    EXPECT_EQ(ctx->spare[1], 99);  // no data word: the host data
    // When called by index, a positive class field gets kWrongType47, a "+" hook or "!" marker
    // gets kIllegal, and index 5, past the last entry, gets kNotSupported.
    EXPECT_EQ(callTableEntry(ctx, 3, 0, 0, false), kWrongType47);
    EXPECT_EQ(callTableEntry(ctx, 4, 0, 0, false), kIllegal);
    EXPECT_EQ(callTableEntry(ctx, 0, 0, 0, false), kIllegal);
    EXPECT_EQ(callTableEntry(ctx, 5, 0, 0, false), kNotSupported);
}

// Records the counts like recordCall only when called with no name, length 0, scope 0 and run 1.
// It returns whatever status the test placed in spare[1].
int32_t genericHook(EngineContext* ctx, const char* name, int32_t length, int32_t scope, int32_t run, int32_t nargin,
                    int32_t nargout, intptr_t) {
    ctx->spare[0] = (name == nullptr && length == 0 && scope == 0 && run == 1) ? nargin * 100 + nargout : -1;
    return ctx->spare[1];
}

TEST_F(Tables, GenericFunctionHooksRunWithTheirOwnSignature) {
    FunctionTableEntry hook = entry("+genericFun");
    // The hook's signature differs from TableFunction, so it is cast through a plain function
    // pointer.
    hook.function = reinterpret_cast<TableFunction>(reinterpret_cast<void (*)()>(genericHook));
    Table t{entry("!lib"), hook};
    ASSERT_EQ(registerFunctionTable(ctx, t.data()), kOk);
    ASSERT_EQ(pushString(ctx, -1, "claimedName"), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ctx->spare[1] = kOk;
    // The hook sees the counts 2 and 1 as passed, and a successful call leaves throwerName empty.
    EXPECT_EQ(callTableEntry(ctx, 1, 2, 1, true), kOk);
    EXPECT_EQ(ctx->spare[0], 201);
    EXPECT_EQ(ctx->throwerName[0], '\0');
    // A failing hook names the function it served.
    ctx->spare[1] = kBadArg;
    EXPECT_EQ(callTableEntry(ctx, 1, 2, 1, true), kBadArg);
    EXPECT_STREQ(ctx->throwerName, "claimedName");
    // The name must be a char array of at most 68 characters.
    ASSERT_EQ(dropValues(ctx, 0, 2), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    EXPECT_EQ(callTableEntry(ctx, 1, 1, 1, false), kWrongType);
    ASSERT_EQ(pushString(ctx, -1, std::string(69, 'n').c_str()), kOk);
    // 69 characters is one over the limit.
    EXPECT_EQ(callTableEntry(ctx, 1, 1, 1, false), kObjTooLarge);
}

TEST_F(Tables, ArgumentCounts) {
    FunctionTableEntry e = entry("f");
    e.minIn = 1;
    e.maxIn = 2;
    e.minOut = 0;
    e.maxOut = 1;
    // Zero inputs is below minIn 1.
    EXPECT_FALSE(acceptsArgumentCounts(e, 0, 0, true));
    EXPECT_TRUE(acceptsArgumentCounts(e, 2, 1, true));
    EXPECT_FALSE(acceptsArgumentCounts(e, 3, 1, true));
    // Two outputs exceed maxOut 1 when outputs are checked. With the flag false, they are not
    // checked.
    EXPECT_FALSE(acceptsArgumentCounts(e, 1, 2, true));
    EXPECT_TRUE(acceptsArgumentCounts(e, 1, 2, false));
    e.maxIn = 64;
    e.maxOut = 70;
    // maxOut 70 is above 64 and still accepts 40 outputs.
    EXPECT_TRUE(acceptsArgumentCounts(e, 40, 40, true));
}

TEST_F(Tables, Hasfeature) {
    ASSERT_EQ(registerManifestTables(ctx), kOk);
    struct Case {
        const char* name;
        bool expected;
    };
    for (const Case c : {Case{"", false}, Case{"lapack", true}, Case{"xml", true}, Case{"LAPACK", false},
                         Case{"lapac", false}, Case{"=lapack", false}}) {
        ASSERT_EQ(pushString(ctx, -1, c.name), kOk);
        // Feature names match exactly: a change of case, a prefix, a leading "=" and the empty
        // name all fail.
        ASSERT_EQ(builtinHasfeature(ctx, 1, 1, 0), kOk) << c.name;
        EXPECT_EQ(isLogicalValue(ctx, 0), 1);
        uint8_t value = 2;
        ASSERT_EQ(popBooleanScalar(ctx, &value), kOk);
        EXPECT_EQ(value != 0, c.expected) << c.name;
        // The input is consumed, so popping the logical output empties the stack.
        EXPECT_EQ(ctx->descTop, 0);
    }
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // A non-text argument is refused.
    EXPECT_EQ(builtinHasfeature(ctx, 1, 1, 0), kWrongType);
}

// The registered set of this project's tables, one "index name:signature"
// line per entry in search order (the signature bytes: minimum and maximum
// inputs, minimum and maximum outputs, in hexadecimal), then the FNV-1a hash
// of the rows that packages carry. Compiled code calls table functions by
// these indices: a change must come with an update of the checked-in list.
TEST(BuiltinManifest, RegisteredSetMatchesTheCheckedInList) {
    Block block{400000};
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(registerManifestTables(ctx), kOk);
    int32_t count = 0;
    builtinManifest(&count);
    // Every manifest table is counted as registered.
    EXPECT_EQ(ctx->tableCount, count);

    std::ostringstream listed;
    const int32_t rows = countTableEntries(ctx);
    for (int32_t i = 0; i < rows; ++i) {
        const FunctionTableEntry* row = getTableEntryByIndex(ctx, i);
        char signature[16];
        // Casting to uint8_t keeps each count to two hex digits, negative ones included.
        std::snprintf(signature, sizeof signature, "%02x%02x%02x%02x", static_cast<uint8_t>(row->minIn),
                      static_cast<uint8_t>(row->maxIn), static_cast<uint8_t>(row->minOut),
                      static_cast<uint8_t>(row->maxOut));
        listed << i << ' ' << row->name << ':' << signature << '\n';
    }
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", builtinRowsHash(ctx));
    listed << rows << " fnv1a:" << hash << '\n';

    const std::filesystem::path file = std::filesystem::path(HX_SOURCE_DIR) / "tests/engine/builtin_manifest.list";
    std::ifstream in(file);
    ASSERT_TRUE(in) << "missing " << file;
    std::stringstream expected;
    expected << in.rdbuf();
    // On a mismatch the message prints the whole registered set, ready to compare with the file.
    EXPECT_EQ(listed.str(), expected.str()) << "registered set:\n" << listed.str();
}

TEST(BuiltinManifest, EveryTableRegistersAndHooksAreReachable) {
    Block block{400000};
    EngineContext* ctx = block.create();
    ASSERT_EQ(registerManifestTables(ctx), kOk);
    // The engine's error table is reachable by name.
    const FunctionTableEntry* hook = findTableEntry(ctx, "+errmsgtable", nullptr, 0, nullptr);
    ASSERT_NE(hook, nullptr);
    // The hook entry resolves to a function address.
    EXPECT_NE(entryAddress(*hook), nullptr);
    // Option-set built-ins accept name=value arguments and give one output.
    const FunctionTableEntry* optimset = findTableEntry(ctx, "optimset", nullptr, 0, nullptr);
    ASSERT_NE(optimset, nullptr);
    EXPECT_EQ(optimset->maxIn, kNamedArgumentsAccepted);
    EXPECT_EQ(optimset->minOut, 1);
    EXPECT_EQ(optimset->maxOut, 1);
    // Registering the manifest twice is refused: the tables are already in.
    EXPECT_EQ(registerManifestTables(ctx), kInit);
}

}  // namespace
}  // namespace kvx
