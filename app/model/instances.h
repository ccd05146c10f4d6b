// Instances: one running application or plain figure each, with a 31000-byte
// record in region 1 of the block (stacked downwards from the region's end
// in creation order), a section of the record stream opened by a record 1
// carrying its id, a variable set and at most one display list. Ids are
// never reused.
#pragma once
#include <cstdint>

#include "app/model/block.h"
#include "app/model/persisted_layouts.h"

namespace kvx {

// Reserved variables of every instance.
enum ReservedVariable : int32_t {
    kVarXdata = 39,     // _xdata
    kVarLayout = 100,   // _pl: subplot layout
    kVarParams = 101,   // _ppl: per-subplot parameters, a list
    kVarSync = 102,     // _ssync
    kVar3d = 103,       // _3d
    kVarTitle = 104,    // _title
    kVarVersion = 105,  // _version
    kVarHelp = 106,     // _help
    kVarPath = 107,     // _hxpath
    kVarDataPath = 108, // _hxdpath
};

// Creates an instance: shrinks the display-list heap by one record (10000
// when its lists do not fit), makes its variable set with the reserved
// variables, fills the record and resets its layout. Nothing is left behind
// on failure. The caller grows the block and retries on a growable code.
int32_t createInstance(AppBlockHeader* block, int32_t* id);
// Back to a 1x1 grid showing no figure, with the block's default style.
void resetInstanceLayout(AppBlockHeader* block, int32_t id, bool resetExtent);
// Removes the variable set, frees the display list and compacts the records.
void deleteInstance(AppBlockHeader* block, int32_t id);

// The record of instance i in creation order (0 is the oldest), no check.
InstanceRecord* instanceRecordAt(AppBlockHeader* block, int32_t index);
InstanceRecord* findInstanceRecord(int32_t id, AppBlockHeader* block);  // null when unknown
int32_t* findInstanceFlags(int32_t id, AppBlockHeader* block);          // null when unknown
// The instance whose section name equals `name` (NUL-terminated), or whose
// name is `name` followed by "." and an extension; -1 when none.
int32_t findInstanceByName(AppBlockHeader* block, const char* name);
void requestRedrawAllInstances(AppBlockHeader* block);  // sets 0x100 on every instance

void setInstanceHostWindow(int32_t id, AppBlockHeader* block, int32_t window);
// The window of instance `id` (-1: the current instance; with a single
// instance in single-instance mode, that one). The resolved id, or -1 with
// window 0 when there is no such instance.
int32_t getInstanceHostWindow(int32_t id, AppBlockHeader* block, int32_t* window);

// A change of the sandbox byte marks the instance changed (0x008).
void setInstanceSandbox(int32_t id, AppBlockHeader* block, bool on);
bool isInstanceSandboxed(int32_t id, AppBlockHeader* block);

// The first record of `code` after the instance's record 1 that belongs to
// its selected language: its first payload word (a text length) and the
// address of the words after it. 10042 at the next section, the end, or the
// first menu or figure record; 10043 without a section.
int32_t findHeaderRecord(int32_t id, AppBlockHeader* block, int32_t code, const char** payload, int32_t* length);
// Instance texts by letter: 't' title, 'v' version, 'h' help, 's' source
// path, 'd' data path. Pushes the reserved variable's char array, else the
// header record's text, else an empty string; 12 for another letter.
int32_t pushInstanceText(char letter, AppBlockHeader* block, int32_t id);
// Stores the UTF-8 text (null: the empty double array) in the reserved
// variable of the letter at the current level.
int32_t setInstanceText(const char* text, AppBlockHeader* block, int32_t id, int32_t length, char letter);

// Element subplot + 1 of the _ppl list (one level back with
// previousLevel); [] when the subplot is negative or the list is absent or
// too short.
int32_t pushSubplotParam(AppBlockHeader* block, int32_t subplot, int32_t id, bool previousLevel);
// Pops the top value into element subplot + 1 of _ppl (padding with []);
// a negative subplot only pops.
int32_t storeSubplotParam(AppBlockHeader* block, int32_t subplot, int32_t id);

// 0 for a 1x1 grid; else the only selected subplot of the grid; -1 when
// none or several are selected or the instance is unknown.
int32_t getSelectedSubplot(int32_t id, AppBlockHeader* block);
// The first instance after `afterId` (from the first when -1) that needs a
// repaint; -1 when none.
int32_t nextInstanceToRepaint(int32_t afterId, AppBlockHeader* block);
int32_t instanceNeedsRepaint(int32_t id, AppBlockHeader* block);

}  // namespace kvx
