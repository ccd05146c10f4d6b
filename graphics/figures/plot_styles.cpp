// Plot styles and colours.
#include "graphics/figures/plot_styles.h"

#include <cmath>
#include <cstring>

#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

const uint32_t kColourCycle[kColourCycleLength] = {0xFFFF0000u, 0xFF0000FFu, 0xFF008000u, 0xFF00FFFFu,
                                                   0xFF000000u, 0xFFFFFF00u, 0xFFFF00FFu};

namespace {

struct NamedColour {
    const char* name;
    uint32_t colour;
};

// The first name of a colour wins when a colour is turned back into a name.
constexpr NamedColour kColourNames[] = {
    {"black", 0xFF000000u},   {"blue", 0xFFFF0000u},     {"green", 0xFF008000u},  {"cyan", 0xFFFFFF00u},
    {"red", 0xFF0000FFu},     {"magenta", 0xFFFF00FFu},  {"yellow", 0xFF00FFFFu}, {"white", 0xFFFFFFFFu},
    {"aqua", 0xFFFFFF00u},    {"fuchsia", 0xFFFF00FFu},  {"gray", 0xFF808080u},   {"lime", 0xFF00FF00u},
    {"maroon", 0xFF000080u},  {"navy", 0xFF800000u},     {"olive", 0xFF008080u},  {"orange", 0xFF00A5FFu},
    {"purple", 0xFF800080u},  {"silver", 0xFFC0C0C0u},   {"teal", 0xFF808000u},   {"grey", 0xFF808080u},
    {"darkgray", 0xFFA9A9A9u}, {"darkgrey", 0xFFA9A9A9u}, {"darkgreen", 0xFF004000u},
};

// The colour of a style-string letter (lower case), or 0 for none.
uint32_t letterColour(char c) {
    switch (c) {
        case 'b': return 0xFFFF0000u;
        case 'r': return 0xFF0000FFu;
        case 'g': return 0xFF008000u;
        case 'y': return 0xFF00FFFFu;
        case 'k': return 0xFF000000u;
        case 'c': return 0xFFFFFF00u;
        case 'm': return 0xFFFF00FFu;
        case 'w': return 0xFFFFFFFFu;
        default: return 0;
    }
}

// The value of one hexadecimal digit in either case, or -1 for any other character.
int32_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 3, 4, 6 or 8 hexadecimal digits as RGBA (alpha 255 when not given).
bool parseHexColour(const char* digits, int32_t n, uint32_t* colour) {
    // The short forms (3 or 4 digits) use one digit per component; the long forms (6 or 8 digits)
    // use two.
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    for (int32_t i = 0; i < n; ++i)
        if (hexDigit(digits[i]) < 0) return false;
    const bool pairs = n >= 6;
    const int32_t components = pairs ? n / 2 : n;
    // Component k fills byte k from the low end, and alpha defaults to 255. For example, "f00"
    // gives 0xFF0000FF.
    uint32_t bytes[4] = {0, 0, 0, 255};
    for (int32_t k = 0; k < components; ++k)
        bytes[k] = pairs ? static_cast<uint32_t>(16 * hexDigit(digits[2 * k]) + hexDigit(digits[2 * k + 1]))
                         : static_cast<uint32_t>(17 * hexDigit(digits[k]));
    *colour = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    return true;
}

bool isColourLetter(char c) {
    // Upper-case letters are accepted, and applyAlternative reads them as thick. 'h' or 'H' starts
    // a hexadecimal colour.
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return letterColour(lower) != 0 || lower == 'h';
}

// The c != 0 test excludes the terminating NUL, which strchr would otherwise match.
bool isStyleCharacter(char c) { return c != '>' && std::strchr(" _-:!n.ox+*^v[<aAstf", c) != nullptr && c != 0; }

// One item of a style string.
struct Item {
    // start and length are offsets into the style text. colour says which slot of an alternative
    // the item fills.
    int32_t start, length;
    bool colour;
};

// The item at `position`: a character, or a whole 'h(...)'; 109 for a
// malformed hexadecimal colour or an unknown character.
int32_t readItem(const char* text, int32_t length, int32_t position, Item* item) {
    const char c = text[position];
    item->start = position;
    item->colour = isColourLetter(c);
    // The item runs to the first ')'. For example, "h(f00)-" gives a colour item of length 6
    // followed by '-'.
    if (c == 'h' || c == 'H') {
        if (position + 1 >= length || text[position + 1] != '(') return kUnknownOpt;
        int32_t end = position + 2;
        while (end < length && text[end] != ')') ++end;
        // A missing ')' gives 109.
        if (end >= length) return kUnknownOpt;
        uint32_t colour;
        if (!parseHexColour(text + position + 2, end - position - 2, &colour)) return kUnknownOpt;
        item->length = end + 1 - position;
        return kOk;
    }
    if (!item->colour && !isStyleCharacter(c)) return kUnknownOpt;
    item->length = 1;
    return kOk;
}

// One alternative: at most one colour item and one line or marker item.
struct Alternative {
    Item colour, mark;
    bool hasColour, hasMark;
};

// Splits the string into alternatives; calls visit(index, alternative) for
// each as it closes. 0 or 109.
template <typename Visit>
int32_t splitAlternatives(const char* text, int32_t length, Visit visit) {
    int32_t count = 0;
    Alternative open{};
    int32_t items = 0;  // items of the open alternative (0: none open)
    bool firstIsColour = false;
    auto close = [&]() {
        if (items > 0) visit(count++, open);
        items = 0;
    };
    for (int32_t p = 0; p < length;) {
        if (text[p] == ',') {
            // A comma at the very start is rejected. Any other comma only closes the open
            // alternative, so repeated or trailing commas add nothing.
            if (p == 0) return kUnknownOpt;
            close();
            ++p;
            continue;
        }
        Item item;
        const int32_t status = readItem(text, length, p, &item);
        if (status != kOk) return status;
        p += item.length;
        // An alternative holds at most one colour and one mark, and a second item of the other
        // kind completes and closes it. So "r-" is one alternative, while "r-o" and "rb" are two
        // each.
        if (items == 1 && item.colour != firstIsColour) {
            (item.colour ? open.colour : open.mark) = item;
            (item.colour ? open.hasColour : open.hasMark) = true;
            items = 2;
            close();
            continue;
        }
        close();
        open = Alternative{};
        (item.colour ? open.colour : open.mark) = item;
        (item.colour ? open.hasColour : open.hasMark) = true;
        firstIsColour = item.colour;
        items = 1;
    }
    // Closes the last open alternative. An empty text gives zero alternatives.
    close();
    return kOk;
}

void applyAlternative(const char* text, const Alternative& a, PlotStyle* s) {
    uint32_t c = 0;
    bool thick = false;
    if (a.hasColour) {
        const char letter = text[a.colour.start];
        // An upper-case colour letter means thick.
        thick = letter >= 'A' && letter <= 'Z';
        if (letter == 'h' || letter == 'H')
            parseHexColour(text + a.colour.start + 2, a.colour.length - 3, &c);
        else
            c = letterColour(static_cast<char>(thick ? letter - 'A' + 'a' : letter));
        // Any explicit colour ends automatic colouring.
        s->flags &= static_cast<uint8_t>(~kStyleAutoColour);
    }
    const uint8_t thickFlag = thick ? kStyleThick : 0;
    if (!a.hasMark) {
        // A colour alone sets the line colour. It also sets the marker edge and fill colours, but
        // only if the style already has a marker or fill.
        if (a.hasColour) {
            s->colour = c;
            if (s->marker != 0) s->markerEdgeColour = c;
            if (s->flags & kStyleFill) s->fillColour = c;
        }
        s->flags |= thickFlag;
    } else {
        const char m = text[a.mark.start];
        switch (m) {
            case ' ':
                s->lineStyle = 0;
                s->marker = 0;
                break;
            case '_': case '-': case ':': case '!': case 'n':
                s->lineStyle = m;
                s->marker = 0;
                if (a.hasColour) s->colour = c;
                s->flags |= thickFlag;
                break;
            case 'a': case 'A': case 's':
                s->lineStyle = '_';
                s->marker = 0;
                if (a.hasColour) s->colour = c;
                // These marks replace all the flags, rather than adding to them, keeping only the
                // thick bit.
                s->flags = static_cast<uint8_t>((m == 'a' ? 0x10 : m == 'A' ? 0x18 : 0x40) | thickFlag);
                break;
            case 't':
                s->lineStyle = '_';
                s->marker = 'o';
                // Stems use an 'o' marker, and a colour sets both the line and the marker edge.
                if (a.hasColour) s->colour = s->markerEdgeColour = c;
                s->flags = static_cast<uint8_t>(kStyleStems | thickFlag);
                break;
            case 'f':
                s->lineStyle = 0;
                s->marker = 0;
                if (a.hasColour) s->fillColour = s->colour = c;
                // A fill with no colour keeps automatic colouring.
                s->flags = static_cast<uint8_t>(kStyleFill | (a.hasColour ? 0 : kStyleAutoColour));
                break;
            default:  // markers; '<' draws a diamond
                s->lineStyle = 0;
                s->marker = m == '<' ? 'd' : m;
                if (a.hasColour) s->markerEdgeColour = c;
                s->flags |= thickFlag;
                break;
        }
    }
    // A thick style turns the 'n' line style into a solid line.
    if ((s->flags & kStyleThick) && s->lineStyle == 'n') s->lineStyle = '_';
}

}  // namespace

void initPlotStyle(PlotStyle* s) {
    // Zeroing first leaves every field not set below at 0, so there is no marker, width or size.
    std::memset(s, 0, sizeof *s);
    s->lineStyle = '_';
    s->flags = kStyleAutoColour;
    s->colour = s->fillColour = s->markerEdgeColour = kColourBlack;
    s->markerFaceColour = kColourWhite;
}

int32_t parseStyleString(const char* text, int32_t length, int32_t wanted, int32_t* count, PlotStyle* style) {
    // A null text or a negative length is treated as empty, giving 0 alternatives.
    if (text == nullptr || length < 0) length = 0;
    int32_t n = 0;
    const int32_t status = splitAlternatives(text, length, [&](int32_t index, const Alternative& a) {
        n = index + 1;
        // Only the alternative whose index equals wanted is applied; -1 just counts.
        if (style != nullptr && index == wanted) applyAlternative(text, a, style);
    });
    if (count != nullptr) *count = n;
    return status;
}

int32_t parseStyleAlternative(const char* text, int32_t length, int32_t i, const PlotStyle* base, PlotStyle* style) {
    if (base != nullptr)
        *style = *base;
    else
        initPlotStyle(style);
    int32_t count = 0;
    int32_t status = parseStyleString(text, length, -1, &count, nullptr);
    // With no alternatives, the style stays a copy of the base.
    if (status != kOk || count == 0) return status;
    // A negative i wraps. With 3 alternatives, i = -1 picks 2 and i = 5 picks 2.
    const int32_t wanted = ((i % count) + count) % count;
    return parseStyleString(text, length, wanted, nullptr, style);
}

bool parseColorText(const char* text, int32_t length, uint32_t* colour) {
    if (text == nullptr) return false;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    // The total lengths 4, 5, 7 and 9 give the 3, 4, 6 and 8 digits that parseHexColour accepts.
    if (n > 0 && text[0] == '#' && (n == 4 || n == 5 || n == 7 || n == 9))
        return parseHexColour(text + 1, static_cast<int32_t>(n - 1), colour);
    for (const NamedColour& entry : kColourNames) {
        if (std::strlen(entry.name) != n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) {
            // ASCII letters are compared without regard to case, and the first matching name in
            // table order wins.
            const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
            same = c == entry.name[i];
        }
        if (same) {
            *colour = entry.colour;
            return true;
        }
    }
    return false;
}

const char* colourName(uint32_t colour) {
    // Only colours with 0xFF in the top byte can have a name.
    if ((colour >> 24) != 0xFF) return nullptr;
    for (const NamedColour& entry : kColourNames)
        if (entry.colour == colour) return entry.name;
    return nullptr;
}

uint8_t colourComponent(double v) {
    // The value is scaled by 255.9 and floored, so 1.0 gives 255 and 0.5 gives 127. Only the low
    // byte is kept, so 2.0 gives 511 and then 255.
    const double t = std::floor(255.9 * v);
    int64_t i = 0;
    if (std::isnan(t))
        i = 0;
    else if (t >= 9223372036854775807.0)
        i = INT64_MAX;
    else if (t <= -9223372036854775808.0)
        i = INT64_MIN;
    else
        i = static_cast<int64_t>(t);
    return static_cast<uint8_t>(static_cast<uint64_t>(i) & 0xFF);
}

int32_t popColorValue(EngineContext* ctx, uint32_t* colour, bool* given) {
    *given = false;
    int32_t status = kOk;
    if (isCharValue(ctx, 0)) {
        char16_t* units = nullptr;
        int32_t length = 0;
        status = getCharArrayText(ctx, 0, &units, &length);
        if (status == kOk && length > 0) {
            // Names and '#' forms are ASCII: anything else is unknown.
            char text[16];
            // A text of 16 or more units, or one containing any non-ASCII unit, fails and raises
            // the unknown-colour error.
            bool ascii = length < static_cast<int32_t>(sizeof text);
            for (int32_t i = 0; ascii && i < length; ++i) {
                ascii = units[i] < 0x80;
                text[i] = static_cast<char>(units[i]);
            }
            if (ascii && parseColorText(text, length, colour))
                *given = true;
            else
                status = raiseErrorById(ctx, "hx:colorname", -1, "Unknown color name", -1);
        }
        // The text is popped whether or not it parsed.
        popValue(ctx);
        return status;
    }
    ArrayView view;
    status = viewArray(ctx, 0, &view);
    const bool logical = status == kOk && view.subtype == kBlockLogicalArray;
    // Logical and complex arrays are a wrong type.
    if (status != kOk || logical || isComplexCode(view.code)) {
        popValue(ctx);
        return kWrongType;
    }
    // An empty array returns kOk with given still false, which readColorField turns into an absent
    // field.
    if (view.numel == 0) {
        popValue(ctx);
        return kOk;
    }
    const bool real = isDoubleCode(view.code) || isSingleCode(view.code);
    // Only double, single, uint8 or uint16 arrays with 1, 3 or 4 elements are accepted; any other
    // size gives kBadSize.
    if (!real && view.code != kCodeUint8 && view.code != kCodeUint16) status = kWrongType;
    else if (view.numel != 1 && view.numel != 3 && view.numel != 4) status = kBadSize;
    if (status != kOk) {
        popValue(ctx);
        return status;
    }
    uint32_t bytes[4] = {0, 0, 0, 255};
    // A uint16 component keeps its high byte: 65535 gives 255, and 256 gives 1.
    for (int64_t k = 0; k < view.numel; ++k) {
        uint32_t b;
        if (view.code == kCodeDouble)
            b = colourComponent(static_cast<const double*>(view.elements)[k]);
        else if (isSingleCode(view.code))
            b = colourComponent(static_cast<const float*>(view.elements)[k]);
        else if (view.code == kCodeUint8)
            b = static_cast<const uint8_t*>(view.elements)[k];
        else
            b = static_cast<const uint16_t*>(view.elements)[k] >> 8;
        bytes[k] = b;
    }
    // A single value is copied into all three colour components as a grey, and alpha stays 255.
    if (view.numel == 1) bytes[1] = bytes[2] = bytes[0];
    *colour = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    *given = true;
    popValue(ctx);
    return kOk;
}

}  // namespace kvx
