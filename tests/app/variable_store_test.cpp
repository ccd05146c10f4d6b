// The variable store against a plain model, and its rules case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/variable_store.h"
#include "engine/values/stack.h"
#include "test_host.h"

namespace {

using namespace kvx;

// An 8-byte aligned region.
struct Region {
    std::vector<uint64_t> cells;
    // One extra cell covers a size that is not a multiple of 8, such as 8191, and the 0xA5 fill
    // shows any word the store reads without writing it first.
    explicit Region(int32_t bytes) : cells(static_cast<size_t>(bytes) / 8 + 1, 0xA5A5A5A5A5A5A5A5ull) {}
    void* data() { return cells.data(); }
};

// The set's words read straight from the persisted layout.
const int32_t* rawSet(const VariableStoreHeader* store, int32_t key) {
    // Sets start 28 bytes into the store; each set begins with its own length in words, followed
    // by its key.
    const int32_t* p = reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(store) + 28);
    int32_t at = 0;
    for (int32_t s = 0; s < store->setCount; ++s) {
        if (p[at + 1] == key) return p + at;
        // Steps to the next set by the length word; if no set has the key, the result is null.
        at += p[at];
    }
    return nullptr;
}

// From the words read in compare: word 2 of a set is its variable count n, word 3 its levels in
// use and word 4 its current level.
int32_t rawSlot(const int32_t* set, int32_t level, int32_t i) {
    const int32_t n = set[2];
    // After 5 header words and 2n more, each level takes n + 1 words and its slots start after the
    // level's first word: for n = 3, level 1, variable 2, the index is 5 + 6 + 4 + 1 + 2 = 18.
    return set[5 + 2 * n + level * (n + 1) + 1 + i];
}

// Value bytes: cell j of a value stamped `stamp`.
uint64_t cellOf(uint32_t stamp, int32_t j) { return (uint64_t{stamp} << 32) | static_cast<uint32_t>(j); }

// ---------------------------------------------------------------------------
// The model: per set, its variables (id, flag) and its levels of slots.

struct ModelSlot {
    // The negative kinds are slot markers; compare expects hasValue exactly when the kind is at
    // least kSlotEmpty, which leaves stale and never-written slots without a value.
    int32_t kind = kSlotNoValue;  // >= 0: a stored value (its stamp is `stamp`)
    uint32_t stamp = 0;
    int32_t cells = 0;
    bool operator==(const ModelSlot&) const = default;
};

struct ModelSet {
    std::vector<int32_t> ids;
    std::vector<int32_t> flags;
    // Index 0 is the oldest level; `current` indexes into this vector.
    std::vector<std::vector<ModelSlot>> levels;  // levels in use
    int32_t current = 0;

    int32_t index(int32_t id) const {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id) return static_cast<int32_t>(i);
        return -1;
    }
    void dropOldest() {
        levels.erase(levels.begin());
        // Removing the oldest level moves every later level down one, so the current index
        // follows, though not below 0.
        current = std::max(0, current - 1);
    }
    void dropNewest() {
        levels.pop_back();
        // The current index is clamped to the new last level, so it never points past the end.
        if (current >= static_cast<int32_t>(levels.size())) current = static_cast<int32_t>(levels.size()) - 1;
    }
};

// The test parameter is the seed of the random sequence.
class StoreModelTest : public ::testing::TestWithParam<uint32_t> {
protected:
    static constexpr int32_t kMaxBytes = 64 * 1024;
    Region region{kMaxBytes};
    VariableStoreHeader* store = nullptr;
    int32_t size = 28672;  // room in the set area for three sets of up to 12 variables
    std::map<int32_t, ModelSet> model;
    uint32_t nextStamp = 1;
    // Each counter has to be nonzero by the end, which shows that sacrifice, failure and
    // compaction all happened at least once.
    int32_t sacrifices = 0, failures = 0, compactedAfterStore = 0;

    void compare(int step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        ASSERT_EQ(checkVariableStore(store), 0);
        ASSERT_EQ(store->setCount, static_cast<int32_t>(model.size()));
        for (auto& [key, m] : model) {
            const int32_t* set = rawSet(store, key);
            ASSERT_NE(set, nullptr);
            ASSERT_EQ(set[2], static_cast<int32_t>(m.ids.size()));
            ASSERT_EQ(set[3], static_cast<int32_t>(m.levels.size()));
            ASSERT_EQ(set[4], m.current);
            for (size_t level = 0; level < m.levels.size(); ++level) {
                for (size_t i = 0; i < m.ids.size(); ++i) {
                    const ModelSlot& want = m.levels[level][i];
                    const int32_t slot = rawSlot(set, static_cast<int32_t>(level), static_cast<int32_t>(i));
                    // A stored value's slot is a non-negative number chosen by the store, so only
                    // its sign is checked; the markers must match exactly.
                    if (want.kind >= 0) {
                        ASSERT_GE(slot, 0) << "level " << level << " var " << i;
                    } else {
                        ASSERT_EQ(slot, want.kind) << "level " << level << " var " << i;
                    }
                }
            }
            // Values read back through the interface at every level at or
            // below the current one.
            for (int32_t back = 0; back <= m.current; ++back) {
                for (size_t i = 0; i < m.ids.size(); ++i) {
                    const ModelSlot& want = m.levels[static_cast<size_t>(m.current - back)][i];
                    int32_t cells = -1;
                    void* data = nullptr;
                    ASSERT_EQ(getStoredValue(key, store, back, m.ids[i], &cells, &data), 0);
                    EXPECT_EQ(hasValue(store, key, back, m.ids[i]), want.kind >= kSlotEmpty);
                    EXPECT_EQ(isStale(store, key, back, m.ids[i]), want.kind == kSlotStale);
                    // Never-written, empty and stale slots all read back with 0 cells.
                    if (want.kind < 0) {
                        ASSERT_EQ(cells, 0);
                        continue;
                    }
                    ASSERT_EQ(cells, want.cells);
                    for (int32_t j = 0; j < cells; ++j) {
                        uint64_t v;
                        std::memcpy(&v, static_cast<char*>(data) + 8 * j, 8);
                        ASSERT_EQ(v, cellOf(want.stamp, j)) << "var " << i << " cell " << j;
                    }
                }
            }
        }
    }

    void createSet(int32_t key, std::mt19937& rng) {
        ASSERT_EQ(createVariableSet(store, key), 0);
        ModelSet m;
        // Each set gets between 2 and 6 variables with ids from 109; only the second one is
        // nondumpable.
        const int32_t n = 2 + static_cast<int32_t>(rng() % 5);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t flag = (i == 1) ? kVarNondumpable : 0;
            ASSERT_EQ(declareVariable(key, store, 109 + i, flag), 0);
            m.ids.push_back(109 + i);
            m.flags.push_back(flag);
        }
        // The reset after the declarations gives one level in which every slot is never written,
        // matching the default ModelSlot.
        ASSERT_EQ(resetVariableSet(key, store), 0);
        m.levels.assign(1, std::vector<ModelSlot>(static_cast<size_t>(n)));
        model[key] = m;
    }

    void store1(int32_t key, int32_t back, int32_t var, int32_t cells) {
        ModelSet& m = model[key];
        // A negative back, here -1, stores at the current level.
        int32_t target = m.current - std::max(0, back);
        void* data = nullptr;
        const int32_t code = storeValue(store, key, back, m.ids[static_cast<size_t>(var)], cells, &data);
        // A back past level 0 must be refused with 10047 and leaves the model as it was.
        if (target < 0) {
            ASSERT_EQ(code, 10047);
            return;
        }
        // Storing a nondumpable variable drops every level below the target, so the target ends at
        // 0 before any sacrifice is counted.
        if (m.flags[static_cast<size_t>(var)] & kVarNondumpable)
            for (; target > 0; --target) m.dropOldest();
        int32_t used = 0, current = 0;
        // How much history the store gave up depends on its arena, so the model learns it from the
        // store's own undo state.
        ASSERT_EQ(getUndoState(store, key, &used, &current), 0);
        // Sacrifices: oldest levels while the target stays at 1 or above, then redo levels.
        const int32_t oldestDropped = m.current - current;
        const int32_t redoDropped = (static_cast<int32_t>(m.levels.size()) - m.current - 1) - (used - current - 1);
        ASSERT_GE(oldestDropped, 0);
        ASSERT_GE(redoDropped, 0);
        if (redoDropped > 0) {
            // Redo levels may go only once dropping old levels has brought the target down to
            // level 1 or 0: a target of 4 with 3 old levels dropped is at 1, and only then may
            // redo levels go.
            ASSERT_LT(target - oldestDropped, 2) << "redo levels went before old levels";
        }
        if (oldestDropped + redoDropped > 0) ++sacrifices;
        if (store->compacted) ++compactedAfterStore;
        for (int32_t d = 0; d < oldestDropped; ++d) m.dropOldest();
        for (int32_t d = 0; d < redoDropped; ++d) m.dropNewest();
        target -= oldestDropped;
        ModelSlot& slot = m.levels[static_cast<size_t>(target)][static_cast<size_t>(var)];
        // 10009 is allowed only when nothing is left to give up (target below 2 and no redo
        // levels) or when the value cannot fit even in the whole arena; the slot is not updated,
        // so compare checks that the old value stayed.
        if (code == 10009) {
            ++failures;
            // Nothing left to sacrifice, and the old value stays.
            ASSERT_TRUE((target < 2 && used - 1 == current) || int64_t{cells} + 2 > store->arenaCells);
            return;
        }
        ASSERT_EQ(code, 0);
        // A store of 0 cells records an empty value, which counts as a value but has no data.
        if (cells < 1) {
            slot = ModelSlot{kSlotEmpty, 0, 0};
            return;
        }
        // Each stored value gets a fresh stamp and its cells are written through the returned
        // pointer, so later reads can tell it apart from every other value.
        slot = ModelSlot{0, nextStamp++, cells};
        for (int32_t j = 0; j < cells; ++j) {
            const uint64_t v = cellOf(slot.stamp, j);
            std::memcpy(static_cast<char*>(data) + 8 * j, &v, 8);
        }
    }
};

// 4000 random steps over keys 0 to 2; the op ranges weight the steps, for example 40% stores, 15%
// pushes and 10% undos on an existing set.
TEST_P(StoreModelTest, RandomSequencesMatchTheModel) {
    std::mt19937 rng(GetParam());
    ASSERT_EQ(initVariableStore(region.data(), &store, size), 0);
    for (int step = 0; step < 4000; ++step) {
        const int32_t key = static_cast<int32_t>(rng() % 3);
        const uint32_t op = rng() % 100;
        auto it = model.find(key);
        if (it == model.end()) {
            if (op < 30) {
                createSet(key, rng);
            } else {
                // Any step but a create on a missing set must be a push that fails with 10047.
                EXPECT_EQ(pushUndoLevel(store, key), 10047);
            }
        } else if (op < 40) {
            ModelSet& m = it->second;
            const int32_t var = static_cast<int32_t>(rng() % m.ids.size());
            // Mostly small values, sometimes large ones that force compaction,
            // sacrifice and failure in the small region.
            const uint32_t pick = rng() % 20;
            // 2 in 20 picks store 0 cells, 12 in 20 store 0 to 23 cells and 6 in 20 store up to
            // 2599 cells; the large ones outgrow the small arena.
            const int32_t cells = pick < 2 ? 0 : pick < 14 ? static_cast<int32_t>(rng() % 24)
                                                            : static_cast<int32_t>(rng() % 2600);
            // back ranges from -1 to 2, so some stores fall below level 0 and must be refused.
            const int32_t back = static_cast<int32_t>(rng() % 4) - 1;
            store1(key, back, var, cells);
        } else if (op < 55) {
            ModelSet& m = it->second;
            ASSERT_EQ(pushUndoLevel(store, key), 0);
            // A push discards the redo levels, drops the oldest level when kUndoLevels are already
            // in use, then copies the current level as the new one.
            m.levels.resize(static_cast<size_t>(m.current + 1));
            if (m.levels.size() == kUndoLevels) m.dropOldest();
            m.levels.push_back(m.levels[static_cast<size_t>(m.current)]);
            ++m.current;
        } else if (op < 65) {
            ModelSet& m = it->second;
            const int32_t code = undoLevel(store, key);
            // An undo at level 0 fails with 10061, and a redo at the newest level fails with
            // 10062.
            if (m.current == 0) {
                EXPECT_EQ(code, 10061);
            } else {
                EXPECT_EQ(code, 0);
                --m.current;
            }
        } else if (op < 72) {
            ModelSet& m = it->second;
            const int32_t code = redoLevel(store, key);
            if (m.current + 1 == static_cast<int32_t>(m.levels.size())) {
                EXPECT_EQ(code, 10062);
            } else {
                EXPECT_EQ(code, 0);
                ++m.current;
            }
        } else if (op < 78) {
            ModelSet& m = it->second;
            const int32_t code = dropNewestUndoLevel(store, key);
            // With only one level left, there is no newer level to drop, and the call fails with
            // 10047.
            if (m.levels.size() <= 1) {
                EXPECT_EQ(code, 10047);
            } else {
                EXPECT_EQ(code, 0);
                m.dropNewest();
            }
        } else if (op < 86) {
            ModelSet& m = it->second;
            const int32_t var = static_cast<int32_t>(rng() % m.ids.size());
            const int32_t back = static_cast<int32_t>(rng() % 3);
            const int32_t code = markStale(store, key, back, m.ids[static_cast<size_t>(var)]);
            // markStale past level 0 gives 10047; otherwise the slot becomes stale whatever it
            // held.
            if (back > m.current) {
                EXPECT_EQ(code, 10047);
            } else {
                EXPECT_EQ(code, 0);
                m.levels[static_cast<size_t>(m.current - back)][static_cast<size_t>(var)] = ModelSlot{kSlotStale};
            }
        } else if (op < 90) {
            ModelSet& m = it->second;
            const int32_t back = static_cast<int32_t>(rng() % 2);
            const int32_t code = clearStale(key, store, back);
            if (back > m.current) {
                EXPECT_EQ(code, 10047);
            } else {
                EXPECT_EQ(code, 0);
                // clearStale turns only the stale slots of that level back into never-written
                // slots.
                for (ModelSlot& s : m.levels[static_cast<size_t>(m.current - back)])
                    if (s.kind == kSlotStale) s = ModelSlot{};
            }
        } else if (op < 93) {
            ASSERT_EQ(removeVariableSet(key, store), 0);
            model.erase(it);
        } else if (op < 95 && size + 2048 <= kMaxBytes) {
            size += 8 * static_cast<int32_t>(rng() % 256);
            ASSERT_EQ(resizeVariableStore(size, store), 0);
        } else if (op < 97) {
            // A late declaration into a set whose levels exist.
            ModelSet& m = it->second;
            // The next id goes in while the set has fewer than 12 variables, the most the initial
            // size was chosen for, and every existing level gets a never-written slot for it.
            const int32_t id = 109 + static_cast<int32_t>(m.ids.size());
            if (m.ids.size() < 12) {
                ASSERT_EQ(declareVariable(key, store, id, 0), 0);
                m.ids.push_back(id);
                m.flags.push_back(0);
                for (auto& level : m.levels) level.push_back(ModelSlot{});
            }
            // Declaring an id again is refused with 10011, whether or not a new one was just
            // added.
            EXPECT_EQ(declareVariable(key, store, m.ids[0], 0), 10011);
        } else {
            ModelSet& m = it->second;
            ASSERT_EQ(resetVariableSet(key, store), 0);
            m.levels.assign(1, std::vector<ModelSlot>(m.ids.size()));
            m.current = 0;
        }
        compare(step);
        // An ASSERT inside compare returns only from compare, so the loop has to stop here itself.
        if (HasFatalFailure()) return;
    }
    // The region is small enough that the sequence reaches every path.
    EXPECT_GT(sacrifices, 0);
    EXPECT_GT(failures, 0);
    EXPECT_GT(compactedAfterStore, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StoreModelTest, ::testing::Values(1u, 7u, 42u, 2024u, 90210u));

// ---------------------------------------------------------------------------
// Rules case by case.

class StoreTest : public ::testing::Test {
protected:
    Region region{32768};
    VariableStoreHeader* store = nullptr;
    void SetUp() override {
        // Set 5 holds variable 109, which is ordinary, and variable 110, which is nondumpable.
        ASSERT_EQ(initVariableStore(region.data(), &store, 8192), 0);
        ASSERT_EQ(createVariableSet(store, 5), 0);
        ASSERT_EQ(declareVariable(5, store, 109, 0), 0);
        ASSERT_EQ(declareVariable(5, store, 110, kVarNondumpable), 0);
        ASSERT_EQ(resetVariableSet(5, store), 0);
    }
    // Stores a one-cell value whose cell is `v`.
    void put(int32_t var, uint64_t v, int32_t back = 0) {
        void* data = nullptr;
        ASSERT_EQ(storeValue(store, 5, back, var, 1, &data), 0);
        std::memcpy(data, &v, 8);
    }
    uint64_t get(int32_t var, int32_t back = 0) {
        int32_t cells = 0;
        void* data = nullptr;
        EXPECT_EQ(getStoredValue(5, store, back, var, &cells, &data), 0);
        uint64_t v = 0;
        // Anything other than exactly one cell reads as 0.
        if (cells == 1) std::memcpy(&v, data, 8);
        return v;
    }
    int32_t current() {
        int32_t used = 0, cur = 0;
        getUndoState(store, 5, &used, &cur);
        return cur;
    }
};

TEST_F(StoreTest, LayoutOfAFreshStore) {
    EXPECT_EQ(store->size, 8192);
    EXPECT_EQ(store->levelsPerSet, 16);
    // For 8192 bytes, (8192 - 36) / 32 = 254 and (8192 - 1016 - 36) / 8 = 892 arena cells,
    // starting at cell 1024 - 892 = 132, so the arena ends exactly at the store's end.
    EXPECT_EQ(store->setAreaCapacity, (8192 - 36) / 32);
    EXPECT_EQ(store->arenaCells, (8192 - 254 * 4 - 36) / 8);
    EXPECT_EQ(store->arenaStart, 8192 / 8 - store->arenaCells);
    VariableStoreHeader* other = nullptr;
    Region small{8192};
    EXPECT_EQ(initVariableStore(small.data(), &other, 8191), 10005);
    EXPECT_EQ(resizeVariableStore(8184, store), 10005);
}

TEST_F(StoreTest, SixteenLevelsRollOverAndUndoReachesFifteenBack) {
    // The 20 puts, each followed by a push, plus the final put make 21 values, but only 16 levels
    // are kept: 1005 to 1019 and 2000.
    for (int32_t k = 0; k < 20; ++k) {
        put(109, 1000 + k);
        ASSERT_EQ(pushUndoLevel(store, 5), 0);
    }
    put(109, 2000);
    int32_t undos = 0;
    while (undoLevel(store, 5) == 0) ++undos;
    EXPECT_EQ(undos, 15);
    EXPECT_EQ(undoLevel(store, 5), 10061);
    // The oldest level left holds the value stored five pushes in.
    EXPECT_EQ(get(109), 1005u);
    EXPECT_EQ(checkVariableStore(store), 0);
}

TEST_F(StoreTest, RedoLevelsLastUntilTheNextPush) {
    put(109, 1);
    ASSERT_EQ(pushUndoLevel(store, 5), 0);
    put(109, 2);
    ASSERT_EQ(undoLevel(store, 5), 0);
    // Storing at the current level after an undo leaves the redo level in place.
    put(109, 3);  // at the current level: redo is still there
    ASSERT_EQ(redoLevel(store, 5), 0);
    EXPECT_EQ(get(109), 2u);
    ASSERT_EQ(undoLevel(store, 5), 0);
    ASSERT_EQ(pushUndoLevel(store, 5), 0);  // discards the redo level
    // The push copied the current level, which holds 3, and discarded the redo level that held 2.
    EXPECT_EQ(get(109), 3u);
    EXPECT_EQ(redoLevel(store, 5), 10062);
    EXPECT_EQ(checkVariableStore(store), 0);
}

// The current level becomes the only one: the values below and above it
// are released, its own stay, and there is nothing to undo or redo.
TEST_F(StoreTest, KeepingOnlyTheCurrentLevel) {
    put(109, 1);
    for (uint32_t v = 2; v <= 4; ++v) {
        ASSERT_EQ(pushUndoLevel(store, 5), 0);
        put(109, v);
    }
    // Four levels holding 1 to 4; one undo leaves the current level holding 3 and the level
    // holding 4 to redo.
    ASSERT_EQ(undoLevel(store, 5), 0);  // at 3, with 4 to redo
    ASSERT_EQ(keepOnlyCurrentLevel(store, 5), 0);
    int32_t used = 0, cur = 0;
    ASSERT_EQ(getUndoState(store, 5, &used, &cur), 0);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(get(109), 3u);
    EXPECT_EQ(undoLevel(store, 5), 10061);
    EXPECT_EQ(redoLevel(store, 5), 10062);
    EXPECT_EQ(checkVariableStore(store), 0);
    // Pushing again starts a history from here.
    ASSERT_EQ(pushUndoLevel(store, 5), 0);
    put(109, 5);
    ASSERT_EQ(undoLevel(store, 5), 0);
    EXPECT_EQ(get(109), 3u);
    // An unknown set gives 10047.
    EXPECT_EQ(keepOnlyCurrentLevel(store, 99), 10047);
    EXPECT_EQ(checkVariableStore(store), 0);
}

TEST_F(StoreTest, EmptyValueCountsAsAValueAndANeverWrittenSlotDoesNot) {
    // The pointer starts non-null, so the test shows that a 0-cell store writes null into it.
    void* data = reinterpret_cast<void*>(1);
    EXPECT_FALSE(hasValue(store, 5, 0, 109));
    ASSERT_EQ(storeValue(store, 5, 0, 109, 0, &data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(hasValue(store, 5, 0, 109));
    int32_t cells = -1;
    ASSERT_EQ(getStoredValue(5, store, 0, 109, &cells, &data), 0);
    EXPECT_EQ(cells, 0);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(markStale(store, 5, 0, 109), 0);
    // Marking the empty value stale takes away its value.
    EXPECT_FALSE(hasValue(store, 5, 0, 109));
    EXPECT_TRUE(isStale(store, 5, 0, 109));
    ASSERT_EQ(clearStale(5, store, 0), 0);
    EXPECT_FALSE(isStale(store, 5, 0, 109));
}

TEST_F(StoreTest, StoringANondumpableVariableClearsTheHistoryBelowIt) {
    // Five pushes give levels 0 to 5, and the undo makes level 4 current.
    for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(pushUndoLevel(store, 5), 0);
    ASSERT_EQ(pushUndoLevel(store, 5), 0);
    ASSERT_EQ(undoLevel(store, 5), 0);  // one redo level above the current
    // The nondumpable store drops levels 0 to 3, so the current level becomes 0 and only the redo
    // level stays above it.
    put(110, 7);
    int32_t used = 0, cur = 0;
    ASSERT_EQ(getUndoState(store, 5, &used, &cur), 0);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(used, 2);  // the redo level survives
    EXPECT_EQ(undoLevel(store, 5), 10061);
    EXPECT_EQ(checkVariableStore(store), 0);
}

// Fills the arena with one value per level so that a large store must
// sacrifice history: the oldest levels go first (the target stays at 1 or
// above), then the redo levels.
TEST_F(StoreTest, SacrificeOrderAndTheFailedStoreKeepsTheOldValue) {
    const int32_t arena = store->arenaCells;
    // Each level gets its own value of an eighth of the arena, so six of them fill most of it.
    const int32_t chunk = arena / 8;
    for (int32_t k = 0; k < 6; ++k) {
        void* data = nullptr;
        ASSERT_EQ(storeValue(store, 5, 0, 109, chunk, &data), 0) << k;
        std::memset(data, k, static_cast<size_t>(chunk) * 8);
        ASSERT_EQ(pushUndoLevel(store, 5), 0);
    }
    // Levels 0..6; go back two so that levels 5 and 6 are redo levels.
    ASSERT_EQ(undoLevel(store, 5), 0);
    ASSERT_EQ(undoLevel(store, 5), 0);
    EXPECT_EQ(current(), 4);
    // Room for about three chunks: levels 0.. are dropped oldest first.
    void* data = nullptr;
    ASSERT_EQ(storeValue(store, 5, 0, 109, 3 * chunk, &data), 0);
    int32_t used = 0, cur = 0;
    ASSERT_EQ(getUndoState(store, 5, &used, &cur), 0);
    EXPECT_GE(cur, 1);
    EXPECT_EQ(used - cur - 1, 2) << "redo levels are kept while old levels can go";
    EXPECT_EQ(checkVariableStore(store), 0);

    // Too large for anything but the whole arena: the old value stays.
    std::memset(data, 0x5C, 8);
    // arena - 3 cells fail with 10009 even after dropping old levels down to level 1 and every
    // redo level.
    ASSERT_EQ(storeValue(store, 5, 0, 109, arena - 3, &data), 10009);
    ASSERT_EQ(getUndoState(store, 5, &used, &cur), 0);
    EXPECT_EQ(cur, 1) << "old levels dropped down to level 1";
    EXPECT_EQ(used, cur + 1) << "then every redo level";
    int32_t cells = 0;
    ASSERT_EQ(getStoredValue(5, store, 0, 109, &cells, &data), 0);
    EXPECT_EQ(cells, 3 * chunk);
    EXPECT_EQ(*static_cast<unsigned char*>(data), 0x5C);
    EXPECT_EQ(checkVariableStore(store), 0);
}

TEST_F(StoreTest, MissingSetsAndVariables) {
    void* data = nullptr;
    int32_t id = 0;
    // An unknown set gives 10047, an undeclared variable 10010, and a back of 1 with one level
    // 10047.
    EXPECT_EQ(storeValue(store, 9, 0, 109, 1, &data), 10047);
    EXPECT_EQ(storeValue(store, 5, 0, 999, 1, &data), 10010);
    EXPECT_EQ(storeValue(store, 5, 1, 109, 1, &data), 10047);
    EXPECT_EQ(removeVariableSet(9, store), 10047);
    EXPECT_EQ(declareVariable(9, store, 109, 0), 10047);
    EXPECT_EQ(declareVariable(5, store, 109, 0), 10011);
    EXPECT_EQ(dropNewestUndoLevel(store, 5), 10047);
    // With the flag true, nondumpable 110 is left out, so index 1 does not exist; with false,
    // index 1 is 110.
    EXPECT_EQ(nthVariable(0, 5, store, true, &id), 0);
    EXPECT_EQ(id, 109);
    EXPECT_EQ(nthVariable(1, 5, store, true, &id), 10010);
    EXPECT_EQ(nthVariable(1, 5, store, false, &id), 0);
    EXPECT_EQ(id, 110);
    EXPECT_TRUE(variableSetContains(store, 110, 5));
    EXPECT_FALSE(variableSetContains(store, 110, 6));
}

TEST_F(StoreTest, NewSetsKeepAReserveOfFreeWords) {
    int32_t key = 100;
    int32_t code = 0;
    while ((code = createVariableSet(store, key)) == 0) ++key;
    EXPECT_EQ(code, 10008);
    int32_t used = 0;
    const int32_t* p = reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(store) + 28);
    // Adds up the set lengths by walking the sets as rawSet does.
    for (int32_t s = 0; s < store->setCount; ++s) used += p[used];
    // When creation is refused, between 128 and 132 words of the set area are still free, so the
    // refusal keeps a reserve of 128 words.
    EXPECT_GE(store->setAreaCapacity - used, 128);
    EXPECT_LT(store->setAreaCapacity - used - 5, 128);
}

TEST_F(StoreTest, GrowingMovesTheArenaAndKeepsEveryValue) {
    put(109, 0x1111);
    ASSERT_EQ(pushUndoLevel(store, 5), 0);
    put(109, 0x2222);
    ASSERT_EQ(resizeVariableStore(20000, store), 0);
    EXPECT_EQ(store->size, 20000);
    // After growth, the arena is moved so that it again ends at the store's end, 20000 / 8 = 2500
    // cells.
    EXPECT_EQ(store->arenaStart + store->arenaCells, 20000 / 8);
    EXPECT_EQ(get(109), 0x2222u);
    EXPECT_EQ(get(109, 1), 0x1111u);
    EXPECT_EQ(checkVariableStore(store), 0);
}

// A package restore: header and sets, then the arena at the next 8-byte boundary.
TEST_F(StoreTest, ReadBackFromAPackage) {
    put(109, 0xABCD);
    ASSERT_EQ(pushUndoLevel(store, 5), 0);
    const int32_t* set = rawSet(store, 5);
    // The package is the header with its single set, in 28 + set[0] * 4 bytes, followed by the
    // arena's cells.
    const int32_t headerBytes = 28 + set[0] * 4;
    std::vector<char> bytes(reinterpret_cast<char*>(store), reinterpret_cast<char*>(store) + headerBytes);
    const char* arena = reinterpret_cast<char*>(store) + int64_t{store->arenaStart} * 8;
    bytes.insert(bytes.end(), arena, arena + int64_t{store->arenaCells} * 8);
    struct Cursor {
        std::vector<char>* bytes;
        size_t at = 0;
        size_t failAt = SIZE_MAX;
    } cursor{&bytes};
    // The reader copies n bytes from the cursor and fails once a read would pass the end or
    // failAt.
    StoreReader reader{[](void* d, void* out, int32_t n) {
                           auto* c = static_cast<Cursor*>(d);
                           if (c->at + static_cast<size_t>(n) > std::min(c->bytes->size(), c->failAt)) return false;
                           std::memcpy(out, c->bytes->data() + c->at, static_cast<size_t>(n));
                           c->at += static_cast<size_t>(n);
                           return true;
                       },
                       &cursor};
    Region target{16384};
    VariableStoreHeader* restored = nullptr;
    // A 4096-byte target cannot hold the store, so the read gives 10009.
    EXPECT_EQ(readVariableStore(reader, target.data(), 4096, headerBytes, store->arenaCells, &restored), 10009);
    ASSERT_EQ(readVariableStore(reader, target.data(), 16384, headerBytes, store->arenaCells, &restored), 0);
    // The restored store takes the target's size, not the 8192 bytes of the store it came from.
    EXPECT_EQ(restored->size, 16384);
    EXPECT_EQ(checkVariableStore(restored), 0);
    int32_t cells = 0;
    void* data = nullptr;
    // After the push, back 1 is the level where 0xABCD was stored.
    ASSERT_EQ(getStoredValue(5, restored, 1, 109, &cells, &data), 0);
    ASSERT_EQ(cells, 1);
    uint64_t v;
    std::memcpy(&v, data, 8);
    EXPECT_EQ(v, 0xABCDu);

    // A short read, and a slot pointing outside the arena.
    cursor = Cursor{&bytes, 0, bytes.size() - 8};
    EXPECT_EQ(readVariableStore(reader, target.data(), 16384, headerBytes, store->arenaCells, &restored), 600);
    const int32_t n = set[2];
    int32_t bad = 99999;
    // The same word that rawSlot reads for level 0, variable 0, is overwritten with a slot far
    // outside the arena, which must also give 600.
    std::memcpy(bytes.data() + 28 + (5 + 2 * n + 1) * 4, &bad, 4);
    cursor = Cursor{&bytes};
    EXPECT_EQ(readVariableStore(reader, target.data(), 16384, headerBytes, store->arenaCells, &restored), 600);
}

}  // namespace

// ---------------------------------------------------------------------------
// Engine values kept in a block's store, across an undo level and a growth
// of region 4 caused by 10009.

namespace {

using kvx::testing::TestHost;

// Pushes a 1-by-n row of k, k+1, ...
void pushRow(EngineContext* ctx, int32_t n, double k) {
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 1, n, &re, &im), 0);
    // Only the real parts are written; the row is real.
    for (int32_t i = 0; i < n; ++i) re[i] = k + i;
}

// Moves the value on top of the stack into the variable.
int32_t storeTop(AppBlockHeader** holder, int32_t id, int32_t var) {
    EngineContext* ctx = blockEngine(*holder);
    int32_t cells = 0;
    // The value's size in cells comes from the top of the engine stack.
    if (int32_t code = getStoredSize(ctx, 0, &cells)) return code;
    void* data = nullptr;
    // On failure, this returns before the pop, so the value stays on the stack for a retry.
    if (int32_t code = storeValue(variableStoreOf(*holder), id, 0, var, cells, &data)) return code;
    copyValueToRecord(ctx, 0, data);
    popValue(ctx);
    return 0;
}

// The variable's value as a row, read back through the engine.
std::vector<double> readRow(AppBlockHeader* block, int32_t id, int32_t var, int32_t back = 0) {
    EngineContext* ctx = blockEngine(block);
    int32_t cells = 0;
    void* data = nullptr;
    // A missing or empty value, or a record the engine cannot push, reads as an empty row.
    if (getStoredValue(id, variableStoreOf(block), back, var, &cells, &data) || cells == 0) return {};
    if (pushValueFromRecord(ctx, data)) return {};
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    std::vector<double> out;
    // rows * cols reals are copied out before the value is popped.
    if (getMatrix(ctx, 0, &rows, &cols, &re, &im) == 0) out.assign(re, re + int64_t{rows} * cols);
    popValue(ctx);
    return out;
}

TEST(StoreInBlock, EngineValuesSurviveUndoAndGrowth) {
    TestHost host;
    ASSERT_EQ(host.create(int64_t{1} << 20), 0);
    int32_t id = -1;
    ASSERT_EQ(createInstance(host.block(), &id), 0);
    ASSERT_EQ(resetVariableSet(id, variableStoreOf(host.block())), 0);
    ASSERT_EQ(declareVariable(id, variableStoreOf(host.block()), 109, 0), 0);
    EngineContext* ctx = blockEngine(host.block());
    pushRow(ctx, 3, 1.0);
    ASSERT_EQ(storeTop(host.holder(), id, 109), 0);
    ASSERT_EQ(pushUndoLevel(variableStoreOf(host.block()), id), 0);
    pushRow(ctx, 2, 10.0);
    ASSERT_EQ(storeTop(host.holder(), id, 109), 0);
    // back 0 holds the row stored after the push, and back 1 the row from before it.
    EXPECT_EQ(readRow(host.block(), id, 109), (std::vector<double>{10, 11}));
    EXPECT_EQ(readRow(host.block(), id, 109, 1), (std::vector<double>{1, 2, 3}));

    // Values fill region 4 until 10009; growth of that region, a retry, and
    // every earlier value is still there.
    const int32_t before = host.block()->regionSize[kRegionVariableValues];
    // 40 more variables, 110 to 149, are declared before any values are stored.
    for (int32_t v = 110; v < 150; ++v) ASSERT_EQ(declareVariable(id, variableStoreOf(host.block()), v, 0), 0);
    int32_t code = 0;
    int32_t v = 110;
    for (; v < 150; ++v) {
        // The engine is looked up again on each pass, because growth moves the block; each row has
        // 2000 reals that start at 100 * v.
        pushRow(blockEngine(host.block()), 2000, 100.0 * v);
        code = storeTop(host.holder(), id, v);
        if (code) break;
    }
    ASSERT_EQ(code, kHxVarTooLargeForUndo);
    // The failed store leaves no value in variable v.
    EXPECT_FALSE(hasValue(variableStoreOf(host.block()), id, 0, v));
    ASSERT_EQ(growForError(host.holder(), code) & 0xFF, 1);
    // The row that failed to store is still on the stack, so the retry stores it without pushing
    // it again.
    ASSERT_EQ(storeTop(host.holder(), id, v), 0);
    EXPECT_GT(host.block()->regionSize[kRegionVariableValues], before);
    EXPECT_EQ(checkVariableStore(variableStoreOf(host.block())), 0);
    // Every row up to v is read back whole, with its last element equal to 100 * w + 1999.
    for (int32_t w = 110; w <= v; ++w) {
        const std::vector<double> row = readRow(host.block(), id, w);
        ASSERT_EQ(row.size(), 2000u) << w;
        EXPECT_EQ(row[1999], 100.0 * w + 1999) << w;
    }
    EXPECT_EQ(readRow(host.block(), id, 109), (std::vector<double>{10, 11}));
    EXPECT_EQ(readRow(host.block(), id, 109, 1), (std::vector<double>{1, 2, 3}));
}

}  // namespace
