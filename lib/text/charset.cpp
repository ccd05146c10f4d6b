// Conversion of 8-bit and 16-bit encoded text to UTF-8.
#include "lib/text/charset.h"

#include <cstring>

#include "engine/textio/numtext.h"

namespace kvx {

// Holds a code point for each byte from 0x80 to 0xFF, indexed by byte minus 0x80; the default
// branch of convertCharsetToUtf8 reads it when the code is kCharsetLatin1.
const uint16_t kWindows1252High[128] = {
    0x20AC, 0xF702, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xF702, 0x017D, 0xF702,  // 88
    0xF702, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xF702, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Same layout as the table above; the default branch reads it for any code that is not
// kCharsetLatin1.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Gives an upper bound on the UTF-8 bytes the conversion writes, which sizes the in-place move.
// UTF-8 keeps its length, each 2-byte UTF-16 unit is allowed 6 bytes plus 6 spare, and other codes
// are allowed 4 per byte. For example, UTF-16 of length 7 gives 7 / 2 * 6 + 6 = 24, and Latin1 of
// length 4 gives 16.
int64_t maxConvertedSize(int32_t length, int32_t code) {
    if (length < 0) length = 0;
    if (code == kCharsetUtf8) return length;
    // Relies on the UTF-16 codes lying in one consecutive range from kCharsetUtf16BE to
    // kCharsetUtf16LEAlt.
    if (code >= kCharsetUtf16BE && code <= kCharsetUtf16LEAlt) return static_cast<int64_t>(length / 2) * 6 + 6;
    return 4 * static_cast<int64_t>(length);
}

// Returns the byte count, 1 to 4, and writes the bytes only when d is non-null, so a null d just
// measures. For example, 0x20AC takes the 3-byte branch and gives E2 82 AC.
int32_t encodeUtf8CodePoint(uint32_t cp, uint8_t* d) {
    if (cp < 0x80) {
        if (d) d[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        if (d) {
            d[0] = static_cast<uint8_t>(0xC0 | ((cp >> 6) & 0x1F));
            d[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        }
        return 2;
    }
    if (cp < 0x10000) {
        if (d) {
            d[0] = static_cast<uint8_t>(0xE0 | ((cp >> 12) & 0x0F));
            d[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            d[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        }
        return 3;
    }
    if (d) {
        d[0] = static_cast<uint8_t>(0xF0 | ((cp >> 18) & 0x07));
        d[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        d[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        d[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    }
    return 4;
}

// A failed sequence returns 0 but still moves past one byte, so a loop over the text always makes
// progress. A position outside the text returns 0 without moving.
int32_t decodeUtf8CodePoint(int32_t length, const uint8_t* bytes, int32_t* position, uint32_t* codePoint) {
    const int32_t p = *position;
    *codePoint = 0;
    if (p < 0 || p >= length) return 0;
    const int32_t n = decodeUtf8Sequence(bytes, length, p, codePoint);
    *position = p + (n > 0 ? n : 1);
    return n > 0 ? 1 : 0;
}

// A null destination only counts the output. When destination equals source, the buffer must hold
// maxConvertedSize bytes. An unknown code or a non-positive length yields 0.
void convertCharsetToUtf8(int32_t code, const uint8_t* source, int32_t length, uint8_t* destination,
                          int32_t* outLength) {
    *outLength = 0;
    if (code < kCharsetAscii || code > kCharsetMacRoman || length <= 0) return;
    // Folds the alias, so the UTF-16 branch below reads it as little-endian.
    if (code == kCharsetUtf16LEAlt) code = kCharsetUtf16LE;
    // In place: move the text to the end of the converted area so that the
    // reader always stays ahead of the writer.
    if (destination && destination == source) {
        int64_t m = maxConvertedSize(length, code);
        if (m > length) {
            // For example, Latin1 text of length 4 has m = 16, so it is moved to offset 12. Each
            // byte read then adds no more output than the bound allowed for it.
            uint8_t* moved = destination + (m - length);
            std::memmove(moved, destination, static_cast<size_t>(length));
            source = moved;
        }
    }
    int64_t out = 0;
    int32_t i = 0;
    while (i < length) {
        uint32_t cp;
        switch (code) {
        case kCharsetAscii:
            // The high bit is dropped, so bytes from 0x80 up map to 0x00 to 0x7F.
            cp = source[i++] & 0x7Fu;
            break;
        case kCharsetUtf8:
            decodeUtf8CodePoint(length, source, &i, &cp);
            break;
        case kCharsetUtf16BE:
        case kCharsetUtf16BEAlt:
        case kCharsetUtf16LE: {
            if (i + 1 >= length) {
                i = length;  // an odd last byte is not a unit
                continue;
            }
            // kCharsetUtf16BE and kCharsetUtf16BEAlt are read as big-endian, while kCharsetUtf16LE
            // is read low byte first.
            bool big = code != kCharsetUtf16LE;
            auto unitAt = [&](int32_t k) -> uint32_t {
                return big ? (uint32_t{source[k]} << 8) | source[k + 1] : (uint32_t{source[k + 1]} << 8) | source[k];
            };
            uint32_t u = unitAt(i);
            i += 2;
            // A high surrogate needs a following low unit. For example, D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600. Otherwise it emits 0xFFFD, and the unit after it is
            // read again on its own in the next pass.
            if (u >= 0xD800 && u <= 0xDBFF) {
                uint32_t low = i + 1 < length ? unitAt(i) : 0;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((u & 0x3FF) << 10) + (low & 0x3FF);
                    i += 2;
                } else {
                    cp = 0xFFFD;
                }
            } else {
                // Lone low surrogates pass through unchanged as 3-byte sequences.
                cp = u;
            }
            break;
        }
        default: {
            uint8_t b = source[i++];
            const uint16_t* high = code == kCharsetLatin1 ? kWindows1252High : kMacRomanHigh;
            // Bytes below 0x80 map to themselves.
            cp = b < 0x80 ? b : high[b - 0x80];
            break;
        }
        }
        // The running count is 64-bit, but it is narrowed to int32 for outLength.
        out += encodeUtf8CodePoint(cp, destination ? destination + out : nullptr);
    }
    *outLength = static_cast<int32_t>(out);
}

}  // namespace kvx
