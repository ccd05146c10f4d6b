/*
 * Checks the engine's text routines against exact expected text. These cover number formatting in
 * several styles, the digits std::to_chars gives, integer radix output, format templates, text
 * copy, compare and append helpers, UTF-8 and UTF-16 conversion, decimal parsing, and conversion
 * of text for the host through an EngineContext. Each formatter writes at an in/out position into
 * a byte buffer, stops at a byte limit, and returns the length the whole text would need, so a cut
 * can be detected. formatWith prefills its buffer with '@', which shows any write past the limit.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/context/context.h"
#include "engine/textio/numtext.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

// One formatDouble call, written out as data, together with the exact text it must produce.
struct DoubleCase {
    double x;
    char style;
    int32_t precision;
    int32_t width;
    const char* flags;  // '-' left, 'U' upper, '+', ' ', '0', '#'
    const char* expected;
};

// The limit defaults to 200 so ordinary cases are never cut, within the 256-byte buffer. full
// receives the length the untruncated text would need.
std::string formatWith(const DoubleCase& c, int32_t limit = 200, int32_t* full = nullptr) {
    char buffer[256];
    std::memset(buffer, '@', sizeof buffer);
    int32_t pos = 0;
    // Maps each flag letter to the boolean argument in formatDouble's order.
    auto has = [&](char f) { return std::strchr(c.flags, f) != nullptr; };
    int32_t n = formatDouble(buffer, c.precision, c.style, c.width, has('-'), has('U'), has('+'), has(' '), has('0'),
                             has('#'), limit, c.x, &pos);
    if (full) *full = n;
    EXPECT_LE(pos, limit);
    // Only bytes from the limit onward are checked. Bytes between pos and the limit may hold
    // anything.
    for (int32_t i = limit; i < static_cast<int32_t>(sizeof buffer); ++i)
        EXPECT_EQ(buffer[i], '@') << "wrote past the limit";
    return std::string(buffer, pos);
}

TEST(FormatDouble, StylesAgainstExactText) {
    const double inf = std::numeric_limits<double>::infinity();
    // The cases show that 'g' writes exponents with no '+' and no leading zeros, and that negative
    // zero prints as "0". 'f' switches to the exponent form for 2e18. 'P' gives an engineering
    // prefix after a space, and a bare space for no prefix, and falls back to an exponent for
    // 1e-30. Width pads on the left unless '-' is set, and '0' pads after the sign.
    const DoubleCase cases[] = {
        {3, 'g', 4, 0, "", "3"},
        {0.5, 'g', 4, 0, "", "0.5"},
        {1234.5678, 'g', 4, 0, "", "1234.5678"},
        {0.05, 'g', 4, 0, "", "5e-2"},
        {3e9, 'g', 4, 0, "", "3e9"},
        {0, 'g', 4, 0, "", "0"},
        {-0.0, 'g', 4, 0, "", "0"},
        {-2.5, 'g', 4, 0, "", "-2.5"},
        {1.5, 'f', 4, 0, "", "1.5000"},
        {1.5, 'f', 0, 0, "", "2"},
        {2e18, 'f', 4, 0, "", "2.0000e18"},
        {0.05, 'f', 2, 0, "", "0.05"},
        {12345, 'e', 2, 0, "", "1.23e4"},
        {12345, 'e', 2, 0, "U", "1.23E4"},
        {0.00012, 'e', 1, 0, "", "1.2e-4"},
        {0.0012, 'n', 2, 0, "", "1.20e-3"},
        {12345, 'P', 3, 0, "", "12.345 k"},
        {0.5, 'P', 1, 0, "", "500.0 m"},
        {1, 'P', 1, 0, "", "1.0 "},
        {1e-30, 'P', 3, 0, "", "1.000e-30"},
        {0.05, 'k', 4, 0, "", "0.05"},
        {12345, 'k', 4, 0, "", "12345"},
        {1.5e10, 'k', 4, 0, "", "15e9"},
        {3, 'g', 4, 9, "", "        3"},
        {3, 'g', 4, 5, "-", "3    "},
        {-3.5, 'f', 2, 8, "0", "-0003.50"},
        {3.5, 'f', 2, 8, "0", "00003.50"},
        {3, 'f', 0, 0, "#", "3."},
        {2, 'g', 4, 0, "+", "+2"},
        {2, 'g', 4, 0, " ", " 2"},
        {inf, 'g', 4, 0, "+", "+inf"},
        {-inf, 'g', 4, 6, "U", "  -Inf"},
        {inf, 'g', 4, 0, " ", " inf"},
        {std::nan(""), 'g', 4, 5, "U-", "NaN  "},
        {7.25, 'q', 4, 0, "", "7"},
    };
    // The message names the failing input and style, since several cases share a value.
    for (const auto& c : cases) EXPECT_EQ(formatWith(c), c.expected) << c.x << " style " << c.style;
}

TEST(FormatDouble, RoundingCarriesRenormaliseTheMantissa) {
    const DoubleCase cases[] = {
        {9.999, 'e', 2, 0, "", "1.00e1"},
        {0.0999999, 'g', 4, 0, "", "1e-1"},
        {999.96, 'n', 1, 0, "", "1.0e3"},
        {9.96, 'f', 1, 0, "", "10.0"},
        {99.99, 'g', 1, 0, "", "100"},
        {0.99999, 'g', 2, 0, "", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatWith(c), c.expected) << c.x;
}

// The library's correctly rounded text, written the engine's way: no "+"
// and no leading zeros in the exponent.
std::string referenceText(double x, int32_t precision, std::chars_format form) {
    // 512 bytes hold the fixed form of every case used with it, including 17 decimals.
    char text[512];
    const auto r = std::to_chars(text, text + sizeof text, x, form, precision);
    std::string out(text, r.ptr);
    // Without an exponent, the fixed text already matches the engine's form.
    const size_t e = out.find('e');
    if (e == std::string::npos) return out;
    // Reparsing the exponent drops the '+' and the zeros: "1.5e+02" becomes "1.5e2" and "e-05"
    // becomes "e-5".
    return out.substr(0, e + 1) + std::to_string(std::stoi(out.substr(e + 1)));
}

// Doubles whose digits no floating-point mantissa gets right at every
// precision, and none that lies exactly halfway between two texts.
const double kDigitCases[] = {355687428096000.0, 1.0 / 3, 2.0 / 3, 3.141592653589793, 2.718281828459045, 0.1,
                              0.3, 1e23, 9.999999999999999e22, 123456789.123456789, 2.0005, 0.7390851332151606,
                              1.7976931348623157e308, 4.9406564584124654e-324, 2.2250738585072014e-308,
                              6.02214076e23, 1.602176634e-19, 1234567890123456789.0, 0.0001234567890123,
                              1.41421356237309504e300};

TEST(FormatDouble, ExponentDigitsAreTheCorrectlyRoundedOnes) {
    for (double x : kDigitCases) {
        // Precisions 0 to 17 cover every digit a double can need in scientific form.
        for (int32_t p = 0; p <= 17; ++p) {
            const DoubleCase c{x, 'e', p, 0, "", ""};
            EXPECT_EQ(formatWith(c), referenceText(x, p, std::chars_format::scientific)) << x << " %." << p << "e";
            const DoubleCase negative{-x, 'e', p, 0, "", ""};
            // A negative input must give the same digits with only a leading '-'.
            EXPECT_EQ(formatWith(negative), "-" + referenceText(x, p, std::chars_format::scientific)) << -x;
        }
    }
}

TEST(FormatDouble, FixedDigitsAreTheCorrectlyRoundedOnes) {
    for (double x : kDigitCases) {
        if (x > 1e18) continue;  // 'f' takes the exponent form there
        for (int32_t p = 0; p <= 17; ++p) {
            // Each case at or below 1e18 must match to_chars' fixed text digit for digit.
            const DoubleCase c{x, 'f', p, 0, "", ""};
            EXPECT_EQ(formatWith(c), referenceText(x, p, std::chars_format::fixed)) << x << " %." << p << "f";
        }
    }
}

// 'g' stops early where the rest is tiny and drops trailing zeros, but the
// digits it shows are the correctly rounded digits of that length.
TEST(FormatDouble, GeneralDigitsAreTheCorrectlyRoundedOnes) {
    for (double x : kDigitCases) {
        for (int32_t p = 0; p <= 17; ++p) {
            const std::string text = formatWith(DoubleCase{x, 'g', p, 0, "", ""});
            // The count of digits after the point in the exponent form gives the precision to
            // compare at. "3.55687428096e14" shows 11, so it is checked against to_chars at
            // precision 11.
            const size_t point = text.find('.');
            const size_t end = text.find('e');
            if (end == std::string::npos) continue;  // the fixed form: below
            const int32_t shown = point == std::string::npos ? 0 : static_cast<int32_t>(end - point - 1);
            // 'g' may show fewer digits than asked, never more.
            EXPECT_LE(shown, p);
            EXPECT_EQ(text, referenceText(x, shown, std::chars_format::scientific)) << x << " %." << p << "g";
        }
    }
    // These pin the stopping rule: 1/3 keeps all 17 digits, while 2.0005 and 355687428096000 stop
    // once the rest is negligible.
    EXPECT_EQ(formatWith(DoubleCase{355687428096000.0, 'g', 17, 0, "", ""}), "3.55687428096e14");
    EXPECT_EQ(formatWith(DoubleCase{1.0 / 3, 'g', 17, 0, "", ""}), "0.33333333333333331");
    EXPECT_EQ(formatWith(DoubleCase{2.0005, 'g', 17, 0, "", ""}), "2.0005");
}

TEST(FormatDouble, ExactHalvesRoundUp) {
    // The inputs are exact binary fractions such as 0.625 and 0.00390625. A true half rounds up,
    // so 2.5 gives 3 and 0.125 gives 0.13, not the even digit.
    const DoubleCase cases[] = {
        {0.5, 'f', 0, 0, "", "1"},          {2.5, 'f', 0, 0, "", "3"},
        {0.625, 'f', 2, 0, "", "0.63"},     {0.125, 'f', 2, 0, "", "0.13"},
        {0.00390625, 'e', 4, 0, "", "3.9063e-3"}, {9.5, 'e', 0, 0, "", "1e1"},
        {1250, 'e', 1, 0, "", "1.3e3"},     {2.5e20, 'e', 0, 0, "", "3e20"},
        {2.0005, 'f', 3, 0, "", "2.001"},   {2.0004999999999997, 'f', 3, 0, "", "2.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatWith(c), c.expected) << c.x;
}

TEST(FormatDouble, BoundedBufferNeverWritesPastItsLimitAndReportsTheFullLength) {
    int32_t full = 0;
    // Digits keep two bytes free.
    EXPECT_EQ(formatWith({3.14159265358979, 'f', 10, 0, "", ""}, 6, &full), "3.14");
    EXPECT_EQ(full, 12);
    // The mantissa is cut so that the exponent fits.
    EXPECT_EQ(formatWith({1.23456789e-5, 'e', 8, 0, "", ""}, 10, &full), "1.2345e-5");
    EXPECT_EQ(full, 13);
    // No room for even the short form: "x".
    EXPECT_EQ(formatWith({-1e5, 'e', 2, 0, "", ""}, 6), "x");
    // Padding obeys the limit too.
    EXPECT_EQ(formatWith({1, 'g', 4, 50, "-", ""}, 8, &full), "1       ");
    EXPECT_EQ(full, 50);
    // Right-aligned padding that cannot fit before the digits is left out, and only the number is
    // written.
    EXPECT_EQ(formatWith({1, 'g', 4, 50, "", ""}, 8), "1");
}

TEST(FormatComplex, ImaginaryPartAndPadding) {
    char buffer[64];
    auto run = [&](double re, double im, int32_t width, bool left) {
        int32_t pos = 0;
        // Formats both parts at precision 4 in 'g' style with 'j' as the imaginary suffix, at most
        // 64 bytes.
        formatComplex(4, 'g', width, 'j', 64, re, im, &pos, left, buffer);
        return std::string(buffer, pos);
    };
    // With a width, both parts get right-aligned fields. The sign between them replaces the sign
    // of a negative imaginary part.
    EXPECT_EQ(run(1, 2, 16, false), "      1 +      2j");
    EXPECT_EQ(run(1, -2.5, 16, false), "      1 -    2.5j");
    // Widening to 17 adds the extra column to the imaginary field.
    EXPECT_EQ(run(1, 2, 17, false), "      1 +       2j");
    // A zero imaginary part is written as blanks, so columns stay aligned with complex entries.
    EXPECT_EQ(run(1, 0, 16, false), "      1         ");
    EXPECT_EQ(run(1, std::nan(""), 16, false), "      1 +    nanj");
    // With width 0 and left alignment, the text has no padding or spaces.
    EXPECT_EQ(run(1.5, -2, 0, true), "1.5-2j");
}

TEST(FormatIntegers, DecimalHexOctalBinary) {
    char b[64];
    int32_t pos;
    auto take = [&]() { return std::string(b, pos); };
    // Precision 0 with value 0 writes nothing, while precision 1 gives "0".
    pos = 0; formatInt64(b, &pos, 0, false, 0, false, false, false, 0, 64); EXPECT_EQ(take(), "");
    pos = 0; formatInt64(b, &pos, 0, false, 0, false, false, false, 1, 64); EXPECT_EQ(take(), "0");
    pos = 0; formatInt64(b, &pos, -5, false, 4, false, false, false, 1, 64); EXPECT_EQ(take(), "  -5");
    // 42 at minimum 4 digits, with a '+' sign and left alignment in width 6.
    pos = 0; formatInt64(b, &pos, 42, false, 6, true, true, false, 4, 64); EXPECT_EQ(take(), "+0042 ");
    // The most negative value prints in full, with no overflow on negation.
    pos = 0; formatInt64(b, &pos, INT64_MIN, false, 0, false, false, false, 1, 64);
    EXPECT_EQ(take(), "-9223372036854775808");
    // The unsigned flag reads -1 as 2^64 - 1, and as 2^32 - 1 in the 32-bit form.
    pos = 0; formatInt64(b, &pos, -1, true, 0, false, false, false, 1, 64); EXPECT_EQ(take(), "18446744073709551615");
    pos = 0; formatInt32(b, &pos, -1, true, 0, false, false, false, 1, 64); EXPECT_EQ(take(), "4294967295");
    pos = 0; formatInt32(b, &pos, 7, false, 3, false, false, true, 1, 64); EXPECT_EQ(take(), "  7");
    // The first argument sets the minimum digit count, so 0 prints as "00".
    pos = 0; formatHex(2, &pos, b, 0, 0, false, false, true, 64); EXPECT_EQ(take(), "00");
    pos = 0; formatHex(1, &pos, b, 255, 6, false, true, true, 64); EXPECT_EQ(take(), "  0xFF");
    pos = 0; formatHex(1, &pos, b, 255, 6, true, false, false, 64); EXPECT_EQ(take(), "ff    ");
    // The prefixed octal form adds a leading 0, but zero itself stays a single "0".
    pos = 0; formatOctal(1, b, &pos, 8, 0, false, true, 64); EXPECT_EQ(take(), "010");
    pos = 0; formatOctal(1, b, &pos, 0, 0, false, true, 64); EXPECT_EQ(take(), "0");
    pos = 0; formatBinary(0, &pos, b, 5, 64); EXPECT_EQ(take(), "0b101");
    pos = 0; formatBinary(3, &pos, b, 0, 64); EXPECT_EQ(take(), "  0");
    // Bounded: one byte stays free, and the full length is reported.
    std::memset(b, '@', sizeof b);
    pos = 0;
    // With limit 4, three digits are written and byte 3 stays free. The return value is still the
    // full length 6.
    EXPECT_EQ(formatInt32(b, &pos, 123456, false, 0, false, false, false, 1, 4), 6);
    EXPECT_EQ(take(), "123");
    EXPECT_EQ(b[3], '@');
}

TEST(FormatNumberAs, OneNumberPerLetter) {
    struct Case { char letter; double x; int32_t precision; const char* expected; } cases[] = {
        {'d', 2.5, 4, "3"},      {'i', -2.5, 4, "-2"},    {'x', 255, 4, "ff"},    {'X', 255, 4, "FF"},
        {'o', 8, 4, "10"},       {'x', -1, 4, "ffffffff"}, {'d', INFINITY, 4, "inf"}, {'f', 1.5, 2, "1.50"},
        {'E', 12345, 1, "1.2E4"}, {'g', 0.25, 4, "0.25"},  {'z', 1, 4, ""},
    };
    for (const auto& c : cases) {
        char b[64];
        int32_t pos = 0;
        formatNumberAs(b, &pos, c.precision, c.letter, c.x, 64);
        EXPECT_EQ(std::string(b, pos), c.expected) << c.letter;
    }
}

TEST(FormatNumber, TemplateIntoTwentyBytes) {
    struct Case { const char* tmpl; double x; const char* expected; } cases[] = {
        {"%5.1f|", 3.14159, "  3.1|"}, {"%d%%", 2.5, "3%"},       {"x=%g", 0.25, "x=0.25"},
        {"%.3d", 7, "007"},           {"%#x", 255, "0xff"},      {"%-4d|", 5, "5   |"},
        {"%e", 1500, "1.500e3"},      {"%.1p", 1500, "1.5 k"},  {"%q", 1, ""},
        {"abcdefghijklmnopqrstuvwxyz", 0, "abcdefghijklmnopqrs"},
    };
    for (const auto& c : cases) {
        char b[kNumberTemplateBytes];
        int32_t pos = 0;
        formatNumber(b, &pos, c.tmpl, -1, c.x);
        EXPECT_EQ(std::string(b, pos), c.expected) << c.tmpl;
    }
}

TEST(TextHelpers, CopyCompareAppend) {
    char b[16] = "abcdef";
    // A length of -1 copies up to the terminator. The overlapping target still gets the source as
    // it was, giving "ababcdef".
    EXPECT_EQ(copyText(-1, b, b + 2, 10), 6);  // overlapping
    EXPECT_STREQ(b, "ababcdef");
    char small[4];
    // When the text fills the destination, the count is returned and no terminator is written.
    EXPECT_EQ(copyText(-1, "abcdef", small, 4), 4);  // full: no terminator
    EXPECT_EQ(std::string(small, 4), "abcd");
    // The last argument folds case. Lengths of -1 run to the terminator, so "abc" and "ab" differ.
    EXPECT_TRUE(isSameText(3, "abc", "ABC", -1, true));
    EXPECT_FALSE(isSameText(3, "abc", "ABC", -1, false));
    EXPECT_FALSE(isSameText(3, "abc", "abcd", 4, false));
    EXPECT_FALSE(isSameText(-1, "abc", "ab", -1, false));
    // '[' and '{' differ only in the same bit as 'A' and 'a', but letters alone fold.
    EXPECT_FALSE(isSameText(1, "[", "{", 1, true));  // only A to Z fold
    char out[5];
    int32_t pos = 0;
    // With limit 5, four bytes are written and one kept free. The returned pointer marks the
    // unwritten rest "o".
    const char* rest = appendText("hello", &pos, 5, out);
    EXPECT_EQ(pos, 4);
    EXPECT_STREQ(rest, "o");
    pos = 0;
    EXPECT_EQ(appendBytes(&pos, 9, out, "xyzwvu", 3), 2);
    pos = 0;
    EXPECT_EQ(appendFill(&pos, 9, out, '-', 5), 5);
    char16_t w[3];
    pos = 1;
    EXPECT_EQ(appendFill16(&pos, 9, w, u'z', 3), 2);
}

TEST(Utf8Chars, EncodeAndDecodeSingleCharacters) {
    char b[16];
    int32_t pos = 0;
    const char16_t e[] = {0xE9};
    // U+00E9 takes two UTF-8 bytes, and one UTF-16 unit is consumed.
    EXPECT_EQ(appendUtf8Char(&pos, b, e, 1, 16), 1);
    EXPECT_EQ(std::string(b, pos), "\xC3\xA9");
    pos = 0;
    const char16_t loneHigh[] = {0xD83D, u'A'};
    // A high surrogate followed by 'A' consumes one unit and writes nothing.
    EXPECT_EQ(appendUtf8Char(&pos, b, loneHigh, 2, 16), 1);
    EXPECT_EQ(pos, 0);
    const char16_t pair[] = {0xD83D, 0xDE00};
    EXPECT_EQ(appendUtf8Char(&pos, b, pair, 2, 16), 2);
    EXPECT_EQ(std::string(b, pos), "\xF0\x9F\x98\x80");
    pos = 13;
    // At position 13 of 16, only 3 bytes are free, so nothing is written even for a two-byte
    // character.
    EXPECT_EQ(appendUtf8Char(&pos, b, e, 1, 16), 0);  // needs four free bytes

    char16_t out[2] = {};
    const uint8_t emoji[] = {0xF0, 0x9F, 0x98, 0x80};
    pos = 0;
    // A four-byte sequence becomes a surrogate pair, and pos moves past all four bytes.
    EXPECT_EQ(decodeUtf8Char(4, emoji, out, &pos), 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    EXPECT_EQ(pos, 4);
    const uint8_t broken[] = {0xC3, 0x41};
    pos = 0;
    // C3 followed by 'A' is broken. One byte is consumed, so decoding resumes at 'A'.
    EXPECT_EQ(decodeUtf8Char(2, broken, out, &pos), 0);
    EXPECT_EQ(pos, 1);
    const uint8_t cut[] = {0xE2, 0x82, 0xAC};
    pos = 0;
    EXPECT_EQ(decodeUtf8Char(2, cut, nullptr, &pos), 0);  // sequence cut short by the count
    pos = 0;
    // U+20AC decodes from three bytes into one unit.
    EXPECT_EQ(decodeUtf8Char(3, cut, out, &pos), 1);
    EXPECT_EQ(out[0], 0x20AC);

    const char16_t joined[] = {0xD83D, 0xDE00};
    EXPECT_EQ(readUtf16CodePoint(joined, 2), 0x1F600);
    // A lone high surrogate, or a pair cut by the count, reads as U+FFFD. A lone low surrogate is
    // returned unchanged.
    EXPECT_EQ(readUtf16CodePoint(loneHigh, 2), 0xFFFD);
    EXPECT_EQ(readUtf16CodePoint(joined, 1), 0xFFFD);
    const char16_t lowOnly[] = {0xDE00};
    EXPECT_EQ(readUtf16CodePoint(lowOnly, 1), 0xDE00);
}

// Well-formed sequences at the edges of each length decode; overlong forms,
// encoded surrogates and values above U+10FFFF are invalid like a stray
// byte: no units, one byte consumed.
TEST(Utf8Chars, DecodingRejectsOverlongSurrogateAndOutOfRangeForms) {
    struct Case {
        std::string bytes;
        uint32_t codePoint;  // 0: invalid
    } cases[] = {
        {"\x7F", 0x7F},
        {"\xC2\x80", 0x80},
        {"\xDF\xBF", 0x7FF},
        {"\xE0\xA0\x80", 0x800},
        {"\xED\x9F\xBF", 0xD7FF},
        {"\xEE\x80\x80", 0xE000},
        {"\xEF\xBF\xBF", 0xFFFF},
        {"\xF0\x90\x80\x80", 0x10000},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF},
        {"\xC0\xAF", 0},              // overlong "/"
        {"\xC1\xBF", 0},              // overlong U+007F
        {"\xE0\x80\xAF", 0},          // overlong "/"
        {"\xE0\x9F\xBF", 0},          // overlong U+07FF
        {"\xF0\x80\x80\xAF", 0},      // overlong "/"
        {"\xF0\x8F\xBF\xBF", 0},      // overlong U+FFFF
        {"\xED\xA0\x80", 0},          // lone high surrogate
        {"\xED\xBF\xBF", 0},          // lone low surrogate
        {"\xF4\x90\x80\x80", 0},      // U+110000
        {"\xF7\xBF\xBF\xBF", 0},      // U+1FFFFF
        {"\xF8\x88\x80\x80\x80", 0},  // five-byte form
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        const int32_t count = static_cast<int32_t>(c.bytes.size());
        // 0x55 in the output shows that an invalid sequence writes no unit.
        char16_t out[2] = {0x55, 0x55};
        int32_t pos = 0;
        const int32_t units = decodeUtf8Char(count, bytes, out, &pos);
        if (c.codePoint == 0) {
            EXPECT_EQ(units, 0) << ::testing::PrintToString(c.bytes);
            EXPECT_EQ(pos, 1) << ::testing::PrintToString(c.bytes);
            EXPECT_EQ(out[0], 0x55) << ::testing::PrintToString(c.bytes);
        } else {
            EXPECT_EQ(pos, count) << ::testing::PrintToString(c.bytes);
            // Rejoining the units must give back the code point, for both one-unit and
            // surrogate-pair results.
            EXPECT_EQ(readUtf16CodePoint(out, units), static_cast<int32_t>(c.codePoint))
                << ::testing::PrintToString(c.bytes);
        }
        uint32_t cp = 99;
        // The sequence decoder returns the bytes used, or 0 when invalid. It sets cp to 0 on
        // failure, which overwrites the 99.
        EXPECT_EQ(decodeUtf8Sequence(bytes, count, 0, &cp), c.codePoint ? count : 0);
        EXPECT_EQ(cp, c.codePoint);
    }
}

TEST(ParseDecimal, ReadsSignFractionAndExponent) {
    double x = 0;
    // Leading spaces are skipped. Sign, fraction and exponent are read together.
    EXPECT_TRUE(parseDecimal("  -1.5e2", 8, &x));
    EXPECT_DOUBLE_EQ(x, -150);
    EXPECT_TRUE(parseDecimal(".25", 3, &x));
    EXPECT_DOUBLE_EQ(x, 0.25);
    // Text after a complete number is ignored, so "+7E-1x" reads 0.7.
    EXPECT_TRUE(parseDecimal("+7E-1x", 6, &x));
    EXPECT_DOUBLE_EQ(x, 0.7);
    EXPECT_FALSE(parseDecimal("abc", 3, &x));
    // A sign must be followed directly by digits, and a count of 0 reads nothing.
    EXPECT_FALSE(parseDecimal("- 1", 3, &x));
    EXPECT_FALSE(parseDecimal("12", 0, &x));
}

TEST(HostText, NewlinesEncoderAndCuts) {
    testing::Block block(64 * 1024);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    char b[32];
    int32_t n = 0;
    const char16_t text[] = u"a\nb\u00E9";
    // Mode 2 turns "\n" into "\r\n", and without an encoder é becomes the single byte E9.
    EXPECT_TRUE(convertTextForHost(&n, b, ctx, 2, text, 4, 32));
    EXPECT_EQ(std::string(b, n), "a\r\nb\xE9");
    // Mode 0 turns the newline into a lone "\r".
    EXPECT_TRUE(convertTextForHost(&n, b, ctx, 0, text, 2, 32));
    EXPECT_EQ(std::string(b, n), "a\r");
    // When the limit is hit, the call returns false and keeps a terminator within the limit.
    EXPECT_FALSE(convertTextForHost(&n, b, ctx, 1, u"abc", 3, 3));
    EXPECT_EQ(std::string(b, n), "ab");
    EXPECT_EQ(b[2], 0);

    // With the UTF-8 encoder set, é becomes C3 A9, and mode 1 leaves the newline as is.
    ctx->encoder = utf8EncodeCallback;
    EXPECT_TRUE(convertTextForHost(&n, b, ctx, 1, text, 4, 32));
    EXPECT_EQ(std::string(b, n), "a\nb\xC3\xA9");
    EXPECT_FALSE(convertTextForHost(&n, b, ctx, 1, u"abcdef", 6, 8));  // fewer than 5 bytes left
    EXPECT_EQ(std::string(b, n), "abcd");

    // In place: the text is the buffer itself.
    alignas(2) char shared[40];
    const char16_t src[] = u"x\u00E9y\u20ACz";
    std::memcpy(shared, src, 10);
    // The 10 source bytes become 8 UTF-8 bytes, with the output written into the same buffer it
    // reads from.
    EXPECT_TRUE(convertTextForHost(&n, shared, ctx, 1, reinterpret_cast<char16_t*>(shared), 5, 40));
    EXPECT_EQ(std::string(shared, n), "x\xC3\xA9y\xE2\x82\xACz");
}

}  // namespace
}  // namespace kvx
