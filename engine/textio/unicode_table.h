// The general category and simple case table of the Basic Multilingual
// Plane (U+0000 to U+FFFF) and its lookup.
//
// The table is an 8-byte header of zeros followed by 8-byte entries laid out
// in code-unit order, covering every unit without gap. An entry covers `run`
// units: kinds 0-29 give each of them that general category and case delta;
// kind 30 is a run of case pairs (even offsets from the run's start are Lu
// with +delta, odd offsets Ll with -delta); kind 31 covers run x 256 units
// that take the category and delta of the following entry, which then
// covers its own run as well. The deltas are those of the simple case
// mappings: the lowercase mapping of Lu units, the uppercase mapping of Ll
// units, 0 for every other unit.
//
// The entries are generated from the Unicode Character Database by
// tools/unicode_table_gen into unicode_table.inc, which is checked in.
#pragma once
#include <cstdint>

namespace kvx {

struct UnicodeTableEntry {
    uint8_t kind;  // 0-29 a general category, 30 case pairs, 31 a long run
    uint8_t run;   // units covered (x 256 for kind 31)
    uint16_t zero;
    int32_t delta;
};
static_assert(sizeof(UnicodeTableEntry) == 8, "Unicode table entry layout");

// General categories in table order.
enum UnicodeCategory : int32_t {
    kUcLu, kUcLl, kUcLt, kUcLm, kUcLo, kUcMn, kUcMc, kUcMe, kUcNd, kUcNl,
    kUcNo, kUcPc, kUcPd, kUcPs, kUcPe, kUcPi, kUcPf, kUcPo, kUcSm, kUcSc,
    kUcSk, kUcSo, kUcZs, kUcZl, kUcZp, kUcCc, kUcCf, kUcCs, kUcCo, kUcCn,
    kUnicodeCategoryCount,
};
constexpr uint8_t kUnicodeKindCasePairs = 30;
constexpr uint8_t kUnicodeKindLongRun = 31;

// The two-letter name of a category ("Lu" ... "Cn"); null outside 0-29.
const char* unicodeCategoryName(int32_t category);

// The table: the zero header first, then *entryCount entries.
const UnicodeTableEntry* unicodeTable(int32_t* entryCount);
// The Unicode version the table was generated from ("15.0.0").
const char* unicodeTableVersion();

struct UnicodeProperties {
    int32_t category;
    int32_t delta;
};
UnicodeProperties unicodeProperties(char16_t unit);

// Case mappings of one unit: Lu units to lower case, Ll units to upper case;
// every other unit (Lt included) maps to itself.
char16_t unicodeToLower(char16_t unit);
char16_t unicodeToUpper(char16_t unit);

}  // namespace kvx
