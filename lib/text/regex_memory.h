// The layout of a regular-expression search's loop memory (RegexSearch in
// regex.h) and the bit-set operations on it. Word 0 holds the text length
// the memory was made for; then one word per node: for a greedy or lazy
// loop its slot * kSlotUnit + its flags + the kind of groups its item
// holds, -1 for any other node; then, per slot, two sets of length + 1 bits
// indexed by text position: the ends from which every count was refused by
// what follows the loop, and the ends of the loop's current run (for a loop
// over a one-unit item, whose run ends are every position, the first word
// holds instead the start and end + 1 of the last run the unit ended).
#pragma once
#include <cstdint>

namespace kvx::regex_memory {

// The groups inside a loop's item: none, only groups that every match of
// the item sets (reached through sequences and groups alone), or others.
enum ItemGroups : int64_t { kNoGroups = 0, kMandatoryGroups = 1, kOtherGroups = 2 };
// A loop's flags: it may step back through its run's ends; it keeps
// refused ends (and skips an end offered twice), which needs a pattern
// without backreferences.
constexpr int64_t kStepsBack = 4;
constexpr int64_t kRemembersRefused = 8;
constexpr int64_t kSlotUnit = 16;

inline int64_t wordsPerSet(int32_t length) { return (int64_t{length} + 64) / 64; }
inline int64_t headerWords(int32_t nodeCount) { return 1 + int64_t{nodeCount}; }

inline bool testBit(const uint64_t* bits, int32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }
inline void setBit(uint64_t* bits, int32_t i) { bits[i >> 6] |= uint64_t{1} << (i & 63); }

// Clears or sets the bits [from, to).
void clearBits(uint64_t* bits, int32_t from, int32_t to);
void setBits(uint64_t* bits, int32_t from, int32_t to);
// The highest set bit in [low, high), or -1.
int32_t previousSetBit(const uint64_t* bits, int32_t low, int32_t high);
// The lowest set bit in [low, high), or -1.
int32_t nextSetBit(const uint64_t* bits, int32_t low, int32_t high);

}  // namespace kvx::regex_memory
