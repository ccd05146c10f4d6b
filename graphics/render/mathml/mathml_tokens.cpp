// MathML layout pass, element starts and character data: node creation,
// inheritance, attribute values, token measurement and operator spacing.
#include <cstring>

#include "graphics/render/mathml/mathml.h"

namespace kvx {

namespace {

// Compares a zero-terminated UTF-16 value with an ASCII word; a null value never matches. "truex"
// fails against "true" because value[4] is not 0.
bool equals(const char16_t* value, const char* word) {
    if (!value) return false;
    size_t i = 0;
    for (; word[i]; ++i) {
        if (value[i] != static_cast<char16_t>(word[i])) return false;
    }
    return value[i] == 0;
}

int hexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Non-hex characters count as 0, so a malformed colour still parses.
    return 0;
}

// Keeps what follows the first colon: "m:mi" gives "mi", and a name without a colon is returned
// whole.
const char16_t* localName(const char16_t* name) {
    for (const char16_t* p = name; *p; ++p) {
        if (*p == ':') return p + 1;
    }
    return name;
}

// Grows by 16 elements each time (0, 16, 32, …). It copies the old contents and frees the old
// block only after the new one exists. On allocation failure it returns false and leaves array and
// capacity untouched.
bool growArray(MathmlContext* ctx, void** array, int32_t* capacity, size_t elementSize) {
    const int32_t larger = *capacity + 16;
    void* grown = ctx->allocate(elementSize * static_cast<size_t>(larger), ctx->allocatorData);
    if (!grown) return false;
    if (*array) {
        std::memcpy(grown, *array, elementSize * static_cast<size_t>(*capacity));
        ctx->release(*array, ctx->allocatorData);
    }
    *array = grown;
    *capacity = larger;
    return true;
}

}  // namespace

// Returns the table index of the name, or −1. The length is compared first, so "m" does not match
// "mi" and "mo" does not match "mover".
int32_t mathmlElementKind(const char16_t* name, int32_t length) {
    static const char* const kNames[] = {"math",   "merror",  "mfenced", "mfrac",  "mi",        "mn",
                                         "mo",     "mover",   "mpadded", "mphantom", "mroot",   "mrow",
                                         "ms",     "mspace",  "msqrt",   "msub",   "msubsup",   "msup",
                                         "mtable", "mtd",     "mtext",   "mtr",    "munder",    "munderover"};
    for (int32_t k = 0; k < 24; ++k) {
        const char* n = kNames[k];
        if (static_cast<int32_t>(std::strlen(n)) != length) continue;
        int32_t i = 0;
        while (i < length && name[i] == static_cast<char16_t>(n[i])) ++i;
        if (i == length) return k;
    }
    return -1;
}

bool mathmlParseColor(const char16_t* value, MathmlColour* colour) {
    if (!value) return false;
    // "#rgb" repeats each digit (×17), so "#3a0" gives 51, 170, 0; "#rrggbb" takes digit pairs.
    // Any other length fails.
    if (value[0] == '#') {
        int32_t n = 0;
        while (value[1 + n]) ++n;
        const char16_t* d = value + 1;
        if (n == 3) {
            *colour = {static_cast<uint8_t>(hexDigit(d[0]) * 17), static_cast<uint8_t>(hexDigit(d[1]) * 17),
                       static_cast<uint8_t>(hexDigit(d[2]) * 17)};
            return true;
        }
        if (n == 6) {
            *colour = {static_cast<uint8_t>(hexDigit(d[0]) * 16 + hexDigit(d[1])),
                       static_cast<uint8_t>(hexDigit(d[2]) * 16 + hexDigit(d[3])),
                       static_cast<uint8_t>(hexDigit(d[4]) * 16 + hexDigit(d[5]))};
            return true;
        }
        return false;
    }
    static const struct {
        const char* name;
        uint8_t r, g, b;
    } kColours[] = {{"black", 0, 0, 0},       {"silver", 192, 192, 192}, {"gray", 128, 128, 128},
                    {"white", 255, 255, 255}, {"maroon", 128, 0, 0},     {"red", 255, 0, 0},
                    {"purple", 128, 0, 128},  {"fuchsia", 255, 0, 255},  {"green", 0, 128, 0},
                    {"lime", 0, 255, 0},      {"olive", 128, 128, 0},    {"yellow", 255, 255, 0},
                    {"navy", 0, 0, 128},      {"blue", 0, 0, 255},       {"teal", 0, 128, 128},
                    {"aqua", 0, 255, 255}};
    // Named colours match exactly, with case significant. Failure leaves *colour unchanged.
    for (const auto& c : kColours) {
        if (equals(value, c.name)) {
            *colour = {c.r, c.g, c.b};
            return true;
        }
    }
    return false;
}

// Tri-state: 2 for "true", 1 for "false", 0 when absent or unrecognised, so 0 means unset.
int32_t mathmlParseBoolean(const char16_t* value) {
    if (equals(value, "true")) return 2;
    if (equals(value, "false")) return 1;
    return 0;
}

// 0 means unset, and mathmlTokenStyle then keeps the default style.
int32_t mathmlParseVariant(const char16_t* value) {
    if (equals(value, "normal")) return 1;
    if (equals(value, "bold")) return 2;
    if (equals(value, "italic")) return 3;
    if (equals(value, "bold-italic")) return 4;
    return 0;
}

// Only two sizes exist: level 0 uses em0 and every other level uses em1.
double mathmlEm(const MathmlContext* ctx, int32_t level) { return level == 0 ? ctx->em0 : ctx->em1; }

double mathmlParseLength(MathmlContext* ctx, int32_t level, double reference, bool* absolute,
                         const char16_t* value) {
    *absolute = true;
    if (!value) return 0;
    const char16_t* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    double sign = 1;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        *absolute = false;
        ++p;
    }
    double number = 0;
    while (*p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        double scale = 0.1;
        while (*p >= '0' && *p <= '9') {
            number += scale * (*p++ - '0');
            scale *= 0.1;
        }
    }
    // A zero number returns before the unit is read, so "0em" and unparsable text both give 0.
    if (number == 0) return 0;
    while (*p == ' ' || *p == '\t') ++p;
    // The unit is a two-letter suffix; a missing or unknown one falls back to points.
    double unit = ctx->pointUnit;
    auto is = [&](char a, char b) { return p[0] == a && p[1] == b; };
    if (is('e', 'm')) {
        unit = mathmlEm(ctx, level);
    } else if (is('e', 'x')) {
        MathmlBox box;
        // One ex is the measured height of "x" at this level.
        mathmlMeasure(ctx, u"x", 1, level, false, false, &box);
        unit = box.top - box.bottom;
    } else if (is('p', 'x')) {
        unit = ctx->pixelUnit;
    } else if (is('i', 'n')) {
        // Inch, centimetre, millimetre and pica are derived from points at 72 points per inch.
        unit = 72 * ctx->pointUnit;
    } else if (is('c', 'm')) {
        unit = 28.3465 * ctx->pointUnit;
    } else if (is('m', 'm')) {
        unit = 2.83465 * ctx->pointUnit;
    } else if (is('p', 'c')) {
        unit = 12 * ctx->pointUnit;
    } else if (p[0] == '%') {
        // Percent is taken of the caller's reference value: "12%" of 40 gives 4.8.
        unit = reference * 0.01;
    }
    return sign * number * unit;
}

// Sets one bit per column for up to four space-separated words, with center setting neither bit.
// "left center right" gives alignLeft 1 and alignRight 4. Words only need to start with a keyword,
// and an unknown word stops parsing with earlier bits kept.
void mathmlParseColumnAlign(const char16_t* value, int32_t* alignLeft, int32_t* alignRight) {
    *alignLeft = 0;
    *alignRight = 0;
    if (!value) return;
    const char16_t* p = value;
    for (int32_t column = 0; column < 4; ++column) {
        while (*p == ' ') ++p;
        const char16_t* word = p;
        while (*p && *p != ' ') ++p;
        const int32_t n = static_cast<int32_t>(p - word);
        auto starts = [&](const char* w) {
            const int32_t wn = static_cast<int32_t>(std::strlen(w));
            if (n < wn) return false;
            for (int32_t i = 0; i < wn; ++i) {
                if (word[i] != static_cast<char16_t>(w[i])) return false;
            }
            return true;
        };
        if (starts("left")) {
            *alignLeft |= 1 << column;
        } else if (starts("right")) {
            *alignRight |= 1 << column;
        } else if (!starts("center")) {
            return;
        }
    }
}

// Tests run in order: primes, comma, relations, then signs. A sign's class depends on its
// position, so '-' as first child ("-x") is a prefix sign while in "a-b" it is an infix sign.
int32_t mathmlOperatorClass(char16_t c, bool firstChild) {
    if (c >= 0x2032 && c <= 0x2034) return kMmlPrime;
    if (c == 0x2057) return kMmlPrime;
    if (c == ',') return kMmlSeparator;
    static const char16_t kRelations[] = {
        '<', '=', '>', 0x2208, 0x2209, 0x220B, 0x220C, 0x221D, 0x2225, 0x223C, 0x2241, 0x2243, 0x2244, 0x2245,
        0x2247, 0x2248, 0x2249, 0x224D, 0x2250, 0x2260, 0x2261, 0x2262, 0x2264, 0x2265, 0x226A, 0x226B, 0x226E,
        0x226F, 0x2270, 0x2271, 0x227A, 0x227B, 0x227C, 0x227D, 0x2280, 0x2281, 0x2282, 0x2283, 0x2284, 0x2285,
        0x2286, 0x2287, 0x2288, 0x2289, 0x228F, 0x2290, 0x2291, 0x2292, 0x22E0, 0x22E1, 0x2A7D, 0x2A7E, 0x2A95,
        0x2A96};
    for (char16_t r : kRelations) {
        if (c == r) return kMmlRelation;
    }
    if (c == '+' || c == '-' || c == 0x00B1 || c == 0x2212 || c == 0x2213) {
        return firstChild ? kMmlPrefixSign : kMmlInfixSign;
    }
    if (c == 0xE89C) return kMmlInvisibleComma;
    if (c == 0xE89E) return kMmlInvisibleTimes;
    if (c == 0x00B7 || c == 0x22C5) return kMmlDot;
    if (c == 0xE8A0) return kMmlApplyFunction;
    return kMmlOrdinary;
}

// 15 % of the height, or 0.3 em when the height is not positive. A height of 10 gives 1.5.
double mathmlFenceWidth(double em, double height) { return height > 0 ? 0.15 * height : 0.3 * em; }

char* mathmlUtf16ToUtf8(MathmlContext* ctx, const char16_t* text, int32_t length, int32_t* outLength) {
    // Sized length·3 + 1 bytes. A single unit needs at most 3 bytes, and a surrogate pair needs 4
    // bytes for 2 units. The caller must free the result with ctx->release.
    char* out = static_cast<char*>(ctx->allocate(static_cast<size_t>(length) * 3 + 1, ctx->allocatorData));
    if (!out) return nullptr;
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one combines: 0xD835, 0xDC00 gives 0x10000 + (0x35 <<
        // 10) = 0x1D400. A lone surrogate is encoded as its own 3-byte value.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        if (c < 0x80) {
            out[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[n++] = static_cast<char>(0xC0 | (c >> 6));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = static_cast<char>(0xE0 | (c >> 12));
            out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[n++] = static_cast<char>(0xF0 | (c >> 18));
            out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
    *outLength = n;
    return out;
}

bool mathmlMeasure(MathmlContext* ctx, const char16_t* text, int32_t length, int32_t level, bool italic,
                   bool bold, MathmlBox* box) {
    // The callback may rewrite the whole box, so the position is saved and restored. Extents are
    // zeroed first, so a callback that sets nothing yields an empty box.
    const double x = box->x, y = box->y;
    box->bottom = box->top = box->width = 0;
    if (!ctx->utf8Callbacks) {
        ctx->measureMathText(text, length, level, italic, bold, box, ctx->callbackData);
    } else {
        int32_t n = 0;
        char* utf8 = mathmlUtf16ToUtf8(ctx, text, length, &n);
        // Returns false only when the UTF-8 buffer cannot be allocated.
        if (!utf8) return false;
        ctx->measureMathText(utf8, n, level, italic, bold, box, ctx->callbackData);
        ctx->release(utf8, ctx->allocatorData);
    }
    box->x = x;
    box->y = y;
    return true;
}

// The em of a level is taken as the measured width of "M".
double mathmlMeasureEm(MathmlContext* ctx, int32_t level) {
    MathmlBox box;
    mathmlMeasure(ctx, u"M", 1, level, false, false, &box);
    return box.width;
}

bool mathmlIsTrimmed(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool mathmlIsFence(char16_t c, int32_t stretchy) {
    switch (c) {
        case '(': case ')': case '[': case ']': case '{': case '|': case '}': case 0x2016: case 0x2308:
        case 0x2309: case 0x230A: case 0x230B: case 0x27E8: case 0x27E9:
            return true;
        // These characters act as fences only when stretchy was explicitly "true".
        case '/': case '<': case '>': case '\\':
            return stretchy == 2;
        default:
            return false;
    }
}

// Gives half the accent's height in em, which layoutOperator turns into top and bottom of ±k. 0
// means the character is not an accent.
double mathmlAccentHalfHeight(char16_t c) {
    switch (c) {
        case '^': case '~': case 0x02C7: case 0x02D8: case 0x203E: case 0x2190: case 0x2192: case 0x2194:
        case 0x23B4: case 0x23B5: case 0x23DC: case 0x23DD: case 0x23DE: case 0x23DF:
            return 0.15;
        case '_': case 0x00A8: case 0x02D9: case 0x20DB: case 0x20DC:
            return 0.05;
        default:
            return 0;
    }
}

bool mathmlIsLargeOperator(char16_t c) {
    return (c >= 0x220F && c <= 0x2211) || (c >= 0x222B && c <= 0x222F) || c == 0x2232 || c == 0x2233 ||
           (c >= 0x2295 && c <= 0x2297) || (c >= 0x22C0 && c <= 0x22C3) || (c >= 0x2A00 && c <= 0x2A02) ||
           c == 0x2A04 || c == 0x2A0C || c == 0x2A3F;
}

// By default only a single-character mi is italic, so "x" is italic and "sin" upright. Any set
// mathvariant overrides both flags.
void mathmlTokenStyle(const MathmlNode& node, int32_t textLength, bool* italic, bool* bold) {
    *italic = node.kind == kMmlI && textLength == 1;
    *bold = false;
    switch (node.variant) {
        case 1: *italic = false; *bold = false; break;
        case 2: *italic = false; *bold = true; break;
        case 3: *italic = true; *bold = false; break;
        case 4: *italic = true; *bold = true; break;
        default: break;
    }
}

bool mathmlLayoutStartElement(const char16_t* name, int32_t length, const char16_t* attributes, bool, void* data) {
    auto* st = static_cast<MathmlParseState*>(data);
    MathmlContext* ctx = st->context;
    // The stack and node arrays are grown before anything is written, so the references taken
    // below stay valid for this call.
    if (st->depth == st->stackCapacity &&
        !growArray(ctx, reinterpret_cast<void**>(&st->stack), &st->stackCapacity, sizeof(int32_t))) {
        return false;
    }
    if (st->count == st->nodeCapacity &&
        !growArray(ctx, reinterpret_cast<void**>(&st->nodes), &st->nodeCapacity, sizeof(MathmlNode))) {
        return false;
    }
    const int32_t n = st->count;
    MathmlNode& node = st->nodes[n];
    node = MathmlNode{};
    node.kind = mathmlElementKind(name, length);
    int32_t siblings = 0;
    const MathmlNode* parent = nullptr;
    if (st->depth > 0) {
        MathmlNode& p = st->nodes[st->stack[st->depth - 1]];
        parent = &p;
        // Appends node n at the end of the parent's child list by walking nextSibling. siblings
        // ends up as the number of earlier children, so the first child gets 0.
        if (p.firstChild < 0) {
            p.firstChild = n;
        } else {
            int32_t c = p.firstChild;
            ++siblings;
            while (st->nodes[c].nextSibling >= 0) {
                c = st->nodes[c].nextSibling;
                ++siblings;
            }
            st->nodes[c].nextSibling = n;
        }
        ++p.childCount;
        node.scriptLevel = p.scriptLevel;
        // The phantom and colour flags, the colour and the script level pass down from the parent.
        node.flags = p.flags & (kMmlPhantomFlag | kMmlColourFlag);
        node.colour = p.colour;
        switch (p.kind) {
            case kMmlOver: case kMmlRoot: case kMmlSub: case kMmlSubsup: case kMmlSup: case kMmlUnder:
            case kMmlUnderover:
                // Every child after the first of a scripted element is raised one level, so in
                // msubsup both scripts get level + 1.
                if (siblings >= 1) node.scriptLevel = p.scriptLevel + 1;
                break;
            default:
                break;
        }
    } else {
        // The root alone carries the renderer's margin above and below.
        node.extraTop = node.extraBottom = ctx->rootMargin;
    }
    (void)parent;
    switch (node.kind) {
        case kMmlError:
            // merror forces red; a later mathcolor attribute can still change it.
            node.colour = {255, 0, 0};
            node.flags |= kMmlColourFlag;
            break;
        case kMmlFenced:
            node.openFence = '(';
            node.closeFence = ')';
            break;
        case kMmlPhantom:
            node.flags |= kMmlPhantomFlag;
            break;
        default:
            break;
    }
    // Attributes arrive as alternating zero-terminated key and value strings, ended by an empty
    // key.
    for (const char16_t* a = attributes; a && *a;) {
        const char16_t* key = localName(a);
        const char16_t* value = a;
        skipPastWideString(&value);
        const char16_t* next = value;
        skipPastWideString(&next);
        bool absolute = false;
        if (node.kind == kMmlFenced && (equals(key, "open") || equals(key, "close"))) {
            (equals(key, "open") ? node.openFence : node.closeFence) = value[0];
        } else if (node.kind == kMmlPadded) {
            // Unsigned lengths come back with 1e9 added, and signed ones are kept as parsed.
            auto length = [&]() {
                const double v = mathmlParseLength(ctx, node.scriptLevel, 0, &absolute, value);
                return absolute ? v + 1e9 : v;
            };
            if (equals(key, "width")) node.rightSpace = length();
            if (equals(key, "height")) node.extraTop = length();
            if (equals(key, "depth")) node.extraBottom = length();
            if (equals(key, "lspace")) node.box.x += mathmlParseLength(ctx, node.scriptLevel, 0, &absolute, value);
            if (equals(key, "voffset")) node.box.y += mathmlParseLength(ctx, node.scriptLevel, 0, &absolute, value);
        } else if (node.kind == kMmlSpace) {
            if (equals(key, "width")) node.box.width = mathmlParseLength(ctx, node.scriptLevel, 0, &absolute, value);
            if (equals(key, "height")) node.box.top = mathmlParseLength(ctx, node.scriptLevel, 0, &absolute, value);
            if (equals(key, "depth")) {
                // Depth is stored negated because box.bottom lies below the baseline: a depth of
                // "2pt" gives bottom −2·pointUnit.
                node.box.bottom = -mathmlParseLength(ctx, node.scriptLevel, 0, &absolute, value);
            }
        } else if (node.kind == kMmlTable && equals(key, "columnalign")) {
            mathmlParseColumnAlign(value, &node.alignLeft, &node.alignRight);
        }
        if (equals(key, "mathcolor")) {
            MathmlColour colour;
            if (mathmlParseColor(value, &colour)) {
                node.colour = colour;
                node.flags |= kMmlColourFlag;
            } else {
                // An unparsable mathcolor clears the colour flag, which drops any colour inherited
                // from the parent.
                node.flags &= ~kMmlColourFlag;
            }
        } else if (equals(key, "stretchy")) {
            node.stretchy = mathmlParseBoolean(value);
        } else if (equals(key, "mathvariant")) {
            node.variant = mathmlParseVariant(value);
        }
        a = next;
    }
    // Reset after the attribute loop: −1 marks no child and no next sibling, since this node's
    // children arrive only after it is pushed.
    node.firstChild = node.nextSibling = -1;
    node.childCount = 0;
    node.siblingIndex = siblings;
    // Pushing n makes it the parent of the following elements and the target of character data
    // until its end tag pops it.
    st->stack[st->depth++] = n;
    ++st->count;
    return true;
}

namespace {

struct Spacing {
    double left, right;  // in em
};

Spacing classSpacing(int32_t cls, bool script) {
    switch (cls) {
        // Values are in em, and script levels use the narrower pair. A relation at level 0 with em
        // 10 gets 5 on each side.
        case kMmlSeparator: return {0, script ? 0.1 : 0.2};
        case kMmlRelation: return script ? Spacing{0.2, 0.2} : Spacing{0.5, 0.5};
        case kMmlPrefixSign: return {0, 0.1};
        case kMmlInfixSign: return script ? Spacing{0.1, 0.1} : Spacing{0.3, 0.3};
        case kMmlInvisibleComma: case kMmlInvisibleTimes: return {0.025, 0.025};
        case kMmlApplyFunction: return {0, 0};
        default: return {0.1, 0.1};
    }
}

// Single characters are first substituted: '-' becomes 0x2212 and an apostrophe becomes 0x2032,
// which is then classed as a prime. Longer text keeps the node's existing class.
bool layoutOperator(MathmlContext* ctx, MathmlParseState* st, MathmlNode& node, char16_t* text, int32_t length) {
    const double em = mathmlEm(ctx, node.scriptLevel);
    if (length == 1) {
        if (text[0] == '-') text[0] = 0x2212;
        if (text[0] == '\'') text[0] = 0x2032;
        node.operatorClass = mathmlOperatorClass(text[0], node.siblingIndex == 0);
    }
    const Spacing s = classSpacing(node.operatorClass, node.scriptLevel != 0);
    // A prime that is the latest child of a two-child msup or three-child msubsup is lowered one
    // level, which undoes the script raise. stack[depth − 2] is the parent of this mo.
    if (node.operatorClass == kMmlPrime && st->depth >= 2) {
        const MathmlNode& p = st->nodes[st->stack[st->depth - 2]];
        if ((p.kind == kMmlSup && p.childCount == 2) || (p.kind == kMmlSubsup && p.childCount == 3)) {
            --node.scriptLevel;
        }
    }
    // Spacing uses the em from before any prime lowering and adds to spacing already on the node.
    node.leftSpace += s.left * em;
    node.rightSpace += s.right * em;
    // The three invisible classes take spacing but no ink, so their box is empty.
    if (node.operatorClass == kMmlInvisibleComma || node.operatorClass == kMmlInvisibleTimes ||
        node.operatorClass == kMmlApplyFunction) {
        node.box.bottom = node.box.top = node.box.width = 0;
        return true;
    }
    const int32_t level = node.scriptLevel;
    if (length == 1 && mathmlIsFence(text[0], node.stretchy)) {
        node.flags |= kMmlFenceFlag;
        // A fence takes its height from "M" and its width from mathmlFenceWidth of that height.
        if (!mathmlMeasure(ctx, u"M", 1, level, false, false, &node.box)) return false;
        node.box.width = mathmlFenceWidth(em, node.box.top - node.box.bottom);
        return true;
    }
    if (length == 1 && mathmlAccentHalfHeight(text[0]) > 0) {
        node.flags |= kMmlAccentFlag;
        if (!mathmlMeasure(ctx, u"x", 1, level, false, false, &node.box)) return false;
        // An accent keeps the width of "x" but gets a symmetric height of ±k. With half height
        // 0.15 and em 10, the box spans −1.5 to 1.5.
        const double k = mathmlAccentHalfHeight(text[0]) * em;
        node.box.bottom = -k;
        node.box.top = k;
        return true;
    }
    if (length == 1 && mathmlIsLargeOperator(text[0])) {
        node.flags |= kMmlLargeOpFlag;
        const char16_t c = text[0];
        const char16_t* letter = u"S";
        double height = 1.6, width = 1.2, kern = 0;
        if (c == 0x222B || c == 0x222E) {
            letter = u"I";
            height = 2.4, width = 1.8, kern = -0.32;
        } else if (c == 0x222C || c == 0x222D || c == 0x222F || c == 0x2232 || c == 0x2233 || c == 0x2A0C) {
            letter = u"I";
            height = 2.4, width = 2.4, kern = -0.24;
        }
        // The measured letter is stretched and centred on the baseline, and 0.1 em is added on
        // each side. With an "S" top of 7 and em 10, top becomes 1.6·0.5·7 + 1 = 6.6 and bottom
        // −6.6.
        if (!mathmlMeasure(ctx, letter, 1, level, false, false, &node.box)) return false;
        node.box.top = height * 0.5 * node.box.top;
        node.box.bottom = -node.box.top;
        node.box.width *= width;
        node.extraTop += 0.1 * em;
        node.extraBottom += 0.1 * em;
        node.box.top += 0.1 * em;
        node.box.bottom -= 0.1 * em;
        // Integrals get a negative kern of a share of their width, which pulls their scripts
        // closer.
        node.scriptKern += node.box.width * kern;
        return true;
    }
    return mathmlMeasure(ctx, text, length, level, false, false, &node.box);
}

}  // namespace

bool mathmlLayoutText(char16_t* text, int32_t length, void* data) {
    auto* st = static_cast<MathmlParseState*>(data);
    MathmlContext* ctx = st->context;
    while (length > 0 && mathmlIsTrimmed(text[0])) ++text, --length;
    while (length > 0 && mathmlIsTrimmed(text[length - 1])) --length;
    // Text outside every element is accepted only when it is blank.
    if (st->depth == 0) return length == 0;
    MathmlNode& node = st->nodes[st->stack[st->depth - 1]];
    bool italic = false, bold = false;
    switch (node.kind) {
        case kMmlI: case kMmlN: case kMmlText:
            mathmlTokenStyle(node, length, &italic, &bold);
            return mathmlMeasure(ctx, text, length, node.scriptLevel, italic, bold, &node.box);
        case kMmlO:
            return layoutOperator(ctx, st, node, text, length);
        default:
            // Non-blank character data in any other element makes the layout fail.
            return false;
    }
}

}  // namespace kvx
