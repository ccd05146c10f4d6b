// The backtracking matcher. Every node answers a fresh request (its first
// match at the position) or a request for its next alternative, from the
// state it stored in value and value2 when it last matched at that
// position and from the length of that last match, which the asker passes
// in *matched. The recursion follows the tree only.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/text/regex.h"
#include "lib/text/regex_memory.h"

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

// A greedy or lazy loop as the matcher sees it, with its memory when the
// search has some.
struct Loop {
    RegexNode* item;
    int32_t minimum;
    int32_t maximum;
    bool oneUnit;
    int64_t itemGroups;
    uint64_t* refused;  // ends from which every count was refused (unbounded loops)
    uint64_t* ends;     // the ends of the current run (items of several units)
    bool stepBack;      // a greedy retry steps back through `ends`
    bool remembers;     // refused ends are kept, and an end offered twice is skipped
    uint64_t* unitRun;  // one-unit items: the last run the unit ended, start + (end + 1) << 32
};

struct Run {
    int32_t count = 0;
    int32_t end = 0;
    bool empty = false;  // the last iteration matched the empty string
    bool cut = false;    // stopped at an end known refused
};

constexpr int32_t kLazyRunOver = INT32_MIN;  // a lazy loop's state after its last count
constexpr int32_t kNoneAfterFirst = -2;      // a greedy loop's: no iterations next, after a skipped count of one
constexpr int32_t kSameEndFirst = -3;        // and kSameEndFirst - k: k iterations next, ending where the last did

struct Matcher {
    const char16_t* text;
    int32_t length;
    RegexSearch* search;
    RegexNode* root = nullptr;
    const uint64_t* loops = nullptr;  // the memory's node table, or null
    uint64_t* sets = nullptr;
    int64_t setWords = 0;
    bool hasGroups = false;
    int32_t emptySearches = 0;  // nesting of searches for an empty iteration

    bool stopAsked() const { return search->breakTest && search->breakTest(search->breakContext); }

    int32_t match(RegexNode* node, int32_t index, bool fresh, int32_t* matched);
    int32_t sequence(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched);
    int32_t alternation(RegexNode* node, int32_t index, bool fresh, int32_t* matched);
    int32_t possessive(RegexNode* node, int32_t index, bool fresh, int32_t* matched);
    int32_t greedy(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched);
    int32_t lazy(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched);
    int32_t repeat(RegexNode* item, int32_t index, int32_t limit, int32_t* count, int32_t* matched, bool* empty);

    Loop loopOf(RegexNode* node) const;
    bool mayCut(const Loop& loop) const { return loop.refused && (!search->exact || !hasGroups); }
    void noteCut() { search->inexact |= hasGroups; }
    int32_t forward(const Loop& loop, int32_t index, int32_t limit, Run* run);
    int32_t stepBack(RegexNode* node, const Loop& loop, int32_t index, int32_t next, int32_t end, int32_t* matched,
                     bool firstAgain = false, bool sameEnd = false);
    int32_t fill(const Loop& loop, int32_t index, int32_t below, int32_t* count, int32_t* matched);
    int32_t matchEmpty(RegexNode* item, int32_t index);
    void refuseLazyRun(const Loop& loop, int32_t index, int32_t last);
};

Loop Matcher::loopOf(RegexNode* node) const {
    Loop loop{};
    loop.item = node + 1;
    loop.minimum = node->value & 255;
    const int32_t maximumField = node->value >> 8;
    loop.maximum = maximumField == kRegexUnbounded ? INT32_MAX : maximumField;
    loop.oneUnit = isOneUnitKind(loop.item->kind);
    if (!loops) return loop;
    int64_t info = -1;
    std::memcpy(&info, loops + (node - root), sizeof info);
    if (info < 0) return loop;
    using namespace regex_memory;
    const int64_t slot = info / kSlotUnit;
    loop.itemGroups = info & 3;
    loop.remembers = info & kRemembersRefused;
    if (maximumField == kRegexUnbounded && loop.remembers) loop.refused = sets + slot * 2 * setWords;
    if (loop.oneUnit) loop.unitRun = sets + (slot * 2 + 1) * setWords;
    if (!loop.oneUnit) {
        loop.ends = sets + (slot * 2 + 1) * setWords;
        loop.stepBack = (info & kStepsBack) && (loop.itemGroups != kOtherGroups || !search->exact);
    }
    return loop;
}

// On a request for the next alternative *matched holds the node's last
// match length on entry.
int32_t Matcher::match(RegexNode* node, int32_t index, bool fresh, int32_t* matched) {
    const int32_t previous = fresh ? 0 : *matched;
    *matched = 0;
    if (++search->steps > search->stepLimit) {
        search->overBudget = true;
        return kRegexStopped;
    }
    if ((search->steps & 4095) == 0 && stopAsked()) return kRegexStopped;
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
        case kRegexGreedy: return greedy(node, index, fresh, previous, matched);
        case kRegexLazy: return lazy(node, index, fresh, previous, matched);
        case kRegexPossessive: return possessive(node, index, fresh, matched);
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

int32_t Matcher::possessive(RegexNode* node, int32_t index, bool fresh, int32_t* matched) {
    if (node->size < 2) return kRegexBadRepetition;
    if (!fresh) return kRegexNoMatch;
    const Loop loop = loopOf(node);
    int32_t count = 0;
    bool empty = false;
    const int32_t code = repeat(loop.item, index, loop.maximum, &count, matched, &empty);
    if (code != kRegexMatched) return code;
    return count >= loop.minimum || empty ? kRegexMatched : kRegexNoMatch;
}

// The first matches of the item from `index` on, at most `limit` of them.
// With memory the run records its ends and stops at an end known refused
// once the count reaches the minimum: every count from there on was refused
// before, by the same continuation.
int32_t Matcher::forward(const Loop& loop, int32_t index, int32_t limit, Run* run) {
    using namespace regex_memory;
    run->end = index;
    if (loop.ends) setBit(loop.ends, index);
    const bool cuts = mayCut(loop);
    if (cuts && loop.minimum == 0 && testBit(loop.refused, index)) {
        run->cut = true;
        noteCut();
        return kRegexMatched;
    }
    // One unit per iteration: a run from inside the last run that the unit
    // ended ends where that one did (the limit cannot end it sooner).
    const bool wholeRun = loop.unitRun && limit >= length - index;
    if (wholeRun) {
        const int32_t from = static_cast<int32_t>(*loop.unitRun & 0xFFFFFFFF);
        const int32_t to = static_cast<int32_t>(*loop.unitRun >> 32) - 1;
        if (from <= index && index <= to) {
            const int32_t refused = cuts ? nextSetBit(loop.refused, index + loop.minimum, to + 1) : -1;
            if (refused >= 0) {
                run->cut = true;
                noteCut();
            }
            run->end = refused >= 0 ? refused : to;
            run->count = run->end - index;
            return kRegexMatched;
        }
    }
    while (run->count < limit) {
        int32_t len = 0;
        const int32_t code = match(loop.item, run->end, true, &len);
        if (code == kRegexNoMatch) break;
        if (!isMatch(code)) return code;
        ++run->count;
        if (len == 0) {
            run->empty = true;
            break;
        }
        if (loop.ends) {
            clearBits(loop.ends, run->end + 1, run->end + len);
            setBit(loop.ends, run->end + len);
        }
        run->end += len;
        if (cuts && run->count >= loop.minimum && testBit(loop.refused, run->end)) {
            run->cut = true;
            noteCut();
            break;
        }
    }
    if (wholeRun && !run->cut) *loop.unitRun = static_cast<uint32_t>(index) | uint64_t(run->end + 1) << 32;
    return kRegexMatched;
}

// An empty match of the item at `index` among its alternatives: 0, 18 or a
// stop code.
int32_t Matcher::matchEmpty(RegexNode* item, int32_t index) {
    ++emptySearches;
    int32_t len = 0;
    int32_t code = match(item, index, true, &len);
    while (code == kRegexMatchedMore && len != 0) code = match(item, index, false, &len);
    --emptySearches;
    if (isMatch(code)) return len == 0 ? kRegexMatched : kRegexNoMatch;
    return code;
}

// Counts below the minimum, the largest first from `below` down: `count`
// first matches of the item, then the iterations still missing as empty
// matches of the item at their end, when it has one there. Ends offered
// before (a run that ended with an empty iteration) are skipped.
int32_t Matcher::fill(const Loop& loop, int32_t index, int32_t below, int32_t* count, int32_t* matched) {
    if (below < 0 || loop.oneUnit || !regexMayMatchEmpty(loop.item)) return kRegexNoMatch;
    for (int32_t k = below; k >= 0;) {
        if (stopAsked()) return kRegexStopped;
        int32_t n = 0, len = 0;
        bool empty = false;
        const int32_t code = repeat(loop.item, index, k, &n, &len, &empty);
        if (code != kRegexMatched) return code;
        if (empty) {
            k = n - 2;
            continue;
        }
        if (n < k) {
            k = n - 1;
            continue;
        }
        const int32_t found = matchEmpty(loop.item, index + len);
        if (found == kRegexMatched) {
            *count = k;
            *matched = len;
            return kRegexMatched;
        }
        if (found != kRegexNoMatch) return found;
        --k;
    }
    return kRegexNoMatch;
}

// The greedy loop's alternative of `next` iterations, one fewer than the
// alternative refused at `end` (the count of the one before); below the
// minimum, the filled counts. `firstAgain`: the count of one was skipped
// (it ended where the empty iteration after it did), and a retry to no
// iterations leaves the captures of the first. `sameEnd`: that count is
// offered, at the end of the empty iteration.
int32_t Matcher::stepBack(RegexNode* node, const Loop& loop, int32_t index, int32_t next, int32_t end,
                          int32_t* matched, bool firstAgain, bool sameEnd) {
    using namespace regex_memory;
    const bool fills = loop.minimum > 0 && !loop.oneUnit;
    if (next < loop.minimum) {
        int32_t count = 0;
        const int32_t code = fill(loop, index, next, &count, matched);
        node->value2 = code == kRegexMatched ? count - 1 : -1;
        if (code != kRegexMatched) return code;
        return count > 0 ? kRegexMatchedMore : kRegexMatched;
    }
    int32_t at = 0;
    if (loop.oneUnit) {
        // One unit per iteration: the first counts matched the same units.
        at = index + next;
    } else if (loop.stepBack) {
        at = sameEnd ? end : previousSetBit(loop.ends, index, end);
        if (at < 0) return kRegexBadRepetition;
        if (loop.itemGroups == kMandatoryGroups && (next > 0 || firstAgain)) {
            // The last iteration kept again, for the captures it leaves
            // (as a retry that matches the first counts again would).
            const int32_t before = next > 0 ? previousSetBit(loop.ends, index, at) : index;
            int32_t len = 0;
            const int32_t code = before < 0 ? kRegexBadRepetition : match(loop.item, before, true, &len);
            if (!isMatch(code)) return code == kRegexNoMatch ? kRegexBadRepetition : code;
        } else if (loop.itemGroups == kOtherGroups) {
            search->inexact = true;
        }
    } else {
        // The first counts again (their captures, or a backreference that
        // now matches otherwise).
        int32_t count = 0, len = 0;
        bool empty = false;
        const int32_t code = repeat(loop.item, index, next, &count, &len, &empty);
        if (code != kRegexMatched) return code;
        if (count < loop.minimum && !empty) return stepBack(node, loop, index, count - 1, index + len, matched);
        node->value2 = std::max(count, loop.minimum) - 1;
        *matched = len;
        return node->value2 >= loop.minimum || (node->value2 >= 0 && fills) ? kRegexMatchedMore : kRegexMatched;
    }
    node->value2 = next - 1;
    *matched = at - index;
    return next - 1 >= loop.minimum || (next >= 1 && fills) ? kRegexMatchedMore : kRegexMatched;
}

// State: value2 the count to try next (kNoneAfterFirst and kSameEndFirst
// mark the two cases a step back through the ends treats apart). Fresh, the
// largest count the item's first matches reach; each request one count
// fewer, down to the minimum, then the counts below it that empty
// iterations fill up.
int32_t Matcher::greedy(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched) {
    if (node->size < 2) return kRegexBadRepetition;
    const Loop loop = loopOf(node);
    if (fresh) {
        Run run;
        const int32_t code = forward(loop, index, loop.maximum, &run);
        if (code != kRegexMatched) return code;
        if (run.cut) return stepBack(node, loop, index, run.count - 1, run.end, matched);
        if (run.count < loop.minimum && !run.empty) return stepBack(node, loop, index, run.count - 1, run.end, matched);
        // After an empty last iteration the count before it ends at the same
        // place; stepping back through the ends skips it.
        // Without memory of refused ends the count is offered again, as
        // what follows may now see other captures.
        const bool skip = run.empty && loop.stepBack && loop.remembers;
        node->value2 = skip ? run.count - 2 : std::max(run.count, loop.minimum) - 1;
        const int32_t next = node->value2;
        if (skip && run.count == 2 && loop.itemGroups == regex_memory::kMandatoryGroups) node->value2 = kNoneAfterFirst;
        if (run.empty && loop.stepBack && !skip && next >= loop.minimum) node->value2 = kSameEndFirst - next;
        *matched = run.end - index;
        const bool fills = loop.minimum > 0 && !loop.oneUnit;
        return next >= loop.minimum || (next >= 0 && fills) ? kRegexMatchedMore : kRegexMatched;
    }
    if (stopAsked()) return kRegexStopped;
    const int32_t state = node->value2;
    const bool firstAgain = state == kNoneAfterFirst;
    const bool sameEnd = state <= kSameEndFirst;
    const int32_t next = firstAgain ? 0 : sameEnd ? kSameEndFirst - state : state;
    const int32_t end = index + previous;
    if (next < 0 || previous < 0 || end > length) return kRegexNoMatch;
    // Every count ending at `end` or beyond is refused.
    if (loop.refused && emptySearches == 0 && next + 1 >= loop.minimum) regex_memory::setBit(loop.refused, end);
    return stepBack(node, loop, index, next, end, matched, firstAgain, sameEnd);
}

// Marks refused the ends of a lazy loop's run from `index` whose counts
// reach the minimum, up to `last`: every count there was offered and
// refused, and the run can go no further.
void Matcher::refuseLazyRun(const Loop& loop, int32_t index, int32_t last) {
    using namespace regex_memory;
    if (!loop.refused || emptySearches > 0 || last > length) return;
    if (loop.oneUnit) {
        setBits(loop.refused, index + loop.minimum, last + 1);
        return;
    }
    if (!loop.ends) return;
    int32_t k = 0;
    for (int32_t at = nextSetBit(loop.ends, index, last + 1); at >= 0; at = nextSetBit(loop.ends, at + 1, last + 1))
        if (k++ >= loop.minimum) setBit(loop.refused, at);
}

// State: value2 the count to offer next, kLazyRunOver after the last count
// the run reaches, or -2 - k for the filled count k to offer next.
int32_t Matcher::lazy(RegexNode* node, int32_t index, bool fresh, int32_t previous, int32_t* matched) {
    using namespace regex_memory;
    if (node->size < 2) return kRegexBadRepetition;
    const Loop loop = loopOf(node);
    const int32_t minimum = loop.minimum, maximum = loop.maximum;
    const bool fills = minimum > 0 && !loop.oneUnit;
    // The counts below the minimum, from `below` down.
    auto filled = [&](int32_t below) {
        int32_t count = 0;
        const int32_t code = fill(loop, index, below, &count, matched);
        node->value2 = code == kRegexMatched ? -1 - count : -1;
        if (code != kRegexMatched) return code;
        return count > 0 ? kRegexMatchedMore : kRegexMatched;
    };
    // The run can go no further: its counts are all refused.
    auto runOver = [&](int32_t last) {
        refuseLazyRun(loop, index, last);
        return filled(minimum - 1);
    };
    if (fresh) {
        Run run;
        const int32_t code = forward(loop, index, minimum, &run);
        if (code != kRegexMatched) return code;
        if (run.cut) return filled(minimum - 1);
        if (run.count < minimum && !run.empty) return filled(run.count - 1);
        node->value2 = run.empty ? kLazyRunOver : minimum + 1;
        *matched = run.end - index;
        return (!run.empty && minimum < maximum) || fills ? kRegexMatchedMore : kRegexMatched;
    }
    // Lazy: the minimum first, then one more at each request.
    if (stopAsked()) return kRegexStopped;
    const int32_t want = node->value2;
    if (want == kLazyRunOver) return runOver(index + previous);
    if (want < 0) return filled(-2 - want);
    if (want > maximum) return runOver(index + previous);
    const bool cuts = mayCut(loop);
    if (loop.oneUnit) {
        const int32_t at = index + want - 1;
        if (want < 1 || at >= length || !unitMatches(loop.item, text[at])) return runOver(at);
        if (cuts && testBit(loop.refused, at + 1)) {
            noteCut();
            return runOver(at);
        }
        *matched = want;
        node->value2 = want + 1;
        return want < maximum ? kRegexMatchedMore : kRegexMatched;
    }
    // The first want - 1 iterations took their first matches, which
    // ended where the last answer did: one more iteration from there
    // (constant work per request instead of work growing with want).
    // An item with a backreference can match differently once later
    // captures changed, so it is matched again from the start.
    if (want >= 1 && previous >= 0 && previous <= length - index && !hasBackreference(loop.item)) {
        const int32_t from = index + previous;
        int32_t len = 0;
        const int32_t code = match(loop.item, from, true, &len);
        if (code == kRegexNoMatch) return runOver(from);
        if (!isMatch(code)) return code;
        if (len > 0 && loop.ends) {
            clearBits(loop.ends, from + 1, from + len);
            setBit(loop.ends, from + len);
        }
        if (len > 0 && cuts && testBit(loop.refused, from + len)) {
            noteCut();
            return runOver(from);
        }
        *matched = previous + len;
        // After an empty iteration more iterations give nothing new.
        node->value2 = len == 0 ? kLazyRunOver : want + 1;
        return (len != 0 && want < maximum) || fills ? kRegexMatchedMore : kRegexMatched;
    }
    int32_t count = 0;
    bool empty = false;
    const int32_t code = repeat(loop.item, index, want, &count, matched, &empty);
    if (code != kRegexMatched) return code;
    if (count < want && !(empty && count <= minimum)) return filled(minimum - 1);
    // After an empty iteration more iterations give nothing new.
    node->value2 = empty ? kLazyRunOver : want + 1;
    return (!empty && want < maximum) || fills ? kRegexMatchedMore : kRegexMatched;
}

}  // namespace

bool regexMayMatchEmpty(const RegexNode* node) {
    switch (node->kind) {
        case kRegexEmpty:
        case kRegexAnchor:
        case kRegexLookahead:
        case kRegexNegativeLookahead:
        case kRegexBackreference: return true;
        case kRegexGroup: return node->size >= 2 && regexMayMatchEmpty(node + 1);
        case kRegexGreedy:
        case kRegexLazy:
        case kRegexPossessive: return (node->value & 255) == 0 || (node->size >= 2 && regexMayMatchEmpty(node + 1));
        case kRegexSequence:
        case kRegexString:
        case kRegexAlternation: {
            const bool any = node->kind == kRegexAlternation;
            for (const RegexNode* c = node + 1; c < node + node->size; c += c->size)
                if (regexMayMatchEmpty(c) == any) return any;
            return !any;
        }
        default: return false;
    }
}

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
    RegexSearch search;
    search.breakTest = breakTest;
    search.breakContext = breakContext;
    Matcher m{text, length, &search};
    int32_t matched = !fresh && matchedLength ? *matchedLength : 0;
    const int32_t code = m.match(node, index, fresh, &matched);
    if (matchedLength) *matchedLength = matched;
    return code;
}

int32_t matchRegexSearch(RegexNode* nodes, const char16_t* text, int32_t length, int32_t index, RegexSearch* search,
                         int32_t* matchedLength) {
    Matcher m{text, length, search};
    m.root = nodes;
    // Memory made for another text length is not used.
    if (search->memory && search->memory[0] == static_cast<uint64_t>(length)) {
        m.loops = search->memory + 1;
        m.sets = search->memory + regex_memory::headerWords(nodes[0].size);
        m.setWords = regex_memory::wordsPerSet(length);
        m.hasGroups = countRegexGroups(nodes) > 0;
    }
    search->exact = false;
    search->inexact = false;
    int32_t matched = 0;
    int32_t code = m.match(nodes, index, true, &matched);
    if (isMatch(code) && search->captures && search->inexact) {
        prepareRegexGroups(nodes);
        search->exact = true;
        code = m.match(nodes, index, true, &matched);
        search->exact = false;
    }
    if (matchedLength) *matchedLength = matched;
    return code;
}

}  // namespace kvx
