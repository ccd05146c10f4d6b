// The loop memory of a regular-expression search: its size, its node table
// and the bit-set scans the matcher uses on it.
#include "lib/text/regex_memory.h"

#include <cstring>

#include "lib/text/regex.h"

namespace kvx {
namespace regex_memory {

namespace {

uint64_t maskFrom(int32_t bit) { return ~uint64_t{0} << bit; }                               // bits bit..63
uint64_t maskUpTo(int32_t bit) { return bit == 63 ? ~uint64_t{0} : (uint64_t{1} << (bit + 1)) - 1; }  // bits 0..bit

// Each word of the bits [from, to) through `apply`, with the bits outside
// the range masked off.
template <typename Apply>
void forRange(uint64_t* bits, int32_t from, int32_t to, Apply apply) {
    if (from >= to) return;
    const int32_t first = from >> 6, last = (to - 1) >> 6;
    for (int32_t w = first; w <= last; ++w) {
        uint64_t mask = ~uint64_t{0};
        if (w == first) mask &= maskFrom(from & 63);
        if (w == last) mask &= maskUpTo((to - 1) & 63);
        apply(bits[w], mask);
    }
}

}  // namespace

void clearBits(uint64_t* bits, int32_t from, int32_t to) {
    forRange(bits, from, to, [](uint64_t& word, uint64_t mask) { word &= ~mask; });
}

void setBits(uint64_t* bits, int32_t from, int32_t to) {
    forRange(bits, from, to, [](uint64_t& word, uint64_t mask) { word |= mask; });
}

int32_t previousSetBit(const uint64_t* bits, int32_t low, int32_t high) {
    if (low >= high) return -1;
    const int32_t lowWord = low >> 6;
    int32_t w = (high - 1) >> 6;
    uint64_t word = bits[w] & maskUpTo((high - 1) & 63);
    for (;;) {
        if (w == lowWord) word &= maskFrom(low & 63);
        if (word) return w * 64 + 63 - __builtin_clzll(word);
        if (w == lowWord) return -1;
        word = bits[--w];
    }
}

int32_t nextSetBit(const uint64_t* bits, int32_t low, int32_t high) {
    if (low >= high) return -1;
    const int32_t highWord = (high - 1) >> 6;
    int32_t w = low >> 6;
    uint64_t word = bits[w] & maskFrom(low & 63);
    for (;;) {
        if (w == highWord) word &= maskUpTo((high - 1) & 63);
        if (word) return w * 64 + __builtin_ctzll(word);
        if (w == highWord) return -1;
        word = bits[++w];
    }
}

}  // namespace regex_memory

namespace {

using namespace regex_memory;

bool isLoop(const RegexNode& n) { return (n.kind == kRegexGreedy || n.kind == kRegexLazy) && n.size >= 2; }

bool hasGroup(const RegexNode* node) {
    for (const RegexNode* n = node; n < node + node->size; ++n)
        if (n->kind == kRegexGroup) return true;
    return false;
}

// The groups of the subtree: none, only ones every match of it sets, or others.
int64_t groupsOf(const RegexNode* node) {
    if (node->kind != kRegexGroup && node->kind != kRegexSequence) return hasGroup(node) ? kOtherGroups : kNoGroups;
    int64_t kind = node->kind == kRegexGroup ? kMandatoryGroups : kNoGroups;
    for (const RegexNode* c = node + 1; c < node + node->size; c += c->size) {
        const int64_t child = groupsOf(c);
        if (child > kind) kind = child;
    }
    return kind;
}

// The node of group number g + 1, or -1.
int32_t groupNode(const RegexNode* nodes, int32_t g) {
    for (int32_t i = 0, k = 0; i < nodes[0].size; ++i)
        if (nodes[i].kind == kRegexGroup && k++ == g) return i;
    return -1;
}

// Whether the backreferences in the item of the loop at `at` refer only to
// groups that close before the loop: their captures stay the same while the
// loop runs and is asked again, so its iterations match as they did.
bool referencesEarlierGroups(const RegexNode* nodes, int32_t at) {
    for (int32_t i = at + 1; i < at + nodes[at].size; ++i) {
        if (nodes[i].kind != kRegexBackreference) continue;
        const int32_t g = groupNode(nodes, nodes[i].value);
        if (g < 0 || g + nodes[g].size > at) return false;
    }
    return true;
}

}  // namespace

int64_t regexMemoryWords(const RegexNode* nodes, int32_t length) {
    const int32_t count = nodes[0].size;
    int64_t loops = 0;
    for (int32_t i = 0; i < count; ++i) loops += isLoop(nodes[i]);
    if (loops == 0 || length < 0) return 0;
    return headerWords(count) + loops * 2 * wordsPerSet(length);
}

void prepareRegexMemory(const RegexNode* nodes, int32_t length, uint64_t* memory) {
    const int32_t count = nodes[0].size;
    memory[0] = static_cast<uint64_t>(length);
    bool backreferences = false;
    for (int32_t i = 0; i < count; ++i) backreferences |= nodes[i].kind == kRegexBackreference;
    int64_t slot = 0;
    for (int32_t i = 0; i < count; ++i) {
        int64_t info = -1;
        if (isLoop(nodes[i])) {
            const int64_t groups = groupsOf(nodes + i + 1);
            // With backreferences what follows a loop can depend on the
            // captures: no refused ends, and steps back only where they leave
            // the captures a retry would.
            const bool stepsBack =
                !backreferences || (groups != kOtherGroups && referencesEarlierGroups(nodes, i));
            info = slot++ * kSlotUnit + (backreferences ? 0 : kRemembersRefused) + (stepsBack ? kStepsBack : 0) +
                   groups;
        }
        std::memcpy(memory + 1 + i, &info, sizeof info);
    }
    std::memset(memory + headerWords(count), 0, sizeof(uint64_t) * static_cast<size_t>(slot * 2 * wordsPerSet(length)));
}

}  // namespace kvx
