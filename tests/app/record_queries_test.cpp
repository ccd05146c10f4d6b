// Record-stream queries over streams written with the record builder:
// sections, the language rule, languages, entries and their states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/languages.h"
#include "app/model/record_queries.h"
#include "app/runtime/entries.h"
#include "record_builder.h"
#include "test_host.h"

namespace {

using namespace kvx;
using kvx::testing::Descriptor;
using kvx::testing::RecordBuilder;
using kvx::testing::TestHost;

// Each test writes a stream with b, loads it into the host's block and queries it. The stream has
// sections for the two instances made in SetUp, and sometimes for an id no instance has.
class QueryTest : public ::testing::Test {
protected:
    TestHost host;
    RecordBuilder b;
    // Stay -1 until createInstance fills them in SetUp.
    int32_t id0 = -1, id1 = -1;

    void SetUp() override {
        // The block is 1 MiB. A fatal failure here keeps the test body from running.
        ASSERT_EQ(host.create(int64_t{1} << 20), 0);
        // A second instance lets a stream hold a following section, so tests can check that scans
        // stop at it.
        ASSERT_EQ(createInstance(host.block(), &id0), 0);
        ASSERT_EQ(createInstance(host.block(), &id1), 0);
    }
    AppBlockHeader* block() { return host.block(); }
    InstanceRecord* record(int32_t id) { return findInstanceRecord(id, block()); }
    // Copies the builder's words in as the block's record stream. Tests that change b.words call
    // it again to query the new stream.
    void load() { ASSERT_TRUE(host.setRecordStream(b.words)); }

    // Every entry of a kind as "label" lines: "[T]" title, "[+]"/"[-]"
    // submenu marks, "--" for a bare structural entry.
    std::string entries(int32_t id, int32_t kind, bool marks, bool titles, int32_t* status = nullptr) {
        // Collects labels joined by '|' and returns them with the code that ended the scan.
        std::string out;
        // A position of -1 starts the scan at the instance's section; each call moves pos to the
        // entry it returns.
        int32_t pos = -1;
        int32_t code = 0;
        // At most 100 entries are read, so a query that never returns a nonzero code still ends.
        for (int guard = 0; guard < 100; ++guard) {
            const char* label = nullptr;
            int32_t length = 0, mark = 0, title = 0;
            // Mark and title are asked for only when wanted. Passing null changes what the query
            // returns, as the menu test shows.
            code = nextInstanceEntry(block(), id, kind, &pos, &label, &length, marks ? &mark : nullptr,
                                     titles ? &title : nullptr);
            if (code) break;
            if (!out.empty()) out += '|';
            if (title) out += "[T]";
            if (mark > 0) out += "[+]";
            if (mark < 0) out += "[-]";
            // A null label is a structural entry and prints "--". An empty label prints nothing,
            // so "Table|||--" holds two empty labels.
            out += label ? std::string(label, static_cast<size_t>(length)) : "--";
        }
        if (status) *status = code;
        return out;
    }
};

// The listing skips the exact repeat of "en;English", while "en;British" with the same code is
// listed. Offsets are relative to the section record.
TEST_F(QueryTest, SelectingALanguageByCodeOrNameSetsTheFlagOnce) {
    const int32_t s0 = b.section(id0);
    const int32_t en = b.language("en;English");
    b.bare(kRecEndLanguage);
    const int32_t fr = b.language("fr;Francais");
    b.bare(kRecEndLanguage);
    b.language("en;English");  // an exact repeat is not listed again
    b.bare(kRecEndLanguage);
    const int32_t enUk = b.language("en;British");
    b.bare(kRecEndLanguage);
    load();
    // Cleared so the later checks see only the flag that selection sets.
    record(id0)->flags = 0;

    std::vector<int32_t> offsets;
    std::vector<std::string> names;
    int32_t offset = -1;
    const char *code = nullptr, *name = nullptr;
    int32_t codeLength = 0, nameLength = 0;
    int32_t status = 0;
    // The query moves offset to each beginlanguage record in turn and returns nonzero after the
    // last.
    while ((status = nextInstanceLanguage(block(), id0, &offset, &code, &codeLength, &name, &nameLength)) == 0) {
        offsets.push_back(offset);
        names.push_back(std::string(code, static_cast<size_t>(codeLength)) + "/" +
                        std::string(name, static_cast<size_t>(nameLength)));
    }
    EXPECT_EQ(status, kHxUndefElement);
    EXPECT_EQ(offsets, (std::vector<int32_t>{en - s0, fr - s0, enUk - s0}));
    EXPECT_EQ(names, (std::vector<std::string>{"en/English", "fr/Francais", "en/British"}));

    // No language is selected yet, so there is nothing to get.
    EXPECT_EQ(getInstanceLanguage(block(), id0, &code, &codeLength, &name, &nameLength), kHxUndefElement);
    // The uppercase "FR" matches the code "fr", so matching ignores case. The selection stores
    // fr's offset and raises the changed flag.
    ASSERT_EQ(selectInstanceLanguage("FR", id0, block()), 0);
    EXPECT_EQ(record(id0)->languageRecord, fr - s0);
    EXPECT_EQ(record(id0)->flags, kInstanceLanguageChanged);
    record(id0)->flags = 0;
    ASSERT_EQ(selectInstanceLanguage("fr", id0, block()), 0);
    EXPECT_EQ(record(id0)->flags, 0) << "selecting it again sets nothing";
    ASSERT_EQ(getInstanceLanguage(block(), id0, &code, &codeLength, &name, &nameLength), 0);
    EXPECT_EQ(std::string(name, static_cast<size_t>(nameLength)), "Francais");
    // "BRITISH" matches a name rather than a code.
    ASSERT_EQ(selectInstanceLanguage("BRITISH", id0, block()), 0);
    EXPECT_EQ(record(id0)->languageRecord, enUk - s0);
    // "EN" matches both en entries, and the earlier one is chosen.
    ASSERT_EQ(selectInstanceLanguage("EN", id0, block()), 0);
    EXPECT_EQ(record(id0)->languageRecord, en - s0) << "the first language in listing order";
    EXPECT_EQ(selectInstanceLanguage("de", id0, block()), kHxUndefElement);
    // Offset 1 lies inside the section record, not at a beginlanguage record.
    EXPECT_EQ(setInstanceLanguage(id0, block(), 1), kHxUndefElement) << "no beginlanguage record there";
    // No instance has id 77, and that error is reported whatever the offset.
    EXPECT_EQ(setInstanceLanguage(77, block(), en - s0), kHxNonexistentInstance);
}

// Text without a semicolon yields the whole text as both code and name, seven characters each.
// Text after the first semicolon, later semicolons included, is the name.
TEST_F(QueryTest, LanguageEntriesSplitAtTheFirstSemicolon) {
    b.section(id0);
    const int32_t plain = b.language("Deutsch");
    const int32_t two = b.language("pt;Portugues;BR");
    load();
    LanguageText t;
    const RecordStream s = recordStreamOf(block());
    ASSERT_EQ(getLanguageEntryIn(s, plain, &t), 0);
    EXPECT_EQ(std::string(t.code, 7), "Deutsch");
    EXPECT_EQ(t.nameLength, 7);
    ASSERT_EQ(getLanguageEntryIn(s, two, &t), 0);
    EXPECT_EQ(std::string(t.code, static_cast<size_t>(t.codeLength)), "pt");
    EXPECT_EQ(std::string(t.name, static_cast<size_t>(t.nameLength)), "Portugues;BR");
    // A negative position and the section record at position 0 are both rejected as not being
    // language records.
    EXPECT_EQ(getLanguageEntryIn(s, -2, &t), kHxUndefElement);
    EXPECT_EQ(getLanguageEntryIn(s, 0, &t), kHxUndefElement) << "a section record";
}

// Records count under the selected language; those after endlanguage count
// whatever the selection.
TEST_F(QueryTest, TheLanguageRuleAndTheInitFilter) {
    // The stream has an init before any language, en and fr blocks each with a title and an init,
    // and a repeat of en holding a version. A header and an init follow the last endlanguage, then
    // id1's section.
    const int32_t s0 = b.section(id0);
    const int32_t initAll = b.handler(kRecInit, Descriptor{});
    const int32_t en = b.language("en");
    const int32_t titleEn = b.text(kRecTitle, "Hello");
    const int32_t initEn = b.handler(kRecInit, Descriptor{});
    b.bare(kRecEndLanguage);
    const int32_t fr = b.language("fr");
    const int32_t titleFr = b.text(kRecTitle, "Bonjour");
    const int32_t initFr = b.handler(kRecInit, Descriptor{});
    b.bare(kRecEndLanguage);
    // The repeat refers back to en by its offset within the section.
    const int32_t repeat = b.repeatLanguage(en, s0);
    const int32_t versionEn = b.text(kRecVersion, "1 (en)");
    b.bare(kRecEndLanguage);
    const int32_t after = b.text(kRecHeader, "after");
    const int32_t initAfter = b.handler(kRecInit, Descriptor{});
    b.section(id1);
    b.text(kRecHeader, "other");
    load();

    // Each case gives the selected language offset (-2 for none), the code searched and the
    // positions expected. The cases show that records in a language block count only when it is
    // selected, and that records after the last endlanguage count for any selection. A plain init
    // search also returns the init before the first language, while kQueryLanguageInit leaves it
    // out. The beginlanguage search lists en and fr but not the repeat. id1's header is never
    // found for id0.
    struct Case {
        int32_t language;
        int32_t code;
        std::vector<int32_t> found;
    } cases[] = {
        {en - s0, kRecTitle, {titleEn}},
        {fr - s0, kRecTitle, {titleFr}},
        {-2, kRecTitle, {}},
        {en - s0, kRecVersion, {versionEn}},
        {fr - s0, kRecVersion, {}},
        {fr - s0, kRecHeader, {after}},
        {-2, kRecHeader, {after}},
        {en - s0, kRecInit, {initAll, initEn, initAfter}},
        {en - s0, kQueryLanguageInit, {initEn, initAfter}},
        {fr - s0, kQueryLanguageInit, {initFr, initAfter}},
        {-2, kQueryLanguageInit, {initAfter}},
        {-2, kRecBeginLanguage, {en, fr}},
        {en - s0, kRecRepeatLanguage, {repeat}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "language " << c.language << " code " << c.code);
        // The selection is written straight into the record, so no changed flag is raised.
        record(id0)->languageRecord = c.language;
        std::vector<int32_t> found;
        int32_t pos = -1;
        int32_t status = 0;
        while ((status = findNextRecord(block(), id0, &pos, c.code)) == 0) found.push_back(pos);
        EXPECT_EQ(status, kHxUndefElement);
        EXPECT_EQ(found, c.found);
    }
    // Although pos starts past the section record, searching for the section code still yields s0.
    int32_t pos = 99;
    EXPECT_EQ(findNextRecord(block(), id0, &pos, kRecSection), 0);
    EXPECT_EQ(pos, s0);
    // No instance has id 5.
    EXPECT_EQ(findNextRecord(block(), 5, &pos, kRecTitle), kHxNonexistentInstance);
    pos = -1;
    ASSERT_EQ(findNextRecord(block(), id1, &pos, kRecHeader), 0);
    // id1's section is the last, so the second search runs to the end of the stream.
    EXPECT_EQ(findNextRecord(block(), id1, &pos, kRecHeader), kHxUndefElement) << "stops at the end";
}

TEST_F(QueryTest, AShortRecordEndsTheScan) {
    b.section(id0);
    b.text(kRecTitle, "first");
    // The bad record is written by hand because its length word, 1, is below the two words of code
    // and length.
    const int32_t bad = b.size();
    b.words.push_back(kRecTitle);
    b.words.push_back(1);  // a length below 2
    b.text(kRecTitle, "hidden");
    load();
    int32_t pos = -1;
    ASSERT_EQ(findNextRecord(block(), id0, &pos, kRecTitle), 0);
    EXPECT_LT(pos, bad);
    // The scan stops at the short record, so "hidden" after it is never found.
    EXPECT_EQ(findNextRecord(block(), id0, &pos, kRecTitle), kHxUndefElement);
    // The entry scan over the same stream returns nothing either.
    EXPECT_EQ(entries(id0, kEntryMenus, true, true), "");
    // A length running past the used length.
    b.words[static_cast<size_t>(bad) + 1] = 1000;
    load();
    pos = -1;
    ASSERT_EQ(findNextRecord(block(), id0, &pos, kRecTitle), 0);
    EXPECT_EQ(findNextRecord(block(), id0, &pos, kRecTitle), kHxUndefElement);
}

// id0's section carries library 7, id1's carries -1 and a script record, and the last section
// belongs to id 42, which no instance has.
TEST_F(QueryTest, SectionKindsLibraryAndRemoval) {
    b.section(id0, 7);
    b.text(kRecTitle, "app");
    const int32_t s1 = b.section(id1, -1);
    b.text(kRecScript, "plot(1:3)");
    const int32_t s2 = b.section(42, 3);
    load();
    EXPECT_TRUE(hasApplicationRecords(block(), id0));
    EXPECT_FALSE(isScriptInstance(block(), id0));
    EXPECT_FALSE(hasApplicationRecords(block(), id1));
    EXPECT_TRUE(isScriptInstance(block(), id1));
    // Section 42 is empty and ends the stream, so it has no application records.
    EXPECT_FALSE(hasApplicationRecords(block(), 42)) << "the next section's record is not its own";
    EXPECT_EQ(getInstanceLibrary(id0, block()), 7);
    // The cases expect a library of -1 to read as 0, and an id with no section to give 0 too.
    EXPECT_EQ(getInstanceLibrary(id1, block()), 0);
    EXPECT_EQ(getInstanceLibrary(9, block()), 0);

    const int32_t length = block()->recordStreamLength;
    // Returns the number of words removed, the length of id1's section. Section 42 then moves down
    // to start at s1.
    EXPECT_EQ(removeInstanceSection(id1, block()), s2 - s1);
    EXPECT_EQ(block()->recordStreamLength, length - (s2 - s1));
    int32_t pos = 0;
    EXPECT_EQ(findInstanceSection(block(), id1, &pos), kHxNonexistentInstance);
    ASSERT_EQ(findInstanceSection(block(), 42, &pos), 0);
    EXPECT_EQ(pos, s1);
    EXPECT_EQ(getInstanceLibrary(42, block()), 3);
    pos = -1;
    // id0's records, before the removed section, are still found.
    ASSERT_EQ(findNextRecord(block(), id0, &pos, kRecTitle), 0);
    // Removing a section that is no longer there removes nothing.
    EXPECT_EQ(removeInstanceSection(id1, block()), 0);
    // Section 42 holds only its section record, so exactly kSectionRecordWords go, and the stream
    // ends at s1.
    EXPECT_EQ(removeInstanceSection(42, block()), kSectionRecordWords);
    EXPECT_EQ(block()->recordStreamLength, s1);
}

// Menus before the first beginmenu are listed under a "Settings" title. A separator appears as
// "--". The empty "Empty" submenu is not listed. "More" carries the open mark, and its endsubmenu
// is the "[-]" structural entry; endmenu is not listed.
TEST_F(QueryTest, MenusOutsideBeginmenuComeUnderSettings) {
    b.section(id0);
    b.menu("Reset");
    b.bare(kRecSeparator);
    b.menu("Clear");
    b.text(kRecBeginMenu, "Tools");
    b.menu("Fit");
    b.text(kRecBeginSubmenu, "Empty");
    b.bare(kRecEndSubmenu);
    b.text(kRecBeginSubmenu, "More");
    b.menu("Zoom");
    b.bare(kRecEndSubmenu);
    b.bare(kRecEndMenu);
    load();
    EXPECT_EQ(entries(id0, kEntryMenus, true, true), "[T]Settings|Reset|--|Clear|[T]Tools|Fit|[+]More|Zoom|[-]--");
    // Without the title and submenu arguments, menu titles and submenus are
    // bare structural entries, and never two in a row.
    EXPECT_EQ(entries(id0, kEntryMenus, false, false), "Reset|--|Clear|--|Fit|--|Zoom");
}

// Figure choices are listed with submenus; menu titles never come into them.
TEST_F(QueryTest, FigureEntriesWithSubmenus) {
    // The Tools menu between Step and the submenu is not listed with its title or its Fit entry.
    // It appears only as one structural "--".
    b.section(id0);
    b.text(kRecFigure, "Step");
    b.text(kRecBeginMenu, "Tools");
    b.menu("Fit");
    b.bare(kRecEndMenu);
    b.text(kRecBeginSubmenu, "Frequency");
    b.text(kRecFigure, "Bode");
    b.text(kRecFigure, "Nyquist");
    b.bare(kRecEndSubmenu);
    load();
    EXPECT_EQ(entries(id0, kEntryFigures, true, true), "Step|--|[+]Frequency|Bode|Nyquist|[-]--");
}

// Groups list only labelled imports, while kEntryImports lists every import. A separator before
// any entry, a second separator in a row and a separator followed by nothing of that kind are all
// left out. Exports and figures each list only their own records.
TEST_F(QueryTest, ImportGroupsSeparatorsAndKinds) {
    b.section(id0);
    b.bare(kRecSeparator);  // before the first entry: never
    b.import("Table");
    b.import("");  // same group
    b.import("");
    b.bare(kRecSeparator);
    b.bare(kRecSeparator);  // directly after a structural entry: not returned
    b.import("Image");
    b.bare(kRecSeparator);  // nothing follows: the scan ends
    b.exportEntry("Text");
    b.text(kRecFigure, "Bode");
    load();
    EXPECT_EQ(entries(id0, kEntryImportGroups, false, false), "Table|--|Image");
    EXPECT_EQ(entries(id0, kEntryImports, false, false), "Table|||--|Image");
    EXPECT_EQ(entries(id0, kEntryExports, false, false), "Text");
    EXPECT_EQ(entries(id0, kEntryFigures, false, false), "Bode");
    int32_t status = 0;
    // Kind 5 ends with kHxUndefElement and kind 6 with kIllegal. An unknown instance gives
    // kHxNonexistentInstance.
    entries(id0, 5, false, false, &status);
    EXPECT_EQ(status, kHxUndefElement);
    entries(id0, 6, false, false, &status);
    EXPECT_EQ(status, kIllegal);
    entries(7, kEntryMenus, false, false, &status);
    EXPECT_EQ(status, kHxNonexistentInstance);
}

// The separator before the header is still listed, while "Two" after the header is not.
TEST_F(QueryTest, AHeaderRecordEndsTheEntries) {
    b.section(id0);
    b.menu("One");
    b.bare(kRecSeparator);
    b.text(kRecHeader, "end");
    b.menu("Two");
    load();
    EXPECT_EQ(entries(id0, kEntryMenus, false, false), "One|--");
}

// Menus A and B map to menuStates[0] and [1], and the imports to importStates. The unlabelled
// import i1 takes the state of i0's group, and e0 maps to exportStates[0].
TEST_F(QueryTest, EntryStatesComeFromTheCache) {
    const int32_t s0 = b.section(id0);
    const int32_t en = b.language("en");
    b.bare(kRecEndLanguage);
    const int32_t m0 = b.menu("A");
    const int32_t m1 = b.menu("B");
    const int32_t i0 = b.import("Table");
    const int32_t i1 = b.import("");
    const int32_t i2 = b.import("Image");
    const int32_t e0 = b.exportEntry("Text");
    const int32_t fig = b.text(kRecFigure, "Plot");
    load();
    InstanceRecord* r = record(id0);
    r->languageRecord = en - s0;
    // Stale (flag 0x008 from creation), and then for another clipboard key:
    // computed again; without _menuFlags everything is enabled, nothing
    // checked, and the flag is cleared.
    r->menuStates[1] = 2;
    // The cache is stale, so the value written to menuStates[1] is not returned. States are
    // computed again with every entry enabled, and the stale flag is cleared.
    EXPECT_EQ(getInstanceEntryState(block(), id0, m1 - s0, 0, nullptr, 0), kEntryEnabled);
    EXPECT_EQ(r->flags & kInstanceChanged, 0);
    r->menuStates[1] = 2;
    // A key other than the stored one forces a fresh computation, and the new key is stored.
    EXPECT_EQ(getInstanceEntryState(block(), id0, m1 - s0, 99, nullptr, 0), kEntryEnabled) << "another clipboard";
    EXPECT_EQ(r->menuStateKey, 99);
    r->menuStates[0] = 1;
    r->menuStates[1] = 2;
    r->importStates[0] = 0;
    r->importStates[1] = 3;
    r->exportStates[0] = 2;
    // With the key matching and the stale flag cleared, the values written above are returned as
    // they stand.
    r->menuStateKey = 1234;
    struct Case {
        int32_t entry, state;
    } cases[] = {{m0, 1}, {m1, 2}, {i0, 0}, {i1, 0}, {i2, 3}, {e0, 2}, {fig, 1}, {en, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(getInstanceEntryState(block(), id0, c.entry - s0, 1234, nullptr, 0), c.state) << c.entry;
    r->languageRecord = -2;
    // With no language selected, the language entry is only enabled.
    EXPECT_EQ(getInstanceEntryState(block(), id0, en - s0, 1234, nullptr, 0), kEntryEnabled);
    EXPECT_EQ(getInstanceEntryState(block(), 9, m0 - s0, 1234, nullptr, 0), 0);
}

TEST_F(QueryTest, EntriesThatNeedASubplot) {
    b.section(id0);
    // Descriptor{outputs, inputs, cells}: Reads names 33 as an input and Writes names it as an
    // output. The cases expect 33 as a variable to make an entry need a subplot, and 5 and 109 not
    // to.
    const int32_t reads = b.menu("Reads", Descriptor{{}, {5, 33}, {}});
    const int32_t writes = b.exportEntry("Writes", Descriptor{{33}, {}, {}});
    const int32_t constant = b.import("Constant", Descriptor{{}, {Descriptor::constant(33)}, {}});
    const int32_t neither = b.menu("Neither", Descriptor{{109}, {5}, {}});
    b.begin(kRecWatch);
    // The watch record has two words, 1 and 109, before its descriptor. Only the descriptor's
    // input 33 makes it need a subplot.
    b.word(1).word(109).desc(Descriptor{{}, {33}, {}});
    const int32_t watch = b.end();
    const int32_t title = b.text(kRecTitle, "no handler");
    load();
    const RecordStream s = recordStreamOf(block());
    EXPECT_TRUE(entryNeedsSubplot(s, reads));
    EXPECT_TRUE(entryNeedsSubplot(s, writes));
    // The same number encoded as a constant input does not count.
    EXPECT_FALSE(entryNeedsSubplot(s, constant)) << "the constant 33 is no variable";
    EXPECT_FALSE(entryNeedsSubplot(s, neither));
    EXPECT_TRUE(entryNeedsSubplot(s, watch));
    EXPECT_FALSE(entryNeedsSubplot(s, title));
}

// Subplot 0 shows figure 40 and subplot 3 shows figure 50. Each case sets the grid, the selection
// mask (bit 3, value 8, is subplot 3) and free layout, and expects a state. By the case comments,
// 3 is enabled and checked, 1 is enabled and 0 is disabled.
TEST_F(QueryTest, FigureChoiceStates) {
    InstanceRecord* r = record(id0);
    r->subplots[0].figure = 40;
    r->subplots[3].figure = 50;
    struct Case {
        int32_t rows, columns, mask;
        bool free;
        int32_t figure, state;
    } cases[] = {
        {1, 1, 0, false, 40, 3},   // 1x1: enabled, checked by subplot 0
        {1, 1, 0, false, 50, 1},
        {2, 2, 0, false, 50, 0},   // grid, nothing selected
        {2, 2, 8, false, 50, 3},   // subplot 3 selected
        {2, 2, 9, false, 50, 0},   // two selected
        {4, 1, 0, true, 50, 1},    // free layout with room, no selection: never checked
        {4, 1, 0, true, -2, 0},
        {25, 1, 0, true, 50, 0},   // free layout full
        {4, 1, 8, true, 50, 3},
        {4, 1, 8, true, -3, 1},
    };
    for (const Case& c : cases) {
        // The layout fields are written straight into the instance record for each case.
        r->rows = c.rows;
        r->columns = c.columns;
        r->selectedMask = c.mask;
        r->freeLayout = c.free;
        EXPECT_EQ(getFigureChoiceState(block(), id0, c.figure), c.state)
            << c.rows << "x" << c.columns << " mask " << c.mask << " free " << c.free << " figure " << c.figure;
    }
    // An unknown instance gives state 0.
    EXPECT_EQ(getFigureChoiceState(block(), 9, 40), 0);
}

}  // namespace
