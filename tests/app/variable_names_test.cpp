// The variable-name table: standard names, user ids and name comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/model/variable_names.h"

namespace {

using namespace kvx;

struct NameTable {
    std::vector<uint64_t> cells;
    VariableNameTable* table;
    // The cells start filled with 0xA5 bytes, so the table can rely only on what
    // initVariableNameTable itself writes; bytes / 8 cells hold exactly the requested size when it
    // is a multiple of 8.
    explicit NameTable(int32_t bytes) : cells(static_cast<size_t>(bytes) / 8, 0xA5A5A5A5A5A5A5A5ull) {
        table = reinterpret_cast<VariableNameTable*>(cells.data());
        initVariableNameTable(table, bytes);
    }
};

TEST(VariableNames, StandardNamesThenUserIdsFrom109) {
    NameTable t(4096);
    // The standard names are added first, and the user ids given out afterwards start at 109.
    ASSERT_EQ(addStandardNames(t.table), 0);
    EXPECT_EQ(t.table->count, 51);
    // Table order, not id order: _id (30) comes before _m (28).
    EXPECT_EQ(t.table->entries()[25].id, 30);
    EXPECT_EQ(t.table->entries()[28].id, 28);
    int32_t id = 0;
    // A length of -1 reads the name up to its terminator.
    ASSERT_EQ(findVariableId("_ppl", t.table, -1, &id), 0);
    EXPECT_EQ(id, 101);
    // "_pp" is only a prefix of "_ppl" and is not found (10010): names match whole, not by prefix.
    EXPECT_EQ(findVariableId("_pp", t.table, -1, &id), 10010);
    // With an explicit length of 4, only "_ppl" of "_pplx" is compared, so the lookup finds id
    // 101.
    EXPECT_EQ(findVariableId("_pplx", t.table, 4, &id), 0) << "explicit length ends the name";
    EXPECT_EQ(id, 101);

    // A length of 0 also reads up to the terminator, since "speed" is then found as a duplicate
    // below.
    ASSERT_EQ(addVariableName("speed", t.table, 0, &id), 0);
    EXPECT_EQ(id, 109);
    id = 0;
    // A duplicate gives 10011 and still writes the id of the existing entry, here 109.
    EXPECT_EQ(addVariableName("speed", t.table, -1, &id), 10011);
    EXPECT_EQ(id, 109);
    ASSERT_EQ(addVariableName("gain", t.table, -1, &id), 0);
    EXPECT_EQ(id, 110);
    const char* name = nullptr;
    int32_t length = 0;
    ASSERT_EQ(getVariableName(&name, &length, t.table, 110), 0);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "gain");
    // Id 27 is not in the table, so 10010 comes back.
    EXPECT_EQ(getVariableName(&name, &length, t.table, 27), 10010);
}

TEST(VariableNames, NamesCompareOverTwentyEightCharacters) {
    NameTable t(1024);
    const std::string a28(28, 'a');
    int32_t id = 0;
    // The 31-character name is kept as its first 28 characters only.
    ASSERT_EQ(addVariableName((a28 + "xyz").c_str(), t.table, -1, &id), 0);
    const VariableNameEntry& e = t.table->entries()[0];
    EXPECT_EQ(std::string(e.name, 28), a28) << "a 28-character name has no terminator";
    // A second name with the same 28-character prefix counts as a duplicate of the first.
    EXPECT_EQ(addVariableName((a28 + "q").c_str(), t.table, -1, &id), 10011);
    ASSERT_EQ(findVariableId(a28.c_str(), t.table, 28, &id), 0);
    // A 27-character key no longer matches the stored 28 characters, so the lookup gives 10010.
    EXPECT_EQ(findVariableId(a28.c_str(), t.table, 27, &id), 10010);
    const char* name = nullptr;
    int32_t length = 0;
    ASSERT_EQ(getVariableName(&name, &length, t.table, id), 0);
    EXPECT_EQ(length, 28);
}

TEST(VariableNames, ErrorRulesOfStandardAndUserNames) {
    // This size gives room for exactly three entries, as the assertion below checks.
    NameTable t(40 + 32 * 2);  // three entries
    ASSERT_EQ(t.table->capacity, 3);
    EXPECT_EQ(addStandardName(t.table, "_x", 5), 0);
    EXPECT_EQ(addStandardName(t.table, "_y", 5), 10011) << "duplicate id";
    EXPECT_EQ(addStandardName(t.table, "_x", 6), 10011) << "duplicate name";
    // An id of 1 << 30 is refused, while the large negative id below is accepted.
    EXPECT_EQ(addStandardName(t.table, "_big", 1 << 30), 10011) << "id out of range";
    EXPECT_EQ(addStandardName(t.table, "_neg", -(1 << 30)), 0);
    int32_t id = 0;
    ASSERT_EQ(addVariableName("u", t.table, -1, &id), 0);
    // The first user id is 6, one above the id 5 added before; the negative id does not raise it.
    EXPECT_EQ(id, 6);
    // The three entries are used up, so user names and standard names alike give 10003.
    EXPECT_EQ(addVariableName("v", t.table, -1, &id), 10003);
    EXPECT_EQ(addStandardName(t.table, "_w", 7), 10003);
    id = 0;
    // The duplicate check comes before the capacity check, so a full table still reports 10011
    // together with the existing id.
    EXPECT_EQ(addVariableName("u", t.table, -1, &id), 10011) << "a duplicate is named even when full";
    EXPECT_EQ(id, 6);
}

}  // namespace
