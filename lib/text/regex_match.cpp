// The backtracking matcher. Every node answers a fresh request (its first
// match at the position) or a request for its next alternative, from the
// state it stored in value and value2 when it last matched at that
// position and from the length of that last match, which the asker passes
// in *matched. The recursion follows the tree only.
#include <cstdint>

#include "lib/text/regex.h"

namespace kvx {
namespace {

bool isWordUnit(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
char16_t lowered(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t raised(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c; }

bool isMatch(int32_t code) { return code == kRegexMatched || code == kRegexMatchedMore; }

// The one-unit kinds against a unit (sets test their members this way).
bool unitMatches(const RegexNode* node, char16_t c) {
    switch (node->kind) {
        case kRegexLiteral: return c == node->value;
        case kRegexFoldedLiteral: return lowered(c) == node->value;
        case kRegexClass: return isInRegexClass(node->value, c);
        case kRegexRange: return c >= node->value && c <= node->value2;
        case kRegexFoldedRange: {
            const char16_t l = lowered(c), u = raised(c);
            return (l >= node->value && l <= node->value2) || (u >= node->value && u <= node->value2);
        }
        case kRegexSet:
        case kRegexNegatedSet: return isInRegexSet(node, c);
        default: return false;
    }
}

bool isOneUnitKind(int32_t kind) { return kind >= kRegexLiteral && kind <= kRegexNegatedSet; }

bool hasBackreference(const RegexNode* node) {
    for (const RegexNode* n = node; n < node + node->size; ++n)
        if (n->kind == kRegexBackreference) return true;
    return false;
}

struct Matcher {
    const char16_t* text;
    int32_t length;
    RegexBreakTest breakTest;
    void* breakContext;

    bool stopAsked() const { return breakTest && breakTest(breakContext); }

    int32_t match(RegexNode* node, int32_t index, bool fresh, int32_t* matched);
    int32_t sequence(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched);
    int32_t alternation(RegexNode* node, int32_t index, bool fresh, int32_t* matched);
    int32_t repetition(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched);
    int32_t repeat(RegexNode* item, int32_t index, int32_t limit, int32_t* count, int32_t* matched, bool* empty);
};

// On a request for the next alternative *matched holds the node's last
// match length on entry.
int32_t Matcher::match(RegexNode* node, int32_t index, bool fresh, int32_t* matched) {
    const int32_t previous = fresh ? 0 : *matched;
    *matched = 0;
    const int32_t kind = node->kind;
    if (isOneUnitKind(kind)) {
        if (!fresh || index >= length || !unitMatches(node, text[index])) return kRegexNoMatch;
        *matched = 1;
        return kRegexMatched;
    }
    switch (kind) {
        case kRegexEmpty: return fresh ? kRegexMatched : kRegexNoMatch;
        case kRegexAnchor:
            return fresh && testRegexAnchor(node->value, text, length, index) ? kRegexMatched : kRegexNoMatch;
        case kRegexString: {
            if (!fresh) return kRegexNoMatch;
            int32_t at = index;
            for (RegexNode* child = node + 1; child < node + node->size; child += child->size) {
                if (child->kind == kRegexAnchor) {
                    if (!testRegexAnchor(child->value, text, length, at)) return kRegexNoMatch;
                } else if (at >= length || !unitMatches(child, text[at++])) {
                    return kRegexNoMatch;
                }
            }
            *matched = at - index;
            return kRegexMatched;
        }
        case kRegexSequence: return sequence(node, index, fresh, previous, matched);
        case kRegexAlternation: return alternation(node, index, fresh, matched);
        case kRegexGreedy:
        case kRegexLazy:
        case kRegexPossessive: return repetition(node, index, fresh, previous, matched);
        case kRegexLookahead:
        case kRegexNegativeLookahead: {
            if (!fresh) return kRegexNoMatch;
            if (node->size < 2) return kRegexBadRepetition;
            int32_t inner = 0;
            const int32_t code = match(node + 1, index, true, &inner);
            if (code != kRegexMatchedMore && code != kRegexMatched && code != kRegexNoMatch) return code;
            return isMatch(code) == (kind == kRegexLookahead) ? kRegexMatched : kRegexNoMatch;
        }
        case kRegexGroup: {
            if (node->size < 2) return kRegexBadRepetition;
            *matched = previous;
            const int32_t code = match(node + 1, index, fresh, matched);
            if (isMatch(code)) {
                node->value = index;
                node->value2 = *matched;
            }
            return code;
        }
        case kRegexBackreference: {
            if (!fresh) return kRegexNoMatch;
            const RegexNode* group = node + node->value2;
            if (node->value2 == 0 || group->kind != kRegexGroup) return kRegexBadBackreference;
            // A group that has not captured in this attempt matches nothing.
            if (group->value < 0) return kRegexNoMatch;
            const int32_t n = group->value2;
            if (n > length - index) return kRegexNoMatch;
            for (int32_t k = 0; k < n; ++k)
                if (text[index + k] != text[group->value + k]) return kRegexNoMatch;
            *matched = n;
            return kRegexMatched;
        }
        default: return kRegexUnknownKind;
    }
}

// State: value bit 0 the first item has alternatives left, bit 1 the rest
// has; value2 the first item's matched length.
int32_t Matcher::sequence(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched) {
    RegexNode* first = node + 1;
    RegexNode* rest = first + first->size;
    if (node->size < 3 || rest >= node + node->size) return kRegexBadRepetition;
    int32_t firstCode;
    int32_t firstLength = 0;
    if (fresh) {
        firstCode = match(first, index, true, &firstLength);
    } else {
        if (node->value & 2) {
            int32_t restLength = previous - node->value2;
            const int32_t code = match(rest, index + node->value2, false, &restLength);
            if (isMatch(code)) {
                node->value = (node->value & 1) | (code == kRegexMatchedMore ? 2 : 0);
                *matched = node->value2 + restLength;
                return node->value ? kRegexMatchedMore : kRegexMatched;
            }
            if (code != kRegexNoMatch) return code;
        }
        if (!(node->value & 1)) return kRegexNoMatch;
        firstLength = node->value2;
        firstCode = match(first, index, false, &firstLength);
    }
    for (;;) {
        if (!isMatch(firstCode)) return firstCode;
        node->value2 = firstLength;
        int32_t restLength = 0;
        const int32_t code = match(rest, index + firstLength, true, &restLength);
        if (isMatch(code)) {
            node->value = (firstCode == kRegexMatchedMore ? 1 : 0) | (code == kRegexMatchedMore ? 2 : 0);
            *matched = firstLength + restLength;
            return node->value ? kRegexMatchedMore : kRegexMatched;
        }
        if (code != kRegexNoMatch) return code;
        if (firstCode != kRegexMatchedMore) return kRegexNoMatch;
        firstCode = match(first, index, false, &firstLength);
    }
}

// State: value the number of the next branch to try. A branch's own
// alternatives are never asked for.
int32_t Matcher::alternation(RegexNode* node, int32_t index, bool fresh, int32_t* matched) {
    if (!fresh) {
        // Asked again: polled like a repetition, since branches that win in
        // turn can make the search combinatorial too.
        if (stopAsked()) return kRegexStopped;
    } else {
        node->value = 0;
    }
    int32_t b = 0;
    RegexNode* branch = node + 1;
    for (; branch < node + node->size && b < node->value; branch += branch->size) ++b;
    for (; branch < node + node->size; branch += branch->size) {
        ++b;
        const int32_t code = match(branch, index, true, matched);
        if (isMatch(code)) {
            node->value = b;
            return branch + branch->size < node + node->size ? kRegexMatchedMore : kRegexMatched;
        }
        if (code != kRegexNoMatch) return code;
    }
    node->value = b;
    *matched = 0;
    return kRegexNoMatch;
}

// Takes the item's first match again and again, at most `limit` times. An
// item that matched the empty string ends the run; that iteration counts
// once, and any iterations the minimum still asks for count as the same
// empty match.
int32_t Matcher::repeat(RegexNode* item, int32_t index, int32_t limit, int32_t* count, int32_t* matched,
                        bool* empty) {
    int32_t at = index;
    int32_t n = 0;
    *empty = false;
    while (n < limit) {
        int32_t len = 0;
        const int32_t code = match(item, at, true, &len);
        if (code == kRegexNoMatch) break;
        if (!isMatch(code)) return code;
        ++n;
        if (len == 0) {
            *empty = true;
            break;
        }
        at += len;
    }
    *count = n;
    *matched = at - index;
    return kRegexMatched;
}

int32_t Matcher::repetition(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched) {
    if (node->size < 2) return kRegexBadRepetition;
    RegexNode* item = node + 1;
    const int32_t minimum = node->value & 255;
    const int32_t maximumField = node->value >> 8;
    const int32_t maximum = maximumField == kRegexUnbounded ? INT32_MAX : maximumField;
    int32_t count = 0;
    bool empty = false;
    if (node->kind == kRegexPossessive) {
        if (!fresh) return kRegexNoMatch;
        const int32_t code = repeat(item, index, maximum, &count, matched, &empty);
        if (code != kRegexMatched) return code;
        return count >= minimum || empty ? kRegexMatched : kRegexNoMatch;
    }
    // An item of one unit matched the same units before, so a retry needs
    // no new match of the first counts (the result is the same, in time
    // linear in the count instead of quadratic).
    const bool oneUnit = isOneUnitKind(item->kind);
    if (node->kind == kRegexGreedy) {
        int32_t limit = maximum;
        if (!fresh) {
            if (stopAsked()) return kRegexStopped;
            limit = node->value2;
            if (limit < minimum) return kRegexNoMatch;
            if (oneUnit) {
                *matched = limit;
                node->value2 = limit - 1;
                return limit - 1 >= minimum ? kRegexMatchedMore : kRegexMatched;
            }
        }
        const int32_t code = repeat(item, index, limit, &count, matched, &empty);
        if (code != kRegexMatched) return code;
        if (count < minimum && !empty) return kRegexNoMatch;
        if (count < minimum) count = minimum;
        node->value2 = count - 1;
        return count - 1 >= minimum ? kRegexMatchedMore : kRegexMatched;
    }
    // Lazy: the minimum first, then one more at each request.
    int32_t want = minimum;
    if (!fresh) {
        if (stopAsked()) return kRegexStopped;
        want = node->value2;
        if (want > maximum || want < 0) return kRegexNoMatch;
        if (oneUnit) {
            const int32_t at = index + want - 1;
            if (want < 1 || at >= length || !unitMatches(item, text[at])) return kRegexNoMatch;
            *matched = want;
            node->value2 = want + 1;
            return want < maximum ? kRegexMatchedMore : kRegexMatched;
        }
        // The first want - 1 iterations took their first matches, which
        // ended where the last answer did: one more iteration from there
        // (constant work per request instead of work growing with want).
        // An item with a backreference can match differently once later
        // captures changed, so it is matched again from the start.
        if (want >= 1 && previous >= 0 && previous <= length - index && !hasBackreference(item)) {
            int32_t len = 0;
            const int32_t code = match(item, index + previous, true, &len);
            if (code == kRegexNoMatch) return kRegexNoMatch;
            if (!isMatch(code)) return code;
            *matched = previous + len;
            // After an empty iteration more iterations give nothing new.
            node->value2 = len == 0 ? -1 : want + 1;
            return len != 0 && want < maximum ? kRegexMatchedMore : kRegexMatched;
        }
    }
    const int32_t code = repeat(item, index, want, &count, matched, &empty);
    if (code != kRegexMatched) return code;
    if (count < want && !(empty && count <= minimum)) return kRegexNoMatch;
    // After an empty iteration more iterations give nothing new.
    node->value2 = empty ? -1 : want + 1;
    return !empty && want < maximum ? kRegexMatchedMore : kRegexMatched;
}

}  // namespace

bool testRegexAnchor(int32_t anchor, const char16_t* text, int32_t length, int32_t index) {
    switch (anchor) {
        case 0: return index == 0;
        case 1: return index == length;
        case 2: {
            if (index <= 0) return length > 0 && isWordUnit(text[0]);
            if (index >= length) return isWordUnit(text[length - 1]);
            return isWordUnit(text[index - 1]) != isWordUnit(text[index]);
        }
        default: return false;
    }
}

bool isInRegexClass(int32_t regexClass, char16_t c) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool space = c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    switch (regexClass) {
        case kRegexAny: return true;
        case kRegexWord: return isWordUnit(c);
        case kRegexNotWord: return !isWordUnit(c);
        case kRegexSpace: return space;
        case kRegexNotSpace: return !space;
        case kRegexBlank: return c == 32 || c == 9;
        case kRegexDigit: return digit;
        case kRegexNotDigit: return !digit;
        case kRegexXdigit: return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        case kRegexAlnum: return digit || lower || upper;
        case kRegexAlpha: return lower || upper;
        case kRegexLower: return lower;
        case kRegexUpper: return upper;
        case kRegexCntrl: return c < 32 || c == 127;
        case kRegexGraph: return c >= 33 && c <= 126;
        case kRegexPrint: return c >= 32 && c <= 126;
        case kRegexPunct: return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                                 (c >= 123 && c <= 126);
        default: return false;
    }
}

bool isInRegexSet(const RegexNode* set, char16_t c) {
    bool found = false;
    for (const RegexNode* m = set + 1; m < set + set->size && !found; m += m->size) found = unitMatches(m, c);
    return set->kind == kRegexNegatedSet ? !found : found;
}

int32_t matchRegexNode(RegexNode* node, const char16_t* text, int32_t length, int32_t index, bool fresh,
                       RegexBreakTest breakTest, void* breakContext, int32_t* matchedLength) {
    Matcher m{text, length, breakTest, breakContext};
    int32_t matched = !fresh && matchedLength ? *matchedLength : 0;
    const int32_t code = m.match(node, index, fresh, &matched);
    if (matchedLength) *matchedLength = matched;
    return code;
}

}  // namespace kvx
