/*
 * Tests how a charset declaration near the top of source text is found, and the in-place
 * conversion it triggers. charsetOfText turns a declaration on the first or second line into a
 * code: 0 when there is none, kCharset when the name is not known. convertCharsetHook rewrites the
 * buffer after such a declaration. It leaves the buffer as it was when no conversion applies or
 * when the call fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/context/status.h"
#include "lib/text/source_charset.h"

namespace kvx {
namespace {

// Runs the hook on text in a buffer of the given capacity (default 4n).
int32_t convertText(std::string& text, int32_t capacity = -1) {
    // The hook is told capacity, 4n by default, while the vector holds at least n so the text
    // always fits; the string is rebuilt from the returned length even on failure.
    int32_t n = static_cast<int32_t>(text.size());
    if (capacity < 0) capacity = 4 * n;
    std::vector<uint8_t> buffer(std::max<int32_t>(capacity, n));
    std::copy(text.begin(), text.end(), buffer.begin());
    int32_t length = n;
    int32_t status = convertCharsetHook(nullptr, buffer.data(), capacity, &length, 0);
    text.assign(reinterpret_cast<char*>(buffer.data()), length);
    return status;
}

int32_t codeOf(const std::string& text) {
    return charsetOfText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

TEST(SourceCharset, DeclarationsAndCodes) {
    struct Case { std::string text; int32_t code; } cases[] = {
        {"% charset=ISO-8859-1\nx=1", 8},
        {"//\t charset=iso-latin-1\r\n", 8},
        {"x=1\r\n% charset=macintosh\n", 9},
        {"x=1\r% charset=MacOSRoman", 9},
        {"\xEF\xBB\xBF% charset=utf-8\n", 3},
        {"%charset=usascii\n", 3},
        {"% charset=UTF8\n", 3},
        {"a\nb\n% charset=macintosh\n", 0},   // third line
        {" % charset=macintosh\n", 0},        // blank before the marker
        {"% CHARSET=macintosh\n", 0},         // the key is case-sensitive
        {"% charset=", 0},                    // nothing after the key
        {"% charset=latin1\n", kCharset},
        {"% charset=\n", kCharset},           // empty name
        {"% charset=iso-8859-1x\n", kCharset},
        {"", 0},
    };
    // These cases accept % or //, with or without a space, after a byte-order mark, on lines ended
    // by \n, \r\n or \r. A third line, a blank before the marker or an upper-case key give 0. An
    // empty name, or one that merely extends a known name, gives kCharset.
    for (const auto& c : cases) EXPECT_EQ(codeOf(c.text), c.code) << c.text;
    const char* name = nullptr;
    int32_t n = 0;
    const std::string t = "// charset=mac_Roman2;rest";
    // The name comes back as a pointer and length into t, ending before the ';'.
    ASSERT_TRUE(findCharsetDeclaration(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int32_t>(t.size()),
                                       &name, &n));
    EXPECT_EQ(std::string(name, n), "mac_Roman2");
}

TEST(SourceCharset, HookConvertsInPlace) {
    std::string text = "% charset=ISO-8859-1\n\xE9\x80\x9F";
    // The three bytes after the newline grow to seven, while the declaration line stays as
    // written.
    EXPECT_EQ(convertText(text), kOk);
    EXPECT_EQ(text, "% charset=ISO-8859-1\n\xC3\xA9\xE2\x82\xAC\xC5\xB8");

    text = "% charset=macintosh\n\x80";
    EXPECT_EQ(convertText(text), kOk);
    EXPECT_EQ(text, "% charset=macintosh\n\xC3\x84");
}

TEST(SourceCharset, HookLeavesTextUnchangedOnFailureOrWithoutConversion) {
    const std::string cases[] = {"no declaration \xE9", "% charset=utf-8\n\xE9", "a\nb\n% charset=iso-8859-1\n\xE9"};
    for (const auto& original : cases) {
        std::string text = original;
        EXPECT_EQ(convertText(text), kOk);
        EXPECT_EQ(text, original);
    }
    std::string unknown = "% charset=latin1\n\xE9";
    EXPECT_EQ(convertText(unknown), kCharset);
    EXPECT_EQ(unknown, "% charset=latin1\n\xE9");
    // The converted text would fit, but the buffer is below 4n.
    std::string tight = "% charset=iso-8859-1\nabc";
    const std::string before = tight;
    // The text is 24 bytes and the capacity 95, one below 4n; the hook refuses before converting
    // anything.
    EXPECT_EQ(convertText(tight, 4 * static_cast<int32_t>(tight.size()) - 1), kDataOverflow);
    EXPECT_EQ(tight, before);
}

}  // namespace
}  // namespace kvx
