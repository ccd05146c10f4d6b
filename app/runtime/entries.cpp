// Menu, figure, import and export entries of an application and their states.
#include "app/runtime/entries.h"

#include "app/model/block.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/runtime/menu_handlers.h"

namespace kvx {

namespace {

// Maps an entry kind to the record code it enumerates; kinds 2 and 3 both map to imports. The
// index is not checked here, so callers must keep kind within 0 to 4.
int32_t kindCode(int32_t kind) {
    static const int32_t kCodes[] = {kRecMenu, kRecFigure, kRecImport, kRecImport, kRecExport};
    return kCodes[kind];
}

bool isStructural(int32_t code) {
    return code == kRecSeparator || code == kRecBeginSubmenu || code == kRecEndSubmenu || code == kRecBeginMenu;
}

// The label of a record that carries one (after the link words of an import).
bool labelOf(const RecordStream& s, int32_t at, int32_t code, int32_t length, StringRef* label) {
    // An import's label begins four positions into its record, after its link words; for other
    // records it begins two positions in. The string must end within the record.
    const int32_t first = at + (code == kRecImport ? 4 : 2);
    return readStringAt(s, first, at + length, label, nullptr);
}

// Bundles what every scan of one section shares: the stream, the section's end and the kind being
// enumerated.
struct EntryScan {
    const RecordStream& s;
    int32_t end;
    int32_t kind;

    // A record that is an entry of the kind (an import group counts its
    // labelled imports only, except on a first call).
    bool isKindRecord(int32_t at, int32_t code, int32_t length, bool firstCall) const {
        // For import groups after the first call, an import with a missing or empty label belongs
        // to the group before it and is not a separate entry.
        if (code != kindCode(kind)) return false;
        if (kind != kEntryImportGroups || firstCall) return true;
        StringRef label{};
        return labelOf(s, at, code, length, &label) && label.length > 0;
    }

    // Whether an entry of the kind, or a record 23, counts after `at`.
    bool entryFollows(int32_t at, LanguageSwitch languages) const {
        // Looks past the record at `at` for a later entry or header in the section, skipping
        // records the language switch excludes. languages is a copy, so the caller's switch stays
        // where it was.
        int32_t code = 0, length = 0;
        recordAt(s, at, &code, &length);
        for (at += length; at < end && recordAt(s, at, &code, &length); at += length) {
            languages.see(s, at, code, length);
            if (!languages.counting()) continue;
            if (code == kRecHeader || isKindRecord(at, code, length, false)) return true;
        }
        return false;
    }

    // The end of the submenu opened at `at` (after its matching endsubmenu,
    // nested ones counted) and whether it holds a record of the kind.
    int32_t submenuEnd(int32_t at, bool* holdsEntry) const {
        // Depth tracks nesting: begin, begin, end, end takes depth through 1, 2, 1 and 0, and
        // returns the position after the second end. An unterminated submenu runs to the section
        // end, and holdsEntry looks only at record codes, not labels.
        int32_t code = 0, length = 0;
        recordAt(s, at, &code, &length);
        int32_t depth = 1;
        *holdsEntry = false;
        for (at += length; at < end && recordAt(s, at, &code, &length); at += length) {
            if (code == kRecBeginSubmenu) ++depth;
            if (code == kRecEndSubmenu && --depth == 0) return at + length;
            if (code == kindCode(kind)) *holdsEntry = true;
        }
        return end;
    }
};

}  // namespace

// Returns the next entry after the one at offset previous, measured from the section start; a
// negative previous means a first call. Records outside the selected language are skipped, a
// header ends the entries, and running out of records gives kHxUndefElement. A previous of 0 marks
// the default menu title returned by a first call, so the next call starts at the section's first
// record as a later call.
int32_t nextEntryIn(const RecordStream& s, int32_t sectionPos, int32_t languageRecord, int32_t kind,
                    int32_t previous, bool withSubmenus, bool withTitles, EntryResult* out) {
    *out = EntryResult{};
    // Kind 5 reports no element, while any kind outside 0 to 5 is illegal.
    if (kind == 5) return kHxUndefElement;
    if (kind < 0 || kind > 5) return kIllegal;
    int32_t code = 0, length = 0;
    if (!recordAt(s, sectionPos, &code, &length) || code != kRecSection) return kHxNonexistentInstance;
    const EntryScan scan{s, sectionEndIn(s, sectionPos), kind};
    const bool firstCall = previous < 0;
    // Menu titles belong to the menus: for other kinds a beginmenu is a
    // structural record like any other.
    withTitles = withTitles && kind == kEntryMenus;

    // Where to start, and whether a bare structural entry may come next: not
    // before the first entry, nor directly after a bare structural entry.
    int32_t at = sectionPos + length;
    bool structuralAllowed = false;
    if (previous > 0) {
        at = sectionPos + previous;
        // previous must name a record start within the section, else nothing follows.
        if (!isRecordStartIn(s, sectionPos, at)) return kHxUndefElement;
        recordAt(s, at, &code, &length);
        // A record is bare when it was returned as a plain structural entry: a separator, a
        // submenu mark when submenus are not expanded, or a beginmenu when titles are not. After a
        // bare entry another structural entry may not come directly, so two bare structural
        // entries are never returned in a row.
        const bool bare = code == kRecSeparator ||
                          (!withSubmenus && (code == kRecBeginSubmenu || code == kRecEndSubmenu)) ||
                          (!withTitles && code == kRecBeginMenu);
        structuralAllowed = !bare;
        at += length;
    }

    LanguageSwitch languages(sectionPos, languageRecord);
    StringRef label{};
    auto entry = [&](int32_t pos, bool withLabel) {
        out->offset = pos - sectionPos;
        if (withLabel) {
            out->label = label.text;
            out->labelLength = label.length;
        }
        return 0;
    };
    bool seenBeginMenu = false;
    while (at < scan.end && recordAt(s, at, &code, &length)) {
        languages.see(s, at, code, length);
        if (!languages.counting()) {
            at += length;
            continue;
        }
        if (code == kRecHeader) return kHxUndefElement;
        const bool labelled = code == kindCode(kind) || code == kRecBeginMenu || code == kRecBeginSubmenu;
        // Every labelled record must carry a readable label; one that does not ends the scan with
        // an error.
        if (labelled && !labelOf(s, at, code, length, &label)) return kHxUndefElement;
        if (scan.isKindRecord(at, code, length, firstCall)) {
            // When titles are wanted and the first menu comes before any beginmenu, a first call
            // returns the default title at offset 0 instead, with its label length fixed at 8. The
            // menu itself comes on the next call.
            if (withTitles && firstCall && !seenBeginMenu) {
                out->offset = 0;
                out->label = kDefaultMenuTitle;
                out->labelLength = 8;
                out->isTitle = true;
                return 0;
            }
            return entry(at, true);
        }
        if (code == kRecBeginMenu) {
            seenBeginMenu = true;
            if (withTitles) {
                out->isTitle = true;
                return entry(at, true);
            }
        }
        // With submenus expanded, a submenu holding at least one record of the kind is returned as
        // its begin mark, and its end record is returned later as the end mark.
        if (withSubmenus && code == kRecBeginSubmenu) {
            bool holdsEntry = false;
            const int32_t after = scan.submenuEnd(at, &holdsEntry);
            if (holdsEntry) {
                out->submenuMark = kSubmenuBegins;
                return entry(at, true);
            }
            at = after;  // an empty submenu gives nothing
            continue;
        }
        if (withSubmenus && code == kRecEndSubmenu) {
            out->submenuMark = kSubmenuEnds;
            return entry(at, false);
        }
        // A structural record becomes an entry only when one is allowed and some entry or header
        // follows it, so a trailing separator ends the list.
        if (isStructural(code) && structuralAllowed) {
            if (!scan.entryFollows(at, languages)) return kHxUndefElement;
            return entry(at, false);
        }
        at += length;
    }
    return kHxUndefElement;
}

// True when the entry's descriptor writes _param or reads it as a non-constant input; an
// unreadable descriptor gives false.
bool entryNeedsSubplot(const RecordStream& s, int32_t pos) {
    constexpr int32_t kParamVariable = 33;  // _param
    HandlerDescriptor d;
    if (!readRecordDescriptor(s, pos, &d)) return false;
    for (int32_t i = 0; i < d.nout; ++i)
        if (d.outputs[i] == kParamVariable) return true;
    for (int32_t i = 0; i < d.nin; ++i)
        if (!d.inputIsConstant(i) && d.inputs[i] == kParamVariable) return true;
    return false;
}

// Adapts nextEntryIn to an instance. *pos carries the previous offset in and the new offset out,
// and an instance without a record uses language record -2. Passing null for submenuMark or
// isTitle turns submenu marks or titles off.
int32_t nextInstanceEntry(AppBlockHeader* block, int32_t id, int32_t kind, int32_t* pos, const char** label,
                          int32_t* labelLength, int32_t* submenuMark, int32_t* isTitle) {
    const RecordStream s = recordStreamOf(block);
    int32_t section = 0;
    if (int32_t status = findSectionIn(s, id, &section)) return status;
    const InstanceRecord* record = findInstanceRecord(id, block);
    EntryResult r;
    const int32_t status = nextEntryIn(s, section, record ? record->languageRecord : -2, kind, *pos,
                                       submenuMark != nullptr, isTitle != nullptr, &r);
    if (status) return status;
    *pos = r.offset;
    *label = r.label;
    *labelLength = r.labelLength;
    if (submenuMark) *submenuMark = r.submenuMark;
    if (isTitle) *isTitle = r.isTitle ? 1 : 0;
    return 0;
}

// Returns the enabled and checked bits for the entry at entryOffset. A missing instance or section
// gives 0, and an offset that names no record gives enabled. A language entry is also checked when
// it is the instance's language record. Cached states are recomputed when the instance changed or
// the clip key differs, and the record is then looked up again.
int32_t getInstanceEntryState(AppBlockHeader* block, int32_t id, int32_t entryOffset, int32_t clipKey,
                              const char* clipText, int32_t clipLength) {
    const InstanceRecord* record = findInstanceRecord(id, block);
    const RecordStream s = recordStreamOf(block);
    int32_t section = 0;
    if (!record || findSectionIn(s, id, &section)) return 0;
    const int32_t at = section + entryOffset;
    int32_t code = 0, length = 0;
    if (entryOffset <= 0 || !isRecordStartIn(s, section, at)) return kEntryEnabled;
    recordAt(s, at, &code, &length);
    if (code == kRecBeginLanguage)
        return kEntryEnabled | (entryOffset == record->languageRecord ? kEntryChecked : 0);
    if (code != kRecMenu && code != kRecImport && code != kRecExport) return kEntryEnabled;
    if ((record->flags & kInstanceChanged) || clipKey != record->menuStateKey) {
        computeEntryStates(block, id, clipKey, clipText, clipLength);
        record = findInstanceRecord(id, block);
    }

    // The entry's place among the menus, import groups or exports of the
    // section, in record order.
    int32_t index = 0;
    int32_t c = 0, l = 0;
    // The index counts earlier records of the same code, starting from zero, and for imports only
    // the labelled ones. With imports A (labelled), u (unlabelled) and B (labelled), A gets 0 and
    // B gets 1, while u counts 1 and then steps back to 0, the index of A's group.
    for (int32_t p = section; p < at && recordAt(s, p, &c, &l); p += l) {
        if (c != code) continue;
        StringRef label{};
        if (code != kRecImport || (labelOf(s, p, c, l, &label) && label.length > 0)) ++index;
    }
    StringRef label{};
    if (code == kRecImport && (!labelOf(s, at, code, length, &label) || label.length == 0))
        index = index > 0 ? index - 1 : 0;  // a member of the group before it
    // Entries past the stored state bytes are reported as enabled.
    if (index >= kEntryStateBytes) return kEntryEnabled;
    const uint8_t* states = code == kRecMenu ? record->menuStates
                            : code == kRecImport ? record->importStates
                                                 : record->exportStates;
    return states[index] & (kEntryEnabled | kEntryChecked);
}

// The choice is enabled when a subplot is selected, when the layout is one by one, or when a free
// layout has room for another subplot and the figure is known. In a free layout with no selection
// it is never checked; otherwise it is checked when the selected subplot shows this figure.
int32_t getFigureChoiceState(AppBlockHeader* block, int32_t id, int32_t figure) {
    const InstanceRecord* record = findInstanceRecord(id, block);
    if (!record) return 0;
    const int32_t selected = getSelectedSubplot(id, block);
    const bool oneByOne = record->rows == 1 && record->columns == 1;
    const bool roomInFreeLayout =
        record->freeLayout && record->rows * record->columns < record->maxSubplots && figure != kUnknownFigure;
    int32_t state = selected >= 0 || oneByOne || roomInFreeLayout ? kEntryEnabled : 0;
    if (record->freeLayout && selected < 0) return state;
    if (selected >= 0 && selected < kMaxSubplots && record->subplots[selected].figure == figure)
        state |= kEntryChecked;
    return state;
}

}  // namespace kvx
