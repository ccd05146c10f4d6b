// The shell's entries at run time: the menu-state cache computed by the
// application's generated _menuFlags, and running a menu entry, an import
// and an export.
#pragma once
#include <cstdint>
#include <vector>

#include "app/model/block.h"

namespace kvx {

// Runs _menuFlags for the instance (inputs: its variables, the type of the
// clipboard text, the selected subplot's parameter) and fills the
// instance's menu, import-group and export states; without the function
// every entry is enabled and unchecked. Clears flag 0x008, sets 0x100 and
// stores clipKey. `importStates`, when given, receives the state of every
// import record in order (before groups are merged).
int32_t computeEntryStates(AppBlockHeader* block, int32_t id, int32_t clipKey, const char* clipText,
                           int32_t clipLength, std::vector<uint8_t>* importStates = nullptr);

// Runs the menu entry at `entryOffset` behind a fresh undo level (dropped
// again on error; a cancellation answers 0), then the pending compile,
// init or language set-up, the redraw and the watch handlers.
int32_t runMenuHandler(int32_t id, AppBlockHeader** holder, int32_t entryOffset);

// Runs the import at `entryOffset` (or, for the first of a group, the
// first enabled import of the group for the text's type) with `text` as
// its data; the text's "%HX link ## **" line goes into the import record.
int32_t runImportHandler(const char* text, AppBlockHeader** holder, int32_t id, int32_t entryOffset, int32_t length);

// Runs the export at `entryOffset` into a lent display-list block: the
// text's address and its length through `size`. The text stays valid
// until the display-list heap next changes.
int32_t runExportHandler(int32_t id, AppBlockHeader** holder, int32_t entryOffset, char** buffer, int32_t* size);

// The link line of import text: the source instance and item ("%HX link ##
// **" after the first line), -1 for those not read.
void parseImportLink(const char* text, int32_t length, int32_t* source, int32_t* item);

}  // namespace kvx
