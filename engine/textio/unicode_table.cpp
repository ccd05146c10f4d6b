// The category and case table and its lookup. Each lookup walks the run
// starts by binary search; the starts are computed once from the entries.
#include "engine/textio/unicode_table.h"

#include <array>

namespace kvx {
namespace {

constexpr UnicodeTableEntry kTable[] = {
    {0, 0, 0, 0},  // the header
#include "engine/textio/unicode_table.inc"
};
constexpr int32_t kEntryCount = static_cast<int32_t>(sizeof kTable / sizeof kTable[0]) - 1;

constexpr const char* kCategoryNames[kUnicodeCategoryCount] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn",
};

constexpr int32_t unitsOf(const UnicodeTableEntry& e) {
    return e.kind == kUnicodeKindLongRun ? e.run * 256 : e.run;
}

// starts[i]: the first unit covered by entry i (counted after the header);
// starts[kEntryCount] is one past the last unit.
constexpr std::array<int32_t, kEntryCount + 1> computeStarts() {
    std::array<int32_t, kEntryCount + 1> starts{};
    int32_t at = 0;
    for (int32_t i = 0; i < kEntryCount; ++i) {
        starts[i] = at;
        at += unitsOf(kTable[i + 1]);
    }
    starts[kEntryCount] = at;
    return starts;
}
constexpr std::array<int32_t, kEntryCount + 1> kStarts = computeStarts();
static_assert(kStarts[kEntryCount] == 0x10000, "the table covers the Basic Multilingual Plane exactly");

constexpr bool wellFormed() {
    for (int32_t i = 1; i <= kEntryCount; ++i) {
        const UnicodeTableEntry& e = kTable[i];
        if (e.zero != 0 || e.kind > kUnicodeKindLongRun) return false;
        if (e.kind == kUnicodeKindLongRun && (i == kEntryCount || kTable[i + 1].kind == kUnicodeKindLongRun))
            return false;
    }
    return true;
}
static_assert(wellFormed(), "every long run is followed by the entry that gives its properties");

}  // namespace

const char* unicodeCategoryName(int32_t category) {
    return category >= 0 && category < kUnicodeCategoryCount ? kCategoryNames[category] : nullptr;
}

const char* unicodeTableVersion() { return KVX_UNICODE_TABLE_VERSION; }

const UnicodeTableEntry* unicodeTable(int32_t* entryCount) {
    *entryCount = kEntryCount;
    return kTable;
}

UnicodeProperties unicodeProperties(char16_t unit) {
    const int32_t u = unit;
    // The last entry whose start is at most u.
    int32_t lo = 0, hi = kEntryCount - 1;
    while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        if (kStarts[mid] <= u) lo = mid;
        else hi = mid - 1;
    }
    const UnicodeTableEntry* e = &kTable[lo + 1];
    if (e->kind == kUnicodeKindLongRun) e = &kTable[lo + 2];
    if (e->kind == kUnicodeKindCasePairs) {
        const bool odd = ((u - kStarts[lo]) & 1) != 0;
        return odd ? UnicodeProperties{kUcLl, -e->delta} : UnicodeProperties{kUcLu, e->delta};
    }
    return {e->kind, e->delta};
}

char16_t unicodeToLower(char16_t unit) {
    const UnicodeProperties p = unicodeProperties(unit);
    return p.category == kUcLu ? static_cast<char16_t>(unit + p.delta) : unit;
}

char16_t unicodeToUpper(char16_t unit) {
    const UnicodeProperties p = unicodeProperties(unit);
    return p.category == kUcLl ? static_cast<char16_t>(unit + p.delta) : unit;
}

}  // namespace kvx
