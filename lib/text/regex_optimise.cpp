// The optimiser: rewrites the compiled array, children first, into simpler
// equivalent forms. It compacts the array in one pass: each subtree is
// rewritten to a place at or before its old one, so a rewrite only ever
// moves nodes of its own subtree towards the front.
//
// The rewrites keep every match result, groups included:
// - one-unit items: folded literals of non-letters become literals, ranges
//   of one unit literals, the case-sensitive ranges a-z, A-Z and 0-9 the
//   classes lower, upper and digit;
// - sets: repeated members go, word-like classes merge, a set of one member
//   becomes that member;
// - sequences of one-unit items, anchors and strings become strings, and a
//   sequence whose rest starts with such items is re-nested so that they
//   form one string;
// - two adjacent greedy or lazy repetitions over identical items without
//   groups that never match the empty string become one (the sums of the
//   counts, when they fit);
// - a repetition directly of a repetition of the same kind becomes one when
//   that keeps the counts it can reach and their order: possessive ones with
//   an outer minimum of at most 1 and an inner minimum of 0, greedy ones
//   when the inner repetition is an optional item and the outer minimum 0.
//   (Other nestings reach other counts: '(?:a{0,2}){0,3}' tries 6, 4, 2, 0
//   and '(?:a*)*' never tries the counts between 0 and all, so they stay.)
#include <cstring>
#include <initializer_list>

#include "lib/text/regex.h"

namespace kvx {
namespace {

void moveNodes(RegexNode* nodes, int32_t to, int32_t from, int32_t n) {
    if (n > 0 && to != from) std::memmove(nodes + to, nodes + from, sizeof(RegexNode) * static_cast<size_t>(n));
}

bool isLetter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int32_t lowered(int32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool isSimple(const RegexNode& n) {
    return (n.kind >= kRegexLiteral && n.kind <= kRegexNegatedSet) || n.kind == kRegexAnchor;
}
bool isStringable(const RegexNode& n) { return isSimple(n) || n.kind == kRegexString; }
// The nodes of the node's items when it becomes part of a string: first
// index and count (a set brings its members along).
int32_t stringItems(const RegexNode* nodes, int32_t at, int32_t* first) {
    if (nodes[at].kind == kRegexString) {
        *first = at + 1;
        return nodes[at].size - 1;
    }
    *first = at;
    return nodes[at].size;
}

bool isRepetition(int32_t kind) { return kind == kRegexGreedy || kind == kRegexLazy || kind == kRegexPossessive; }
int32_t minimumOf(const RegexNode& n) { return n.value & 255; }
int32_t maximumOf(const RegexNode& n) { return n.value >> 8; }

bool sameSubtree(const RegexNode* nodes, int32_t a, int32_t b) {
    const int32_t n = nodes[a].size;
    if (nodes[b].size != n) return false;
    for (int32_t i = 0; i < n; ++i) {
        const RegexNode& x = nodes[a + i];
        const RegexNode& y = nodes[b + i];
        if (x.kind != y.kind || x.size != y.size || x.value != y.value || x.value2 != y.value2) return false;
        if (x.kind == kRegexGroup) return false;
    }
    return true;
}

// The counts of two adjacent repetitions added, when they still fit.
bool addedCounts(const RegexNode& a, const RegexNode& b, int32_t* value) {
    const int32_t minimum = minimumOf(a) + minimumOf(b);
    int32_t maximum = kRegexUnbounded;
    if (maximumOf(a) != kRegexUnbounded && maximumOf(b) != kRegexUnbounded) {
        maximum = maximumOf(a) + maximumOf(b);
        if (maximum >= kRegexUnbounded) return false;
    }
    if (minimum > kRegexMaxMinimum) return false;
    *value = maximum * 256 + minimum;
    return true;
}

// Can the repetitions at a and b (adjacent, a first) merge?
bool mergeable(const RegexNode* nodes, int32_t a, int32_t b, int32_t* value) {
    const RegexNode& x = nodes[a];
    const RegexNode& y = nodes[b];
    if (x.kind != y.kind || (x.kind != kRegexGreedy && x.kind != kRegexLazy)) return false;
    if (x.size < 2 || !sameSubtree(nodes, a + 1, b + 1)) return false;
    // Counts an item that can match the empty string cannot reach are made
    // up by empty iterations, differently for one loop and for two.
    if (regexMayMatchEmpty(nodes + a + 1)) return false;
    return addedCounts(x, y, value);
}

void rewriteUnit(RegexNode* n) {
    if (n->kind == kRegexFoldedRange && n->value == n->value2) *n = RegexNode{kRegexFoldedLiteral, 1, lowered(n->value), 0};
    if (n->kind == kRegexRange && n->value == n->value2) *n = RegexNode{kRegexLiteral, 1, n->value, 0};
    if (n->kind == kRegexFoldedLiteral && !isLetter(n->value)) n->kind = kRegexLiteral;
    if (n->kind == kRegexRange) {
        int32_t cls = -1;
        if (n->value == 'a' && n->value2 == 'z') cls = kRegexLower;
        if (n->value == 'A' && n->value2 == 'Z') cls = kRegexUpper;
        if (n->value == '0' && n->value2 == '9') cls = kRegexDigit;
        if (cls >= 0) *n = RegexNode{kRegexClass, 1, cls, 0};
    }
}

// A set whose members (one node each) are already rewritten.
int32_t rewriteSet(RegexNode* nodes, int32_t at) {
    RegexNode* m = nodes + at + 1;
    int32_t count = nodes[at].size - 1;
    bool has[kRegexPunct + 1] = {};
    for (int32_t i = 0; i < count; ++i)
        if (m[i].kind == kRegexClass && m[i].value >= 0 && m[i].value <= kRegexPunct) has[m[i].value] = true;
    auto replace = [&](int32_t from, int32_t to) {
        for (int32_t i = 0; i < count; ++i)
            if (m[i].kind == kRegexClass && m[i].value == from) m[i].value = to;
    };
    if (has[kRegexWord]) {
        for (int32_t c : {kRegexDigit, kRegexAlnum, kRegexAlpha, kRegexLower, kRegexUpper}) replace(c, kRegexWord);
    } else if (has[kRegexAlnum] || (has[kRegexDigit] && has[kRegexAlpha]) ||
               (has[kRegexDigit] && has[kRegexLower] && has[kRegexUpper])) {
        for (int32_t c : {kRegexDigit, kRegexAlpha, kRegexLower, kRegexUpper}) replace(c, kRegexAlnum);
    } else if (has[kRegexLower] && has[kRegexUpper]) {
        replace(kRegexLower, kRegexAlpha);
        replace(kRegexUpper, kRegexAlpha);
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        bool repeated = false;
        for (int32_t j = 0; j < kept && !repeated; ++j)
            repeated = m[j].kind == m[i].kind && m[j].value == m[i].value && m[j].value2 == m[i].value2;
        if (!repeated) m[kept++] = m[i];
    }
    if (nodes[at].kind == kRegexSet && kept == 1) {
        nodes[at] = m[0];
        return 1;
    }
    nodes[at].size = kept + 1;
    return kept + 1;
}

// A sequence at `at` whose children are rewritten.
int32_t rewriteSequence(RegexNode* nodes, int32_t at) {
    const int32_t f = at + 1;
    const int32_t r = f + nodes[f].size;
    const int32_t end = at + nodes[at].size;
    int32_t value = 0;
    // Two adjacent repetitions: the sequence becomes the merged one.
    if (isRepetition(nodes[f].kind) && r + nodes[r].size == end && mergeable(nodes, f, r, &value)) {
        const int32_t itemSize = nodes[f].size - 1;
        nodes[at] = RegexNode{nodes[f].kind, itemSize + 1, value, 0};
        moveNodes(nodes, at + 1, f + 1, itemSize);
        return itemSize + 1;
    }
    // A repetition and a sequence starting with its twin.
    if (isRepetition(nodes[f].kind) && nodes[r].kind == kRegexSequence && mergeable(nodes, f, r + 1, &value)) {
        const int32_t rest = r + 1 + nodes[r + 1].size;
        nodes[f].value = value;
        moveNodes(nodes, f + nodes[f].size, rest, end - rest);
        nodes[at].size = 1 + nodes[f].size + (end - rest);
        return nodes[at].size;
    }
    if (!isStringable(nodes[f])) return nodes[at].size;
    int32_t fFirst = 0;
    const int32_t fCount = stringItems(nodes, f, &fFirst);
    if (isStringable(nodes[r]) && r + nodes[r].size == end) {
        int32_t rFirst = 0;
        const int32_t rCount = stringItems(nodes, r, &rFirst);
        moveNodes(nodes, at + 1, fFirst, fCount);
        moveNodes(nodes, at + 1 + fCount, rFirst, rCount);
        nodes[at] = RegexNode{kRegexString, 1 + fCount + rCount, 0, 0};
        return 1 + fCount + rCount;
    }
    if (nodes[r].kind == kRegexSequence && isStringable(nodes[r + 1])) {
        int32_t rFirst = 0;
        const int32_t rCount = stringItems(nodes, r + 1, &rFirst);
        const int32_t rest = r + 1 + nodes[r + 1].size;
        // New layout: sequence, string, F's items, R1's items, the rest.
        moveNodes(nodes, at + 2 + fCount, rFirst, rCount);
        moveNodes(nodes, at + 2 + fCount + rCount, rest, end - rest);
        // F's items move up by one over R's old header (a string's items
        // are in place already).
        moveNodes(nodes, at + 2, fFirst, fCount);
        nodes[at + 1] = RegexNode{kRegexString, 1 + fCount + rCount, 0, 0};
        nodes[at].size = 2 + fCount + rCount + (end - rest);
        return nodes[at].size;
    }
    return nodes[at].size;
}

int32_t rewriteRepetition(RegexNode* nodes, int32_t at) {
    RegexNode& outer = nodes[at];
    if (outer.size < 2) return outer.size;
    const RegexNode& inner = nodes[at + 1];
    if (inner.kind != outer.kind || minimumOf(outer) > 1 || minimumOf(inner) != 0) return outer.size;
    if (outer.kind == kRegexGreedy && (maximumOf(inner) != 1 || minimumOf(outer) != 0)) return outer.size;
    if (outer.kind == kRegexLazy) return outer.size;
    int32_t maximum = kRegexUnbounded;
    if (maximumOf(outer) != kRegexUnbounded && maximumOf(inner) != kRegexUnbounded) {
        const int64_t product = int64_t{maximumOf(outer)} * maximumOf(inner);
        if (product >= kRegexUnbounded) return outer.size;
        maximum = static_cast<int32_t>(product);
    }
    const int32_t itemSize = inner.size - 1;
    outer.value = maximum * 256;
    moveNodes(nodes, at + 1, at + 2, itemSize);
    outer.size = itemSize + 1;
    return outer.size;
}

// Rewrites the subtree at src into place dst (dst <= src); its new size.
int32_t optimise(RegexNode* nodes, int32_t src, int32_t dst) {
    const RegexNode head = nodes[src];
    const int32_t end = src + head.size;
    int32_t out = dst + 1;
    for (int32_t c = src + 1; c < end;) {
        const int32_t size = nodes[c].size;
        out += optimise(nodes, c, out);
        c += size;
    }
    nodes[dst] = head;
    nodes[dst].size = out - dst;
    switch (head.kind) {
        case kRegexSet:
        case kRegexNegatedSet: return rewriteSet(nodes, dst);
        case kRegexSequence: return rewriteSequence(nodes, dst);
        case kRegexGreedy:
        case kRegexLazy:
        case kRegexPossessive: return rewriteRepetition(nodes, dst);
        default:
            if (nodes[dst].size == 1) rewriteUnit(&nodes[dst]);
            return nodes[dst].size;
    }
}

}  // namespace

void optimiseRegex(RegexNode* nodes) { optimise(nodes, 0, 0); }

}  // namespace kvx
