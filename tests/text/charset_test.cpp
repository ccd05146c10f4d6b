/*
 * Tests the conversion of numbered character sets to UTF-8 and the UTF-8 encoder and decoder of
 * one code point. The convert helper runs each conversion twice: once into a buffer sized by
 * maxConvertedSize and once with a null output, which only counts. Both lengths must agree. The
 * conversion table is checked against expected UTF-8, and an in-place run must match a separate
 * buffer. The decoder tests fix how cut, stray, overlong, surrogate and out-of-range sequences are
 * consumed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/text/charset.h"

namespace kvx {
namespace {

std::string convert(int32_t code, const std::string& bytes) {
    // One byte more than maxConvertedSize gives for the input length and code.
    std::vector<uint8_t> out(maxConvertedSize(static_cast<int32_t>(bytes.size()), code) + 1);
    int32_t n = -1;
    convertCharsetToUtf8(code, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                         out.data(), &n);
    int32_t counted = -1;
    // A null output makes the call count only; its length must equal the one written above.
    convertCharsetToUtf8(code, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                         nullptr, &counted);
    EXPECT_EQ(counted, n) << "counting and writing disagree";
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

TEST(Charset, ConversionTable) {
    // Each case gives a code, its input bytes and the expected UTF-8. Codes 1 and 10 give empty
    // output here, and for a two-byte code a trailing odd byte is dropped.
    struct Case { int32_t code; std::string in; std::string out; } cases[] = {
        {8, "\xE9\x80", "\xC3\xA9\xE2\x82\xAC"},
        {8, "\x81", "\xEF\x9C\x82"},
        {8, "\x8D\x8F\x90\x9D", "\xEF\x9C\x82\xEF\x9C\x82\xEF\x9C\x82\xEF\x9C\x82"},
        {8, "\xC5", "\xC3\x85"},
        {8, "\x9F", "\xC5\xB8"},
        {8, "az", "az"},
        {9, "\x8E", "\xC3\xA9"},
        {9, "\xDB", "\xE2\x82\xAC"},
        {9, "\xF0", "\xEF\xA3\xBF"},
        {9, "\x80", "\xC3\x84"},
        {2, "\xC1\x42", "AB"},
        {3, "\xE2\x82\xAC\xFF" "A", std::string("\xE2\x82\xAC\0A", 5)},
        {4, std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
        {5, std::string("\xD8\x3D\x00\x41", 4), "\xEF\xBF\xBD" "A"},
        {4, "\xD8\x3D", "\xEF\xBF\xBD"},
        {6, std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
        {7, std::string("A\0\xE9\0", 4), "A\xC3\xA9"},
        {6, std::string("\x00\xDC", 2), "\xED\xB0\x80"},  // a lone low surrogate passes through
        {6, std::string("A\0B", 3), "A"},                 // odd last byte left out
        {1, "abc", ""},
        {10, "abc", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.code, c.in), c.out) << "code " << c.code;
}

// All byte values from 1 to 255 are converted within one buffer of maxConvertedSize, so the output
// must never overwrite input bytes not yet read.
TEST(Charset, InPlaceMatchesSeparateBuffer) {
    std::string text;
    for (int b = 1; b < 256; ++b) text += static_cast<char>(b);
    for (int32_t code : {2, 3, 4, 6, 8, 9}) {
        const int32_t n = static_cast<int32_t>(text.size());
        std::vector<uint8_t> buffer(maxConvertedSize(n, code));
        std::copy(text.begin(), text.end(), buffer.begin());
        int32_t length = 0;
        convertCharsetToUtf8(code, buffer.data(), n, buffer.data(), &length);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), length), convert(code, text)) << code;
    }
}

// Room needed for 10 input bytes: 10 with code 3 and 40 with codes 8 and 2; 7 bytes with code 4
// need 24.
TEST(Charset, MaxConvertedSize) {
    EXPECT_EQ(maxConvertedSize(10, 3), 10);
    EXPECT_EQ(maxConvertedSize(7, 4), 24);
    EXPECT_EQ(maxConvertedSize(10, 8), 40);
    EXPECT_EQ(maxConvertedSize(10, 2), 40);
}

TEST(Utf8CodePoint, EncodeAndDecode) {
    uint8_t b[4];
    // The return is the number of bytes; a null output only measures, as in the checks below.
    EXPECT_EQ(encodeUtf8CodePoint(0x10FFFF, b), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(encodeUtf8CodePoint(0x100000, b), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "\xF4\x80\x80\x80");
    // The encoder accepts a surrogate value and writes it in three bytes.
    EXPECT_EQ(encodeUtf8CodePoint(0xD800, b), 3);
    EXPECT_EQ(encodeUtf8CodePoint(0x7F, nullptr), 1);
    EXPECT_EQ(encodeUtf8CodePoint(0x80, nullptr), 2);
    EXPECT_EQ(encodeUtf8CodePoint(0xFFFF, nullptr), 3);

    // Preset to 99 so the check below sees the decoder write 0 on failure.
    uint32_t cp = 99;
    int32_t pos = 0;
    const uint8_t cut[] = {0xC3};
    // A lead byte cut off by the end gives 0, consumes that one byte and sets the code point to 0.
    EXPECT_EQ(decodeUtf8CodePoint(1, cut, &pos, &cp), 0);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(cp, 0u);
    const uint8_t euro[] = {0xE2, 0x82, 0xAC};
    pos = 0;
    EXPECT_EQ(decodeUtf8CodePoint(3, euro, &pos, &cp), 1);
    EXPECT_EQ(cp, 0x20ACu);
    EXPECT_EQ(pos, 3);
    // A lone continuation byte, an invalid lead byte, and a lead byte followed by an ASCII letter:
    // each call fails and consumes one byte, so after three calls the position is 3, at the
    // letter.
    const uint8_t stray[] = {0x80, 0xF8, 0xE2, 0x41, 0x41};
    pos = 0;
    EXPECT_EQ(decodeUtf8CodePoint(5, stray, &pos, &cp), 0);
    EXPECT_EQ(decodeUtf8CodePoint(5, stray, &pos, &cp), 0);
    EXPECT_EQ(decodeUtf8CodePoint(5, stray, &pos, &cp), 0);  // broken by a non-continuation byte
    EXPECT_EQ(pos, 3);
    // Overlong forms, encoded surrogates and values above U+10FFFF are
    // invalid bytes too: U+0000 for the first byte, which alone is consumed.
    for (const std::string bad : {"\xC0\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        pos = 0;
        cp = 99;
        EXPECT_EQ(decodeUtf8CodePoint(static_cast<int32_t>(bad.size()), reinterpret_cast<const uint8_t*>(bad.data()),
                                      &pos, &cp),
                  0);
        EXPECT_EQ(cp, 0u);
        EXPECT_EQ(pos, 1);
    }
    const uint8_t top[] = {0xF4, 0x8F, 0xBF, 0xBF};
    pos = 0;
    EXPECT_EQ(decodeUtf8CodePoint(4, top, &pos, &cp), 1);
    EXPECT_EQ(cp, 0x10FFFFu);
    EXPECT_EQ(pos, 4);
}

}  // namespace
}  // namespace kvx
