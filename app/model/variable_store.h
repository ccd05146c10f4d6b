// The variable store: every instance's declared variables with 16 undo
// levels, kept in region 4 of the application memory block.
//
// Layout (persisted byte for byte by packages, little-endian):
//   VariableStoreHeader (28 bytes), then the set area (setAreaCapacity
//   words), then the arena of 8-byte cells, which ends at the end of the
//   region. A set is, in 32-bit words from its start:
//     0 length, 1 key (instance id), 2 n, 3 levelsUsed, 4 currentLevel,
//     5 + 2i varId, 6 + 2i flags                      (variable i)
//     5 + 2n + L(n + 1)                               level word of level L
//     6 + 2n + L(n + 1) + i                           slot of variable i
//   The 16 levels are laid out by the set's first reset; until then the set
//   holds only its header and variable pairs (levelsUsed 0).
// Slots: >= 0 an arena block index (cells from arenaStart), -1 empty value,
// -2 no value, -3 stale. Arena blocks are a header cell {refCount, dataCells}
// (refCount below 1: free) and their data cells; a stored value is an engine
// value record (16-byte header, then its cells).
//
// Every operation returns 0 or an error code unless said otherwise; an
// operation on a missing set answers 10047 and changes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvx {

constexpr int32_t kUndoLevels = 16;
constexpr int32_t kMinVariableStoreBytes = 8192;
constexpr int32_t kSetReserveWords = 128;  // a new set leaves at least this free

// Slot values.
constexpr int32_t kSlotEmpty = -1;
constexpr int32_t kSlotNoValue = -2;
constexpr int32_t kSlotStale = -3;

// Variable flag bit 0: declared _nondumpable.
constexpr int32_t kVarNondumpable = 1;

struct VariableStoreHeader {
    int32_t size;             // bytes of the region
    int32_t levelsPerSet;     // 16
    int32_t setAreaCapacity;  // words available for the sets
    int32_t setCount;
    int32_t arenaCells;
    int32_t arenaStart;  // first arena cell, counted in 8-byte cells from the region start
    uint8_t compacted;   // no released block since the last compaction
    uint8_t pad[3];
};
static_assert(sizeof(VariableStoreHeader) == 28, "variable store header layout");
static_assert(offsetof(VariableStoreHeader, arenaStart) == 20, "variable store header layout");
static_assert(offsetof(VariableStoreHeader, compacted) == 24, "variable store header layout");

// Header cell of an arena block.
struct ArenaBlockHeader {
    int32_t refCount;
    int32_t dataCells;
};
static_assert(sizeof(ArenaBlockHeader) == 8, "arena block header layout");

// Lays out an empty store over `size` bytes at `region` (8-byte aligned);
// 10005 below 8192 bytes.
int32_t initVariableStore(void* region, VariableStoreHeader** store, int32_t size);
// The region grew to newSize bytes (the store's content is still at its start);
// 10005 when smaller.
int32_t resizeVariableStore(int32_t newSize, VariableStoreHeader* store);

int32_t createVariableSet(VariableStoreHeader* store, int32_t key);
int32_t removeVariableSet(int32_t key, VariableStoreHeader* store);
int32_t declareVariable(int32_t key, VariableStoreHeader* store, int32_t varId, int32_t flag);
bool variableSetContains(const VariableStoreHeader* store, int32_t varId, int32_t key);
int32_t nthVariable(int32_t index, int32_t key, const VariableStoreHeader* store, bool skipFlagged,
                    int32_t* varId);
// The set's variable ids in set order (flagged ones left out when
// skipFlagged), in one pass.
int32_t listVariables(const VariableStoreHeader* store, int32_t key, bool skipFlagged, std::vector<int32_t>* varIds);
// Number of variables of the set (-1 without the set).
int32_t variableCount(const VariableStoreHeader* store, int32_t key);
int32_t resetVariableSet(int32_t key, VariableStoreHeader* store);

int32_t pushUndoLevel(VariableStoreHeader* store, int32_t key);
int32_t dropNewestUndoLevel(VariableStoreHeader* store, int32_t key);
int32_t undoLevel(VariableStoreHeader* store, int32_t key);
int32_t redoLevel(VariableStoreHeader* store, int32_t key);
// Makes the current level the only one: the levels before it (undo) and
// after it (redo) are released, and it becomes level 0. An instance's
// start state is kept so, with nothing to undo.
int32_t keepOnlyCurrentLevel(VariableStoreHeader* store, int32_t key);
// levelsUsed and currentLevel of the set; 10047 without it.
int32_t getUndoState(const VariableStoreHeader* store, int32_t key, int32_t* levelsUsed, int32_t* currentLevel);

// The value record stored in the slot: its cells (record header included)
// and address; cells 0 and no data when the slot holds no stored value.
int32_t getStoredValue(int32_t key, VariableStoreHeader* store, int32_t levelsBack, int32_t varId, int32_t* cells,
                       void** data);
// Makes room for a value record of `cells` cells in the slot and returns
// where to write it (none for cells below 1: the slot becomes an empty
// value). A failure keeps the slot's old value.
int32_t storeValue(VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId, int32_t cells,
                   void** data);
int32_t markStale(VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId);
bool hasValue(const VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId);
bool isStale(const VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId);
int32_t clearStale(int32_t key, VariableStoreHeader* store, int32_t levelsBack);

// Consistency walk for tests and the packager: the sets tile their used
// area, every level and slot is in range, the arena blocks tile the arena,
// every slot refers to a used block and every block's refCount equals the
// number of slots referring to it. 0 when sound, else 600.
int32_t checkVariableStore(const VariableStoreHeader* store);

// The store as a package keeps it, from a copy (the store is not changed):
// the header and the used set words (setAreaCapacity = those words), then
// the arena compacted to its used cells and one free header cell of no data
// cells. `header` receives 28 + 4 x set words bytes, `cells` the cells.
void packVariableStoreImage(const VariableStoreHeader* store, std::string* header, std::string* cells);

// Whether every used arena block holds a whole value record: its 16-byte
// header and as many cells as the header's size word says (a store read
// from outside is checked before any value is pushed from it).
bool storedValuesFitTheirBlocks(const VariableStoreHeader* store);

// Reads `bytes` bytes into `destination`; false when the read fails.
struct StoreReader {
    bool (*read)(void* data, void* destination, int32_t bytes);
    void* data;
};
// Restores a store from a package over the region (regionSize bytes):
// headerBytes of header and sets, then arenaCells cells of arena placed at
// the first 8-byte boundary after them. 10009 when the region is too small,
// 600 when a read fails or the content is inconsistent.
int32_t readVariableStore(const StoreReader& reader, void* region, int32_t regionSize, int32_t headerBytes,
                          int32_t arenaCells, VariableStoreHeader** store);

}  // namespace kvx
