/*
 * Checks the Unicode property table for the 65536 units of the Basic Multilingual Plane against
 * the system UnicodeData.txt and against hand-picked rows, and checks the library's UTF-8 and
 * UTF-32 converters with random and malformed input. `readExpected` builds an expectation for
 * every unit independently of the table, and the first test compares the two unit by unit,
 * stopping after 20 mismatches. `randomText` feeds the round-trip tests from seeded generators, so
 * every run draws the same texts. Each converter is called twice: with a null output it returns
 * the needed length, and the second call fills a buffer of that size.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/textio/unicode_table.h"
#include "lib/text/unicode_text.h"

namespace kvx {
namespace {

// When this file is absent, the database comparison is skipped rather than failed.
constexpr const char* kUnicodeData = "/usr/share/unicode/UnicodeData.txt";

// The zero defaults for `lower` and `upper` are replaced by identity mappings before parsing, so a
// unit that UnicodeData.txt never lists expects category Cn and maps to itself.
struct Expected {
    int32_t category = kUcCn;
    char16_t lower = 0, upper = 0;
};

// Returns -1 for a category name the table does not know, and that value then fails the
// comparison.
int32_t categoryOf(const std::string& name) {
    for (int32_t c = 0; c < kUnicodeCategoryCount; ++c)
        if (name == unicodeCategoryName(c)) return c;
    return -1;
}

// An independent reading of UnicodeData.txt: categories (ranges filled) and
// the simple case mappings inside the plane.
bool readExpected(std::vector<Expected>* out) {
    std::ifstream in(kUnicodeData);
    if (!in) return false;
    out->assign(0x10000, Expected{});
    for (int32_t u = 0; u < 0x10000; ++u) (*out)[u].lower = (*out)[u].upper = static_cast<char16_t>(u);
    std::string line;
    // The code of the most recent "<..., First>" line, which starts the range closed by the
    // following ", Last>" line.
    long first = -1;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string x;
        while (std::getline(ss, x, ';')) f.push_back(x);
        // Padding to 15 fields makes missing trailing fields read as empty. Fields 12 and 13 are
        // the simple uppercase and lowercase mappings of the file's format.
        f.resize(15);
        const long code = std::strtol(f[0].c_str(), nullptr, 16);
        if (f[1].find(", First>") != std::string::npos) {
            first = code;
            continue;
        }
        const long from = f[1].find(", Last>") != std::string::npos ? first : code;
        // `u < 0x10000` clips to the plane, so supplementary code points and range parts beyond
        // U+FFFF add nothing.
        for (long u = from; u <= code && u < 0x10000; ++u) {
            Expected& e = (*out)[u];
            e.category = categoryOf(f[2]);
            const long up = f[12].empty() ? u : std::strtol(f[12].c_str(), nullptr, 16);
            const long low = f[13].empty() ? u : std::strtol(f[13].c_str(), nullptr, 16);
            // Only Ll units get an upper mapping and only Lu units a lower one; every other
            // category keeps its identity pair, as does any mapping that leaves the plane.
            if (e.category == kUcLl && up < 0x10000) e.upper = static_cast<char16_t>(up);
            if (e.category == kUcLu && low < 0x10000) e.lower = static_cast<char16_t>(low);
        }
    }
    return true;
}

TEST(UnicodeTable, EveryUnitAgreesWithTheCharacterDatabase) {
    std::vector<Expected> expected;
    if (!readExpected(&expected)) GTEST_SKIP() << kUnicodeData << " is not installed";
    int32_t failures = 0;
    // The `failures` cap keeps one broken table from flooding the log with up to 65536 reports.
    for (int32_t u = 0; u < 0x10000 && failures < 20; ++u) {
        const char16_t unit = static_cast<char16_t>(u);
        const Expected& e = expected[u];
        const bool ok = unicodeProperties(unit).category == e.category && unicodeToLower(unit) == e.lower &&
                        unicodeToUpper(unit) == e.upper;
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "U+" << std::hex << u << ": category " << std::dec << unicodeProperties(unit).category
                          << " (expected " << e.category << "), lower " << int(unicodeToLower(unit)) << " ("
                          << int(e.lower) << "), upper " << int(unicodeToUpper(unit)) << " (" << int(e.upper) << ")";
        }
    }
}

// The table is one all-zero row at index 0 followed by `count` entries. A long-run entry spans
// `run` × 256 units and any other entry spans `run` units, so the entries must add up to exactly
// 0x10000.
TEST(UnicodeTable, LayoutAndTellingRows) {
    int32_t count = 0;
    const UnicodeTableEntry* table = unicodeTable(&count);
    ASSERT_GT(count, 0);
    EXPECT_EQ(table[0].kind, 0);
    EXPECT_EQ(table[0].run, 0);
    EXPECT_EQ(table[0].delta, 0);
    // Both compact kinds occur, so the lookup of their runs is exercised.
    bool pairs = false, longRun = false;
    int64_t covered = 0;
    // The loop runs from 1 to `count` inclusive, because row 0 is the zero row.
    for (int32_t i = 1; i <= count; ++i) {
        pairs = pairs || table[i].kind == kUnicodeKindCasePairs;
        longRun = longRun || table[i].kind == kUnicodeKindLongRun;
        covered += table[i].kind == kUnicodeKindLongRun ? table[i].run * 256 : table[i].run;
    }
    EXPECT_TRUE(pairs);
    EXPECT_TRUE(longRun);
    EXPECT_EQ(covered, 0x10000);
    // Each `delta` is the case offset: 0x41 + 32 = 0x61 and 0x61 − 32 = 0x41; 0xB5 + 743 = 0x39C
    // and 0xFF + 121 = 0x178. 0xDF has 0, having no single-unit upper form.
    struct Row {
        char16_t unit;
        int32_t category;
        int32_t delta;
    } rows[] = {{0x0000, kUcCc, 0},    {0x001F, kUcCc, 0},    {0x0020, kUcZs, 0},    {0x0039, kUcNd, 0},
                {0x0041, kUcLu, 32},   {0x005A, kUcLu, 32},   {0x0061, kUcLl, -32},  {0x009F, kUcCc, 0},
                {0x00B5, kUcLl, 743},  {0x00DF, kUcLl, 0},    {0x00FF, kUcLl, 121},  {0x0100, kUcLu, 1},
                {0x0101, kUcLl, -1},   {0x012F, kUcLl, -1},   {0xAC00, kUcLo, 0},    {0xD7A3, kUcLo, 0},
                {0xD800, kUcCs, 0},    {0xDFFF, kUcCs, 0},    {0xE000, kUcCo, 0},    {0xF8FF, kUcCo, 0},
                {0xFFFF, kUcCn, 0}};
    for (const Row& r : rows) {
        const UnicodeProperties p = unicodeProperties(r.unit);
        EXPECT_EQ(p.category, r.category) << std::hex << int(r.unit);
        EXPECT_EQ(p.delta, r.delta) << std::hex << int(r.unit);
    }
    EXPECT_STREQ(unicodeCategoryName(kUcLu), "Lu");
    EXPECT_STREQ(unicodeCategoryName(kUcCn), "Cn");
    // An index past the last category gives `nullptr` instead of a name.
    EXPECT_EQ(unicodeCategoryName(30), nullptr);
}

// About a quarter of the draws come from 0xD800–0xDFFF, which covers both high and low surrogates;
// the other draws may be any unit, surrogates included.
std::u16string randomText(std::mt19937& rng, int32_t length) {
    // Surrogates are drawn often, so that lone ones and pairs both occur.
    std::u16string s;
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t pick = rng() % 4;
        if (pick == 0) s.push_back(static_cast<char16_t>(0xD800 + rng() % 0x800));
        else s.push_back(static_cast<char16_t>(rng() % 0x10000));
    }
    return s;
}

TEST(UnicodeText, Utf8RoundTripOfRandomTexts) {
    // The fixed seed makes every run test the same 500 texts.
    std::mt19937 rng(20261212);
    for (int32_t trial = 0; trial < 500; ++trial) {
        const std::u16string s = randomText(rng, static_cast<int32_t>(rng() % 40));
        // The byte count from the null pass must equal what the writing pass reports. The round
        // trip must return `s` unchanged, lone surrogates included.
        std::vector<uint8_t> bytes(utf8FromUnits(s.data(), s.size(), nullptr));
        ASSERT_EQ(utf8FromUnits(s.data(), s.size(), bytes.data()), static_cast<int64_t>(bytes.size()));
        // `back` is sized from the counting pass before the decode fills it.
        std::u16string back(unitsFromUtf8(bytes.data(), bytes.size(), nullptr), u'\0');
        unitsFromUtf8(bytes.data(), bytes.size(), back.data());
        ASSERT_EQ(back, s) << "trial " << trial;
    }
}

TEST(UnicodeText, Utf32PairOfRandomTexts) {
    // Through UTF-32 a high surrogate without its low one becomes U+FFFD and
    // a lone low surrogate is dropped on the way back; all else round-trips.
    std::mt19937 rng(7);
    for (int32_t trial = 0; trial < 500; ++trial) {
        const std::u16string s = randomText(rng, static_cast<int32_t>(rng() % 40));
        // `model` is what the UTF-32 round trip should give: a valid pair is kept whole, an
        // unpaired high surrogate becomes U+FFFD, and an unpaired low one is left out.
        std::u16string model;
        for (size_t i = 0; i < s.size(); ++i) {
            const char16_t u = s[i];
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                    model += u;
                    model += s[++i];
                } else {
                    model += u'\xFFFD';
                }
            } else if (!(u >= 0xDC00 && u <= 0xDFFF)) {
                model += u;
            }
        }
        std::vector<uint32_t> values(utf32FromUnits(s.data(), s.size(), nullptr));
        utf32FromUnits(s.data(), s.size(), values.data());
        std::u16string back(unitsFromUtf32(values.data(), values.size(), nullptr), u'\0');
        unitsFromUtf32(values.data(), values.size(), back.data());
        ASSERT_EQ(back, model) << "trial " << trial;
    }
}

// A malformed sequence disappears entirely while the valid byte after it survives. Overlong and
// out-of-range forms give nothing, but an encoded low surrogate decodes to its unit.
TEST(UnicodeText, Utf8DecodingOfMalformedInput) {
    struct Case {
        std::vector<uint8_t> in;
        std::u16string out;
    } cases[] = {
        {{0x80, 0x41}, u"A"},                                // stray continuation
        {{0xC3}, u""},                                       // incomplete lead at the end
        {{0xC3, 0x41}, u"A"},                                // lead without its continuation
        {{0xC0, 0xAF}, u""},                                 // overlong "/" in two bytes
        {{0xC1, 0xBF, 0x42}, u"B"},                          // overlong DEL
        {{0xE0, 0x80, 0xAF}, u""},                           // overlong in three bytes
        {{0xE0, 0xA0, 0x80}, u"\x0800"},                     // the smallest three-byte value
        {{0xF0, 0x8F, 0xBF, 0xBF}, u""},                     // overlong in four bytes
        {{0xF0, 0x90, 0x80, 0x80}, u"\xD800\xDC00"},         // U+10000
        {{0xF4, 0x90, 0x80, 0x80, 0x43}, u"C"},              // above U+10FFFF
        {{0xF7, 0xBF, 0xBF, 0xBF}, u""},                     // the largest 21-bit value
        {{0xF8, 0x88, 0x80, 0x80, 0x80, 0x44}, u"D"},        // five-byte lead
        {{0xED, 0xB0, 0x80}, u"\xDC00"},                     // encoded low surrogate
    };
    // The output is sized by the counting call, and a failure is labeled by the case's first byte.
    for (const Case& c : cases) {
        std::u16string out(unitsFromUtf8(c.in.data(), c.in.size(), nullptr), u'\0');
        unitsFromUtf8(c.in.data(), c.in.size(), out.data());
        EXPECT_EQ(out, c.out) << "first byte " << int(c.in[0]);
    }
}

}  // namespace
}  // namespace kvx
