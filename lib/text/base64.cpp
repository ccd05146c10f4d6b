// Base64 and base32 codecs; see base64.h for the contracts.
#include "lib/text/base64.h"

#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

constexpr int64_t kBase64GroupsPerLine = 15;  // 60 characters
constexpr int64_t kBase32GroupsPerLine = 7;   // 56 characters

// Value of a base64 data character, or -1 for a byte that is skipped.
int32_t base64Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    // Any other byte from '0' to 'z' not matched above counts as data of value 63; '=' is among
    // these, so padding takes a data slot.
    if (c == '/' || (c >= '0' && c <= 'z')) return 63;
    return -1;
}

// Value of a base32 data character, or -1 for a byte that is skipped.
int32_t base32Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

// True when a character that `value` accepts stands in text[from, end).
bool dataFollows(const char* text, int64_t from, int64_t end, int32_t (*value)(uint8_t)) {
    for (int64_t i = from; i < end; ++i)
        if (value(static_cast<uint8_t>(text[i])) >= 0) return true;
    return false;
}

// Counts the work of a codec loop once every kGroupsPerPoll groups; true
// when a cancel request stops it (never outside a cancel scope).
constexpr int64_t kGroupsPerPoll = int64_t{1} << 14;
// Polls only on groups 16383, 32767 and so on, where the low 14 bits are all set, reporting the
// 2^14 groups just done times their units.
bool cancelledAt(int64_t group, int64_t unitsPerGroup) {
    return (group & (kGroupsPerPoll - 1)) == kGroupsPerPoll - 1 && kernelWork(kGroupsPerPoll * unitsPerGroup);
}

}  // namespace

bool encodeBase64(const uint8_t* bytes, int64_t count, char* out, int64_t capacity, int64_t* written) {
    int64_t n = 0;
    bool fits = true;
    for (int64_t i = 0, group = 0; i < count; i += 3, ++group) {
        // Four characters plus a possible LF must fit before the group starts, so a group is never
        // written in part.
        if (n + 5 > capacity) {
            fits = false;
            break;
        }
        // A cancel stops the loop with fits still true, and written covers the groups already
        // output.
        if (cancelledAt(group, 4)) break;
        // The LF goes before groups 15, 30, ..., so a full line gets its break only when more data
        // follows.
        if (group > 0 && group % kBase64GroupsPerLine == 0) out[n++] = '\n';
        const int64_t left = count - i;
        const uint32_t b1 = bytes[i];
        // A missing second or third byte reads as 0, so the partial bits still form the characters
        // and '=' fills the rest: a single last byte gives two characters and "==".
        const uint32_t b2 = left > 1 ? bytes[i + 1] : 0;
        const uint32_t b3 = left > 2 ? bytes[i + 2] : 0;
        out[n++] = kBase64Alphabet[b1 >> 2];
        out[n++] = kBase64Alphabet[(b1 & 3) << 4 | b2 >> 4];
        out[n++] = left > 1 ? kBase64Alphabet[(b2 & 15) << 2 | b3 >> 6] : '=';
        out[n++] = left > 2 ? kBase64Alphabet[b3 & 63] : '=';
    }
    *written = n;
    return fits;
}

bool encodeBase32(const uint8_t* bytes, int64_t count, char* out, int64_t capacity, int64_t* written) {
    // Data characters of a last group of 1 to 5 bytes.
    static constexpr int32_t kDataCharacters[6] = {0, 2, 4, 5, 7, 8};
    int64_t n = 0;
    bool fits = true;
    for (int64_t i = 0, group = 0; i < count; i += 5, ++group) {
        if (n + 9 > capacity) {
            fits = false;
            break;
        }
        if (cancelledAt(group, 8)) break;
        if (group > 0 && group % kBase32GroupsPerLine == 0) out[n++] = '\n';
        const int64_t left = count - i < 5 ? count - i : 5;
        uint64_t bits = 0;
        // Up to five bytes pack big-endian into the low 40 bits, zero-filled, so character k takes
        // bits 35 - 5k to 39 - 5k.
        for (int64_t k = 0; k < 5; ++k) bits = bits << 8 | (k < left ? bytes[i + k] : 0u);
        // The table holds ceil(8 left / 5): two bytes are 16 bits, so four characters and then
        // four '='.
        const int32_t data = kDataCharacters[left];
        for (int32_t k = 0; k < 8; ++k) out[n++] = k < data ? kBase32Alphabet[(bits >> (35 - 5 * k)) & 31] : '=';
    }
    *written = n;
    return fits;
}

void decodeBase64Quantum(int64_t* position, const char* text, int64_t end, uint8_t out[3], int32_t* count) {
    int64_t p = *position < 0 ? 0 : *position;
    int32_t values[4] = {0, 0, 0, 0};
    bool padding[4] = {false, false, false, false};
    int32_t found = 0;
    while (found < 4 && p < end) {
        const uint8_t c = static_cast<uint8_t>(text[p++]);
        const int32_t v = base64Value(c);
        if (v < 0) continue;
        values[found] = v;
        padding[found] = c == '=';
        ++found;
    }
    if (found < 2) {
        *position = end;
        *count = 0;
        return;
    }
    *position = p + (4 - found);  // past the end when the quantum was cut short
    const uint32_t bits = static_cast<uint32_t>(values[0]) << 18 | static_cast<uint32_t>(values[1]) << 12 |
                          static_cast<uint32_t>(values[2]) << 6 | static_cast<uint32_t>(values[3]);
    int32_t n = 0;
    out[n++] = static_cast<uint8_t>(bits >> 16);
    // Two characters give 12 bits, one byte; a third, unless it is '=', adds the second byte, and
    // a fourth the third.
    if (found >= 3 && !padding[2]) {
        out[n++] = static_cast<uint8_t>(bits >> 8);
        if (found == 4 && !padding[3]) out[n++] = static_cast<uint8_t>(bits);
    }
    *count = n;
}

bool decodeBase64(const char* text, int64_t length, uint8_t* out, int64_t capacity, int64_t* written) {
    int64_t n = 0;
    int64_t position = 0;
    bool fits = true;
    for (int64_t group = 0;; ++group) {
        // A full three bytes of room are needed even when the last quantum yields fewer.
        if (n + 3 > capacity) {
            fits = false;
            break;
        }
        if (cancelledAt(group, 4)) break;
        int32_t count = 0;
        decodeBase64Quantum(&position, text, length, out + n, &count);
        n += count;
        // Stopping when no data character follows a full quantum keeps output that exactly fills
        // the buffer from failing the room check on a further, empty round.
        if (count < 3 || !dataFollows(text, position, length, base64Value)) break;
    }
    *written = n;
    return fits;
}

bool decodeBase32(const char* text, int64_t length, uint8_t* out, int64_t capacity, int64_t* written) {
    int64_t n = 0;
    int64_t p = 0;
    bool fits = true;
    for (int64_t group = 0;; ++group) {
        if (n + 5 > capacity) {
            fits = false;
            break;
        }
        if (cancelledAt(group, 8)) break;
        uint64_t bits = 0;
        int32_t characters = 0;
        int32_t bytes = 0;
        while (characters < 8 && p < length) {
            const int32_t v = base32Value(static_cast<uint8_t>(text[p++]));
            if (v < 0) continue;
            bits = bits << 5 | static_cast<uint64_t>(v);
            ++characters;
            // A byte is out as soon as its 8 bits are in.
            if (5 * characters >= 8 * (bytes + 1)) {
                out[n++] = static_cast<uint8_t>(bits >> (5 * characters - 8 * (bytes + 1)));
                ++bytes;
            }
        }
        // A short group ends decoding and its leftover bits are dropped; as '=' is skipped,
        // padding never counts toward the eight.
        if (characters < 8 || !dataFollows(text, p, length, base32Value)) break;
    }
    *written = n;
    return fits;
}

}  // namespace kvx
