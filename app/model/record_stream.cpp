// Record and string readers of the record stream, handler descriptors and
// the one-line-per-record dump.
#include "app/model/record_stream.h"

#include <cstdio>
#include <cstring>

namespace kvx {

// Both checks use 64-bit sums, so a huge length word cannot wrap back into range. The length word
// is read only once two words are known to remain. Example: with 10 used words, pos 8 passes the
// first test and reads a length of 3, but 8 + 3 > 10 rejects the record.
bool recordAt(const RecordStream& s, int32_t pos, int32_t* code, int32_t* length) {
    if (pos < 0 || int64_t{pos} + 2 > s.length) return false;
    const int32_t len = s.words[pos + 1];
    if (len < 2 || int64_t{pos} + len > s.length) return false;
    *code = s.words[pos];
    *length = len;
    return true;
}

// The string needs its length word plus (n + 4) / 4 text words before `end`, and `end` is first
// clamped to the used length. Example: n = 5 takes 1 + 2 words, so a string at pos 7 needs end >=
// 10. The 64-bit sum keeps a huge n from wrapping.
bool readStringAt(const RecordStream& s, int32_t pos, int32_t end, StringRef* out, int32_t* next) {
    if (end > s.length) end = s.length;
    if (pos < 0 || pos >= end) return false;
    const int32_t n = s.words[pos];
    if (n < 0 || int64_t{pos} + 1 + (int64_t{n} + 4) / 4 > end) return false;
    out->text = reinterpret_cast<const char*>(s.words + pos + 1);
    out->length = n;
    if (next) *next = pos + stringTotalWords(n);
    return true;
}

// Zeroing every text word before the copy supplies the terminating zero byte and the padding. Even
// n = 0 writes one zero text word, for 2 words in all.
int32_t writeStringWords(int32_t* out, const char* text, int32_t n) {
    out[0] = n;
    std::memset(out + 1, 0, static_cast<size_t>(stringWords(n)) * 4);
    if (n > 0) std::memcpy(out + 1, text, static_cast<size_t>(n));
    return stringTotalWords(n);
}

// Cell k lies 2k words past callCells. k must be below callCellCount, since those are the only
// cells readHandlerDescriptor checked. The copy avoids an unaligned 8-byte load.
uint64_t HandlerDescriptor::callCell(int32_t k) const {
    uint64_t cell;
    std::memcpy(&cell, callCells + 2 * static_cast<int64_t>(k), 8);
    return cell;
}

// The layout from pos is nin, nout, the nout output ids, the nin inputs, then the four-word call
// image header and 2 * cells words. Example: nin 1, nout 2 and 3 cells put the image at pos + 5
// and make `words` 5 + 4 + 6 = 15. Negative counts fail.
bool readHandlerDescriptor(const RecordStream& s, int32_t pos, int32_t end, HandlerDescriptor* out) {
    if (end > s.length) end = s.length;
    if (pos < 0 || int64_t{pos} + 2 > end) return false;
    const int32_t nin = s.words[pos];
    const int32_t nout = s.words[pos + 1];
    if (nin < 0 || nout < 0) return false;
    // This is computed in 64 bits, so large nin and nout cannot wrap to an offset that looks in
    // range.
    const int64_t image = int64_t{pos} + 2 + nout + nin;
    if (image + 4 > end) return false;
    const int32_t cells = s.words[image + 1];
    if (cells < 0 || image + 4 + 2 * int64_t{cells} > end) return false;
    out->nin = nin;
    out->nout = nout;
    out->outputs = s.words + pos + 2;
    out->inputs = s.words + pos + 2 + nout;
    out->callImage = s.words + image;
    out->callFlags = s.words[image];
    out->callCellCount = cells;
    out->callSubtype = s.words[image + 2];
    out->callCells = s.words + image + 4;
    out->words = static_cast<int32_t>(image + 4 + 2 * int64_t{cells} - pos);
    return true;
}

// Each handler code puts a different prefix between the record header and the descriptor. The
// switch only steps `at` over that prefix, and the descriptor must then fit inside this record's
// own length.
bool readRecordDescriptor(const RecordStream& s, int32_t pos, HandlerDescriptor* out) {
    int32_t code = 0, length = 0;
    if (!recordAt(s, pos, &code, &length)) return false;
    const int32_t end = pos + length;
    int32_t at = pos + 2;
    StringRef text{};
    auto skipString = [&] { return readStringAt(s, at, end, &text, &at); };
    switch (code) {
        case kRecInit: case kRecRestore: case kRecBeforeDump: case kRecTerminate: case kRecInput: case kRecOutput:
        case kRecMake: case kRecMouseOut: case kRecDraw: case kRecFigHandler: case kRecResize: case kRecIdle:
            break;
        case kRecDocOpen: case kRecDocSave:
            if (!skipString() || !skipString()) return false;
            break;
        case kRecImport:
            // Two words, which the dump prints as link and item, come before the string.
            at += 2;
            if (!skipString()) return false;
            break;
        case kRecExport: case kRecPublicHandler: case kRecMenu: case kRecKeyDown:
            if (!skipString()) return false;
            break;
        case kRecMouseDown: case kRecMouseDrag: case kRecMouseDragCont: case kRecMouseUp:
        case kRecMouseDoubleClick: case kRecMouseOver: case kRecMouseScroll: case kRecDragIn: case kRecDragOut:
            at += 1;
            break;
        case kRecWatch:
            // The watch prefix is a count followed by that many ids. The strict test leaves at
            // least one word for the descriptor.
            if (at >= end || s.words[at] < 0 || int64_t{at} + 1 + s.words[at] >= end) return false;
            at += 1 + s.words[at];
            break;
        default:
            return false;
    }
    return at < end && readHandlerDescriptor(s, at, end, out);
}

namespace {

constexpr uint32_t kKeyUp = 0xF700;

// The lead byte fixes the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
// 11110xxx four. Every later byte must be 10xxxxxx. A stray continuation byte gives 0, which never
// matches. Example: for C3 A9, C3 >> 5 == 6, so length 2 is accepted.
bool isSingleUtf8Character(const char* text, int32_t length) {
    if (length < 1 || length > 4) return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    const int32_t expected = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (expected != length) return false;
    for (int32_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) >> 6) != 2) return false;
    return true;
}

// Formats a single number. The int32 arguments convert to long long at the call, which is what
// every %lld format here expects.
void appendf(std::string& out, const char* format, long long a) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, a);
    out += buffer;
}

// Keeps each dumped record on one printable ASCII line. Quote and backslash are escaped, newline
// becomes \n, and every other control byte or byte from 0x7F up (UTF-8 bytes included) prints as
// \xHH.
void appendQuoted(std::string& out, const StringRef& text) {
    out += '"';
    for (int32_t i = 0; i < text.length; ++i) {
        const auto c = static_cast<unsigned char>(text.text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            appendf(out, "\\x%02X", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void appendDescriptor(std::string& out, const HandlerDescriptor& d) {
    out += " out=[";
    for (int32_t i = 0; i < d.nout; ++i) appendf(out, i ? ",%lld" : "%lld", d.outputs[i]);
    out += "] in=[";
    for (int32_t i = 0; i < d.nin; ++i) {
        if (i) out += ',';
        // Encoded constant inputs print with '#' and their decoded value, so a word of
        // kConstantInputBias + 5 shows as #5.
        if (d.inputIsConstant(i)) appendf(out, "#%lld", d.inputConstant(i));
        else appendf(out, "%lld", d.inputs[i]);
    }
    out += "] call=";
    appendf(out, "%lld/", d.callFlags);
    appendf(out, "%lld/", d.callCellCount);
    appendf(out, "%lld", d.callSubtype);
}

// The payload of one record after its two header words; false when it does
// not decode.
bool appendPayload(std::string& out, const RecordStream& s, int32_t code, int32_t pos, int32_t end) {
    // The three readers advance `at` and fail when their field does not fit before `end`. Whatever
    // the switch leaves undecoded is printed raw as +[...] afterwards; that includes the whole
    // payload of any code the switch does not name, such as ignored (6).
    int32_t at = pos + 2;
    StringRef text{};
    HandlerDescriptor d;
    auto str = [&] {
        if (!readStringAt(s, at, end, &text, &at)) return false;
        out += ' ';
        appendQuoted(out, text);
        return true;
    };
    auto word = [&](const char* label) {
        if (at >= end) return false;
        out += ' ';
        out += label;
        appendf(out, "%lld", s.words[at++]);
        return true;
    };
    auto desc = [&] {
        if (!readHandlerDescriptor(s, at, end, &d)) return false;
        appendDescriptor(out, d);
        at += d.words;
        return true;
    };
    bool ok = true;
    switch (code) {
        case kRecSection: {
            ok = word("id=") && word("lib=");
            // The 32 name bytes are printed only when all eight of their words fit, and only up to
            // the first zero byte. Otherwise they are left for the raw tail.
            if (ok && at + kSectionNameBytes / 4 <= end) {
                const char* name = reinterpret_cast<const char*>(s.words + at);
                out += " file=";
                appendQuoted(out, StringRef{name, static_cast<int32_t>(strnlen(name, kSectionNameBytes))});
                at += kSectionNameBytes / 4;
            }
            break;
        }
        case kRecUserInterface: ok = word("options="); break;
        case kRecInit: case kRecRestore: case kRecBeforeDump: case kRecTerminate: case kRecInput: case kRecOutput:
        case kRecMake: case kRecMouseOut: case kRecDraw: case kRecFigHandler: case kRecResize: case kRecIdle:
            ok = desc();
            break;
        case kRecDocOpen: case kRecDocSave: ok = str() && str() && desc(); break;
        case kRecRepeatLanguage: ok = word("of=@"); break;
        case kRecEndLanguage: case kRecEndMenu: case kRecEndSubmenu: case kRecSeparator: break;
        case kRecImport: ok = word("link=") && word("item=") && str() && desc(); break;
        case kRecExport: case kRecPublicHandler: case kRecMenu: ok = str() && desc(); break;
        case kRecTitle: case kRecVersion: case kRecHelp: case kRecBeginLanguage: case kRecHeader:
        case kRecBeginMenu: case kRecBeginSubmenu: case kRecFigure: case kRecData: case kRecUse:
        case kRecExtension: case kRecScript:
            ok = str();
            break;
        case kRecMouseDown: case kRecMouseDrag: case kRecMouseDragCont: case kRecMouseUp:
        case kRecMouseDoubleClick: case kRecMouseOver: case kRecMouseScroll: case kRecDragIn: case kRecDragOut:
            ok = word("object=") && desc();
            break;
        case kRecWatch: {
            // A negative count, or one that runs past the record, makes the payload malformed.
            if (at >= end) return false;
            const int32_t count = s.words[at++];
            if (count < 0 || at + int64_t{count} > end) return false;
            out += " watch=[";
            for (int32_t i = 0; i < count; ++i) appendf(out, i ? ",%lld" : "%lld", s.words[at++]);
            out += ']';
            ok = desc();
            break;
        }
        case kRecKeyDown: ok = str() && desc(); break;
        case kRecDefine: ok = str(); break;
        case kRecEmbeddedFile: ok = str() && str(); break;
        case kRecSource: ok = word("offset=") && word("bytes=") && word("line=") && str(); break;
        default: break;
    }
    if (!ok) return false;
    // Words left after the decoded fields are shown rather than dropped.
    if (at < end) {
        out += " +[";
        for (int32_t i = at; i < end; ++i) appendf(out, i > at ? ",%lld" : "%lld", s.words[i]);
        out += ']';
    }
    return true;
}

}  // namespace

// Named keys are tested first, by exact length and then by bytes. Their code point, 0xF700 plus
// the key's index, takes the three-byte form 1110xxxx 10xxxxxx 10xxxxxx, so up gives EF 9C 80. Any
// other text must be exactly one UTF-8 character and is copied as is. `out` is not
// zero-terminated.
int32_t encodeKeyString(const char* key, int32_t length, char out[4]) {
    static const char* const kNamedKeys[] = {"up", "down", "left", "right"};
    for (uint32_t k = 0; k < 4; ++k) {
        if (static_cast<int32_t>(std::strlen(kNamedKeys[k])) == length && std::memcmp(kNamedKeys[k], key, length) == 0) {
            const uint32_t cp = kKeyUp + k;  // three-byte UTF-8
            out[0] = static_cast<char>(0xE0 | (cp >> 12));
            out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (cp & 0x3F));
            return 3;
        }
    }
    if (!isSingleUtf8Character(key, length)) return -1;
    std::memcpy(out, key, static_cast<size_t>(length));
    return length;
}

const char* recordCodeName(int32_t code) {
    static const char* const kNames[] = {
        "?",           "section",      "title",        "version",      "?",          "help",
        "ignored",     "userinterface", "init",        "restore",      "beforedump", "terminate",
        "input",       "output",       "docopen",      "docsave",      "beginlanguage", "repeatlanguage",
        "endlanguage", "import",       "export",       "make",         "publichandler", "header",
        "menu",        "beginmenu",    "endmenu",      "beginsubmenu", "endsubmenu", "figure",
        "separator",   "mousedown",    "mousedrag",    "mousedragcont", "mouseup",   "mousedoubleclick",
        "mouseover",   "mouseout",     "mousescroll",  "dragin",       "dragout",    "draw",
        "fighandler",  "resize",       "watch",        "keydown",      "idle",       "define",
        "embeddedfile", "source",      "data",         "use",          "extension",  "script",
    };
    // The table holds 54 names for codes 0 to 53, with "?" at 0 and 4, which the enum leaves
    // unassigned. The query code 54 and anything out of range also give "?".
    if (code < 0 || code >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) return "?";
    return kNames[code];
}

// Walks from word 0 by each record's length. Because recordAt refuses lengths below 2, pos always
// advances and the loop ends. The first bad header or payload adds a line saying which part was
// malformed and stops the dump.
std::string dumpRecordStream(const RecordStream& s) {
    std::string out;
    int32_t pos = 0;
    while (pos < s.length) {
        int32_t code = 0;
        int32_t length = 0;
        if (!recordAt(s, pos, &code, &length)) {
            appendf(out, "@%lld malformed record header\n", pos);
            break;
        }
        appendf(out, "@%lld ", pos);
        appendf(out, "%lld ", code);
        out += recordCodeName(code);
        appendf(out, " len=%lld", length);
        if (!appendPayload(out, s, code, pos, pos + length)) {
            out += " malformed payload\n";
            break;
        }
        out += '\n';
        pos += length;
    }
    return out;
}

}  // namespace kvx
