// The text dump of a display list, for tests and diagnostics: one line per
// record, payloads decoded by kind.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/figures/display_list.h"

namespace kvx {

namespace {

// Payload layouts, one letter per item:
//   S full style (8 words)      s line style (4 words)
//   n a number                  c a count (a number remembered as k)
//   A k numbers                 L a byte length (a number remembered as L)
//   T a text: length word and bytes   Y L bytes of text
//   X k full styles             B the remaining words as zero-separated texts
//   F a whole FigureStyle       R the remaining words as numbers
//   H the remaining words as bytes in hexadecimal, one group per word
//   P a polygon record after its style: flags, q, v, the coordinates, the
//     colour block and z range the flags give, the polygon count, then the
//     p·q vertex numbers (two 32-bit integers to a word, the first in the
//     low half) and any words after them as numbers
const char* payloadLayout(int32_t kind) {
    // Each kind maps to a layout string that appendPayload follows letter by letter. For example,
    // kRecordLegend "cLnnnnXY" reads a count k, a byte length L and four numbers, then k full
    // styles and L bytes of text. Any kind not listed here and outside 49..59 prints every payload
    // word as a number.
    switch (kind) {
        case kRecordPlot: case kRecordResponse: case kRecordArea: case kRecordPlot3:
            return "SR";
        case kRecordPolygons: return "SP";
        case kRecordLine: case kRecordCircle: case kRecordBar: case kRecordRootLocus: case kRecordPcolor:
        case kRecordLine3:
            return "sR";
        case kRecordColormap: return "cAAA";
        case kRecordImage8: case kRecordImage16: return "nnnnnnnH";
        case kRecordActiveRegion: return "cAA";
        case kRecordText: return "T";
        case kRecordText2D: case kRecordText3D: return "nnnnT";
        case kRecordMath2D: case kRecordMath3D: return "nnnnnnnT";
        case kRecordLegend: return "cLnnnnXY";
        case kRecordTicks: return "ncAcAT";
        case kRecordTickFormat: return "nT";
        case kRecordSlider: case kRecordSliderLine: return "nnnnnnncAAT";
        case kRecordButton: case kRecordCheckBox: case kRecordRadioButton: return "nnnnncAT";
        case kRecordPopupMenu: return "nnnnnnnnnnnnnnB";
        case kRecordNumberField: case kRecordTextField: return "nnnnnnnnnnB";
        case kRecordTabs: return "cAT";
        case kRecordFontBegin: return "nnnB";
        case kRecordSubplotStyle: return "F";
        default:
            // Kinds 49 to 59, except 57 and 58, are decoded as a line style followed by numbers.
            // Kinds 47 and 48 are not in this range and take the plain "R" layout.
            if (kind >= 49 && kind <= 59 && kind != 57 && kind != 58) return "sR";
            return "R";
    }
}

// With no format argument, to_chars writes the shortest text that reads back as the same double:
// 0.1 prints as 0.1, and 1e300 prints as 1e+300. 32 characters hold any such form.
void appendNumber(std::string& out, double v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

// Writes the prefix, then `digits` uppercase hexadecimal digits with zero padding. For example,
// prefix "0x", value 10 and 2 digits give "0x0A". The 24-byte buffer holds the longest prefix used
// here plus 8 digits.
void appendHex(std::string& out, const char* prefix, uint32_t v, int32_t digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%s%0*X", prefix, digits, v);
    out += buffer;
}

// A NUL byte prints as a bare 0, printable ASCII prints in single quotes ('-'), and any other byte
// prints as 0xNN. A style character that was never set therefore cannot be mistaken for a quoted
// one.
void appendChar(std::string& out, char c) {
    const auto u = static_cast<uint8_t>(c);
    if (u == 0) {
        out += '0';
    } else if (u >= 0x20 && u < 0x7F) {
        out += '\'';
        out += c;
        out += '\'';
    } else {
        appendHex(out, "0x", u, 2);
    }
}

// Quotes and backslashes get a backslash, and control bytes and DEL become \xNN. Bytes of 0x80 and
// above pass through unchanged, so UTF-8 text stays readable in the dump.
void appendQuoted(std::string& out, const char* bytes, int64_t length) {
    out += '"';
    for (int64_t i = 0; i < length; ++i) {
        const auto u = static_cast<uint8_t>(bytes[i]);
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20 || u == 0x7F) {
            appendHex(out, "\\x", u, 2);
        } else {
            out += static_cast<char>(u);
        }
    }
    out += '"';
}

// The width and the marker size are multiplied by 1e-6 before printing, so a stored 1500000 prints
// as 1.5. The line form leaves out the marker fields, which readPackedStyle leaves at 0 for that
// form anyway.
void appendStyle(std::string& out, const PlotStyle& s, bool lineOnly) {
    out += lineOnly ? "S4{w=" : "S8{w=";
    appendNumber(out, s.lineWidth * 1e-6);
    out += " ls=";
    appendChar(out, s.lineStyle);
    appendHex(out, " fl=0x", s.flags, 2);
    appendHex(out, " c=#", s.colour, 8);
    appendHex(out, " fill=#", s.fillColour, 8);
    if (!lineOnly) {
        out += " mk=";
        appendChar(out, s.marker);
        out += " ms=";
        appendNumber(out, s.size * 1e-6);
        appendHex(out, " edge=#", s.markerEdgeColour, 8);
        appendHex(out, " face=#", s.markerFaceColour, 8);
    }
    out += '}';
}

void appendFigureStyle(std::string& out, const FigureStyle& f) {
    out += "figure{";
    for (int32_t i = 0; i < kFigureStyleCount; ++i) {
        if (i > 0) out += ' ';
        PlotStyle s = f.styles[i];
        appendStyle(out, s, false);
        appendHex(out, "/pen=0x", s.penFlags, 2);
    }
    for (const FontSpec& font : f.fonts) {
        out += " font{";
        // strnlen stops at the array size, so a name that fills the whole field without a
        // terminator is still printed within bounds.
        appendQuoted(out, font.name, static_cast<int64_t>(strnlen(font.name, sizeof font.name)));
        out += ' ';
        appendNumber(out, font.size);
        appendHex(out, " #", font.colour, 8);
        appendHex(out, " 0x", font.style, 2);
        out += '}';
    }
    const PlotMargin& m = f.plotMargin;
    out += " margin{";
    // The six margin numbers are each followed by a space. The seventh number, fixedControlVPos,
    // is followed by "}}", which closes both the margin and the figure.
    for (double v : {m.left, m.right, m.top, m.bottom, m.centeredLabelWidth, m.centeredLabelHeight}) {
        appendNumber(out, v);
        out += ' ';
    }
    appendNumber(out, m.fixedControlVPos);
    out += "}}";
}

// Decodes one payload by its layout; false when the payload is too short
// for it (the rest is then left out).
bool appendPayload(std::string& out, const double* data, int64_t start, int32_t kind, int64_t n) {
    // p is the first payload word and `at` counts the payload words used so far. k holds the count
    // from the latest 'c' (or the flags in 'P'), and length holds the latest 'L' or 'T' length.
    const double* p = data + start + kRecordHeaderWords;
    int64_t at = 0, k = 0, length = 0;
    // Each decoded item is preceded by exactly one space; the lambda adds it and hands back the
    // output string.
    auto item = [&]() -> std::string& {
        out += ' ';
        return out;
    };
    // Only whole, non-negative values up to 9e15 are accepted, so they convert to int64 exactly;
    // NaN fails the first test. For example, 3.0 gives 3, while 2.5 and -1 are refused.
    auto wholeCount = [](double v, int64_t* count) {
        if (!(v >= 0 && v <= 9.0e15) || std::trunc(v) != v) return false;
        *count = static_cast<int64_t>(v);
        return true;
    };
    for (const char* op = payloadLayout(kind); *op != 0; ++op) {
        switch (*op) {
            case 'S': case 's': {
                const bool line = *op == 's';
                // A style that does not fit stops the decode before readPackedStyle is asked to
                // read past the payload.
                if (n - at < (line ? kLineStyleWords : kFullStyleWords)) return false;
                appendStyle(item(), readPackedStyle(data, start, line), line);
                at += line ? kLineStyleWords : kFullStyleWords;
                break;
            }
            case 'n': case 'c': case 'L':
                if (at >= n) return false;
                // The number is printed before its count check. A count that is not whole still
                // shows in the dump, and the line then ends with !short.
                appendNumber(item(), p[at]);
                if (*op == 'c' && !wholeCount(p[at], &k)) return false;
                if (*op == 'L' && !wholeCount(p[at], &length)) return false;
                ++at;
                break;
            case 'A':
                // 'A' reuses the k of the latest 'c', so all three arrays of the colormap layout
                // "cAAA" share one count. With a count of 2 the record uses 1 + 2 + 2 + 2 = 7
                // payload words.
                if (k > n - at) return false;
                for (int64_t i = 0; i < k; ++i) appendNumber(item(), p[at + i]);
                at += k;
                break;
            case 'T': {
                // A text needs its length word plus ceil(length / 8) more words. For example, 9
                // bytes need 2 words after the length word, which matches textWords(9) = 3.
                if (at >= n || !wholeCount(p[at], &length) || (length + 7) / 8 > n - at - 1) return false;
                appendQuoted(item(), reinterpret_cast<const char*>(p + at + 1), length);
                at += textWords(length);
                break;
            }
            case 'Y':
                // 'Y' has no length word of its own and takes the byte count from the 'L' read
                // earlier.
                if ((length + 7) / 8 > n - at) return false;
                appendQuoted(item(), reinterpret_cast<const char*>(p + at), length);
                at += (length + 7) / 8;
                break;
            case 'X':
                // The check divides instead of multiplying, so a huge k cannot overflow k * 8.
                if (k > (n - at) / kFullStyleWords) return false;
                for (int64_t i = 0; i < k; ++i)
                    appendStyle(item(), readPackedStyle(data, start + at + i * kFullStyleWords, false), false);
                at += k * kFullStyleWords;
                break;
            case 'B': {
                // Zero-separated texts; trailing padding zeros are left out.
                const char* bytes = reinterpret_cast<const char*>(p + at);
                // Example: the remaining bytes "ab\0c\0\0\0\0" trim to 4 bytes and print as "ab"
                // "c". Adjacent zeros give empty texts. An all-zero remainder still prints one "",
                // because the loop body always runs once.
                int64_t total = (n - at) * 8;
                while (total > 0 && bytes[total - 1] == 0) --total;
                int64_t from = 0;
                do {
                    int64_t to = from;
                    while (to < total && bytes[to] != 0) ++to;
                    appendQuoted(item(), bytes + from, to - from);
                    from = to + 1;
                } while (from < total);
                // 'B' takes every word that is left, so the final loop after the layout adds
                // nothing.
                at = n;
                break;
            }
            case 'F': {
                if (n - at < kSubplotStyleWords) return false;
                FigureStyle style;
                loadRecordFigureStyle(data, start, &style);
                appendFigureStyle(item(), style);
                at += kSubplotStyleWords;
                break;
            }
            case 'P': {
                // 'P' first needs the flag word, q and v. The flag word feeds both k and the bit
                // tests below.
                if (n - at < 3) return false;
                const double flagWord = p[at];
                int64_t q = 0, v = 0, polygons = 0;
                for (int32_t i = 0; i < 3; ++i) appendNumber(item(), p[at + i]);
                if (!wholeCount(flagWord, &k) || !wholeCount(p[at + 1], &q) || !wholeCount(p[at + 2], &v)) return false;
                at += 3;
                const int64_t flags = k;
                // The count starts with three coordinates per vertex. Flag 0x20 adds colour
                // values, 0x40 adds a three-number colour block, and 0x80 makes these shared
                // rather than one per vertex; 0x10 adds a 2-number z range. For example, v = 4
                // with flags 0x60 gives 12 + 4 + 12 = 28 numbers, and flags 0xE0 gives 12 + 1 + 3
                // = 16.
                int64_t numbers = 3 * v;
                if (flags & 0x20) numbers += (flags & 0x80) ? 1 : v;
                if (flags & 0x40) numbers += (flags & 0x80) ? 3 : 3 * v;
                if (flags & 0x10) numbers += 2;
                // The test uses >= because the polygon count word must still follow the numbers.
                if (numbers >= n - at) return false;
                for (int64_t i = 0; i < numbers; ++i) appendNumber(item(), p[at + i]);
                at += numbers;
                appendNumber(item(), p[at]);
                // The bound keeps polygons * q at or below 9e15, so the product below cannot
                // overflow.
                if (!wholeCount(p[at], &polygons) || (q > 0 && polygons > 9.0e15 / static_cast<double>(q))) return false;
                ++at;
                const int64_t count = polygons * q;
                // The vertex numbers occupy count / 2 + 1 words. A count of 5 takes 3 words, and a
                // count of 4 also takes 3.
                if (count / 2 + 1 > n - at) return false;
                for (int64_t i = 0; i < count; ++i) {
                    uint64_t bits;
                    // memcpy reads the word's bit pattern without converting the double. Even i
                    // takes the low half and odd i the high half, and each half prints as a signed
                    // 32-bit integer.
                    std::memcpy(&bits, p + at + i / 2, sizeof bits);
                    const auto half = static_cast<uint32_t>(i % 2 == 0 ? bits : bits >> 32);
                    out += ' ';
                    out += std::to_string(static_cast<int32_t>(half));
                }
                at += count / 2 + 1;
                for (; at < n; ++at) appendNumber(item(), p[at]);
                break;
            }
            case 'H':
                // Each word prints as " x" followed by its 8 bytes in memory order, two hex digits
                // each.
                for (; at < n; ++at) {
                    uint8_t bytes[8];
                    std::memcpy(bytes, p + at, 8);
                    out += " x";
                    for (uint8_t b : bytes) appendHex(out, "", b, 2);
                }
                break;
            default:  // 'R'
                for (; at < n; ++at) appendNumber(item(), p[at]);
                break;
        }
    }
    // Words left over after the layout ends are printed as numbers, so no payload word is dropped
    // from the dump.
    for (; at < n; ++at) appendNumber(item(), p[at]);
    return true;
}

}  // namespace

// Each line holds the four header words, " |" and the decoded payload. A payload too short for its
// layout ends its line with " !short". The walk stops at the first malformed record, and a final
// line then gives that record's word index, counted from data.
std::string dumpDisplayList(const double* data, int64_t words) {
    std::string out;
    RecordWalker walk(data, words);
    RecordView r;
    while (walk.next(&r)) {
        appendNumber(out, r.kind);
        out += ' ';
        appendNumber(out, r.id);
        out += ' ';
        appendNumber(out, r.index);
        out += ' ';
        appendNumber(out, static_cast<double>(r.n));
        out += " |";
        if (!appendPayload(out, data, r.start, r.kind, r.n)) out += " !short";
        out += '\n';
    }
    if (walk.malformed()) {
        out += "! malformed record at word ";
        appendNumber(out, static_cast<double>(walk.position()));
        out += '\n';
    }
    return out;
}

}  // namespace kvx
