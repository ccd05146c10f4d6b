// The variable store: sets, undo levels and the reference-counted arena.
#include "app/model/variable_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/model/hx_errors.h"

namespace kvx {

namespace {

// The set area starts right after the store header and is counted in 4-byte words. The arena lies
// further up and is counted in 8-byte cells from arenaStart.
constexpr int32_t kHeaderBytes = static_cast<int32_t>(sizeof(VariableStoreHeader));
// A set's header words are its length in words, its key, its variable count n, its levels used and
// its current level.
constexpr int32_t kSetHeaderWords = 5;

// Words of a set of n variables without and with its levels.
int32_t bareSetWords(int32_t n) { return kSetHeaderWords + 2 * n; }
// A bare set holds only its header and n (id, flags) pairs. A laid-out set adds kUndoLevels
// levels, each one level word plus n slots. Example: n = 3 gives 11 bare words and 11 + 4 *
// kUndoLevels full words.
int32_t fullSetWords(int32_t n) { return bareSetWords(n) + kUndoLevels * (n + 1); }

int32_t* setArea(VariableStoreHeader* store) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(store) + kHeaderBytes);
}
const int32_t* setArea(const VariableStoreHeader* store) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(store) + kHeaderBytes);
}

// The index counts cells from arenaStart, in 64 bits so a large index cannot wrap. Each block is
// one header cell followed by its dataCells cells.
ArenaBlockHeader* arenaBlock(VariableStoreHeader* store, int32_t index) {
    return reinterpret_cast<ArenaBlockHeader*>(reinterpret_cast<char*>(store) +
                                               (int64_t{store->arenaStart} + index) * 8);
}
const ArenaBlockHeader* arenaBlock(const VariableStoreHeader* store, int32_t index) {
    return reinterpret_cast<const ArenaBlockHeader*>(reinterpret_cast<const char*>(store) +
                                                     (int64_t{store->arenaStart} + index) * 8);
}

// One set, seen through its words.
struct SetRef {
    int32_t* w = nullptr;

    explicit operator bool() const { return w != nullptr; }
    int32_t& length() const { return w[0]; }
    int32_t key() const { return w[1]; }
    int32_t& n() const { return w[2]; }
    int32_t& levelsUsed() const { return w[3]; }
    int32_t& current() const { return w[4]; }
    // The set's length tells its form: exactly the full size means laid out, and anything else
    // means bare.
    bool laidOut() const { return w[0] == fullSetWords(w[2]); }
    int32_t varId(int32_t i) const { return w[kSetHeaderWords + 2 * i]; }
    int32_t varFlags(int32_t i) const { return w[kSetHeaderWords + 2 * i + 1]; }
    // Level l begins after the pairs and is n + 1 words long: its level word, then one slot per
    // variable in declaration order.
    int32_t* level(int32_t level) const { return w + bareSetWords(w[2]) + level * (w[2] + 1); }
    int32_t* slots(int32_t level) const { return this->level(level) + 1; }
    int32_t indexOf(int32_t id) const {
        for (int32_t i = 0; i < w[2]; ++i)
            if (varId(i) == id) return i;
        return -1;
    }
};

// Sets lie back to back, so the used size is found by hopping from one length to the next.
int32_t usedSetWords(const VariableStoreHeader* store) {
    const int32_t* p = setArea(store);
    int32_t used = 0;
    for (int32_t s = 0; s < store->setCount; ++s) used += p[used];
    return used;
}

// A linear walk; a null SetRef means no set has the key.
SetRef findSet(const VariableStoreHeader* store, int32_t key) {
    int32_t* p = const_cast<int32_t*>(setArea(store));
    int32_t at = 0;
    for (int32_t s = 0; s < store->setCount; ++s) {
        if (p[at + 1] == key) return SetRef{p + at};
        at += p[at];
    }
    return SetRef{};
}

// Makes `add` words of room at word `at` of the set area by moving what
// follows up; the caller checked the capacity.
void openGap(VariableStoreHeader* store, int32_t at, int32_t add) {
    // usedSetWords reads the current set lengths. The gap must therefore be opened before the
    // caller adds `add` to a length; otherwise the move would count the new words as used.
    int32_t* p = setArea(store);
    const int32_t used = usedSetWords(store);
    std::memmove(p + at + add, p + at, static_cast<size_t>(used - at) * 4);
}

int32_t offsetInArea(VariableStoreHeader* store, const SetRef& set) {
    return static_cast<int32_t>(set.w - setArea(store));
}

// Negative slots are markers, not blocks. A block whose count falls below 1 is free again and may
// now be a hole below used blocks, so compacted is cleared to allow another compaction.
void release(VariableStoreHeader* store, int32_t slot) {
    if (slot < 0) return;
    ArenaBlockHeader* b = arenaBlock(store, slot);
    if (--b->refCount < 1) store->compacted = 0;
}

void retain(VariableStoreHeader* store, int32_t slot) {
    if (slot >= 0) ++arenaBlock(store, slot)->refCount;
}

// Releases every value of the level and clears it (level word 0, slots -2).
void clearLevel(VariableStoreHeader* store, const SetRef& set, int32_t level) {
    int32_t* word = set.level(level);
    word[0] = 0;
    for (int32_t i = 0; i < set.n(); ++i) {
        release(store, word[1 + i]);
        word[1 + i] = kSlotNoValue;
    }
}

void dropOldestLevel(VariableStoreHeader* store, const SetRef& set) {
    // Releases level 0, slides levels 1 to used - 1 down by one, and resets the top level without
    // releasing it, since its values now belong to the level below. Example: used 3 and current 2
    // become used 2 and current 1.
    const int32_t used = set.levelsUsed();
    clearLevel(store, set, 0);
    const int32_t levelWords = set.n() + 1;
    std::memmove(set.level(0), set.level(1), static_cast<size_t>(used - 1) * levelWords * 4);
    int32_t* last = set.level(used - 1);
    last[0] = 0;
    for (int32_t i = 0; i < set.n(); ++i) last[1 + i] = kSlotNoValue;
    set.levelsUsed() = used - 1;
    set.current() = std::max(0, set.current() - 1);
}

void dropNewestLevel(VariableStoreHeader* store, const SetRef& set) {
    // If current sat on the dropped level it moves down to the new newest level. Every caller here
    // first makes sure more than one level is used.
    const int32_t newest = set.levelsUsed() - 1;
    clearLevel(store, set, newest);
    set.levelsUsed() = newest;
    if (set.current() >= newest) set.current() = newest - 1;
}

// Calls fn(slot&) for every slot of every used level of every laid-out set.
template <typename Fn>
void forEachSlot(VariableStoreHeader* store, Fn fn) {
    // Bare sets have no slots, and levels at or above levelsUsed hold no values, so both are
    // skipped.
    int32_t* p = setArea(store);
    int32_t at = 0;
    for (int32_t s = 0; s < store->setCount; ++s) {
        SetRef set{p + at};
        if (set.laidOut())
            for (int32_t level = 0; level < set.levelsUsed(); ++level)
                for (int32_t i = 0; i < set.n(); ++i) fn(set.slots(level)[i]);
        at += set.length();
    }
}

// First fit of k data cells; a free block is merged with the free blocks
// after it first, and must keep room for the header of its remainder.
int32_t tryAllocate(VariableStoreHeader* store, int32_t k) {
    // Example: a free block of 10 data cells asked for k = 4 becomes a used block of 4 cells at
    // `at`, followed by a free block of 10 - 4 - 1 = 5 cells at at + 5. A free block of exactly k
    // cells is passed over, because no remainder header would fit. Merges made while scanning
    // stay, even when the merged block is still too small.
    const int32_t total = store->arenaCells;
    int32_t at = 0;
    while (at < total) {
        ArenaBlockHeader* b = arenaBlock(store, at);
        if (b->refCount < 1) {
            int32_t next = at + 1 + b->dataCells;
            while (next < total && arenaBlock(store, next)->refCount < 1) {
                b->dataCells += 1 + arenaBlock(store, next)->dataCells;
                next = at + 1 + b->dataCells;
            }
            if (int64_t{b->dataCells} >= int64_t{k} + 1) {
                const int32_t rest = b->dataCells - k - 1;
                // The count starts at 1, for the one slot in which the caller stores the index.
                b->refCount = 1;
                b->dataCells = k;
                ArenaBlockHeader* tail = arenaBlock(store, at + 1 + k);
                tail->refCount = 0;
                tail->dataCells = rest;
                return at;
            }
        }
        at += 1 + b->dataCells;
    }
    return -1;
}

// Moves the used blocks down in order and rewrites every slot. The new
// index of each used block is parked in its refCount while the slots are
// rewritten; the counts are then rebuilt from the slots.
void compactArena(VariableStoreHeader* store) {
    // Pass one parks the new index + 1 in each used block's count, keeping it at 1 or more so the
    // later passes still see the block as used. Example: a free block of 3 cells followed by a
    // used block at 3 parks 1 in that block, and the next pass turns slots holding 3 into 0.
    const int32_t total = store->arenaCells;
    int32_t newEnd = 0;
    for (int32_t at = 0; at < total;) {
        ArenaBlockHeader* b = arenaBlock(store, at);
        const int32_t cells = 1 + b->dataCells;
        if (b->refCount >= 1) {
            b->refCount = newEnd + 1;
            newEnd += cells;
        }
        at += cells;
    }
    forEachSlot(store, [&](int32_t& slot) {
        if (slot >= 0) slot = arenaBlock(store, slot)->refCount - 1;
    });
    // Blocks only move down, and in address order, so a move never overwrites a block still to be
    // read. memmove covers any overlap with the block's old place.
    for (int32_t at = 0; at < total;) {
        ArenaBlockHeader* b = arenaBlock(store, at);
        const int32_t cells = 1 + b->dataCells;
        if (b->refCount >= 1) {
            const int32_t to = b->refCount - 1;
            if (to != at) std::memmove(arenaBlock(store, to), b, static_cast<size_t>(cells) * 8);
            arenaBlock(store, to)->refCount = 0;
        }
        at += cells;
    }
    // Everything from newEnd up becomes one free block.
    if (newEnd < total) {
        ArenaBlockHeader* freeBlock = arenaBlock(store, newEnd);
        freeBlock->refCount = 0;
        freeBlock->dataCells = total - newEnd - 1;
    }
    // Counts were zeroed as the blocks moved. Each slot adds one back, so every count ends equal
    // to the number of slots naming its block.
    forEachSlot(store, [&](int32_t& slot) { retain(store, slot); });
    store->compacted = 1;
}

int32_t allocateCells(VariableStoreHeader* store, int32_t k) {
    // Compaction runs only while compacted is 0, at most once per call, and then the first fit is
    // retried.
    int32_t at = tryAllocate(store, k);
    if (at < 0 && !store->compacted) {
        compactArena(store);
        at = tryAllocate(store, k);
    }
    return at;
}

// The set, its laid-out level and the target level `levelsBack` below the
// current one (negative counts as 0).
int32_t locateLevel(const VariableStoreHeader* store, int32_t key, int32_t levelsBack, SetRef* set, int32_t* level) {
    *set = findSet(store, key);
    // Bare sets, and sets with no level used, have no slots to address.
    if (!*set || !set->laidOut() || set->levelsUsed() < 1) return kHxNonexistentUndoSet;
    *level = set->current() - std::max(0, levelsBack);
    // levelsBack counts down from the current level: current 3 and levelsBack 2 give level 1,
    // while levelsBack 5 gives -2 and fails. Levels above current, kept for redo, are never
    // reached this way.
    if (*level < 0) return kHxNonexistentUndoSet;
    return 0;
}

int32_t* locateSlot(const VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId,
                    int32_t* code) {
    SetRef set;
    int32_t level = 0;
    *code = locateLevel(store, key, levelsBack, &set, &level);
    if (*code) return nullptr;
    // A null result always comes with its reason in *code.
    const int32_t i = set.indexOf(varId);
    if (i < 0) {
        *code = kHxVarNotFound;
        return nullptr;
    }
    return set.slots(level) + i;
}

void layOut(VariableStoreHeader* store, int32_t size) {
    // Sizes are in bytes. The set area gets (size - 36) / 32 words, and the arena gets what
    // remains in whole cells, placed to end on the region's last 8-byte boundary. Example: size
    // 1000 gives 30 set words and 105 cells starting at cell 20, covering bytes 160 to 1000.
    store->size = size;
    store->setAreaCapacity = (size - 36) / 32;
    store->arenaCells = (size - store->setAreaCapacity * 4 - 36) / 8;
    store->arenaStart = size / 8 - store->arenaCells;
}

}  // namespace

int32_t initVariableStore(void* region, VariableStoreHeader** store, int32_t size) {
    if (size < kMinVariableStoreBytes) return kHxTooSmallUndoBuf;
    auto* s = static_cast<VariableStoreHeader*>(region);
    std::memset(s, 0, sizeof(VariableStoreHeader));
    layOut(s, size);
    s->levelsPerSet = kUndoLevels;
    s->setCount = 0;
    s->compacted = 1;
    // The whole arena starts as one free block. Its header takes one cell, which leaves arenaCells
    // - 1 data cells.
    ArenaBlockHeader* b = arenaBlock(s, 0);
    b->refCount = 0;
    b->dataCells = s->arenaCells - 1;
    *store = s;
    return 0;
}

int32_t resizeVariableStore(int32_t newSize, VariableStoreHeader* store) {
    // The store only grows. The new layout is worked out on a copy and refused if the used set
    // words would no longer fit, or if the arena would shrink or move down. The arena therefore
    // only moves up, and memmove copes with its old and new places overlapping.
    if (newSize < store->size) return kHxTooSmallUndoBuf;
    VariableStoreHeader next = *store;
    layOut(&next, newSize);
    if (next.setAreaCapacity < usedSetWords(store) || next.arenaCells < store->arenaCells ||
        next.arenaStart < store->arenaStart)
        return kHxVarTooLargeForUndo;
    const int32_t oldCells = store->arenaCells;
    char* base = reinterpret_cast<char*>(store);
    std::memmove(base + int64_t{next.arenaStart} * 8, base + int64_t{store->arenaStart} * 8,
                 static_cast<size_t>(oldCells) * 8);
    store->size = next.size;
    store->setAreaCapacity = next.setAreaCapacity;
    store->arenaCells = next.arenaCells;
    store->arenaStart = next.arenaStart;
    // The added cells form one free block after the old cells. tryAllocate merges it with a free
    // block just before it when its scan reaches that block.
    if (next.arenaCells > oldCells) {
        ArenaBlockHeader* b = arenaBlock(store, oldCells);
        b->refCount = 0;
        b->dataCells = next.arenaCells - oldCells - 1;
    }
    return 0;
}

int32_t createVariableSet(VariableStoreHeader* store, int32_t key) {
    // A new set is bare, with just its five header words and no levels, until resetVariableSet
    // lays it out. It is refused unless kSetReserveWords words would still be free after it.
    if (findSet(store, key)) return kHxVarDuplicate;
    const int32_t used = usedSetWords(store);
    if (store->setAreaCapacity - used - kSetHeaderWords < kSetReserveWords) return kHxTooManyVarInUndoBuf;
    int32_t* w = setArea(store) + used;
    w[0] = kSetHeaderWords;
    w[1] = key;
    w[2] = 0;
    w[3] = 0;
    w[4] = 0;
    ++store->setCount;
    return 0;
}

int32_t removeVariableSet(int32_t key, VariableStoreHeader* store) {
    SetRef set = findSet(store, key);
    if (!set) return kHxNonexistentUndoSet;
    // Releasing first returns the set's blocks to the arena. Unused levels hold only markers,
    // which release skips.
    if (set.laidOut())
        for (int32_t level = 0; level < kUndoLevels; ++level) clearLevel(store, set, level);
    const int32_t at = offsetInArea(store, set);
    const int32_t length = set.length();
    const int32_t used = usedSetWords(store);
    int32_t* p = setArea(store);
    // The sets after it slide down over the removed words.
    std::memmove(p + at, p + at + length, static_cast<size_t>(used - at - length) * 4);
    --store->setCount;
    return 0;
}

int32_t declareVariable(int32_t key, VariableStoreHeader* store, int32_t varId, int32_t flag) {
    SetRef set = findSet(store, key);
    if (!set) return kHxNonexistentUndoSet;
    if (set.indexOf(varId) >= 0) return kHxVarDuplicate;
    const bool levels = set.laidOut();
    const int32_t n = set.n();
    // A new variable takes its id and flags words, plus one slot word per level when the set is
    // laid out.
    const int32_t add = levels ? 2 + kUndoLevels : 2;
    if (usedSetWords(store) + add > store->setAreaCapacity) return kHxTooManyVarInUndoBuf;
    const int32_t at = offsetInArea(store, set);
    openGap(store, at + set.length(), add);
    if (levels) {
        // Spread the levels out from the last one, giving each a new slot.
        for (int32_t level = kUndoLevels - 1; level >= 0; --level) {
            // Level l moves up by 2 + l words, so the levels are moved from the last one down and
            // none is overwritten before it moves. Example: with n = 2, level 0 moves from word 9
            // to word 11 and level 1 from word 12 to word 15.
            int32_t* from = set.w + bareSetWords(n) + level * (n + 1);
            int32_t* to = set.w + bareSetWords(n + 1) + level * (n + 2);
            std::memmove(to, from, static_cast<size_t>(n + 1) * 4);
            to[n + 1] = kSlotNoValue;
        }
    }
    // The new pair goes at the old end of the pairs. For a laid-out set that is where level 0
    // began; for a bare set it is the opened gap.
    set.w[bareSetWords(n)] = varId;
    set.w[bareSetWords(n) + 1] = flag;
    set.n() = n + 1;
    set.length() += add;
    return 0;
}

bool variableSetContains(const VariableStoreHeader* store, int32_t varId, int32_t key) {
    SetRef set = findSet(store, key);
    return set && set.indexOf(varId) >= 0;
}

int32_t nthVariable(int32_t index, int32_t key, const VariableStoreHeader* store, bool skipFlagged,
                    int32_t* varId) {
    SetRef set = findSet(store, key);
    if (!set) return kHxNonexistentUndoSet;
    int32_t seen = 0;
    for (int32_t i = 0; i < set.n(); ++i) {
        // With skipFlagged set, `index` counts only variables without kVarNondumpable.
        if (skipFlagged && (set.varFlags(i) & kVarNondumpable)) continue;
        if (seen++ == index) {
            *varId = set.varId(i);
            return 0;
        }
    }
    return kHxVarNotFound;
}

int32_t listVariables(const VariableStoreHeader* store, int32_t key, bool skipFlagged, std::vector<int32_t>* varIds) {
    varIds->clear();
    SetRef set = findSet(store, key);
    if (!set) return kHxNonexistentUndoSet;
    varIds->reserve(static_cast<size_t>(set.n()));
    for (int32_t i = 0; i < set.n(); ++i)
        if (!skipFlagged || !(set.varFlags(i) & kVarNondumpable)) varIds->push_back(set.varId(i));
    return 0;
}

int32_t variableCount(const VariableStoreHeader* store, int32_t key) {
    SetRef set = findSet(store, key);
    // -1 marks an unknown key, since an existing set can have 0 variables.
    return set ? set.n() : -1;
}

int32_t resetVariableSet(int32_t key, VariableStoreHeader* store) {
    SetRef set = findSet(store, key);
    if (!set) return kHxNonexistentUndoSet;
    // Either way the set ends laid out, with every level empty and only level 0 in use and
    // current.
    if (set.laidOut()) {
        for (int32_t level = 0; level < kUndoLevels; ++level) clearLevel(store, set, level);
    } else {
        // A bare set grows in place to its full size. The gap is opened before its length changes.
        const int32_t add = fullSetWords(set.n()) - set.length();
        if (usedSetWords(store) + add > store->setAreaCapacity) return kHxTooManyVarInUndoBuf;
        openGap(store, offsetInArea(store, set) + set.length(), add);
        set.length() += add;
        for (int32_t level = 0; level < kUndoLevels; ++level) {
            int32_t* word = set.level(level);
            word[0] = 0;
            for (int32_t i = 0; i < set.n(); ++i) word[1 + i] = kSlotNoValue;
        }
    }
    set.levelsUsed() = 1;
    set.current() = 0;
    return 0;
}

int32_t pushUndoLevel(VariableStoreHeader* store, int32_t key) {
    SetRef set;
    int32_t level = 0;
    if (int32_t code = locateLevel(store, key, 0, &set, &level)) return code;
    // Pushing discards the redo levels above current. Example: used 3 and current 1 clear level 2,
    // then copy level 1 into level 2, leaving used 3 and current 2.
    for (int32_t l = set.current() + 1; l < set.levelsUsed(); ++l) clearLevel(store, set, l);
    set.levelsUsed() = set.current() + 1;
    // A full stack first loses its oldest level, which moves current down by one and leaves room
    // above it.
    if (set.levelsUsed() == kUndoLevels) dropOldestLevel(store, set);
    const int32_t from = set.current();
    int32_t* src = set.level(from);
    int32_t* dst = set.level(from + 1);
    dst[0] = src[0];
    for (int32_t i = 0; i < set.n(); ++i) {
        dst[1 + i] = src[1 + i];
        // The new level shares each value block with the level below. storeValue puts a new value
        // into a newly allocated block, never into a shared one.
        retain(store, src[1 + i]);
    }
    set.levelsUsed() = from + 2;
    set.current() = from + 1;
    return 0;
}

int32_t dropNewestUndoLevel(VariableStoreHeader* store, int32_t key) {
    SetRef set = findSet(store, key);
    // At least one level always stays.
    if (!set || !set.laidOut() || set.levelsUsed() <= 1) return kHxNonexistentUndoSet;
    dropNewestLevel(store, set);
    return 0;
}

int32_t undoLevel(VariableStoreHeader* store, int32_t key) {
    SetRef set;
    int32_t level = 0;
    if (int32_t code = locateLevel(store, key, 0, &set, &level)) return code;
    // Undo and redo only move current. The levels themselves stay until a push, a store that needs
    // room, or keepOnlyCurrentLevel drops them.
    if (set.current() == 0) return kHxCannotUndo;
    --set.current();
    return 0;
}

int32_t redoLevel(VariableStoreHeader* store, int32_t key) {
    SetRef set;
    int32_t level = 0;
    if (int32_t code = locateLevel(store, key, 0, &set, &level)) return code;
    if (set.current() >= set.levelsUsed() - 1) return kHxCannotRedo;
    ++set.current();
    return 0;
}

int32_t keepOnlyCurrentLevel(VariableStoreHeader* store, int32_t key) {
    SetRef set;
    int32_t level = 0;
    // After the two loops, only the current level remains, as level 0 with levelsUsed 1.
    if (int32_t code = locateLevel(store, key, 0, &set, &level)) return code;
    while (set.levelsUsed() > set.current() + 1) dropNewestLevel(store, set);
    while (set.current() > 0) dropOldestLevel(store, set);
    return 0;
}

int32_t getUndoState(const VariableStoreHeader* store, int32_t key, int32_t* levelsUsed, int32_t* currentLevel) {
    SetRef set = findSet(store, key);
    if (!set) return kHxNonexistentUndoSet;
    *levelsUsed = set.levelsUsed();
    *currentLevel = set.current();
    return 0;
}

int32_t getStoredValue(int32_t key, VariableStoreHeader* store, int32_t levelsBack, int32_t varId, int32_t* cells,
                       void** data) {
    *cells = 0;
    *data = nullptr;
    int32_t code = 0;
    const int32_t* slot = locateSlot(store, key, levelsBack, varId, &code);
    if (!slot) return code;
    // Empty, stale and no-value slots all succeed with 0 cells and a null pointer. The pointer
    // aims into the arena, and a later compaction or resize can move that block.
    if (*slot >= 0) {
        ArenaBlockHeader* b = arenaBlock(store, *slot);
        *cells = b->dataCells;
        *data = b + 1;
    }
    return 0;
}

int32_t storeValue(VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId, int32_t cells,
                   void** data) {
    *data = nullptr;
    SetRef set;
    int32_t level = 0;
    if (int32_t code = locateLevel(store, key, levelsBack, &set, &level)) return code;
    const int32_t i = set.indexOf(varId);
    if (i < 0) return kHxVarNotFound;

    // A _nondumpable variable keeps no history below the level stored.
    if (set.varFlags(i) & kVarNondumpable)
        for (; level > 0; --level) dropOldestLevel(store, set);

    // cells below 1 stores the empty marker and allocates nothing. The nondumpable history above
    // has already been dropped even in this case.
    if (cells < 1) {
        release(store, set.slots(level)[i]);
        set.slots(level)[i] = kSlotEmpty;
        return 0;
    }
    // No sacrifice of history can make room for more than the whole arena.
    if (int64_t{cells} + 2 > store->arenaCells) return kHxVarTooLargeForUndo;

    // The new block is allocated before the old value is released, so that a
    // failure leaves the old value in place. History is sacrificed first
    // from the oldest levels (keeping the target level above level 1), then
    // from the redo levels.
    int32_t at = -1;
    // Example: a target at level 3 with no room first drops the oldest level, then the next,
    // stopping once the target is at level 1. Only then are redo levels above current dropped.
    // With neither left, the call fails and the old value stays.
    for (;;) {
        at = allocateCells(store, cells);
        if (at >= 0) break;
        if (level >= 2) {
            dropOldestLevel(store, set);
            --level;
        } else if (set.levelsUsed() - 1 > set.current()) {
            dropNewestLevel(store, set);
        } else {
            return kHxVarTooLargeForUndo;
        }
    }
    // The slot is looked up only now, because dropping the oldest levels shifted the target's
    // level index.
    int32_t& slot = set.slots(level)[i];
    release(store, slot);
    // Nothing is written into the new block here; the caller fills its cells through *data.
    slot = at;
    *data = arenaBlock(store, at) + 1;
    return 0;
}

int32_t markStale(VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId) {
    int32_t code = 0;
    int32_t* slot = locateSlot(store, key, levelsBack, varId, &code);
    if (!slot) return code;
    // The value's block is released and only the stale marker stays. isStale reports that marker,
    // and clearStale turns it into no value.
    release(store, *slot);
    *slot = kSlotStale;
    return 0;
}

bool hasValue(const VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId) {
    int32_t code = 0;
    const int32_t* slot = locateSlot(store, key, levelsBack, varId, &code);
    return slot && *slot >= kSlotEmpty;
}

bool isStale(const VariableStoreHeader* store, int32_t key, int32_t levelsBack, int32_t varId) {
    int32_t code = 0;
    const int32_t* slot = locateSlot(store, key, levelsBack, varId, &code);
    return slot && *slot == kSlotStale;
}

int32_t clearStale(int32_t key, VariableStoreHeader* store, int32_t levelsBack) {
    SetRef set;
    int32_t level = 0;
    if (int32_t code = locateLevel(store, key, levelsBack, &set, &level)) return code;
    for (int32_t i = 0; i < set.n(); ++i)
        if (set.slots(level)[i] == kSlotStale) set.slots(level)[i] = kSlotNoValue;
    return 0;
}

int32_t checkVariableStore(const VariableStoreHeader* store) {
    const int64_t size = store->size;
    // Any inconsistency returns kInit. Counts are checked first; then, in 64 bits, that the header
    // and set area end before the arena and that the arena ends inside `size`.
    if (store->levelsPerSet != kUndoLevels || store->setAreaCapacity < 0 || store->setCount < 0 ||
        store->arenaCells < 1 || store->arenaStart < 0)
        return kInit;
    if (kHeaderBytes + int64_t{store->setAreaCapacity} * 4 > int64_t{store->arenaStart} * 8 ||
        (int64_t{store->arenaStart} + store->arenaCells) * 8 > size)
        return kInit;

    // Arena blocks tile the arena.
    const int32_t total = store->arenaCells;
    std::vector<int32_t> refs(static_cast<size_t>(total), -1);  // -1: no block starts here
    for (int32_t at = 0; at < total;) {
        const ArenaBlockHeader* b = arenaBlock(store, at);
        // Each block must fit in what is left of the arena. refs marks each block start with 0.
        if (b->dataCells < 0 || int64_t{at} + 1 + b->dataCells > total) return kInit;
        refs[static_cast<size_t>(at)] = 0;
        at += 1 + b->dataCells;
    }

    // Sets tile the used set area; every slot refers to a used block.
    const int32_t* p = setArea(store);
    int64_t at = 0;
    for (int32_t s = 0; s < store->setCount; ++s) {
        if (at + kSetHeaderWords > store->setAreaCapacity) return kInit;
        const int32_t* w = p + at;
        const int32_t n = w[2];
        // A set cannot hold more variables than the set area has words.
        if (n < 0 || n > store->setAreaCapacity) return kInit;
        const bool levels = w[0] == fullSetWords(n);
        if (!levels && w[0] != bareSetWords(n)) return kInit;
        if (at + w[0] > store->setAreaCapacity) return kInit;
        const int32_t used = w[3];
        const int32_t current = w[4];
        // A laid-out set must have 1 to kUndoLevels levels used, with current among them. A bare
        // set has none, with both words 0.
        if (levels ? (used < 1 || used > kUndoLevels || current < 0 || current >= used)
                   : (used != 0 || current != 0))
            return kInit;
        for (int32_t level = 0; levels && level < kUndoLevels; ++level) {
            const int32_t* slots = w + bareSetWords(n) + level * (n + 1) + 1;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t slot = slots[i];
                // Unused levels may hold only no-value slots. Used levels may hold a block start,
                // which is counted in refs, or a marker from kSlotStale up.
                if (level >= used) {
                    if (slot != kSlotNoValue) return kInit;
                } else if (slot >= 0) {
                    if (slot >= total || refs[static_cast<size_t>(slot)] < 0) return kInit;
                    ++refs[static_cast<size_t>(slot)];
                } else if (slot < kSlotStale) {
                    return kInit;
                }
            }
        }
        at += w[0];
    }
    for (int32_t b = 0; b < total; ++b) {
        if (refs[static_cast<size_t>(b)] < 0) continue;
        const int32_t count = arenaBlock(store, b)->refCount;
        // A free block (count below 1) must be named by no slot, and a used block by exactly as
        // many slots as its count.
        if (std::max(count, 0) != refs[static_cast<size_t>(b)]) return kInit;
    }
    return 0;
}

bool storedValuesFitTheirBlocks(const VariableStoreHeader* store) {
    // A used block must hold at least 2 data cells, and the size in its value header's second
    // word, plus 2, must not exceed its data cells. Example: 5 data cells allow a size of at most
    // 3.
    for (int32_t at = 0; at < store->arenaCells;) {
        const ArenaBlockHeader* b = arenaBlock(store, at);
        if (b->refCount >= 1) {
            // The record header's second word is its size in cells.
            int32_t size = 0;
            std::memcpy(&size, reinterpret_cast<const char*>(b + 1) + 4, 4);
            if (b->dataCells < 2 || size < 0 || int64_t{size} + 2 > b->dataCells) return false;
        }
        at += 1 + b->dataCells;
    }
    return true;
}

void packVariableStoreImage(const VariableStoreHeader* store, std::string* header, std::string* cells) {
    // Work on an 8-aligned copy of the whole region.
    std::vector<uint64_t> copy((static_cast<size_t>(store->size) + 7) / 8);
    std::memcpy(copy.data(), store, static_cast<size_t>(store->size));
    auto* s = reinterpret_cast<VariableStoreHeader*>(copy.data());
    // Compacting the copy leaves the live store untouched and puts every used block at the bottom
    // of the arena, so the scan below can stop at the first free block.
    compactArena(s);
    int32_t usedCells = 0;
    for (int32_t at = 0; at < s->arenaCells;) {
        const ArenaBlockHeader* b = arenaBlock(s, at);
        if (b->refCount < 1) break;
        usedCells = at + 1 + b->dataCells;
        at = usedCells;
    }
    const int32_t setWords = usedSetWords(s);
    const int32_t headerBytes = kHeaderBytes + 4 * setWords;
    cells->assign(reinterpret_cast<const char*>(arenaBlock(s, 0)), static_cast<size_t>(usedCells) * 8);
    // A free block with no data cells closes the packed arena, which is why arenaCells is
    // usedCells + 1.
    const ArenaBlockHeader tail{0, 0};
    cells->append(reinterpret_cast<const char*>(&tail), sizeof tail);
    VariableStoreHeader packed = *s;
    // The packed header describes a store exactly as large as its content. The set area is just
    // the used words, and the arena starts at the next 8-byte boundary after them.
    packed.setAreaCapacity = setWords;
    packed.arenaCells = usedCells + 1;
    packed.arenaStart = (headerBytes + 7) / 8;
    packed.size = packed.arenaStart * 8 + packed.arenaCells * 8;
    packed.compacted = 1;
    header->assign(reinterpret_cast<const char*>(&packed), sizeof packed);
    header->append(reinterpret_cast<const char*>(setArea(s)), static_cast<size_t>(setWords) * 4);
}

int32_t readVariableStore(const StoreReader& reader, void* region, int32_t regionSize, int32_t headerBytes,
                          int32_t arenaCells, VariableStoreHeader** store) {
    // headerBytes covers the store header and the set words. The arena is read at the next 8-byte
    // boundary after them, and the bytes in between are zeroed.
    if (headerBytes < kHeaderBytes || arenaCells < 1) return kInit;
    const int64_t arenaBytesAt = (int64_t{headerBytes} + 7) / 8 * 8;
    const int64_t needed = arenaBytesAt + int64_t{arenaCells} * 8;
    if (needed > regionSize) return kHxVarTooLargeForUndo;
    char* base = static_cast<char*>(region);
    if (!reader.read(reader.data, base, headerBytes)) return kInit;
    if (arenaBytesAt > headerBytes) std::memset(base + headerBytes, 0, static_cast<size_t>(arenaBytesAt - headerBytes));
    if (!reader.read(reader.data, base + arenaBytesAt, arenaCells * 8)) return kInit;

    auto* s = static_cast<VariableStoreHeader*>(region);
    if (s->levelsPerSet != kUndoLevels) return kInit;
    // Size, set capacity and arena place are recomputed from the two lengths read rather than
    // taken from the image, and then the whole store is checked.
    s->size = static_cast<int32_t>(needed);
    s->setAreaCapacity = static_cast<int32_t>((arenaBytesAt - kHeaderBytes) / 4);
    s->arenaStart = static_cast<int32_t>(arenaBytesAt / 8);
    s->arenaCells = arenaCells;
    if (checkVariableStore(s)) return kInit;
    // Compacted unless a free block lies before a used one.
    s->compacted = 1;
    bool seenFree = false;
    // A used block lying after any free block means a compaction could gain room, so compacted is
    // cleared.
    for (int32_t at = 0; at < arenaCells;) {
        const ArenaBlockHeader* b = arenaBlock(s, at);
        if (b->refCount < 1) {
            seenFree = true;
        } else if (seenFree) {
            s->compacted = 0;
        }
        at += 1 + b->dataCells;
    }
    // Last, the store grows in place to fill the whole region.
    if (int32_t code = resizeVariableStore(regionSize, s)) return code;
    *store = s;
    return 0;
}

}  // namespace kvx
