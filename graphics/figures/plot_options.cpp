// Plot, font and margin options and their conversions to and from styles.
#include "graphics/figures/plot_options.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "graphics/figures/plot_styles.h"

namespace kvx {

// Each accepted line-style text maps to the character stored in PlotStyle::lineStyle. A single
// space maps to 0 (no line). readKeywordField stops at the entry whose text is null.
const KeywordEntry kLineStyleKeywords[] = {
    {" ", 0}, {"_", '_'}, {"-", '-'}, {":", ':'}, {"!", '!'}, {nullptr, 0},
};

// Both "[" and "[]" store '[', and "<>" stores 'd'. styleToOptions writes 'd' back as "<>", so a
// diamond marker reads back to the same character.
const KeywordEntry kMarkerKeywords[] = {
    {".", '.'}, {"o", 'o'}, {"x", 'x'}, {"+", '+'}, {"*", '*'}, {"^", '^'}, {"v", 'v'},
    {"<", '<'}, {">", '>'}, {"<>", 'd'}, {"[", '['}, {"[]", '['}, {nullptr, 0},
};

namespace {

// Length limit passed to internSymbol when appendField interns a field name.
constexpr int32_t kMaxFieldName = 32;

// Truncates toward zero into int32. NaN and any value at or below 0 give 0, and values from
// 2147483647 up give INT32_MAX. For example, 2.9 gives 2.
int32_t clampedInt32(double v) {
    if (std::isnan(v) || v <= 0.0) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Pushes field `name` of element `element` of the structure (array) at
// depth; 39 when absent, and also when it holds [] or ''.
int32_t pushField(EngineContext* ctx, const char* name, int32_t element, int32_t depth) {
    // An id of 0 means the name was never interned, so no structure can hold such a field; it is
    // reported absent without touching the stack.
    const int32_t id = findSymbol(ctx, name, -1);
    if (id == 0) return kUndefField;
    // On success the field's value is left on top of the stack, and every caller pops it.
    const int32_t status = pushStructArrayField(ctx, id, depth, element);
    if (status != kOk) return status;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    // Empty non-container values such as [] or '' are popped and reported as absent, so an empty
    // field lets the caller keep its default. An empty container is kept.
    if (!isContainerFlags(d->flags) && getDimensions(ctx, 0, &ndims, dims, &numel) == kOk && numel == 0) {
        popValue(ctx);
        return kUndefField;
    }
    return kOk;
}

// Any nonzero result from isStructValue counts, so both a scalar structure and a structure array
// pass.
bool isStructOrArray(EngineContext* ctx, int32_t depth) { return isStructValue(ctx, depth) != 0; }

// A structure (array) with at least one field, each named in the plot
// option table (names compared exactly).
bool isPlotOptionStruct(EngineContext* ctx, int32_t depth) {
    if (!isStructOrArray(ctx, depth)) return false;
    int32_t ndims = 0, numel = 0, fields = 0;
    int32_t dims[kMaxDims];
    ElementRecord* record = nullptr;
    // Read as a structure ('s'). This yields the field count and the first field record, and the
    // loop below walks the records with next() once per field.
    if (getContainerArgument(ctx, depth, 's', &ndims, dims, &numel, &fields, &record) != kOk) return false;
    // A structure with no fields never counts as an option structure.
    if (fields < 1 || record == nullptr) return false;
    for (int32_t i = 0; i < fields; ++i, record = record->next()) {
        const char* text = nullptr;
        int32_t length = 0;
        // A single field name missing from kPlotOptions rejects the whole structure.
        if (getSymbolName(ctx, record->nameId, &text, &length) != kOk || findOption(text, length, kPlotOptions) < 0)
            return false;
    }
    return true;
}

// The element count of the container at depth, read as a list or cell ('c') or as a structure
// array ('s'); the other outputs are discarded.
int32_t elementCount(EngineContext* ctx, int32_t depth, char kind, int32_t* count) {
    int32_t ndims = 0, fields = 0;
    int32_t dims[kMaxDims];
    ElementRecord* record = nullptr;
    return getContainerArgument(ctx, depth, kind, &ndims, dims, count, &fields, &record);
}

// Named-argument keys carry kFlagKey. A key at depth + 1 makes the argument at depth its value,
// and mergePlotOptionArguments and joinStyleText both rely on that pairing.
bool isKeyAt(EngineContext* ctx, int32_t depth) { return (descriptorAt(ctx, depth)->flags & kFlagKey) != 0; }

// Applies element `element` of the option structure (array) at depth. As
// an overlay (options given after a style text) absent fields keep what the
// style has, and a colour given alone also colours the marker edges.
int32_t applyOptionStruct(EngineContext* ctx, int32_t depth, int32_t element, PlotStyle* s, bool overlay = false) {
    // Records whether the field was present and turns kUndefField into kOk. An absent field is
    // therefore no error, while any other failure stops the reading at once.
    auto optional = [](int32_t status, bool* given) {
        *given = status == kOk;
        return status == kUndefField ? kOk : status;
    };
    bool given = false;
    int32_t status;
    char key = 0;
    // Marker, then the width (a positive width draws a line), then the style.
    if ((status = optional(readKeywordField(ctx, "Marker", element, depth, kMarkerKeywords, &key), &given)) != kOk)
        return status;
    // A marker clears the line style, so a marker alone draws no line. The later LineWidth or
    // LineStyle steps can bring a line back.
    if (given) {
        s->marker = key;
        s->lineStyle = 0;
    }
    double width = 0.0;
    if ((status = optional(readRealField(ctx, "LineWidth", element, depth, &width), &given)) != kOk) return status;
    // Outside an overlay, an absent width resets the stored width to 0. In an overlay, the width
    // from the style text stays. A width of 1.5 is stored as 1500000.
    if (given || !overlay) s->lineWidth = storedStyleSize(given ? width : 0.0);
    // A positive width on a style with no line (0 or ' ') switches on the solid '_' line so the
    // width shows. For example, Marker "o" with LineWidth 2 joins the markers with a line.
    if (given && width > 0.0 && (s->lineStyle == ' ' || s->lineStyle == 0)) s->lineStyle = '_';
    if ((status = optional(readKeywordField(ctx, "LineStyle", element, depth, kLineStyleKeywords, &key), &given)) !=
        kOk)
        return status;
    // LineStyle is read last, so it overrides the line chosen by the marker and width steps.
    if (given) s->lineStyle = key;
    // Flags.
    struct FlagField {
        const char* name;
        uint8_t bit;
        bool clearWhenFalse;
    };
    const FlagField flagFields[] = {
        {"Stairs", kStyleStairs, true}, {"Fill", kStyleFill, true},           {"Stems", kStyleStems, false},
        {"ArrowEnd", kStyleArrowEnd, false}, {"ArrowStart", kStyleArrowStart, false},
    };
    for (const FlagField& f : flagFields) {
        bool on = false;
        if ((status = optional(readBooleanField(ctx, f.name, element, depth, &on), &given)) != kOk) return status;
        // In an overlay, an absent flag keeps the text's setting; otherwise an absent flag counts
        // as false.
        if (!given && overlay) continue;
        if (!given) on = false;
        if (on)
            s->flags |= f.bit;
        else if (f.clearWhenFalse)
            s->flags &= static_cast<uint8_t>(~f.bit);
        // Stems get an 'o' marker and a solid line when the style has none.
        if (on && f.bit == kStyleStems) {
            if (s->marker == 0) s->marker = 'o';
            if (s->lineStyle == 0 || s->lineStyle == ' ') s->lineStyle = '_';
        }
    }
    double size = 0.0;
    if ((status = optional(readRealField(ctx, "Size", element, depth, &size), &given)) != kOk) return status;
    // Size follows the LineWidth rule: absent outside an overlay resets it to 0, and it is stored
    // in millionths.
    if (given || !overlay) s->size = storedStyleSize(given ? size : 0.0);
    // Colours.
    uint32_t colour = 0;
    // FillColor is read before Color because the fallback branch for Color copies the fill colour.
    if ((status = optional(readColorField(ctx, "FillColor", element, depth, &colour), &given)) != kOk) return status;
    const bool fillGiven = given;
    if (given) {
        s->fillColour = colour;
        // A fill colour also switches filling on and ends automatic colouring.
        s->flags = static_cast<uint8_t>((s->flags | kStyleFill) & ~kStyleAutoColour);
    }
    if ((status = optional(readColorField(ctx, "Color", element, depth, &colour), &given)) != kOk) return status;
    const bool colourGiven = given;
    if (given) {
        s->colour = colour;
        s->flags &= static_cast<uint8_t>(~kStyleAutoColour);
    } else if ((s->flags & kStyleFill) && (!overlay || fillGiven)) {
        s->flags &= static_cast<uint8_t>(~kStyleThick);
        s->lineStyle = '_';
        s->colour = s->fillColour;
    }
    if ((status = optional(readColorField(ctx, "MarkerEdgeColor", element, depth, &colour), &given)) != kOk)
        return status;
    if (given) {
        s->markerEdgeColour = colour;
        s->flags &= static_cast<uint8_t>(~kStyleAutoColour);
    } else if (!overlay || colourGiven) {
        s->markerEdgeColour = s->colour;
    }
    if ((status = optional(readColorField(ctx, "MarkerFaceColor", element, depth, &colour), &given)) != kOk)
        return status;
    if (given) {
        s->markerFaceColour = colour;
        s->flags &= static_cast<uint8_t>(~kStyleAutoColour);
    } else if (!overlay) {
        s->markerFaceColour = kColourWhite;
        s->flags |= kStyleNoMarkerFace;
    }
    return kOk;
}

// Interns a field name and appends the value on top to the structure below.
int32_t appendField(EngineContext* ctx, const char* name) {
    int32_t id = 0;
    // The name is interned with at most kMaxFieldName characters. appendNamedField then attaches
    // the value on top to the structure below it.
    int32_t status = internSymbol(ctx, name, -1, kMaxFieldName, &id);
    if (status == kOk) status = appendNamedField(ctx, id);
    return status;
}

// The number of alternatives of the style text at depth; 0 when the text is
// empty or not a style string.
int32_t styleTextAlternatives(EngineContext* ctx, int32_t depth) {
    // Works on a duplicate so the argument itself stays on the stack. A non-text value, or a
    // failed duplicate, gives 0.
    if (!isCharValue(ctx, depth) || duplicateValues(ctx, depth, 1) != kOk) return 0;
    char* text = nullptr;
    int32_t length = 0, count = 0;
    // A text that fails to parse counts as 0 alternatives, so joinStyleText never joins a
    // malformed text.
    if (getNarrowString(ctx, 0, &text, &length) != kOk || parseStyleString(text, length, -1, &count, nullptr) != kOk)
        count = 0;
    popValue(ctx);
    return count;
}

// The options structure just made from named arguments (the first
// positional argument from the top, *n arguments) joins the style text
// before it (response options structures between them aside): the text is
// replaced by the pair {text, options}, and the structure removed.
int32_t joinStyleText(EngineContext* ctx, int32_t* n) {
    int32_t s = 0;
    while (s + 1 < *n && isKeyAt(ctx, s + 1)) s += 2;
    // Only a structure in that position is joined; for anything else the arguments are left as
    // they are.
    if (s >= *n || !isStructValue(ctx, s)) return kOk;
    int32_t t = s + 1;
    while (t < *n && isStructValue(ctx, t) && !isPlotOptionStruct(ctx, t)) ++t;
    // The text must itself be positional: neither a key nor the value of a key.
    if (t >= *n || isKeyAt(ctx, t) || (t + 1 < *n && isKeyAt(ctx, t + 1))) return kOk;
    if (styleTextAlternatives(ctx, t) < 1) return kOk;
    // The text is duplicated before the structure. The pair built from them is what isJoinedStyle
    // recognises later: a text as element 1 and a structure as element 2.
    int32_t status = duplicateValues(ctx, t, 1);
    if (status == kOk) status = duplicateValues(ctx, s + 1, 1);
    if (status == kOk) status = packValues(ctx, 2, 0, nullptr, 0);
    // The pair on top; the structure at s + 1, the text at t + 1.
    if (status == kOk) status = dropValues(ctx, s + 1, 1);
    if (status == kOk) status = rotateValues(ctx, t + 1, t);
    if (status == kOk) status = dropValues(ctx, t - 1, 1);
    // The text and the structure became one pair, so the argument count drops by one.
    if (status == kOk) *n -= 1;
    return status;
}

// The pair {style text, options structure} at depth: the text's number of
// alternatives, and alternative i on the base with the options laid over it.
int32_t parseJoinedStyle(EngineContext* ctx, int32_t depth, const PlotStyle* base, int32_t i, PlotStyle* style,
                         int32_t* count) {
    // Element 1 is the text. Its alternative i is parsed on the base, and *count receives its
    // number of alternatives.
    int32_t status = pushContainerElement(ctx, depth, 1);
    if (status != kOk) return status;
    status = parsePlotStyleArgument(ctx, 0, base, i, style, count);
    popValue(ctx);
    // With a null style only the count is wanted, so the options element is not read.
    if (status != kOk || style == nullptr) return status;
    if ((status = pushContainerElement(ctx, depth, 2)) != kOk) return status;
    // The options are applied as an overlay, so fields they lack keep the values from the text's
    // alternative.
    status = applyOptionStruct(ctx, 0, 1, style, true);
    popValue(ctx);
    return status;
}

// True for a list of two elements, a text and then a structure.
bool isJoinedStyle(EngineContext* ctx, int32_t depth) {
    int32_t count = 0;
    // Accepts only a list or cell of exactly two elements. Each element is pushed, tested and
    // popped in turn.
    if (elementCount(ctx, depth, 'c', &count) != kOk || count != 2) return false;
    if (pushContainerElement(ctx, depth, 1) != kOk) return false;
    bool joined = isCharValue(ctx, 0) != 0;
    popValue(ctx);
    if (!joined || pushContainerElement(ctx, depth, 2) != kOk) return false;
    joined = isStructValue(ctx, 0) != 0;
    popValue(ctx);
    return joined;
}

}  // namespace

// Sizes are stored in millionths: 2.5 becomes 2500000. styleToOptions multiplies by 1e-6 to give
// the value back.
int32_t storedStyleSize(double v) { return clampedInt32(std::floor(1e6 * v)); }

bool isPlotOptionArgument(EngineContext* ctx, int32_t depth) {
    // Any char array counts here, before it is parsed as a style string.
    if (isCharValue(ctx, depth)) return true;
    if (isStructOrArray(ctx, depth)) return isPlotOptionStruct(ctx, depth);
    if (!isListOrCellValue(ctx, depth)) return false;
    int32_t count = 0;
    // A list or cell is judged by its first element alone, recursively, so {{structure}} also
    // qualifies. An empty list does not.
    if (elementCount(ctx, depth, 'c', &count) != kOk || count < 1) return false;
    if (pushContainerElement(ctx, depth, 1) != kOk) return false;
    const bool first = isPlotOptionArgument(ctx, 0);
    popValue(ctx);
    return first;
}

int32_t mergePlotOptionArguments(EngineContext* ctx, int32_t* n, bool joinText) {
    // The last structure-typed style argument, named-argument values aside.
    int32_t found = -1;
    // The search runs from the top of the stack, so the first match is the last such argument.
    for (int32_t depth = 0; depth < *n && found < 0; ++depth) {
        // Keys and the values of named arguments are skipped.
        if (isKeyAt(ctx, depth) || (depth + 1 < *n && isKeyAt(ctx, depth + 1))) continue;
        if (isStructOrArray(ctx, depth) && isPlotOptionStruct(ctx, depth)) found = depth;
    }
    if (found >= 0) {
        int32_t count = 0;
        const int32_t status = elementCount(ctx, found, 's', &count);
        if (status != kOk) return status;
        // A structure array of two or more elements gives one style per element, so named options
        // are not folded into it.
        if (count >= 2) return kOk;
        // Otherwise the named plot options are collected into the structure found, passed as the
        // target.
        return collectOptionArguments(ctx, n, found, 1, kPlotOptions);
    }
    const int32_t before = *n;
    // A target of -1 makes collectOptionArguments build a new structure.
    const int32_t status = collectOptionArguments(ctx, n, -1, 1, kPlotOptions);
    // If *n is unchanged, nothing was collected and there is no new structure to join.
    if (status != kOk || !joinText || *n == before) return status;
    return joinStyleText(ctx, n);
}

int32_t parsePlotStyleArgument(EngineContext* ctx, int32_t depth, const PlotStyle* base, int32_t i,
                               PlotStyle* style, int32_t* count) {
    if (isCharValue(ctx, depth)) {
        char* text = nullptr;
        int32_t length = 0;
        // Style strings are ASCII; the narrowed copy is taken from a duplicate.
        int32_t status = duplicateValues(ctx, depth, 1);
        if (status == kOk) status = getNarrowString(ctx, 0, &text, &length);
        int32_t n = 0;
        // This first pass only counts alternatives. *count receives n even when a later step
        // fails.
        if (status == kOk) status = parseStyleString(text, length, -1, &n, nullptr);
        if (status == kOk && style != nullptr) status = parseStyleAlternative(text, length, i, base, style);
        popValue(ctx);
        if (count != nullptr) *count = n;
        return status;
    }
    const bool list = isListOrCellValue(ctx, depth) != 0;
    if (!list && !isStructOrArray(ctx, depth)) return kWrongType;
    if (list && isJoinedStyle(ctx, depth)) return parseJoinedStyle(ctx, depth, base, i, style, count);
    int32_t n = 0;
    int32_t status = elementCount(ctx, depth, list ? 'c' : 's', &n);
    if (status != kOk) return status;
    if (count != nullptr) *count = n;
    if (style == nullptr) return kOk;
    if (base != nullptr)
        *style = *base;
    else
        initPlotStyle(style);
    if (n == 0) return kOk;
    // Wraps i into 1..n, negative i included. With n = 3, i = -1 gives 3 and i = 4 gives 2.
    const int32_t element = ((i % n) + n) % n + 1;
    // A structure array applies its chosen element directly, not as an overlay.
    if (!list) return applyOptionStruct(ctx, depth, element, style);
    status = pushContainerElement(ctx, depth, element);
    if (status != kOk) return status;
    // A list element that is not a structure is a wrong type (46).
    status = isStructValue(ctx, 0) ? applyOptionStruct(ctx, 0, 1, style) : kWrongType;
    popValue(ctx);
    return status;
}

int32_t readKeywordField(EngineContext* ctx, const char* name, int32_t element, int32_t depth,
                         const KeywordEntry* table, char* value) {
    int32_t status = pushField(ctx, name, element, depth);
    if (status != kOk) return status;
    char text[8];
    int32_t length = 0;
    // A non-text field, or any failure to copy it into the small buffer, is reported as 109
    // (kUnknownOpt).
    status = isCharValue(ctx, 0) ? copyStringArgument(ctx, 0, text, sizeof text, &length) : kUnknownOpt;
    popValue(ctx);
    if (status != kOk) return kUnknownOpt;
    for (const KeywordEntry* k = table; k->text != nullptr; ++k) {
        // The match is exact and case-sensitive on both length and bytes, and the first matching
        // table entry wins.
        if (static_cast<int32_t>(std::strlen(k->text)) == length && std::memcmp(k->text, text, length) == 0) {
            *value = k->value;
            return kOk;
        }
    }
    return kUnknownOpt;
}

int32_t readBooleanField(EngineContext* ctx, const char* name, int32_t element, int32_t depth, bool* value) {
    int32_t status = pushField(ctx, name, element, depth);
    if (status != kOk) return status;
    uint8_t b = 0;
    // popBooleanScalar takes off the value that pushField left on top.
    status = popBooleanScalar(ctx, &b);
    if (status == kOk) *value = b != 0;
    return status;
}

int32_t readRealField(EngineContext* ctx, const char* name, int32_t element, int32_t depth, double* value) {
    int32_t status = pushField(ctx, name, element, depth);
    if (status != kOk) return status;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    // More than one element gives 109 before popRealScalar runs, so vectors are rejected rather
    // than partly read.
    if (getDimensions(ctx, 0, &ndims, dims, &numel) == kOk && numel > 1) {
        popValue(ctx);
        return kUnknownOpt;
    }
    return popRealScalar(ctx, value);
}

int32_t readColorField(EngineContext* ctx, const char* name, int32_t element, int32_t depth, uint32_t* value) {
    int32_t status = pushField(ctx, name, element, depth);
    if (status != kOk) return status;
    bool given = false;
    status = popColorValue(ctx, value, &given);
    // A colour that popColorValue reports as not given counts as an absent field.
    if (status == kOk && !given) status = kUndefField;
    return status;
}

int32_t readFontOptions(EngineContext* ctx, FontSpec* font) {
    // Zeroing clears the style bits and the size, and leaves the name NUL-filled. Black is the
    // default colour.
    std::memset(font, 0, sizeof *font);
    font->colour = kColourBlack;
    // Depth 0 and element 1: the font structure left on top of the stack.
    int32_t status = pushField(ctx, "Font", 1, 0);
    if (status == kOk) {
        char16_t* units = nullptr;
        int32_t length = 0;
        status = isCharValue(ctx, 0) ? getCharArrayText(ctx, 0, &units, &length) : kWrongType;
        // Four bytes per UTF-16 unit leave room for the whole encoding before it is cut.
        char bytes[4 * kFontNameBytes];
        int32_t written = 0;
        if (status == kOk) {
            // At most 31 bytes, never cutting a UTF-8 sequence.
            const int32_t take = length < kFontNameBytes - 1 ? length : kFontNameBytes - 1;
            // A failed encoding leaves the name empty.
            if (!encodeCharsetText(ctx, take, units, 0, bytes, sizeof bytes, &written)) written = 0;
            // When the encoding exceeds the limit, written steps back while the byte at the cut is
            // a UTF-8 continuation byte, so the cut falls on the start of a sequence.
            if (written > kFontNameBytes - 1) {
                written = kFontNameBytes - 1;
                while (written > 0 && (static_cast<uint8_t>(bytes[written]) & 0xC0) == 0x80) --written;
            }
            // written never exceeds kFontNameBytes - 1, so the byte zeroed by memset after the
            // copy still ends the name.
            std::memcpy(font->name, bytes, static_cast<size_t>(written));
        }
        popValue(ctx);
    }
    // An absent or empty Font field leaves the name empty; any other error stops the reading.
    if (status != kOk && status != kUndefField) return status;
    struct StyleBit {
        const char* name;
        uint8_t bit;
    };
    for (const StyleBit& b : {StyleBit{"Bold", kFontBold}, StyleBit{"Italic", kFontItalic},
                              StyleBit{"Underline", kFontUnderline}, StyleBit{"Outline", kFontOutline}}) {
        bool on = false;
        status = readBooleanField(ctx, b.name, 1, 0, &on);
        // Style flags that are absent stay off.
        if (status == kOk && on) font->style |= b.bit;
        if (status != kOk && status != kUndefField) return status;
    }
    // An absent Size keeps 0, which fontToOptions writes back as [].
    status = readRealField(ctx, "Size", 1, 0, &font->size);
    if (status != kOk && status != kUndefField) return status;
    status = readColorField(ctx, "Color", 1, 0, &font->colour);
    // With no Color field, kFontNoColour is set so fontToOptions omits Color; the stored colour
    // stays black.
    if (status == kUndefField) font->style |= kFontNoColour;
    else if (status != kOk) return status;
    return kOk;
}

int32_t readMarginOptions(EngineContext* ctx, PlotMargin* margin) {
    std::memset(margin, 0, sizeof *margin);
    // Default margin: left 4, right 1, top and bottom 1.5. The centred label width and height stay
    // 0 from the memset.
    margin->left = 4.0;
    margin->right = 1.0;
    margin->top = 1.5;
    margin->bottom = 1.5;
    struct RealField {
        const char* name;
        double* value;
    };
    for (const RealField& f : {RealField{"Left", &margin->left}, RealField{"Right", &margin->right},
                               RealField{"Top", &margin->top}, RealField{"Bottom", &margin->bottom},
                               RealField{"CenteredLabelWidth", &margin->centeredLabelWidth},
                               RealField{"CenteredLabelHeight", &margin->centeredLabelHeight}}) {
        const int32_t status = readRealField(ctx, f.name, 1, 0, f.value);
        if (status != kOk && status != kUndefField) return status;
    }
    bool fixed = false;
    int32_t status = pushField(ctx, "FixedControlVPos", 1, 0);
    if (status == kOk) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        // The same single-element rule as readRealField, after which the field is read as a
        // logical.
        if (getDimensions(ctx, 0, &ndims, dims, &numel) == kOk && numel > 1) {
            popValue(ctx);
            return kUnknownOpt;
        }
        uint8_t b = 0;
        status = popBooleanScalar(ctx, &b);
        fixed = b != 0;
    }
    if (status != kOk && status != kUndefField) return status;
    // An absent FixedControlVPos field gives 0.
    margin->fixedControlVPos = fixed ? 1 : 0;
    return kOk;
}

int32_t pushBooleanField(EngineContext* ctx, const char* name, bool value) {
    // The value is pushed first, and appendField then attaches it to the structure below.
    const int32_t status = pushLogical(ctx, value ? 1 : 0);
    return status != kOk ? status : appendField(ctx, name);
}

int32_t pushStringField(EngineContext* ctx, const char* name, const char* text, int32_t length) {
    const int32_t status = pushUtf8String(ctx, length, text);
    return status != kOk ? status : appendField(ctx, name);
}

int32_t pushRealField(EngineContext* ctx, const char* name, double value) {
    const int32_t status = pushDouble(ctx, value);
    return status != kOk ? status : appendField(ctx, name);
}

int32_t pushColorField(EngineContext* ctx, const char* name, uint32_t colour) {
    // A colour that colourName can name is written as its first name, as a text.
    if (const char* named = colourName(colour)) return pushStringField(ctx, name, named, -1);
    // Byte k of the row is bits 8k to 8k+7. Opaque colours give three bytes; others keep the
    // fourth (alpha) byte.
    const bool opaque = (colour >> 24) == 0xFF;
    const int32_t dims[2] = {1, opaque ? 3 : 4};
    void* data = nullptr;
    int32_t status = pushIntegerArray(ctx, 2, dims, 1, 1, &data);
    if (status != kOk) return status;
    for (int32_t k = 0; k < dims[1]; ++k) static_cast<uint8_t*>(data)[k] = static_cast<uint8_t>(colour >> (8 * k));
    return appendField(ctx, name);
}

int32_t styleToOptions(EngineContext* ctx, const PlotStyle& s) {
    // step runs each push only while all earlier pushes succeeded, so the first failing status is
    // the one returned.
    int32_t status = pushEmptyStruct(ctx);
    auto step = [&](auto push) {
        if (status == kOk) status = push();
    };
    // A character as a one-letter text ('<>' for the diamond, so that it
    // reads back).
    auto character = [&](const char* name, char c) {
        const char text[2] = {c, 0};
        // 'd' is written as "<>" because readKeywordField maps "<>" to 'd'.
        return pushStringField(ctx, name, c == 'd' ? "<>" : text, -1);
    };
    if (s.flags & kStyleArrowEnd) step([&] { return pushBooleanField(ctx, "ArrowEnd", true); });
    if (s.flags & kStyleArrowStart) step([&] { return pushBooleanField(ctx, "ArrowStart", true); });
    step([&] { return pushColorField(ctx, "Color", s.colour); });
    if (s.flags & kStyleFill) {
        step([&] { return pushBooleanField(ctx, "Fill", true); });
        step([&] { return pushColorField(ctx, "FillColor", s.fillColour); });
        // A filled style writes LineStyle only when it has a line. An unfilled style always writes
        // it, using ' ' for none.
        if (s.lineStyle != 0 && s.lineStyle != ' ') step([&] { return character("LineStyle", s.lineStyle); });
    } else {
        step([&] { return character("LineStyle", s.lineStyle != 0 ? s.lineStyle : ' '); });
    }
    // The stored millionths are scaled back by 1e-6. A zero width is omitted, and reading it back
    // then gives 0.
    if (s.lineWidth != 0) step([&] { return pushRealField(ctx, "LineWidth", s.lineWidth * 1e-6); });
    if (s.marker != 0) {
        step([&] { return character("Marker", s.marker); });
        // Marker colours are written only when automatic colouring is off.
        if (!(s.flags & kStyleAutoColour)) {
            step([&] { return pushColorField(ctx, "MarkerEdgeColor", s.markerEdgeColour); });
            step([&] { return pushColorField(ctx, "MarkerFaceColor", s.markerFaceColour); });
        }
    }
    const bool arrow = (s.flags & (kStyleArrowEnd | kStyleArrowStart)) != 0;
    // Size is written only when a marker or an arrow uses it.
    if (s.size != 0 && (s.marker != 0 || arrow)) step([&] { return pushRealField(ctx, "Size", s.size * 1e-6); });
    if (s.flags & kStyleStairs) step([&] { return pushBooleanField(ctx, "Stairs", true); });
    if (s.flags & kStyleStems) step([&] { return pushBooleanField(ctx, "Stems", true); });
    return status;
}

int32_t fontToOptions(EngineContext* ctx, const FontSpec& f) {
    int32_t status = pushEmptyStruct(ctx);
    if (status == kOk)
        status = pushStringField(ctx, "Font", f.name, static_cast<int32_t>(strnlen(f.name, sizeof f.name)));
    if (status == kOk) {
        // A size of 0 becomes [], which readFontOptions treats as absent, so the font round-trips.
        status = f.size != 0.0 ? pushDouble(ctx, f.size) : pushEmpty(ctx);
        if (status == kOk) status = appendField(ctx, "Size");
    }
    if (status == kOk) status = pushBooleanField(ctx, "Bold", (f.style & kFontBold) != 0);
    if (status == kOk) status = pushBooleanField(ctx, "Italic", (f.style & kFontItalic) != 0);
    if (status == kOk) status = pushBooleanField(ctx, "Underline", (f.style & kFontUnderline) != 0);
    // Outline and Color are written only when set, matching readFontOptions, where absence means
    // off or no colour.
    if (status == kOk && (f.style & kFontOutline)) status = pushBooleanField(ctx, "Outline", true);
    if (status == kOk && !(f.style & kFontNoColour)) status = pushColorField(ctx, "Color", f.colour);
    return status;
}

int32_t marginToOptions(EngineContext* ctx, const PlotMargin& m) {
    int32_t status = pushEmptyStruct(ctx);
    const struct {
        const char* name;
        double value;
    } fields[] = {{"Left", m.left},   {"Right", m.right}, {"Top", m.top}, {"Bottom", m.bottom},
                  {"CenteredLabelWidth", m.centeredLabelWidth}, {"CenteredLabelHeight", m.centeredLabelHeight}};
    for (const auto& f : fields)
        if (status == kOk) status = pushRealField(ctx, f.name, f.value);
    // Written as a logical, which readMarginOptions reads back with popBooleanScalar.
    if (status == kOk) status = pushBooleanField(ctx, "FixedControlVPos", m.fixedControlVPos != 0);
    return status;
}

}  // namespace kvx
