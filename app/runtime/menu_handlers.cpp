// The shell's entries at run time: menu states, menu entries, imports and
// exports.
#include "app/runtime/menu_handlers.h"

#include <cstring>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_store.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/entries.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/redraw.h"
#include "engine/services/library.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/host_run.h"

namespace kvx {

namespace {

// Name of the function that the application can define to compute entry states. It is looked up in
// the instance's library, and when it is absent the default states stand.
constexpr char kMenuFlagsName[] = "_menuFlags";

// The value at `depth` as flags (non-zero elements true); false when it is
// no numeric or logical array.
// The value at `depth` as flags in storage order (non-zero elements true;
// a matrix with one row per menu gives enabled, checked for each menu);
// false when it is no numeric or logical array.
bool readFlags(EngineContext* ctx, int32_t depth, std::vector<uint8_t>* out) {
    // The output is emptied first, so on a false return the caller's vector holds no stale flags
    // from an earlier call.
    out->clear();
    int32_t ndims = 0, numel = 0;
    int32_t dims[32] = {};
    double* re = nullptr;
    double* im = nullptr;
    int32_t bytes = 0;
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    // The shape is checked before any data is read. More than 32 dimensions would not fit the
    // local dims array, so such a value is refused.
    if (getDimensions(ctx, depth, &ndims, dims, &numel) != kOk || ndims > 32) return false;
    // For a double array, an element counts as true when its real or imaginary part is non-zero.
    // For example, [0, 2, 0+1i] gives 0, 1, 1.
    if (getDoubleArray(ctx, depth, &ndims, dims, &numel, &re, &im) == kOk) {
        for (int32_t i = 0; i < numel; ++i) out->push_back(re[i] != 0.0 || (im != nullptr && im[i] != 0.0));
        return true;
    }
    // For an integer array of any width, an element is true when any of its bytes is non-zero.
    // This gives the same answer as comparing the whole element with zero, whatever the byte
    // order. For example, an int16 value of 256 has bytes 0 and 1, so it is true.
    if (getIntegerArray(ctx, depth, &ndims, dims, &numel, &bytes, &isUnsigned, &data) == kOk && bytes > 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (int32_t i = 0; i < numel; ++i) {
            bool any = false;
            for (int32_t b = 0; b < bytes; ++b) any = any || p[int64_t{i} * bytes + b] != 0;
            out->push_back(any);
        }
        return true;
    }
    return false;
}

// Positions of the section's records of `code`, in order.
std::vector<int32_t> recordsOf(const RecordStream& s, int32_t section, int32_t code) {
    // The records are walked from the section start, stepping by each record's length. The walk
    // stops at the section end or at the first position recordAt cannot read.
    std::vector<int32_t> out;
    const int32_t end = sectionEndIn(s, section);
    int32_t c = 0, l = 0;
    for (int32_t p = section; p < end && recordAt(s, p, &c, &l); p += l)
        if (c == code) out.push_back(p);
    return out;
}

// An import's label follows the two-word record head and its two link words, hence pos + 4. A
// non-empty label opens a new group, while an empty label joins the import to the group before it.
bool importStartsGroup(const RecordStream& s, int32_t pos, int32_t length) {
    StringRef label{};
    return readStringAt(s, pos + 4, pos + length, &label, nullptr) && label.length > 0;
}

// Words of the label string before a menu's or export's descriptor (and
// the two link words of an import).
int32_t labelSkip(const RecordStream& s, int32_t pos, int32_t code) {
    // If the record cannot be read, 0 words are skipped.
    int32_t c = 0, l = 0;
    if (!recordAt(s, pos, &c, &l)) return 0;
    // Imports carry two link words (source, item) between the record head and the label. Menus and
    // exports have none.
    const int32_t first = code == kRecImport ? 2 : 0;
    StringRef label{};
    int32_t next = 0;
    if (!readStringAt(s, pos + 2 + first, pos + l, &label, &next)) return 0;
    // The result counts the words after the two-word head, up to the end of the label. For
    // example, an import whose label spans 3 words ends at pos + 7 and yields 5.
    return next - pos - 2;
}

// The entry record of `code` at `entryOffset`: its stream position.
int32_t entryRecord(AppBlockHeader* block, int32_t id, int32_t entryOffset, int32_t code, int32_t* pos) {
    // Outcomes: a missing instance section gives kHxNonexistentInstance. An offset that is zero or
    // negative, not a record start, or of another record code gives kHxUndefElement.
    const RecordStream s = recordStreamOf(block);
    int32_t section = 0;
    if (findSectionIn(s, id, &section) != kOk) return kHxNonexistentInstance;
    const int32_t at = section + entryOffset;
    int32_t c = 0, l = 0;
    if (entryOffset <= 0 || !isRecordStartIn(s, section, at) || !recordAt(s, at, &c, &l) || c != code)
        return kHxUndefElement;
    *pos = at;
    return kOk;
}

}  // namespace

// Menus, imports and exports are numbered in stream order within the instance's section. That
// numbering indexes both the _menuFlags outputs and the stored state arrays.
int32_t computeEntryStates(AppBlockHeader* block, int32_t id, int32_t clipKey, const char* clipText,
                           int32_t clipLength, std::vector<uint8_t>* importStates) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    const RecordStream s = recordStreamOf(block);
    int32_t section = 0;
    if (findSectionIn(s, id, &section) != kOk) return kHxNonexistentInstance;
    const std::vector<int32_t> menus = recordsOf(s, section, kRecMenu);
    const std::vector<int32_t> imports = recordsOf(s, section, kRecImport);
    const std::vector<int32_t> exports = recordsOf(s, section, kRecExport);
    // The m array holds two flags per menu: 2k is enabled and 2k+1 is checked. Imports and exports
    // start enabled.
    std::vector<uint8_t> m(menus.size() * 2, 0), i(imports.size(), 1), e(exports.size(), 1);
    // Without _menuFlags, or when it fails, every menu is enabled and unchecked.
    for (size_t k = 0; k < menus.size(); ++k) m[2 * k] = 1;

    EngineContext* ctx = blockEngine(block);
    const int32_t library = getInstanceLibrary(id, block);
    // The function is only looked up when the instance has a library. A result of -1 skips the
    // call entirely.
    const int32_t fn = library > 0 ? findFunction(nullptr, kMenuFlagsName, static_cast<int32_t>(sizeof kMenuFlagsName - 1),
                                                  ctx, -1, library, false, nullptr)
                                   : -1;
    // Each push is counted, so a failure part way through can pop exactly the values already on
    // the stack.
    int32_t status = kOk;
    if (fn >= 0) {
        int32_t pushed = 0;
        for (int32_t var : declaredVariables(block, id, false)) {
            if (status == kOk) status = pushVariableValue(var, 0, block, id);
            if (status == kOk) ++pushed;
        }
        if (status == kOk) {
            // The second input is the clipboard text as xdata of the output type, or an empty
            // string when there is no text.
            status = clipText != nullptr ? pushXdataValue(block, kOutXdataType, clipText, clipLength)
                                         : pushString(ctx, 0, "");
            if (status == kOk) ++pushed;
        }
        if (status == kOk) {
            status = pushSubplotParam(block, getSelectedSubplot(id, block), id, false);
            if (status == kOk) ++pushed;
        }
        if (status != kOk) {
            dropValues(ctx, 0, pushed);
        } else {
            // The run context is saved, pointed at this instance for the call, then restored.
            // After that its instanceId, plainRun and word are reset whatever the saved values
            // held.
            const RunContext saved = block->runContext;
            block->runContext.instanceId = id;
            // The call asks for three outputs: menu flags, import flags and export flags.
            status = runFunctionByName(ctx, kMenuFlagsName, library, pushed, 3, inst->sandboxed);
            block->runContext = saved;
            block->runContext.instanceId = -1;
            block->runContext.plainRun = 0;
            block->runContext.word = 0;
            if (status == kOk) {
                // The first output on top.
                std::vector<uint8_t> flags;
                // Output 0, on top, fills the menus in interleaved pairs. For example, with 2
                // menus, flags [1 0 0 1] make menu 0 enabled and unchecked, and menu 1 disabled
                // and checked. Missing trailing flags count as 0, and extra ones are ignored.
                if (readFlags(ctx, 0, &flags))
                    for (size_t k = 0; k < m.size(); ++k) m[k] = k < flags.size() ? flags[k] : 0;
                if (readFlags(ctx, 1, &flags))
                    for (size_t k = 0; k < i.size(); ++k) i[k] = k < flags.size() ? flags[k] : 0;
                if (readFlags(ctx, 2, &flags))
                    for (size_t k = 0; k < e.size(); ++k) e[k] = k < flags.size() ? flags[k] : 0;
                // The three outputs are popped only when the call succeeded.
                dropValues(ctx, 0, 3);
            }
        }
    }
    // Entries that need a subplot are disabled while several are shown and
    // none is selected.
    const bool noSubplot = inst->rows * inst->columns > 1 && getSelectedSubplot(id, block) < 0;
    // Menus that need a subplot are disabled and unchecked in this case.
    if (noSubplot) {
        for (size_t k = 0; k < menus.size(); ++k)
            if (entryNeedsSubplot(s, menus[k])) m[2 * k] = m[2 * k + 1] = 0;
        for (size_t k = 0; k < imports.size(); ++k)
            if (entryNeedsSubplot(s, imports[k])) i[k] = 0;
        for (size_t k = 0; k < exports.size(); ++k)
            if (entryNeedsSubplot(s, exports[k])) e[k] = 0;
    }
    // The caller gets the per-record import states before they are merged into groups.
    // runImportHandler relies on this to choose within a group.
    if (importStates != nullptr) *importStates = i;
    // The record is looked up again because _menuFlags ran since the first lookup.
    inst = findInstanceRecord(id, block);
    std::memset(inst->menuStates, 0, sizeof inst->menuStates);
    std::memset(inst->importStates, 0, sizeof inst->importStates);
    std::memset(inst->exportStates, 0, sizeof inst->exportStates);
    // The stored arrays hold at most kEntryStateBytes entries. Menus and exports beyond that keep
    // no state.
    for (size_t k = 0; k < menus.size() && k < static_cast<size_t>(kEntryStateBytes); ++k)
        inst->menuStates[k] = static_cast<uint8_t>((m[2 * k] ? kEntryEnabled : 0) | (m[2 * k + 1] ? kEntryChecked : 0));
    // Group numbering starts at the first import even when its label is empty. A group is enabled
    // when any of its members is. For example, labels "A", "", "B" with states 0, 1, 0 give group
    // 0 enabled and group 1 disabled.
    int32_t group = -1;
    for (size_t k = 0; k < imports.size(); ++k) {
        int32_t c = 0, l = 0;
        recordAt(s, imports[k], &c, &l);
        if (importStartsGroup(s, imports[k], l) || group < 0) ++group;
        if (group < kEntryStateBytes && i[k]) inst->importStates[group] |= kEntryEnabled;
    }
    for (size_t k = 0; k < exports.size() && k < static_cast<size_t>(kEntryStateBytes); ++k)
        inst->exportStates[k] = static_cast<uint8_t>(e[k] ? kEntryEnabled : 0);
    // The clipboard key is stored so the cached states can be matched to the clipboard they were
    // computed for. The status of the _menuFlags run is returned even though the states were still
    // written.
    inst->menuStateKey = clipKey;
    inst->flags = (inst->flags & ~kInstanceChanged) | kInstanceViewRefresh;
    return status;
}

// The menu handler is found through the label-skipped descriptor of its record. The undo level is
// pushed before the handler runs, so its changes can be undone as one step.
int32_t runMenuHandler(int32_t id, AppBlockHeader** holder, int32_t entryOffset) {
    int32_t pos = 0;
    int32_t status = entryRecord(*holder, id, entryOffset, kRecMenu, &pos);
    if (status != kOk) return status;
    const int32_t offset = descriptorOffset(*holder, id, pos, labelSkip(recordStreamOf(*holder), pos, kRecMenu));
    status = pushUndoLevel(variableStoreOf(*holder), id);
    if (status != kOk) return status;
    // On failure the undo level is dropped. A cancellation returns kOk, since nothing went wrong.
    status = runHandler(holder, handlerRun(id, offset, kRecMenu, "menu", getSelectedSubplot(id, *holder)));
    if (status != kOk) {
        dropNewestUndoLevel(variableStoreOf(*holder), id);
        return status == kHandlerCancelled ? int32_t{kOk} : status;
    }
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    // Pending work the handler may have requested runs in order: recompile, then either init or,
    // when no init is pending, the language set-up. The instance is looked up again after each
    // step.
    if (inst != nullptr && (inst->flags & kInstanceCompilePending)) compileInstanceCode(holder, id);
    inst = findInstanceRecord(id, *holder);
    if (inst != nullptr && (inst->flags & kInstanceInitPending)) {
        status = initInstance(holder, id);
    } else if (inst != nullptr && (inst->flags & kInstanceLanguageChanged)) {
        status = runLanguageInitHandlers(holder, id);
    }
    // Redraw and the watch handlers run even when init or the language set-up failed. That earlier
    // error takes precedence in the result.
    const int32_t finished = redrawAndRunWatchHandlers(holder, id);
    return status != kOk ? status : finished;
}

// Both outputs are -1 unless exactly two digits were matched for them.
void parseImportLink(const char* text, int32_t length, int32_t* source, int32_t* item) {
    *source = -1;
    *item = -1;
    // The whole first line is skipped, then every following CR/LF character, so blank lines before
    // the link line are skipped too.
    int32_t p = 0;
    while (p < length && text[p] != '\r' && text[p] != '\n') ++p;
    while (p < length && (text[p] == '\r' || text[p] == '\n')) ++p;
    static constexpr char kPattern[] = "%HX link ## **";
    int32_t values[2] = {0, 0};
    int32_t digits[2] = {0, 0};
    // The pattern is matched one character at a time, with its terminating NUL excluded. Each '#'
    // or '*' must be a decimal digit, and any mismatch or the end of the text stops the match. For
    // example, "x\r\n%HX link 07 12" gives source 7 and item 12, while "x\n%HX link 07 1" gives
    // source 7 and item -1.
    for (int32_t k = 0; k < static_cast<int32_t>(sizeof kPattern - 1); ++k, ++p) {
        if (p >= length) break;
        const char want = kPattern[k];
        if (want == '#' || want == '*') {
            if (text[p] < '0' || text[p] > '9') break;
            const int32_t which = want == '#' ? 0 : 1;
            values[which] = values[which] * 10 + (text[p] - '0');
            ++digits[which];
        } else if (text[p] != want) {
            break;
        }
    }
    if (digits[0] == 2) *source = values[0];
    if (digits[1] == 2) *item = values[1];
}

int32_t runImportHandler(const char* text, AppBlockHeader** holder, int32_t id, int32_t entryOffset, int32_t length) {
    int32_t pos = 0;
    int32_t status = entryRecord(*holder, id, entryOffset, kRecImport, &pos);
    if (status != kOk) return status;
    // A null text or a negative length is handled as empty text.
    if (text == nullptr || length < 0) length = 0;
    RecordStream s = recordStreamOf(*holder);
    int32_t section = 0;
    // entryRecord already found this section, so its status is not checked again.
    findSectionIn(s, id, &section);
    // The first of a group: the first enabled import of the group for the
    // text's type.
    const std::vector<int32_t> imports = recordsOf(s, section, kRecImport);
    size_t index = 0;
    while (index < imports.size() && imports[index] != pos) ++index;
    int32_t c = 0, l = 0;
    // The choice within a group is made only when another member of the same group follows. The
    // candidates are this import and those after it, up to the next group start.
    if (index + 1 < imports.size() && recordAt(s, imports[index + 1], &c, &l) && !importStartsGroup(s, imports[index + 1], l)) {
        std::vector<uint8_t> states;
        // The states are recomputed with the import text as the clipboard, keeping the stored clip
        // key, so _menuFlags can enable the member that accepts this text.
        computeEntryStates(*holder, id, findInstanceRecord(id, *holder)->menuStateKey, text, length, &states);
        int32_t chosen = -1;
        for (size_t k = index; k < imports.size() && k < states.size(); ++k) {
            recordAt(s, imports[k], &c, &l);
            if (k > index && importStartsGroup(s, imports[k], l)) break;
            if (states[k]) {
                chosen = imports[k];
                break;
            }
        }
        // No enabled member in the group gives kHxUndefElement, and no handler runs.
        if (chosen < 0) return kHxUndefElement;
        pos = chosen;
    }
    const int32_t offset = descriptorOffset(*holder, id, pos, labelSkip(s, pos, kRecImport));
    status = pushUndoLevel(variableStoreOf(*holder), id);
    if (status != kOk) return status;
    HandlerRun run = handlerRun(id, offset, kRecImport, "import", getSelectedSubplot(id, *holder));
    // The text buffer is passed as non-const only to fill the HandlerRun field. An import reads
    // from it through textLength.
    run.textBuffer = const_cast<char*>(text);
    run.textLength = length;
    status = runHandler(holder, run);
    // Unlike a menu, a cancelled import returns its status after dropping the undo level.
    if (status != kOk) {
        dropNewestUndoLevel(variableStoreOf(*holder), id);
        return status;
    }
    int32_t source = -1, item = -1;
    parseImportLink(text, length, &source, &item);
    // The stream is fetched again because the handler may have moved or rewritten the block. The
    // link words are written only if pos is still a record start of the section.
    s = recordStreamOf(*holder);
    if (findSectionIn(s, id, &section) == kOk && isRecordStartIn(s, section, pos)) {
        int32_t* words = reinterpret_cast<int32_t*>(regionData(*holder, kRegionRecordStream));
        // Link words sit right after the two-word record head. They receive -1 when the text has
        // no link line.
        words[pos + 2] = source;
        words[pos + 3] = item;
    }
    return redrawAndRunWatchHandlers(holder, id);
}

int32_t runExportHandler(int32_t id, AppBlockHeader** holder, int32_t entryOffset, char** buffer, int32_t* size) {
    *buffer = nullptr;
    int32_t pos = 0;
    int32_t status = entryRecord(*holder, id, entryOffset, kRecExport, &pos);
    // On an error *buffer stays null and *size is 0.
    if (status != kOk) {
        *size = 0;
        return status;
    }
    // The lent block moves when the block grows: it is lent again and the
    // handler runs again.
    for (;;) {
        AppBlockHeader* block = *holder;
        double* scratch = nullptr;
        int32_t cells = 0, total = 0;
        // The export text is written into the largest free block of the display-list heap. That
        // memory is not reserved, so it is only valid until the heap next changes.
        findLargestFreeDisplayBlock(displayListHeapOf(block), &scratch, &cells, true, &total);
        if (scratch == nullptr || cells <= 0) {
            *size = 0;
            return kHxExhaustedRsrc;
        }
        // The capacity in bytes is 8 per cell, clamped to INT32_MAX. For example, 1000 cells give
        // 8000 bytes.
        const int64_t bytes = int64_t{cells} * 8;
        const int32_t capacity = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
        const int32_t offset = descriptorOffset(block, id, pos, labelSkip(recordStreamOf(block), pos, kRecExport));
        int32_t written = 0;
        HandlerRun run = handlerRun(id, offset, kRecExport, "export", getSelectedSubplot(id, block));
        run.textBuffer = reinterpret_cast<char*>(scratch);
        run.textLength = capacity;
        run.outLength = &written;
        // The handler is not allowed to grow the block itself, because that could move the lent
        // buffer under it. Growth happens here instead, and the loop lends a fresh buffer.
        run.growOnMemoryError = false;
        status = runHandler(holder, run);
        if (status == kOk) {
            *buffer = reinterpret_cast<char*>(scratch);
            *size = written;
            return kOk;
        }
        // The loop retries only for a growable error whose growth reports success in bit 0. Any
        // other failure ends the export.
        if (!isGrowableError(status) || (growForError(holder, status) & 1) == 0) {
            *size = 0;
            return status;
        }
    }
}

}  // namespace kvx
