/*
 * Tests the Base64 and Base32 encoders and decoders through helpers that run each codec in a
 * buffer of a chosen capacity followed by guard bytes, checking that nothing is written past the
 * capacity and that the reported length stays within it. Table tests fix the output of short
 * inputs, where line feeds fall, how much room each call needs, which characters the decoders skip
 * and how padding ends decoding. They also pin down the contract of the single-quantum reader. A
 * file of precomputed encodings and a seeded round trip cover random inputs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/text/base64.h"
#include "source_paths.h"

namespace kvx {
namespace {

using Codec = bool (*)(const uint8_t*, int64_t, char*, int64_t, int64_t*);
using Decoder = bool (*)(const char*, int64_t, uint8_t*, int64_t, int64_t*);

// Fill value of the spare bytes after the capacity; any of them that differs after a call means
// the codec wrote past the capacity it was given.
constexpr uint8_t kGuard = 0xA5;

// Encodes into a buffer of `capacity` bytes followed by guard bytes; fails
// the test when a guard byte changed.
bool encodeInto(Codec codec, const std::string& in, int64_t capacity, std::string* out) {
    // Sixteen guard bytes follow the capacity, so any stray write of up to 16 bytes past it is
    // caught.
    std::vector<char> buffer(static_cast<size_t>(capacity) + 16, static_cast<char>(kGuard));
    // Starts at -1 so that a codec that never sets the length gives an empty output, through the
    // clamp below, rather than a negative size.
    int64_t n = -1;
    const bool ok = codec(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int64_t>(in.size()),
                          buffer.data(), capacity, &n);
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
        EXPECT_EQ(static_cast<uint8_t>(buffer[i]), kGuard) << "wrote past the capacity " << capacity;
    EXPECT_LE(n, capacity);
    // The partial output is kept even when the call fails, so EncoderCapacity can check that a
    // failed encoding is a prefix of the full one.
    out->assign(buffer.data(), static_cast<size_t>(n < 0 ? 0 : n));
    return ok;
}

// The same guarded run as encodeInto, for a decoder.
bool decodeInto(Decoder decoder, const std::string& text, int64_t capacity, std::string* out) {
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 16, kGuard);
    int64_t n = -1;
    // The text lives in a buffer of its own size, so that a read past its
    // end is seen by the sanitizer build.
    std::vector<char> in(text.begin(), text.end());
    const bool ok = decoder(in.data(), static_cast<int64_t>(in.size()), buffer.data(), capacity, &n);
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], kGuard) << "wrote past the capacity " << capacity;
    EXPECT_LE(n, capacity);
    out->assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n < 0 ? 0 : n));
    return ok;
}

// Twice the input plus 16 is more than either encoding needs: Base64 writes 4 characters per 3
// bytes and Base32 8 per 5, each plus a line feed per line, so the call must succeed.
std::string encoded(Codec codec, const std::string& in) {
    std::string out;
    EXPECT_TRUE(encodeInto(codec, in, static_cast<int64_t>(in.size()) * 2 + 16, &out));
    return out;
}

// The 8 spare bytes cover a short last quantum, which still asks for a full quantum's room (3
// bytes for Base64, 5 for Base32, as DecoderCapacity shows).
std::string decoded(Decoder decoder, const std::string& text) {
    std::string out;
    EXPECT_TRUE(decodeInto(decoder, text, static_cast<int64_t>(text.size()) + 8, &out));
    return out;
}

TEST(Codecs, EncodeTable) {
    // Base64 pads its 4-character group and Base32 its 8-character group with '='; for example one
    // byte gives 2 Base64 characters and "==".
    struct Case { Codec codec; std::string in, out; } cases[] = {
        {encodeBase64, "", ""},
        {encodeBase64, "M", "TQ=="},
        {encodeBase64, "Ma", "TWE="},
        {encodeBase64, "Man", "TWFu"},
        {encodeBase64, std::string("\0\xFF\xFE", 3), "AP/+"},
        {encodeBase64, "\xFB\xEF", "++8="},
        {encodeBase32, "", ""},
        {encodeBase32, "f", "MY======"},
        {encodeBase32, "fo", "MZXQ===="},
        {encodeBase32, "foo", "MZXW6==="},
        {encodeBase32, "foob", "MZXW6YQ="},
        {encodeBase32, "fooba", "MZXW6YTB"},
        {encodeBase32, "foobar", "MZXW6YTBOI======"},
        {encodeBase32, "\xFF", "74======"},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(c.codec, c.in), c.out) << c.in;
}

// Line feeds go before the group that starts a line, never at the end.
TEST(Codecs, LineBreaks) {
    // Each case gives the input length, the indices of the expected line feeds and the total
    // length. For Base64, 46 bytes make 15 full groups (60 characters) and a short 16th group, so
    // a feed goes at index 60 before it, for 65 characters. For Base32, 36 bytes make 7 groups (56
    // characters) and an 8th group after a feed at 56, again 65.
    struct Case { Codec codec; size_t bytes; std::vector<size_t> feeds; size_t length; } cases[] = {
        {encodeBase64, 45, {}, 60},       {encodeBase64, 46, {60}, 65},
        {encodeBase64, 90, {60}, 121},    {encodeBase64, 91, {60, 121}, 126},
        {encodeBase32, 35, {}, 56},       {encodeBase32, 36, {56}, 65},
        {encodeBase32, 70, {56}, 113},    {encodeBase32, 71, {56, 113}, 122},
    };
    for (const Case& c : cases) {
        // The bytes are all the same, so only the length decides the layout.
        const std::string text = encoded(c.codec, std::string(c.bytes, 'A'));
        std::vector<size_t> feeds;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') feeds.push_back(i);
        EXPECT_EQ(feeds, c.feeds) << c.bytes << " bytes";
        EXPECT_EQ(text.size(), c.length) << c.bytes << " bytes";
    }
    // The short last Base32 group sits alone on the second line and keeps its full padding.
    const std::string b32 = encoded(encodeBase32, std::string(36, 'A'));
    EXPECT_EQ(b32.substr(56), "\nIE======");
}

// Each group needs room for itself and a line feed: the encoded length plus
// one always suffices, a buffer of exactly the encoded length does when the
// last group starts a line, and nothing is ever written past the capacity.
TEST(Codecs, EncoderCapacity) {
    for (Codec codec : {encodeBase64, encodeBase32}) {
        for (size_t bytes = 0; bytes <= 80; ++bytes) {
            const std::string in(bytes, 'x');
            const std::string full = encoded(codec, in);
            const int64_t length = static_cast<int64_t>(full.size());
            std::string out;
            EXPECT_TRUE(encodeInto(codec, in, length + 1, &out)) << bytes;
            EXPECT_EQ(out, full);
            const int64_t group = codec == encodeBase64 ? 4 : 8;
            // True when the character just before the last group is a line feed; for 46 Base64
            // bytes the length is 65 and index 65 - 4 - 1 = 60 is the feed, while 45 bytes (length
            // 60, no feed) need a capacity of 61.
            const bool lastStartsLine = length > group && full[static_cast<size_t>(length - group - 1)] == '\n';
            EXPECT_EQ(encodeInto(codec, in, length, &out), bytes == 0 || lastStartsLine) << bytes;
            for (int64_t capacity = 0; capacity < length; ++capacity) {
                // Every capacity below the encoded length fails, and what was written is still a
                // prefix of the full encoding.
                EXPECT_FALSE(encodeInto(codec, in, capacity, &out)) << bytes << " in " << capacity;
                EXPECT_EQ(full.compare(0, out.size(), out), 0) << "a failed encoding writes whole groups";
            }
        }
    }
    std::string out;
    // "Man" encodes to 4 characters but needs 5 because of the room for a line feed; one Base32
    // byte gives 8 characters and needs 9.
    EXPECT_FALSE(encodeInto(encodeBase64, "Man", 4, &out));
    EXPECT_TRUE(encodeInto(encodeBase64, "Man", 5, &out));
    EXPECT_FALSE(encodeInto(encodeBase32, "f", 8, &out));
    EXPECT_TRUE(encodeInto(encodeBase32, "f", 9, &out));
}

TEST(Codecs, TolerantBase64Decoding) {
    // The cases fix which characters the decoder skips, that a short last quantum still gives its
    // bytes, that a single leftover character gives none, and that decoding ends at the first
    // quantum holding '='.
    struct Case { std::string text, bytes; } cases[] = {
        {"TWFu", "Man"},
        {"TW Fu\n", "Man"},
        {"\tT\nW F\r\nu  ", "Man"},
        {"T-W!F\x80u", "Man"},
        {"TQ", "M"},
        {"TWE", "Ma"},
        {"T", ""},
        {"", ""},
        {"\n\n", ""},
        {"TQ==", "M"},
        {"TQ==TWFu", "M"},
        {"TQ=ATWFu", "M"},
        {"TWE=TWFu", "Ma"},
        {"TWFuTWFu", "ManMan"},
        {"TWFu\nTWFu\n", "ManMan"},
        {"TWFuT", "Man"},
        {"____", "\xFF\xFF\xFF"},
        {"@@@@", "\xFF\xFF\xFF"},
        {"==", "\xFF"},
        {"AP/+", std::string("\0\xFF\xFE", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(decodeBase64, c.text), c.bytes) << c.text;
}

TEST(Codecs, TolerantBase32Decoding) {
    // Lowercase letters and the digits 0, 1, 8 and 9 give no bytes here. Unlike Base64, text after
    // a padded quantum is still decoded, as the case with two quanta shows.
    struct Case { std::string text, bytes; } cases[] = {
        {"MY======", "f"},
        {"my======", ""},
        {"74======", "\xFF"},
        {"MZXW6YTBOI======", "foobar"},
        {"MZXW6YTB\nOI", "foobar"},
        {"MZ_XW6", "foo"},
        {"M Z X W 6 Y Q", "foob"},
        {"MZXW6YTB========", "fooba"},
        {"MY======MZXW6YTB", "f\x19\x9B\xDB\xD8\x98"},
        {"MZXW6YT", "foob"},
        {"M", ""},
        {"0189", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(decodeBase32, c.text), c.bytes) << c.text;
}

// A capacity too small for the next quantum fails after the quanta that fit were written: "TWFuTQ"
// with 5 bytes keeps "Man", and the 10-character Base32 text with 9 bytes keeps its first 5 bytes.
TEST(Codecs, DecoderCapacity) {
    std::string out;
    EXPECT_FALSE(decodeInto(decodeBase64, "TWFu", 2, &out));
    EXPECT_TRUE(decodeInto(decodeBase64, "TWFu", 3, &out));
    EXPECT_EQ(out, "Man");
    // Each quantum asks for three bytes, also the last short one.
    EXPECT_FALSE(decodeInto(decodeBase64, "TWFuTQ", 5, &out));
    EXPECT_EQ(out, "Man");
    EXPECT_TRUE(decodeInto(decodeBase64, "TWFuTQ", 6, &out));
    EXPECT_EQ(out, "ManM");
    EXPECT_FALSE(decodeInto(decodeBase32, "MY======", 4, &out));
    EXPECT_TRUE(decodeInto(decodeBase32, "MY======", 5, &out));
    EXPECT_FALSE(decodeInto(decodeBase32, "MZXW6YTBOI", 9, &out));
    EXPECT_EQ(out, "fooba");
    EXPECT_TRUE(decodeInto(decodeBase32, "MZXW6YTBOI", 10, &out));
}

// The contract of the embedded-file reader: count, bytes and position.
TEST(Codecs, Base64Quantum) {
    // One call reads from start up to end and reports the number of bytes, the bytes and the
    // position where the next call starts.
    struct Case {
        std::string text;
        int64_t start, end;
        int32_t count;
        std::string bytes;
        int64_t position;
    } cases[] = {
        {"QUJD", 0, 4, 3, "ABC", 4},
        {"QQ", 0, 2, 1, "A", 4},
        {"QUI", 0, 3, 2, "AB", 4},
        {"\n\n", 0, 2, 0, "", 2},
        {"Q", 0, 1, 0, "", 1},
        {"", 0, 0, 0, "", 0},
        {"Q U\nJ D", 0, 7, 3, "ABC", 7},
        {"QUJD\nQUJD", 0, 9, 3, "ABC", 4},
        {"QUJD\nQUJD", 4, 9, 3, "ABC", 9},
        {"QUJDQQ==", 4, 8, 1, "A", 8},
        {"QUI=", 0, 4, 2, "AB", 4},
        // Characters at and past the end are never read.
        {"QUJD", 0, 2, 1, "A", 4},
        {"QUJD", 0, 3, 2, "AB", 4},
        {"QUJD", 4, 4, 0, "", 4},
    };
    for (const Case& c : cases) {
        // Only the characters before end are copied, so any read at or past end is one past the
        // buffer and shows up under the sanitizer build.
        std::vector<char> text(c.text.begin(), c.text.begin() + c.end);  // nothing past the end
        int64_t position = c.start;
        uint8_t out[3] = {0, 0, 0};
        int32_t count = -1;
        decodeBase64Quantum(&position, text.data(), c.end, out, &count);
        EXPECT_EQ(count, c.count) << c.text << " from " << c.start;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(count < 0 ? 0 : count)), c.bytes)
            << c.text;
        EXPECT_EQ(position, c.position) << c.text << " from " << c.start;
    }
}

// Two hex digits per byte; a trailing odd digit is ignored.
std::string hexToBytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Random byte strings of lengths 0 to 300 with their encodings by the
// coreutils commands (tools/oracle/codec_oracle.py), LF written as '.'.
TEST(Codecs, CoreutilsOracle) {
    std::ifstream file(std::string(HX_SOURCE_DIR) + "/tests/text/data/codec_oracle.txt");
    ASSERT_TRUE(file) << "tests/text/data/codec_oracle.txt";
    std::string line;
    int32_t lines = 0;
    while (std::getline(file, line)) {
        ++lines;
        // Each line holds the hex bytes, a tab, the Base64 text and a tab followed by the Base32
        // text, with '.' in place of each line feed.
        const size_t tab1 = line.find('\t');
        const size_t tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << "line " << lines;
        const std::string bytes = hexToBytes(line.substr(0, tab1));
        std::string b64 = line.substr(tab1 + 1, tab2 - tab1 - 1);
        std::string b32 = line.substr(tab2 + 1);
        for (std::string* s : {&b64, &b32})
            for (char& ch : *s)
                if (ch == '.') ch = '\n';
        EXPECT_EQ(encoded(encodeBase64, bytes), b64) << "line " << lines;
        EXPECT_EQ(encoded(encodeBase32, bytes), b32) << "line " << lines;
        EXPECT_EQ(decoded(decodeBase64, b64), bytes) << "line " << lines;
        EXPECT_EQ(decoded(decodeBase32, b32), bytes) << "line " << lines;
    }
    // One line per input length from 0 to 300.
    EXPECT_EQ(lines, 301);
}

// Decoding what was encoded gives the bytes back, also with the line feeds
// replaced by other separators the decoders skip.
TEST(Codecs, RoundTrip) {
    // A fixed seed keeps the inputs the same on each run, so a failure can be reproduced.
    std::mt19937 rng(44);
    // Steps of 7 give lengths in every residue class modulo 3 and modulo 5, so every kind of short
    // last group is covered.
    for (size_t length = 0; length < 400; length += 7) {
        std::string bytes(length, '\0');
        for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
        std::string b64 = encoded(encodeBase64, bytes);
        std::string b32 = encoded(encodeBase32, bytes);
        EXPECT_EQ(decoded(decodeBase64, b64), bytes);
        EXPECT_EQ(decoded(decodeBase32, b32), bytes);
        // Spaces are skipped by both decoders, so the result must not change.
        for (std::string* s : {&b64, &b32})
            for (char& ch : *s)
                if (ch == '\n') ch = ' ';
        EXPECT_EQ(decoded(decodeBase64, b64), bytes);
        EXPECT_EQ(decoded(decodeBase32, b32), bytes);
    }
}

}  // namespace
}  // namespace kvx
