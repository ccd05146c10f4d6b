// Character-set conversion to UTF-8 and the shared UTF-8 code-point routines.
// Everything works on caller-supplied buffers and keeps no state.
#pragma once
#include <cstdint>

namespace kvx {

// Character-set codes.
enum CharsetCode : int32_t {
    kCharsetAscii = 2,        // each byte masked to 7 bits
    kCharsetUtf8 = 3,         // decoded and written again
    kCharsetUtf16BE = 4,      // 5 is the same
    kCharsetUtf16BEAlt = 5,
    kCharsetUtf16LE = 6,      // 7 is the same
    kCharsetUtf16LEAlt = 7,
    kCharsetLatin1 = 8,       // Windows-1252 for 0x80 to 0x9F
    kCharsetMacRoman = 9,
};

// Code points of the bytes 0x80 to 0xFF. The five positions that
// Windows-1252 leaves unassigned give the private-use U+F702.
extern const uint16_t kWindows1252High[128];
extern const uint16_t kMacRomanHigh[128];

// The largest UTF-8 size a conversion of length bytes can produce: the
// length itself for UTF-8, (length / 2) * 6 + 6 for UTF-16, 4 * length else.
int64_t maxConvertedSize(int32_t length, int32_t code);

// Converts length source bytes to UTF-8 (destination null: only counts).
// The destination may be the source itself; the buffer must then hold
// maxConvertedSize bytes. A code outside 2 to 9 gives length 0. An odd last
// byte of UTF-16 text is not a unit and is left out.
void convertCharsetToUtf8(int32_t code, const uint8_t* source, int32_t length, uint8_t* destination,
                          int32_t* outLength);

// Writes the UTF-8 form of a code point (destination null: length only) and
// returns its length (1 to 4). Values are not validated.
int32_t encodeUtf8CodePoint(uint32_t codePoint, uint8_t* destination);

// Decodes the sequence at bytes[*position] (length bytes in all): returns 1
// and advances past it, or returns 0 with code point 0 for an invalid byte,
// advancing by one byte.
int32_t decodeUtf8CodePoint(int32_t length, const uint8_t* bytes, int32_t* position, uint32_t* codePoint);

}  // namespace kvx
