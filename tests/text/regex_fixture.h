// What the regular-expression tests share: patterns compiled into a node
// array, and the first match of a search as regexp makes it, without and
// with the loops' memory.
#pragma once
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "lib/text/regex.h"

namespace kvx {

inline std::u16string units(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Found {
    int32_t code = kRegexNoMatch;  // of the attempt that matched, or the last one
    int32_t start = -1;
    int32_t length = 0;
    std::vector<int32_t> groups;  // start, length per group
    bool operator==(const Found&) const = default;
};

inline void PrintTo(const Found& f, std::ostream* os) {
    *os << "{code " << f.code << ", at " << f.start << ", length " << f.length << ", groups";
    for (int32_t g : f.groups) *os << ' ' << g;
    *os << '}';
}

struct Compiled {
    std::vector<RegexNode> nodes = std::vector<RegexNode>(4096);
    int32_t code = -1;
};

inline Compiled compile(const std::string& pattern, bool fold, bool optimise = true) {
    Compiled c;
    const std::u16string p = units(pattern);
    int32_t stop = 0;
    c.code = compileRegex(p.data(), int32_t(p.size()), &stop, fold, c.nodes.data(), int32_t(c.nodes.size()));
    if (c.code == 0 && optimise) optimiseRegex(c.nodes.data());
    return c;
}

inline void collectGroups(const Compiled& c, Found* f) {
    const int32_t g = countRegexGroups(c.nodes.data());
    std::vector<int32_t> starts(size_t(g) + 1), lengths(size_t(g) + 1);
    collectRegexGroups(c.nodes.data(), starts.data(), lengths.data(), g);
    for (int32_t i = 0; i < g; ++i) {
        f->groups.push_back(starts[size_t(i)]);
        f->groups.push_back(lengths[size_t(i)]);
    }
}

// The first match from position 0 on, as regexp finds it (no attempt at the
// end position).
inline Found search(Compiled& c, const std::u16string& text, RegexBreakTest test = nullptr, void* context = nullptr) {
    Found f;
    const int32_t n = int32_t(text.size());
    for (int32_t p = 0; p < n; ++p) {
        prepareRegexGroups(c.nodes.data());
        int32_t length = 0;
        f.code = matchRegexNode(c.nodes.data(), text.data(), n, p, true, test, context, &length);
        if (f.code == kRegexNoMatch) continue;
        if (f.code != kRegexMatched && f.code != kRegexMatchedMore) return f;
        f.start = p;
        f.length = length;
        collectGroups(c, &f);
        f.code = kRegexMatched;
        return f;
    }
    f.code = kRegexNoMatch;
    return f;
}

// The loops' memory for a search of a text of n units (empty when the
// pattern has none).
inline std::vector<uint64_t> memoryFor(const Compiled& c, int32_t n) {
    std::vector<uint64_t> memory(size_t(regexMemoryWords(c.nodes.data(), n)));
    if (!memory.empty()) prepareRegexMemory(c.nodes.data(), n, memory.data());
    return memory;
}

// Every match of the text as regexp finds them, with their groups, through
// matchRegexSearch with the loops' memory when `withMemory`; the search's
// counters in *search.
inline std::vector<Found> searchAll(Compiled& c, const std::u16string& text, bool withMemory,
                                    RegexSearch* search) {
    std::vector<Found> all;
    const int32_t n = int32_t(text.size());
    std::vector<uint64_t> memory = withMemory ? memoryFor(c, n) : std::vector<uint64_t>();
    search->memory = memory.empty() ? nullptr : memory.data();
    search->captures = true;
    for (int32_t p = 0; p < n;) {
        prepareRegexGroups(c.nodes.data());
        int32_t length = 0;
        Found f;
        f.code = matchRegexSearch(c.nodes.data(), text.data(), n, p, search, &length);
        if (f.code == kRegexNoMatch) {
            ++p;
            continue;
        }
        if (f.code != kRegexMatched && f.code != kRegexMatchedMore) {
            all.push_back(f);
            break;
        }
        f.code = kRegexMatched;
        f.start = p;
        f.length = length;
        collectGroups(c, &f);
        all.push_back(f);
        p += length > 0 ? length : 1;
    }
    search->memory = nullptr;
    return all;
}

// A random pattern over a small alphabet, built from the constructs the
// optimiser rewrites and those it must leave alone.
inline std::string randomPattern(std::mt19937& rng, int depth) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* atoms[] = {"a", "b", "A", "[ab]", "[a-b]", "[^a]", "[a-a]", ".", "\\w", "[\\d[:alpha:]]", "^", "$",
                           "\\b", "[[:lower:][:upper:]]"};
    const char* quantifiers[] = {"", "", "", "*", "+", "?", "{1,2}", "{0,2}", "*?", "+?", "??", "*+", "?+",
                                 "{2}", "{0,3}?"};
    std::string out;
    const int items = 1 + pick(3);
    for (int i = 0; i < items; ++i) {
        std::string item;
        const int kind = depth > 1 ? 0 : pick(6);
        if (kind == 1) item = "(" + randomPattern(rng, depth + 1) + ")";
        else if (kind == 2) item = "(?:" + randomPattern(rng, depth + 1) + ")";
        else if (kind == 3) item = "(?:" + randomPattern(rng, depth + 1) + "|" + randomPattern(rng, depth + 1) + ")";
        else item = atoms[pick(int(std::size(atoms)))];
        if (item != "^" && item != "$" && item != "\\b") item += quantifiers[pick(int(std::size(quantifiers)))];
        // Repeat some items so that adjacent twins meet.
        if (pick(4) == 0) item += item;
        out += item;
    }
    return out;
}

}  // namespace kvx
