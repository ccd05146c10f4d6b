// Plot options: style arguments given as option structures (plotset, or
// named arguments such as LineWidth=2), font and margin options, and the
// reverse conversions that give styles, fonts and margins back as
// structures. The option tables themselves are the engine's kPlotOptions,
// kFontOptions and kPlotMarginOptions.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "engine/context/context.h"

namespace kvx {

// Line width and marker size as stored: floor(1e6 v) clamped to
// [0, 2^31 - 1], NaN 0.
int32_t storedStyleSize(double v);

// A char array; a structure or structure array with at least one field, all
// named in the plot option table; a list or cell whose first element is one.
bool isPlotOptionArgument(EngineContext* ctx, int32_t depth);
// Folds the named arguments that name plot options into the call's
// option structure (a new one, below the remaining named arguments, when
// the call has none); a structure array of two or more elements takes
// nothing. *n is the argument count before and after. With joinText, a
// structure made from named arguments joins a style text before it
// (response options structures between them aside) into the pair
// {text, options}, which then stands where the text stood.
int32_t mergePlotOptionArguments(EngineContext* ctx, int32_t* n, bool joinText = false);
// The styles of the style argument at depth: their number in *count, and
// style i mod count (from *base, or the default style) in *style when style
// is not null. Texts are style strings; structures, structure arrays, and
// lists or cells of structures give one style per element; a pair
// {text, options} gives the text's styles with the options given laid over
// them (fields absent keep the text's values). 109 for a
// malformed string or option value, 46 for another type.
int32_t parsePlotStyleArgument(EngineContext* ctx, int32_t depth, const PlotStyle* base, int32_t i,
                               PlotStyle* style, int32_t* count);

// Field readers over element `element` (from 1) of the structure (array) at
// depth; 39 when the field is absent or empty (callers keep their default).
// A keyword: the text looked up in a table of (text, character) pairs; 109
// when unknown. A real: a real scalar (109 for several elements).
struct KeywordEntry {
    const char* text;
    char value;
};
extern const KeywordEntry kLineStyleKeywords[];
extern const KeywordEntry kMarkerKeywords[];
int32_t readKeywordField(EngineContext* ctx, const char* name, int32_t element, int32_t depth,
                         const KeywordEntry* table, char* value);
int32_t readBooleanField(EngineContext* ctx, const char* name, int32_t element, int32_t depth, bool* value);
int32_t readRealField(EngineContext* ctx, const char* name, int32_t element, int32_t depth, double* value);
int32_t readColorField(EngineContext* ctx, const char* name, int32_t element, int32_t depth, uint32_t* value);

// The font options structure on top of the stack (left there) as a font.
int32_t readFontOptions(EngineContext* ctx, FontSpec* font);
// The margin options structure on top of the stack (left there) as a plot
// margin; fields not given take the default margin.
int32_t readMarginOptions(EngineContext* ctx, PlotMargin* margin);

// Push the structure describing a style, a font or a plot margin.
int32_t styleToOptions(EngineContext* ctx, const PlotStyle& style);
int32_t fontToOptions(EngineContext* ctx, const FontSpec& font);
int32_t marginToOptions(EngineContext* ctx, const PlotMargin& margin);

// Append one named field to the structure on top of the stack. A colour
// is its first name when it is opaque and named, else a uint8 row [R G B]
// (opaque) or [R G B A].
int32_t pushBooleanField(EngineContext* ctx, const char* name, bool value);
int32_t pushStringField(EngineContext* ctx, const char* name, const char* text, int32_t length);
int32_t pushRealField(EngineContext* ctx, const char* name, double value);
int32_t pushColorField(EngineContext* ctx, const char* name, uint32_t colour);

}  // namespace kvx
