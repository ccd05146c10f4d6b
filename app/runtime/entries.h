// The entries an application offers the host: menus (with menu titles and
// submenus), figure choices, import and export commands, with their enabled
// and checked states.
//
// Entry kinds: 0 menus, 1 figures, 2 import groups, 3 all imports, 4 exports.
// An entry is named by its offset from its section's start.
#pragma once
#include <cstdint>

#include "app/model/record_stream.h"

namespace kvx {

struct AppBlockHeader;

enum AppEntryKind : int32_t {
    kEntryMenus = 0,
    kEntryFigures = 1,
    kEntryImportGroups = 2,
    kEntryImports = 3,
    kEntryExports = 4,
};

// Submenu marks.
constexpr int32_t kSubmenuBegins = 1;
constexpr int32_t kSubmenuEnds = -1;

// The label of menus outside any beginmenu.
constexpr const char* kDefaultMenuTitle = "Settings";

// Entry state bits.
constexpr int32_t kEntryEnabled = 1;
constexpr int32_t kEntryChecked = 2;

struct EntryResult {
    int32_t offset = 0;
    const char* label = nullptr;  // none for a bare structural entry
    int32_t labelLength = 0;
    int32_t submenuMark = 0;  // kSubmenuBegins, kSubmenuEnds or 0
    bool isTitle = false;
};

// The next entry of `kind` in the section at `sectionPos` after the entry
// at offset `previous` (-1: the first call). `withSubmenus` and `withTitles`
// say whether the caller takes submenu marks and menu titles (titles are
// given for menus only). 10042 when
// none is left; kind 5 gives 10042, other kinds 12.
int32_t nextEntryIn(const RecordStream& s, int32_t sectionPos, int32_t languageRecord, int32_t kind,
                    int32_t previous, bool withSubmenus, bool withTitles, EntryResult* out);

// Whether the entry (a handler record at stream position `pos`) needs a
// selected subplot: its handler takes or returns _param.
bool entryNeedsSubplot(const RecordStream& s, int32_t pos);

// The block form: `*pos` is -1 on the first call, then the previous entry's
// offset, and receives the entry's offset. submenuMark and isTitle may be
// null: without them no submenu marks or titles are given. 10043 without a
// section.
int32_t nextInstanceEntry(AppBlockHeader* block, int32_t id, int32_t kind, int32_t* pos, const char** label,
                          int32_t* labelLength, int32_t* submenuMark, int32_t* isTitle);

// The entry's state from the instance's menu-state cache: bit 0 enabled,
// bit 1 checked. A beginlanguage entry is enabled, and checked when it is
// the selected language; an entry that is no menu, import or export is
// enabled. While the cache is stale (flag 0x008, or clipKey differs from
// the key it was computed for) the cache is computed again first by the
// application's _menuFlags (computeEntryStates). 0 for an unknown instance.
int32_t getInstanceEntryState(AppBlockHeader* block, int32_t id, int32_t entryOffset, int32_t clipKey,
                              const char* clipText, int32_t clipLength);

// The state of a figure choice (a figure entry's offset, or -3 to remove).
int32_t getFigureChoiceState(AppBlockHeader* block, int32_t id, int32_t figure);

}  // namespace kvx
