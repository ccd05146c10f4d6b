// Instances: creation and deletion with record compaction, name lookup,
// selected subplot, instance texts, subplot parameters, host window,
// sandbox and repaint queries.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/variable_store.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "record_builder.h"
#include "test_host.h"

namespace kvx {
namespace {

using testing::RecordBuilder;
using testing::TestHost;

// Each fixture's host block is created with this many bytes (1 << 20), enough for several instance
// records at once.
constexpr int64_t kBlockBytes = 1 << 20;

class InstancesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host.create(kBlockBytes), kOk);
        // Recorded after the host is up, so tests can check that every push they made was popped
        // again by comparing descTop with this depth.
        baseDepth = ctx()->descTop;
    }

    AppBlockHeader* block() { return host.block(); }
    EngineContext* ctx() { return host.engine(); }
    VariableStoreHeader* store() {
        return variableStoreOf(block());
    }
    DisplayListHeap* heap() {
        return displayListHeapOf(block());
    }
    // On failure the EXPECT records the error and -1 is returned, so later lookups with that id
    // find nothing.
    int32_t create() {
        int32_t id = -1;
        EXPECT_EQ(createInstance(block(), &id), kOk);
        return id;
    }
    // An instance whose variable set has its undo levels.
    int32_t createWithLevels() {
        const int32_t id = create();
        // resetVariableSet is called on the new id's set; later tests store values and push undo
        // levels in sets made this way.
        EXPECT_EQ(resetVariableSet(id, store()), kOk);
        return id;
    }
    // Requires a char array on top of the stack; each UTF-16 unit is narrowed to one char, so only
    // ASCII text compares correctly. The value is dropped, leaving the stack one shorter.
    std::string popText() {
        char16_t* text = nullptr;
        int32_t length = 0;
        EXPECT_EQ(isCharValue(ctx(), 0), 1);
        EXPECT_EQ(getCharArrayText(ctx(), 0, &text, &length), kOk);
        std::string out;
        for (int32_t i = 0; i < length; ++i) out += static_cast<char>(text[i]);
        dropValues(ctx(), 0, 1);
        return out;
    }
    double popScalar() {
        double x = 0;
        EXPECT_EQ(popRealScalar(ctx(), &x), kOk);
        return x;
    }
    // Counts as empty only a value with zero elements that is not a char array, so an empty string
    // returns false. The top value is dropped either way.
    bool topIsEmpty() {
        int32_t ndims = 0;
        int32_t dims[kMaxDims];
        int32_t numel = -1;
        EXPECT_EQ(getDimensions(ctx(), 0, &ndims, dims, &numel), kOk);
        const bool empty = numel == 0 && isCharValue(ctx(), 0) == 0;
        dropValues(ctx(), 0, 1);
        return empty;
    }

    TestHost host;
    int32_t baseDepth = 0;  // the stacks hold nothing more than this between calls
};

TEST_F(InstancesTest, NewRecordState) {
    // Set before creation so that the sandboxed check below shows a new record takes its sandbox
    // byte from the block default.
    block()->sandboxDefault = 1;
    const int32_t id = create();
    const InstanceRecord* r = findInstanceRecord(id, block());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, kInstanceChanged);
    EXPECT_EQ(r->languageRecord, -2);
    EXPECT_EQ(r->maxSubplots, 25);
    EXPECT_EQ(r->idleEnabled, 1);
    EXPECT_EQ(r->idleLastRun, -1.0);
    EXPECT_EQ(r->progress, -1.0);
    EXPECT_EQ(r->sandboxed, 1);
    EXPECT_EQ(r->rows, 1);
    EXPECT_EQ(r->columns, 1);
    EXPECT_EQ(r->figureExtent[1], 1.0);
    EXPECT_EQ(r->figureExtent[3], 1.0);
    EXPECT_EQ(r->hoverSubplot, -1);
    EXPECT_EQ(r->focusSubplot, -1);
    EXPECT_EQ(r->hostWindow, 0);
    EXPECT_EQ(r->subplots[0].figure, kNoFigure);
    for (int32_t h : r->subplots[0].handlers) EXPECT_EQ(h, kNoHandler);
    EXPECT_EQ(r->subplots[0].syncFlags, 1);
    EXPECT_EQ(r->subplots[0].axes.optionFlags, kDefaultAxesOptions);
    // The record's figure style must match the block's default style byte for byte.
    EXPECT_EQ(std::memcmp(&r->figureStyle, &block()->defaultFigureStyle, sizeof(FigureStyle)), 0);
    // The reserved variables are declared.
    for (int32_t var : {39, 100, 101, 102, 103, 104, 105, 106, 107, 108})
        EXPECT_TRUE(variableSetContains(store(), var, id)) << var;
}

// With a nonzero centred label height in the default margin, a new record is expected to have
// centeredLabels set to 1.
TEST_F(InstancesTest, CenteredLabelsFollowTheDefaultMargin) {
    block()->defaultFigureStyle.plotMargin.centeredLabelHeight = 2.0;
    const int32_t id = create();
    EXPECT_EQ(findInstanceRecord(id, block())->centeredLabels, 1);
}

// Deleting the first of three compacts the records towards the end of
// region 1; ids are never reused and the heap gets the record's room.
TEST_F(InstancesTest, DeleteTheFirstOfThreeAndCreateAgain) {
    const int32_t a = create();
    const int32_t b = create();
    const int32_t c = create();
    // Ids start at 0 and count up by one per creation.
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 1, 2}));
    // Distinct host windows and a byte snapshot of b let the test check that compaction moves b's
    // whole record unchanged and that c keeps its own fields.
    findInstanceRecord(b, block())->hostWindow = 11;
    findInstanceRecord(c, block())->hostWindow = 12;
    std::vector<char> bytesB(sizeof(InstanceRecord));
    std::memcpy(bytesB.data(), findInstanceRecord(b, block()), bytesB.size());
    // Deleting the current instance must reset currentInstanceId to -1.
    block()->currentInstanceId = a;

    deleteInstance(block(), a);
    EXPECT_EQ(block()->instanceCount, 2);
    EXPECT_EQ(block()->currentInstanceId, -1);
    EXPECT_EQ(findInstanceRecord(a, block()), nullptr);
    EXPECT_EQ(instanceRecordAt(block(), 0)->id, b);
    EXPECT_EQ(instanceRecordAt(block(), 1)->id, c);
    // After deletion b sits in slot 0 with the exact bytes it had in slot 1.
    EXPECT_EQ(std::memcmp(instanceRecordAt(block(), 0), bytesB.data(), bytesB.size()), 0);
    EXPECT_EQ(findInstanceRecord(c, block())->hostWindow, 12);
    // -1 is what variableCount returns for an id with no variable set, so a's set was removed with
    // its record.
    EXPECT_EQ(variableCount(store(), a), -1);
    const int32_t region1 = block()->regionSize[kRegionDisplayLists];
    // With two live records the heap's cell count follows the two-record form of this formula, so
    // the deleted record's room went back to the heap.
    EXPECT_EQ(heap()->cellCount, (region1 - 2 * 31000) / 8 - 4);
    EXPECT_EQ(checkDisplayListHeap(heap()), kOk);

    const int32_t d = create();
    // d gets 3, not 0: the next id keeps counting after a deletion.
    EXPECT_EQ(d, 3);
    EXPECT_EQ(instanceRecordAt(block(), 2)->id, d);
    // A third live record takes its room back from the heap, matching the three-record form.
    EXPECT_EQ(heap()->cellCount, (region1 - 3 * 31000) / 8 - 4);
    // Deleting an unknown id changes nothing.
    deleteInstance(block(), 42);
    EXPECT_EQ(block()->instanceCount, 3);
}

// Creation that does not fit leaves neither a set nor a smaller heap.
TEST(Instances, FailedCreationLeavesNothingBehind) {
    TestHost host;
    // The block size lets exactly one instance fit, so the second createInstance below must fail.
    ASSERT_EQ(host.create(85168), kOk);
    AppBlockHeader* block = host.block();
    auto* heap = displayListHeapOf(block);
    auto* store = variableStoreOf(block);
    int32_t id = -1;
    ASSERT_EQ(createInstance(block, &id), kOk);
    const int32_t cells = heap->cellCount;
    EXPECT_EQ(createInstance(block, &id), kHxExhaustedRsrc);
    // The failed attempt must leave the heap size, the count and nextInstanceId as they were, and
    // must create no set for id 1.
    EXPECT_EQ(heap->cellCount, cells);
    EXPECT_EQ(block->instanceCount, 1);
    EXPECT_EQ(block->nextInstanceId, 1);
    EXPECT_EQ(variableCount(store, 1), -1);
}

// Used display lists that reach into the new record's room refuse creation.
TEST(Instances, CreationOverListsThatDoNotFit) {
    TestHost host;
    ASSERT_EQ(host.create(120000), kOk);
    AppBlockHeader* block = host.block();
    auto* heap = displayListHeapOf(block);
    double* data = nullptr;
    int32_t capacity = 0;
    int32_t totalFree = 0;
    // Takes the largest free display block so that committing it fills the room a new record would
    // need.
    findLargestFreeDisplayBlock(heap, &data, &capacity, false, &totalFree);
    // List 7 now spans the whole free block, so createInstance cannot shrink the heap and must
    // refuse.
    ASSERT_EQ(commitDisplayList(data, heap, 7, capacity), kOk);
    int32_t id = -1;
    EXPECT_EQ(createInstance(block, &id), kHxExhaustedRsrc);
    EXPECT_EQ(block->instanceCount, 0);
    // Freeing list 7 gives the room back and the same call succeeds.
    freeDisplayList(7, heap);
    EXPECT_EQ(createInstance(block, &id), kOk);
}

TEST_F(InstancesTest, FindByName) {
    const int32_t a = create();
    const int32_t b = create();
    const int32_t c = create();
    RecordBuilder stream;
    stream.section(a, 0, "demon");
    stream.section(b, 0, "demo.hx");
    stream.section(c, 0, "other");
    ASSERT_TRUE(host.setRecordStream(stream.words));
    // A name without extension matches a stored "demo.hx", while "dem" and "demo.h" show that a
    // mere prefix matches nothing; "demon" matches only its exact section.
    EXPECT_EQ(findInstanceByName(block(), "demo"), b);
    EXPECT_EQ(findInstanceByName(block(), "demo.hx"), b);
    EXPECT_EQ(findInstanceByName(block(), "demon"), a);
    EXPECT_EQ(findInstanceByName(block(), "dem"), -1);
    EXPECT_EQ(findInstanceByName(block(), "demo.h"), -1);
    EXPECT_EQ(findInstanceByName(block(), "other"), c);
}

// A truncated or malformed stream is read up to its fault, never beyond.
TEST_F(InstancesTest, NameLookupStopsAtAMalformedRecord) {
    const int32_t a = create();
    RecordBuilder stream;
    stream.section(a, 0, "demo");
    // A copy so that each case below corrupts word 1 of the section and the last cases restore it.
    std::vector<int32_t> words = stream.words;
    for (int32_t length : {1000, 1, 0, -5}) {  // past the used words, or below 2
        words[1] = length;
        ASSERT_TRUE(host.setRecordStream(words));
        EXPECT_EQ(findInstanceByName(block(), "demo"), -1) << length;
    }
    // With word 1 valid again, the stream length in the block alone decides: -1 makes lookup read
    // nothing, and the true size finds a.
    words[1] = kSectionRecordWords;
    ASSERT_TRUE(host.setRecordStream(words));
    block()->recordStreamLength = -1;
    EXPECT_EQ(findInstanceByName(block(), "demo"), -1);
    block()->recordStreamLength = static_cast<int32_t>(words.size());
    EXPECT_EQ(findInstanceByName(block(), "demo"), a);
}

TEST_F(InstancesTest, SelectedSubplot) {
    const int32_t id = create();
    InstanceRecord* r = findInstanceRecord(id, block());
    // Each case sets the grid size and selection mask and gives the subplot expected back, -1
    // meaning no single selection.
    struct Case {
        int32_t rows, columns, mask, selected;
    };
    const Case cases[] = {
        {1, 1, 0, 0}, {1, 1, 0x6, 0},     // a 1x1 grid whatever the mask
        {2, 2, 0x9, -1}, {2, 2, 0x8, 3},  // two selected; only bit 3
        {2, 2, 0, -1}, {2, 2, 0x10, -1},  // none; a bit outside the grid
        {2, 2, 0x11, 0}, {5, 5, 1 << 24, 24},
    };
    // Trace {2, 2, 0x11}: the grid has 4 cells, bits 0 to 3; bit 4 lies outside it, so only bit 0
    // counts and 0 is returned. {5, 5, 1 << 24} selects the last of 25 cells.
    for (const Case& c : cases) {
        r->rows = c.rows;
        r->columns = c.columns;
        r->selectedMask = c.mask;
        EXPECT_EQ(getSelectedSubplot(id, block()), c.selected) << c.rows << "x" << c.columns << " " << c.mask;
    }
    // An unknown instance id yields -1.
    EXPECT_EQ(getSelectedSubplot(99, block()), -1);
}

TEST_F(InstancesTest, TitleComesFromTheHeaderUntilACharArrayIsStored) {
    const int32_t id = createWithLevels();
    RecordBuilder stream;
    stream.section(id, 0, "app");
    stream.text(kRecTitle, "Header title");
    stream.text(kRecHelp, "Some help");
    ASSERT_TRUE(host.setRecordStream(stream.words));

    // 't', 'h' and 'v' select title, help and version; a missing version record still pushes a
    // text, the empty one.
    ASSERT_EQ(pushInstanceText('t', block(), id), kOk);
    EXPECT_EQ(popText(), "Header title");
    ASSERT_EQ(pushInstanceText('h', block(), id), kOk);
    EXPECT_EQ(popText(), "Some help");
    ASSERT_EQ(pushInstanceText('v', block(), id), kOk);  // no version record
    EXPECT_EQ(popText(), "");

    // A number stored in _title is ignored.
    ASSERT_EQ(pushDouble(ctx(), 5.0), kOk);
    int32_t cells = 0;
    ASSERT_EQ(getStoredSize(ctx(), 0, &cells), kOk);
    void* data = nullptr;
    ASSERT_EQ(storeValue(store(), id, 0, kVarTitle, cells, &data), kOk);
    ASSERT_EQ(copyValueToRecord(ctx(), 0, data), kOk);
    dropValues(ctx(), 0, 1);
    ASSERT_EQ(pushInstanceText('t', block(), id), kOk);
    // Because the stored value is not a char array, the title still comes from the header record.
    EXPECT_EQ(popText(), "Header title");

    // Once a char array is stored under 't', it takes precedence over the header record.
    ASSERT_EQ(setInstanceText("Stored", block(), id, -1, 't'), kOk);
    ASSERT_EQ(pushInstanceText('t', block(), id), kOk);
    EXPECT_EQ(popText(), "Stored");
    // The paths have no header record.
    ASSERT_EQ(setInstanceText("/data", block(), id, 5, 'd'), kOk);
    ASSERT_EQ(pushInstanceText('d', block(), id), kOk);
    EXPECT_EQ(popText(), "/data");
    // 's' has no stored value and no header record, so it pushes the empty text.
    ASSERT_EQ(pushInstanceText('s', block(), id), kOk);
    EXPECT_EQ(popText(), "");

    // An unknown letter and an unknown instance fail without pushing, which the depth check below
    // confirms.
    EXPECT_EQ(pushInstanceText('x', block(), id), kIllegal);
    EXPECT_EQ(pushInstanceText('t', block(), 77), kHxNonexistentInstance);
    EXPECT_EQ(setInstanceText("x", block(), 77, -1, 't'), kHxNonexistentInstance);
    EXPECT_EQ(ctx()->descTop, baseDepth);
}

// Header records count only under the selected language; a menu ends the
// search.
TEST_F(InstancesTest, HeaderRecordsFollowTheSelectedLanguage) {
    const int32_t id = create();
    RecordBuilder stream;
    // Offsets returned by the builder are word positions in the stream; subtracting start makes
    // them relative to the section.
    const int32_t start = stream.section(id, 0, "app");
    const int32_t english = stream.language("en");
    stream.text(kRecTitle, "Title");
    stream.bare(kRecEndLanguage);
    const int32_t french = stream.language("fr");
    stream.text(kRecTitle, "Titre");
    stream.bare(kRecEndLanguage);
    // A second French block after English and French, holding the version record only.
    stream.repeatLanguage(french, start);
    stream.text(kRecVersion, "v-fr");
    stream.bare(kRecEndLanguage);
    // The help record after the menu is past the end of the search, so it is never found.
    stream.menu("Menu");
    stream.text(kRecHelp, "after the menu");
    ASSERT_TRUE(host.setRecordStream(stream.words));

    const char* text = nullptr;
    int32_t length = 0;
    InstanceRecord* r = findInstanceRecord(id, block());
    // languageRecord holds the selected language block's offset from the section start.
    r->languageRecord = english - start;
    ASSERT_EQ(findHeaderRecord(id, block(), kRecTitle, &text, &length), kOk);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Title");
    // The version exists only in French blocks, so under English it is undefined.
    EXPECT_EQ(findHeaderRecord(id, block(), kRecVersion, &text, &length), kHxUndefElement);
    r->languageRecord = french - start;
    ASSERT_EQ(findHeaderRecord(id, block(), kRecTitle, &text, &length), kOk);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Titre");
    // Under French the search reaches the repeated French block and finds the version there.
    ASSERT_EQ(findHeaderRecord(id, block(), kRecVersion, &text, &length), kOk);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "v-fr");
    EXPECT_EQ(findHeaderRecord(id, block(), kRecHelp, &text, &length), kHxUndefElement);
    EXPECT_EQ(findHeaderRecord(id + 1, block(), kRecTitle, &text, &length), kHxNonexistentInstance);
}

TEST_F(InstancesTest, SubplotParameters) {
    const int32_t id = createWithLevels();
    // Nothing stored: [] for any subplot, and a negative subplot only pops.
    ASSERT_EQ(pushSubplotParam(block(), 2, id, false), kOk);
    EXPECT_TRUE(topIsEmpty());
    // With subplot -1, storeSubplotParam only pops the value, leaving the stack at its base depth.
    ASSERT_EQ(pushDouble(ctx(), 9.0), kOk);
    ASSERT_EQ(storeSubplotParam(block(), -1, id), kOk);
    EXPECT_EQ(ctx()->descTop, baseDepth);

    // Element 3 pads elements 1 and 2 with [].
    ASSERT_EQ(pushDouble(ctx(), 7.0), kOk);
    // Stores 7 at index 2, the third element; indexes 0 and 1 are padded with [].
    ASSERT_EQ(storeSubplotParam(block(), 2, id), kOk);
    EXPECT_EQ(ctx()->descTop, baseDepth);
    ASSERT_EQ(pushSubplotParam(block(), 2, id, false), kOk);
    EXPECT_EQ(popScalar(), 7.0);
    ASSERT_EQ(pushSubplotParam(block(), 0, id, false), kOk);
    EXPECT_TRUE(topIsEmpty());
    // Index 3 is past the three elements and still reads [].
    ASSERT_EQ(pushSubplotParam(block(), 3, id, false), kOk);  // past the end
    EXPECT_TRUE(topIsEmpty());

    // A new level keeps the list; replacing element 1 keeps element 3, and
    // the previous level still reads the old element 1.
    ASSERT_EQ(pushUndoLevel(store(), id), kOk);
    ASSERT_EQ(pushDouble(ctx(), 1.0), kOk);
    ASSERT_EQ(storeSubplotParam(block(), 0, id), kOk);
    ASSERT_EQ(pushSubplotParam(block(), 0, id, false), kOk);
    EXPECT_EQ(popScalar(), 1.0);
    ASSERT_EQ(pushSubplotParam(block(), 2, id, false), kOk);
    EXPECT_EQ(popScalar(), 7.0);
    // true reads the previous level, where index 0 is still the padding [].
    ASSERT_EQ(pushSubplotParam(block(), 0, id, true), kOk);
    EXPECT_TRUE(topIsEmpty());
    // A negative subplot reads [] instead of failing.
    ASSERT_EQ(pushSubplotParam(block(), -1, id, false), kOk);
    EXPECT_TRUE(topIsEmpty());
    EXPECT_EQ(checkVariableStore(store()), kOk);
    EXPECT_EQ(ctx()->descTop, baseDepth);
}

TEST_F(InstancesTest, HostWindowSandboxAndRepaint) {
    const int32_t a = create();
    const int32_t b = create();
    // 9 is not an instance id, so that call changes nothing.
    setInstanceHostWindow(b, block(), 5);
    setInstanceHostWindow(9, block(), 6);  // unknown: nothing
    int32_t window = -1;
    block()->singleInstance = 0;
    // The call returns the instance it resolved and writes its window through the pointer.
    EXPECT_EQ(getInstanceHostWindow(b, block(), &window), b);
    EXPECT_EQ(window, 5);
    block()->currentInstanceId = b;
    // -1 resolves to currentInstanceId, here b.
    EXPECT_EQ(getInstanceHostWindow(-1, block(), &window), b);
    // An unknown id with several instances gives -1 and writes a window of 0.
    EXPECT_EQ(getInstanceHostWindow(9, block(), &window), -1);
    EXPECT_EQ(window, 0);
    // Single-instance mode with one instance answers for it.
    deleteInstance(block(), a);
    block()->singleInstance = 1;
    EXPECT_EQ(getInstanceHostWindow(9, block(), &window), b);
    EXPECT_EQ(window, 5);

    // Only a change of the sandbox byte marks the instance changed.
    InstanceRecord* r = findInstanceRecord(b, block());
    r->flags = 0;
    // Setting the value already held leaves flags at 0; only a real change sets kInstanceChanged.
    setInstanceSandbox(b, block(), false);
    EXPECT_EQ(r->flags, 0);
    setInstanceSandbox(b, block(), true);
    EXPECT_EQ(r->flags, kInstanceChanged);
    EXPECT_TRUE(isInstanceSandboxed(b, block()));
    EXPECT_FALSE(isInstanceSandboxed(9, block()));

    const int32_t c = create();
    const int32_t d = create();
    for (int32_t id : {b, c, d}) findInstanceRecord(id, block())->flags = 0;
    findInstanceRecord(b, block())->flags = kInstanceRepaint;
    findInstanceRecord(d, block())->flags = kInstanceRepaint;
    // Records are searched in slot order after the given id; -1 starts at the first, c is skipped
    // and nothing follows d.
    EXPECT_EQ(nextInstanceToRepaint(-1, block()), b);
    EXPECT_EQ(nextInstanceToRepaint(b, block()), d);
    EXPECT_EQ(nextInstanceToRepaint(d, block()), -1);
    EXPECT_EQ(instanceNeedsRepaint(c, block()), 0);
    EXPECT_NE(instanceNeedsRepaint(d, block()), 0);
    // Every instance gets kInstanceViewRefresh set, including c, which needed no repaint.
    requestRedrawAllInstances(block());
    for (int32_t id : {b, c, d}) EXPECT_NE(*findInstanceFlags(id, block()) & kInstanceViewRefresh, 0);
    // An unknown id has no flags word and gives nullptr.
    EXPECT_EQ(findInstanceFlags(42, block()), nullptr);
}

}  // namespace
}  // namespace kvx
