// The default writer of the TeX converter: a table of MathML templates keyed
// on node kind and code, expanded phase by phase into code points.
#include <cstring>
#include <initializer_list>

#include "lib/text/tex_converter.h"

namespace kvx {
namespace {

// Entries with this kind match a node of any kind, but only by their code, since the table holds
// no kAnyKind entry with code 0.
constexpr int kAnyKind = -1;

// One writer rule: open and close wrap the whole node, before and after wrap each child, and
// separator goes between children.
struct MathmlTemplate {
    int kind;
    uint32_t code;  // 0: any node of the kind
    const char* open;
    const char* close;
    const char* before;
    const char* after;
    const char* separator;
    bool array;  // "%B" / "%E" write the array's table tag
};

// Makes a template with only open and close text; the per-child parts stay null, so expand writes
// nothing for them.
#define T(kind, code, open, close) {kind, code, open, close, nullptr, nullptr, nullptr, false}
// A kind-3 node opens an mrow that starts with the operator entity, and its children follow inside
// that mrow.
#define LARGE(code, entity) T(3, code, "<mrow%c><mo>" entity "</mo>", "</mrow>")
// Expands to two entries: a kind-16 node puts the space before its children, and a kind-15 node
// puts it between children.
#define SPACE(code, width)                                                               \
    T(16, code, "<mrow><mspace width=\"" width "\"/>", "</mrow>"),                       \
        {15, code, "<mrow>", "</mrow>", nullptr, nullptr, "<mspace width=\"" width "\"/>", false}
// An accent matches a node of any kind whose text is its single code; the children go into mover
// first, then the accent mark that closes it.
#define ACCENT(code, closeText) T(kAnyKind, code, "<mover%c>", closeText)

// findTemplate returns the first match, so each specific entry has to come before the code-0 entry
// of the same kind. For example, kind 4 with '|' is listed before the generic kind 4.
constexpr MathmlTemplate kTemplates[] = {
    T(12, 0x2032, "<mo%c>&prime;</mo>", nullptr),
    T(12, 0x2033, "<mo%c>&Prime;</mo>", nullptr),
    T(12, 0x2034, "<mo%c>&tprime;</mo>", nullptr),
    T(12, 0x2057, "<mo%c>&qprime;</mo>", nullptr),
    T(12, 0, "<mi%f%c>$</mi>", nullptr),
    T(13, 0, "<mn%f%c>$</mn>", nullptr),
    T(19, 0xE052, "<none/>", nullptr),
    T(14, 0, "<mtext%f%c>$</mtext>", nullptr),
    T(4, '|', "<mrow%c><mo stretchy=\"false\">$</mo>", "</mrow>"),
    T(4, 0, "<mrow%c><mo>$</mo>", "</mrow>"),
    {0, 0xE055, "<mrow%c>", "</mrow>", nullptr, nullptr, "<mo>&it;</mo>", false},
    {0, 0xE056, "<mrow%c>", "</mrow>", nullptr, nullptr, "<mo>&af;</mo>", false},
    T(0, 0xE00E, "<mfrac%c>", "</mfrac>"),
    {0, 0xE000, "<mtable%c>", "</mtable>", "<mtr><mtd>", "</mtd></mtr>", nullptr, false},
    {0, '|', "<mrow%c>", "</mrow>", nullptr, nullptr, "<mo stretchy=\"false\">|</mo>", false},
    {0, 0, "<mrow%c>", "</mrow>", nullptr, nullptr, "<mo>$</mo>", false},
    {1, 0, "<mrow%c>", "</mrow>", nullptr, nullptr, "<mo>$</mo>", false},
    T(5, 0, "<mrow%c><mi>$</mi><mo>&af;</mo>", "</mrow>"),
    T(6, 0, "<mi%c>$</mi>", nullptr),
    T(7, 0, "<mrow%c>", "</mrow>"),
    T(8, 0, "<mo stretchy=\"false\"%c>$</mo>", nullptr),
    T(9, 0, "<mrow%c>", "</mrow>"),
    T(10, '<', "<mo%c>&lang;</mo>", nullptr),
    T(10, '>', "<mo%c>&rang;</mo>", nullptr),
    T(10, '/', "<mo%c stretchy=\"true\">/</mo>", nullptr),
    T(10, '\\', "<mo stretchy=\"true\"%c>\\</mo>", nullptr),
    T(10, 0, "<mo%c>$</mo>", nullptr),
    LARGE(0x220F, "&prod;"), LARGE(0x2210, "&coprod;"), LARGE(0x2211, "&sum;"), LARGE(0x222B, "&int;"),
    LARGE(0x222C, "&Int;"), LARGE(0x222D, "&iiint;"), LARGE(0x2A0C, "&iiiint;"), LARGE(0x222E, "&oint;"),
    LARGE(0x222F, "&Conint;"), LARGE(0x22C0, "&bigwedge;"), LARGE(0x22C1, "&bigvee;"),
    LARGE(0x22C2, "&bigcap;"), LARGE(0x22C3, "&bigcup;"), LARGE(0x2A00, "&bigodot;"),
    LARGE(0x2A01, "&bigoplus;"), LARGE(0x2A02, "&bigotimes;"), LARGE(0x2A04, "&biguplus;"),
    LARGE(0x2A06, "&bigsqcup;"),
    SPACE(0xE060, "0.17em"), SPACE(0xE061, "-0.17em"), SPACE(0xE062, "0.22em"), SPACE(0xE063, "0.28em"),
    SPACE(0xE064, "1em"), SPACE(0xE065, "2em"), SPACE(0xE066, "0.22em"),
    ACCENT(0xE03F, "<mo>\xC2\xB4</mo></mover>"),
    ACCENT(0xE040, "<mo stretchy=\"false\">&OverBar;</mo></mover>"),
    ACCENT(0xE041, "<mo>&breve;</mo></mover>"),
    ACCENT(0xE042, "<mo stretchy=\"false\">&caron;</mo></mover>"),
    ACCENT(0xE043, "<mo>&TripleDot;</mo></mover>"),
    ACCENT(0xE044, "<mo>&DoubleDot;</mo></mover>"),
    ACCENT(0xE045, "<mo>&dot;</mo></mover>"),
    ACCENT(0xE046, "<mo>`</mo></mover>"),
    ACCENT(0xE047, "<mo stretchy=\"false\">^</mo></mover>"),
    ACCENT(0xE048, "<mo>&OverBar;</mo></mover>"),
    ACCENT(0xE04B, "<mo stretchy=\"false\">~</mo></mover>"),
    T(kAnyKind, 0xE04C, "<munder%c>", "<mo>&UnderBar;</mo></munder>"),
    ACCENT(0xE04D, "<mo>&RightArrow;</mo></mover>"),
    ACCENT(0xE04E, "<mo>^</mo></mover>"),
    ACCENT(0xE04F, "<mo>~</mo></mover>"),
    T(kAnyKind, 0xE04A, "<msqrt%c>", "</msqrt>"),
    T(kAnyKind, 0xE012, "<mroot%c>", "</mroot>"),
    T(kAnyKind, 0xE059, "<msup%c>", "</msup>"),
    T(kAnyKind, 0xE05A, "<msub%c>", "</msub>"),
    T(kAnyKind, 0xE05B, "<msubsup%c>", "</msubsup>"),
    T(kAnyKind, 0xE05D, "<mover%c>", "</mover>"),
    T(kAnyKind, 0xE05E, "<munder%c>", "</munder>"),
    T(kAnyKind, 0xE05F, "<munderover%c>", "</munderover>"),
    T(kAnyKind, 0xE049, "<mphantom%c>", "</mphantom>"),
    T(kAnyKind, 0xE009, "<mtable%c>", "</mtable>"),
    T(kAnyKind, 0xE057, "<mtr%c>", "</mtr>"),
    T(kAnyKind, 0xE058, "<mtd%c>", "</mtd>"),
    T(kAnyKind, 0xE00F, "<mfenced%c><mtable>", "</mtable></mfenced>"),
    T(kAnyKind, 0xE002, "<mfenced open=\"[\" close=\"]\"%c><mtable>", "</mtable></mfenced>"),
    T(kAnyKind, 0xE003, "<mfenced open=\"{\" close=\"}\"%c><mtable>", "</mtable></mfenced>"),
    T(kAnyKind, 0xE015, "<mfenced open=\"|\" close=\"|\"%c><mtable>", "</mtable></mfenced>"),
    T(kAnyKind, 0xE016, "<mfenced open=\"&Vert;\" close=\"&Vert;\"%c><mtable>", "</mtable></mfenced>"),
    {17, 0, "%B", "%E", nullptr, nullptr, nullptr, true},
};
// Guards the count against edits. Each SPACE line adds two entries.
static_assert(sizeof kTemplates / sizeof kTemplates[0] == 92);

#undef T
#undef LARGE
#undef SPACE
#undef ACCENT

struct NamedColour {
    const char* name;
    uint32_t rgba;
};

// Values are RGBA with an opaque alpha byte, so they can be compared with a colour whose alpha has
// been forced to 0xFF.
constexpr NamedColour kMathColours[] = {
    {"black", 0x000000FF}, {"silver", 0xC0C0C0FF}, {"gray", 0x808080FF},   {"white", 0xFFFFFFFF},
    {"maroon", 0x800000FF}, {"red", 0xFF0000FF},   {"purple", 0x800080FF}, {"fuchsia", 0xFF00FFFF},
    {"green", 0x008000FF}, {"lime", 0x00FF00FF},   {"olive", 0x808000FF},  {"yellow", 0xFFFF00FF},
    {"navy", 0x000080FF},  {"blue", 0x0000FFFF},   {"teal", 0x008080FF},   {"aqua", 0x00FFFFFF},
};

// A code can only match when the node's text is exactly one code point equal to it. Returns null
// when no entry fits.
const MathmlTemplate* findTemplate(int kind, const uint32_t* chars, int32_t count) {
    for (const MathmlTemplate& t : kTemplates) {
        if (t.kind != kAnyKind && t.kind != kind) continue;
        if (t.code != 0 && !(count == 1 && chars[0] == t.code)) continue;
        return &t;
    }
    return nullptr;
}

// Output with room accounting.
struct Out {
    // The caller's buffer; room is its size in code points and n is how many have been written so
    // far.
    uint32_t* output;
    int32_t room;
    int32_t n = 0;
    // Fails without writing once the buffer is full; the callers then return 32.
    bool put(uint32_t c) {
        if (n >= room) return false;
        output[n++] = c;
        return true;
    }
    bool ascii(const char* s) {
        for (; *s; ++s)
            if (!put(static_cast<unsigned char>(*s))) return false;
        return true;
    }
};

// Writes a named colour when one exists, otherwise the shortest hex form. For example, 0xFF000080
// becomes "red", 0x11223344 becomes "#123" and 0x12345678 becomes "#123456".
int writeColourAttribute(Out& out, uint32_t colour) {
    if (!out.ascii(" mathcolor=\"")) return 32;
    // Alpha is ignored by setting it to 0xFF before the name lookup.
    const uint32_t rgb = colour | 0xFF;
    for (const NamedColour& c : kMathColours)
        if (c.rgba == rgb) {
            if (!out.ascii(c.name) || !out.put('"')) return 32;
            return 0;
        }
    static constexpr char kHex[] = "0123456789abcdef";
    const uint32_t r = colour >> 24, g = (colour >> 16) & 0xFF, b = (colour >> 8) & 0xFF;
    if (!out.put('#')) return 32;
    // A channel that is a multiple of 17 has two equal hex digits (0x33 is 3·17), so one digit per
    // channel is enough.
    if (r % 17 == 0 && g % 17 == 0 && b % 17 == 0) {
        if (!out.put(kHex[r / 17]) || !out.put(kHex[g / 17]) || !out.put(kHex[b / 17])) return 32;
    } else {
        for (uint32_t v : {r, g, b})
            if (!out.put(kHex[v >> 4]) || !out.put(kHex[v & 15])) return 32;
    }
    return out.put('"') ? 0 : 32;
}

// Only used for "%B" and "%E". The node text must hold at least three units, and the first must be
// 0; otherwise nothing is written and the call succeeds.
int writeArrayTable(Out& out, char letter, const uint32_t* chars, int32_t count) {
    if (count < 3 || chars[0] != 0) return 0;
    if (letter == 'E') return out.ascii("</mtable>") ? 0 : 32;
    if (letter != 'B') return 0;
    const uint32_t left = chars[1], right = chars[2];
    // chars[1] and chars[2] are bit masks over columns. When both are empty, no columnalign
    // attribute is written.
    if ((left | right) == 0) return out.ascii("<mtable>") ? 0 : 32;
    if (!out.ascii("<mtable columnalign=\"")) return 32;
    // Bit i chooses the alignment of column i, at most four columns, and the loop stops once no
    // higher bit is set. With left=1 and right=2 it writes "left right".
    for (int i = 0; i < 4 && i < 32 && ((left | right) >> i) != 0; ++i) {
        if (i > 0 && !out.put(' ')) return 32;
        const char* word = (left >> i) & 1 ? "left" : (right >> i) & 1 ? "right" : "center";
        if (!out.ascii(word)) return 32;
    }
    return out.ascii("\">") ? 0 : 32;
}

// Copies template bytes and expands "$" to the escaped node text, "%f" to the font variant and
// "%c" to the colour. Other "%" letters matter only for array templates.
int expandMathmlTemplate(Out& out, const MathmlTemplate& t, const char* text, const uint32_t* chars, int32_t count,
                         int font, bool sameColour, uint32_t colour) {
    // Read as unsigned so that UTF-8 lead bytes compare as 0xC0 and above.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        if (*s == '$') {
            int32_t w = 0;
            // Escapes straight into the free tail of the buffer, then moves n past whatever it
            // wrote.
            if (int e = writeEscapedChars(chars, count, out.output + out.n, out.room - out.n, &w)) return e;
            out.n += w;
            ++s;
        } else if (*s == '%' && s[1]) {
            const char c = static_cast<char>(s[1]);
            s += 2;
            if (c == 'f') {
                static constexpr const char* kVariants[] = {nullptr, " mathvariant=\"normal\"",
                                                            " mathvariant=\"bold\"", " mathvariant=\"italic\""};
                // Font 0, or any value outside 1 to 3, adds no attribute.
                if (font >= 1 && font <= 3 && !out.ascii(kVariants[font])) return 32;
            } else if (c == 'c') {
                // The colour attribute is left out when the node has the same colour as its
                // context.
                if (!sameColour)
                    if (int e = writeColourAttribute(out, colour)) return e;
            } else if (t.array) {
                if (int e = writeArrayTable(out, c, chars, count)) return e;
            }
        } else if (*s >= 0xC0) {
            // A two-byte UTF-8 character of a template text.
            if (!out.put(((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu))) return 32;
            s += 2;
        } else {
            if (!out.put(*s)) return 32;
            ++s;
        }
    }
    return 0;
}

}  // namespace

// On failure it returns 32 and *written stays 0, so a partial write is never counted.
int writeEscapedChars(const uint32_t* chars, int32_t count, uint32_t* output, int32_t room, int32_t* written) {
    Out out{output, room};
    *written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = chars[i];
        bool ok = true;
        if (c == '<') ok = out.ascii("&lt;");
        else if (c == '>') ok = out.ascii("&gt;");
        else if (c == '"') ok = out.ascii("&quot;");
        else if (c == '&') ok = out.ascii("&amp;");
        else if (c >= 0xD800 && c <= 0xDFFF) continue;
        else if (c > 0xFFFF) {
            // Drops code points whose low 16 bits are FFFE or FFFF, which are noncharacters.
            if ((c & 0xFFFE) == 0xFFFE) continue;
            // One code point, but room for the two units of its pair.
            ok = out.room - out.n >= 2 && out.put(c);
        } else {
            ok = out.put(c);
        }
        if (!ok) return 32;
    }
    *written = out.n;
    return 0;
}

// Called once per phase of each node; every call looks up the template again from kind and text.
// The final pointer is not used.
int writeMathmlNode(int kind, int phase, int childCount, int childIndex, const uint32_t* chars, int32_t count,
                    int font, bool sameColour, uint32_t colour, uint32_t* output, int32_t room, int32_t* written,
                    void*) {
    *written = 0;
    const MathmlTemplate* t = findTemplate(kind, chars, count);
    // 33 signals a node that has no template, as distinct from 32 for a full buffer.
    if (!t) return 33;
    Out out{output, room};
    auto expand = [&](const char* text) {
        return text ? expandMathmlTemplate(out, *t, text, chars, count, font, sameColour, colour) : 0;
    };
    int e = 0;
    // Phases are 0 before the first child, 1 before each child, 2 after each child and 3 after the
    // last; any other phase writes nothing.
    switch (phase) {
        case 0: e = expand(t->open); break;
        case 1:
            // The separator comes before every child except the first. For two children the result
            // is open, child, separator, child, close.
            if (childIndex > 0) e = expand(t->separator);
            if (!e) e = expand(t->before);
            break;
        case 2: e = expand(t->after); break;
        case 3:
            // A kind-0 or kind-1 node with one child gets its separator after that child, so
            // "<mrow>a<mo>$</mo></mrow>" still shows the operator.
            if ((kind == 0 || kind == 1) && childCount == 1) e = expand(t->separator);
            if (!e) e = expand(t->close);
            break;
        default: break;
    }
    if (e) return e;
    *written = out.n;
    return 0;
}

}  // namespace kvx
