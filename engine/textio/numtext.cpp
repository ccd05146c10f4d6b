// Small text helpers, single-character UTF-8/UTF-16 conversions and the
// conversion of 16-bit text to host text. The number formatters live in
// numtext_format.cpp.
#include "engine/textio/numtext.h"

#include <cmath>
#include <cstring>

#include "engine/context/context.h"

namespace kvx {

// A null text has length 0; otherwise the length is the count of bytes before the first NUL.
int32_t textLength(const char* text) {
    if (!text) return 0;
    return static_cast<int32_t>(std::strlen(text));
}

// Nothing is written when the buffer is null or the size is not positive. Example: length 5 into
// size 8 copies 5 bytes and puts a NUL at index 5, while into size 5 it copies 5 bytes and writes
// no NUL.
int32_t copyText(int32_t length, const char* source, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return 0;
    if (length < 0) length = textLength(source);
    int32_t n = length < size ? length : size;
    if (n > 0) std::memmove(buffer, source, static_cast<size_t>(n));
    if (n < size) buffer[n] = 0;
    return n;
}

// Two known lengths are compared first, so an unequal pair is rejected without measuring either
// text. Case folding touches only ASCII letters, so bytes above 127 must match exactly.
bool isSameText(int32_t length1, const char* text1, const char* text2, int32_t length2, bool ignoreCase) {
    if (length1 >= 0 && length2 >= 0 && length1 != length2) return false;
    if (length1 < 0) length1 = textLength(text1);
    if (length2 < 0) length2 = textLength(text2);
    if (length1 != length2) return false;
    for (int32_t i = 0; i < length1; ++i) {
        char a = text1[i];
        char b = text2[i];
        if (ignoreCase) {
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != b) return false;
    }
    return true;
}

// Stops at the source NUL or when a single byte of room is left. Example: limit 4, position 0 and
// source "hello" store "hel", leave the position at 3 and return a pointer to "lo"; a fully copied
// source returns a pointer to its NUL.
const char* appendText(const char* source, int32_t* position, int32_t limit, char* buffer) {
    while (*source && *position + 1 < limit) buffer[(*position)++] = *source++;
    return source;
}

// Keeps the same one-byte-free rule as appendText, but counts bytes instead of stopping at a NUL,
// so zero bytes inside the source are copied too.
int32_t appendBytes(int32_t* position, int32_t n, char* buffer, const char* source, int32_t limit) {
    int32_t copied = 0;
    while (copied < n && *position + 1 < limit) buffer[(*position)++] = source[copied++];
    return copied;
}

// Unlike the appending writers, this may fill up to the limit itself. Example: limit 4, position 2
// and n 5 store 2 bytes and leave the position at 4.
int32_t appendFill(int32_t* position, int32_t n, char* buffer, char byte, int32_t limit) {
    int32_t stored = 0;
    while (stored < n && *position < limit) {
        buffer[(*position)++] = byte;
        ++stored;
    }
    return stored;
}

// The 16-bit form of appendFill; the position and the limit count units, not bytes.
int32_t appendFill16(int32_t* position, int32_t n, char16_t* buffer, char16_t unit, int32_t limit) {
    int32_t stored = 0;
    while (stored < n && *position < limit) {
        buffer[(*position)++] = unit;
        ++stored;
    }
    return stored;
}

namespace {

// The UTF-16 high and low surrogate ranges, and the UTF-8 continuation pattern 10xxxxxx.
bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The four-byte room test comes before the unit is examined, so even an ASCII unit needs four free
// bytes. A return of 0 means no room or no input; 1 with nothing written means a unit was skipped.
int32_t appendUtf8Char(int32_t* position, char* buffer, const char16_t* text, int32_t available, int32_t limit) {
    if (available <= 0 || *position + 4 > limit) return 0;
    uint32_t u = text[0];
    auto put = [&](uint32_t b) { buffer[(*position)++] = static_cast<char>(b); };
    // A zero unit is consumed without output, so no NUL byte ever enters the UTF-8 text.
    if (u == 0) return 1;
    if (u < 0x80) {
        put(u);
        return 1;
    }
    // U+0080 to U+07FF take two bytes, 110xxxxx 10xxxxxx; U+00E9, for example, gives C3 A9.
    if (u < 0x800) {
        put(0xC0 | (u >> 6));
        put(0x80 | (u & 0x3F));
        return 1;
    }
    // A pair forms one code point above U+FFFF and takes four bytes; D83D DE00 gives U+1F600,
    // written as F0 9F 98 80.
    if (isHighSurrogate(u)) {
        // A high surrogate that ends the text or is followed by a non-low unit is dropped on its
        // own, so the next unit is still encoded.
        if (available < 2 || !isLowSurrogate(text[1])) return 1;
        uint32_t cp = 0x10000 + ((u & 0x3FF) << 10) + (text[1] & 0x3FFu);
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
        return 2;
    }
    // A lone low surrogate is skipped; every other unit in the basic plane takes three bytes,
    // 1110xxxx 10xxxxxx 10xxxxxx.
    if (isLowSurrogate(u)) return 1;
    put(0xE0 | (u >> 12));
    put(0x80 | ((u >> 6) & 0x3F));
    put(0x80 | (u & 0x3F));
    return 1;
}

int32_t decodeUtf8Sequence(const uint8_t* bytes, int32_t count, int32_t position, uint32_t* codePoint) {
    *codePoint = 0;
    if (position < 0 || position >= count) return 0;
    // Bytes below 0x80 are ASCII and stand for themselves as one-byte sequences.
    const uint8_t b = bytes[position];
    if (b < 0x80) {
        *codePoint = b;
        return 1;
    }
    // The lead byte gives the length and the smallest value that needs it.
    int32_t length;
    uint32_t cp, least;
    // Each mask keeps the payload bits of the lead byte. Continuation bytes 0x80 to 0xBF and leads
    // 0xF8 to 0xFF fall through to the final branch and are rejected.
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        cp = b & 0x1Fu;
        least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        cp = b & 0x0Fu;
        least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        cp = b & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is rejected rather than partly read.
    if (count - position < length) return 0;
    for (int32_t i = 1; i < length; ++i) {
        const uint8_t c = bytes[position + i];
        if (!isContinuation(c)) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // The least value rejects overlong forms: C0 80 would decode to 0, which is below 0x80. Leads
    // F5 to F7 pass the mask but yield values above 0x10FFFF.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *codePoint = cp;
    return length;
}

// An out-of-range position returns 0 and leaves the position unchanged. Otherwise the position
// moves on, by one byte past an invalid sequence, so a loop over the bytes always advances on bad
// input.
int32_t decodeUtf8Char(int32_t count, const uint8_t* bytes, char16_t* output, int32_t* position) {
    const int32_t p = *position;
    if (p < 0 || p >= count) return 0;
    uint32_t cp = 0;
    const int32_t length = decodeUtf8Sequence(bytes, count, p, &cp);
    if (length == 0) {
        *position = p + 1;
        return 0;
    }
    *position = p + length;
    if (cp < 0x10000) {
        if (output) output[0] = static_cast<char16_t>(cp);
        return 1;
    }
    // Above U+FFFF, the value minus 0x10000 is split into its high and low ten bits. U+1F600 gives
    // v 0xF600 and the units D83D and DE00.
    const uint32_t v = cp - 0x10000;
    if (output) {
        output[0] = static_cast<char16_t>(0xD800 + (v >> 10));
        output[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
    return 2;
}

// The text must hold at least one unit. Unlike appendUtf8Char, a lone low surrogate is returned as
// its own value; only an unpaired high surrogate becomes U+FFFD.
int32_t readUtf16CodePoint(const char16_t* text, int32_t available) {
    uint32_t u = text[0];
    if (!isHighSurrogate(u)) return static_cast<int32_t>(u);
    if (available >= 2 && isLowSurrogate(text[1]))
        return static_cast<int32_t>(0x10000 + ((u & 0x3FF) << 10) + (text[1] & 0x3FFu));
    return 0xFFFD;
}

// Returns 3 when the data begins with the byte order mark EF BB BF, so a caller can skip it, and 0
// otherwise.
int32_t utf8ByteOrderMarkLength(const uint8_t* bytes, int32_t length) {
    return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
}

// Both codec callbacks only reorder their arguments and forward them to decodeUtf8Char and
// appendUtf8Char.
int32_t utf8DecodeCallback(const uint8_t* bytes, char16_t* out, int32_t* position, int32_t count) {
    return decodeUtf8Char(count, bytes, out, position);
}

int32_t utf8EncodeCallback(const char16_t* text, int32_t units, uint8_t* out, int32_t* position, int32_t capacity) {
    return appendUtf8Char(position, reinterpret_cast<char*>(out), text, units, capacity);
}

bool convertTextForHost(int32_t* outLength, char* buffer, const EngineContext* ctx, int32_t newlineMode,
                        const char16_t* text, int32_t units, int32_t size) {
    *outLength = 0;
    if (!buffer || size <= 0) return false;
    if (units < 0) units = 0;
    bool cut = false;
    // Converting in place: the 16-bit text is moved to the top of the buffer
    // first; every step below checks that the writer stays behind the reader.
    const char* bufferEnd = buffer + size;
    const char* textBytes = reinterpret_cast<const char*>(text);
    // The text overlaps the buffer when its bytes start before the end of the buffer and end after
    // its start.
    bool inPlace = textBytes < bufferEnd && textBytes + 2 * static_cast<int64_t>(units) > buffer;
    if (inPlace) {
        // In place, the text is cut to size / 2 - 5 units so that it sits in the upper part of the
        // buffer. Example: size 100 keeps at most 45 units (90 bytes), moved to buffer + 10.
        int32_t keep = size / 2 - 5;
        if (keep < 0) keep = 0;
        if (units > keep) {
            units = keep;
            cut = true;
        }
        char* top = buffer + size - 2 * units;
        std::memmove(top, text, static_cast<size_t>(units) * 2);
        text = reinterpret_cast<const char16_t*>(top);
    }
    // When the text is not in place the read offset is unbounded, so the overlap test below can
    // never stop the loop.
    auto readOffset = [&](int32_t i) -> int64_t {
        return inPlace ? (reinterpret_cast<const char*>(text + i) - buffer) : INT64_MAX;
    };
    int32_t pos = 0;
    int32_t i = 0;
    TextEncoder encoder = ctx ? ctx->encoder : nullptr;
    while (i < units) {
        char piece[8];
        int32_t n = 0;
        int32_t used = 1;
        char16_t u = text[i];
        // Any newline mode other than 0 and 1 writes CR LF.
        if (u == 10) {
            if (newlineMode == 0) {
                piece[n++] = 13;
            } else if (newlineMode == 1) {
                piece[n++] = 10;
            } else {
                piece[n++] = 13;
                piece[n++] = 10;
            }
        } else if (encoder) {
            int32_t p = 0;
            // The encoder fills at most 8 bytes of piece and returns the number of units it
            // consumed; a result of 0 or less ends the conversion as cut.
            used = encoder(text + i, units - i, reinterpret_cast<uint8_t*>(piece), &p, 8);
            n = p;
            if (used <= 0) {
                cut = true;
                break;
            }
        } else {
            // Without an encoder only the low byte of each unit is kept, so units above 0xFF lose
            // their high byte.
            piece[n++] = static_cast<char>(u & 0xFF);
        }
        // Room: without an encoder the text must not reach the buffer size;
        // with one, at least 5 bytes must be left for the next character.
        bool fits = encoder ? (size - pos >= 5 && pos + n < size) : (pos + n < size);
        // pos + n must not pass the byte offset of the next unread unit; otherwise the output
        // would overwrite text that has not been read yet.
        if (!fits || pos + n > readOffset(i + used)) {
            cut = true;
            break;
        }
        std::memcpy(buffer + pos, piece, static_cast<size_t>(n));
        pos += n;
        i += used;
    }
    // Each stored piece keeps pos below size, and size is positive, so the NUL always lands inside
    // the buffer.
    buffer[pos] = 0;
    *outLength = pos;
    return !cut;
}

// After optional blanks and a sign, a digit or a point must follow, or the result is false with
// out unchanged. Parsing stops silently at the first unexpected character, so "12abc" gives 12 and
// "." gives 0.
bool parseDecimal(const char* text, int32_t length, double* out) {
    int32_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= length || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return false;
    double x = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') x = 10 * x + (text[i++] - '0');
    if (i < length && text[i] == '.') {
        ++i;
        // Each fraction digit is weighted by a scale that shrinks tenfold per place; "2.5" gives 2
        // + 5 * 0.1.
        double scale = 0.1;
        while (i < length && text[i] >= '0' && text[i] <= '9') {
            x += (text[i++] - '0') * scale;
            scale *= 0.1;
        }
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < length && (text[i] == '-' || text[i] == '+')) negExp = text[i++] == '-';
        int32_t e = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') {
            // Once e reaches 100000, further exponent digits are consumed but no longer added,
            // which keeps e within int32_t.
            if (e < 100000) e = 10 * e + (text[i] - '0');
            ++i;
        }
        x *= std::pow(10.0, negExp ? -e : e);
    }
    *out = negative ? -x : x;
    return true;
}

// Rounds half up with floor(x + 0.5), then reduces modulo 2^32 into 0 to 2^32 - 1. Example: -1
// gives 4294967295, and 4294967296.7 gives 1.
uint32_t roundedLow32(double x) {
    if (!std::isfinite(x)) return 0;
    double r = std::floor(x + 0.5);
    double m = std::fmod(r, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

}  // namespace kvx
