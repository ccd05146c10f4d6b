#include "lib/text/xml_parser.h"

#include <algorithm>
#include <cstring>

#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

constexpr int kIncomplete = -1;
constexpr int32_t kMaxEntityUnits = 16;  // a table value longer than this is cut
constexpr int32_t kEnoughBuffered = 1024;  // units a step parses before it reads more
constexpr int32_t kReadUnits = 4096;       // units a step asks the reader for at most

bool isNameStart(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char16_t c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char16_t lower(char16_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c; }

int32_t countLineBreaks(const char16_t* p, int32_t n) {
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (p[i] == '\r' || (p[i] == '\n' && !(i > 0 && p[i - 1] == '\r'))) ++k;
    return k;
}

int32_t skipSpace(const char16_t* b, int32_t i, int32_t n) {
    while (i < n && isSpace(b[i])) ++i;
    return i;
}

// An entity reference at p[0] == '&' with n units buffered. 0 with the
// decoded units and the raw length, kIncomplete when no ';' is buffered, or
// 21, 22, 23.
int scanEntity(const char16_t* p, int32_t n, const XmlEntity* table, char16_t* out, int32_t* outLength,
               int32_t* rawLength) {
    int32_t i = 1;
    const bool numeric = i < n && p[i] == '#';
    if (numeric) ++i;
    const int32_t start = i;
    for (; i < n && p[i] != ';'; ++i)
        if (!isNameChar(p[i])) return kXmlBadEntity;
    if (i >= n) return kIncomplete;
    *rawLength = i + 1;
    *outLength = 0;
    if (numeric) {
        int32_t d = start;
        const bool hex = d < i && p[d] == 'x';
        if (hex) ++d;
        uint32_t code = 0;
        bool tooLarge = false;  // any digit string length, no overflow
        for (; d < i; ++d) {
            const char16_t c = p[d];
            uint32_t v;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
            else return kXmlBadLiteralEntity;
            if (!tooLarge) {
                code = code * (hex ? 16 : 10) + v;
                if (code > 0x10FFFF) tooLarge = true;
            }
        }
        if (tooLarge) return 0;
        if (code < 0x10000) {
            if (code < 0xD800 || code > 0xDFFF) out[(*outLength)++] = static_cast<char16_t>(code);
        } else if ((code & 0xFFFF) < 0xFFFE) {
            const uint32_t v = code - 0x10000;
            out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            *outLength = 2;
        }
        return 0;
    }
    static const XmlEntity kPredefined[] = {{"&lt;", "<"},     {"&amp;", "&"},  {"&gt;", ">"},
                                            {"&quot;", "\""}, {"&apos;", "'"}, {nullptr, nullptr}};
    const XmlEntity* tables[2] = {table, kPredefined};
    for (const XmlEntity* t : tables) {
        for (; t && t->name; ++t) {
            const int32_t len = static_cast<int32_t>(std::strlen(t->name));
            if (len != *rawLength) continue;
            int32_t k = 0;
            while (k < len && p[k] == static_cast<unsigned char>(t->name[k])) ++k;
            if (k != len) continue;
            const auto* bytes = reinterpret_cast<const uint8_t*>(t->value);
            int32_t pos = 0;
            char16_t units[2];
            for (;;) {
                const int32_t before = pos;
                const int32_t u = decodeUtf8Sequence(-1, bytes, &pos, units);
                if (u == 0 && pos == before) break;
                if (*outLength + u > kMaxEntityUnits) break;
                for (int32_t j = 0; j < u; ++j) out[(*outLength)++] = units[j];
            }
            return 0;
        }
    }
    return kXmlUnknownEntity;
}

struct Tag {
    bool isEnd = false;
    bool isEmpty = false;
    int32_t nameStart = 0;
    int32_t nameLength = 0;
    int32_t end = 0;  // index after '>'
};

// Parses the tag at the start of the buffer (b[0] == '<', b[1] a name start
// or '/' followed by a name start), building the attribute list.
int parseTag(XmlParser* p, int32_t n, Tag* tag) {
    char16_t* b = p->buffer;
    const bool html = p->htmlMode;
    int32_t i = 1;
    if (b[1] == '/') {
        tag->isEnd = true;
        i = 2;
    }
    int32_t s = i;
    while (i < n && isNameChar(b[i])) ++i;
    if (i >= n) return kIncomplete;
    if (b[i] == ':') {
        s = ++i;
        while (i < n && isNameChar(b[i])) ++i;
        if (i >= n) return kIncomplete;
        if (i == s) return kXmlBadTag;
    }
    tag->nameStart = s;
    tag->nameLength = i - s;
    if (html)
        for (int32_t k = s; k < i; ++k) b[k] = lower(b[k]);
    i = skipSpace(b, i, n);
    if (i >= n) return kIncomplete;
    if (tag->isEnd) {
        if (b[i] != '>') {
            if (!html) return kXmlBadTag;
            while (i < n && b[i] != '>') ++i;
            if (i >= n) return kIncomplete;
        }
        tag->end = i + 1;
        return 0;
    }
    char16_t* attr = p->attributeBuffer;
    const int32_t cap = attr ? p->attributeCapacity : 0;
    int32_t a = 0;
    for (;;) {
        if (i >= n) return kIncomplete;
        char16_t c = b[i];
        if (c == '>' || c == '/') break;
        if (!isNameStart(c)) {
            if (!html) return kXmlBadAttributeName;
            while (i < n && (b[i] <= 0x20 || (b[i] >= 0x7F && b[i] <= 0xA0))) ++i;
            if (i >= n) return kIncomplete;
            if (!isNameStart(b[i])) {
                while (i < n && b[i] != '>') ++i;
                if (i >= n) return kIncomplete;
                break;
            }
        }
        const int32_t ns = i;
        while (i < n && (isNameChar(b[i]) || b[i] == ':')) ++i;
        if (i >= n) return kIncomplete;
        const int32_t nameLength = i - ns;
        if (cap - a < nameLength + 1) return kXmlAttributesTooLong;
        for (int32_t k = ns; k < i; ++k) attr[a++] = html ? lower(b[k]) : b[k];
        attr[a++] = 0;
        i = skipSpace(b, i, n);
        if (i >= n) return kIncomplete;
        if (b[i] != '=') {
            if (!html) return kXmlAttributeWithoutValue;
            if (cap - a < nameLength + 1) return kXmlAttributesTooLong;
            for (int32_t k = ns; k < ns + nameLength; ++k) attr[a++] = lower(b[k]);
            attr[a++] = 0;
            continue;
        }
        i = skipSpace(b, i + 1, n);
        if (i >= n) return kIncomplete;
        char16_t quote = 0;
        if (b[i] == '"' || b[i] == '\'') quote = b[i++];
        else if (!html) return kXmlAttributeWithoutValue;
        for (;;) {
            if (i >= n) return kIncomplete;
            c = b[i];
            if (quote && c == quote) {
                ++i;
                break;
            }
            if (!quote && (isSpace(c) || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' || c == '`'))
                break;
            if (c == 0) {  // ends the value; the rest up to the closing quote is passed
                ++i;
                if (quote) {
                    while (i < n && b[i] != quote) ++i;
                    if (i >= n) return kIncomplete;
                    ++i;
                }
                break;
            }
            if (cap - a < 3) return kXmlAttributesTooLong;
            if (c == '&') {
                char16_t out[kMaxEntityUnits];
                int32_t outLength = 0, raw = 0;
                const int r = scanEntity(b + i, n - i, p->entityTable, out, &outLength, &raw);
                if (r == kIncomplete) return kIncomplete;
                if (r == 0) {
                    for (int32_t k = 0; k < outLength; ++k) {
                        if (out[k] == 0) continue;  // "&#0;" would end the value inside the list
                        if (cap - a < 3) return kXmlAttributesTooLong;
                        attr[a++] = out[k];
                    }
                    i += raw;
                    continue;
                }
                if (!html) return r;
            }
            attr[a++] = c;
            ++i;
        }
        attr[a++] = 0;
        i = skipSpace(b, i, n);
    }
    if (a >= cap) return kXmlAttributesTooLong;
    attr[a] = 0;
    if (b[i] == '/') {
        i = skipSpace(b, i + 1, n);
        if (i >= n) return kIncomplete;
        if (b[i] != '>') return kXmlBadTag;
        tag->isEmpty = true;
    }
    tag->end = i + 1;
    return 0;
}

// Removes `consumed` units (plus, with trimming, the whitespace after
// markup) from the buffer and advances the counters over them.
void consume(XmlParser* p, int32_t consumed, bool markup) {
    if (markup && p->trimWhitespace) consumed = skipSpace(p->buffer, consumed, p->bufferLength);
    p->position += consumed;
    p->utf8Offset += utf8LengthOfUtf16(p->buffer, consumed);
    if (markup) p->line += countLineBreaks(p->buffer, consumed);
    std::memmove(p->buffer, p->buffer + consumed,
                 static_cast<size_t>(p->bufferLength - consumed) * sizeof(char16_t));
    p->bufferLength -= consumed;
    p->tagScanned = 0;
}

// Whether the tag at the start of the buffer may be whole: a '>' outside
// quoted values (any '>' in HTML mode, where quotes need not pair) stands
// in the buffered data. The scan goes on from where the last step stopped,
// so parseTag runs once the tag may be whole instead of once per read. At
// the end of the input or with a full buffer parseTag always runs, for its
// own verdict.
bool tagMayBeWhole(XmlParser* p, int32_t n, bool atEnd) {
    if (atEnd || n >= p->bufferCapacity - 1) return true;
    const char16_t* b = p->buffer;
    const bool resume = p->tagScanned > 0 && p->tagScanned <= n;
    char16_t quote = resume ? p->tagQuote : 0;
    for (int32_t i = resume ? p->tagScanned : 1; i < n; ++i) {
        const char16_t c = b[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '>') {
            p->tagScanned = i + 1;  // should the tag still be cut, scan on after this '>'
            p->tagQuote = 0;
            return true;
        } else if (!p->htmlMode && (c == '"' || c == '\'')) {
            quote = c;
        }
    }
    p->tagScanned = n;
    p->tagQuote = quote;
    return false;
}

int32_t findUnits(const char16_t* b, int32_t from, int32_t n, const char* what) {
    const int32_t len = static_cast<int32_t>(std::strlen(what));
    for (int32_t i = from; i + len <= n; ++i) {
        int32_t k = 0;
        while (k < len && b[i + k] == static_cast<unsigned char>(what[k])) ++k;
        if (k == len) return i;
    }
    return -1;
}

bool startsWithPrefixOf(const char16_t* b, int32_t n, const char* what) {
    const int32_t len = static_cast<int32_t>(std::strlen(what));
    for (int32_t k = 0; k < len && k < n; ++k)
        if (b[k] != static_cast<unsigned char>(what[k])) return false;
    return true;
}

int endDocument(XmlParser* p) {
    if (p->onDocumentEnd && !p->onDocumentEnd(p->callbackContext)) return kXmlDocumentEndInterrupted;
    p->state = 3;
    return 0;
}

// Scans the text run from the start of the buffer without changing it:
// 0 with the run's raw end, kIncomplete to wait, or an error code.
// With `openingIsText` the '<' at the start, refused as markup, cannot end
// the run (it may still open a CDATA section).
int scanText(const XmlParser* p, int32_t n, bool atEnd, bool openingIsText, int32_t* runEnd, int32_t* resume) {
    const char16_t* b = p->buffer;
    const bool html = p->htmlMode;
    int32_t i = p->decodedLength <= n ? p->decodedLength : 0;
    // Waiting, the scan notes where it stopped: the start of the construct
    // that is not yet whole, or the end of the data.
    auto wait = [&](int32_t at) {
        *resume = at;
        return kIncomplete;
    };
    while (i < n) {
        const char16_t c = b[i];
        if (c == '<') {
            if (i + 1 >= n) {
                if (!atEnd) return wait(i);
                *runEnd = i;
                return 0;
            }
            if (startsWithPrefixOf(b + i, n - i, "<![CDATA[")) {
                if (n - i < 9) {
                    if (!atEnd) return wait(i);
                } else {
                    const int32_t close = findUnits(b, i + 9, n, "]]>");
                    if (close < 0) return atEnd ? kXmlIncompleteCdata : wait(i);
                    i = close + 3;
                    continue;
                }
            }
            const char16_t d = b[i + 1];
            if (!(i == 0 && openingIsText) && (isNameStart(d) || d == '/' || (!html && (d == '!' || d == '?')))) {
                *runEnd = i;
                return 0;
            }
        } else if (c == '&') {
            char16_t out[kMaxEntityUnits];
            int32_t outLength = 0, raw = 0;
            const int r = scanEntity(b + i, n - i, p->entityTable, out, &outLength, &raw);
            if (r == 0) {
                if (outLength > raw) return kXmlTextTooLong;  // text is decoded in place
                i += raw;
                continue;
            }
            if (r == kIncomplete) {
                if (!atEnd) return wait(i);
                if (!html) return kXmlIncompleteEntity;
            } else if (!html) {
                return r;
            }
        }
        ++i;
    }
    if (!atEnd) return wait(n);
    *runEnd = n;
    return 0;
}

// Decodes the scanned run [0, runEnd) in place; returns the decoded length.
int32_t decodeText(XmlParser* p, int32_t runEnd) {
    char16_t* b = p->buffer;
    int32_t r = 0, w = 0;
    while (r < runEnd) {
        const char16_t c = b[r];
        if (c == '<' && runEnd - r >= 9 && startsWithPrefixOf(b + r, 9, "<![CDATA[")) {
            const int32_t close = findUnits(b, r + 9, runEnd, "]]>");
            for (r += 9; r < close;) b[w++] = b[r++];
            r = close + 3;
            continue;
        }
        if (c == '&') {
            char16_t out[kMaxEntityUnits];
            int32_t outLength = 0, raw = 0;
            if (scanEntity(b + r, runEnd - r, p->entityTable, out, &outLength, &raw) == 0) {
                for (int32_t k = 0; k < outLength; ++k) b[w++] = out[k];
                r += raw;
                continue;
            }
        }
        b[w++] = b[r++];
    }
    return w;
}

int32_t findScriptEnd(const char16_t* b, int32_t n) {
    static const char kEnd[] = "</script";
    for (int32_t i = 0; i + 8 <= n; ++i) {
        int32_t k = 0;
        while (k < 8 && lower(b[i + k]) == kEnd[k]) ++k;
        if (k < 8) continue;
        const int32_t j = skipSpace(b, i + 8, n);
        if (j < n && b[j] == '>') return i;
    }
    return -1;
}

int deliverText(XmlParser* p, int32_t rawLength, int32_t decodedLength, int32_t utf8Length) {
    const int32_t lines = countLineBreaks(p->buffer, decodedLength);
    if (p->onText && !p->onText(p->buffer, decodedLength, p->callbackContext)) return kXmlTextInterrupted;
    p->line += lines;
    p->position += rawLength;
    p->utf8Offset += utf8Length;
    std::memmove(p->buffer, p->buffer + rawLength,
                 static_cast<size_t>(p->bufferLength - rawLength) * sizeof(char16_t));
    p->bufferLength -= rawLength;
    p->decodedLength = 0;
    p->tagScanned = 0;
    return 0;
}

int stepText(XmlParser* p, bool readData, bool atEnd, bool openingIsText) {
    const int32_t n = p->bufferLength;
    if (p->htmlMode && p->inScript) {
        const int32_t end = findScriptEnd(p->buffer, n);
        if (end >= 0) {
            p->inScript = false;
            return deliverText(p, end, end, utf8LengthOfUtf16(p->buffer, end));
        }
        if (!atEnd && n < p->bufferCapacity - 1) return readData ? 0 : kXmlReadStall;
        // The script's end cannot come: its text is read as ordinary text
        // and markup again, so a tag at the start cannot end an empty run
        // over and over.
        p->inScript = false;
        if (p->buffer[0] == '<') return 0;
    }
    int32_t runEnd = 0, resume = 0;
    const int r = scanText(p, n, atEnd, openingIsText, &runEnd, &resume);
    if (r == kIncomplete) {
        p->decodedLength = resume;  // the next step scans on from there
        if (readData) return 0;
        // A UTF-8 reader keeps one unit free, so a buffer one short of full
        // counts as full.
        return n >= p->bufferCapacity - 1 ? kXmlTextTooLong : kXmlReadStall;
    }
    if (r != 0) return r;
    const int32_t utf8Length = utf8LengthOfUtf16(p->buffer, runEnd);
    const int32_t decoded = decodeText(p, runEnd);
    return deliverText(p, runEnd, decoded, utf8Length);
}

// Markup at the start of the buffer; kIncomplete with *isTag set when the
// construct is a tag, or a code, or 0 after a skip/event. *asText when the
// '<' is to be read as text.
int stepMarkup(XmlParser* p, bool atEnd, bool* asText, bool* isTag) {
    char16_t* b = p->buffer;
    const int32_t n = p->bufferLength;
    const bool html = p->htmlMode;
    if (n < 2) return kIncomplete;
    // With trimming, markup whose buffered data ends in nothing but
    // whitespace waits for more input, so that the whitespace after it is
    // trimmed whole whatever the reads deliver (a full buffer cannot wait).
    auto waitsForWhitespace = [&](int32_t end) {
        return p->trimWhitespace && !atEnd && skipSpace(b, end, n) == n && n < p->bufferCapacity - 1;
    };
    int32_t end = -1;
    if (b[1] == '?') {
        const int32_t close = findUnits(b, 2, n, "?>");
        if (close < 0) return kIncomplete;
        end = close + 2;
    } else if (b[1] == '!') {
        if (n >= 4 && b[2] == '-' && b[3] == '-') {
            for (int32_t i = 4;; ++i) {
                const int32_t dashes = findUnits(b, i, n, "--");
                if (dashes < 0 || dashes + 2 >= n) return kIncomplete;
                if (b[dashes + 2] == '>') {
                    end = dashes + 3;
                    break;
                }
                if (!html) return kXmlBadComment;
                i = dashes;
            }
        } else if (n < 4 && startsWithPrefixOf(b, n, "<!--")) {
            return kIncomplete;
        } else if (isNameChar(b[2])) {
            bool quoted = false;
            for (int32_t i = 2; i < n; ++i) {
                if (b[i] == '"') quoted = !quoted;
                else if (b[i] == '>' && !quoted) {
                    end = i + 1;
                    break;
                }
            }
            if (end < 0) return kIncomplete;
        } else {
            *asText = true;
            return 0;
        }
    } else if (isNameStart(b[1]) || b[1] == '/') {
        if (b[1] == '/' && n < 3) return kIncomplete;
        if (b[1] == '/' && !isNameStart(b[2])) {
            if (!html) return kXmlBadTag;
            *asText = true;
            return 0;
        }
        *isTag = true;
        if (!tagMayBeWhole(p, n, atEnd)) return kIncomplete;
        Tag tag;
        const int r = parseTag(p, n, &tag);
        if (r != 0) return r;
        if (waitsForWhitespace(tag.end)) return kIncomplete;
        const char16_t* name = b + tag.nameStart;
        if (tag.isEnd) {
            --p->depth;
            if (p->onElementEnd && !p->onElementEnd(name, tag.nameLength, false, p->callbackContext))
                return kXmlElementEndInterrupted;
        } else {
            if (p->onElementBegin &&
                !p->onElementBegin(name, tag.nameLength, p->attributeBuffer, tag.isEmpty, p->callbackContext))
                return kXmlElementBeginInterrupted;
            if (tag.isEmpty) {
                if (p->onElementEnd && !p->onElementEnd(name, tag.nameLength, true, p->callbackContext))
                    return kXmlElementEndInterrupted;
            } else {
                ++p->depth;
                if (html && tag.nameLength == 6 && std::memcmp(name, u"script", 12) == 0) p->inScript = true;
            }
        }
        end = tag.end;
    } else {
        if (!html) return kXmlBadTag;
        *asText = true;
        return 0;
    }
    if (waitsForWhitespace(end)) return kIncomplete;
    consume(p, end, true);
    return 0;
}

// One construct from the buffered data; 26 (or 9 for a full buffer) when
// it holds no complete construct and nothing was read.
int parseBuffered(XmlParser* p, bool readData, bool atEnd) {
    if (p->decodedLength > p->bufferLength) p->decodedLength = 0;
    if (p->decodedLength > 0 || p->buffer[0] != '<' || p->inScript) return stepText(p, readData, atEnd, false);
    bool asText = false, isTag = false;
    const int r = stepMarkup(p, atEnd, &asText, &isTag);
    if (asText) return stepText(p, readData, atEnd, true);
    if (r != kIncomplete) return r;
    if (atEnd) return isTag ? kXmlIncompleteTag : kXmlReadStall;
    return readData ? 0 : kXmlReadStall;
}

}  // namespace

void initXmlParser(XmlParser* parser) {
    *parser = XmlParser{};
    parser->line = 1;
    parser->trimWhitespace = true;
}

void resetXmlParser(XmlParser* parser) {
    parser->bufferLength = 0;
    parser->decodedLength = 0;
    parser->tagScanned = 0;
    parser->position = 0;
    parser->utf8Offset = 0;
    parser->depth = 0;
    parser->line = 1;
    parser->state = 0;
    parser->inScript = false;
}

int stepXmlParser(XmlParser* p) {
    if (!p->readCallback) return kXmlNoReadCallback;
    if (!p->buffer) return kXmlNoBuffer;
    switch (p->state) {
    case 0:
        if (p->onDocumentBegin && !p->onDocumentBegin(p->callbackContext)) return kXmlDocumentBeginInterrupted;
        p->state = 1;
        return 0;
    case 1: break;
    case 2: return endDocument(p);
    case 3: return kXmlDocumentEnded;
    default: return kXmlReadStall;
    }
    if (p->bufferCapacity < 0 || p->bufferLength < 0 || p->bufferLength > p->bufferCapacity)
        return kXmlNoBuffer;
    // A step costs about the buffered units (a scan, a parse, a move); a
    // built-in running the parser inside a cancel scope stops on a request.
    if (kernelWork(int64_t{p->bufferLength} + kReadUnits)) return kXmlInterrupted;
    // With enough data buffered the step first tries without reading, so
    // that the buffer does not fill up with input read ahead (every
    // construct moves the buffered rest); it reads when that data holds no
    // complete construct.
    if (p->bufferLength >= kEnoughBuffered) {
        const int r = parseBuffered(p, false, false);
        if (r != kXmlReadStall) return r;
    }
    // A read asks for at most kReadUnits of the free part: the buffer holds
    // little more than the construct at hand, since every construct moves
    // the buffered rest to the front.
    const int32_t free = std::min(p->bufferCapacity - p->bufferLength, kReadUnits);
    int32_t count = 0;
    const int rc = p->readCallback(p->buffer + p->bufferLength, free, &count, nullptr, p->readContext);
    bool atEnd = false;
    if (rc == kXmlEndOfFile) {
        atEnd = true;
        if (p->bufferLength == 0) return endDocument(p);
    } else if (rc != 0) {
        return rc;
    } else if (count < 0 || count > free) {
        return kXmlReadError;
    } else {
        p->bufferLength += count;
    }
    const bool readData = !atEnd && count > 0;
    if (p->bufferLength == 0) return readData ? 0 : kXmlReadStall;
    return parseBuffered(p, readData, atEnd);
}

int runXmlParser(XmlParser* parser) {
    while (parser->state < 3) {
        const int code = stepXmlParser(parser);
        if (code != 0) return code;
    }
    return 0;
}

const char* xmlParserMessage(const XmlParser* parser, int code) {
    static const char* const kMessages[] = {
        "",
        "Parsing interrupted",
        "SAX start document interrupted",
        "SAX end document interrupted",
        "SAX start element interrupted",
        "SAX end element interrupted",
        "SAX characters interrupted",
        "No read callback",
        "No buffer",
        "Not enough memory for text",
        "Not enough memory for attribute",
        "Read error",
        "Timeout",
        "Incomplete XML tag",
        "Incomplete CDATA",
        "Bad XML tag",
        "Bad XML attribute name",
        "XML attribute without value",
        "Incomplete XML attribute",
        "Malformed XML comment",
        "Incomplete XML entity",
        "Unknown XML entity",
        "Invalid literal XML entity",
        "Bad XML entity",
        "End of file",
        "No data",
        "Read stall",
        "End of XML document",
        "HTTP error",
        "Not found",
        "Memory allocation error",
        "",
        "Unsupported XML feature",
    };
    if (parser && parser->errorMessage) return parser->errorMessage;
    if (code < 1 || code >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return "";
    return kMessages[code];
}

int32_t decodeUtf8Sequence(int32_t length, const uint8_t* bytes, int32_t* position, char16_t* output) {
    const int32_t pos = *position;
    // -1 past the end; for NUL-terminated bytes a NUL is the end and no
    // byte after it is read.
    auto byteAt = [&](int32_t i) -> int {
        if (length >= 0) return i < length ? bytes[i] : -1;
        return bytes[i] == 0 ? -1 : bytes[i];
    };
    const int lead = byteAt(pos);
    if (lead < 0) return 0;
    if (lead < 0x80) {
        output[0] = static_cast<char16_t>(lead);
        *position = pos + 1;
        return 1;
    }
    int extra;
    uint32_t code;
    if ((lead & 0xE0) == 0xC0) extra = 1, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) extra = 2, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) extra = 3, code = lead & 0x07;
    else {
        *position = pos + 1;
        return 0;
    }
    for (int k = 1; k <= extra; ++k) {
        const int c = byteAt(pos + k);
        if (c < 0) return 0;  // cut: wait for the rest
        if ((c & 0xC0) != 0x80) {
            *position = pos + 1;
            return 0;
        }
        code = (code << 6) | static_cast<uint32_t>(c & 0x3F);
    }
    *position = pos + 1 + extra;
    if (extra < 3) {
        output[0] = static_cast<char16_t>(code);
        return 1;
    }
    const uint32_t v = (code - 0x10000) & 0xFFFFF;
    output[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    output[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return 2;
}

int readUtf8Memory(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit, void* context) {
    auto* reader = static_cast<MemoryReader*>(context);
    const auto* bytes = static_cast<const uint8_t*>(reader->text);
    const int32_t length = reader->length;
    // Single units fill at most capacity - 1; the unit kept free takes the
    // second half of a surrogate pair (a limit is kept exactly).
    int32_t room = capacity - 1, pairRoom = capacity;
    if (limit && *limit < room) room = *limit;
    if (limit && *limit < pairRoom) pairRoom = *limit;
    int32_t written = 0;
    bool exhausted = false;
    while (written + 1 <= room) {
        const int32_t before = reader->position;
        char16_t units[2];
        const int32_t u = decodeUtf8Sequence(length, bytes, &reader->position, units);
        if (u == 2 && written + 2 > pairRoom) {
            reader->position = before;
            break;
        }
        for (int32_t k = 0; k < u; ++k) destination[written++] = units[k];
        if (u == 0 && reader->position == before) {
            const bool atEnd = length >= 0 ? before >= length : bytes[before] == 0;
            if (atEnd) {
                exhausted = true;
                break;
            }
            ++reader->position;  // a sequence cut by the end of the text
        }
    }
    if (!exhausted && written == 0) {
        const int32_t at = reader->position;
        exhausted = length >= 0 ? at >= length : bytes[at] == 0;
    }
    if (limit) *limit -= written;
    *count = written;
    return exhausted && written == 0 ? kXmlEndOfFile : 0;
}

int readUtf16Memory(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit, void* context) {
    auto* reader = static_cast<MemoryReader*>(context);
    const auto* text = static_cast<const char16_t*>(reader->text);
    if (reader->length < 0) reader->length = wideStringLength(text);
    *count = 0;
    if (reader->position >= reader->length) return kXmlEndOfFile;
    int32_t n = reader->length - reader->position;
    if (capacity < n) n = capacity;
    if (limit && *limit < n) n = *limit;
    if (n < 0) n = 0;
    std::memcpy(destination, text + reader->position, static_cast<size_t>(n) * sizeof(char16_t));
    reader->position += n;
    if (limit) *limit -= n;
    *count = n;
    return 0;
}

bool xmlNameEquals(const char16_t* name, const char* name8, bool ignorePrefix) {
    if (ignorePrefix)
        for (const char16_t* q = name; *q; ++q)
            if (*q == ':') {
                name = q + 1;
                break;
            }
    for (; *name && *name8; ++name, ++name8)
        if (*name != static_cast<unsigned char>(*name8)) return false;
    return *name == 0 && *name8 == 0;
}

void skipPastWideString(const char16_t** pointer) {
    while (**pointer) ++*pointer;
    ++*pointer;
}

const char16_t* findXmlAttribute(const char16_t* attributes, const char* name, bool ignorePrefix) {
    if (!attributes) return nullptr;
    for (const char16_t* p = attributes; *p;) {
        const bool match = xmlNameEquals(p, name, ignorePrefix);
        skipPastWideString(&p);
        if (match) return p;
        skipPastWideString(&p);
    }
    return nullptr;
}

const char16_t* findXmlAttributeByLocalName(const char16_t* attributes, const char16_t* key, int32_t keyLength) {
    if (!attributes) return nullptr;
    for (const char16_t* p = attributes; *p;) {
        const char16_t* local = p;
        for (const char16_t* q = p; *q; ++q)
            if (*q == ':') {
                local = q + 1;
                break;
            }
        const bool match = wideStringLength(local) == keyLength &&
                           std::memcmp(local, key, static_cast<size_t>(keyLength) * sizeof(char16_t)) == 0;
        skipPastWideString(&p);
        if (match) return p;
        skipPastWideString(&p);
    }
    return nullptr;
}

int32_t countXmlAttributes(const char16_t* attributes) {
    int32_t n = 0;
    if (!attributes) return 0;
    for (const char16_t* p = attributes; *p; ++n) {
        skipPastWideString(&p);
        skipPastWideString(&p);
    }
    return n;
}

int32_t wideStringLength(const char16_t* text) {
    int32_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

int32_t utf8LengthOfUtf16(const char16_t* text, int32_t count) {
    int32_t bytes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) bytes += 1;
        else if (c < 0x800) bytes += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            bytes += 4;
            ++i;
        } else bytes += 3;
    }
    return bytes;
}

}  // namespace kvx
