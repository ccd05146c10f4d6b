// The regular-expression engine behind regexp and regexpi: a compiler from
// a pattern of UTF-16 units into a flat array of nodes, an optimiser that
// simplifies that array, and a recursive backtracking matcher that keeps its
// backtracking state inside the nodes. ASCII classes and ASCII case folding
// only; nothing is allocated (the caller owns the node array).
//
// A node's children follow it directly, each child's subtree after the
// previous one; `size` counts the nodes of the subtree, the node included.
// Compilation refuses trees deeper than kRegexMaxDepth, which bounds the
// native stack the compiler, the optimiser and the matcher use (they
// recurse only along the tree).
#pragma once
#include <cstdint>

namespace kvx {

struct RegexNode {
    int32_t kind;
    int32_t size;
    int32_t value;
    int32_t value2;
};
static_assert(sizeof(RegexNode) == 16, "a regex node is four int32");

enum RegexKind : int32_t {
    kRegexLiteral = 1,          // value: the unit
    kRegexFoldedLiteral,        // value: the unit, 'A'-'Z' lowered
    kRegexClass,                // value: a RegexClass
    kRegexRange,                // value..value2
    kRegexFoldedRange,          // value..value2, either case of the unit
    kRegexSet,                  // children: the members
    kRegexNegatedSet,           // children: the members
    kRegexSequence,             // children: first item, rest; state bits and the first's length
    kRegexString,               // children: one-unit items and anchors, matched in a row
    kRegexAlternation,          // children: the branches; state: the next branch
    kRegexGreedy,               // value: maximum * 256 + minimum; value2: the count to try next
    kRegexLazy,                 // the same
    kRegexPossessive,           // the same
    kRegexAnchor,               // value: 0 start, 1 end, 2 word boundary
    kRegexLookahead,            // child: the contents
    kRegexNegativeLookahead,    // child: the contents
    kRegexGroup,                // child: the contents; value, value2: start and length of the capture
    kRegexBackreference,        // value: group number - 1; value2: distance to the group node
    kRegexEmpty,                // matches the empty string ('', '()', 'a|')
};

enum RegexClass : int32_t {
    kRegexAny,
    kRegexWord,
    kRegexNotWord,
    kRegexSpace,
    kRegexNotSpace,
    kRegexBlank,
    kRegexDigit,
    kRegexNotDigit,
    kRegexXdigit,
    kRegexAlnum,
    kRegexAlpha,
    kRegexLower,
    kRegexUpper,
    kRegexCntrl,
    kRegexGraph,
    kRegexPrint,
    kRegexPunct,
};

// A maximum of kRegexUnbounded stands for no upper bound.
constexpr int32_t kRegexUnbounded = 1000000;
constexpr int32_t kRegexMaxMinimum = 255;
constexpr int32_t kRegexMaxMaximum = 8388607;
constexpr int32_t kRegexMaxDepth = 2000;

// Compile codes (all reported alike by the built-ins).
enum RegexCompileCode : int32_t {
    kRegexCapacity = 1,
    kRegexTrailingBackslash,
    kRegexBadEscape,
    kRegexBadHexEscape,
    kRegexBadClassName,
    kRegexBadQuantifier,
    kRegexBarAtStart,
    kRegexUnbalanced,
    kRegexUnterminatedSet,
    kRegexTooDeep,
};

// Match codes.
constexpr int32_t kRegexMatched = 0;
constexpr int32_t kRegexMatchedMore = 17;  // matched; another alternative may exist
constexpr int32_t kRegexNoMatch = 18;
constexpr int32_t kRegexStopped = 2;  // the break test asked to stop
constexpr int32_t kRegexBadBackreference = 19;
constexpr int32_t kRegexBadRepetition = 20;
constexpr int32_t kRegexUnknownKind = 21;

// Asked whenever a repetition or an alternation is asked for another
// alternative, and every 4096 steps; true stops the match with kRegexStopped.
using RegexBreakTest = bool (*)(void* context);

// What every attempt of one search over one text shares. `steps` counts
// every request a node answers; past `stepLimit` the match stops with
// kRegexStopped and `overBudget` set.
//
// `memory` (optional, see prepareRegexMemory) lets the loops remember, per
// text position, the ends of their current run (so that a retry steps back
// one iteration without matching the others again) and, in a pattern
// without backreferences, the ends from which every count was refused by
// what follows the loop (so that no later attempt tries them again): a
// failing search then costs work linear in the text times the pattern.
// Skipping refused work also skips the captures that work would have left
// behind; with `captures` set, an attempt that matched after such a skip is
// made again without skipping anything that leaves captures, so the groups
// are those of a search without memory.
struct RegexSearch {
    RegexBreakTest breakTest = nullptr;
    void* breakContext = nullptr;
    uint64_t* memory = nullptr;
    bool captures = false;
    int64_t steps = 0;
    int64_t stepLimit = INT64_MAX;
    bool overBudget = false;
    // Within an attempt: skip nothing that leaves captures; a skip happened.
    bool exact = false;
    bool inexact = false;
};

// 0 or a compile code; `stop` receives the pattern position reached.
int32_t compileRegex(const char16_t* pattern, int32_t length, int32_t* stop, bool caseInsensitive, RegexNode* nodes,
                     int32_t capacity);
void optimiseRegex(RegexNode* nodes);
int32_t countRegexGroups(const RegexNode* nodes);
void prepareRegexGroups(RegexNode* nodes);
// A request for the next alternative (fresh false) takes the length of the
// node's last match at `index` in *matchedLength.
int32_t matchRegexNode(RegexNode* node, const char16_t* text, int32_t length, int32_t index, bool fresh,
                       RegexBreakTest breakTest, void* breakContext, int32_t* matchedLength);
// 64-bit words of memory a search of a text of `length` units needs, 0 when
// the pattern has no greedy or lazy loop.
int64_t regexMemoryWords(const RegexNode* nodes, int32_t length);
// Fills memory of regexMemoryWords words for a search of that text.
void prepareRegexMemory(const RegexNode* nodes, int32_t length, uint64_t* memory);
// A fresh match of the whole pattern at `index` within the search, its
// groups prepared (prepareRegexGroups) by the caller.
int32_t matchRegexSearch(RegexNode* nodes, const char16_t* text, int32_t length, int32_t index, RegexSearch* search,
                         int32_t* matchedLength);
// Captures of the first n groups in group order (-1, -1 when none).
void collectRegexGroups(const RegexNode* nodes, int32_t* starts, int32_t* lengths, int32_t n);

// False when the subtree can never match the empty string.
bool regexMayMatchEmpty(const RegexNode* node);
bool testRegexAnchor(int32_t anchor, const char16_t* text, int32_t length, int32_t index);
bool isInRegexClass(int32_t regexClass, char16_t unit);
// The set or negated set node `set` against one unit.
bool isInRegexSet(const RegexNode* set, char16_t unit);

}  // namespace kvx
