// The core string built-ins. Results that are strings are 1-by-n char rows
// (0-by-0 when empty); positions are 1-based doubles.
#include "engine/core/string_builtins.h"

#include <cstring>

#include "engine/textio/unicode_table.h"
#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx::core {
namespace {

// A borrowed view of a char array's units as getCharArrayText yields them. Nothing is copied, and
// asciiCase writes through units in place.
struct Text {
    const char16_t* units = nullptr;
    int32_t length = 0;
};

// The units of the char array at depth; 47 for any other value.
int32_t readText(EngineContext* ctx, int32_t depth, Text* t) {
    if (!isCharValue(ctx, depth)) return kWrongType47;
    char16_t* units = nullptr;
    if (getCharArrayText(ctx, depth, &units, &t->length)) return kWrongType47;
    t->units = units;
    return kOk;
}

// Too few arguments is reported before too many.
int32_t checkCounts(int32_t nargin, int32_t least, int32_t most) {
    if (nargin < least) return kTooFewArgin;
    if (nargin > most) return kTooManyArgin;
    return kOk;
}

// Pushes the 1-by-n row of the units and drops the `drop` values beneath it.
int32_t pushRow(EngineContext* ctx, const char16_t* units, int32_t n, int32_t drop) {
    char16_t* out = nullptr;
    if (int32_t st = pushStringBuffer(ctx, n, &out)) return st;
    if (n > 0) std::memmove(out, units, sizeof(char16_t) * n);
    return dropValues(ctx, 1, drop);
}

// Units up to 0xFF are tested directly: letters are only A-Z and a-z, since OR-ing 0x20 folds case
// ('A' 0x41 becomes 0x61), while 0xC1 stays above 'z'. Whitespace is only TAB, LF, CR and space.
// Higher units use the Unicode category: Nd for digits, Lu through Lo for letters, and Zs, Zl or
// Zp for space.
bool inClass(char16_t u, char which) {
    if (u <= 0xFF) {
        if (which == 'd') return u >= '0' && u <= '9';
        if (which == 'l') return (u | 0x20) >= 'a' && (u | 0x20) <= 'z';
        return u == 9 || u == 10 || u == 13 || u == 32;
    }
    const int32_t c = unicodeProperties(u).category;
    if (which == 'd') return c == kUcNd;
    if (which == 'l') return c >= kUcLu && c <= kUcLo;
    return c == kUcZs || c == kUcZl || c == kUcZp;
}

// The logical result takes the dims of x. x is viewed again at depth 1 after the push, and its
// units are read from that second view, one flag per unit, before x is dropped.
int32_t classTest(EngineContext* ctx, int32_t nargin, char which) {
    if (int32_t st = checkCounts(nargin, 1, 1)) return st;
    ArrayView v;
    if (!isCharValue(ctx, 0) || viewArray(ctx, 0, &v) != kOk) return kWrongType47;
    int32_t dims[kMaxDims];
    std::memcpy(dims, v.dims(), sizeof(int32_t) * v.ndims);
    uint8_t* out = nullptr;
    if (int32_t st = pushLogicalArray(ctx, v.ndims, dims, &out)) return st;
    if (viewArray(ctx, 1, &v) != kOk) return kIllegal;
    const char16_t* units = static_cast<const char16_t*>(v.elements);
    for (int64_t i = 0; i < v.numel; ++i) out[i] = inClass(units[i], which) ? 1 : 0;
    return dropValues(ctx, 1, 1);
}

// Changes the argument's units in place and pushes nothing, so the argument itself becomes the
// result. Only A-Z and a-z change, so 'é' stays as it is.
int32_t asciiCase(EngineContext* ctx, int32_t nargin, bool toUpper) {
    if (int32_t st = checkCounts(nargin, 1, 1)) return st;
    Text t;
    if (int32_t st = readText(ctx, 0, &t)) return st;
    char16_t* units = const_cast<char16_t*>(t.units);
    for (int32_t i = 0; i < t.length; ++i) {
        if (toUpper && units[i] >= u'a' && units[i] <= u'z') units[i] = static_cast<char16_t>(units[i] - 32);
        if (!toUpper && units[i] >= u'A' && units[i] <= u'Z') units[i] = static_cast<char16_t>(units[i] + 32);
    }
    return kOk;
}

// Only a-z are raised, so strcmpi equates 'a' and 'A' but folds no letter outside ASCII.
char16_t foldAscii(char16_t u) { return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 32) : u; }

// Without n, the texts are equal only at equal length with equal units. With n below 1, the result
// is true. If either text is shorter than n and the lengths differ, the result is false. Otherwise
// the first min(n, length of a) units are compared. 'abc' vs 'abd' with n=2 gives true, 'ab' vs
// 'abc' with n=3 gives false, and 'ab' vs 'ab' with n=5 compares 2 units and gives true.
int32_t compareTexts(EngineContext* ctx, int32_t nargin, bool ignoreCase) {
    if (int32_t st = checkCounts(nargin, 2, 3)) return st;
    if (int32_t st = checkArgumentSignature(ctx, nargin, "SS[i")) return st;
    bool equal = true;
    const int32_t base = nargin - 2;  // depth of b
    Text a, b;
    // The signature check has already passed, so the status of these reads is not checked.
    readText(ctx, base + 1, &a);
    readText(ctx, base, &b);
    int64_t compared = a.length;
    if (nargin == 3) {
        double n = 0;
        if (int32_t st = getRealScalar(ctx, 0, &n)) return st;
        if (n < 1) {
            compared = 0;
        } else if ((a.length < n || b.length < n) && a.length != b.length) {
            equal = false;
        } else {
            compared = static_cast<int64_t>(n < a.length ? n : a.length);
        }
    } else if (a.length != b.length) {
        equal = false;
    }
    for (int64_t i = 0; equal && i < compared; ++i) {
        const char16_t x = a.units[i], y = b.units[i];
        equal = ignoreCase ? foldAscii(x) == foldAscii(y) : x == y;
    }
    if (int32_t st = pushLogical(ctx, equal ? 1 : 0)) return st;
    return dropValues(ctx, 1, nargin);
}

// The caller keeps at + p.length within s. strfind and strrep test that bound before each call.
bool matchesAt(const Text& s, int64_t at, const Text& p) {
    return std::memcmp(s.units + at, p.units, sizeof(char16_t) * p.length) == 0;
}

// Trailing (and, with both, leading) NUL, TAB, LF, CR and space removed.
int32_t trim(EngineContext* ctx, int32_t nargin, bool both) {
    if (int32_t st = checkCounts(nargin, 1, 1)) return st;
    Text t;
    if (int32_t st = readText(ctx, 0, &t)) return st;
    auto blank = [](char16_t u) { return u == 0 || u == 9 || u == 10 || u == 13 || u == 32; };
    int32_t from = 0, to = t.length;
    while (to > 0 && blank(t.units[to - 1])) --to;
    while (both && from < to && blank(t.units[from])) ++from;
    return pushRow(ctx, t.units + from, to - from, 1);
}

}  // namespace

int32_t isletter(EngineContext* ctx, int32_t nargin, int32_t) { return classTest(ctx, nargin, 'l'); }
int32_t isdigit(EngineContext* ctx, int32_t nargin, int32_t) { return classTest(ctx, nargin, 'd'); }
int32_t isspace(EngineContext* ctx, int32_t nargin, int32_t) { return classTest(ctx, nargin, 's'); }
int32_t upper(EngineContext* ctx, int32_t nargin, int32_t) { return asciiCase(ctx, nargin, true); }
int32_t lower(EngineContext* ctx, int32_t nargin, int32_t) { return asciiCase(ctx, nargin, false); }
int32_t strcmp(EngineContext* ctx, int32_t nargin, int32_t) { return compareTexts(ctx, nargin, false); }
int32_t strcmpi(EngineContext* ctx, int32_t nargin, int32_t) { return compareTexts(ctx, nargin, true); }
int32_t deblank(EngineContext* ctx, int32_t nargin, int32_t) { return trim(ctx, nargin, false); }
int32_t strtrim(EngineContext* ctx, int32_t nargin, int32_t) { return trim(ctx, nargin, true); }

// One pass counts the matches and a second pass writes them, so the row is sized exactly. Overlaps
// count: 'aaa' searched for 'aa' gives [1 2]. An empty text or pattern, or no match, gives an
// empty value. Both arguments are dropped.
int32_t strfind(EngineContext* ctx, int32_t nargin, int32_t) {
    if (int32_t st = checkCounts(nargin, 2, 2)) return st;
    if (int32_t st = checkArgumentSignature(ctx, 2, "SS")) return st;
    Text s, p;
    readText(ctx, 1, &s);
    readText(ctx, 0, &p);
    int32_t count = 0;
    if (s.length > 0 && p.length > 0) {
        for (int64_t at = 0; at + p.length <= s.length; ++at)
            if (matchesAt(s, at, p)) ++count;
    }
    if (count == 0) {
        if (int32_t st = pushEmpty(ctx)) return st;
        return dropValues(ctx, 1, 2);
    }
    double* row = nullptr;
    if (int32_t st = pushMatrix(ctx, 1, count, &row, nullptr)) return st;
    int32_t k = 0;
    for (int64_t at = 0; at + p.length <= s.length; ++at)
        if (matchesAt(s, at, p)) row[k++] = static_cast<double>(at + 1);
    return dropValues(ctx, 1, 2);
}

int32_t strrep(EngineContext* ctx, int32_t nargin, int32_t) {
    if (int32_t st = checkCounts(nargin, 3, 3)) return st;
    if (int32_t st = checkArgumentSignature(ctx, 3, "SSS")) return st;
    Text s, from, to;
    readText(ctx, 2, &s);
    readText(ctx, 1, &from);
    readText(ctx, 0, &to);
    // Dropping the two values on top, from and to, leaves s itself as the result.
    if (s.length == 0 || from.length == 0) return dropValues(ctx, 0, 2);
    // Occurrences do not overlap: the scan jumps past each one.
    auto scan = [&](char16_t* out) {
        int64_t n = 0;
        for (int64_t at = 0; at < s.length;) {
            if (at + from.length <= s.length && matchesAt(s, at, from)) {
                if (out != nullptr) std::memcpy(out + n, to.units, sizeof(char16_t) * to.length);
                n += to.length;
                at += from.length;
            } else {
                if (out != nullptr) out[n] = s.units[at];
                ++n;
                ++at;
            }
        }
        return n;
    };
    // The first pass only counts units, and the second fills a buffer of that size. 'aaa' with
    // 'aa' replaced by 'b' gives 'ba'.
    const int64_t n = scan(nullptr);
    if (n > kMaxIntegerElements) return kDataOverflow;
    char16_t* out = nullptr;
    if (int32_t st = pushStringBuffer(ctx, static_cast<int32_t>(n), &out)) return st;
    scan(out);
    return dropValues(ctx, 1, 3);
}

// An option starting with 'e' requires equal length; an empty option means prefix match. Any other
// option is an unknown option. The result is the 1-based index of the first matching row or
// element, or 0 when none matches.
int32_t strmatch(EngineContext* ctx, int32_t nargin, int32_t) {
    if (int32_t st = checkCounts(nargin, 2, 3)) return st;
    if (int32_t st = checkArgumentSignature(ctx, nargin, nullptr)) return st;
    const int32_t base = nargin - 2;  // depth of strs
    bool exact = false;
    if (nargin == 3) {
        Text option;
        if (int32_t st = readText(ctx, 0, &option)) return st;
        if (option.length > 0) {
            if (option.units[0] != u'e') return kUnknownOpt;
            exact = true;
        }
    }
    Text str;
    if (int32_t st = readText(ctx, base + 1, &str)) return st;
    auto matches = [&](const char16_t* units, int64_t length) {
        if (exact ? length != str.length : length < str.length) return false;
        return std::memcmp(units, str.units, sizeof(char16_t) * str.length) == 0;
    };
    int32_t found = 0;
    if (isCharValue(ctx, base)) {
        ArrayView v;
        if (viewArray(ctx, base, &v) != kOk) return kWrongType47;
        // Each row is width units long, and rows is numel / width, or dims[0] when width is 0. A
        // row matches a prefix only when width is at least the length of str.
        const int64_t width = v.dims()[1];
        const int64_t rows = width > 0 ? v.numel / width : v.dims()[0];
        const char16_t* units = static_cast<const char16_t*>(v.elements);
        for (int64_t r = 0; r < rows && found == 0; ++r)
            if (matches(units + r * width, width)) found = static_cast<int32_t>(r + 1);
    } else if (isListOrCellValue(ctx, base)) {
        int32_t ndims = 0, numel = 0, fieldCount = 0;
        int32_t dims[kMaxDims];
        ElementRecord* first = nullptr;
        if (int32_t st = getContainerArgument(ctx, base, 'c', &ndims, dims, &numel, &fieldCount, &first)) return st;
        const ElementRecord* r = first;
        // Every element must be a char array, even after a match is found; otherwise the call
        // fails with kWrongType.
        for (int32_t i = 0; i < numel; ++i, r = r->next()) {
            ArrayTarget t;
            if (!(isBlockFlags(r->flags) && r->third == kBlockCharArray) ||
                describeArray(r->flags, r->size, r->third, const_cast<uint64_t*>(r->data()), &t) != kOk)
                return kWrongType;
            if (found == 0 && matches(static_cast<const char16_t*>(t.re), t.numel)) found = i + 1;
        }
    } else {
        return kWrongType47;
    }
    if (int32_t st = pushDouble(ctx, found)) return st;
    return dropValues(ctx, 1, nargin);
}

// Leading delimiters are skipped, and the token runs to the next delimiter; the default delimiters
// are space, TAB, CR and LF. The rest starts at that delimiter: '  ab cd' gives the token 'ab' and
// the rest ' cd'.
int32_t strtok(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (int32_t st = checkCounts(nargin, 1, 2)) return st;
    if (int32_t st = checkArgumentSignature(ctx, nargin, "S[S")) return st;
    Text s, delims;
    static const char16_t kDefault[] = {u' ', u'\t', u'\r', u'\n'};
    readText(ctx, nargin - 1, &s);
    if (nargin == 2) readText(ctx, 0, &delims);
    else delims = Text{kDefault, 4};
    auto isDelimiter = [&](char16_t u) {
        for (int32_t k = 0; k < delims.length; ++k)
            if (delims.units[k] == u) return true;
        return false;
    };
    int32_t start = 0;
    while (start < s.length && isDelimiter(s.units[start])) ++start;
    int32_t end = start;
    while (end < s.length && !isDelimiter(s.units[end])) ++end;
    // Empty or all delimiters: no token, and the rest is the whole text.
    const int32_t restFrom = start == s.length ? 0 : end;
    // The rest is pushed first, so the token ends on top as output 1.
    if (nargout >= 2) {
        char16_t* rest = nullptr;
        if (int32_t st = pushStringBuffer(ctx, s.length - restFrom, &rest)) return st;
        if (s.length > restFrom) std::memcpy(rest, s.units + restFrom, sizeof(char16_t) * (s.length - restFrom));
    }
    char16_t* token = nullptr;
    if (int32_t st = pushStringBuffer(ctx, end - start, &token)) return st;
    if (end > start) std::memcpy(token, s.units + start, sizeof(char16_t) * (end - start));
    // Drops the nargin arguments beneath the one or two results.
    return dropValues(ctx, nargout >= 2 ? 2 : 1, nargin);
}

}  // namespace kvx::core
