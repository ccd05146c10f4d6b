// Instance records: creation, deletion, lookup, host window, sandbox,
// instance texts and subplot parameters.
#include "app/model/instances.h"

#include <cstring>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_store.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {

namespace {

// Instance records sit at the end of the display-list region and stack downwards from there. Each
// one taken shrinks the display-list heap by this many bytes.
constexpr int64_t kRecordBytes = sizeof(InstanceRecord);
// 32 bytes, which is four 8-byte heap cells. createInstance refuses to leave the heap any smaller.
constexpr int32_t kMinHeapBytes = 4 * 8;  // cell 0 and the slack cells

// The reserved variables in the order a new set declares them.
constexpr int32_t kDeclaredAtCreation[] = {kVarLayout, kVarSync, kVarParams, kVar3d,   kVarTitle,
                                           kVarVersion, kVarHelp, kVarPath,  kVarDataPath, kVarXdata};

// Passed to every heap resize. It is null when no recording has an owner (owner negative).
int32_t* openStartOf(AppBlockHeader* block) {
    return block->recording.owner >= 0 ? &block->recording.start : nullptr;
}

// Returns 0 for a letter without a reserved variable, and callers turn that into kIllegal.
int32_t reservedVariableOf(char letter) {
    switch (letter) {
        case 't': return kVarTitle;
        case 'v': return kVarVersion;
        case 'h': return kVarHelp;
        case 's': return kVarPath;
        case 'd': return kVarDataPath;
        default: return 0;
    }
}

// Header record of each letter's text; the source and data paths have none
// (record 6 is never written and ignored when read).
int32_t headerCodeOf(char letter) {
    switch (letter) {
        case 't': return kRecTitle;
        case 'v': return kRecVersion;
        case 'h': return kRecHelp;
        default: return 0;
    }
}

// Pushes the value stored in the instance's variable `levelsBack` levels
// before the current one; false (nothing pushed) when it has none.
bool pushStoredVariable(AppBlockHeader* block, int32_t id, int32_t levelsBack, int32_t varId, int32_t* status) {
    // Status starts at kOk, so "nothing stored" (false with kOk) can be told apart from a failed
    // push (false with an error).
    int32_t cells = 0;
    void* data = nullptr;
    *status = kOk;
    // A failed lookup, zero cells or a null data pointer all count as nothing stored. None of them
    // is reported as an error.
    if (getStoredValue(id, variableStoreOf(block), levelsBack, varId, &cells, &data) != kOk || cells < 1 ||
        data == nullptr)
        return false;
    *status = pushValueFromRecord(blockEngine(block), data);
    return *status == kOk;
}

// Stores the top value in the instance's variable at the current level and
// pops it; on failure the value stays on top.
int32_t storeTopValue(AppBlockHeader* block, int32_t id, int32_t varId) {
    EngineContext* ctx = blockEngine(block);
    int32_t cells = 0;
    // The size in cells of the value on top of the stack, depth 0.
    int32_t status = getStoredSize(ctx, 0, &cells);
    if (status != kOk) return status;
    void* data = nullptr;
    status = storeValue(variableStoreOf(block), id, 0, varId, cells, &data);
    if (status != kOk) return status;
    // With no data pointer, nothing is copied but the value is still popped.
    if (data != nullptr) {
        status = copyValueToRecord(ctx, 0, data);
        if (status != kOk) return status;
    }
    // The pop comes last, so any earlier failure leaves the value on top for the caller to drop.
    return dropValues(ctx, 0, 1);
}

int32_t elementCount(EngineContext* ctx, int32_t depth) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    // 0 when the dimensions cannot be read, so callers treat such a value as an empty list.
    return getDimensions(ctx, depth, &ndims, dims, &numel) == kOk ? numel : 0;
}

}  // namespace

// Index 0 is the record at the very end of the region, and index i lies i + 1 records back. For
// example, with records of R bytes, index 2 starts at end − 3R. No bound is checked.
InstanceRecord* instanceRecordAt(AppBlockHeader* block, int32_t index) {
    char* end = regionData(block, kRegionDisplayLists) + block->regionSize[kRegionDisplayLists];
    return reinterpret_cast<InstanceRecord*>(end - kRecordBytes * (index + 1));
}

// A linear scan in record order over the first instanceCount records.
InstanceRecord* findInstanceRecord(int32_t id, AppBlockHeader* block) {
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        InstanceRecord* record = instanceRecordAt(block, i);
        if (record->id == id) return record;
    }
    return nullptr;
}

int32_t* findInstanceFlags(int32_t id, AppBlockHeader* block) {
    InstanceRecord* record = findInstanceRecord(id, block);
    return record != nullptr ? &record->flags : nullptr;
}

int32_t createInstance(AppBlockHeader* block, int32_t* id) {
    const int32_t count = block->instanceCount;
    // The heap bytes that remain once the new record takes its place. For example, with 2
    // instances it is the region size minus 3 records.
    const int64_t heapBytes = block->regionSize[kRegionDisplayLists] - kRecordBytes * (count + 1);
    if (heapBytes < kMinHeapBytes) return kHxExhaustedRsrc;
    DisplayListHeap* heap = displayListHeapOf(block);
    // The cell count handed back to the heap if creation fails after the shrink.
    const int32_t oldCells = heap->cellCount + 4;
    // The heap is shrunk before the record is written, so the new record's bytes no longer belong
    // to the heap.
    int32_t status = resizeDisplayListHeap(static_cast<int32_t>(heapBytes / 8), heap, openStartOf(block));
    if (status != kOk) return status;

    // The id is taken only after the set and all ten reserved variables exist. After a failure,
    // nextInstanceId is unchanged and the next attempt reuses it.
    const int32_t newId = block->nextInstanceId;
    VariableStoreHeader* store = variableStoreOf(block);
    status = createVariableSet(store, newId);
    for (size_t i = 0; status == kOk && i < sizeof kDeclaredAtCreation / sizeof kDeclaredAtCreation[0]; ++i)
        status = declareVariable(newId, store, kDeclaredAtCreation[i], 0);
    // Rolls back the partial variable set and the heap shrink.
    if (status != kOk) {
        removeVariableSet(newId, store);
        resizeDisplayListHeap(oldCells, heap, openStartOf(block));
        return status;
    }

    ++block->nextInstanceId;
    ++block->instanceCount;
    // The old count is the new record's index: it is the slot just below the older records, which
    // the heap has just given up.
    InstanceRecord* record = instanceRecordAt(block, count);
    // Zeroed first, so every field not set below starts at 0.
    std::memset(record, 0, sizeof *record);
    record->id = newId;
    record->sandboxed = block->sandboxDefault;
    record->idleEnabled = 1;
    record->idleLastRun = -1.0;
    const PlotMargin& margin = block->defaultFigureStyle.plotMargin;
    // Centred labels are on when the block's default margin gives either centred-label dimension.
    record->centeredLabels = margin.centeredLabelWidth > 0.0 || margin.centeredLabelHeight > 0.0;
    record->maxSubplots = kMaxSubplots;
    record->focusRecord = -1;
    record->progress = -1.0;
    record->flags = kInstanceChanged;
    // The same value findHeaderRecord uses when no instance record is found.
    record->languageRecord = -2;
    // Runs only after instanceCount has grown, because resetInstanceLayout finds the record by id.
    resetInstanceLayout(block, newId, true);
    // The other slots show no figure either: a zero word would name the
    // section record as figure and handler when a grid grows over them.
    for (int32_t i = 1; i < kMaxSubplots; ++i) {
        record->subplots[i].figure = kNoFigure;
        for (int32_t& handler : record->subplots[i].handlers) handler = kNoHandler;
    }
    *id = newId;
    return kOk;
}

// Returns to a 1 × 1 grid with no hover or focus subplot. It clears the block-wide layoutWord,
// rebuilds only subplot 0 through the services' initAxesState (which must be set), and copies the
// block's default figure style over the instance's own. The figure extent returns to 0–1 on both
// axes only when resetExtent is true.
void resetInstanceLayout(AppBlockHeader* block, int32_t id, bool resetExtent) {
    InstanceRecord* record = findInstanceRecord(id, block);
    if (record == nullptr) return;
    record->rows = 1;
    record->columns = 1;
    record->freeLayout = 0;
    if (resetExtent) {
        record->figureExtent[0] = 0.0;
        record->figureExtent[1] = 1.0;
        record->figureExtent[2] = 0.0;
        record->figureExtent[3] = 1.0;
    }
    record->hoverSubplot = -1;
    record->focusSubplot = -1;
    block->layoutWord = 0;
    // Subplot 0: a fresh axes state, no figure and no handlers.
    SubplotRecord& first = record->subplots[0];
    block->hooks->services->initAxesState(&first.axes);
    first.syncGroup = 0;
    first.syncFlags = 1;
    first.figure = kNoFigure;
    for (int32_t& handler : first.handlers) handler = kNoHandler;
    record->figureStyle = block->defaultFigureStyle;
}

void deleteInstance(AppBlockHeader* block, int32_t id) {
    // Variables and the display list go first. They are released even when no instance record has
    // this id.
    removeVariableSet(id, variableStoreOf(block));
    DisplayListHeap* heap = displayListHeapOf(block);
    // An open recording owned by this instance is committed before its display list is freed.
    if (block->recording.owner == id) commitOpenDisplayListIn(heap, &block->recording);
    freeDisplayList(id, heap);

    const int32_t count = block->instanceCount;
    int32_t index = 0;
    while (index < count && instanceRecordAt(block, index)->id != id) ++index;
    if (index < count) {
        // The younger records move up by one record, closing the gap.
        const int32_t younger = count - 1 - index;
        if (younger > 0) {
            std::memmove(instanceRecordAt(block, count - 2), instanceRecordAt(block, count - 1),
                         static_cast<size_t>(kRecordBytes * younger));
        }
        block->instanceCount = count - 1;
        // The heap regrows over the freed record: the region size minus the count − 1 records that
        // remain.
        const int64_t heapBytes = block->regionSize[kRegionDisplayLists] - kRecordBytes * (count - 1);
        resizeDisplayListHeap(static_cast<int32_t>(heapBytes / 8), heap, openStartOf(block));
    }
    // The current instance is cleared even when no record was found.
    if (block->currentInstanceId == id) block->currentInstanceId = -1;
}

// Returns the first instance, in record order, whose section-record name matches. Instances whose
// section cannot be found, or whose section record is too short, are skipped.
int32_t findInstanceByName(AppBlockHeader* block, const char* name) {
    if (name == nullptr) return -1;
    const RecordStream stream = recordStreamOf(block);
    const size_t n = std::strlen(name);
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(block, i)->id;
        int32_t start = 0;
        int32_t code = 0;
        int32_t words = 0;
        if (findSectionIn(stream, id, &start) != kOk || !recordAt(stream, start, &code, &words) ||
            words < kSectionRecordWords)
            continue;
        // One extra zero byte, so that own[n] can be read for any n below the field size and a
        // full-width name still ends.
        char own[kSectionNameBytes + 1] = {};
        std::memcpy(own, stream.words + start + 4, kSectionNameBytes);
        const size_t compared = n < kSectionNameBytes ? n : kSectionNameBytes;
        if (std::memcmp(own, name, compared) != 0) continue;
        // An exact match, or a stored name that goes on with '.', matches. For example, "plot"
        // matches "plot" and "plot.a" but not "plots". A name as long as the field or longer
        // matches on its first kSectionNameBytes bytes alone.
        if (n >= kSectionNameBytes || own[n] == '\0' || own[n] == '.') return id;
    }
    return -1;
}

void requestRedrawAllInstances(AppBlockHeader* block) {
    for (int32_t i = 0; i < block->instanceCount; ++i) instanceRecordAt(block, i)->flags |= kInstanceViewRefresh;
}

void setInstanceHostWindow(int32_t id, AppBlockHeader* block, int32_t window) {
    if (InstanceRecord* record = findInstanceRecord(id, block)) record->hostWindow = window;
}

// In single-instance mode with exactly one instance, every id resolves to that instance; otherwise
// -1 means the current instance. The resolved id is returned, or -1 with window 0 when no record
// exists.
int32_t getInstanceHostWindow(int32_t id, AppBlockHeader* block, int32_t* window) {
    if (block->singleInstance && block->instanceCount == 1) id = instanceRecordAt(block, 0)->id;
    else if (id == -1) id = block->currentInstanceId;
    const InstanceRecord* record = findInstanceRecord(id, block);
    *window = record != nullptr ? record->hostWindow : 0;
    return record != nullptr ? id : -1;
}

void setInstanceSandbox(int32_t id, AppBlockHeader* block, bool on) {
    InstanceRecord* record = findInstanceRecord(id, block);
    if (record == nullptr) return;
    const uint8_t value = on ? 1 : 0;
    // The change flag is set only when the value actually differs.
    if (record->sandboxed != value) record->flags |= kInstanceChanged;
    record->sandboxed = value;
}

bool isInstanceSandboxed(int32_t id, AppBlockHeader* block) {
    const InstanceRecord* record = findInstanceRecord(id, block);
    return record != nullptr && record->sandboxed != 0;
}

int32_t findHeaderRecord(int32_t id, AppBlockHeader* block, int32_t code, const char** payload, int32_t* length) {
    const RecordStream stream = recordStreamOf(block);
    int32_t start = 0;
    if (findSectionIn(stream, id, &start) != kOk) return kHxNonexistentInstance;
    const InstanceRecord* instance = findInstanceRecord(id, block);
    // Records are counted only while language.counting() allows, starting from the section record
    // and the instance's language record (-2 without an instance).
    LanguageSwitch language(start, instance != nullptr ? instance->languageRecord : -2);
    const int32_t end = sectionEndIn(stream, start);
    int32_t recordCode = 0;
    int32_t words = 0;
    // Reads the section record's own length so the walk starts at the record after it.
    recordAt(stream, start, &recordCode, &words);
    for (int32_t pos = start + words; pos < end && recordAt(stream, pos, &recordCode, &words); pos += words) {
        language.see(stream, pos, recordCode, words);
        if (!language.counting()) continue;
        // Only records before the first menu or figure record are searched, so a matching code
        // after them is never found.
        if (recordCode == kRecMenu || recordCode == kRecFigure) break;
        if (recordCode != code) continue;
        // A string: its byte length, then the text inside the record.
        StringRef text{};
        int32_t after = 0;
        if (!readStringAt(stream, pos + 2, pos + words, &text, &after)) return kHxUndefElement;
        *length = text.length;
        *payload = text.text;
        return kOk;
    }
    return kHxUndefElement;
}

// The text is taken in this order: a char value in the reserved variable at the current level;
// then the header record (title, version and help only); then an empty string. A stored non-char
// value is dropped and ignored. On kOk exactly one value is pushed.
int32_t pushInstanceText(char letter, AppBlockHeader* block, int32_t id) {
    const int32_t varId = reservedVariableOf(letter);
    if (varId == 0) return kIllegal;
    if (findInstanceRecord(id, block) == nullptr) return kHxNonexistentInstance;
    EngineContext* ctx = blockEngine(block);
    int32_t status = kOk;
    if (pushStoredVariable(block, id, 0, varId, &status)) {
        if (isCharValue(ctx, 0)) return kOk;
        dropValues(ctx, 0, 1);
    } else if (status != kOk) {
        return status;
    }
    const char* text = nullptr;
    int32_t length = 0;
    const int32_t code = headerCodeOf(letter);
    if (code != 0 && findHeaderRecord(id, block, code, &text, &length) == kOk)
        return pushUtf8String(ctx, length, text);
    return pushUtf8String(ctx, 0, "");
}

int32_t setInstanceText(const char* text, AppBlockHeader* block, int32_t id, int32_t length, char letter) {
    const int32_t varId = reservedVariableOf(letter);
    if (varId == 0) return kIllegal;
    if (findInstanceRecord(id, block) == nullptr) return kHxNonexistentInstance;
    EngineContext* ctx = blockEngine(block);
    // A null text stores an empty value rather than an empty string.
    int32_t status = text != nullptr ? pushUtf8String(ctx, length, text) : pushEmpty(ctx);
    if (status != kOk) return status;
    status = storeTopValue(block, id, varId);
    // On failure the pushed value is dropped, so the stack is as it was on entry.
    if (status != kOk) dropValues(ctx, 0, 1);
    return status;
}

// Subplots count from 0 and list elements from 1. For example, subplot 2 needs at least 3 elements
// and pushes element 3. A negative subplot, a missing variable, a non-list value or a list that is
// too short each push an empty value. previousLevel reads one undo level back.
int32_t pushSubplotParam(AppBlockHeader* block, int32_t subplot, int32_t id, bool previousLevel) {
    EngineContext* ctx = blockEngine(block);
    if (subplot < 0) return pushEmpty(ctx);
    int32_t status = kOk;
    if (!pushStoredVariable(block, id, previousLevel ? 1 : 0, kVarParams, &status))
        return status != kOk ? status : pushEmpty(ctx);
    if (!isListOrCellValue(ctx, 0) || elementCount(ctx, 0) < subplot + 1) {
        dropValues(ctx, 0, 1);
        return pushEmpty(ctx);
    }
    status = pushContainerElement(ctx, 0, subplot + 1);
    if (status != kOk) {
        dropValues(ctx, 0, 1);
        return status;
    }
    // Removes the list under the element, leaving the element alone on top.
    return dropValues(ctx, 1, 1);
}

// The value is on top of the stack on entry, and a negative subplot just pops it.
int32_t storeSubplotParam(AppBlockHeader* block, int32_t subplot, int32_t id) {
    EngineContext* ctx = blockEngine(block);
    if (subplot < 0) return dropValues(ctx, 0, 1);
    if (findInstanceRecord(id, block) == nullptr) return kHxNonexistentInstance;
    // Stack from here: the value, the old list, the new list's elements.
    int32_t pushed = 0;
    // Drops only what this function pushed, so the caller's value stays on top after a failure.
    auto fail = [&](int32_t status) {
        if (pushed > 0) dropValues(ctx, 0, pushed);
        return status;
    };
    int32_t status = kOk;
    if (!pushStoredVariable(block, id, 0, kVarParams, &status)) {
        if (status != kOk) return status;
        status = pushEmptyList(ctx);
        if (status != kOk) return status;
    } else if (!isListOrCellValue(ctx, 0)) {
        dropValues(ctx, 0, 1);
        status = pushEmptyList(ctx);
        if (status != kOk) return status;
    }
    pushed = 1;
    const int32_t count = elementCount(ctx, 0);
    const int32_t wanted = subplot + 1;
    // The new list has max(old count, subplot + 1) elements. For example, with 2 old elements and
    // subplot 4: elements 1 and 2 are copied, 3 and 4 are empty, and 5 is the value.
    const int32_t total = count > wanted ? count : wanted;
    for (int32_t i = 1; i <= total; ++i) {
        // The old list lies at depth i - 1, the value at depth i.
        if (i == wanted) status = duplicateValues(ctx, i, 1);
        else if (i <= count) status = pushContainerElement(ctx, i - 1, i);
        else status = pushEmpty(ctx);
        if (status != kOk) return fail(status);
        ++pushed;
    }
    // Packs the total elements on top into one list, leaving the value, the old list and the new
    // list. pushed becomes 2, so a failure drops the new and old lists.
    status = packValues(ctx, total, 0, nullptr, 0);
    if (status != kOk) return fail(status);
    pushed = 2;
    status = storeTopValue(block, id, kVarParams);
    if (status != kOk) return fail(status);
    // The old list and the value.
    return dropValues(ctx, 0, 2);
}

// A 1 × 1 grid always answers subplot 0. Otherwise the selected mask, cut to the grid's cells,
// must have exactly one bit set. For example, a 2 × 3 grid keeps bits 0x3F, and a mask of 0b100
// answers 2.
int32_t getSelectedSubplot(int32_t id, AppBlockHeader* block) {
    const InstanceRecord* record = findInstanceRecord(id, block);
    if (record == nullptr) return -1;
    const int64_t cells = int64_t{record->rows} * record->columns;
    if (cells == 1) return 0;
    if (cells < 1) return -1;
    // Grids of 32 cells or more keep all 32 bits, which also avoids shifting by 32.
    const uint32_t used = cells >= 32 ? 0xffffffffu : (1u << cells) - 1;
    const uint32_t mask = static_cast<uint32_t>(record->selectedMask) & used;
    // mask & (mask − 1) is nonzero when more than one bit is set.
    if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
    int32_t index = 0;
    while ((mask >> index) != 1) ++index;
    return index;
}

int32_t nextInstanceToRepaint(int32_t afterId, AppBlockHeader* block) {
    int32_t first = 0;
    // An afterId that is -1, or that is not found, starts the scan at the first record.
    if (afterId != -1) {
        for (int32_t i = 0; i < block->instanceCount; ++i) {
            if (instanceRecordAt(block, i)->id == afterId) {
                first = i + 1;
                break;
            }
        }
    }
    for (int32_t i = first; i < block->instanceCount; ++i) {
        const InstanceRecord* record = instanceRecordAt(block, i);
        if (record->flags & kInstanceRepaint) return record->id;
    }
    return -1;
}

int32_t instanceNeedsRepaint(int32_t id, AppBlockHeader* block) {
    const InstanceRecord* record = findInstanceRecord(id, block);
    // Returns the repaint bit itself rather than 1, and 0 for an unknown id.
    return record != nullptr ? record->flags & kInstanceRepaint : 0;
}

}  // namespace kvx
