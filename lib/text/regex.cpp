// The pattern compiler. A level (the whole pattern or a group's contents)
// is one branch or an alternation of branches; a branch is an item, or a
// sequence of an item and the rest of the branch, so sequences nest to the
// right and bind tighter than '|'.
//
// Nodes are written in order. Where a parent turns out to be needed only
// after its first child was written (a repetition after its item, an
// alternation at the first '|'), the child is moved up by one node; a
// sequence placeholder written before an item is removed when no further
// item follows. Depths are counted as if every such parent were present,
// so the depth bound holds for the final tree.
#include "lib/text/regex.h"

#include <cstring>

namespace kvx {
namespace {

char16_t lowered(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

int32_t hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Named classes of sets, as written between "[:" and ":]".
struct NamedClass {
    const char* name;
    int32_t regexClass;
};
constexpr NamedClass kNamedClasses[] = {
    {"word", kRegexWord},   {"space", kRegexSpace}, {"blank", kRegexBlank}, {"digit", kRegexDigit},
    {"xdigit", kRegexXdigit}, {"alnum", kRegexAlnum}, {"alpha", kRegexAlpha}, {"lower", kRegexLower},
    {"upper", kRegexUpper}, {"cntrl", kRegexCntrl}, {"graph", kRegexGraph}, {"print", kRegexPrint},
    {"punct", kRegexPunct},
};

// The class of \d \D \s \S \w \W, or -1.
int32_t escapeClass(char16_t c) {
    switch (c) {
        case 'd': return kRegexDigit;
        case 'D': return kRegexNotDigit;
        case 's': return kRegexSpace;
        case 'S': return kRegexNotSpace;
        case 'w': return kRegexWord;
        case 'W': return kRegexNotWord;
        default: return -1;
    }
}

bool isLiteralEscape(char16_t c) {
    for (const char* p = "()*+/?[\\]{}.^$|"; *p; ++p)
        if (c == static_cast<char16_t>(*p)) return true;
    return false;
}

class Compiler {
public:
    Compiler(const char16_t* pattern, int32_t length, bool fold, RegexNode* nodes, int32_t capacity)
        : p_(pattern), n_(length), fold_(fold), nodes_(nodes), capacity_(capacity) {}

    int32_t run(int32_t* stop) {
        level(0);
        if (error_ == 0 && pos_ < n_) error_ = kRegexUnbalanced;  // a ')' at the top level
        *stop = pos_;
        return error_;
    }

private:
    bool atEnd() const { return pos_ >= n_; }
    char16_t peek(int32_t ahead = 0) const { return pos_ + ahead < n_ ? p_[pos_ + ahead] : 0; }

    bool fail(int32_t code) {
        if (error_ == 0) error_ = code;
        return false;
    }

    // Appends a node at `depth`; its size is 1 until the caller fixes it.
    bool emit(int32_t depth, int32_t kind, int32_t value = 0, int32_t value2 = 0) {
        if (depth > kRegexMaxDepth) return fail(kRegexTooDeep);
        if (count_ >= capacity_) return fail(kRegexCapacity);
        nodes_[count_++] = RegexNode{kind, 1, value, value2};
        return true;
    }
    // Opens one node of room at `at` for a parent of the nodes after it.
    bool insertParent(int32_t at, int32_t kind, int32_t value) {
        if (count_ >= capacity_) return fail(kRegexCapacity);
        std::memmove(nodes_ + at + 1, nodes_ + at, sizeof(RegexNode) * static_cast<size_t>(count_ - at));
        ++count_;
        nodes_[at] = RegexNode{kind, count_ - at, value, 0};
        return true;
    }
    void removeNode(int32_t at) {
        std::memmove(nodes_ + at, nodes_ + at + 1, sizeof(RegexNode) * static_cast<size_t>(count_ - at - 1));
        --count_;
    }

    // Skips "(?#...)" comments; false (with the error) when one is not closed.
    bool skipComments() {
        while (peek() == '(' && peek(1) == '?' && peek(2) == '#') {
            int32_t i = pos_ + 3;
            while (i < n_ && p_[i] != ')') ++i;
            if (i >= n_) {
                pos_ = n_;
                return fail(kRegexUnbalanced);
            }
            pos_ = i + 1;
        }
        return true;
    }

    bool branchEnds() const { return atEnd() || peek() == ')' || peek() == '|'; }

    // A level: one branch or an alternation. Its root is at depth.
    bool level(int32_t depth) {
        const int32_t start = count_;
        int32_t branches = 0;
        for (;;) {
            if (!skipComments()) return false;
            if (peek() == '|' && pos_ < n_) return fail(kRegexBarAtStart);
            if (branchEnds()) {
                if (!emit(depth + 1, kRegexEmpty)) return false;
            } else if (!branch(depth + 1)) {
                return false;
            }
            ++branches;
            if (atEnd() || peek() != '|') break;
            ++pos_;
        }
        if (branches > 1) return insertParent(start, kRegexAlternation, 0);
        return true;
    }

    // A branch: an item, then (when another item follows) the rest.
    bool branch(int32_t depth) {
        const int32_t at = count_;
        if (!emit(depth, kRegexSequence)) return false;
        if (!item(depth + 1)) return false;
        if (!skipComments()) return false;
        if (branchEnds()) {
            removeNode(at);
            return true;
        }
        if (!branch(depth + 1)) return false;
        nodes_[at].size = count_ - at;
        return true;
    }

    // One atom and the quantifier after it. The atom is counted one level
    // down for the repetition that may enclose it.
    bool item(int32_t depth) {
        const int32_t at = count_;
        if (!atom(depth + 1)) return false;
        const char16_t q = peek();
        if (atEnd() || (q != '*' && q != '+' && q != '?' && q != '{')) return true;
        int32_t minimum = 0, maximum = kRegexUnbounded;
        if (!quantifier(&minimum, &maximum)) return false;
        int32_t kind = kRegexGreedy;
        if (!atEnd() && peek() == '?') {
            kind = kRegexLazy;
            ++pos_;
        } else if (!atEnd() && peek() == '+') {
            kind = kRegexPossessive;
            ++pos_;
        } else if (!atEnd() && (peek() == '*' || peek() == '{')) {
            return fail(kRegexBadQuantifier);
        }
        return insertParent(at, kind, maximum * 256 + minimum);
    }

    bool quantifier(int32_t* minimum, int32_t* maximum) {
        const char16_t q = p_[pos_++];
        if (q == '*') return true;
        if (q == '+') {
            *minimum = 1;
            return true;
        }
        if (q == '?') {
            *maximum = 1;
            return true;
        }
        int64_t m = 0;
        if (!number(&m)) return fail(kRegexBadQuantifier);
        int64_t x = m;
        if (!atEnd() && peek() == ',') {
            ++pos_;
            x = kRegexUnbounded;
            if (!atEnd() && peek() != '}' && !number(&x)) return fail(kRegexBadQuantifier);
        }
        if (atEnd() || peek() != '}') return fail(kRegexBadQuantifier);
        ++pos_;
        if (x < m || x == 0 || m > kRegexMaxMinimum || x > kRegexMaxMaximum) return fail(kRegexBadQuantifier);
        *minimum = static_cast<int32_t>(m);
        *maximum = static_cast<int32_t>(x);
        return true;
    }

    // Decimal digits (at least one); the value saturates far above any limit.
    bool number(int64_t* value) {
        if (atEnd() || peek() < '0' || peek() > '9') return false;
        int64_t v = 0;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            v = v * 10 + (p_[pos_++] - '0');
            if (v > 1000000000) v = 1000000000;
        }
        *value = v;
        return true;
    }

    bool unit(int32_t depth, char16_t c) {
        return fold_ ? emit(depth, kRegexFoldedLiteral, lowered(c)) : emit(depth, kRegexLiteral, c);
    }

    bool atom(int32_t depth) {
        const char16_t c = p_[pos_++];
        switch (c) {
            case '^': return emit(depth, kRegexAnchor, 0);
            case '$': return emit(depth, kRegexAnchor, 1);
            case '.': return emit(depth, kRegexClass, kRegexAny);
            case '(': return group(depth);
            case '[': return set(depth);
            case '\\': return escape(depth);
            case '*':
            case '+':
            case '?':
            case '{': return fail(kRegexBadQuantifier);
            case ']':
            case '}':
            case ')': return fail(kRegexUnbalanced);
            default: return unit(depth, c);
        }
    }

    bool closeGroup() {
        if (atEnd() || peek() != ')') return fail(kRegexUnbalanced);
        ++pos_;
        return true;
    }

    bool group(int32_t depth) {
        if (peek() == '?' && (peek(1) == ':' || peek(1) == '=' || peek(1) == '!') && pos_ + 1 < n_) {
            const char16_t how = peek(1);
            pos_ += 2;
            if (how == ':') return level(depth) && closeGroup();
            const int32_t at = count_;
            if (!emit(depth, how == '=' ? kRegexLookahead : kRegexNegativeLookahead)) return false;
            if (!level(depth + 1) || !closeGroup()) return false;
            nodes_[at].size = count_ - at;
            return true;
        }
        const int32_t at = count_;
        if (!emit(depth, kRegexGroup, -1, -1)) return false;
        if (!level(depth + 1) || !closeGroup()) return false;
        nodes_[at].size = count_ - at;
        return true;
    }

    bool escape(int32_t depth) {
        if (atEnd()) return fail(kRegexTrailingBackslash);
        const char16_t c = p_[pos_++];
        if (isLiteralEscape(c)) return unit(depth, c);
        const int32_t cls = escapeClass(c);
        if (cls >= 0) return emit(depth, kRegexClass, cls);
        if (c >= '1' && c <= '9') return emit(depth, kRegexBackreference, c - '1', 0);
        switch (c) {
            case '0': return unit(depth, 0);
            case 'b': return emit(depth, kRegexAnchor, 2);
            case 'f': return unit(depth, 12);
            case 'n': return unit(depth, 10);
            case 'r': return unit(depth, 13);
            case 't': return unit(depth, 9);
            case 'v': return unit(depth, 11);
            case 'x':
            case 'u': {
                const int32_t digits = c == 'x' ? 2 : 4;
                int32_t v = 0;
                for (int32_t i = 0; i < digits; ++i) {
                    const int32_t h = atEnd() ? -1 : hexValue(peek());
                    if (h < 0) return fail(kRegexBadHexEscape);
                    v = v * 16 + h;
                    ++pos_;
                }
                return unit(depth, static_cast<char16_t>(v));
            }
            default: return fail(kRegexBadEscape);
        }
    }

    // A set after its '['; members one level down.
    bool set(int32_t depth) {
        const int32_t at = count_;
        int32_t kind = kRegexSet;
        if (peek() == '^' && !atEnd()) {
            kind = kRegexNegatedSet;
            ++pos_;
        }
        if (!emit(depth, kind)) return false;
        bool first = true;
        for (;;) {
            if (atEnd()) return fail(kRegexUnterminatedSet);
            const char16_t c = p_[pos_];
            if (c == ']' && !first) break;
            first = false;
            if (!member(depth + 1)) return false;
        }
        ++pos_;
        nodes_[at].size = count_ - at;
        return true;
    }

    bool member(int32_t depth) {
        const char16_t c = p_[pos_++];
        if (c == '\\') {
            if (atEnd()) return fail(kRegexTrailingBackslash);
            const int32_t cls = escapeClass(p_[pos_++]);
            if (cls < 0) return fail(kRegexBadEscape);
            return emit(depth, kRegexClass, cls);
        }
        if (c == '[' && peek() == ':' && !atEnd()) {
            const int32_t nameStart = pos_ + 1;
            int32_t i = nameStart;
            while (i + 1 < n_ && !(p_[i] == ':' && p_[i + 1] == ']')) ++i;
            if (i + 1 >= n_) return fail(kRegexBadClassName);
            for (const NamedClass& k : kNamedClasses) {
                const int32_t len = static_cast<int32_t>(std::strlen(k.name));
                if (len != i - nameStart) continue;
                bool same = true;
                for (int32_t j = 0; j < len && same; ++j) same = p_[nameStart + j] == static_cast<char16_t>(k.name[j]);
                if (same) {
                    pos_ = i + 2;
                    return emit(depth, kRegexClass, k.regexClass);
                }
            }
            return fail(kRegexBadClassName);
        }
        if (peek() == '-' && pos_ + 1 < n_ && p_[pos_ + 1] != ']') {
            const char16_t high = p_[pos_ + 1];
            pos_ += 2;
            return emit(depth, fold_ ? kRegexFoldedRange : kRegexRange, c, high);
        }
        return unit(depth, c);
    }

    const char16_t* p_;
    int32_t n_;
    bool fold_;
    RegexNode* nodes_;
    int32_t capacity_;
    int32_t pos_ = 0;
    int32_t count_ = 0;
    int32_t error_ = 0;
};

}  // namespace

int32_t compileRegex(const char16_t* pattern, int32_t length, int32_t* stop, bool caseInsensitive, RegexNode* nodes,
                     int32_t capacity) {
    int32_t where = 0;
    Compiler compiler(pattern, length < 0 ? 0 : length, caseInsensitive, nodes, capacity);
    const int32_t code = compiler.run(&where);
    if (stop) *stop = where;
    return code;
}

int32_t countRegexGroups(const RegexNode* nodes) {
    int32_t n = 0;
    for (int32_t i = 0; i < nodes[0].size; ++i) n += nodes[i].kind == kRegexGroup;
    return n;
}

void prepareRegexGroups(RegexNode* nodes) {
    int32_t groupAt[9];
    int32_t groups = 0;
    const int32_t total = nodes[0].size;
    for (int32_t i = 0; i < total; ++i) {
        if (nodes[i].kind != kRegexGroup) continue;
        nodes[i].value = -1;
        nodes[i].value2 = -1;
        if (groups < 9) groupAt[groups] = i;
        ++groups;
    }
    for (int32_t i = 0; i < total; ++i) {
        if (nodes[i].kind != kRegexBackreference) continue;
        const int32_t g = nodes[i].value;
        // Distance 0 marks a group the pattern does not have.
        nodes[i].value2 = g >= 0 && g < groups && g < 9 ? groupAt[g] - i : 0;
    }
}

void collectRegexGroups(const RegexNode* nodes, int32_t* starts, int32_t* lengths, int32_t n) {
    int32_t k = 0;
    for (int32_t i = 0; i < nodes[0].size && k < n; ++i) {
        if (nodes[i].kind != kRegexGroup) continue;
        starts[k] = nodes[i].value;
        lengths[k] = nodes[i].value2;
        ++k;
    }
    for (; k < n; ++k) starts[k] = lengths[k] = -1;
}

}  // namespace kvx
