/*
 * Tests the XmlParser callback tokenizer end to end. widen turns UTF-8 into UTF-16 through
 * readUtf8Memory, ChunkReader serves that text in bounded reads, and parse wires a fresh parser to
 * the Events callbacks. Those callbacks record each begin, end and text event as a string tagged
 * with the parser's depth, and joined flattens them with any error code. Guard units placed past
 * the declared buffer capacities check that the parser never writes beyond them. The tests cover
 * event and error cases, trimming, line counting, buffer limits, independence from read size,
 * restart points, the UTF-8 reader and the attribute helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/text/xml_parser.h"

namespace kvx {
namespace {

// UTF-8 never yields more UTF-16 units than it has bytes, so the buffer is large enough to hold
// the conversion in one call.
std::u16string widen(const std::string& s) {
    std::u16string out;
    MemoryReader reader{s.data(), static_cast<int32_t>(s.size()), 0};
    std::vector<char16_t> buffer(s.size() + 2);
    int32_t count = 0;
    readUtf8Memory(buffer.data(), static_cast<int32_t>(buffer.size()), &count, nullptr, &reader);
    return std::u16string(buffer.data(), static_cast<size_t>(count));
}

std::string narrow(const char16_t* p, int32_t n) {
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) out += static_cast<char>(c);
        else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

// Serves UTF-16 text at most `chunk` units per read.
struct ChunkReader {
    std::u16string text;
    size_t position = 0;
    int32_t chunk = 1 << 30;
};

// Returns kXmlEndOfFile with a count of zero once the text is used up. Otherwise it delivers the
// smallest of the units left, the capacity and chunk: with 10 left, capacity 8 and chunk 3, it
// delivers 3. The limit argument is ignored.
int readChunk(char16_t* destination, int32_t capacity, int32_t* count, int32_t*, void* context) {
    auto* r = static_cast<ChunkReader*>(context);
    *count = 0;
    if (r->position >= r->text.size()) return kXmlEndOfFile;
    int32_t n = static_cast<int32_t>(r->text.size() - r->position);
    if (n > capacity) n = capacity;
    if (n > r->chunk) n = r->chunk;
    for (int32_t i = 0; i < n; ++i) destination[i] = r->text[r->position + static_cast<size_t>(i)];
    r->position += static_cast<size_t>(n);
    *count = n;
    return 0;
}

// Parser fields captured at an element's begin, plus the number of events recorded before that
// element, so the restart test knows where its tail starts.
struct Restart {
    int32_t position, utf8Offset, depth, line;
    size_t eventIndex;
};

struct Events {
    std::vector<std::string> events;
    std::vector<Restart>* points = nullptr;  // when set, each element's restart point
    int code = 0;
    int lastLine = 0;
    int32_t peakBuffered = 0;  // the most units buffered at an element's begin
    // Kept inside Events so the callbacks, which get only the context, can read the parser's
    // depth, position and buffer length.
    XmlParser parser{};
};

bool onBegin(const char16_t* name, int32_t length, const char16_t* attributes, bool isEmpty, void* context) {
    auto* run = static_cast<Events*>(context);
    const XmlParser& q = run->parser;
    // Pushed before this begin event is recorded, so eventIndex is the index of the begin event
    // itself.
    if (run->points) run->points->push_back({q.position, q.utf8Offset, q.depth, q.line, run->events.size()});
    run->peakBuffered = std::max(run->peakBuffered, q.bufferLength);
    std::string e = "<" + narrow(name, length);
    for (const char16_t* p = attributes; *p;) {
        e += " " + narrow(p, wideStringLength(p));
        skipPastWideString(&p);
        e += "=" + narrow(p, wideStringLength(p));
        skipPastWideString(&p);
    }
    e += isEmpty ? "/>" : ">";
    // Depth is read at callback time. In "<a><b>t</b></a>" the begin and end of b both report @1.
    e += "@" + std::to_string(run->parser.depth);
    run->events.push_back(e);
    return true;
}
bool onEnd(const char16_t* name, int32_t length, bool isEmpty, void* context) {
    auto* run = static_cast<Events*>(context);
    // A self-closing element ends as "/name", other elements as "</name".
    run->events.push_back((isEmpty ? "/" : "</") + narrow(name, length) + "@" + std::to_string(run->parser.depth));
    return true;
}
bool onText(char16_t* text, int32_t length, void* context) {
    auto* run = static_cast<Events*>(context);
    run->events.push_back("'" + narrow(text, length) + "'");
    return true;
}

struct Options {
    bool html = false;
    bool trim = true;
    int32_t capacity = 4096;
    int32_t attributeCapacity = 1024;
    int32_t chunk = 1 << 30;
};

void parse(const std::string& utf8, const Options& o, Events* run) {
    ChunkReader reader;
    reader.text = widen(utf8);
    reader.chunk = o.chunk;
    // Each buffer gets eight extra units filled with a guard value, but the parser is told only
    // the capacity. After the run, those units must still hold the guard value.
    std::vector<char16_t> buffer(static_cast<size_t>(o.capacity) + 8, u'\xA5A5');
    std::vector<char16_t> attributes(static_cast<size_t>(o.attributeCapacity) + 8, u'\xA5A5');
    XmlParser& p = run->parser;
    initXmlParser(&p);
    p.readCallback = readChunk;
    p.readContext = &reader;
    p.buffer = buffer.data();
    p.bufferCapacity = o.capacity;
    p.attributeBuffer = attributes.data();
    p.attributeCapacity = o.attributeCapacity;
    p.htmlMode = o.html;
    p.trimWhitespace = o.trim;
    p.onElementBegin = onBegin;
    p.onElementEnd = onEnd;
    p.onText = onText;
    p.callbackContext = run;
    run->code = runXmlParser(&p);
    run->lastLine = p.line;
    // An ASSERT failure here returns only from parse, and the caller's checks still run.
    for (size_t i = static_cast<size_t>(o.capacity); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], u'\xA5A5');
    for (size_t i = static_cast<size_t>(o.attributeCapacity); i < attributes.size(); ++i)
        ASSERT_EQ(attributes[i], u'\xA5A5');
}

// Events are joined with spaces and followed by " !code" on failure, e.g. "'a' !26". With no
// events, the result is just "!17".
std::string joined(const Events& run) {
    std::string s;
    for (const auto& e : run.events) s += (s.empty() ? "" : " ") + e;
    if (run.code) s += (s.empty() ? "!" : " !") + std::to_string(run.code);
    return s;
}

struct Case {
    const char* input;
    bool html;
    const char* expected;  // events, then " !code" when the run ends with one
};

TEST(XmlParser, EventsAndErrors) {
    // Expectations show the local name of a prefixed element with attribute names as written. In
    // HTML mode, names are lowercased, a bare attribute takes its own name as value, and unknown
    // entities stay literal. Out-of-range character references are dropped.
    const Case cases[] = {
        {"<a:b x:y=\"1\"/>", false, "<b x:y=1/>@0 /b@0"},
        {"<a b=1>", false, "!17"},
        {"<a b=1></a>", true, "<a b=1>@0 </a@0"},
        {"<input disabled>text", true, "<input disabled=disabled>@0 'text'"},
        {"<A HREF=x>", true, "<a href=x>@0"},
        {"&lt;&#65;&#x42;&#x1F600;", false, "'<AB\\uD83D\\uDE00'"},
        {"a&#xD800;b", false, "'ab'"},
        {"a&#x110000;b&#99999999999999999999999;c", false, "'abc'"},
        {"a&#xFFFF;&#x1FFFE;b", false, "'a\\uFFFFb'"},
        {"&foo;", false, "!21"},
        {"&foo;", true, "'&foo;'"},
        {"&#x4G;", false, "!22"},
        {"&#12a;", false, "!22"},
        {"&a b;", false, "!23"},
        {"a&", false, "!20"},
        {"AT&T", true, "'AT&T'"},
        {"<a t=\"&lt;&quot;&#x41;\"/>", false, "<a t=<\"A/>@0 /a@0"},
        {"<a t=\"&bad;\"/>", false, "!21"},
        // U+0000 cannot stand in a NUL-terminated attribute list.
        {"<a t=\"x&#;y&#0;\" u=\"1\"/>", false, "<a t=xy u=1/>@0 /a@0"},
        {"<a t=\"&bad;\"/>", true, "<a t=&bad;/>@0 /a@0"},
        {"a<![CDATA[<b>&amp;]]>z<d/>", false, "'a<b>&amp;z' <d/>@0 /d@0"},
        {"<![CDATA[x", false, "!14"},
        {"<![CDATA[<a>]]><b/>", false, "'<a>' <b/>@0 /b@0"},
        {"<!>x", false, "'<!>x'"},
        {"x<!-- note -->y", false, "'x' 'y'"},
        {"x<!-- note -->y", true, "'x<!-- note -->y'"},
        {"<!-- a -- b -->", false, "!19"},
        {"<!-- a -- b --><e/>", true, "<e/>@0 /e@0"},
        {"<a", false, "!13"},
        {"<a/", false, "!13"},
        {"<a b=\"1\"", false, "!13"},
        {"<!-- open", false, "!26"},
        {"a < b < d<e/>", false, "'a < b < d' <e/>@0 /e@0"},
        {"<script></script>", true, "<script>@0 '' </script@0"},
        {"<script>if (a<b && c) x();</script>", true, "<script>@0 'if (a<b && c) x();' </script@0"},
        // A script whose end never comes is read as text and markup.
        {"<script><b", true, "<script>@0 !13"},
        {"<script>x<b>y", true, "<script>@0 'x' <b>@1 'y'"},
        {"<?xml version=\"1.0\"?><!DOCTYPE d [\"a>b\"]><r/>", false, "<r/>@0 /r@0"},
        {"<a><b>t</b></a>", false, "<a>@0 <b>@1 't' </b@1 </a@0"},
        {"</a b>", false, "!15"},
        {"<a/ >", false, "<a/>@0 /a@0"},
        {"<a/x>", false, "!15"},
        {"<a x=\"1\" / >", false, "<a x=1/>@0 /a@0"},
        {"<a 1=\"2\"/>", false, "!16"},
        {"<a:>", false, "!15"},
        {"< a>", false, "!15"},
        {"< a>", true, "'< a>'"},
        {"<a x=\"1\" \"junk\">t", true, "<a x=1>@0 't'"},
        // An internal subset defines nothing (a declaration ends at its
        // first '>' outside double quotes): the reference stays unknown.
        {"<!DOCTYPE d [<!ENTITY e \"boom\">]><r>&e;</r>", false, "']>' <r>@0 !21"},
        {"<!DOCTYPE d [<!ENTITY e \"boom\">]><r>&e;</r>", true, "']>' <r>@0 '&e;' </r@0"},
        {"\xEF\xBB\xBF<r/>", false, "'\\uFEFF' <r/>@0 /r@0"},
        {"<r/>tail", false, "<r/>@0 /r@0 'tail'"},
        {"a<", false, "'a' !26"},
    };
    // Every case runs with the default Options (trimming on, 4096-unit buffer) and a fresh Events.
    for (const Case& c : cases) {
        Events run;
        Options o;
        o.html = c.html;
        parse(c.input, o, &run);
        EXPECT_EQ(joined(run), c.expected) << c.input << (c.html ? " (html)" : "");
    }
}

// With trimming on, leading whitespace of a run goes but whitespace before a tag stays, and a
// whitespace-only run vanishes. With trimming off, both runs are kept whole.
TEST(XmlParser, TrimmingKeepsWhitespaceBeforeTags) {
    Events on, off;
    Options o;
    parse("<a>\n  x  <b/>\n</a>", o, &on);
    EXPECT_EQ(joined(on), "<a>@0 'x  ' <b/>@1 /b@1 </a@0");
    o.trim = false;
    parse("<a>\n  x  <b/>\n</a>", o, &off);
    EXPECT_EQ(joined(off), "<a>@0 '\n  x  ' <b/>@1 /b@1 '\n' </a@0");
}

TEST(XmlParser, LineBreaksCountOnceEach) {
    // CR LF, lone CR and lone LF in text, attribute values, between
    // attributes and in comments.
    const char* inputs[] = {"a\r\nb\rc\nd", "<a x=\"1\r\n2\r3\n\"/>", "<a\r\nx=\"1\"\ry=\"2\"\n/>",
                            "<!--\r\n\r-\n-->"};
    // Each input holds three line breaks of different kinds, so the count ends at 4 only if each
    // break adds exactly one.
    for (const char* in : inputs) {
        Events run;
        parse(in, Options{}, &run);
        EXPECT_EQ(run.code, 0) << in;
        EXPECT_EQ(run.lastLine, 4) << in;
    }
}

// A 16-unit text run cannot fit an 8-unit buffer. "xy" and "abcdef" with their terminators
// overflow six attribute units, while "x" and "ab" fit in seven.
TEST(XmlParser, BuffersAreBounded) {
    Events text, attrs, ok;
    Options o;
    o.capacity = 8;
    parse("abcdefghijklmnop<a/>", o, &text);
    EXPECT_EQ(text.code, kXmlTextTooLong);
    o.capacity = 64;
    o.attributeCapacity = 6;
    parse("<a xy=\"abcdef\"/>", o, &attrs);
    EXPECT_EQ(attrs.code, kXmlAttributesTooLong);
    o.attributeCapacity = 7;
    parse("<a x=\"ab\"/>", o, &ok);
    EXPECT_EQ(joined(ok), "<a x=ab/>@0 /a@0");
    // A complete run in a full buffer is delivered, not refused.
    Events full;
    o.capacity = 8;
    o.attributeCapacity = 16;
    parse("abc<d/><e/>", o, &full);
    EXPECT_EQ(joined(full), "'abc' <d/>@0 /d@0 <e/>@0 /e@0");
}

TEST(XmlParser, StepAfterEndAndMessages) {
    Events run;
    parse("<a/>", Options{}, &run);
    EXPECT_EQ(run.code, 0);
    // State 3 is the value the parser keeps after the document ends. The next step relies on it
    // and must not touch the buffer.
    EXPECT_EQ(run.parser.state, 3);
    // The buffers of parse() are gone: a step in state 3 reads nothing.
    run.parser.buffer = reinterpret_cast<char16_t*>(&run);
    EXPECT_EQ(stepXmlParser(&run.parser), kXmlDocumentEnded);
    EXPECT_STREQ(xmlParserMessage(nullptr, 27), "End of XML document");
    EXPECT_STREQ(xmlParserMessage(nullptr, 20), "Incomplete XML entity");
    EXPECT_STREQ(xmlParserMessage(nullptr, 32), "Unsupported XML feature");
    // Codes without a message, including 0 and out-of-range values, give an empty string rather
    // than null.
    EXPECT_STREQ(xmlParserMessage(nullptr, 31), "");
    EXPECT_STREQ(xmlParserMessage(nullptr, 0), "");
    EXPECT_STREQ(xmlParserMessage(nullptr, 99), "");
    XmlParser bare;
    initXmlParser(&bare);
    // The missing read callback is reported before the missing buffer; once a callback is set, the
    // buffer check is reached.
    EXPECT_EQ(stepXmlParser(&bare), kXmlNoReadCallback);
    bare.readCallback = readChunk;
    EXPECT_EQ(stepXmlParser(&bare), kXmlNoBuffer);
}

// Shared by the read-size and restart tests, so every document here must parse without error.
const char* const kCorpus[] = {
    ("<?xml version=\"1.0\"?>\n<root a=\"1\" b='x&amp;y'>\n  <item id=\"k\">text &lt;here&gt;</item>\n"
     "  <!-- comment -->\n  <e/><p:q xmlns:p=\"u\">&#x1F600;<![CDATA[raw <x> ]]>tail</p:q>\n</root>\n"),
    "a < b < d<e/>more&#65;&#x42;",
    "<a><b><c>deep</c></b></a>",
    "x<!-- c -->y<?pi stuff?>z",
    // Tags whose values hold '>' and the other quote, split over reads.
    "<r><a x=\"1>2\" y='say \"hi\" > there' z=\"&amp;>\">t</a><c d=\"e\" /></r>",
};

// Each document is parsed in all four combinations of HTML mode and trimming. Each run is compared
// against one unit per read into a 256-unit buffer, and events, result code and final line must
// all match.
TEST(XmlParser, SameEventsWhateverTheReadSize) {
    for (const char* doc : kCorpus)
        for (bool html : {false, true})
            for (bool trim : {false, true}) {
                Options whole;
                whole.html = html;
                whole.trim = trim;
                Events a;
                parse(doc, whole, &a);
                Options unit = whole;
                unit.chunk = 1;
                unit.capacity = 256;
                Events b;
                parse(doc, unit, &b);
                // Trimming too: markup waits until the whitespace after it
                // is buffered whole.
                EXPECT_EQ(joined(a), joined(b)) << doc << " html " << html << " trim " << trim;
                EXPECT_EQ(a.code, b.code) << doc;
                EXPECT_EQ(a.lastLine, b.lastLine) << doc;
            }
}

// The document is about 35,000 units and fits the 65,536-unit buffer. A peak under 1,300 units at
// element begins shows the parser reads only as far as the construct needs.
TEST(XmlParser, ReadsOnlyWhenTheBufferedDataRunsShort) {
    // Many small elements read 100 units at a time into a large buffer: the
    // buffer does not fill up with data read ahead of the constructs.
    std::string doc = "<r>";
    for (int k = 0; k < 2000; ++k) doc += "<i n=\"" + std::to_string(k) + "\">v</i>\n";
    doc += "</r>";
    Options o;
    o.capacity = 1 << 16;
    o.chunk = 100;
    Events chunked, whole;
    parse(doc, o, &chunked);
    EXPECT_EQ(chunked.code, 0);
    EXPECT_LT(chunked.peakBuffered, 1300);
    o.chunk = 1 << 30;
    parse(doc, o, &whole);
    // Lazy reading must not change the events compared with one whole read.
    EXPECT_EQ(joined(chunked), joined(whole));
}

// A parser set up at any element's restart point sees the same tail.
TEST(XmlParser, RestartAtAnyElementGivesTheSameTail) {
    // The first run records a restart point at each element begin. Each restart copies the
    // finished parser, resets it, points it at the text from the saved position, restores the
    // saved fields and state, and must produce exactly the remaining events. It must also end at
    // the same UTF-8 offset and line.
    for (const char* doc : kCorpus) {
        const std::u16string text = widen(doc);
        Events first;
        std::vector<Restart> points;
        first.points = &points;
        std::vector<char16_t> buffer(4096), attributes(1024);
        XmlParser& p = first.parser;
        initXmlParser(&p);
        MemoryReader reader{text.data(), static_cast<int32_t>(text.size()), 0};
        p.readCallback = readUtf16Memory;
        p.readContext = &reader;
        p.buffer = buffer.data();
        p.bufferCapacity = 4096;
        p.attributeBuffer = attributes.data();
        p.attributeCapacity = 1024;
        p.onElementBegin = onBegin;
        p.onElementEnd = onEnd;
        p.onText = onText;
        p.callbackContext = &first;
        ASSERT_EQ(runXmlParser(&p), 0) << doc;
        const int32_t endUtf8 = p.utf8Offset, endLine = p.line;
        for (const Restart& at : points) {
            Events again;
            XmlParser& q = again.parser;
            q = p;
            resetXmlParser(&q);
            q.callbackContext = &again;
            // position counts UTF-16 units, because the text was widened before parsing.
            MemoryReader tail{text.data() + at.position, static_cast<int32_t>(text.size()) - at.position, 0};
            q.readContext = &tail;
            q.position = at.position;
            q.utf8Offset = at.utf8Offset;
            q.depth = at.depth;
            q.line = at.line;
            q.state = 1;
            ASSERT_EQ(runXmlParser(&q), 0);
            const std::vector<std::string> expected(first.events.begin() + static_cast<long>(at.eventIndex),
                                                    first.events.end());
            EXPECT_EQ(again.events, expected) << doc << " at " << at.position;
            EXPECT_EQ(q.utf8Offset, endUtf8);
            EXPECT_EQ(q.line, endLine);
        }
    }
}

// With three units per read, "a" and é fill two units, so the smiley's surrogate pair waits for
// the next read. 0xFF is skipped, and the cut E2 82 is dropped. The result in UTF-8 is 1 + 2 + 4 +
// 1 = 8 bytes.
TEST(XmlParser, Utf8Reader) {
    // A multi-byte sequence cut by the capacity is read whole next time;
    // bad bytes are skipped; a cut sequence at the end is dropped.
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80\xFF" "b\xE2\x82";
    MemoryReader reader{s.data(), static_cast<int32_t>(s.size()), 0};
    std::u16string got;
    char16_t buffer[3];
    int32_t count = 0;
    int rc;
    while ((rc = readUtf8Memory(buffer, 3, &count, nullptr, &reader)) == 0) got.append(buffer, buffer + count);
    EXPECT_EQ(rc, kXmlEndOfFile);
    EXPECT_EQ(got, std::u16string(u"a\u00E9\U0001F600b"));
    EXPECT_EQ(utf8LengthOfUtf16(got.data(), static_cast<int32_t>(got.size())), 8);
    // NUL-terminated text.
    MemoryReader z{"x\xC3\xA9", -1, 0};
    char16_t wide[8];
    ASSERT_EQ(readUtf8Memory(wide, 8, &count, nullptr, &z), 0);
    EXPECT_EQ(std::u16string(wide, wide + count), u"x\u00E9");
    EXPECT_EQ(readUtf8Memory(wide, 8, &count, nullptr, &z), kXmlEndOfFile);
}

TEST(XmlParser, AttributeHelpers) {
    const char16_t list[] = u"a:x\0" u"1\0" u"y\0" u"2\0";
    EXPECT_EQ(countXmlAttributes(list), 2);
    // With the last argument true, "x" matches "a:x" by its local name; with false, only the full
    // written name matches.
    EXPECT_EQ(std::u16string(findXmlAttribute(list, "x", true)), u"1");
    EXPECT_EQ(findXmlAttribute(list, "x", false), nullptr);
    EXPECT_EQ(std::u16string(findXmlAttribute(list, "a:x", false)), u"1");
    EXPECT_EQ(std::u16string(findXmlAttributeByLocalName(list, u"y", 1)), u"2");
    EXPECT_EQ(findXmlAttributeByLocalName(list, u"xx", 2), nullptr);
    EXPECT_TRUE(xmlNameEquals(u"m:mi", "mi", true));
    EXPECT_FALSE(xmlNameEquals(u"m:mi", "mi", false));
    // Comparison covers the whole local name, so "mi" does not match the longer "mix".
    EXPECT_FALSE(xmlNameEquals(u"mi", "mix", true));
}

}  // namespace
}  // namespace kvx
