// Event streams of well-formed documents against streams recorded once
// from another XML parser (tests/text/data/xml_corpus/NAME.events: start
// tags with the local name and the attributes as written, end tags, and
// text runs, split where comments and processing instructions stand). The
// tokenizer runs without trimming, with the whole text buffered and with
// one unit per read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/text/xml_parser.h"
#include "source_paths.h"

namespace kvx {
namespace {

// Converts UTF-16 units to UTF-8 for comparison with the recorded streams. A high surrogate
// followed by another unit is joined with it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, written as four bytes.
std::string utf8(const char16_t* p, int32_t n) {
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c = p[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 63))};
        else if (c < 0x10000)
            out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 63)),
                    static_cast<char>(0x80 | (c & 63))};
        else
            out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 63)),
                    static_cast<char>(0x80 | (c >> 6 & 63)), static_cast<char>(0x80 | (c & 63))};
    }
    return out;
}

// Collects the events as newline-terminated lines, in the same layout as the .events files.
struct Stream {
    std::string events;
};

// Writes "<name a=v b=w>". The attribute list holds name and value as successive NUL-terminated
// strings, and it ends where a name would start with NUL.
bool onBegin(const char16_t* name, int32_t length, const char16_t* attributes, bool, void* context) {
    std::string e = "<" + utf8(name, length);
    for (const char16_t* p = attributes; *p;) {
        e += " " + utf8(p, wideStringLength(p)) + "=";
        skipPastWideString(&p);
        e += utf8(p, wideStringLength(p));
        skipPastWideString(&p);
    }
    static_cast<Stream*>(context)->events += e + ">\n";
    return true;
}
bool onEnd(const char16_t* name, int32_t length, bool, void* context) {
    static_cast<Stream*>(context)->events += "</" + utf8(name, length) + ">\n";
    return true;
}
// Text runs are quoted so that empty or whitespace-only runs still show in the stream.
bool onText(char16_t* text, int32_t length, void* context) {
    static_cast<Stream*>(context)->events += "'" + utf8(text, length) + "'\n";
    return true;
}

// Caps each read of the memory reader at units + 1 units of capacity. With one unit per read, this
// still leaves room for a character that needs a surrogate pair.
struct UnitReader {
    MemoryReader memory;
    int32_t units;
};
int readUnits(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit, void* context) {
    auto* r = static_cast<UnitReader*>(context);
    return readUtf8Memory(destination, capacity < r->units + 1 ? capacity : r->units + 1, count, limit, &r->memory);
}

// Parses the whole text into one event stream. A nonzero parser result is appended as "!code", so
// a failing run cannot match a recorded stream.
std::string events(const std::string& text, int32_t unitsPerRead) {
    Stream s;
    std::vector<char16_t> buffer(1 << 14), attributes(1 << 12);
    UnitReader reader{{text.data(), static_cast<int32_t>(text.size()), 0}, unitsPerRead};
    XmlParser p;
    initXmlParser(&p);
    p.readCallback = readUnits;
    p.readContext = &reader;
    p.buffer = buffer.data();
    p.bufferCapacity = static_cast<int32_t>(buffer.size());
    p.attributeBuffer = attributes.data();
    p.attributeCapacity = static_cast<int32_t>(attributes.size());
    p.trimWhitespace = false;
    p.onElementBegin = onBegin;
    p.onElementEnd = onEnd;
    p.onText = onText;
    p.callbackContext = &s;
    const int code = runXmlParser(&p);
    if (code != 0) s.events += "!" + std::to_string(code) + "\n";
    return s.events;
}

// A missing file reads as an empty string. For the .xml file, the ASSERT_FALSE below catches this;
// for the .events file, it shows up as a mismatch.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(XmlOracle, RecordedEventStreams) {
    for (const char* name : {"catalogue", "mixed", "namespaces", "unicode"}) {
        const std::string base = std::string(HX_SOURCE_DIR) + "/tests/text/data/xml_corpus/" + name;
        const std::string text = slurp(base + ".xml");
        const std::string expected = slurp(base + ".events");
        ASSERT_FALSE(text.empty()) << base;
        // Each document must give the recorded stream both with everything available at once and
        // with one unit per read.
        EXPECT_EQ(events(text, 1 << 20), expected) << name;
        EXPECT_EQ(events(text, 1), expected) << name << " one unit per read";
    }
}

}  // namespace
}  // namespace kvx
