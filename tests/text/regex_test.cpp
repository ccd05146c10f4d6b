// The regular-expression engine: compiled patterns searched leftmost-first
// as regexp searches, compile errors, the guards for outside input, and the
// optimiser checked against the unoptimised array on random patterns.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/text/regex.h"
#include "text/regex_fixture.h"

namespace kvx {
namespace {

// Compiles with the optimiser on, as compile does by default, and returns the first match from
// position 0 through the fixture's search. A failed compile is recorded as a test failure, but the
// test goes on.
Found find(const std::string& pattern, bool fold, const std::string& text) {
    Compiled c = compile(pattern, fold);
    EXPECT_EQ(c.code, 0) << pattern;
    return search(c, units(text));
}

// Expected start for a row with no match. search leaves start at -1 when nothing matches, and the
// loop below then checks nothing else for that row.
constexpr int kNone = -1;

TEST(Regex, MatchTable) {
    struct Case {
        const char* pattern;
        bool fold;
        std::string text;
        int start, length;
        // Pairs of start and length, one pair per group in group order, with -1, -1 for a group
        // that took no part, as in the "(a)|(b)" row. For "(a|b)*?c" on "xabac", position 0 fails
        // on x. From 1 the lazy loop takes a, b, a before c matches, giving start 1 and length 4,
        // and the group holds its last iteration, the a at 3 with length 1.
        std::vector<int32_t> groups;
    } cases[] = {
        {"a|b", false, "xb", 1, 1, {}},
        {"ab|cd", false, "xcd", 1, 2, {}},
        {"ab|cd", false, "ad", kNone, 0, {}},
        {"(ab*)bc", false, "abbc", 0, 4, {0, 2}},
        // The won branch a* is never revisited.
        {"(a*|x)ab", false, "aab", kNone, 0, {}},
        {"a{2,3}?", false, "aaaa", 0, 2, {}},
        {"a{2,3}+a", false, "aaa", kNone, 0, {}},
        {"a{2,3}a", false, "aaa", 0, 3, {}},
        {"a*?b", false, "aab", 0, 3, {}},
        // Retries of repetitions of one-unit items.
        {"a*ab", false, "aaab", 0, 4, {}},
        {"[^x]*?b", false, "aab", 0, 3, {}},
        {"\\w{2,}?\\d", false, "ab1", 0, 3, {}},
        {"a+a", false, "a", kNone, 0, {}},
        {"[ab]{1,3}b", false, "xaab", 1, 3, {}},
        {"a+?", false, "aaa", 0, 1, {}},
        // Lazy loops over items of several units, extended one iteration
        // at a time: captures, bounds, an empty iteration, a backreference.
        {"(?:ab|a)*?$", false, "abaab", 0, 5, {}},
        {"(a|b)*?c", false, "xabac", 1, 4, {3, 1}},
        {"(?:a|b){2,}?b", false, "aaab", 0, 4, {}},
        {"(?:a|b){1,3}?$", false, "aaaa", 1, 3, {}},
        {"(?:ab|b)+?(a)$", false, "ababa", 0, 5, {4, 1}},
        {"(a|)*?b", false, "aab", 0, 3, {1, 1}},
        {"(a)(?:\\1|b)*?c", false, "aabac", 0, 5, {0, 1}},
        {"\\ba", false, "a b", 0, 1, {}},
        {"\\ba", false, "b a", 2, 1, {}},
        {"a\\b", false, "ab a", 3, 1, {}},
        {"$", false, "abc", kNone, 0, {}},
        {"c$", false, "abc\n", kNone, 0, {}},
        {"c$", false, "abc", 2, 1, {}},
        {"^b", false, "ab", kNone, 0, {}},
        {"[a-z]", true, "1B", 1, 1, {}},
        {"[xy]", true, "Y", 0, 1, {}},
        {"[^xy]", true, "Yz", 1, 1, {}},
        {"ab", true, "xAB", 1, 2, {}},
        {"AB", true, "ab", 0, 2, {}},
        {"(a)\\1", true, "aA aa", 3, 2, {3, 1}},
        {"(a)\\1", false, "aa", 0, 2, {0, 1}},
        {"(a|b)\\1", false, "abb", 1, 2, {1, 1}},
        // A group that has not captured: the backreference fails.
        {"(x)?\\1a", false, "a", kNone, 0, {}},
        {"[[:digit:]x]", false, "a7", 1, 1, {}},
        {"[[:digit:]x]", false, "ax", 1, 1, {}},
        {"[\\d]", false, "a7", 1, 1, {}},
        {"[]a]", false, "x]", 1, 1, {}},
        {"[^]a]", false, "]ab", 2, 1, {}},
        {"[a-]", false, "x-", 1, 1, {}},
        {"[[:upper:][:punct:]]+", false, "a!Q?", 1, 3, {}},
        {"[[:xdigit:]]+", false, "xfF9g", 1, 3, {}},
        {"[[:space:]]", false, "a\tb", 1, 1, {}},
        {"[[:blank:]]", false, "a\nb c", 3, 1, {}},
        {"[[:cntrl:]]", false, std::string("ab\x7f", 3), 2, 1, {}},
        {"\\w+", false, "!a_1?", 1, 3, {}},
        {"\\W", false, "a_1?", 3, 1, {}},
        {"\\s\\S", false, "ab c", 2, 2, {}},
        {"\\D", false, "12a", 2, 1, {}},
        {".", false, "\n", 0, 1, {}},
        {"\\.", false, "a.", 1, 1, {}},
        {"\\x41\\u0042", false, "xAB", 1, 2, {}},
        {"\\t\\n", false, "a\t\n", 1, 2, {}},
        {"a(?=b)", false, "acab", 2, 1, {}},
        {"a(?!b)", false, "abac", 2, 1, {}},
        {"a(?#note)b", false, "ab", 0, 2, {}},
        {"(?:ab)+", false, "ababa", 0, 4, {}},
        {"(a)|(b)", false, "b", 0, 1, {-1, -1, 0, 1}},
        // A group keeps its capture from an abandoned branch.
        {"(?:(a)x|ab)", false, "ab", 0, 2, {0, 1}},
        {"((a)b)+", false, "abab", 0, 4, {2, 2, 2, 1}},
        {"a{2}", false, "aaa", 0, 2, {}},
        {"a{2,}", false, "baaaa", 1, 4, {}},
        {"x*", false, "aaa", 0, 0, {}},
        // Empty patterns, groups and branches match the empty string.
        {"", false, "ab", 0, 0, {}},
        {"()", false, "ab", 0, 0, {0, 0}},
        {"(?:)", false, "ab", 0, 0, {}},
        {"a|", false, "ba", 0, 0, {}},
        // Repetitions of items that can match the empty string end.
        {"(a*)*", false, "aaa", 0, 3, {3, 0}},
        {"(a*)+b", false, "aab", 0, 3, {2, 0}},
        {"(^)*a", false, "a", 0, 1, {0, 0}},
        {"(a?){3}b", false, "ab", 0, 2, {1, 0}},
        {"(a*)*?b", false, "aab", 0, 3, {0, 2}},
    };
    // Length and groups are compared only when a match is expected, since a failed search leaves
    // them at Found's defaults.
    for (const Case& c : cases) {
        const Found f = find(c.pattern, c.fold, c.text);
        EXPECT_EQ(f.start, c.start) << c.pattern << " on " << c.text;
        if (c.start == kNone) continue;
        EXPECT_EQ(f.length, c.length) << c.pattern << " on " << c.text;
        EXPECT_EQ(f.groups, c.groups) << c.pattern << " on " << c.text;
    }
}

TEST(Regex, CompileErrors) {
    // Refused forms: zero counts, stacked quantifiers, quantifiers with nothing before them, empty
    // branches, unclosed groups and classes, empty classes, unknown or short escapes, malformed
    // counts, and counts just past the accepted bounds.
    const char* bad[] = {
        "a{0}",  "a{0,0}", "a**",  "a*{2}", "a+*",   "a??+", "*a",   "a|*",   "|a",  "(|a)",     "a||b",  "(a",
        "a)",    "(?:a",   "(?=a", "a(?#x", "[a",    "[]",   "[^]",  "[\\]]", "[\\.]",  "\\",    "\\q",
        "\\x4",  "\\x4g",  "\\u12", "[[:foo:]]", "[[:digit:", "a{",  "a{2",  "a{,3}", "a{3,2}", "a{256}",
        "a{1,8388608}", "a]", "a}", "\\-",
    };
    for (const char* p : bad) EXPECT_NE(compile(p, false).code, 0) << p;
    // The bounds sit exactly at the edges of the bad list: a{255} compiles where a{256} does not,
    // and a{0,8388607} compiles where a{1,8388608} does not.
    const char* good[] = {"a{255}", "a{0,8388607}", "a{3,}", "\\(\\)\\*\\+\\/\\?\\[\\\\\\]\\{\\}\\.\\^\\$\\|",
                          "\\0", "a{2}?", "a{2}+"};
    for (const char* p : good) EXPECT_EQ(compile(p, false).code, 0) << p;
}

TEST(Regex, CapacityIsACompileError) {
    const std::u16string p = units("(ab)*c");
    RegexNode nodes[4];
    int32_t stop = 0;
    // Four nodes cannot hold "(ab)*c". The compiler must report kRegexCapacity instead of filling
    // past the array it was given.
    EXPECT_EQ(compileRegex(p.data(), int32_t(p.size()), &stop, false, nodes, 4), kRegexCapacity);
}

TEST(Regex, DeepPatternsAreRefusedWithoutACrash) {
    std::vector<RegexNode> nodes(100000);
    int32_t stop = 0;
    const std::u16string deep = units(std::string(3000, '(') + "a" + std::string(3000, ')'));
    // Three thousand nested groups go past the depth bound and are refused before any deep
    // recursion can run.
    EXPECT_EQ(compileRegex(deep.data(), int32_t(deep.size()), &stop, false, nodes.data(), int32_t(nodes.size())),
              kRegexTooDeep);
    // Long runs of items nest to the right too.
    const std::u16string wide = units(std::string(3000, 'a'));
    EXPECT_EQ(compileRegex(wide.data(), int32_t(wide.size()), &stop, false, nodes.data(), int32_t(nodes.size())),
              kRegexTooDeep);
    // A depth well inside the bound compiles and matches.
    Compiled c = compile(std::string(300, '(') + "a" + std::string(300, ')'), false);
    ASSERT_EQ(c.code, 0);
    // The single a sits at index 1 of "ba", so a correct walk through 300 levels reports start 1.
    EXPECT_EQ(search(c, units("ba")).start, 1);
    // The deepest nest of repeated groups that compiles is matched, without
    // and with the optimiser, within the native stack.
    int n = 1000;
    std::string deepest;
    // Counts down from 1000 to the largest n for which n groups, each under *, compile without the
    // optimiser. That pattern is the deepest one the matcher can be handed.
    for (; n > 0; --n) {
        std::string p = std::string(size_t(n), '(') + "a";
        for (int i = 0; i < n; ++i) p += ")*";
        if (compile(p, false, false).code == 0) {
            deepest = p;
            break;
        }
    }
    // The depth bound must leave room for more than 300 such levels, or the test above would not
    // cover this case.
    ASSERT_GT(n, 300);
    for (bool optimise : {false, true}) {
        Compiled d;
        d = compile(deepest, false, optimise);
        ASSERT_EQ(d.code, 0);
        // The innermost star takes both a's greedily and the b ends the loops, so the match is
        // start 0, length 2 at any depth.
        const Found f = search(d, units("aab"));
        EXPECT_EQ(f.start, 0);
        EXPECT_EQ(f.length, 2);
    }
}

// asked counts calls to the break test; limit is how many calls are allowed before it asks the
// search to stop.
struct Counter {
    int64_t asked = 0;
    int64_t limit = 0;
};
// Returns true from call limit + 1 on. With limit 100000, the 100001st call ends the search with
// kRegexStopped.
bool countAndStop(void* context) {
    auto* c = static_cast<Counter*>(context);
    return ++c->asked > c->limit;
}

TEST(Regex, CombinatorialSearchesReachTheBreakTest) {
    // Thirty optional a's, then thirty a's, on thirty a's: 2^30 ways.
    std::string pattern;
    // Each (a?) first takes an a, so the 30 literal a's find nothing left. The matcher then backs
    // off through all 2^30 ways to split the text, and the break test must be reached long before
    // they are exhausted.
    for (int i = 0; i < 30; ++i) pattern += "(a?)";
    pattern += std::string(30, 'a');
    Compiled c = compile(pattern, false);
    ASSERT_EQ(c.code, 0);
    Counter counter{0, 100000};
    EXPECT_EQ(search(c, units(std::string(30, 'a')), countAndStop, &counter).code, kRegexStopped);
    // Alternations that win in turn are asked too.
    Compiled alt = compile("(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)"
                           "(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)(?:a|a)b",
                           false);
    Counter altCounter{0, 100000};
    EXPECT_EQ(search(alt, units(std::string(40, 'a')), countAndStop, &altCounter).code, kRegexStopped);
}

TEST(Regex, BackreferenceToAMissingGroupIsAnInternalError) {
    Compiled c = compile("(a)\\2", false);
    ASSERT_EQ(c.code, 0);
    // The pattern compiles although it names group 2 with only one group. The error shows up as
    // kRegexBadBackreference from the match, not as a compile code.
    EXPECT_EQ(search(c, units("aa")).code, kRegexBadBackreference);
}

TEST(Regex, OptimiserRewrites) {
    struct Case {
        const char* pattern;
        bool fold;
        // nodes[0].size is the number of nodes in the whole array, so the loop below reads every
        // node of the optimised pattern in order.
        std::vector<int32_t> kinds;  // of the optimised array, in order
    } cases[] = {
        {"abc", false, {kRegexString, kRegexLiteral, kRegexLiteral, kRegexLiteral}},
        {"[a]", false, {kRegexLiteral}},
        {"[a-a]", true, {kRegexFoldedLiteral}},
        {"1", true, {kRegexLiteral}},
        {"[a-z]", false, {kRegexClass}},
        {"[\\d[:alpha:]]", false, {kRegexClass}},
        {"[\\d[:alpha:]_]", false, {kRegexSet, kRegexClass, kRegexLiteral}},
        {"[aa]", false, {kRegexLiteral}},
        {"a*a*", false, {kRegexGreedy, kRegexLiteral}},
        {"(?:a?)*", false, {kRegexGreedy, kRegexLiteral}},
        {"(?:a*+)*+", false, {kRegexPossessive, kRegexLiteral}},
        {"ab(c)", false, {kRegexSequence, kRegexString, kRegexLiteral, kRegexLiteral, kRegexGroup, kRegexLiteral}},
    };
    for (const Case& c : cases) {
        Compiled k = compile(c.pattern, c.fold);
        ASSERT_EQ(k.code, 0) << c.pattern;
        std::vector<int32_t> kinds;
        for (int32_t i = 0; i < k.nodes[0].size; ++i) kinds.push_back(k.nodes[size_t(i)].kind);
        EXPECT_EQ(kinds, c.kinds) << c.pattern;
    }
    // Merged counts: a{1,2}a{2,3} is a{3,5}; [\d[:alpha:]] holds alnum.
    Compiled m = compile("a{1,2}a{2,3}", false);
    // The merged node keeps the maximum times 256 plus the minimum: a{1,2}a{2,3} is a{3,5}, and 5
    // * 256 + 3 = 1283.
    EXPECT_EQ(m.nodes[0].value, 5 * 256 + 3);
    Compiled s = compile("[\\d[:alpha:]]", false);
    // A class of \d and [:alpha:] is one class node whose value is the alnum class, where the same
    // class with _ added stays a set of a class and a literal.
    EXPECT_EQ(s.nodes[0].value, kRegexAlnum);
}

TEST(Regex, OptimiserChangesNoResult) {
    std::mt19937 rng(46);
    int compared = 0;
    // Half the rounds fold case. Texts over "abAB1 " make case folding, classes, \w and \b decide
    // the outcome.
    for (int round = 0; round < 4000; ++round) {
        const std::string pattern = randomPattern(rng, 0);
        const bool fold = rng() % 2 == 0;
        Compiled plain = compile(pattern, fold, false);
        Compiled optimised = compile(pattern, fold, true);
        // Only patterns that compile unoptimised are compared. compared counts those patterns, not
        // the texts or positions tried.
        if (plain.code != 0) continue;
        ++compared;
        for (int t = 0; t < 6; ++t) {
            std::string text;
            const int n = int(rng() % 8);
            for (int i = 0; i < n; ++i) text += "abAB1 "[rng() % 6];
            const std::u16string u = units(text);
            // Every start position, as regexp tries them.
            for (int32_t p = 0; p < int32_t(u.size()); ++p) {
                int32_t la = 0, lb = 0;
                prepareRegexGroups(plain.nodes.data());
                prepareRegexGroups(optimised.nodes.data());
                const int32_t a = matchRegexNode(plain.nodes.data(), u.data(), int32_t(u.size()), p, true, nullptr,
                                                 nullptr, &la);
                const int32_t b = matchRegexNode(optimised.nodes.data(), u.data(), int32_t(u.size()), p, true,
                                                 nullptr, nullptr, &lb);
                // kRegexMatchedMore counts as a match here, as it does in the fixture's search.
                const bool ma = a == kRegexMatched || a == kRegexMatchedMore;
                const bool mb = b == kRegexMatched || b == kRegexMatchedMore;
                ASSERT_EQ(ma, mb) << pattern << " on '" << text << "' at " << p << (fold ? " folded" : "");
                if (!ma) continue;
                ASSERT_EQ(la, lb) << pattern << " on '" << text << "' at " << p;
                const int32_t g = countRegexGroups(plain.nodes.data());
                ASSERT_EQ(g, countRegexGroups(optimised.nodes.data())) << pattern;
                // Sized g + 1, like the fixture's collectGroups, because collectRegexGroups is
                // handed arrays of that size.
                std::vector<int32_t> s1(size_t(g) + 1), l1(size_t(g) + 1), s2(size_t(g) + 1), l2(size_t(g) + 1);
                collectRegexGroups(plain.nodes.data(), s1.data(), l1.data(), g);
                collectRegexGroups(optimised.nodes.data(), s2.data(), l2.data(), g);
                ASSERT_EQ(s1, s2) << pattern << " on '" << text << "' at " << p;
                ASSERT_EQ(l1, l2) << pattern << " on '" << text << "' at " << p;
            }
        }
    }
    // Most rounds must yield a pattern that compiles, or the comparison proves little.
    EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace kvx
