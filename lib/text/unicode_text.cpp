// UTF-8 and UTF-32 conversions of 16-bit code-unit text.
#include "lib/text/unicode_text.h"

namespace kvx {
namespace {

// The UTF-16 high (lead) and low (trail) surrogate ranges.
bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// UTF-8 continuation bytes have 10 as their top two bits.
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Writes the surrogate pair of supplementary code point r.
int64_t putPair(uint32_t r, char16_t* out, int64_t at) {
    // Needs 0x10000 <= r <= 0x10FFFF. With out null it writes nothing and only returns 2 for the
    // counting pass. For example, with r = 0x1F600, 0xF600 >> 10 = 0x3D gives 0xD83D, and 0x1F600
    // & 0x3FF = 0x200 gives 0xDE00.
    if (out != nullptr) {
        out[at] = static_cast<char16_t>(0xD800 | ((r - 0x10000) >> 10));
        out[at + 1] = static_cast<char16_t>(0xDC00 | (r & 0x3FF));
    }
    return 2;
}

}  // namespace

// Both passes run the same branches, so a first call with out null returns exactly the byte count
// that the second call writes. Each unit takes 1, 2 or 3 bytes, and a valid surrogate pair takes 4
// for both units together.
int64_t utf8FromUnits(const char16_t* units, int64_t n, uint8_t* out) {
    int64_t m = 0;
    auto put = [&](uint32_t b) {
        if (out != nullptr) out[m] = static_cast<uint8_t>(b);
        ++m;
    };
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t u = units[i];
        if (u <= 0x7F) {
            put(u);
        } else if (u <= 0x7FF) {
            put(0xC0 | (u >> 6));
            put(0x80 | (u & 0x3F));
        } else if (isHigh(u) && i + 1 < n && isLow(units[i + 1])) {
            const uint32_t r = 0x10000 + (((u & 0x3FF) << 10) | (units[i + 1] & 0x3FF));
            ++i;
            put(0xF0 | (r >> 18));
            put(0x80 | ((r >> 12) & 0x3F));
            put(0x80 | ((r >> 6) & 0x3F));
            put(0x80 | (r & 0x3F));
        } else {
            put(0xE0 | (u >> 12));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        }
    }
    return m;
}

// Malformed input is skipped one byte at a time. A bad lead byte or a truncated or overlong
// sequence drops only its lead byte, and stray continuation bytes then fail as leads themselves.
// For example, in C0 80 the value 0 is below 0x80, so C0 is dropped; 80 then matches no lead
// pattern (length 0) and is dropped too.
int64_t unitsFromUtf8(const uint8_t* bytes, int64_t n, char16_t* out) {
    int64_t m = 0;
    int64_t i = 0;
    while (i < n) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            if (out != nullptr) out[m] = b;
            ++m;
            ++i;
            continue;
        }
        // Lead byte: sequence length and the smallest value it may carry.
        int32_t length = 0;
        uint32_t value = 0, least = 0;
        if ((b & 0xE0) == 0xC0) length = 2, value = b & 0x1F, least = 0x80;
        else if ((b & 0xF0) == 0xE0) length = 3, value = b & 0x0F, least = 0x800;
        else if ((b & 0xF8) == 0xF0) length = 4, value = b & 0x07, least = 0x10000;
        bool complete = length > 0 && n - i >= length;
        for (int32_t k = 1; complete && k < length; ++k) {
            if (!isContinuation(bytes[i + k])) complete = false;
            else value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        if (!complete || value < least) {
            ++i;  // the lead byte alone is dropped
            continue;
        }
        i += length;
        // A well-formed sequence above 0x10FFFF, from F4 90 80 80 upward, is consumed whole and
        // yields nothing.
        if (value > 0x10FFFF) continue;
        if (value >= 0x10000) {
            m += putPair(value, out, m);
        } else {
            if (out != nullptr) out[m] = static_cast<char16_t>(value);
            ++m;
        }
    }
    return m;
}

// Gives one output value per code point: a valid pair merges into one value, and a high surrogate
// with no low surrogate after it becomes 0xFFFD.
int64_t utf32FromUnits(const char16_t* units, int64_t n, uint32_t* out) {
    int64_t m = 0;
    for (int64_t i = 0; i < n; ++i) {
        uint32_t v = units[i];
        if (isHigh(v)) {
            if (i + 1 < n && isLow(units[i + 1])) {
                v = 0x10000 + (((v & 0x3FF) << 10) | (units[i + 1] & 0x3FF));
                ++i;
            } else {
                v = 0xFFFD;
            }
        }
        if (out != nullptr) out[m] = v;
        ++m;
    }
    return m;
}

// Drops values above 0x10FFFF and surrogate values. It also drops supplementary values whose low
// 16 bits are FFFE or FFFF, while 0xFFFE and 0xFFFF themselves pass as single units.
int64_t unitsFromUtf32(const uint32_t* values, int64_t n, char16_t* out) {
    int64_t m = 0;
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t w = values[i];
        if (w > 0x10FFFF) continue;
        const uint32_t low = w & 0xFFFF;
        if (w <= 0xFFFF) {
            if (isHigh(low) || isLow(low)) continue;
            if (out != nullptr) out[m] = static_cast<char16_t>(low);
            ++m;
        } else {
            if (low == 0xFFFE || low == 0xFFFF) continue;
            m += putPair(w, out, m);
        }
    }
    return m;
}

}  // namespace kvx
