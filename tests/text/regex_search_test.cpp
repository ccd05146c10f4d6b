// Searches with the loops' memory: counted groups whose item can match the
// empty string against CPython's re (a table made by
// tools/oracle/regex_counted_empty.py), the same results with and without
// the memory on random patterns, and failing searches whose work stays
// linear in the text (counted in matcher steps) or ends at the step limit.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/text/regex.h"
#include "source_paths.h"
#include "text/regex_fixture.h"

namespace kvx {
namespace {

Found first(const std::vector<Found>& all) { return all.empty() ? Found{} : all[0]; }

TEST(RegexSearch, CountedEmptyIterationsAgreeWithCpythonRe) {
    const std::string path = std::string(HX_SOURCE_DIR) + "/tests/text/data/regex_counted_empty.txt";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::string line;
    int32_t rows = 0;
    while (std::getline(file, line)) {
        ++rows;
        std::istringstream fields(line);
        std::string pattern, text, spans;
        int32_t start = 0, length = 0;
        ASSERT_TRUE(std::getline(fields, pattern, '\t') && std::getline(fields, text, '\t') &&
                    (fields >> start >> length))
            << "line " << rows;
        fields.ignore(1);
        std::getline(fields, spans);
        std::vector<int32_t> groups;
        std::istringstream spanFields(spans);
        for (int32_t v = 0; spans != "-" && spanFields >> v;) groups.push_back(v);
        Compiled c = compile(pattern, false);
        ASSERT_EQ(c.code, 0) << pattern;
        const std::u16string u = units(text);
        RegexSearch counters;
        for (const Found& f : {search(c, u), first(searchAll(c, u, true, &counters))}) {
            const std::string where = pattern + " on " + text + " (line " + std::to_string(rows) + ")";
            ASSERT_NE(f.code, kRegexStopped) << where;
            EXPECT_EQ(f.start, start) << where;
            if (start < 0 || f.start != start) continue;
            EXPECT_EQ(f.length, length) << where;
            if (spans != "-") {
                EXPECT_EQ(f.groups, groups) << where;
            }
        }
    }
    EXPECT_GT(rows, 0);
}

// Loops over items of several units, with groups, empty branches and
// counts, around the random patterns the optimiser test uses.
std::string randomLoopPattern(std::mt19937& rng) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* items[] = {"(a)", "(?:a|b)", "(ab|a)", "(a|)", "(a?)", "(?:(a)|b)", "((a)b?)", "(.)", "(?:ab)",
                           "(a*)", "[ab]", "(?:\\1|b)", "\\1", "(\\1a)"};
    const char* counts[] = {"*", "+", "*?", "+?", "{2,}", "{1,}?", "{2}", "{1,3}", "?", "{0,2}?"};
    const char* tails[] = {"c", "b", "a", "$", "ab", "(b)", "", "\\b", "a*c", "(a)*b", "\\1", "(a|)*\\2"};
    std::string out = pick(3) == 0 ? "(.)" : "";
    if (pick(3) == 0) out += randomPattern(rng, 1);
    out += std::string(items[pick(int(std::size(items)))]) + counts[pick(int(std::size(counts)))];
    if (pick(3) == 0) out += std::string(items[pick(int(std::size(items)))]) + counts[pick(int(std::size(counts)))];
    out += tails[pick(int(std::size(tails)))];
    if (pick(4) == 0) out = "(?:" + out + "|" + randomPattern(rng, 1) + ")";
    return out;
}

TEST(RegexSearch, MemoryChangesNoResult) {
    std::mt19937 rng(72);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string pattern = round % 2 ? randomLoopPattern(rng) : randomPattern(rng, 0);
        Compiled c = compile(pattern, rng() % 4 == 0);
        if (c.code != 0) continue;
        for (int t = 0; t < 8; ++t) {
            std::string text;
            const int n = int(rng() % 14);
            for (int i = 0; i < n; ++i) text += "aaabbc"[rng() % 6];
            const std::u16string u = units(text);
            RegexSearch plain, remembering;
            const std::vector<Found> a = searchAll(c, u, false, &plain);
            const std::vector<Found> b = searchAll(c, u, true, &remembering);
            ASSERT_EQ(a, b) << pattern << " on '" << text << "'";
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}

// Failing searches over 16,000 units: with memory every one takes fewer
// than 64 steps per unit and node of the pattern; without it the same
// bound is passed (the search stops at the limit).
TEST(RegexSearch, FailingSearchesStayLinear) {
    const int32_t n = 16000;
    const std::u16string text = units(std::string(size_t(n), 'a'));
    for (const char* pattern : {"(a)*c", "(?:a|b)*c", "a*c", "(a)*?c", "(?:ab|a)+c", "((a)|b)*(a)*c", "(a|)*c",
                                "(?:(a)|b){2,}?c", "(a)*(?:b|c)", "(a*)*c", "(\\w+)*c", "(?:x|a+)+c"}) {
        Compiled c = compile(pattern, false);
        ASSERT_EQ(c.code, 0) << pattern;
        const int64_t bound = int64_t{64} * n * c.nodes[0].size;
        RegexSearch remembering;
        remembering.stepLimit = bound;
        const std::vector<Found> found = searchAll(c, text, true, &remembering);
        EXPECT_TRUE(found.empty()) << pattern;
        EXPECT_LE(remembering.steps, bound) << pattern;
        RegexSearch plain;
        plain.stepLimit = bound;
        const std::vector<Found> stopped = searchAll(c, text, false, &plain);
        ASSERT_EQ(stopped.size(), 1u) << pattern;
        EXPECT_EQ(stopped[0].code, kRegexStopped) << pattern;
        EXPECT_TRUE(plain.overBudget) << pattern;
    }
}

// A loop over a backreference keeps no refused ends (what follows it can
// depend on the captures): a failing search steps back through each run in
// constant work per count but runs again from every start, so its work
// grows with the square of the text, and the step limit ends it.
TEST(RegexSearch, BackreferenceLoopsEndAtTheStepLimit) {
    Compiled c = compile("(.)\\1*x", false);
    ASSERT_EQ(c.code, 0);
    RegexSearch small;
    EXPECT_TRUE(searchAll(c, units(std::string(1000, 'a')), true, &small).empty());
    EXPECT_LE(small.steps, int64_t{4} * 1000 * 1000);
    const int32_t n = 16000;
    RegexSearch large;
    large.stepLimit = int64_t{64} * n * c.nodes[0].size;
    const std::vector<Found> found = searchAll(c, units(std::string(size_t(n), 'a')), true, &large);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].code, kRegexStopped);
    EXPECT_TRUE(large.overBudget);
}

}  // namespace
}  // namespace kvx
